// First flow field of an open channel: a one-dimensional backwater curve from
// the outlet level upstream gives the water level of the listed sections, the
// sections in between are interpolated and re-gridded, and a logarithmic
// velocity profile carrying the discharge is laid into every section.

#include <cmath>
#include <cstdio>
#include <vector>

#include "flow/flow.h"
#include "flow/initial_common.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

using initfield::planDistance;

constexpr double kGravity = 9.81;
constexpr double kMinDepth = 0.1;

struct Section {
    double area = 0.0;
    double perimeter = 0.0;
};

// Flow area and wetted perimeter of cross-section i below level h, from the
// bed line of the section. Every bed segment counts in the perimeter, wet or
// dry; the side walls do not. Leaves radius[i] and avvelocity[i].
Section sectionHydraulics(const GridState& g, const CaseInput& in, FlowState& fl, int i, double h) {
    Section s;
    for (int j = 1; j <= g.ynumber - 1; ++j) {
        const double w = planDistance(g, i, j, i, j + 1);
        const double z0 = g.zval(i, j, 1), z1 = g.zval(i, j + 1, 1);
        const double d0 = std::max(0.0, h - z0), d1 = std::max(0.0, h - z1);
        const double e = z1 - z0;
        s.area += 0.5 * (d0 + d1) * w;
        s.perimeter += std::sqrt(w * w + e * e);
    }
    fl.radius(i) = s.area / (s.perimeter + 1e-10);
    fl.avvelocity(i) = in.discharge / (s.area + 1e-10);
    return s;
}

// Spreads the node levels of cross-section i between the bed and level h by
// the vertical distribution of G 3. A bed node closer than the minimum depth
// to the surface is lowered to that depth first.
void regridSection(const CaseInput& in, GridState& g, int i, double h) {
    const int Z = g.znumber;
    for (int j = 1; j <= g.ynumber; ++j) {
        double* z = g.zval.ptr(i, j);
        if (z[1] > h - kMinDepth)
            for (int k = 1; k <= Z; ++k) z[k] = h - kMinDepth + kMinDepth * (k - 1) / (Z - 1);
        const double bed = z[1];
        for (int k = 2; k <= Z; ++k) z[k] = bed + in.zdistrib[k] * 0.01 * (h - bed);
    }
}

// Manning friction slope of the mean velocity and hydraulic radius of two
// sections.
double frictionSlope(const CaseInput& in, const FlowState& fl, int c, int r) {
    const double Rm = 0.5 * (fl.radius(c) + fl.radius(r));
    const double Vm = 0.5 * (fl.avvelocity(c) + fl.avvelocity(r));
    return Vm * Vm / (in.manning * in.manning * std::pow(Rm, 1.333) + 1e-10);
}

// The sections of the backwater calculation, 1-based (slot 0 unused). A list
// that does not begin at the inlet would leave the sections above its first
// entry without level, radius and velocity, and the profile there would come
// out as 0/0; the inlet is then taken in as the first section, so the curve
// runs from the outlet level up to the inlet with the Manning slope. The same
// holds for an empty list and for one that holds only the outlet.
std::vector<int> backwaterSections(const CaseInput& in, const GridState& g, LogFile& log) {
    const int X = g.xnumber;
    bool valid = in.initnumber >= 0 && in.initnumber <= 299;
    for (int n = 1; valid && n <= in.initnumber; ++n)
        valid = in.initarray[n] >= 1 && in.initarray[n] <= X &&
                (n == 1 || in.initarray[n] >= in.initarray[n - 1]);
    if (!valid) {
        // The control-file reader refuses such a list; a list that slipped
        // past it must not address sections outside the grid.
        log.printf("Input error for W 2 in control\n");
        fatal(log, ExitCode::Input);
    }
    std::vector<int> list(1, 0);
    if (in.initnumber == 0 || in.initarray[1] != 1) {
        list.push_back(1);
        log.printf("W 2: cross-section 1 taken into the backwater calculation\n");
    }
    for (int n = 1; n <= in.initnumber; ++n) list.push_back(in.initarray[n]);
    return list;
}

