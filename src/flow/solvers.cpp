// Solvers of the seven-point systems of the flow equations:
//
//   wap f(P) = ae f(i-1) + aw f(i+1) + as f(j-1) + an f(j+1)
//            + wab f(k-1) + wat f(k+1) + source
//
// WaterGaussSeidel makes GaussIter symmetric point sweeps (forward, then
// backward) per call; WaterTDMA solves every grid line exactly in turn, first
// the i lines, then the j lines, then the k lines. Neither iterates to
// convergence: the SIMPLE driver decides how many calls an equation gets.
// The boundary layers (index 1 and N+1) are read, never written. On
// multi-block grids a neighbour across a joint is the partner cell of the
// joint tables, at the same level k.

#include <algorithm>
#include <cstddef>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Guard of the line solver's divisor; it keeps a zero pivot from dividing by
// zero but makes no attempt at pivoting.
constexpr double kTiny = 1e-20;

// The fixed part of one column of a Gauss-Seidel sweep, k = 2..Z:
//   a(k) = (four in-plane neighbour terms + fixed k neighbour + source) / wap,
// with 1 / wap formed once per solver call (rinv).
// The pointers are parameters so that the compiler may take them as
// independent and vectorise the loop.
void gatherColumn(int Z, const double* __restrict ae, const double* __restrict fim,
                  const double* __restrict aw, const double* __restrict fip,
                  const double* __restrict as, const double* __restrict fjm,
                  const double* __restrict an, const double* __restrict fjp,
                  const double* __restrict ak, const double* __restrict fk,
                  const double* __restrict rinv, const double* __restrict src,
                  double* __restrict a) {
    for (int k = 2; k <= Z; ++k)
        a[k] = (ae[k] * fim[k] + aw[k] * fip[k] + as[k] * fjm[k] + an[k] * fjp[k] + ak[k] * fk[k] +
                src[k]) *
               rinv[k];
}

// One column of a Gauss-Seidel sweep. Within the column only the k-1 (forward)
// or k+1 (backward) neighbour has been renewed in this sweep; everything else
// is fixed while the column is worked, so it is gathered first, leaving a
// one-term recursion along k:
//   f(k) = a(k) + c(k) f(k-1)  with a = rest / wap, c = wab / wap.
// That keeps the division off the chain that links one cell to the next.
class PointSweep {
  public:
    // 1 / wap and the two k couplings over wap do not change during a call;
    // they are formed once for all its sweeps, into the model's scratch.
    PointSweep(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt, Array3d& f)
        : sc_(sc),
          Z_(g.znumber),
          walk_(g, in, f),
          rinv_(Workspace::get(sc.work.rinv, sc.wap.count())),
          cFwd_(Workspace::get(sc.work.cFwd, sc.wap.count())),
          cBwd_(Workspace::get(sc.work.cBwd, sc.wap.count())) {
        sc.work.prepareLines(rt.threads, static_cast<std::size_t>(g.znumber + 2));
        forEachI(rt, g, 2, g.xnumber, [this, &sc, &g](int i) {
            for (int j = 2; j <= g.ynumber; ++j) {
                const std::size_t o = offset(i, j);
                const ConstStencil s(sc, i, j);
                for (int k = 2; k <= g.znumber; ++k) {
                    const double r = 1.0 / s.wap[k];
                    rinv_[o + k] = r;
                    cFwd_[o + k] = s.wab[k] * r;
                    cBwd_[o + k] = s.wat[k] * r;
                }
            }
        });
    }

    // Column (i, j) on thread t, which owns line buffer 0 of its own.
    void column(int i, int j, bool forward, int t) {
        const int Z = Z_;
        const Neighbours n = walk_.neighbours(i, j, true, true, true);
        double* const fc = walk_.column(i, j);
        const std::size_t o = offset(i, j);
        double* const a = sc_.work.lineOf(t, 0);
        const double* const c = (forward ? cFwd_ : cBwd_) + o;
        const ConstStencil s(sc_, i, j);
        // The k neighbour on the far side is still the old value.
        gatherColumn(Z, s.ae, n.im, s.aw, n.ip, s.as, n.jm, s.an, n.jp, forward ? s.wat : s.wab,
                     forward ? fc + 1 : fc - 1, rinv_ + o, s.source, a);
        // The renewed neighbour is carried in a register, not read back.
        if (forward) {
            double prev = fc[1];
            for (int k = 2; k <= Z; ++k) fc[k] = prev = a[k] + c[k] * prev;
        } else {
            double prev = fc[Z + 1];
            for (int k = Z; k >= 2; --k) fc[k] = prev = a[k] + c[k] * prev;
        }
    }

