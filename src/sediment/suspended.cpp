// Suspended-sediment solution: the steady convection-diffusion equation of
// each grain class (no source term, the bed cell and the inflow fixed), solved
// by alternating line sweeps and plane-wise point updates; the net flux of
// grains into each bed cell becomes a rate of bed-level change, and the
// budget of the whole model (inflow, outflow, deposition) goes to the log.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "model/log.h"
#include "model/rankexchange.h"
#include "sediment/inflowflux.h"
#include "sediment/jointcolumns.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

namespace {

// A settled volume of grains fills 1.36 times its volume as bed deposit.
constexpr double depositFactor = 1.36;

// A central coefficient below this was refused by the coefficient set-up
// (or never built): the cell is held at its value instead of being divided
// by nothing.
constexpr double minAp = 1e-8;

// The concentration field of one class, with the neighbour columns of the
// joints of a multi-block grid.
class ClassField {
  public:
    ClassField(SedimentState& sed, const SolverScratch& sc, const GridState& grid,
               const FlowState& flow, const CaseInput& in, int l)
        : sed_(sed), sc_(sc), flow_(flow), l_(l), cols_(grid, in) {}

    double& c(int i, int j, int k) { return sed_.conc(i, j, k, l_); }
    const JointColumns::Column& col(int i, int j) const { return cols_(i, j); }

    // Neighbour n (0 i-1, 1 i+1, 2 j-1, 3 j+1) of cell (i, j, k).
    double nb(const JointColumns::Column& cl, int n, int k) {
        return sed_.conc(cl.ni[n], cl.nj[n], k, l_);
    }

    // What the six neighbours send into cell (i, j, k): own coefficients
    // times the neighbours' values.
    double inflow(const JointColumns::Column& cl, int i, int j, int k) {
        return sc_.ae(i, j, k) * nb(cl, 0, k) + sc_.aw(i, j, k) * nb(cl, 1, k) +
               sc_.as(i, j, k) * nb(cl, 2, k) + sc_.an(i, j, k) * nb(cl, 3, k) +
               sc_.ab(i, j, k, l_) * c(i, j, k - 1) + sc_.at(i, j, k, l_) * c(i, j, k + 1);
    }

    // The neighbours' coefficients towards cell (i, j, k): what it sends
    // them per unit of its own concentration.
    double outflowCoefficient(const JointColumns::Column& cl, int i, int j, int k) {
        double s = sc_.ab(i, j, k + 1, l_) + sc_.at(i, j, k - 1, l_);
        for (int n = 0; n < 4; ++n) s += JointColumns::backCoefficient(sc_, flow_, cl, n, k);
        return s;
    }

    // For the point updates and the line sweeps: a cell whose i-1 neighbour
    // lies across a joint takes it as a fixed value, like the j neighbours.
    bool iJoint(const JointColumns::Column& cl, int i) const { return cl.ni[0] != i - 1; }

