// How far the current field is from its assembled equation: the sum of the
// absolute cell imbalances, scaled by the equation's residual scale so that
// the convergence test is dimensionless.

#include <cmath>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Residuals above this are worth a look in the log.
constexpr double kLarge = 1e7;

// The k run of the cell across a joint when the table names one, else that
// of the grid neighbour (ni, nj).
const double* across(const GridState& g, const Array3d& f, int p, int q, int ni, int nj) {
    if (partnerColumn(g, p, q)) return f.ptr(p, q);
    return f.ptr(ni, nj);
}

}  // namespace

void Residual(FlowState& flow, SolverScratch& sc, const GridState& g, const CaseInput& in,
              RunTime& rt, const Equation& equation) {
    LogFile log(rt.log);
    const int eq = number(equation.kind);
    // The pressure correction's residual is the mass imbalance itself.
    const bool pressure = equation.kind == EquationKind::PressureCorrection;
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const Array3d& f = equation.field;
    const bool joints = in.MBNo > 0;
    // Equations assembled by the second-order scheme couple the cells two
    // away as well; without those terms the residual of a converged field
    // would stay large. The velocity components share the coefficients of u.
    const bool secondOrder = equation.settings.secondOrder && sc.aee.exists();
    // Each thread forms the cell residuals of its sections into the scratch
    // run (0 for the imposed cells, which adds nothing), and notes the
    // sections that hold a large one. The sum is then taken in the cell
    // order of one thread, and the large residuals are logged in that order.
    double* cell = Workspace::get(sc.work.cellValue, sc.source.count());
    int* large = Workspace::get(sc.work.partialAt, static_cast<std::size_t>(X + 1));
    const double* const cell0 = sc.source.data();
    // The cell residuals of column (i, j) into r.
    auto column = [&](int i, int j, double* r) {
        const ConstStencil s(sc, i, j);
        const double* fp = f.ptr(i, j);
        if (pressure) {
            for (int k = 2; k <= Z; ++k) r[k] = std::fabs(s.source[k]);
            return;
        }
        const double* fe = f.ptr(i - 1, j);
        const double* fs = f.ptr(i, j - 1);
        const double* fn = f.ptr(i, j + 1);
        if (joints) {
            fe = across(g, f, g.Pi1MultiBlock(i, j, 0), g.Pi1MultiBlock(i, j, 1), i - 1, j);
            if (j == 2) fs = across(g, f, g.Pj1MultiBlock(i, 0), g.Pj1MultiBlock(i, 1), i, j - 1);
            if (j == Y) fn = across(g, f, g.Pj2MultiBlock(i, 0), g.Pj2MultiBlock(i, 1), i, j + 1);
        }
        const double* fw = f.ptr(i + 1, j);
        // Only the fields of the second-order scheme have the layer i + 2.
        const double* fee = secondOrder ? f.ptr(i - 2, j) : nullptr;
        const double* fww = secondOrder ? f.ptr(i + 2, j) : nullptr;
        const double* fss = secondOrder ? f.ptr(i, j - 2) : nullptr;
        const double* fnn = secondOrder ? f.ptr(i, j + 2) : nullptr;
        for (int k = 2; k <= Z; ++k) {
            // A coefficient that is not a number is no imposed value: such a
            // cell counts and makes the residual not a number, rather than
            // vanish from the sum and look converged.
            if (s.wap[k] >= kImposedCentre) {
                r[k] = 0.0;
                continue;
            }
            r[k] = std::fabs(
                s.ae[k] * fe[k] + s.aw[k] * fw[k] + s.as[k] * fs[k] + s.an[k] * fn[k] +
                s.wab[k] * fp[k - 1] + s.wat[k] * fp[k + 1] + s.source[k] - s.wap[k] * fp[k] +
                (secondOrder ? s.aee[k] * fee[k] + s.aww[k] * fww[k] + s.ass[k] * fss[k] +
                                   s.ann[k] * fnn[k] + s.abb[k] * fp[k - 2] + s.att[k] * fp[k + 2]
                             : 0.0));
        }
    };
    forEachI(rt, g, 2, X, [&](int i) {
        large[i] = 0;
        for (int j = 2; j <= Y; ++j) {
            double* r = cell + (sc.source.ptr(i, j) - cell0);
            column(i, j, r);
            for (int k = 2; k <= Z; ++k)
                if (r[k] > kLarge) large[i] = 1;
        }
    });
    // On ranks: this rank's sections, then the ranks' sums in rank order.
    const std::pair<int, int> mine = rankPlanes(rt, 2, X);
    double sum = 0.0;
    for (int i = mine.first; i <= mine.second; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double* r = cell + (sc.source.ptr(i, j) - cell0);
            for (int k = 2; k <= Z; ++k) sum += r[k];
        }
    if (rt.slab.active) sum = orderedSum(rt.slab.ranks, std::span<const double>(&sum, 1));
    for (int i = mine.first; i <= mine.second; ++i) {
        if (!large[i]) continue;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                const double r = cell[sc.source.ptr(i, j) - cell0 + k];
                if (!(r > kLarge)) continue;
                const double fp = f(i, j, k), src = sc.source(i, j, k), wap = sc.wap(i, j, k);
                if (pressure) {
                    log.printf("Large residual for f(%d,%d,%d,%d)\n", i, j, k, eq);
                    log.printf("f = %e, source = %e, wap = %e\n", fp, src, wap);
                    continue;
                }
                log.printf("Large residual for f(%d,%d,%d,%d) : %le\n", i, j, k, eq, r);
                log.printf("f = %e, source = %e, wap = %e\n", fp, src, wap);
                log.printf("flow3 = %e, flow2 = %e, flow1 = %e\n", flow.flow3(i, j, k),
                           flow.flow2(i, j, k), flow.flow1(i, j, k));
                log.printf("xvel = %e, yvel = %e, zvel = %e\n", flow.xvel(i, j, k),
                           flow.yvel(i, j, k), flow.zvel(i, j, k));
            }
    }

    // An equation number outside the tables has no scale either.
    if (eq < 1 || eq > 6 || flow.NormResidual[eq] < 1e-10) {
        log.printf("Error residual not set\n");
        fatal(log, ExitCode::NumericalStop);
    }
    flow.MaxResidual[eq] = sum / flow.NormResidual[eq];
}

}  // namespace tarno
