#ifdef TARNO_MPI

#include "flow/rankpressure.h"

#include <petscksp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarno {

namespace {

constexpr std::size_t kNotOwned = std::numeric_limits<std::size_t>::max();

void check(PetscErrorCode e, const char* what) {
    if (e != 0)
        throw std::runtime_error(std::string("linear solver on ranks: ") + what + " failed");
}

PetscErrorCode applySlabPreconditioner(PC pc, Vec x, Vec y) {
    void* self = nullptr;
    PetscCall(PCShellGetContext(pc, &self));
    const double* xv = nullptr;
    double* yv = nullptr;
    PetscCall(VecGetArrayRead(x, &xv));
    PetscCall(VecGetArray(y, &yv));
    static_cast<RankPressureSolver*>(self)->applySlabs(xv, yv);
    PetscCall(VecRestoreArray(y, &yv));
    PetscCall(VecRestoreArrayRead(x, &xv));
    return 0;
}

void finishLibrary() {
    PetscBool up = PETSC_FALSE;
    PetscInitialized(&up);
    if (up) PetscFinalize();
}

// The library once per process, after the ranks (it finishes before them).
void startLibrary() {
    PetscBool up = PETSC_FALSE;
    PetscInitialized(&up);
    if (up) return;
    // The program handles its own signals (a stop request ends the outer
    // iterations at a safe point).
    PetscOptionsSetValue(nullptr, "-no_signal_handler", nullptr);
    check(PetscInitializeNoArguments(), "start");
    atRanksEnd(finishLibrary);
}

}  // namespace

struct RankPressureSolver::Library {
    Mat A = nullptr;
    Vec x = nullptr, b = nullptr, ones = nullptr;
    KSP ksp = nullptr;
    ~Library() {
        if (ksp) KSPDestroy(&ksp);
        if (A) MatDestroy(&A);
        if (x) VecDestroy(&x);
        if (b) VecDestroy(&b);
        if (ones) VecDestroy(&ones);
    }
};

RankPressureSolver::RankPressureSolver() = default;
RankPressureSolver::~RankPressureSolver() = default;

void RankPressureSolver::resize(const Ranks& ranks, int ni, int nj, int nk, int iFirst, int iLast) {
    if (lib_ && ni == ni_ && nj == nj_ && nk == nk_ && iFirst == iFirst_ && iLast == iLast_) return;
    startLibrary();
    fresh_ = true;
    ranks_ = ranks;
    ni_ = ni;
    nj_ = nj;
    nk_ = nk;
    iFirst_ = iFirst;
    iLast_ = iLast;
    const std::size_t plane = static_cast<std::size_t>(nj) * nk;
    const std::size_t owned = static_cast<std::size_t>(iLast - iFirst + 1) * plane;
    cx_.assign(owned + plane, 0.0);
    cy_.assign(owned, 0.0);
    cz_.assign(owned, 0.0);
    b_.assign(owned, 0.0);
    x_.assign(owned, 0.0);
    links_.clear();

    lib_ = std::make_unique<Library>();
    const MPI_Comm comm = rankCommunicator();
    const PetscInt n = static_cast<PetscInt>(owned);
    const long long cells = static_cast<long long>(ni) * nj * nk;
    if (cells > std::numeric_limits<PetscInt>::max())
        throw std::runtime_error(
            "linear solver on ranks: the grid has more cells than its "
            "indices can count");
    const PetscInt N = static_cast<PetscInt>(cells);
    // Seven entries a row, at most one plane's pair beyond the slab; the
    // links of a joint add a few more, which the library places itself.
    check(MatCreateAIJ(comm, n, n, N, N, 7, nullptr, 2, nullptr, &lib_->A), "matrix");
    check(MatSetOption(lib_->A, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_FALSE), "matrix option");
    check(MatSetOption(lib_->A, MAT_SYMMETRIC, PETSC_TRUE), "matrix option");
    check(MatCreateVecs(lib_->A, &lib_->x, &lib_->b), "vectors");
    check(VecDuplicate(lib_->x, &lib_->ones), "vectors");
    check(KSPCreate(comm, &lib_->ksp), "solver");
    check(KSPSetType(lib_->ksp, KSPCG), "solver type");
    check(KSPSetNormType(lib_->ksp, KSP_NORM_UNPRECONDITIONED), "solver norm");
    PC pc = nullptr;
    check(KSPGetPC(lib_->ksp, &pc), "preconditioner");
    check(PCSetType(pc, PCSHELL), "preconditioner type");
    check(PCShellSetContext(pc, this), "preconditioner");
    check(PCShellSetApply(pc, applySlabPreconditioner), "preconditioner");
    check(PCShellSetName(pc, "slabs"), "preconditioner");
    check(KSPSetFromOptions(lib_->ksp), "solver options");
    PCType type = nullptr;
    check(PCGetType(pc, &type), "preconditioner type");
    slabs_ = type && std::string(type) == PCSHELL;
    if (!slabs_ && type && std::string(type) == PCGAMG) {
        // The aggregation's graph without the zero entries (the closed
        // faces of walls and blocked cells): with them kept, as the
        // library's default does, its coarsening was seen to never finish
        // on two ranks.
        PetscReal threshold[1] = {0.0};
        check(PCGAMGSetThreshold(pc, threshold, 1), "preconditioner threshold");
    }
    pc_ = slabs_ ? "slabs" : type ? type : "";
    if (slabs_) local_.resize(iLast - iFirst + 1, nj, nk);
}

