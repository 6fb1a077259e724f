#include "flow/multigrid.h"

#include <algorithm>
#include <cmath>

#include "model/slabs.h"

namespace tarno {

namespace {

// Coarsening stops at this many cells; the coarsest level is smoothed a few
// times instead of solved exactly (it is singular for pure-flux boundaries).
constexpr long kCoarsestCells = 64;
constexpr int kMaxLevels = 16;
constexpr int kCoarsestSweeps = 8;
// Relative guard of the line solver's pivots: a column that couples to
// nothing else is singular on its own (rows summing to zero).
constexpr double kPivotGuard = 1e-12;
// The coarse correction is added 1.8 times. Piecewise constant transfer
// makes the coarse solution too flat and too small where it varies; scaled
// by a constant factor below 2 the cycle stays symmetric and positive
// definite, and on the duct the conjugate gradients need 3.8 instead of 9.6
// iterations per outer iteration for the same reduction.
constexpr double kOverCorrection = 1.8;

// body(i) for i = 0..n - 1 (planes of `cells` cells), shared among the
// run's threads when there is a run.
template <class Body>
void eachI(RunTime* rt, int n, long long cells, Body&& body) {
    if (!rt) {
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    forChunksOf(*rt, 0, n - 1, cells, [&body](int first, int last) {
        for (int i = first; i <= last; ++i) body(i);
    });
}

// body(begin, end) for the storage of each plane i = -1..n of a level
// (halos included; `plane` values each), shared among the run's threads.
template <class Body>
void eachPlane(RunTime* rt, int n, std::ptrdiff_t plane, Body&& body) {
    eachI(rt, n + 2, plane, [plane, &body](int p) {
        body(static_cast<std::size_t>(p) * plane, static_cast<std::size_t>(p + 1) * plane);
    });
}

// A Gauss-Seidel half-sweep over the columns of an ni x nj box, in the
// order of one thread whatever the number of threads.
template <class Column>
void halfSweep(RunTime* rt, int ni, int nj, int nk, bool forward, Column&& column) {
    if (rt) {
        pipelinedHalfSweep(*rt, ni, nj, nk, forward, column);
        return;
    }
    if (forward) {
        for (int i = 0; i < ni; ++i)
            for (int j = 0; j < nj; ++j) column(i, j, 0);
    } else {
        for (int i = ni - 1; i >= 0; --i)
            for (int j = nj - 1; j >= 0; --j) column(i, j, 0);
    }
}

}  // namespace

void SevenPointMultigrid::resize(int ni, int nj, int nk) {
    level_.clear();
    int a = std::max(ni, 1), b = std::max(nj, 1), c = std::max(nk, 1);
    for (int l = 0; l < kMaxLevels; ++l) {
        Level L;
        L.ni = a;
        L.nj = b;
        L.nk = c;
        L.sj = c + 2;
        L.si = static_cast<std::ptrdiff_t>(b + 2) * (c + 2);
        const std::size_t n = static_cast<std::size_t>(a + 2) * L.si;
        L.cx.assign(n, 0.0);
        L.cy.assign(n, 0.0);
        L.cz.assign(n, 0.0);
        L.diag.assign(n, 0.0);
        L.x.assign(n, 0.0);
        L.r.assign(n, 0.0);
        L.lineP.assign(n, 0.0);
        L.lineD.assign(n, 0.0);
        // The fine level's right side is the conjugate-gradient residual.
        if (l > 0) L.b.assign(n, 0.0);
        const long cells = static_cast<long>(a) * b * c;
        const bool last =
            cells <= kCoarsestCells || (a == 1 && b == 1 && c == 1) || l == kMaxLevels - 1;
        if (!last) {
            L.fi = a > 1 ? 2 : 1;
            L.fj = b > 1 ? 2 : 1;
            L.fk = c > 1 ? 2 : 1;
        }
        level_.push_back(std::move(L));
        if (last) break;
        a = a > 1 ? (a + 1) / 2 : a;
        b = b > 1 ? (b + 1) / 2 : b;
        c = c > 1 ? (c + 1) / 2 : c;
    }
    const std::size_t n = level_[0].size();
    rhs_.assign(n, 0.0);
    sol_.assign(n, 0.0);
    res_.assign(n, 0.0);
    dir_.assign(n, 0.0);
    int longest = 0;
    for (const Level& L : level_) longest = std::max(longest, L.nk);
    lineRun_ = paddedRun(static_cast<std::size_t>(longest) + 2);
    lineB_.assign(lineRun_, 0.0);
    lineQ_.assign(lineRun_, 0.0);
    partial_.assign(2 * static_cast<std::size_t>(level_[0].ni), 0.0);
}

std::size_t SevenPointMultigrid::bytes() const {
    std::size_t n = rhs_.size() + sol_.size() + res_.size() + dir_.size() + lineB_.size() +
                    lineQ_.size() + partial_.size();
    for (const Level& L : level_)
        n += L.cx.size() + L.cy.size() + L.cz.size() + L.diag.size() + L.x.size() + L.b.size() +
             L.r.size() + L.lineP.size() + L.lineD.size();
    return n * sizeof(double);
}

void SevenPointMultigrid::clear() {
    Level& L = level_[0];
    eachPlane(runtime_, L.ni, L.si, [this, &L](std::size_t b, std::size_t e) {
        for (std::vector<double>* v : {&L.cx, &L.cy, &L.cz, &L.diag, &rhs_, &sol_})
            std::fill(v->begin() + b, v->begin() + e, 0.0);
    });
    links_.clear();
}

void SevenPointMultigrid::link(int i, int j, int k, int p, int q, int r, double c) {
    const Level& L = level_[0];
    links_.push_back({L.index(i, j, k), L.index(p, q, r), c});
}

void SevenPointMultigrid::diagonalFromCouplings() {
    Level& L = level_[0];
    eachI(runtime_, L.ni, L.si, [&L](int i) {
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            for (int k = 0; k < L.nk; ++k) {
                const std::ptrdiff_t c = o + k;
                L.diag[c] =
                    L.cx[c] + L.cx[c - L.si] + L.cy[c] + L.cy[c - L.sj] + L.cz[c] + L.cz[c - 1];
            }
        }
    });
    for (const Link& l : links_) {
        L.diag[l.a] += l.c;
        L.diag[l.b] += l.c;
    }
}

// Galerkin coarse operator of level l + 1: a coupling inside a merged cell
// leaves the diagonal (twice, once from each side); one between two merged
// cells adds to their coupling.
void SevenPointMultigrid::coarsen(int l) {
    const Level& F = level_[l];
    Level& C = level_[l + 1];
    // Each coarse plane I, set to 0 first, gathers its fine planes in
    // ascending i, so every coarse value is summed in the order of one
    // thread. The halo planes stay 0 from resize.
    eachI(runtime_, C.ni, F.si * F.fi, [&F, &C](int I0) {
        const std::size_t b = static_cast<std::size_t>(I0 + 1) * C.si, e = b + C.si;
        for (std::vector<double>* v : {&C.cx, &C.cy, &C.cz, &C.diag})
            std::fill(v->begin() + b, v->begin() + e, 0.0);
        for (int i = I0 * F.fi; i < std::min((I0 + 1) * F.fi, F.ni); ++i) {
            const int I = i / F.fi;
            const bool innerI = (i + 1) / F.fi == I && i + 1 < F.ni;
            for (int j = 0; j < F.nj; ++j) {
                const int J = j / F.fj;
                const bool innerJ = (j + 1) / F.fj == J && j + 1 < F.nj;
                const std::ptrdiff_t o = F.index(i, j, 0);
                const std::ptrdiff_t co = C.index(I, J, 0);
                for (int k = 0; k < F.nk; ++k) {
                    const std::ptrdiff_t c = o + k;
                    const std::ptrdiff_t cc = co + k / F.fk;
                    double d = F.diag[c];
                    if (innerI)
                        d -= 2.0 * F.cx[c];
                    else
                        C.cx[cc] += F.cx[c];
                    if (innerJ)
                        d -= 2.0 * F.cy[c];
                    else
                        C.cy[cc] += F.cy[c];
                    if ((k + 1) / F.fk == k / F.fk && k + 1 < F.nk)
                        d -= 2.0 * F.cz[c];
                    else
                        C.cz[cc] += F.cz[c];
                    C.diag[cc] += d;
                }
            }
        }
    });
    // Round-off may leave a tiny diagonal where every fine cell was blocked.
    eachI(runtime_, C.ni, C.si, [&C](int I) {
        for (int J = 0; J < C.nj; ++J)
            for (int K = 0; K < C.nk; ++K) {
                const std::ptrdiff_t c = C.index(I, J, K);
                const double sum =
                    C.cx[c] + C.cx[c - C.si] + C.cy[c] + C.cy[c - C.sj] + C.cz[c] + C.cz[c - 1];
                if (C.diag[c] < 1e-14 * sum) C.diag[c] = sum;
            }
    });
}

// The forward elimination of the Thomas algorithm along every k line, which
// depends on the couplings alone: done once per solve, not in every sweep.
void SevenPointMultigrid::factorLines(Level& L) {
    const int nk = L.nk;
    eachI(runtime_, L.ni, L.si, [&L, nk](int i) {
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            const double* cz = L.cz.data() + o;
            const double* dg = L.diag.data() + o;
            double* P = L.lineP.data() + o;
            double* D = L.lineD.data() + o;
            double pPrev = 0.0;
            for (int k = 0; k < nk; ++k) {
                if (dg[k] <= 0.0) {
                    // A blocked cell breaks the line and stays 0.
                    P[k] = D[k] = pPrev = 0.0;
                    continue;
                }
                const double d = 1.0 / (dg[k] * (1.0 + kPivotGuard) - cz[k - 1] * pPrev);
                P[k] = pPrev = cz[k] * d;
                D[k] = d;
            }
        }
    });
}

