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

CellResiduals::CellResiduals(SolverScratch& sc, const GridState& g, const CaseInput& in,
                             const Equation& equation)
    : sc_(sc),
      g_(g),
      f_(equation.field),
      kind_(equation.kind),
      pressure_(equation.kind == EquationKind::PressureCorrection),
      joints_(in.MBNo > 0),
      secondOrder_(equation.settings.secondOrder && sc.aee.exists()),
      cell_(Workspace::get(sc.work.cellValue, sc.source.count())),
      large_(Workspace::get(sc.work.partialAt, static_cast<std::size_t>(g.xnumber + 1))) {}

void CellResiduals::column(int i, int j) {
    const SolverScratch& sc = sc_;
    const GridState& g = g_;
    const Array3d& f = f_;
    const int Y = g.ynumber, Z = g.znumber;
    double* r = cell_ + (sc.source.ptr(i, j) - sc.source.data());
    const ConstStencil s(sc, i, j);
    const double* fp = f.ptr(i, j);
    if (pressure_) {
        for (int k = 2; k <= Z; ++k) r[k] = std::fabs(s.source[k]);
    } else {
        const double* fe = f.ptr(i - 1, j);
        const double* fs = f.ptr(i, j - 1);
        const double* fn = f.ptr(i, j + 1);
        if (joints_) {
            fe = across(g, f, g.Pi1MultiBlock(i, j, 0), g.Pi1MultiBlock(i, j, 1), i - 1, j);
            if (j == 2) fs = across(g, f, g.Pj1MultiBlock(i, 0), g.Pj1MultiBlock(i, 1), i, j - 1);
            if (j == Y) fn = across(g, f, g.Pj2MultiBlock(i, 0), g.Pj2MultiBlock(i, 1), i, j + 1);
        }
        const double* fw = f.ptr(i + 1, j);
        // Only the fields of the second-order scheme have the layer i + 2.
        const bool second = secondOrder_;
        const double* fee = second ? f.ptr(i - 2, j) : nullptr;
        const double* fww = second ? f.ptr(i + 2, j) : nullptr;
        const double* fss = second ? f.ptr(i, j - 2) : nullptr;
        const double* fnn = second ? f.ptr(i, j + 2) : nullptr;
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
                (second ? s.aee[k] * fee[k] + s.aww[k] * fww[k] + s.ass[k] * fss[k] +
                              s.ann[k] * fnn[k] + s.abb[k] * fp[k - 2] + s.att[k] * fp[k + 2]
                        : 0.0));
        }
    }
    for (int k = 2; k <= Z; ++k)
        if (r[k] > kLarge) large_[i] = 1;
}

void CellResiduals::addSection(int i) {
    const SolverScratch& sc = sc_;
    const int Y = g_.ynumber, Z = g_.znumber;
    const double* const cell0 = sc.source.data();
    double sum = sum_;
    for (int j = 2; j <= Y; ++j) {
        const double* r = cell_ + (sc.source.ptr(i, j) - cell0);
        for (int k = 2; k <= Z; ++k) sum += r[k];
    }
    sum_ = sum;
}

void CellResiduals::finish(FlowState& flow, RunTime& rt) const {
    LogFile log(rt.log);
    const SolverScratch& sc = sc_;
    const Array3d& f = f_;
    const int eq = number(kind_);
    const int X = g_.xnumber, Y = g_.ynumber, Z = g_.znumber;
    const double* const cell0 = sc.source.data();
    const double* const cell = cell_;
    // On ranks: the large residuals of this rank's sections, and the sums of
    // the ranks added in rank order.
    const std::pair<int, int> mine = rankPlanes(rt, 2, X);
    for (int i = mine.first; i <= mine.second; ++i) {
        if (!large_[i]) continue;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                const double r = cell[sc.source.ptr(i, j) - cell0 + k];
                if (!(r > kLarge)) continue;
                const double fp = f(i, j, k), src = sc.source(i, j, k), wap = sc.wap(i, j, k);
                if (pressure_) {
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
    const double sum = sumOverRanks(rt, &sum_, &sum_ + 1);
    flow.MaxResidual[eq] = sum / flow.NormResidual[eq];
}

void Residual(FlowState& flow, SolverScratch& sc, const GridState& g, const CaseInput& in,
              RunTime& rt, const Equation& equation) {
    // Each thread forms the cell residuals of its sections.
    CellResiduals residuals(sc, g, in, equation);
    forEachIThenInOrder(
        rt, g, 2, g.xnumber,
        [&](int i) {
            residuals.beginSection(i);
            for (int j = 2; j <= g.ynumber; ++j) residuals.column(i, j);
        },
        [&](int i) { residuals.addSection(i); });
    residuals.finish(flow, rt);
}

}  // namespace tarno