  private:
    std::size_t offset(int i, int j) const {
        return static_cast<std::size_t>(sc_.wap.ptr(i, j) - sc_.wap.ptr(0, 0));
    }

    SolverScratch& sc_;
    int Z_;
    ColumnWalk walk_;
    double* rinv_;
    double* cFwd_;
    double* cBwd_;
};

// The tridiagonal algorithm on one line of n = 2..N, c- and c+ the lower and
// upper coefficients, b the off-line terms and the source; first and last are
// the values beyond both ends (position 1 and N+1). The line's cells are
// reached through element offsets: position n lies at base + n * step in f
// and at cbase + n * cstep in the coefficient arrays.
struct Line {
    double* f;
    std::ptrdiff_t step;
    const double* lo;
    const double* hi;
    const double* wap;
    std::ptrdiff_t cstep;
};

inline void solveLine(const Line& L, int N, const double* __restrict b, double first, double last,
                      double* __restrict P, double* __restrict Q) {
    P[1] = 0.0;
    Q[1] = first;
    for (int n = 2; n <= N; ++n) {
        const std::ptrdiff_t o = n * L.cstep;
        const double d = L.wap[o] - L.lo[o] * P[n - 1] + kTiny;
        P[n] = L.hi[o] / d;
        Q[n] = (L.lo[o] * Q[n - 1] + b[n]) / d;
    }
    double next = last;
    for (int n = N; n >= 2; --n) {
        next = P[n] * next + Q[n];
        L.f[n * L.step] = next;
    }
}

class LineSweeps {
  public:
    LineSweeps(SolverScratch& sc, const GridState& g, const CaseInput& in, Array3d& f)
        : sc_(sc),
          g_(g),
          f_(f),
          X_(g.xnumber),
          Y_(g.ynumber),
          Z_(g.znumber),
          fx_(static_cast<std::ptrdiff_t>(f_.stride(0))),
          fy_(static_cast<std::ptrdiff_t>(f_.stride(1))),
          cx_(static_cast<std::ptrdiff_t>(sc.wap.stride(0))),
          cy_(static_cast<std::ptrdiff_t>(sc.wap.stride(1))),
          multiBlock_(in.MBNo > 0),
          walk_(g, in, f_),
          b_(nullptr) {
        sc.work.prepareLines(1, static_cast<std::size_t>(std::max(X_, std::max(Y_, Z_)) + 2));
        b_ = sc.work.lineOf(0, 0);
    }

    // Lines along i at level k and slice j. The i-1 neighbour lies on the
    // line itself, so only the side partners replace neighbours here.
    void iLine(int j, int k) {
        double* b = b_;
        for (int i = 2; i <= X_; ++i) {
            const std::ptrdiff_t o = i * cx_ + j * cy_ + k;
            double* fc = f_.ptr(i, j) + k;
            double fjm = fc[-fy_], fjp = fc[fy_];
            if (multiBlock_) {
                if (j == 2 && g_.Pj1MultiBlock(i, 0) != 0)
                    fjm = f_(g_.Pj1MultiBlock(i, 0), g_.Pj1MultiBlock(i, 1), k);
                if (j == Y_ && g_.Pj2MultiBlock(i, 0) != 0)
                    fjp = f_(g_.Pj2MultiBlock(i, 0), g_.Pj2MultiBlock(i, 1), k);
            }
            b[i] = as()[o] * fjm + an()[o] * fjp + wab()[o] * fc[-1] + wat()[o] * fc[1] + src()[o];
        }
        const std::ptrdiff_t base = j * cy_ + k;
        double* f0 = f_.ptr(0, j) + k;
        Line L{f0, fx_, ae() + base, aw() + base, wap() + base, cx_};
        solveLine(L, X_, b, f0[fx_], f0[(X_ + 1) * fx_], pt(), qt());
    }