// Every k line of the box solved exactly with the current values off the
// line (Thomas algorithm on the factors of factorLines), the columns in i, j
// order or in reverse.
void SevenPointMultigrid::lineSweep(Level& L, const double* b, double* x, bool forward) {
    const int nk = L.nk;
    auto column = [&](int i, int j, int t) {
        // The same column of the next plane in the sweep's direction, which
        // a pipeline cut into slabs of j takes at its next step and one
        // thread some nj columns later: fetched into the cache ahead, as the
        // memory streams little of the jump from plane to plane on its own.
        const int nextI = forward ? i + 1 : i - 1;
        if (nextI >= 0 && nextI < L.ni) {
            const std::ptrdiff_t n = L.index(nextI, j, 0) - 1;
            const double* const runs[] = {b + n,
                                          x + n,
                                          L.cx.data() + n,
                                          L.cy.data() + n,
                                          L.cz.data() + n,
                                          L.lineP.data() + n,
                                          L.lineD.data() + n};
            for (const double* a : runs)
                for (int k = 0; k < nk + 2; k += 8) __builtin_prefetch(a + k);
        }
        double* __restrict B = lineB_.data() + static_cast<std::size_t>(t) * lineRun_;
        double* __restrict Q = lineQ_.data() + static_cast<std::size_t>(t) * lineRun_;
        const std::ptrdiff_t o = L.index(i, j, 0);
        const double* __restrict cx = L.cx.data() + o;
        const double* __restrict cxm = L.cx.data() + o - L.si;
        const double* __restrict cy = L.cy.data() + o;
        const double* __restrict cym = L.cy.data() + o - L.sj;
        const double* cz = L.cz.data() + o;
        const double* P = L.lineP.data() + o;
        const double* D = L.lineD.data() + o;
        const double* __restrict bb = b + o;
        const double* __restrict xip = x + o + L.si;
        const double* __restrict xim = x + o - L.si;
        const double* __restrict xjp = x + o + L.sj;
        const double* __restrict xjm = x + o - L.sj;
        double* xc = x + o;
        for (int k = 0; k < nk; ++k)
            B[k] = bb[k] + cx[k] * xip[k] + cxm[k] * xim[k] + cy[k] * xjp[k] + cym[k] * xjm[k];
        // A blocked cell has D = 0, so its Q is 0 and the chain restarts.
        double q = 0.0;
        for (int k = 0; k < nk; ++k) Q[k] = q = (B[k] + cz[k - 1] * q) * D[k];
        double next = 0.0;
        for (int k = nk - 1; k >= 0; --k) {
            next = P[k] * next + Q[k];
            xc[k] = next;
        }
    };
    halfSweep(runtime_, L.ni, L.nj, nk, forward, column);
}

