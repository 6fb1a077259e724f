#pragma once
// The pressure correction of the fast coupling on ranks: the same symmetric
// seven-point system as SevenPointMultigrid's,
//
//   diag(c) x(c) - sum over faces and links of coupling x(neighbour) = b(c),
//   diag(c) = the sum of the cell's couplings,
//
// with the cells of each rank's slab of i as its rows, solved by the
// linear-solver library of the MPI build (conjugate gradients with an
// algebraic multigrid preconditioner). Rows are numbered (i * nj + j) * nk
// + k over the whole box, so each rank's rows are one run and the
// numbering does not depend on the number of ranks. A cell without
// couplings (blocked) keeps x = 0. The system is singular (its rows sum to
// zero): the constant over the computing cells is its null space, removed
// from the right side before the solve, as the one-process solver does.
//
// Only the MPI build has it; one process keeps SevenPointMultigrid.

#ifdef TARNO_MPI

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "flow/multigrid.h"
#include "model/ranks.h"

struct _p_Mat;  // the library's matrix

namespace tarno {

class RankPressureSolver {
  public:
    RankPressureSolver();
    ~RankPressureSolver();
    RankPressureSolver(const RankPressureSolver&) = delete;
    RankPressureSolver& operator=(const RankPressureSolver&) = delete;

    // The box ni x nj x nk (cells from 0) of which this rank owns the
    // planes i = iFirst .. iLast. Makes the storage once for that shape.
    void resize(const Ranks& ranks, int ni, int nj, int nk, int iFirst, int iLast);
    int iFirst() const { return iFirst_; }
    int iLast() const { return iLast_; }

    // The couplings of the faces: cx(i, j, k) between (i, j, k) and
    // (i + 1, j, k), for i = iFirst - 1 .. iLast (the face on either side of
    // the slab, which the neighbour's rows share); cy and cz of the owned
    // cells (cy(i, nj - 1, k) and cz(i, j, nk - 1) must be 0, as cx of the
    // last plane).
    double& cx(int i, int j, int k) { return cx_[faceAt(i, j, k)]; }
    double& cy(int i, int j, int k) { return cy_[at(i, j, k)]; }
    double& cz(int i, int j, int k) { return cz_[at(i, j, k)]; }
    double& rhs(int i, int j, int k) { return b_[at(i, j, k)]; }
    double solution(int i, int j, int k) const { return x_[at(i, j, k)]; }
    // Sets couplings, right side and solution to 0 and drops the links.
    void clear();
    // Couples two cells anywhere in the box by c > 0 besides the faces (a
    // multi-block joint). Every rank may be told of every link: a rank takes
    // the rows it owns and ignores the rest, so the owners of both cells
    // must be told.
    void link(int i, int j, int k, int p, int q, int r, double c);

    struct Result {
        int iterations = 0;
        double initial = 0.0;   // 2-norm of the right side (null space removed)
        double relative = 0.0;  // final residual 2-norm / initial
    };
    // Solves from x = 0 until the residual's 2-norm has fallen by tol, or
    // maxIter iterations. Every rank must call it.
    Result solve(double tol, int maxIter);

    // The preconditioner in use: "slabs" (one V-cycle of the program's own
    // multigrid on each rank's slab, the faces to the neighbours' slabs kept
    // in the diagonal: block Jacobi, plus a coarse correction by a constant
    // and a linear function of i per slab, which carries what the slabs
    // alone cannot pass along the grid), or another by the library's name,
    // which its own options choose (PETSC_OPTIONS="-pc_type gamg").
    const std::string& preconditioner() const { return pc_; }
    // The threads of the slab's V-cycle (none: one).
    void useThreads(RunTime* rt) { local_.useThreads(rt); }

  private:
    std::size_t at(int i, int j, int k) const {
        return (static_cast<std::size_t>(i - iFirst_) * nj_ + j) * nk_ + k;
    }
    std::size_t faceAt(int i, int j, int k) const {
        return (static_cast<std::size_t>(i - iFirst_ + 1) * nj_ + j) * nk_ + k;
    }
    long long row(int i, int j, int k) const {
        return (static_cast<long long>(i) * nj_ + j) * nk_ + k;
    }
    bool owns(int i) const { return i >= iFirst_ && i <= iLast_; }

    struct Library;  // the library's objects
    std::unique_ptr<Library> lib_;
    Ranks ranks_;
    int ni_ = 0, nj_ = 0, nk_ = 0, iFirst_ = 0, iLast_ = -1;
    std::vector<double> cx_, cy_, cz_, b_, x_;
    struct Link {
        long long a, b;              // rows
        std::size_t ownedA, ownedB;  // local index, or SIZE_MAX when not owned
        double c;
    };
    std::vector<Link> links_;
    std::string pc_;
    bool slabs_ = false;         // the preconditioner is the slab's own multigrid
    SevenPointMultigrid local_;  // that multigrid, on the slab
    std::vector<double> diag_;   // the rows' diagonal of the last solve
    // The coarse space of the slabs: per slab the constant and the linear
    // function (i - mid) / half of its sections; the inverse of its matrix
    // with the first unknown held at 0.
    std::vector<double> slabMid_, slabHalf_, coarseInverse_;
    void prepareSlabs();
    void assemble();
    void buildLinkMatrix();
    std::vector<double> below_, above_;  // the neighbours' planes next to the slab
    // The V-cycle's box: the slab and below_n_ / above_n_ planes of its
    // neighbours; its right side and solution, and the exchange's buffers.
    int below_n_ = 0, above_n_ = 0;
    std::vector<double> extB_, extX_, overlapIn_;

  public:
    // y = the preconditioner applied to x (the library calls it).
    void applySlabs(const double* x, double* y);
    // y = the system's faces applied to x (the slab's rows; the library
    // calls it and adds the links of linkMatrix, if any).
    void multiply(const double* x, double* y);
    ::_p_Mat* linkMatrix() const;
    // The preconditioner is built from the matrix of one solve and kept for
    // the next ones while they need at most twice the iterations the first
    // of them needed (the coefficients change little between two outer
    // iterations, and building it costs as much as a few solves).
    bool fresh_ = true;        // build it anew at the next solve
    int builtIterations_ = 0;  // of the solve it was built for
};

}  // namespace tarno

#endif