void RankPressureSolver::clear() {
    std::fill(cx_.begin(), cx_.end(), 0.0);
    std::fill(cy_.begin(), cy_.end(), 0.0);
    std::fill(cz_.begin(), cz_.end(), 0.0);
    std::fill(b_.begin(), b_.end(), 0.0);
    std::fill(x_.begin(), x_.end(), 0.0);
    links_.clear();
}

void RankPressureSolver::link(int i, int j, int k, int p, int q, int r, double c) {
    if (!(c > 0.0) || (!owns(i) && !owns(p))) return;
    links_.push_back({row(i, j, k), row(p, q, r), owns(i) ? at(i, j, k) : kNotOwned,
                      owns(p) ? at(p, q, r) : kNotOwned, c});
}

// The slab's own system for its V-cycle: the faces inside the slab, and the
// whole row's diagonal, so that the faces to the neighbours' slabs and the
// links count as closed with their share kept (block Jacobi: symmetric and
// positive definite, as conjugate gradients need).
void RankPressureSolver::prepareSlabs() {
    SevenPointMultigrid& s = local_;
    s.clear();
    for (int i = iFirst_; i <= iLast_; ++i)
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const std::size_t c = at(i, j, k);
                const int li = i - iFirst_;
                if (i < iLast_) s.cx(li, j, k) = cx(i, j, k);
                s.cy(li, j, k) = cy_[c];
                s.cz(li, j, k) = cz_[c];
                s.diag(li, j, k) = diag_[c];
            }
    s.prepare();
    // The slabs' system: slab r couples with r + 1 by the sum of the faces
    // between them (a chain, its rows summing to zero). One slab's value is
    // held at 0 (the constant is the null space), the rest eliminated once.
    double mine = 0.0;
    if (iLast_ < ni_ - 1)
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) mine += cx(iLast_, j, k);
    across_ = gatherAll(ranks_, std::span<const double>(&mine, 1));
    const int n = ranks_.size;
    coarseP_.assign(static_cast<std::size_t>(n), 0.0);
    coarseQ_.assign(static_cast<std::size_t>(n), 0.0);
    // Rows 1 .. n - 1: -a(r-1) c(r-1) + (a(r-1) + a(r)) c(r) - a(r) c(r+1) = b(r).
    for (int r = 1; r < n; ++r) {
        const double left = across_[static_cast<std::size_t>(r - 1)];
        const double right = r + 1 < n ? across_[static_cast<std::size_t>(r)] : 0.0;
        const double pivot = left + right - (r > 1 ? left * coarseP_[r - 1] : 0.0);
        coarseQ_[static_cast<std::size_t>(r)] = pivot > 0.0 ? 1.0 / pivot : 0.0;
        coarseP_[static_cast<std::size_t>(r)] = right * coarseQ_[static_cast<std::size_t>(r)];
    }
}