namespace {

// The seven-point product of the k line at o, (A x)(o + k), handed to
// out(k, value) for k = 0..nk - 1.
template <class Level, class Out>
inline void applyLine(const Level& L, std::ptrdiff_t o, const double* x, Out&& out) {
    const double* cx = L.cx.data() + o;
    const double* cxm = L.cx.data() + o - L.si;
    const double* cy = L.cy.data() + o;
    const double* cym = L.cy.data() + o - L.sj;
    const double* cz = L.cz.data() + o;
    const double* dg = L.diag.data() + o;
    const double* xc = x + o;
    for (int k = 0; k < L.nk; ++k)
        out(k, dg[k] * xc[k] - cx[k] * xc[k + L.si] - cxm[k] * xc[k - L.si] - cy[k] * xc[k + L.sj] -
                   cym[k] * xc[k - L.sj] - cz[k] * xc[k + 1] - cz[k - 1] * xc[k - 1]);
}

}  // namespace

void SevenPointMultigrid::apply(const Level& L, const double* x, double* y) const {
    eachI(runtime_, L.ni, L.si, [&L, x, y](int i) {
        for (int j = 0; j < L.nj; ++j) {
            double* yc = y + L.index(i, j, 0);
            applyLine(L, L.index(i, j, 0), x, [yc](int k, double v) { yc[k] = v; });
        }
    });
}

