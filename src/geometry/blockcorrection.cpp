// Block-correction accelerator of the equation solvers. The point and line
// solvers smooth local errors quickly but move a long-wave error only a cell
// per sweep; here the equations of each cross-section, each longitudinal
// slice and each layer are summed, and the one uniform correction per block
// that balances these sums (a tridiagonal system along the blocks) is added
// to the field. On multi-block grids every sub-domain between two joints is
// corrected on its own, with neighbour values across the joints taken from
// the partner cells.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/geometry.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Cells whose centre coefficient reaches 1e15 (as a single-precision
// number) hold a fixed value and take no part in the block sums.
constexpr double kFixedCell = 999999986991104.0;

enum class Direction { Section, Slice, Layer };

// The sums of each block, in the model's scratch.
struct BlockSums {
    double *a, *h, *l, *r;
    std::size_t n;
    BlockSums(Workspace& w, std::size_t count)
        : a(Workspace::get(w.blockA, count)),
          h(Workspace::get(w.blockH, count)),
          l(Workspace::get(w.blockL, count)),
          r(Workspace::get(w.blockR, count)),
          n(count) {}
    void clear() {
        for (double* v : {a, h, l, r})
            for (std::size_t k = 0; k < n; ++k) v[k] = 0.0;
    }
};

class Corrector {
  public:
    Corrector(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt, Array3d& f)
        : sc_(sc),
          g_(g),
          rt_(rt),
          f_(f),
          Y_(g.ynumber),
          Z_(g.znumber),
          walk_(g, in, f),
          sums_(sc.work, static_cast<std::size_t>(std::max({g.xnumber, g.ynumber, g.znumber}) + 2)),
          res_(Workspace::get(sc.work.cellValue, sc.source.count())) {}

    void correct(int is, int ie, Direction dir) {
        if (is > ie) return;
        is_ = is;
        ie_ = ie;
        int first = 2, last = 0;
        switch (dir) {
            case Direction::Section:
                first = is;
                last = ie;
                break;
            case Direction::Slice:
                last = Y_;
                break;
            case Direction::Layer:
                last = Z_;
                break;
        }
        sum(dir);
        solve(first, last);
        apply(dir);
    }

  private:
    // Residuals of the cells of column (i, j), with the neighbours across
    // a joint taken from the partner cells.
    void residuals(int i, int j, double* res) {
        const double* fp = walk_.column(i, j);
        const Neighbours n = walk_.neighbours(i, j, true, true, true);
        const double* fe = n.im;
        const double* fw = n.ip;
        const double* fs = n.jm;
        const double* fn = n.jp;
        const ConstStencil s(sc_, i, j);
        for (int k = 2; k <= Z_; ++k)
            res[k] = s.ae[k] * fe[k] + s.aw[k] * fw[k] + s.as[k] * fs[k] + s.an[k] * fn[k] +
                     s.wab[k] * fp[k - 1] + s.wat[k] * fp[k + 1] + s.source[k] - s.wap[k] * fp[k];
    }

    // The residual run of column (i, j) in the scratch, laid out as source.
    double* residualRun(int i, int j) { return res_ + (sc_.source.ptr(i, j) - sc_.source.data()); }

    void sum(Direction dir) {
        // The residuals only read the field: the threads form them per
        // section; the block sums then add them in the one-thread order.
        forEachI(rt_, g_, is_, ie_, [this](int i) {
            for (int j = 2; j <= Y_; ++j) residuals(i, j, residualRun(i, j));
        });
        sums_.clear();
        for (int i = is_; i <= ie_; ++i)
            for (int j = 2; j <= Y_; ++j) {
                const double* res = residualRun(i, j);
                const ConstStencil s(sc_, i, j);
                for (int k = 2; k <= Z_; ++k) {
                    if (!(s.wap[k] < kFixedCell)) continue;
                    // Couplings to cells of the same block drop out of the
                    // block's centre coefficient.
                    const double inI = (i < ie_ ? s.aw[k] : 0.0) + (i > is_ ? s.ae[k] : 0.0);
                    const double inJ = (j < Y_ ? s.an[k] : 0.0) + (j > 2 ? s.as[k] : 0.0);
                    const double inK = (k < Z_ ? s.wat[k] : 0.0) + (k > 2 ? s.wab[k] : 0.0);
                    int n = 0;
                    double a = s.wap[k], h = 0.0, l = 0.0;
                    switch (dir) {
                        case Direction::Section:
                            n = i;
                            a -= inJ + inK;
                            h = s.aw[k];
                            l = s.ae[k];
                            break;
                        case Direction::Slice:
                            n = j;
                            a -= inI + inK;
                            h = s.an[k];
                            l = s.as[k];
                            break;
                        case Direction::Layer:
                            n = k;
                            a -= inI + inJ;
                            h = s.wat[k];
                            l = s.wab[k];
                            break;
                    }
                    sums_.a[n] += a;
                    sums_.h[n] += h;
                    sums_.l[n] += l;
                    sums_.r[n] += res[k];
                }
            }
    }

    // Tridiagonal elimination along the blocks; the blocks before the first
    // and after the last carry no correction.
    void solve(int first, int last) {
        auto& pt = sc_.pt;
        auto& qt = sc_.qt;
        pt(first - 1) = qt(first - 1) = 0.0;
        for (int n = first; n <= last; ++n) {
            const double a = sums_.a[n], l = sums_.l[n];
            double d = a - pt(n - 1) * l;
            if (std::fabs(d / (a + 1e-20)) < 1e-10) d = 1e30;
            pt(n) = sums_.h[n] / d;
            qt(n) = (l * qt(n - 1) + sums_.r[n]) / d;
        }
        double c = 0.0;
        for (int n = last; n >= first; --n) {
            c = pt(n) * c + qt(n);
            sums_.r[n] = c;  // the correction of block n
        }
    }

    void apply(Direction dir) {
        forEachI(rt_, g_, is_, ie_, [this, dir](int i) {
            for (int j = 2; j <= Y_; ++j) {
                double* fp = f_.ptr(i, j);
                switch (dir) {
                    case Direction::Section:
                        for (int k = 2; k <= Z_; ++k) fp[k] += sums_.r[i];
                        break;
                    case Direction::Slice:
                        for (int k = 2; k <= Z_; ++k) fp[k] += sums_.r[j];
                        break;
                    case Direction::Layer:
                        for (int k = 2; k <= Z_; ++k) fp[k] += sums_.r[k];
                        break;
                }
            }
        });
    }

    SolverScratch& sc_;
    const GridState& g_;
    RunTime& rt_;
    Array3d& f_;
    const int Y_, Z_;
    ColumnWalk walk_;
    int is_ = 2, ie_ = 1;
    BlockSums sums_;
    double* res_;
};

}  // namespace

void BlockCorrection(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
                     Array3d& f, EquationKind e) {
    LogFile log(rt.log);
    // The dissipation equation takes no block correction: no cell of it
    // contributes, so every correction would be zero.
    if (e == EquationKind::Epsilon) return;

    Corrector corr(sc, g, in, rt, f);
    for (int b = 0; b <= in.MBNo; ++b) {
        const int is = (b == 0) ? 2 : in.MBSkjot[b] + 1;
        const int ie = (b < in.MBNo) ? in.MBSkjot[b + 1] : g.xnumber;
        corr.correct(is, ie, Direction::Section);
        corr.correct(is, ie, Direction::Slice);
        corr.correct(is, ie, Direction::Layer);
    }
}

}  // namespace tarno