// A section without water at the level the backwater step gave it: where
// it is, how high its bed lies, the level it got and what that came from.
void drySection(const Model& m, LogFile& log, int c, double h) {
    int lowest = 1;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        if (m.grid.zval(c, j, 1) < m.grid.zval(c, lowest, 1)) lowest = j;
    const std::string missing = w1Missing(m) ? std::string("\n") + kW1MissingNote : "";
    // A level the backwater step could not find (it ran off to infinity)
    // is said so rather than printed as a number.
    char given[160];
    if (std::isfinite(h))
        std::snprintf(given, sizeof given, "the water level given to it, %g m, lies", h);
    else
        std::snprintf(given, sizeof given,
                      "the backwater step found no finite water level for it (%g), so it lies", h);
    log.printf(
        "Cross-section %d is dry: %s at or below its bed, "
        "whose lowest node lies at %g m (j = %d); the level is carried upstream from the level "
        "of W 1, %g m at the outlet (cross-section %d). The water level must lie above the bed: "
        "raise the level of W 1 or check the bed levels of cross-section %d in 'koordina'%s\n",
        c, given, m.grid.zval(c, lowest, 1), lowest, m.input.level, m.grid.xnumber, c,
        missing.c_str());
}

}  // namespace

void initial(Model& m, const BedLogReplay& replayBedLog) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    const int jm = Y / 2 + 1;
    const double Q = m.input.discharge;
    const bool debug = m.input.debugging == 'D';

    LogFile log(m, "cannot open file 'boogie'");
    note(m, {.what = Note::InitialVelocityStart});
    show(m);
    log.printf(" In initial - velocity \n\n");

    initfield::setBlockedColumns(m.input, m.grid);

    // The outlet carries the level of W 1.
    regridSection(m.input, m.grid, X, m.input.level);
    sectionHydraulics(m.grid, m.input, m.flow, X, m.input.level);
    double H = m.grid.zval(X, 2, Z);

    const std::vector<int> list = backwaterSections(m.input, m.grid, log);
    const int nlist = static_cast<int>(list.size()) - 1;

    // Standard step upstream: the level of section c is that of the section
    // below it plus the distance times the friction slope of the two
    // sections' mean velocity and radius, iterated with under-relaxation.
    int r = X;
    for (int n = nlist; n >= 1; --n) {
        int c = list[n];
        if (c == X) {
            if (--n < 1) break;
            c = list[n];
        }
        if (c == r) {
            log.printf(" Crossnr=crossfor for i=d\n");
            note(m, {.what = Note::InitialSameSection, .i = c});
            break;
        }
        const double s = planDistance(m.grid, c, jm, r, jm);
        if (s < 1e-5) {
            log.printf(" Error in initiating of velocities\n");
            note(m, {.what = Note::InitialStepFailed});
            log.close();
            show(m);
            return;
        }
        m.flow.grade(c) = 0.0;
        long iter = 1;
        double A = 0.0, Vm = 0.0;
        for (;;) {
            const double Hold = H;
            const Section sec = sectionHydraulics(m.grid, m.input, m.flow, c, H);
            A = sec.area;
            const double Bc = planDistance(m.grid, c, 1, c, Y);
            const double Br = planDistance(m.grid, r, 1, r, Y);
            const double Acritc = std::pow(Q * Q * Bc / kGravity, 0.33333);
            const double Acritr = std::pow(Q * Q * Br / kGravity, 0.33333);
            const double Ar = Q / (m.flow.avvelocity(r) + 1e-10);
            if (A <= Acritc && Ar > Acritr) {
                // Subcritical below, supercritical here: the section runs at
                // critical depth.
                log.printf("Critical level:area,critarea,crossnr=%e %e %d\n", A, Acritc, c);
                const double Aold = A;
                A = Acritc;
                m.flow.radius(c) = A / (sec.perimeter + 1e-10);
                m.flow.avvelocity(c) = Q / (A + 1e-10);
                Vm = 0.5 * (m.flow.avvelocity(c) + m.flow.avvelocity(r));
                m.flow.grade(c) = frictionSlope(m.input, m.flow, c, r);
                const double zb = m.grid.zval(c, jm, 1), zt = m.grid.zval(c, jm, Z);
                H = zb + (zt - zb) * std::sqrt(Acritc / (Aold + 1e-10));
            } else {
                Vm = 0.5 * (m.flow.avvelocity(c) + m.flow.avvelocity(r));
                m.flow.grade(c) =
                    0.5 * m.flow.grade(c) + 0.5 * frictionSlope(m.input, m.flow, c, r);
                H = m.grid.zval(r, jm, Z) + s * m.flow.grade(c);
            }
            m.grid.zval(c, jm, Z) = H;
            if (m.flow.radius(c) <= 0.0 || m.flow.grade(c) < 0.0) {
                log.printf("Error in initiation of velocities-1\n");
                log.printf("Crossnr = %d, grade = %e\n", c, m.flow.grade(c));
                log.printf("area = %e, midvelo = %e\n", A, Vm);
                log.printf("Radius = %e, height = %e\n", m.flow.radius(c), H);
                if (m.flow.radius(c) <= 0.0) drySection(m, log, c, Hold);
                note(m, {.what = Note::InitialVelocityError});
                fatal(log, ExitCode::FirstField);
            }
            if (std::fabs(H - Hold) < m.input.convergence) break;
            if (++iter >= 100) break;
        }
        if (iter >= 99) {
            log.printf("Non-convergence in initiation of velocities, ");
            log.printf("iter=%ld\n", iter);
            log.printf("Crossnr = %d, grade = %e\n", c, m.flow.grade(c));
            log.printf("Radius = %e, height = %e\n", m.flow.radius(c), H);
            log.printf("distance = %e\n", s);
            note(m, {.what = Note::InitialVelocityError});
        }
        r = c;
        log.printf("Loop1,iter,area,rad,avv,height: %ld %e %e %e %e\n", iter, A, m.flow.radius(c),
                   m.flow.avvelocity(c), H);
    }

    // Every section between two listed ones lies on the straight water line
    // of the slope found for the upper one.
    r = X;
    for (int n = nlist; n >= 1; --n) {
        int c = list[n];
        if (c == X) {
            if (--n < 1) break;
            c = list[n];
        }
        for (int i = r - 1; i >= c; --i) {
            const double d = planDistance(m.grid, i, jm, r, jm);
            m.flow.grade(i) = m.flow.grade(c);
            const double h = m.grid.zval(r, 2, Z) + m.flow.grade(c) * d;
            regridSection(m.input, m.grid, i, h);
            const Section sec = sectionHydraulics(m.grid, m.input, m.flow, i, h);
            if (debug)
                log.printf("i=%d radius=%e avvvelocity=%e area=%e\n", i, m.flow.radius(i),
                           m.flow.avvelocity(i), sec.area);
        }
        r = c;
    }

    log.printf("Before calling metric\n");
    log.close();
    if (initfield::geometryWithBedLog(m, replayBedLog)) {
        // The replayed bed changed the flow areas below the levels found:
        // the sections get their radius and mean velocity anew, so that the
        // profile still carries the discharge.
        for (int i = 1; i <= X; ++i)
            sectionHydraulics(m.grid, m.input, m.flow, i, m.grid.zval(i, jm, Z));
    }
    initfield::copyGridEnds(m.grid);
    if (initfield::runReadsResult(m.input)) return;

    LogFile log2(m, "cannot open file 'boogie'");
    log2.printf("After calling gridchange/metric\n");

    // Section values move to the cell centres between node lines i-1 and i;
    // the slope follows from Manning's formula.
    m.flow.avvelocity(X + 1) = m.flow.avvelocity(X);
    m.flow.radius(X + 1) = m.flow.radius(X);
    m.flow.avvelocity(0) = m.flow.avvelocity(1);
    m.flow.radius(0) = m.flow.radius(1);
    for (int i = X; i >= 1; --i) {
        m.flow.avvelocity(i) = 0.5 * (m.flow.avvelocity(i) + m.flow.avvelocity(i - 1));
        m.flow.radius(i) = 0.5 * (m.flow.radius(i) + m.flow.radius(i - 1));
        const double v =
            m.flow.avvelocity(i) / (m.input.manning * std::pow(m.flow.radius(i), 0.6667));
        m.flow.grade(i) = v * v;
        if (debug)
            log2.printf("i=%d V=%e rad=%e grad=%e\n", i, m.flow.avvelocity(i), m.flow.radius(i),
                        m.flow.grade(i));
    }
    m.flow.grade(X + 1) = m.flow.grade(X);
    m.flow.grade(0) = m.flow.grade(1);
    log2.printf("After fourth loop\n");

    // Log-law profile u/u* = ln(30 z / ks) / kappa with the shear velocity of
    // uniform flow, scaled so that the section carries its mean velocity.
    double ks = std::pow(26.0 / m.input.manning, 6.0);
    ks = std::min(0.1, std::max(0.0001, ks));
    for (int i = 1; i <= X; ++i) {
        const double gbar = 0.5 * (m.flow.grade(i - 1) + m.flow.grade(i));
        const double rbar = 0.5 * (m.flow.radius(i - 1) + m.flow.radius(i));
        const double tau = 1000.0 * kGravity * gbar * rbar;
        const double ustar = std::sqrt(tau / 1000.0);
        if (debug) log2.printf("Shear = %e for i = %d\n", tau, i);
        double sumA = 0.0, sumQ = 0.0;
        for (int j = 2; j <= Y; ++j) {
            const double* c0 = m.grid.zval.ptr(i - 1, j - 1);
            const double* c1 = m.grid.zval.ptr(i, j - 1);
            const double* c2 = m.grid.zval.ptr(i - 1, j);
            const double* c3 = m.grid.zval.ptr(i, j);
            const double D =
                0.25 * ((c0[Z] - c0[1]) + (c1[Z] - c1[1]) + (c2[Z] - c2[1]) + (c3[Z] - c3[1]));
            if (D <= 0.0) {
                note(m, {.what = Note::InitialIsland, .i = i, .j = j, .a = D});
                log2.printf(" Error in geometry, island\n");
                log2.printf(" i=%d, j=%d, depth=%-4.2f\n", i, j, D);
                log2.close();
                show(m);
                return;
            }
            const double bed = c0[1] + c1[1] + c2[1] + c3[1];
            const double* a0 = m.grid.m_ar_x.ptr(i - 1, j);
            const double* a1 = m.grid.m_ar_x.ptr(i, j);
            double* u = m.flow.xvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                const double lower = c0[k - 1] + c1[k - 1] + c2[k - 1] + c3[k - 1];
                const double upper = c0[k] + c1[k] + c2[k] + c3[k];
                const double zc = 0.25 * (lower - bed) + 0.5 * 0.25 * (upper - lower);
                u[k] = (ustar / 0.4) * std::log(30.0 * zc / ks);
                const double a = 0.5 * (a0[k] + a1[k]);
                sumA += a;
                sumQ += a * u[k];
            }
        }
        const double korr = m.flow.avvelocity(i) * sumA / sumQ;
        for (int j = 2; j <= Y; ++j) {
            double* u = m.flow.xvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) u[k] *= korr;
        }
        const int n = std::fabs(korr - 1.0) <= 0.001 ? 0 : 1;
        log2.printf(" i=%d, v=%e, rad=%e, korr=%e, wl. = %lf\n", i, m.flow.avvelocity(i),
                    m.flow.radius(i), korr, m.grid.zval(i, Y / 2, Z));
        note(m, {.what = Note::InitialSection,
                 .i = i,
                 .k = n,
                 .a = m.flow.radius(i),
                 .b = m.flow.avvelocity(i),
                 .c = korr});
        show(m);
    }
    initfield::finishSections(m.input, m.grid, m.flow, log2);

    // Eddy viscosity 0.11 D u* of uniform flow, reduced towards the bed in
    // the lowest 30 % of the depth; bed shear rho g R S.
    for (int i = 1; i <= X; ++i) {
        const double ustar = initfield::sectionShearVelocity(m.flow, log2, i);
        for (int j = 2; j <= Y; ++j) {
            const double* dz = m.grid.m_dist_z.ptr(i, j);
            double* nu = m.flow.diff.ptr(i, j);
            double D = 0.0;
            for (int k = 2; k <= Z; ++k) D += 2.0 * dz[k];
            double z = dz[2];
            for (int k = 2; k <= Z; ++k) {
                nu[k] = 0.11 * D * ustar;
                if (z / (D + 1e-10) <= 0.3) nu[k] *= z / (3.33 * D + 1e-10);
                if (z <= 1e-7) {
                    log2.printf("error in sixth loop initial-v:\n");
                    log2.printf("i=%d j=%d k=%d\n", i, j, k);
                    fatal(log2, ExitCode::SixthLoop);
                }
                z += dz[k] + dz[k + 1];
            }
            m.sediment.bedshear(i, j) = m.flow.radius(i) * m.flow.grade(i) * kGravity * 1000.0;
        }
    }
    initfield::clearCrossComponents(m.input, m.grid, m.flow);

    log2.printf("End of initial\n\n");
    note(m, {.what = Note::InitialDone});
    log2.close();
}

}  // namespace tarno