void SevenPointMultigrid::applyAll(const double* x, double* y) const {
    apply(level_[0], x, y);
    // In the order of the links, on one thread: the same sums for any
    // number of threads.
    for (const Link& l : links_) {
        y[l.a] -= l.c * x[l.b];
        y[l.b] -= l.c * x[l.a];
    }
}

double SevenPointMultigrid::applyAllDot(const double* x, double* y) const {
    if (!links_.empty()) {
        applyAll(x, y);
        return dot(x, y);
    }
    // Without links the product of a plane is final as soon as it is
    // formed: its part of x . y is summed right away, in dot's order.
    const Level& L = level_[0];
    double* part = partial_.data();
    eachI(runtime_, L.ni, L.si, [&L, x, y, part](int i) {
        double s = 0.0;
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            double* yc = y + o;
            const double* xc = x + o;
            applyLine(L, o, x, [yc, xc, &s](int k, double v) {
                yc[k] = v;
                s += xc[k] * v;
            });
        }
        part[i] = s;
    });
    double s = 0.0;
    for (int i = 0; i < L.ni; ++i) s += part[i];
    return s;
}

void SevenPointMultigrid::residual(const Level& L, const double* b, const double* x,
                                   double* r) const {
    // r = b - A x in one pass over the arrays.
    eachI(runtime_, L.ni, L.si, [&L, b, x, r](int i) {
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            double* rc = r + o;
            const double* bc = b + o;
            applyLine(L, o, x, [rc, bc](int k, double v) { rc[k] = bc[k] - v; });
        }
    });
}

void SevenPointMultigrid::vcycle(int l, const double* b, double* x) {
    Level& L = level_[l];
    eachPlane(runtime_, L.ni, L.si,
              [x](std::size_t b, std::size_t e) { std::fill(x + b, x + e, 0.0); });
    if (l + 1 == levels()) {
        for (int s = 0; s < kCoarsestSweeps; ++s) {
            lineSweep(L, b, x, true);
            lineSweep(L, b, x, false);
        }
        return;
    }
    lineSweep(L, b, x, true);
    residual(L, b, x, L.r.data());
    Level& C = level_[l + 1];
    // Restriction by coarse planes, each set to 0 and then summed from its
    // fine planes in ascending i (the halo planes stay 0).
    eachI(runtime_, C.ni, L.si * L.fi, [&L, &C](int I) {
        const std::size_t b0 = static_cast<std::size_t>(I + 1) * C.si;
        std::fill(C.b.begin() + b0, C.b.begin() + b0 + C.si, 0.0);
        for (int i = I * L.fi; i < std::min((I + 1) * L.fi, L.ni); ++i)
            for (int j = 0; j < L.nj; ++j) {
                const std::ptrdiff_t o = L.index(i, j, 0);
                const std::ptrdiff_t co = C.index(i / L.fi, j / L.fj, 0);
                for (int k = 0; k < L.nk; ++k) C.b[co + k / L.fk] += L.r[o + k];
            }
    });
    vcycle(l + 1, C.b.data(), C.x.data());
    eachI(runtime_, L.ni, L.si, [&L, &C, x](int i) {
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            const std::ptrdiff_t co = C.index(i / L.fi, j / L.fj, 0);
            const double* dg = L.diag.data() + o;
            for (int k = 0; k < L.nk; ++k)
                if (dg[k] > 0.0) x[o + k] += kOverCorrection * C.x[co + k / L.fk];
        }
    });
    lineSweep(L, b, x, false);
}