  private:
    SedimentState& sed_;
    const SolverScratch& sc_;
    const FlowState& flow_;
    int l_;
    JointColumns cols_;
};

// The first solved level: the bed cell itself, unless it is held at the bed
// concentration as the legacy formulation does.
inline int firstLevel(const CaseInput& in) {
    return in.FlagLegacySediment ? 3 : 2;
}

// Line sweeps of class l over the sections this process solves; the
// scratch's line buffers pt and qt are written. On ranks each rank sweeps
// its own sections, the neighbours' planes on either side and across the
// joints held at their values of the last exchange (a block of the sweeps,
// as the flow's slabs are).
void sweeps(SolverScratch& sc, const GridState& grid, const CaseInput& in, int l, ClassField& f,
            const SedimentPlanes& s) {
    const int Y = grid.ynumber, Z = grid.znumber;
    const int k0 = firstLevel(in);
    double* pt = &sc.pt(0);
    double* qt = &sc.qt(0);
    auto lineI = [&](int j, int k) {
        // The plane before the first section is held: the inflow, or the
        // neighbour slab's last section.
        pt[s.first() - 1] = 0.0;
        qt[s.first() - 1] = f.c(s.first() - 1, j, k);
        for (int i = s.first(); i <= s.last(); ++i) {
            const JointColumns::Column& cl = f.col(i, j);
            const double ap = sc.ap(i, j, k, l), aw = sc.aw(i, j, k);
            if (!(ap >= minAp)) {
                // A cell without coefficients keeps its value.
                pt[i] = 0.0;
                qt[i] = f.c(i, j, k);
                continue;
            }
            double ae = sc.ae(i, j, k);
            double rhs = sc.an(i, j, k) * f.nb(cl, 3, k) + sc.as(i, j, k) * f.nb(cl, 2, k) +
                         sc.at(i, j, k, l) * f.c(i, j, k + 1) +
                         sc.ab(i, j, k, l) * f.c(i, j, k - 1);
            if (f.iJoint(cl, i)) {
                rhs += ae * f.nb(cl, 0, k);
                ae = 0.0;
            }
            const double den = ap - ae * pt[i - 1];
            pt[i] = aw / den;
            qt[i] = (rhs + ae * qt[i - 1]) / den;
        }
        for (int i = s.last(); i >= s.first(); --i) f.c(i, j, k) = pt[i] * f.c(i + 1, j, k) + qt[i];
    };
    auto lineK = [&](int i, int j) {
        const JointColumns::Column& cl = f.col(i, j);
        pt[k0 - 1] = 0.0;
        qt[k0 - 1] = f.c(i, j, k0 - 1);
        for (int k = k0; k <= Z; ++k) {
            const double ab = sc.ab(i, j, k, l);
            if (!(sc.ap(i, j, k, l) >= minAp)) {
                pt[k] = 0.0;
                qt[k] = f.c(i, j, k);
                continue;
            }
            const double den = sc.ap(i, j, k, l) - ab * pt[k - 1];
            pt[k] = sc.at(i, j, k, l) / den;
            qt[k] = (sc.an(i, j, k) * f.nb(cl, 3, k) + sc.as(i, j, k) * f.nb(cl, 2, k) +
                     sc.aw(i, j, k) * f.nb(cl, 1, k) + sc.ae(i, j, k) * f.nb(cl, 0, k) +
                     ab * qt[k - 1]) /
                    den;
        }
        for (int k = Z; k >= k0; --k) f.c(i, j, k) = pt[k] * f.c(i, j, k + 1) + qt[k];
    };
    for (int k = k0; k <= Z; ++k) {
        for (int j = 2; j <= Y; ++j) lineI(j, k);
        for (int j = Y - 1; j >= 2; --j) lineI(j, k);
    }
    for (int i = s.first(); i <= s.last(); ++i) {
        for (int j = 2; j <= Y; ++j) lineK(i, j);
        for (int j = Y - 1; j >= 2; --j) lineK(i, j);
    }
}

// Point updates of one cross-section until it has converged (at most ten
// passes); returns the summed change of the last forward-backward round.
double planeUpdates(const SolverScratch& sc, const GridState& grid, const CaseInput& in, int l,
                    ClassField& f, int i) {
    const int Y = grid.ynumber, Z = grid.znumber, k0 = firstLevel(in);
    auto update = [&](int j, int k) {
        const JointColumns::Column& cl = f.col(i, j);
        double& c = f.c(i, j, k);
        const double ap = sc.ap(i, j, k, l);
        if (!(ap >= minAp)) return 0.0;
        double cn = f.inflow(cl, i, j, k) / ap;
        if (cn < 1e-25) cn = 0.0;
        const double change = std::fabs(cn - c);
        c = cn;
        return change;
    };
    double e = 0.0;
    int passes = 0;
    do {
        e = 0.0;
        for (int j = 2; j <= Y; ++j)
            for (int k = k0; k <= Z; ++k) e += update(j, k);
        for (int j = Y; j >= 2; --j)
            for (int k = Z; k >= k0; --k) e += update(j, k);
        passes += 2;
    } while (e > 0.02 && passes < 10);
    return e;
}

}  // namespace

void sole_tdma(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
               const CaseInput& in, RunTime& rt) {
    if (in.debugging != 'E') note(rt, {.what = Note::SuspendedSolverTDMA});
    const int l = sed.indexl;
    ClassField f(sed, sc, grid, flow, in, l);
    exchangeSlabEdges(rt, sed.conc);
    sweeps(sc, grid, in, l, f, SedimentPlanes(rt, grid));
    exchangeSlabEdges(rt, sed.conc);
}

