#include "flow/fastcoupling.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/rankexchange.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// The consistent coefficient is at most this many times the plain 1 / a_P:
// with no relaxation and no source a_P - sum a_nb would vanish.
constexpr double kMinShare = 0.1;
// Conjugate-gradient iterations of one p' solve at most.
constexpr int kMaxPressureIterations = 200;
// Forward-backward line sweeps per solver call the equation asks for.
constexpr int kPairsPerCall = 10;

// A face couples two cells only when both sides say so (a wall flag set on
// one side alone closes the face for both).
inline double both(double a, double b) {
    return a > 0.0 && b > 0.0 ? 0.5 * (a + b) : 0.0;
}

// A cell next to a side joint couples with its partner of the other block
// through its j-1 (side j = 1) or j+1 (side j = Y + 1) slot, the partner
// through its i-1 slot (pressure_correction); the box closes both faces, so
// the couplings are links of the p' system (cells from 0).
template <class System>
void linkJoints(const GridState& g, const CaseInput& in, const SolverScratch& sc, System& s) {
    if (in.MBNo <= 0) return;
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X; ++i)
        for (int side = 0; side < 2; ++side) {
            const Array2i& pj = side == 0 ? g.Pj1MultiBlock : g.Pj2MultiBlock;
            const int p = pj(i, 0), q = pj(i, 1);
            if (p == 0 || !interiorCell(g, p, q)) continue;
            const int j = side == 0 ? 2 : Y;
            const ConstStencil C(sc, i, j), Q(sc, p, q);
            for (int k = 2; k <= Z; ++k) {
                const double c = both(side == 0 ? C.as[k] : C.an[k], Q.ae[k]);
                if (c > 0.0) s.link(i - 2, j - 2, k - 2, p - 2, q - 2, k - 2, c);
            }
        }
}

// Whether the one-process p' multigrid has the grid's box. On ranks the p'
// system is solved by the ranks' solver, on each slab, and the whole box is
// not made.
bool pressureBoxReady(const RunTime& rt, const GridState& g, const FastCouplingWork& w) {
    return rt.slab.cut() || (w.pressure.ni() == g.xnumber - 1 && w.pressure.nj() == g.ynumber - 1 &&
                             w.pressure.nk() == g.znumber - 1);
}

}  // namespace

void fastCouplingStart(RunTime& rt, const GridState& g, SolverScratch& sc,
                       const EquationTable& equations) {
    fastCouplingPrepare(rt, g, sc);
    const EquationSettings& p = equations[EquationKind::PressureCorrection];
    LogFile log(rt.log);
    log.printf(
        "Fast pressure coupling: tolerances %e %e, pressure relaxation %lf, k and epsilon "
        "relaxation %lf\n",
        p.tolerance, equations[EquationKind::U].tolerance, p.relax,
        equations[EquationKind::K].relax);
    if (equations[EquationKind::U].relaxOrigin == RelaxOrigin::K12)
        log.printf("Fast pressure coupling: velocity relaxation %lf\n",
                   equations[EquationKind::U].relax);
}

void fastCouplingPrepare(const RunTime& rt, const GridState& g, SolverScratch& sc) {
    const int ni = g.xnumber - 1, nj = g.ynumber - 1, nk = g.znumber - 1;
    if (ni < 1 || nj < 1 || nk < 1) return;
    if (!sc.fastWork) sc.fastWork = std::make_shared<FastCouplingWork>();
    FastCouplingWork& w = *sc.fastWork;
    if (!pressureBoxReady(rt, g, w)) w.pressure.resize(ni, nj, nk);
    const std::size_t threads = rt.threads > 1 ? static_cast<std::size_t>(rt.threads) : 1;
    const std::size_t run = paddedRun(static_cast<std::size_t>(g.znumber) + 2);
    w.lineP.assign(run * threads, 0.0);
    w.lineQ.assign(run * threads, 0.0);
    w.lineChange.assign(static_cast<std::size_t>(g.xnumber) + 2, 0.0);
}

