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

// Planes of each neighbour's slab that a slab's V-cycle works beside its own.
constexpr int kOverlap = 2;

void check(PetscErrorCode e, const char* what) {
    if (e != 0)
        throw std::runtime_error(std::string("linear solver on ranks: ") + what + " failed");
}

// Between a slab's neighbours, count doubles each way: toAbove goes to the
// rank above while fromBelow comes from the one below, then toBelow down
// while fromAbove comes from above. Nothing moves at the grid's ends.
void swapWithNeighbours(const Ranks& r, int count, const double* toAbove, double* fromBelow,
                        const double* toBelow, double* fromAbove) {
    const MPI_Comm comm = rankCommunicator();
    const int up = r.rank + 1 < r.size ? r.rank + 1 : MPI_PROC_NULL;
    const int down = r.rank > 0 ? r.rank - 1 : MPI_PROC_NULL;
    MPI_Sendrecv(toAbove, count, MPI_DOUBLE, up, 7, fromBelow, count, MPI_DOUBLE, down, 7, comm,
                 MPI_STATUS_IGNORE);
    MPI_Sendrecv(toBelow, count, MPI_DOUBLE, down, 8, fromAbove, count, MPI_DOUBLE, up, 8, comm,
                 MPI_STATUS_IGNORE);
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

PetscErrorCode multiplyByStencil(Mat A, Vec x, Vec y) {
    void* self = nullptr;
    PetscCall(MatShellGetContext(A, &self));
    const double* xv = nullptr;
    double* yv = nullptr;
    PetscCall(VecGetArrayRead(x, &xv));
    PetscCall(VecGetArray(y, &yv));
    static_cast<RankPressureSolver*>(self)->multiply(xv, yv);
    PetscCall(VecRestoreArray(y, &yv));
    PetscCall(VecRestoreArrayRead(x, &xv));
    if (Mat links = static_cast<RankPressureSolver*>(self)->linkMatrix())
        PetscCall(MatMultAdd(links, x, y, y));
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
    Mat links = nullptr;  // with the slabs' own operator: the joints' couplings
    Vec x = nullptr, b = nullptr, ones = nullptr;
    KSP ksp = nullptr;
    ~Library() {
        if (ksp) KSPDestroy(&ksp);
        if (A) MatDestroy(&A);
        if (links) MatDestroy(&links);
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
    if (slabs_) {
        // Each slab's V-cycle works the slab and kOverlap planes of each
        // neighbour's beside it.
        below_n_ = ranks.rank > 0 ? kOverlap : 0;
        above_n_ = ranks.rank + 1 < ranks.size ? kOverlap : 0;
        local_.resize(iLast - iFirst + 1 + below_n_ + above_n_, nj, nk);
        extB_.assign(static_cast<std::size_t>(local_.ni()) * plane, 0.0);
        extX_.assign(extB_.size(), 0.0);
        overlapIn_.assign(static_cast<std::size_t>(2 * kOverlap) * plane, 0.0);
        // The slabs' preconditioner needs no matrix of the library's: the
        // operator is the seven-point product itself (the joints' links
        // beside it), which spares assembling the matrix at every solve.
        check(MatDestroy(&lib_->A), "matrix");
        check(MatCreateShell(comm, n, n, N, N, this, &lib_->A), "operator");
        check(MatShellSetOperation(lib_->A, MATOP_MULT,
                                   reinterpret_cast<void (*)(void)>(multiplyByStencil)),
              "operator");
        check(MatSetOption(lib_->A, MAT_SYMMETRIC, PETSC_TRUE), "operator option");
        below_.assign(plane, 0.0);
        above_.assign(plane, 0.0);
    }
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
    const int plane = nj_ * nk_;
    // The neighbours' planes next to the slab, four values a cell: cy, cz,
    // the diagonal and cx of the face above the cell.
    const int lo = below_n_;
    const std::size_t values = static_cast<std::size_t>(4 * kOverlap * plane);
    std::vector<double> top(values), bottom(values), fromBelow(values, 0.0), fromAbove(values, 0.0);
    auto pack = [&](int i0, std::vector<double>& out) {
        for (int d = 0; d < kOverlap; ++d)
            for (int l = 0; l < plane; ++l) {
                const int i = std::clamp(i0 + d, iFirst_, iLast_);
                const std::size_t c = at(i, 0, 0) + static_cast<std::size_t>(l);
                double* v = out.data() + 4 * (static_cast<std::size_t>(d) * plane + l);
                v[0] = cy_[c];
                v[1] = cz_[c];
                v[2] = diag_[c];
                v[3] = cx_[faceAt(i, 0, 0) + static_cast<std::size_t>(l)];
            }
    };
    pack(iLast_ - kOverlap + 1, top);
    pack(iFirst_, bottom);
    swapWithNeighbours(ranks_, static_cast<int>(values), top.data(), fromBelow.data(),
                       bottom.data(), fromAbove.data());
    const int ne = s.ni();
    for (int li = 0; li < ne; ++li) {
        const int i = iFirst_ - lo + li;  // the plane of the box
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const int l = j * nk_ + k;
                double cyv, czv, dv, cxv;
                if (i < iFirst_) {
                    const double* v =
                        fromBelow.data() +
                        4 * (static_cast<std::size_t>(i - (iFirst_ - lo)) * plane + l);
                    cyv = v[0], czv = v[1], dv = v[2], cxv = v[3];
                } else if (i > iLast_) {
                    const double* v = fromAbove.data() +
                                      4 * (static_cast<std::size_t>(i - iLast_ - 1) * plane + l);
                    cyv = v[0], czv = v[1], dv = v[2], cxv = v[3];
                } else {
                    const std::size_t c = at(i, j, k);
                    cyv = cy_[c], czv = cz_[c], dv = diag_[c], cxv = cx(i, j, k);
                }
                // The faces out of the box count as closed; the diagonal
                // keeps their share.
                if (li < ne - 1) s.cx(li, j, k) = cxv;
                s.cy(li, j, k) = cyv;
                s.cz(li, j, k) = czv;
                s.diag(li, j, k) = dv;
            }
    }
    s.prepare();
    if (ranks_.single()) return;

    // The coarse space: per slab the constant and a linear function of i
    // over its computing cells. Each rank forms its two rows of the coarse
    // matrix E = Z^T A Z (its slab against itself and its two neighbours);
    // every rank then holds the whole E.
    const int n = ranks_.size;
    const double range[2] = {double(iFirst_), double(iLast_)};
    const std::vector<double> ranges = gatherAll(ranks_, range);
    slabMid_.assign(static_cast<std::size_t>(n), 0.0);
    slabHalf_.assign(static_cast<std::size_t>(n), 1.0);
    for (int r = 0; r < n; ++r) {
        const double f = ranges[2 * static_cast<std::size_t>(r)];
        const double l = ranges[2 * static_cast<std::size_t>(r) + 1];
        slabMid_[static_cast<std::size_t>(r)] = 0.5 * (f + l);
        slabHalf_[static_cast<std::size_t>(r)] = std::max(1.0, 0.5 * (l - f));
    }
    auto t = [this](int r, int i) {
        return (i - slabMid_[static_cast<std::size_t>(r)]) / slabHalf_[static_cast<std::size_t>(r)];
    };
    const int me = ranks_.rank;
    // row[a][q][b]: z(me, a) . A z(me - 1 + q, b)
    double row[2][3][2] = {};
    for (int i = iFirst_; i <= iLast_; ++i)
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const std::size_t c = at(i, j, k);
                if (!(diag_[c] > 0.0)) continue;
                double acc[3][2] = {};
                acc[1][0] = diag_[c];
                acc[1][1] = diag_[c] * t(me, i);
                auto take = [&](double w, int q, int id) {
                    if (!(w > 0.0)) return;
                    acc[q][0] -= w;
                    acc[q][1] -= w * t(me - 1 + q, id);
                };
                take(cx(i - 1, j, k), i - 1 >= iFirst_ ? 1 : 0, i - 1);
                take(cx(i, j, k), i + 1 <= iLast_ ? 1 : 2, i + 1);
                if (j > 0) take(cy_[c - nk_], 1, i);
                take(cy_[c], 1, i);
                if (k > 0) take(cz_[c - 1], 1, i);
                take(cz_[c], 1, i);
                const double z[2] = {1.0, t(me, i)};
                for (int a = 0; a < 2; ++a)
                    for (int q = 0; q < 3; ++q)
                        for (int b = 0; b < 2; ++b) row[a][q][b] += z[a] * acc[q][b];
            }
    const std::vector<double> rows = gatherAll(ranks_, std::span<const double>(&row[0][0][0], 12));
    // E over the coarse unknowns (slab r, function a) = 2 r + a; the first
    // is held at 0 for the null space, the rest inverted.
    const int m = 2 * n - 1;
    std::vector<double> E(static_cast<std::size_t>(m) * m, 0.0);
    for (int r = 0; r < n; ++r)
        for (int a = 0; a < 2; ++a)
            for (int q = 0; q < 3; ++q)
                for (int b = 0; b < 2; ++b) {
                    const int col = r - 1 + q;
                    if (col < 0 || col >= n) continue;
                    const int I = 2 * r + a - 1, J = 2 * col + b - 1;
                    if (I < 0 || J < 0) continue;
                    E[static_cast<std::size_t>(I) * m + J] =
                        rows[static_cast<std::size_t>(r) * 12 + (a * 3 + q) * 2 + b];
                }
    // Gauss-Jordan with partial pivoting into coarseInverse_.
    coarseInverse_.assign(static_cast<std::size_t>(m) * m, 0.0);
    for (int d = 0; d < m; ++d) coarseInverse_[static_cast<std::size_t>(d) * m + d] = 1.0;
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        for (int r = col + 1; r < m; ++r)
            if (std::fabs(E[static_cast<std::size_t>(r) * m + col]) >
                std::fabs(E[static_cast<std::size_t>(pivot) * m + col]))
                pivot = r;
        const double pv = E[static_cast<std::size_t>(pivot) * m + col];
        if (!(std::fabs(pv) > 0.0)) continue;  // a slab without cells
        for (int c2 = 0; c2 < m; ++c2) {
            std::swap(E[static_cast<std::size_t>(col) * m + c2],
                      E[static_cast<std::size_t>(pivot) * m + c2]);
            std::swap(coarseInverse_[static_cast<std::size_t>(col) * m + c2],
                      coarseInverse_[static_cast<std::size_t>(pivot) * m + c2]);
        }
        for (int c2 = 0; c2 < m; ++c2) {
            E[static_cast<std::size_t>(col) * m + c2] /= pv;
            coarseInverse_[static_cast<std::size_t>(col) * m + c2] /= pv;
        }
        for (int r = 0; r < m; ++r) {
            if (r == col) continue;
            const double f = E[static_cast<std::size_t>(r) * m + col];
            if (f == 0.0) continue;
            for (int c2 = 0; c2 < m; ++c2) {
                E[static_cast<std::size_t>(r) * m + c2] -=
                    f * E[static_cast<std::size_t>(col) * m + c2];
                coarseInverse_[static_cast<std::size_t>(r) * m + c2] -=
                    f * coarseInverse_[static_cast<std::size_t>(col) * m + c2];
            }
        }
    }
}