void sole(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
          const CaseInput& in, RunTime& rt) {
    const int l = sed.indexl;
    const SedimentPlanes s(rt, grid);
    ClassField f(sed, sc, grid, flow, in, l);
    // The bed cells' pickup of the neighbours' columns may have changed.
    exchangeSlabEdges(rt, sed.conc);
    sweeps(sc, grid, in, l, f, s);
    exchangeSlabEdges(rt, sed.conc);
    LogFile log(rt.log, "cannot open file 'boogie' 3");
    if (in.debugging != 'E') note(rt, {.what = Note::SuspendedSolverElliptic});
    const double Fin = inflowGrainFlux(sed, grid, flow, l, firstLevel(in)) + 1e-8;
    double E = 1000.0;
    int n = 0;
    while (E > 0.00025 && n < 20) {
        if (in.debugging != 'E') note(rt, {.what = Note::SuspendedSolverTDMA});
        sweeps(sc, grid, in, l, f, s);
        exchangeSlabEdges(rt, sed.conc);
        E = 0.0;
        for (int i = s.first(); i <= s.last(); ++i) E += planeUpdates(sc, grid, in, l, f, i) / Fin;
        for (int i = s.last(); i >= s.first(); --i) E += planeUpdates(sc, grid, in, l, f, i) / Fin;
        if (s.onRanks()) {
            // Every rank's change, added in rank order: every rank takes the
            // same number of rounds.
            E = s.sum(E);
            exchangeSlabEdges(rt, sed.conc);
        }
        ++n;
        if (in.debugging != 'U') {
            note(rt, {.what = Note::SuspendedSweep, .i = n, .l = l, .a = E});
            show(rt);
        }
    }
    if (in.debugging == 'D') {
        // Cell (3, 3, 3) as its owner has it.
        double c333 = grid.xnumber >= 3 && grid.ynumber >= 3 && grid.znumber >= 3 && s.owns(3)
                          ? f.c(3, 3, 3)
                          : 0.0;
        c333 = s.sum(c333);
        log.printf("tot.error %e iter %d con(3,3,3,%d) %e\n", E, n, l, c333);
        note(rt, {.what = Note::SuspendedError, .l = l, .a = E, .b = c333});
        show(rt);
    }
    log.close();
}

SedimentRound classBudget(const SedimentState& sed, const GridState& grid, const FlowState& flow,
                          const CaseInput& in, const RunTime& rt, int l) {
    const SedimentPlanes P(rt, grid);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const bool legacy = in.FlagLegacySediment != 0;
    const double rhos = grainDensity(in);
    auto c = [&](int i, int j, int k) { return sed.conc(i, j, k, l); };
    SedimentRound b;
    b.l = l;
    double out = 0.0, side = 0.0, trapped = 0.0;
    if (P.owns(X))
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) out += c(X, j, k) * flow.flow1(X, j, k) * 0.001;
    for (int i = 2; i <= X; ++i) {
        if (!P.owns(i)) continue;
        for (int k = 2; k <= Z; ++k) {
            // Grains leave with the water at the concentration of the cell
            // they leave (upwind), as they do through the downstream end;
            // the side layer itself holds no computed value.
            const double q = flow.flow2(i, Y, k);
            side += (q > 0.0 ? c(i, Y, k) : c(i, Y + 1, k)) * q * 0.001;
        }
    }
    for (int i = 2; i <= X; ++i)
        if (P.owns(i))
            for (int j = 2; j <= Y; ++j)
                trapped += sed.bedlevchange(i, j, l) *
                           (legacy ? grid.m_ar_z(i, j, Z) : columnArea(grid, i, j)) / depositFactor;
    if (P.onRanks()) {
        double parts[3] = {out, side, trapped};
        P.sum(parts);
        out = parts[0];
        side = parts[1];
        trapped = parts[2];
    }
    b.inflow = rhos * inflowGrainFlux(sed, grid, flow, l, 2);
    b.outflow = rhos * out;
    b.side = rhos * side;
    b.trapped = rhos * trapped;
    return b;
}