double SevenPointMultigrid::dot(const double* a, const double* b) const {
    // Per plane i first, then the planes in i order: the same sum for any
    // number of threads.
    const Level& L = level_[0];
    double* part = partial_.data();
    eachI(runtime_, L.ni, L.si, [&L, a, b, part](int i) {
        double s = 0.0;
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            for (int k = 0; k < L.nk; ++k) s += a[o + k] * b[o + k];
        }
        part[i] = s;
    });
    double s = 0.0;
    for (int i = 0; i < L.ni; ++i) s += part[i];
    return s;
}

// The right side of a system whose rows all sum to zero must have zero sum
// over the cells that take part; round-off and a small mass defect of the
// boundary fluxes would otherwise leave nothing for the iteration to reach.
void SevenPointMultigrid::removeMean(double* v) const {
    const Level& L = level_[0];
    // Per plane i: the blocked cells set to 0, the sums of the diagonal and
    // of the rows; the planes are added in i order below. Those two sums only
    // decide whether the system is singular.
    double* const rowPart = partial_.data();
    double* const diagPart = partial_.data() + L.ni;
    auto planes = [&L, v, rowPart, diagPart](int first, int last) {
        for (int i = first; i <= last; ++i) {
            double row = 0.0, diag = 0.0;
            for (int j = 0; j < L.nj; ++j)
                for (int k = 0; k < L.nk; ++k) {
                    const std::ptrdiff_t c = L.index(i, j, k);
                    if (L.diag[c] <= 0.0) {
                        v[c] = 0.0;
                        continue;
                    }
                    diag += L.diag[c];
                    row += L.diag[c] - (L.cx[c] + L.cx[c - L.si] + L.cy[c] + L.cy[c - L.sj] +
                                        L.cz[c] + L.cz[c - 1]);
                }
            rowPart[i] = row;
            diagPart[i] = diag;
        }
    };
    // The mean enters the solution: its sum runs over the cells in their
    // one-thread order, on one thread while the others work the planes (it
    // reads only the cells that take part, which they leave alone).
    double sum = 0.0;
    long n = 0;
    auto total = [&L, v, &sum, &n] {
        // In locals: the compiler cannot keep a sum that v might alias in a
        // register.
        double s = 0.0;
        long count = 0;
        for (int i = 0; i < L.ni; ++i)
            for (int j = 0; j < L.nj; ++j) {
                const std::ptrdiff_t o = L.index(i, j, 0);
                for (int k = 0; k < L.nk; ++k)
                    if (L.diag[o + k] > 0.0) {
                        s += v[o + k];
                        ++count;
                    }
            }
        sum = s;
        n = count;
    };
    const int threads = runtime_ ? slabCount(*runtime_, 0, L.ni - 1, L.si) : 1;
    if (threads == 1) {
        planes(0, L.ni - 1);
        total();
    } else {
        auto task = [&](int t) {
            if (t == 0) {
                total();
                return;
            }
            const std::pair<int, int> s = slabOf(0, L.ni - 1, threads - 1, t - 1);
            planes(s.first, s.second);
        };
        poolOf(*runtime_).run(threads, task);
    }
    double rowSum = 0.0, diagSum = 0.0;
    for (int i = 0; i < L.ni; ++i) {
        rowSum += rowPart[i];
        diagSum += diagPart[i];
    }
    // The links are in the diagonal twice, once at each end.
    for (const Link& l : links_)
        if (L.diag[l.a] > 0.0 && L.diag[l.b] > 0.0) rowSum -= 2.0 * l.c;
    // A diagonal above the coupling sum (a fixed value somewhere) makes the
    // system regular; then the right side stays as it is.
    if (n == 0 || std::fabs(rowSum) > 1e-9 * diagSum) return;
    const double mean = sum / static_cast<double>(n);
    eachI(runtime_, L.ni, L.si, [&L, v, mean](int i) {
        for (int j = 0; j < L.nj; ++j) {
            const std::ptrdiff_t o = L.index(i, j, 0);
            for (int k = 0; k < L.nk; ++k)
                if (L.diag[o + k] > 0.0) v[o + k] -= mean;
        }
    });
}