    // Lines along j at level k and cross-section i. The line starts from the
    // boundary value f(i, 1, k) even where side j = 1 is joined; a partner on
    // side j = Y+1 gives the value the back substitution starts from.
    void jLine(int i, int k) {
        double* b = b_;
        for (int j = 2; j <= Y_; ++j) {
            const std::ptrdiff_t o = i * cx_ + j * cy_ + k;
            const Neighbours n = walk_.neighbours(i, j, true, false, false);
            const double* fc = f_.ptr(i, j) + k;
            b[j] = ae()[o] * n.im[k] + aw()[o] * n.ip[k] + wab()[o] * fc[-1] + wat()[o] * fc[1] +
                   src()[o];
        }
        const std::ptrdiff_t base = i * cx_ + k;
        double* f0 = f_.ptr(i, 0) + k;
        double last = f0[(Y_ + 1) * fy_];
        if (multiBlock_ && g_.Pj2MultiBlock(i, 0) != 0)
            last = f_(g_.Pj2MultiBlock(i, 0), g_.Pj2MultiBlock(i, 1), k);
        Line L{f0, fy_, as() + base, an() + base, wap() + base, cy_};
        solveLine(L, Y_, b, f0[fy_], last, pt(), qt());
    }

    // Lines along k in column (i, j): contiguous, with every partner rule.
    void kLine(int i, int j) {
        double* __restrict b = b_;
        const Neighbours n = walk_.neighbours(i, j, true, true, true);
        const ConstStencil s(sc_, i, j);
        for (int k = 2; k <= Z_; ++k)
            b[k] = s.ae[k] * n.im[k] + s.aw[k] * n.ip[k] + s.as[k] * n.jm[k] + s.an[k] * n.jp[k] +
                   s.source[k];
        double* fc = f_.ptr(i, j);
        Line L{fc, 1, s.wab, s.wat, s.wap, 1};
        solveLine(L, Z_, b, fc[1], fc[Z_ + 1], pt(), qt());
    }

  private:
    const double* ae() const { return sc_.ae.data(); }
    const double* aw() const { return sc_.aw.data(); }
    const double* as() const { return sc_.as.data(); }
    const double* an() const { return sc_.an.data(); }
    const double* wab() const { return sc_.wab.data(); }
    const double* wat() const { return sc_.wat.data(); }
    const double* wap() const { return sc_.wap.data(); }
    const double* src() const { return sc_.source.data(); }
    double* pt() { return sc_.pt.data(); }
    double* qt() { return sc_.qt.data(); }

    SolverScratch& sc_;
    const GridState& g_;
    Array3d& f_;
    int X_, Y_, Z_;
    std::ptrdiff_t fx_, fy_;  // strides of the field (it may carry an extra layer)
    std::ptrdiff_t cx_, cy_;  // strides of the coefficient arrays
    bool multiBlock_;
    ColumnWalk walk_;
    double* b_;
};

}  // namespace

void WaterGaussSeidel(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
                      Array3d& f) {
    LogFile log(rt.log);
    PointSweep sweep(sc, g, in, rt, f);
    // A partner cell across a joint may lie in any column: the pipeline
    // learns which column reads which, and the joint lines are preferred
    // slab bounds.
    const bool linked = in.MBNo > 0;
    if (linked) jointSweepLinks(g, in, sc.work);
    symmetricSweeps(
        rt, g, sc.work, in.GaussIter, linked,
        [&sweep](int i, int j, bool forward, int t) { sweep.column(i, j, forward, t); });
}

void WaterTDMA(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
               Array3d& f) {
    LogFile log(rt.log);
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    LineSweeps lines(sc, g, in, f);
    // Each family of lines is swept up and back again across the grid.
    for (int k = 2; k <= Z; ++k) {
        for (int j = 2; j <= Y; ++j) lines.iLine(j, k);
        for (int j = Y - 1; j >= 2; --j) lines.iLine(j, k);
    }
    for (int k = 2; k <= Z; ++k) {
        for (int i = 2; i <= X; ++i) lines.jLine(i, k);
        for (int i = X - 1; i >= 2; --i) lines.jLine(i, k);
    }
    for (int i = 2; i <= X; ++i) {
        for (int j = 2; j <= Y; ++j) lines.kLine(i, j);
        for (int j = Y - 1; j >= 2; --j) lines.kLine(i, j);
    }
}

}  // namespace tarno