void RankPressureSolver::applySlabs(const double* x, double* y) {
    const std::size_t plane = static_cast<std::size_t>(nj_) * nk_;
    const std::size_t owned = b_.size();
    if (ranks_.single()) {
        local_.precondition(x, y);
        return;
    }
    // The residual on the slab and the neighbours' planes beside it; the
    // V-cycle's values on those planes go back to their owners, which add
    // them (additive Schwarz with overlap: symmetric, as the conjugate
    // gradients need).
    const int nov = kOverlap * static_cast<int>(plane);
    double* const own = extB_.data() + static_cast<std::size_t>(below_n_) * plane;
    std::copy(x, x + owned, own);
    // At the grid's ends nothing comes, and the box has no planes there.
    swapWithNeighbours(ranks_, nov, x + owned - static_cast<std::size_t>(nov), extB_.data(), x,
                       own + owned);
    local_.precondition(extB_.data(), extX_.data());
    const double* const ownX = extX_.data() + static_cast<std::size_t>(below_n_) * plane;
    std::copy(ownX, ownX + owned, y);
    // What this slab's V-cycle gave the neighbours' planes, to them; theirs
    // for this slab's planes, added.
    double* const fromBelow = overlapIn_.data();
    double* const fromAbove = fromBelow + nov;
    swapWithNeighbours(ranks_, nov, ownX + owned, fromBelow, extX_.data(), fromAbove);
    if (below_n_ > 0)
        for (int c = 0; c < nov; ++c) y[c] += fromBelow[c];
    if (above_n_ > 0)
        for (int c = 0; c < nov; ++c) y[owned - static_cast<std::size_t>(nov) + c] += fromAbove[c];
    // The residual restricted to the coarse space, on every rank.
    const int me = ranks_.rank;
    const double mid = slabMid_[static_cast<std::size_t>(me)];
    const double half = slabHalf_[static_cast<std::size_t>(me)];
    double mine[2] = {0.0, 0.0};
    for (int i = iFirst_; i <= iLast_; ++i) {
        const double ti = (i - mid) / half;
        const double* xi = x + at(i, 0, 0);
        const double* di = diag_.data() + at(i, 0, 0);
        for (int c = 0; c < nj_ * nk_; ++c)
            if (di[c] > 0.0) {
                mine[0] += xi[c];
                mine[1] += xi[c] * ti;
            }
    }
    const std::vector<double> b = gatherAll(ranks_, mine);
    const int n = ranks_.size, m = 2 * n - 1;
    // This rank's two coarse values (its first one is 0 on rank 0).
    double v[2] = {0.0, 0.0};
    for (int a = 0; a < 2; ++a) {
        const int I = 2 * me + a - 1;
        if (I < 0) continue;
        double s = 0.0;
        for (int J = 0; J < m; ++J)
            s += coarseInverse_[static_cast<std::size_t>(I) * m + J] *
                 b[static_cast<std::size_t>(J) + 1];
        v[a] = s;
    }
    for (int i = iFirst_; i <= iLast_; ++i) {
        const double add = v[0] + v[1] * (i - mid) / half;
        double* yi = y + at(i, 0, 0);
        const double* di = diag_.data() + at(i, 0, 0);
        for (int c = 0; c < nj_ * nk_; ++c)
            if (di[c] > 0.0) yi[c] += add;
    }
}