void consistentCoefficients(RunTime& rt, const GridState& g, SolverScratch& sc, bool secondOrderU,
                            bool convectiveRelax) {
    const bool secondOrder = secondOrderU && sc.aee.exists();
    const double* const relaxed =
        convectiveRelax && sc.fastWork && sc.fastWork->relaxedU.size() >= sc.wap.count()
            ? sc.fastWork->relaxedU.data()
            : nullptr;
    const double* const wap0 = sc.wap.ptr(0, 0);
    forEachI(rt, g, 2, g.xnumber, [&g, &sc, secondOrder, relaxed, wap0](int i) {
        for (int j = 2; j <= g.ynumber; ++j) {
            const Stencil s(sc, i, j);
            const double* r = relaxed ? relaxed + (s.wap - wap0) : nullptr;
            for (int k = 2; k <= g.znumber; ++k) {
                if (!(s.invAP[k] > 0.0)) continue;
                const double ap = r ? r[k] : 1.0 / s.invAP[k];
                double sum = s.ae[k] + s.aw[k] + s.an[k] + s.as[k] + s.wat[k] + s.wab[k];
                if (secondOrder)
                    sum += s.aee[k] + s.aww[k] + s.ann[k] + s.ass[k] + s.att[k] + s.abb[k];
                s.invAP[k] = 1.0 / std::max(ap - sum, kMinShare * ap);
            }
        }
    });
}

#ifdef TARNO_MPI
namespace {

// The p' system of the rank's slab, solved on the ranks. The faces are
// those of the one-process system (the ghost planes' coefficients give the
// faces on either side of the slab) and the links of the joints.
void rankPressureSolve(RunTime& rt, const GridState& g, const CaseInput& in, SolverScratch& sc,
                       const Equation& pressure) {
    FastCouplingWork& w = *sc.fastWork;
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const RunTime::RankSlab& slab = rt.slab;
    if (!w.rankPressure) w.rankPressure = std::make_unique<RankPressureSolver>();
    RankPressureSolver& s = *w.rankPressure;
    s.resize(slab.ranks, X - 1, Y - 1, Z - 1, slab.first - 2, slab.last - 2);
    s.clear();
    for (int i = std::max(slab.first - 1, 2); i <= slab.last; ++i)
        for (int j = 2; j <= Y; ++j) {
            const ConstStencil P(sc, i, j), E(sc, i + 1, j), N(sc, i, j + 1);
            const bool owned = i >= slab.first;
            for (int k = 2; k <= Z; ++k) {
                if (i < X) s.cx(i - 2, j - 2, k - 2) = both(P.aw[k], E.ae[k]);
                if (!owned) continue;
                if (j < Y) s.cy(i - 2, j - 2, k - 2) = both(P.an[k], N.as[k]);
                if (k < Z) s.cz(i - 2, j - 2, k - 2) = both(P.wat[k], P.wab[k + 1]);
                s.rhs(i - 2, j - 2, k - 2) = P.source[k];
            }
        }
    // The joints' couplings, which every rank knows (their planes are kept
    // current on every rank); the solver takes the rows of its own cells.
    linkJoints(g, in, sc, s);
    const RankPressureSolver::Result r =
        s.solve(pressure.settings.tolerance, kMaxPressureIterations);
    w.pressureIterations = r.iterations;
    w.pressureRelative = r.relative;
    w.totalPressureIterations += r.iterations;
    for (int i = slab.first; i <= slab.last; ++i)
        for (int j = 2; j <= Y; ++j) {
            double* pc = pressure.field.ptr(i, j);
            for (int k = 2; k <= Z; ++k) pc[k] = s.solution(i - 2, j - 2, k - 2);
        }
    // The correction holds the pressure level by cell (2, 2, 2), rank 0's.
    double ref[1] = {pressure.field(2, 2, 2)};
    broadcast(slab.ranks, ref);
    pressure.field(2, 2, 2) = ref[0];
}

}  // namespace
#endif

void fastPressureSolve(RunTime& rt, const GridState& g, const CaseInput& in, SolverScratch& sc,
                       const Equation& pressure) {
    if (!sc.fastWork || !pressureBoxReady(rt, g, *sc.fastWork)) fastCouplingPrepare(rt, g, sc);
    FastCouplingWork& w = *sc.fastWork;
#ifdef TARNO_MPI
    if (rt.slab.active) {
        rankPressureSolve(rt, g, in, sc, pressure);
        return;
    }
#endif
    SevenPointMultigrid& s = w.pressure;
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    s.useThreads(&rt);
    s.clear();
    forEachI(rt, g, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            // The cell and its neighbours across the faces i + 1/2, j + 1/2.
            const ConstStencil P(sc, i, j), E(sc, i + 1, j), N(sc, i, j + 1);
            for (int k = 2; k <= Z; ++k) {
                if (i < X) s.cx(i - 2, j - 2, k - 2) = both(P.aw[k], E.ae[k]);
                if (j < Y) s.cy(i - 2, j - 2, k - 2) = both(P.an[k], N.as[k]);
                if (k < Z) s.cz(i - 2, j - 2, k - 2) = both(P.wat[k], P.wab[k + 1]);
                s.rhs(i - 2, j - 2, k - 2) = P.source[k];
            }
        }
    });
    linkJoints(g, in, sc, s);
    s.diagonalFromCouplings();
    const SevenPointMultigrid::Result r =
        s.solve(pressure.settings.tolerance, kMaxPressureIterations);
    w.pressureIterations = r.iterations;
    w.pressureRelative = r.relative;
    w.totalPressureIterations += r.iterations;

    Array3d& p = pressure.field;
    forEachI(rt, g, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            double* pc = p.ptr(i, j);
            for (int k = 2; k <= Z; ++k) pc[k] = s.solution(i - 2, j - 2, k - 2);
        }
    });
}