void suspsed(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
             const CaseInput& in, RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const bool quiet = in.debugging == 'E';
    const bool legacy = in.FlagLegacySediment != 0;
    const int k0 = firstLevel(in);
    const SedimentPlanes P(rt, grid);
    if (!quiet) {
        note(rt, {.what = Note::SuspendedStart});
        show(rt);
    }
    for (int l = 1; l <= L; ++l) {
        sed.indexl = l;
        sole(sed, sc, grid, flow, in, rt);
        if (!quiet) {
            note(rt, {.what = Note::ClassSolved, .l = l});
            show(rt);
        }
        ClassField f(sed, sc, grid, flow, in, l);
        for (int i = P.first(); i <= P.last(); ++i)
            for (int j = 2; j <= Y; ++j) {
                if (legacy) {
                    // Net volume of grains (m3/s) that the neighbours send
                    // into the held bed cell: what settles there.
                    const JointColumns::Column& cl = f.col(i, j);
                    const double R =
                        f.inflow(cl, i, j, 2) - f.outflowCoefficient(cl, i, j, 2) * f.c(i, j, 2);
                    sed.bedlevchange(i, j, l) = depositFactor * R / grid.m_ar_z(i, j, Z);
                } else {
                    // Deposition w c of the bed cell minus the pickup w c_eq
                    // (the concentration of layer 1), as bed volume per m2.
                    const double R = sc.ab(i, j, 2, l) * (f.c(i, j, 2) - f.c(i, j, 1));
                    sed.bedlevchange(i, j, l) = depositFactor * R / columnArea(grid, i, j);
                }
            }
    }

    LogFile log(rt.log);
    log.printf("Trap efficiency calculation: all values in kg/s\n");
    const double rhos = grainDensity(in);
    for (int l = 1; l <= L; ++l) {
        ClassField f(sed, sc, grid, flow, in, l);
        const SedimentRound b = classBudget(sed, grid, flow, in, rt, l);
        log.printf(" l=%i: FluxI1: %g, FluxI2: %g, FluxJ2: %g Trapped: %g\n", l, b.inflow,
                   b.outflow, b.side, b.trapped);
        // On a multi-block grid part of the load leaves the main channel
        // across a joint line; it belongs in the budget too.
        for (int jb = 1; jb <= in.MBNo && jb <= 9; ++jb) {
            const int s = in.MBSkjot[jb];
            if (s < 2 || s > X - 1) continue;
            double out = 0.0;
            if (P.owns(s))
                for (int j = 2; j <= Y; ++j)
                    for (int k = 2; k <= Z; ++k)
                        out += f.c(s, j, k) * std::max(flow.flow1(s, j, k), 0.0) * 0.001;
            out = P.sum(out);
            log.printf("   l=%i: out through joint %d: %g kg/s\n", l, jb, rhos * out);
        }
        // Balance of every solved cell after the solution; on ranks each
        // rank's sections, its cells out of balance then logged in rank
        // order, which is the order of the sections.
        double sum = 0.0;
        std::vector<double> unbalanced;
        for (int i = P.first(); i <= P.last(); ++i)
            for (int j = 2; j <= Y; ++j) {
                const JointColumns::Column& cl = f.col(i, j);
                for (int k = k0; k <= Z; ++k) {
                    const double c = f.c(i, j, k);
                    double r = f.inflow(cl, i, j, k) - f.outflowCoefficient(cl, i, j, k) * c;
                    // The bed cell also passes what settles on to the bed.
                    if (k == 2) r -= sc.ab(i, j, 2, l) * c;
                    if (std::fabs(r) > 0.001)
                        unbalanced.insert(unbalanced.end(), {1.0 * i, 1.0 * j, 1.0 * k, r, r / c});
                    sum += r;
                }
            }
        sum = P.sum(sum);
        unbalanced = P.records(unbalanced);
        for (std::size_t n = 0; n + 4 < unbalanced.size(); n += 5)
            log.printf(" Cont, i,j,k,bedd,b/c = %d %d %d %g %g\n", static_cast<int>(unbalanced[n]),
                       static_cast<int>(unbalanced[n + 1]), static_cast<int>(unbalanced[n + 2]),
                       unbalanced[n + 3], unbalanced[n + 4]);
        sum *= rhos;
        if (std::fabs(sum) / (std::fabs(b.inflow) + std::fabs(b.trapped) + 1e-20) > 0.01)
            log.printf(" Cont, sum_bedd = %g kg/s\n", sum);
    }
    log.close();
}

}  // namespace tarno