::_p_Mat* RankPressureSolver::linkMatrix() const {
    return lib_ ? lib_->links : nullptr;
}

void RankPressureSolver::multiply(const double* x, double* y) {
    const int plane = nj_ * nk_;
    const std::size_t owned = b_.size();
    // The neighbours' planes next to the slab (0 at the grid's ends, where
    // the faces are closed).
    swapWithNeighbours(ranks_, plane, x + owned - static_cast<std::size_t>(plane), below_.data(), x,
                       above_.data());
    for (int i = iFirst_; i <= iLast_; ++i) {
        const std::size_t o = at(i, 0, 0);
        const double* xm = i > iFirst_ ? x + o - plane : below_.data();
        const double* xp = i < iLast_ ? x + o + plane : above_.data();
        const double* wx = cx_.data() + faceAt(i - 1, 0, 0);  // face i - 1/2
        const double* ex = cx_.data() + faceAt(i, 0, 0);      // face i + 1/2
        for (int j = 0; j < nj_; ++j)
            for (int k = 0; k < nk_; ++k) {
                const int l = j * nk_ + k;
                const std::size_t c = o + static_cast<std::size_t>(l);
                if (!(diag_[c] > 0.0)) {
                    y[c] = x[c];  // a blocked cell's identity row
                    continue;
                }
                double v = diag_[c] * x[c] - wx[l] * xm[l] - ex[l] * xp[l];
                if (j > 0) v -= cy_[c - nk_] * x[c - nk_];
                if (j < nj_ - 1) v -= cy_[c] * x[c + nk_];
                if (k > 0) v -= cz_[c - 1] * x[c - 1];
                if (k < nk_ - 1) v -= cz_[c] * x[c + 1];
                y[c] = v;
            }
    }
}