void SevenPointMultigrid::prepare() {
    const std::size_t threads =
        runtime_ && runtime_->threads > 1 ? static_cast<std::size_t>(runtime_->threads) : 1;
    if (lineB_.size() < threads * lineRun_) {
        lineB_.assign(threads * lineRun_, 0.0);
        lineQ_.assign(threads * lineRun_, 0.0);
    }
    for (int l = 0; l + 1 < levels(); ++l) coarsen(l);
    for (Level& L : level_) factorLines(L);
}

void SevenPointMultigrid::precondition(const double* b, double* x) {
    Level& L = level_[0];
    for (int i = 0; i < L.ni; ++i)
        for (int j = 0; j < L.nj; ++j)
            std::copy(b + (static_cast<std::size_t>(i) * L.nj + j) * L.nk,
                      b + (static_cast<std::size_t>(i) * L.nj + j + 1) * L.nk,
                      res_.begin() + L.index(i, j, 0));
    vcycle(0, res_.data(), L.x.data());
    for (int i = 0; i < L.ni; ++i)
        for (int j = 0; j < L.nj; ++j)
            std::copy(L.x.begin() + L.index(i, j, 0), L.x.begin() + L.index(i, j, 0) + L.nk,
                      x + (static_cast<std::size_t>(i) * L.nj + j) * L.nk);
}

SevenPointMultigrid::Result SevenPointMultigrid::solve(double tol, int maxIter) {
    Result out;
    prepare();
    Level& L = level_[0];
    eachPlane(runtime_, L.ni, L.si, [this](std::size_t b, std::size_t e) {
        std::fill(sol_.begin() + b, sol_.begin() + e, 0.0);
        std::copy(rhs_.begin() + b, rhs_.begin() + e, res_.begin() + b);
    });
    removeMean(res_.data());
    const double r0 = std::sqrt(dot(res_.data(), res_.data()));
    out.initial = r0;
    if (!(r0 > 0.0)) return out;

    double* z = L.x.data();
    double* q = L.r.data();  // free while the V-cycle is not running
    vcycle(0, res_.data(), z);
    eachPlane(runtime_, L.ni, L.si, [this, &L](std::size_t b, std::size_t e) {
        std::copy(L.x.begin() + b, L.x.begin() + e, dir_.begin() + b);
    });
    double rz = dot(res_.data(), z);
    double rel = 1.0;
    for (int it = 1; it <= maxIter; ++it) {
        const double pq = applyAllDot(dir_.data(), q);
        if (!(pq > 0.0) || !(rz > 0.0)) break;
        const double alpha = rz / pq;
        // Whole planes of i, halos included; an interior plane's part of
        // res . res is summed while the plane is at hand, in dot's order.
        double* part = partial_.data();
        eachI(runtime_, L.ni + 2, L.si, [this, &L, alpha, q, part](int p) {
            const std::size_t end = static_cast<std::size_t>(p + 1) * L.si;
            for (std::size_t n = static_cast<std::size_t>(p) * L.si; n < end; ++n) {
                sol_[n] += alpha * dir_[n];
                res_[n] -= alpha * q[n];
            }
            if (p < 1 || p > L.ni) return;
            double s = 0.0;
            for (int j = 0; j < L.nj; ++j) {
                const double* r = res_.data() + L.index(p - 1, j, 0);
                for (int k = 0; k < L.nk; ++k) s += r[k] * r[k];
            }
            part[p - 1] = s;
        });
        double rr = 0.0;
        for (int i = 0; i < L.ni; ++i) rr += part[i];
        out.iterations = it;
        rel = std::sqrt(rr) / r0;
        if (rel <= tol) break;
        vcycle(0, res_.data(), z);
        const double rzNew = dot(res_.data(), z);
        const double beta = rzNew / rz;
        rz = rzNew;
        eachI(runtime_, L.ni + 2, L.si, [this, &L, beta, z](int i) {
            const std::size_t end = static_cast<std::size_t>(i + 1) * L.si;
            for (std::size_t n = static_cast<std::size_t>(i) * L.si; n < end; ++n)
                dir_[n] = z[n] + beta * dir_[n];
        });
    }
    out.relative = rel;
    return out;
}

double SevenPointMultigrid::residualNorm() {
    std::copy(rhs_.begin(), rhs_.end(), dir_.begin());
    removeMean(dir_.data());
    applyAll(sol_.data(), res_.data());
    for (std::size_t n = 0; n < res_.size(); ++n) res_[n] = dir_[n] - res_[n];
    return std::sqrt(dot(res_.data(), res_.data()));
}

}  // namespace tarno
