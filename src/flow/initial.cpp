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
void drySection(const GridState& g, const CaseInput& in, LogFile& log, int c, double h) {
    int lowest = 1;
    for (int j = 2; j <= g.ynumber; ++j)
        if (g.zval(c, j, 1) < g.zval(c, lowest, 1)) lowest = j;
    const std::string missing = w1Missing(in) ? std::string("\n") + kW1MissingNote : "";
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
        c, given, g.zval(c, lowest, 1), lowest, in.level, g.xnumber, c, missing.c_str());
}

}  // namespace

void initial(FlowState& fl, GridState& g, SedimentState& sed, const CaseInput& in, RunTime& rt,
             const BedLogReplay& replayBedLog) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const int jm = Y / 2 + 1;
    const double Q = in.discharge;
    const bool debug = in.debugging == 'D';

    LogFile log(rt.log, "cannot open file 'boogie'");
    note(rt, {.what = Note::InitialVelocityStart});
    show(rt);
    log.printf(" In initial - velocity \n\n");

    initfield::setBlockedColumns(in, g);

    // The outlet carries the level of W 1.
    regridSection(in, g, X, in.level);
    sectionHydraulics(g, in, fl, X, in.level);
    double H = g.zval(X, 2, Z);

    const std::vector<int> list = backwaterSections(in, g, log);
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
            note(rt, {.what = Note::InitialSameSection, .i = c});
            break;
        }
        const double s = planDistance(g, c, jm, r, jm);
        if (s < 1e-5) {
            log.printf(" Error in initiating of velocities\n");
            note(rt, {.what = Note::InitialStepFailed});
            log.close();
            show(rt);
            return;
        }
        fl.grade(c) = 0.0;
        long iter = 1;
        double A = 0.0, Vm = 0.0;
        for (;;) {
            const double Hold = H;
            const Section sec = sectionHydraulics(g, in, fl, c, H);
            A = sec.area;
            const double Bc = planDistance(g, c, 1, c, Y);
            const double Br = planDistance(g, r, 1, r, Y);
            const double Acritc = std::pow(Q * Q * Bc / kGravity, 0.33333);
            const double Acritr = std::pow(Q * Q * Br / kGravity, 0.33333);
            const double Ar = Q / (fl.avvelocity(r) + 1e-10);
            if (A <= Acritc && Ar > Acritr) {
                // Subcritical below, supercritical here: the section runs at
                // critical depth.
                log.printf("Critical level:area,critarea,crossnr=%e %e %d\n", A, Acritc, c);
                const double Aold = A;
                A = Acritc;
                fl.radius(c) = A / (sec.perimeter + 1e-10);
                fl.avvelocity(c) = Q / (A + 1e-10);
                Vm = 0.5 * (fl.avvelocity(c) + fl.avvelocity(r));
                fl.grade(c) = frictionSlope(in, fl, c, r);
                const double zb = g.zval(c, jm, 1), zt = g.zval(c, jm, Z);
                H = zb + (zt - zb) * std::sqrt(Acritc / (Aold + 1e-10));
            } else {
                Vm = 0.5 * (fl.avvelocity(c) + fl.avvelocity(r));
                fl.grade(c) = 0.5 * fl.grade(c) + 0.5 * frictionSlope(in, fl, c, r);
                H = g.zval(r, jm, Z) + s * fl.grade(c);
            }
            g.zval(c, jm, Z) = H;
            if (fl.radius(c) <= 0.0 || fl.grade(c) < 0.0) {
                log.printf("Error in initiation of velocities-1\n");
                log.printf("Crossnr = %d, grade = %e\n", c, fl.grade(c));
                log.printf("area = %e, midvelo = %e\n", A, Vm);
                log.printf("Radius = %e, height = %e\n", fl.radius(c), H);
                if (fl.radius(c) <= 0.0) drySection(g, in, log, c, Hold);
                note(rt, {.what = Note::InitialVelocityError});
                fatal(log, ExitCode::FirstField);
            }
            if (std::fabs(H - Hold) < in.convergence) break;
            if (++iter >= 100) break;
        }
        if (iter >= 99) {
            log.printf("Non-convergence in initiation of velocities, ");
            log.printf("iter=%ld\n", iter);
            log.printf("Crossnr = %d, grade = %e\n", c, fl.grade(c));
            log.printf("Radius = %e, height = %e\n", fl.radius(c), H);
            log.printf("distance = %e\n", s);
            note(rt, {.what = Note::InitialVelocityError});
        }
        r = c;
        log.printf("Loop1,iter,area,rad,avv,height: %ld %e %e %e %e\n", iter, A, fl.radius(c),
                   fl.avvelocity(c), H);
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
            const double d = planDistance(g, i, jm, r, jm);
            fl.grade(i) = fl.grade(c);
            const double h = g.zval(r, 2, Z) + fl.grade(c) * d;
            regridSection(in, g, i, h);
            const Section sec = sectionHydraulics(g, in, fl, i, h);
            if (debug)
                log.printf("i=%d radius=%e avvvelocity=%e area=%e\n", i, fl.radius(i),
                           fl.avvelocity(i), sec.area);
        }
        r = c;
    }

    log.printf("Before calling metric\n");
    log.close();
    if (initfield::geometryWithBedLog(g, in, rt, replayBedLog)) {
        // The replayed bed changed the flow areas below the levels found:
        // the sections get their radius and mean velocity anew, so that the
        // profile still carries the discharge.
        for (int i = 1; i <= X; ++i) sectionHydraulics(g, in, fl, i, g.zval(i, jm, Z));
    }
    initfield::copyGridEnds(g);
    if (initfield::runReadsResult(in)) return;

    LogFile log2(rt.log, "cannot open file 'boogie'");
    log2.printf("After calling gridchange/metric\n");

    // Section values move to the cell centres between node lines i-1 and i;
    // the slope follows from Manning's formula.
    fl.avvelocity(X + 1) = fl.avvelocity(X);
    fl.radius(X + 1) = fl.radius(X);
    fl.avvelocity(0) = fl.avvelocity(1);
    fl.radius(0) = fl.radius(1);
    for (int i = X; i >= 1; --i) {
        fl.avvelocity(i) = 0.5 * (fl.avvelocity(i) + fl.avvelocity(i - 1));
        fl.radius(i) = 0.5 * (fl.radius(i) + fl.radius(i - 1));
        const double v = fl.avvelocity(i) / (in.manning * std::pow(fl.radius(i), 0.6667));
        fl.grade(i) = v * v;
        if (debug)
            log2.printf("i=%d V=%e rad=%e grad=%e\n", i, fl.avvelocity(i), fl.radius(i),
                        fl.grade(i));
    }
    fl.grade(X + 1) = fl.grade(X);
    fl.grade(0) = fl.grade(1);
    log2.printf("After fourth loop\n");

    // Log-law profile u/u* = ln(30 z / ks) / kappa with the shear velocity of
    // uniform flow, scaled so that the section carries its mean velocity.
    double ks = std::pow(26.0 / in.manning, 6.0);
    ks = std::min(0.1, std::max(0.0001, ks));
    for (int i = 1; i <= X; ++i) {
        const double gbar = 0.5 * (fl.grade(i - 1) + fl.grade(i));
        const double rbar = 0.5 * (fl.radius(i - 1) + fl.radius(i));
        const double tau = 1000.0 * kGravity * gbar * rbar;
        const double ustar = std::sqrt(tau / 1000.0);
        if (debug) log2.printf("Shear = %e for i = %d\n", tau, i);
        double sumA = 0.0, sumQ = 0.0;
        for (int j = 2; j <= Y; ++j) {
            const double* c0 = g.zval.ptr(i - 1, j - 1);
            const double* c1 = g.zval.ptr(i, j - 1);
            const double* c2 = g.zval.ptr(i - 1, j);
            const double* c3 = g.zval.ptr(i, j);
            const double D =
                0.25 * ((c0[Z] - c0[1]) + (c1[Z] - c1[1]) + (c2[Z] - c2[1]) + (c3[Z] - c3[1]));
            if (D <= 0.0) {
                note(rt, {.what = Note::InitialIsland, .i = i, .j = j, .a = D});
                log2.printf(" Error in geometry, island\n");
                log2.printf(" i=%d, j=%d, depth=%-4.2f\n", i, j, D);
                log2.close();
                show(rt);
                return;
            }
            const double bed = c0[1] + c1[1] + c2[1] + c3[1];
            const double* a0 = g.m_ar_x.ptr(i - 1, j);
            const double* a1 = g.m_ar_x.ptr(i, j);
            double* u = fl.xvel.ptr(i, j);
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
        const double korr = fl.avvelocity(i) * sumA / sumQ;
        for (int j = 2; j <= Y; ++j) {
            double* u = fl.xvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) u[k] *= korr;
        }
        const int n = std::fabs(korr - 1.0) <= 0.001 ? 0 : 1;
        log2.printf(" i=%d, v=%e, rad=%e, korr=%e, wl. = %lf\n", i, fl.avvelocity(i), fl.radius(i),
                    korr, g.zval(i, Y / 2, Z));
        note(rt, {.what = Note::InitialSection,
                  .i = i,
                  .k = n,
                  .a = fl.radius(i),
                  .b = fl.avvelocity(i),
                  .c = korr});
        show(rt);
    }
    initfield::finishSections(in, g, fl, log2);

    // Eddy viscosity 0.11 D u* of uniform flow, reduced towards the bed in
    // the lowest 30 % of the depth; bed shear rho g R S.
    for (int i = 1; i <= X; ++i) {
        const double ustar = initfield::sectionShearVelocity(fl, log2, i);
        for (int j = 2; j <= Y; ++j) {
            const double* dz = g.m_dist_z.ptr(i, j);
            double* nu = fl.diff.ptr(i, j);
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
            sed.bedshear(i, j) = fl.radius(i) * fl.grade(i) * kGravity * 1000.0;
        }
    }
    initfield::clearCrossComponents(in, g, fl);

    log2.printf("End of initial\n\n");
    note(rt, {.what = Note::InitialDone});
    log2.close();
}

}  // namespace tarno