void fastSolve(RunTime& rt, const GridState& g, const CaseInput& in, SolverScratch& sc,
               const Equation& eq) {
    if (eq.settings.sweeps <= 0) return;
    const std::size_t threads = rt.threads > 1 ? static_cast<std::size_t>(rt.threads) : 1;
    const std::size_t run = paddedRun(static_cast<std::size_t>(g.znumber) + 2);
    if (!sc.fastWork || sc.fastWork->lineP.size() < run * threads ||
        sc.fastWork->lineChange.size() < static_cast<std::size_t>(g.xnumber) + 2)
        fastCouplingPrepare(rt, g, sc);
    FastCouplingWork& w = *sc.fastWork;
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    Array3d& f = eq.field;
    double* const lineP = w.lineP.data();
    double* const lineQ = w.lineQ.data();
    double* const part = w.lineChange.data();
    // The elimination of the line solver along k depends on the coefficients
    // alone, which stay as they are for the whole call: its factors
    // (the multiplier of the next value and 1 / pivot) are formed once for
    // all sweeps, leaving each sweep a multiply-add per cell on its chain.
    const std::size_t cells = sc.wap.count();
    double* const elimP = Workspace::get(sc.work.cFwd, cells);
    double* const elimD = Workspace::get(sc.work.rinv, cells);
    const double* const wap0 = sc.wap.ptr(0, 0);
    forEachI(rt, g, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const ConstStencil s(sc, i, j);
            const std::size_t o = static_cast<std::size_t>(s.wap - wap0);
            double* P = elimP + o;
            double* D = elimD + o;
            P[1] = 0.0;
            for (int k = 2; k <= Z; ++k) {
                const double d = 1.0 / (s.wap[k] - s.wab[k] * P[k - 1] + 1e-20);
                P[k] = s.wat[k] * d;
                D[k] = d;
            }
        }
    });
    // The k line of column (i, j) on thread t, solved with the neighbour
    // runs n as they stand; with `measure` it adds |a_P (new - old)| to
    // part[i] (and reads a_P, which the sweep itself does not need).
    auto line = [&](int i, int j, int t, const Neighbours& n, bool measure) {
        double* __restrict B = lineP + static_cast<std::size_t>(t) * run;
        double* __restrict Q = lineQ + static_cast<std::size_t>(t) * run;
        double* fc = f.ptr(i, j);
        const double* __restrict fim = n.im;
        const double* __restrict fip = n.ip;
        const double* __restrict fjm = n.jm;
        const double* __restrict fjp = n.jp;
        const ConstStencil s(sc, i, j);
        const std::size_t o = static_cast<std::size_t>(s.wap - wap0);
        const double* P = elimP + o;
        const double* D = elimD + o;
        // The terms off the line first (the neighbours in i and j do
        // not change while the line is solved), then the two chains.
        for (int k = 2; k <= Z; ++k)
            B[k] = s.ae[k] * fim[k] + s.aw[k] * fip[k] + s.as[k] * fjm[k] + s.an[k] * fjp[k] +
                   s.source[k];
        double q = fc[1];
        for (int k = 2; k <= Z; ++k) Q[k] = q = (s.wab[k] * q + B[k]) * D[k];
        double next = fc[Z + 1];
        if (!measure) {
            for (int k = Z; k >= 2; --k) fc[k] = next = P[k] * next + Q[k];
            return;
        }
        double change = part[i];
        for (int k = Z; k >= 2; --k) {
            next = P[k] * next + Q[k];
            // Values imposed through a huge centre coefficient are no
            // measure of the solution's progress.
            if (s.wap[k] < kImposedCentre) change += std::fabs(s.wap[k] * (next - fc[k]));
            fc[k] = next;
        }
        part[i] = change;
    };
    // On ranks: the parts of this rank's sections, summed over the ranks in
    // i order; each half-sweep works the rank's slab with the neighbours'
    // planes as they were after the last one.
    const RunTime::RankSlab& slab = rt.slab;
    const int iLo = slab.active ? slab.first : 2, iHi = slab.active ? slab.last : X;
    auto measured = [&] { return sumOverRanks(rt, part + iLo, part + iHi + 1); };
    const double tol = eq.settings.tolerance;
    const int pairs = kPairsPerCall * eq.settings.sweeps;
    double first = 0.0;
    w.lineSweeps = 0;
    if (in.MBNo > 0) {
        // Across a joint a line takes the partner's run (ColumnWalk), which
        // may lie in any column: the sweeps are pipelined with the waits
        // those links need, in the order of one thread. The change is
        // measured on the forward half of each pair.
        ColumnWalk walk(g, in, f);
        auto column = [&](int i, int j, bool forward, int t) {
            line(i, j, t, walk.neighbours(i, j, true, true, true), forward);
        };
        // On ranks each slab is swept in the order of one thread, with the
        // neighbours' and the joints' planes as they were after the last
        // half-sweep.
        auto half = [&](bool forward) {
            if (forward) {
                for (int i = iLo; i <= iHi; ++i)
                    for (int j = 2; j <= Y; ++j) column(i, j, true, 0);
            } else {
                for (int i = iHi; i >= iLo; --i)
                    for (int j = Y; j >= 2; --j) column(i, j, false, 0);
            }
            exchangeGhostPlanes(rt, f);
            shareJointPlanes(rt, f);
        };
        if (!slab.active) jointSweepLinks(g, in, sc.work);
        for (int n = 0; n < pairs; ++n) {
            for (int i = 2; i <= X; ++i) part[i] = 0.0;
            if (slab.active) {
                half(true);
                half(false);
            } else {
                symmetricSweeps(rt, g, sc.work, 1, true, column);
            }
            w.lineSweeps += 2;
            const double change = measured();
            if (n == 0) first = change;
            if (!(change > tol * first) || !std::isfinite(change)) break;
        }
        return;
    }
    // One sweep over the k lines, pipelined. The forward one measures the
    // sum of |a_P (new - old)|, the residual of the field the sweep started
    // from: per section i in the sweep's order of j (the pipeline reaches
    // the columns of a section in that order, whichever thread works them),
    // then over i ascending, the same for any number of threads.
    const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(f.stride(0));
    const std::ptrdiff_t sy = static_cast<std::ptrdiff_t>(f.stride(1));
    auto sweep = [&](bool forward) {
        if (forward)
            for (int i = 2; i <= X; ++i) part[i] = 0.0;
        auto column = [&](int i0, int j0, int t) {
            const int i = i0 + iLo, j = j0 + 2;
            // The same column of the next section in the sweep's direction,
            // which a pipeline cut into slabs of j takes at its next step and
            // one thread some Y columns later: fetched into the cache ahead,
            // as the memory streams little of the jump from section to
            // section on its own (a_P only for the measuring forward sweep).
            const int next = forward ? i + 1 : i - 1;
            if (next >= iLo && next <= iHi) {
                const ConstStencil n(sc, next, j);
                const std::size_t o = static_cast<std::size_t>(n.wap - wap0);
                const double* runs[] = {n.ae,  n.aw,      n.as,      n.an,           n.source,
                                        n.wab, elimP + o, elimD + o, f.ptr(next, j), n.wap};
                for (int a = 0; a < (forward ? 10 : 9); ++a)
                    for (int k = 0; k <= Z + 1; k += 8) __builtin_prefetch(runs[a] + k);
            }
            const double* c = f.ptr(i, j);
            line(i, j, t, Neighbours{c - sx, c + sx, c - sy, c + sy}, forward);
        };
        pipelinedHalfSweep(rt, iHi - iLo + 1, Y - 1, Z - 1, forward, column);
        exchangeGhostPlanes(rt, f);
    };
    for (int n = 0; n < pairs; ++n) {
        sweep(true);
        const double change = measured();
        ++w.lineSweeps;
        if (n == 0) first = change;
        if (!(change > tol * first) || !std::isfinite(change)) break;
        sweep(false);
        ++w.lineSweeps;
    }
}

}  // namespace tarno