// The joints' couplings as a matrix of the library's, which fetches the
// partners on other ranks itself.
void RankPressureSolver::buildLinkMatrix() {
    Library& L = *lib_;
    if (L.links) MatDestroy(&L.links);
    // Made by every rank together, when any rank has a link.
    if (maxOverRanks(ranks_, links_.empty() ? 0.0 : 1.0) == 0.0) return;
    const std::size_t owned = b_.size();
    const long long first = row(iFirst_, 0, 0), last = first + static_cast<long long>(owned);
    std::vector<PetscInt> inside(owned, 0), outside(owned, 0);
    auto count = [&](std::size_t mine, long long other) {
        if (mine == kNotOwned) return;
        ++(other >= first && other < last ? inside : outside)[mine];
    };
    for (const Link& l : links_) {
        count(l.ownedA, l.b);
        count(l.ownedB, l.a);
    }
    const PetscInt n = static_cast<PetscInt>(owned);
    const PetscInt N = static_cast<PetscInt>(static_cast<long long>(ni_) * nj_ * nk_);
    check(
        MatCreateAIJ(rankCommunicator(), n, n, N, N, 0, inside.data(), 0, outside.data(), &L.links),
        "link matrix");
    check(MatSetOption(L.links, MAT_NEW_NONZERO_ALLOCATION_ERR, PETSC_FALSE), "link matrix");
    for (const Link& l : links_) {
        const PetscScalar v = -l.c;
        const PetscInt a = static_cast<PetscInt>(l.a), b = static_cast<PetscInt>(l.b);
        if (l.ownedA != kNotOwned)
            check(MatSetValues(L.links, 1, &a, 1, &b, &v, ADD_VALUES), "link");
        if (l.ownedB != kNotOwned)
            check(MatSetValues(L.links, 1, &b, 1, &a, &v, ADD_VALUES), "link");
    }
    check(MatAssemblyBegin(L.links, MAT_FINAL_ASSEMBLY), "link matrix");
    check(MatAssemblyEnd(L.links, MAT_FINAL_ASSEMBLY), "link matrix");
}

// The library's matrix of the system, for its own preconditioners.
void RankPressureSolver::assemble() {
    Library& L = *lib_;
    const std::vector<double>& diag = diag_;
    const std::size_t plane = static_cast<std::size_t>(nj_) * nk_;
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
}

RankPressureSolver::Result RankPressureSolver::solve(double tol, int maxIter) {
    Result out;
    Library& L = *lib_;
    const std::size_t owned = b_.size();
    // The diagonal: the faces, then the links.
    diag_.assign(owned, 0.0);
    std::vector<double>& diag = diag_;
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

    if (slabs_) {
        // The operator is the product itself: the null space's vector and
        // the blocked cells' right side, and the links.
        double* ones = nullptr;
        check(VecGetArray(L.ones, &ones), "null space");
        for (std::size_t c = 0; c < owned; ++c) {
            ones[c] = diag[c] > 0.0 ? 1.0 : 0.0;
            if (!(diag[c] > 0.0)) b_[c] = 0.0;
        }
        check(VecRestoreArray(L.ones, &ones), "null space");
        buildLinkMatrix();
        prepareSlabs();
    } else {
        assemble();
    }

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
