#pragma once
// A symmetric seven-point system on a box of cells, solved by conjugate
// gradients preconditioned with one aggregation multigrid V-cycle:
//
//   diag(c) x(c) - sum over the six faces of coupling(face) x(neighbour) = b(c)
//
// The couplings are stored once per face (cx between cell i and i+1, cy
// between j and j+1, cz between k and k+1), so the matrix is symmetric by
// construction. Coarse levels merge 2 x 2 x 2 cells; their couplings are the
// sums of the fine couplings between two merged cells (the Galerkin product
// with piecewise constant transfer), so every level is again a seven-point
// box and walls (zero couplings) carry over to the coarse grids. The smoother
// solves each k line exactly (grids are usually much finer in the vertical),
// forward in i, j before the coarse correction and backward after it, which
// keeps the preconditioner symmetric.
//
// Couplings off the box (links: a pair of cells anywhere in it, such as the
// two sides of a multi-block joint) belong to the matrix the conjugate
// gradients solve: the diagonal holds them and the matrix product takes
// them. The V-cycle keeps the box's seven-point structure: it sees a link's
// share of the diagonal but not its off-diagonal term, a symmetric positive
// definite preconditioner all the same, so the iteration still converges to
// the solution of the whole system.
//
// A cell whose diagonal is 0 takes no part (a blocked cell): its value stays
// 0. Systems whose rows sum to zero (a pressure correction with fixed fluxes
// on every boundary) are singular; the solver removes the mean of the right
// side before it starts, which leaves a solution fixed up to a constant.
//
// The storage is made once for a box size and reused; solving allocates
// nothing. Given a model, the per-cell loops run over slabs of i on its
// threads, the line sweeps pipelined and the dot products summed per i and
// then in i order, so the solution does not depend on the thread count.

#include <cstddef>
#include <vector>

namespace tarno {

struct RunTime;

class SevenPointMultigrid {
  public:
    SevenPointMultigrid() = default;
    // Makes the storage for ni x nj x nk cells (all counts at least 1).
    void resize(int ni, int nj, int nk);
    int ni() const { return level_.empty() ? 0 : level_[0].ni; }
    int nj() const { return level_.empty() ? 0 : level_[0].nj; }
    int nk() const { return level_.empty() ? 0 : level_[0].nk; }
    int levels() const { return static_cast<int>(level_.size()); }
    // The run whose threads the solver uses (none: one thread).
    void useThreads(RunTime* rt) { runtime_ = rt; }
    // Bytes held, for the memory figures.
    std::size_t bytes() const;

    // Fine-level couplings, diagonal and right side, cells indexed from 0.
    // cx(i, j, k) couples (i, j, k) with (i + 1, j, k) and must be 0 for
    // i = ni - 1; likewise cy and cz.
    double& cx(int i, int j, int k) { return level_[0].cx[at(i, j, k)]; }
    double& cy(int i, int j, int k) { return level_[0].cy[at(i, j, k)]; }
    double& cz(int i, int j, int k) { return level_[0].cz[at(i, j, k)]; }
    double& diag(int i, int j, int k) { return level_[0].diag[at(i, j, k)]; }
    double& rhs(int i, int j, int k) { return rhs_[at(i, j, k)]; }
    double solution(int i, int j, int k) const { return sol_[at(i, j, k)]; }
    // Sets every coupling, diagonal, right side and the solution to 0 and
    // drops the links.
    void clear();
    // Couples cell (i, j, k) with cell (p, q, r) by c (> 0) besides the six
    // faces; the storage of the links is kept from one solve to the next.
    void link(int i, int j, int k, int p, int q, int r, double c);
    std::size_t links() const { return links_.size(); }
    // diag = sum of the couplings of each cell's six faces and its links.
    void diagonalFromCouplings();

    struct Result {
        int iterations = 0;
        double initial = 0.0;   // 2-norm of the right side (mean removed)
        double relative = 0.0;  // final residual 2-norm / initial
    };
    // Builds the coarse levels from the fine couplings and solves from x = 0
    // until the residual 2-norm has fallen by the factor tol, or maxIter
    // iterations.
    Result solve(double tol, int maxIter);

    // Residual 2-norm of the current solution for the current right side
    // (with its mean removed when the rows sum to zero), for the tests.
    double residualNorm();

    // As the preconditioner of another solver: prepare builds the coarse
    // levels and the line factors for the couplings and diagonal as they
    // stand; precondition then gives x = one V-cycle applied to b, both
    // over the box's cells in the order (i * nj + j) * nk + k. The V-cycle
    // is a fixed symmetric linear operator, as conjugate gradients need.
    void prepare();
    void precondition(const double* b, double* x);

  private:
    struct Level {
        int ni = 0, nj = 0, nk = 0;
        std::ptrdiff_t si = 0, sj = 0;  // strides of i and j; k is contiguous
        int fi = 1, fj = 1, fk = 1;     // cells merged per direction into the next level
        std::vector<double> cx, cy, cz, diag, x, b, r;
        // The k-line elimination, fixed by the couplings: multiplier of the
        // next value and 1 / pivot (both 0 in a blocked cell).
        std::vector<double> lineP, lineD;
        std::size_t size() const { return cx.size(); }
        std::ptrdiff_t index(int i, int j, int k) const {
            return (i + 1) * si + (j + 1) * sj + k + 1;
        }
    };
    std::size_t at(int i, int j, int k) const {
        return static_cast<std::size_t>(level_[0].index(i, j, k));
    }
    void coarsen(int l);
    void factorLines(Level& L);
    void lineSweep(Level& L, const double* b, double* x, bool forward);
    void residual(const Level& L, const double* b, const double* x, double* r) const;
    void vcycle(int l, const double* b, double* x);
    void apply(const Level& L, const double* x, double* y) const;
    // apply, and on the fine level the links as well: the whole matrix.
    void applyAll(const double* x, double* y) const;
    // applyAll, returning x . y as dot(x, y) would.
    double applyAllDot(const double* x, double* y) const;
    double dot(const double* a, const double* b) const;
    void removeMean(double* v) const;

    struct Link {
        std::ptrdiff_t a, b;  // the two cells on the fine level
        double c;
    };

    std::vector<Level> level_;
    std::vector<Link> links_;
    std::vector<double> rhs_, sol_, res_, dir_;  // conjugate-gradient vectors
    std::vector<double> lineB_, lineQ_;          // line-solver work, nk + 2 per thread
    std::size_t lineRun_ = 0;                    // the length per thread
    mutable std::vector<double> partial_;        // per-i parts of the dot products
    RunTime* runtime_ = nullptr;
};

}  // namespace tarno
