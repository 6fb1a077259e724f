// How far the current field is from its assembled equation: the sum of the
// absolute cell imbalances, scaled by the equation's residual scale so that
// the convergence test is dimensionless.

#include <cmath>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// Residuals above this are worth a look in the log.
constexpr double kLarge = 1e7;
// Cells whose value is imposed through a huge centre coefficient.
constexpr double kImposed = 1e15;

// The k run of the cell across a joint when the table names one, else that
// of the grid neighbour (ni, nj).
const double* across(const Model& m, const Array3d& f, int p, int q, int ni, int nj) {
    if (partnerColumn(m, p, q)) return f.ptr(p, q);
    return f.ptr(ni, nj);
}

}  // namespace

void Residual(Model& m) {
    LogFile log(m);
    if (!log) return;
    const int eq = m.Equation;
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    const Array3d& f = *m.f;
    const bool joints = m.MBNo > 0;
    // Equations assembled by the second-order scheme couple the cells two
    // away as well; without those terms the residual of a converged field
    // would stay large. The velocity components share the coefficients of u.
    const bool secondOrder =
        eq != 4 && eq >= 1 && eq <= 6 && m.sou[eq <= 3 ? 1 : eq] == 1 && m.aee.exists();
    double sum = 0.0;

    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double* fp = f.ptr(i, j);
            const double* src = m.source.ptr(i, j);
            const double* wap = m.wap.ptr(i, j);
            if (eq == 4) {
                // The pressure-correction source is the mass imbalance itself.
                for (int k = 2; k <= Z; ++k) {
                    const double r = std::fabs(src[k]);
                    if (r > kLarge) {
                        log.printf("Large residual for f(%d,%d,%d,%d)\n", i, j, k, eq);
                        log.printf("f = %e, source = %e, wap = %e\n", fp[k], src[k], wap[k]);
                    }
                    sum += r;
                }
                continue;
            }
            const double* fe = f.ptr(i - 1, j);
            const double* fs = f.ptr(i, j - 1);
            const double* fn = f.ptr(i, j + 1);
            if (joints) {
                fe = across(m, f, m.Pi1MultiBlock(i, j, 0), m.Pi1MultiBlock(i, j, 1), i - 1, j);
                if (j == 2)
                    fs = across(m, f, m.Pj1MultiBlock(i, 0), m.Pj1MultiBlock(i, 1), i, j - 1);
                if (j == Y)
                    fn = across(m, f, m.Pj2MultiBlock(i, 0), m.Pj2MultiBlock(i, 1), i, j + 1);
            }
            const double* fw = f.ptr(i + 1, j);
            const double* ae = m.ae.ptr(i, j);
            const double* aw = m.aw.ptr(i, j);
            const double* as = m.as.ptr(i, j);
            const double* an = m.an.ptr(i, j);
            const double* wab = m.wab.ptr(i, j);
            const double* wat = m.wat.ptr(i, j);
            // Only the fields of the second-order scheme have the layer i + 2.
            const double* fee = secondOrder ? f.ptr(i - 2, j) : fp;
            const double* fww = secondOrder ? f.ptr(i + 2, j) : fp;
            const double* fss = secondOrder ? f.ptr(i, j - 2) : fp;
            const double* fnn = secondOrder ? f.ptr(i, j + 2) : fp;
            for (int k = 2; k <= Z; ++k) {
                // A coefficient that is not a number is no imposed value: such
                // a cell counts and makes the residual not a number, rather
                // than vanish from the sum and look converged.
                if (wap[k] >= kImposed) continue;
                const double r = std::fabs(
                    ae[k] * fe[k] + aw[k] * fw[k] + as[k] * fs[k] + an[k] * fn[k] +
                    wab[k] * fp[k - 1] + wat[k] * fp[k + 1] + src[k] - wap[k] * fp[k] +
                    (secondOrder ? m.aee(i, j, k) * fee[k] + m.aww(i, j, k) * fww[k] +
                                       m.ass(i, j, k) * fss[k] + m.ann(i, j, k) * fnn[k] +
                                       m.abb(i, j, k) * fp[k - 2] + m.att(i, j, k) * fp[k + 2]
                                 : 0.0));
                if (r > kLarge) {
                    log.printf("Large residual for f(%d,%d,%d,%d) : %le\n", i, j, k, eq, r);
                    log.printf("f = %e, source = %e, wap = %e\n", fp[k], src[k], wap[k]);
                    log.printf("flow3 = %e, flow2 = %e, flow1 = %e\n", m.flow3(i, j, k),
                               m.flow2(i, j, k), m.flow1(i, j, k));
                    log.printf("xvel = %e, yvel = %e, zvel = %e\n", m.xvel(i, j, k),
                               m.yvel(i, j, k), m.zvel(i, j, k));
                }
                sum += r;
            }
        }

    // An equation number outside the tables has no scale either.
    if (eq < 1 || eq > 6 || m.NormResidual[eq] < 1e-10) {
        log.printf("Error residual not set\n");
        fatal(log, ExitCode::NumericalStop);
    }
    m.MaxResidual[eq] = sum / m.NormResidual[eq];
}

}  // namespace tarno