void RankPressureSolver::applySlabs(const double* x, double* y) {
    local_.precondition(x, y);
    if (ranks_.single()) return;
    // The residual's sum over each slab's computing cells, on every rank.
    double sum = 0.0;
    for (std::size_t c = 0; c < diag_.size(); ++c)
        if (diag_[c] > 0.0) sum += x[c];
    const std::vector<double> b = gatherAll(ranks_, std::span<const double>(&sum, 1));
    const int n = ranks_.size;
    std::vector<double> v(static_cast<std::size_t>(n), 0.0);
    for (int r = 1; r < n; ++r) {
        const double left = across_[static_cast<std::size_t>(r - 1)];
        v[static_cast<std::size_t>(r)] =
            (b[static_cast<std::size_t>(r)] + (r > 1 ? left * v[r - 1] : 0.0)) *
            coarseQ_[static_cast<std::size_t>(r)];
    }
    for (int r = n - 2; r >= 1; --r)
        v[static_cast<std::size_t>(r)] += coarseP_[static_cast<std::size_t>(r)] * v[r + 1];
    const double add = v[static_cast<std::size_t>(ranks_.rank)];
    for (std::size_t c = 0; c < diag_.size(); ++c)
        if (diag_[c] > 0.0) y[c] += add;
}

RankPressureSolver::Result RankPressureSolver::solve(double tol, int maxIter) {
    Result out;
    Library& L = *lib_;
    const std::size_t owned = b_.size();
    // The diagonal: the faces, then the links.
    diag_.assign(owned, 0.0);
    std::vector<double>& diag = diag_;
    const std::size_t plane = static_cast<std::size_t>(nj_) * nk_;
    for (int i = iFirst_; i <= iLast_; ++i)
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const std::size_t c = at(i, j, k);
                double d = cx(i, j, k) + cx(i - 1, j, k) + cy_[c] + cz_[c];
                if (j > 0) d += cy_[c - nk_];
                if (k > 0) d += cz_[c - 1];
                diag[c] = d;
            }
    for (const Link& l : links_) {
        if (l.ownedA != kNotOwned) diag[l.ownedA] += l.c;
        if (l.ownedB != kNotOwned) diag[l.ownedB] += l.c;
    }

    check(MatZeroEntries(L.A), "matrix reset");
    PetscInt cols[7];
    PetscScalar vals[7];
    const PetscInt first = static_cast<PetscInt>(row(iFirst_, 0, 0));
    double* ones = nullptr;
    check(VecGetArray(L.ones, &ones), "null space");
    for (int i = iFirst_; i <= iLast_; ++i)
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const std::size_t c = at(i, j, k);
                const PetscInt me = first + static_cast<PetscInt>(c);
                int n = 0;
                if (!(diag[c] > 0.0)) {
                    // A blocked cell: x = 0 by an identity row.
                    cols[0] = me;
                    vals[0] = 1.0;
                    ones[c] = 0.0;
                    b_[c] = 0.0;
                    check(MatSetValues(L.A, 1, &me, 1, cols, vals, INSERT_VALUES), "row");
                    continue;
                }
                ones[c] = 1.0;
                auto put = [&](PetscInt col, double v) {
                    if (v == 0.0 && col != me) return;  // a closed face
                    cols[n] = col;
                    vals[n] = v;
                    ++n;
                };
                const PetscInt P = static_cast<PetscInt>(plane);
                if (i > 0) put(me - P, -cx(i - 1, j, k));
                if (j > 0) put(me - nk_, -cy_[c - nk_]);
                if (k > 0) put(me - 1, -cz_[c - 1]);
                put(me, diag[c]);
                if (k < nk_ - 1) put(me + 1, -cz_[c]);
                if (j < nj_ - 1) put(me + nk_, -cy_[c]);
                if (i < ni_ - 1) put(me + P, -cx(i, j, k));
                check(MatSetValues(L.A, 1, &me, n, cols, vals, INSERT_VALUES), "row");
            }
    check(VecRestoreArray(L.ones, &ones), "null space");
    check(MatAssemblyBegin(L.A, MAT_FLUSH_ASSEMBLY), "matrix assembly");
    check(MatAssemblyEnd(L.A, MAT_FLUSH_ASSEMBLY), "matrix assembly");
    for (const Link& l : links_) {
        const PetscScalar v = -l.c;
        const PetscInt a = static_cast<PetscInt>(l.a), b = static_cast<PetscInt>(l.b);
        if (l.ownedA != kNotOwned) check(MatSetValues(L.A, 1, &a, 1, &b, &v, ADD_VALUES), "link");
        if (l.ownedB != kNotOwned) check(MatSetValues(L.A, 1, &b, 1, &a, &v, ADD_VALUES), "link");
    }
    check(MatAssemblyBegin(L.A, MAT_FINAL_ASSEMBLY), "matrix assembly");
    check(MatAssemblyEnd(L.A, MAT_FINAL_ASSEMBLY), "matrix assembly");
    if (slabs_) prepareSlabs();

    // The constant over the computing cells spans the null space.
    PetscReal active = 0.0;
    check(VecNorm(L.ones, NORM_2, &active), "null space");
    MatNullSpace nsp = nullptr;
    if (active > 0.0) {
        check(VecScale(L.ones, 1.0 / active), "null space");
        check(MatNullSpaceCreate(rankCommunicator(), PETSC_FALSE, 1, &L.ones, &nsp), "null space");
        check(MatSetNullSpace(L.A, nsp), "null space");
    }

    double* bv = nullptr;
    check(VecGetArray(L.b, &bv), "right side");
    std::copy(b_.begin(), b_.end(), bv);
    check(VecRestoreArray(L.b, &bv), "right side");
    if (nsp) check(MatNullSpaceRemove(nsp, L.b), "right side");
    PetscReal r0 = 0.0;
    check(VecNorm(L.b, NORM_2, &r0), "right side");
    out.initial = r0;
    std::fill(x_.begin(), x_.end(), 0.0);
    if (r0 > 0.0) {
        check(KSPSetOperators(L.ksp, L.A, L.A), "operators");
        check(KSPSetReusePreconditioner(L.ksp, fresh_ ? PETSC_FALSE : PETSC_TRUE), "reuse");
        check(KSPSetTolerances(L.ksp, tol, 0.0, PETSC_DEFAULT, maxIter), "tolerances");
        check(VecSet(L.x, 0.0), "solution");
        check(KSPSolve(L.ksp, L.b, L.x), "solve");
        PetscInt its = 0;
        check(KSPGetIterationNumber(L.ksp, &its), "iterations");
        PetscReal rn = 0.0;
        check(KSPGetResidualNorm(L.ksp, &rn), "residual");
        out.iterations = static_cast<int>(its);
        if (fresh_) {
            builtIterations_ = out.iterations;
            fresh_ = false;
        } else if (out.iterations > 2 * builtIterations_ + 2) {
            fresh_ = true;
        }
        out.relative = rn / r0;
        const double* xv = nullptr;
        check(VecGetArrayRead(L.x, &xv), "solution");
        // The blocked cells stay at 0 exactly (the preconditioner may leave
        // round-off in their identity rows).
        for (std::size_t c = 0; c < owned; ++c) x_[c] = diag[c] > 0.0 ? xv[c] : 0.0;
        check(VecRestoreArrayRead(L.x, &xv), "solution");
    }
    if (nsp) {
        check(MatSetNullSpace(L.A, nullptr), "null space");
        MatNullSpaceDestroy(&nsp);
    }
    return out;
}

}  // namespace tarno

#endif
