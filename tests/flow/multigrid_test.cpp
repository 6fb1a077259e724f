// The multigrid-preconditioned conjugate-gradient solver of the fast
// pressure coupling on small Poisson problems built in code.

#include "flow/multigrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/model.h"

using namespace tarno;

namespace {

struct Box {
    int ni, nj, nk;
    double hx, hy, hz;  // cell sizes, for anisotropic couplings
    bool regular;       // a fixed-value row makes the system regular
    bool blocked;       // a few blocked cells in the middle
};

// Couplings of the finite-volume Laplacian: face area over distance.
void fill(SevenPointMultigrid& s, const Box& b) {
    s.resize(b.ni, b.nj, b.nk);
    s.clear();
    auto isBlocked = [&](int i, int j, int k) {
        return b.blocked && i == b.ni / 2 && j >= 1 && j <= b.nj - 2 && k == b.nk / 2;
    };
    for (int i = 0; i < b.ni; ++i)
        for (int j = 0; j < b.nj; ++j)
            for (int k = 0; k < b.nk; ++k) {
                if (isBlocked(i, j, k)) continue;
                if (i + 1 < b.ni && !isBlocked(i + 1, j, k)) s.cx(i, j, k) = b.hy * b.hz / b.hx;
                if (j + 1 < b.nj && !isBlocked(i, j + 1, k)) s.cy(i, j, k) = b.hx * b.hz / b.hy;
                if (k + 1 < b.nk && !isBlocked(i, j, k + 1)) s.cz(i, j, k) = b.hx * b.hy / b.hz;
            }
    s.diagonalFromCouplings();
    // A Dirichlet-like tie of the first column to zero.
    if (b.regular)
        for (int k = 0; k < b.nk; ++k) s.diag(0, 0, k) += 2.0 * b.hx * b.hy / b.hz;
}

// A smooth field plus a rough part, as the p' of a real run has both.
double exact(int i, int j, int k) {
    return std::sin(0.7 * i + 0.3) * std::cos(0.45 * j) + 0.2 * k * k - 0.1 * ((i + j + k) % 3);
}

// Right side b = A x for the exact field (0 in blocked cells).
void setRhsFromExact(SevenPointMultigrid& s, const Box& b, std::vector<double>& x) {
    x.assign(static_cast<std::size_t>(b.ni) * b.nj * b.nk, 0.0);
    auto id = [&](int i, int j, int k) {
        return (static_cast<std::size_t>(i) * b.nj + j) * b.nk + k;
    };
    for (int i = 0; i < b.ni; ++i)
        for (int j = 0; j < b.nj; ++j)
            for (int k = 0; k < b.nk; ++k)
                if (s.diag(i, j, k) > 0.0) x[id(i, j, k)] = exact(i, j, k);
    auto xv = [&](int i, int j, int k) {
        if (i < 0 || j < 0 || k < 0 || i >= b.ni || j >= b.nj || k >= b.nk) return 0.0;
        return x[id(i, j, k)];
    };
    for (int i = 0; i < b.ni; ++i)
        for (int j = 0; j < b.nj; ++j)
            for (int k = 0; k < b.nk; ++k) {
                double r = s.diag(i, j, k) * xv(i, j, k);
                r -= s.cx(i, j, k) * xv(i + 1, j, k) + s.cy(i, j, k) * xv(i, j + 1, k) +
                     s.cz(i, j, k) * xv(i, j, k + 1);
                if (i > 0) r -= s.cx(i - 1, j, k) * xv(i - 1, j, k);
                if (j > 0) r -= s.cy(i, j - 1, k) * xv(i, j - 1, k);
                if (k > 0) r -= s.cz(i, j, k - 1) * xv(i, j, k - 1);
                s.rhs(i, j, k) = r;
            }
}

class MultigridPoisson : public ::testing::TestWithParam<Box> {};

TEST_P(MultigridPoisson, ReachesItsToleranceAndTheKnownSolution) {
    const Box b = GetParam();
    SevenPointMultigrid s;
    fill(s, b);
    // Boxes of more than 64 cells get coarse levels.
    if (b.ni * b.nj * b.nk > 64) {
        EXPECT_GT(s.levels(), 1);
    }
    std::vector<double> x;
    setRhsFromExact(s, b, x);
    for (double tol : {1e-3, 1e-8}) {
        SCOPED_TRACE(tol);
        const SevenPointMultigrid::Result r = s.solve(tol, 200);
        EXPECT_GT(r.initial, 0.0);
        EXPECT_LE(r.relative, tol);
        // Lines along k are solved exactly; a grid coupled most strongly in
        // i is the smoother's hard case and needs the most iterations.
        EXPECT_LT(r.iterations, 100);
        // The residual the solver reports is the true one.
        EXPECT_LE(s.residualNorm(), 1.0001 * tol * r.initial);
    }
    // At the tight tolerance the field is the exact one (up to a constant
    // where the rows sum to zero); blocked cells stay 0.
    double shift = 0.0;
    if (!b.regular) shift = s.solution(1, 1, 1) - exact(1, 1, 1);
    double worst = 0.0;
    for (int i = 0; i < b.ni; ++i)
        for (int j = 0; j < b.nj; ++j)
            for (int k = 0; k < b.nk; ++k) {
                if (s.diag(i, j, k) <= 0.0) {
                    EXPECT_EQ(s.solution(i, j, k), 0.0);
                    continue;
                }
                worst = std::max(worst, std::fabs(s.solution(i, j, k) - shift - exact(i, j, k)));
            }
    EXPECT_LT(worst, 1e-5);
}

// On a run's threads, every thread taking a share however small the box,
// the solver does the arithmetic of one thread: the same iterations and the
// same solution to the last bit.
TEST_P(MultigridPoisson, SameSolutionForEveryThreadCount) {
    const Box b = GetParam();
    std::vector<double> x;
    auto solveOn = [&](RunTime* rt, std::vector<double>& out) {
        SevenPointMultigrid s;
        s.useThreads(rt);
        fill(s, b);
        setRhsFromExact(s, b, x);
        const SevenPointMultigrid::Result r = s.solve(1e-8, 200);
        out.clear();
        for (int i = 0; i < b.ni; ++i)
            for (int j = 0; j < b.nj; ++j)
                for (int k = 0; k < b.nk; ++k) out.push_back(s.solution(i, j, k));
        return r;
    };
    std::vector<double> one, many;
    const SevenPointMultigrid::Result r1 = solveOn(nullptr, one);
    for (int n : {1, 2, 3, 8}) {
        RunTime rt;
        rt.threads = n;
        rt.threadGrain = 1;
        const SevenPointMultigrid::Result r = solveOn(&rt, many);
        EXPECT_EQ(r.iterations, r1.iterations) << n << " threads";
        EXPECT_EQ(r.relative, r1.relative) << n << " threads";
        ASSERT_EQ(many.size(), one.size());
        for (std::size_t e = 0; e < one.size(); ++e)
            ASSERT_EQ(many[e], one[e]) << n << " threads, cell " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MultigridPoisson,
    ::testing::Values(Box{8, 8, 8, 1.0, 1.0, 1.0, true, false},
                      Box{9, 6, 5, 1.0, 1.0, 1.0, false, false},         // odd counts, singular
                      Box{17, 9, 12, 0.25, 0.25, 0.0625, false, false},  // vertical cells flat
                      Box{16, 16, 4, 0.1, 1.0, 1.0, true, false},        // strong coupling in i
                      Box{12, 7, 9, 1.0, 1.0, 1.0, false, true},         // blocked cells
                      Box{1, 1, 7, 1.0, 1.0, 1.0, true, false}),         // one column
    [](const ::testing::TestParamInfo<Box>& p) {
        const Box& b = p.param;
        return std::to_string(b.ni) + "x" + std::to_string(b.nj) + "x" + std::to_string(b.nk) +
               (b.regular ? "_regular" : "_singular") + (b.blocked ? "_blocked" : "");
    });

// Two blocks of one box with the face between them closed, joined as a side
// branch is: the cells along the side wall j = 0 of the first block couple
// with the first plane of the second through links. The solver must take
// the links as part of the matrix: the field it returns is the exact one up
// to one constant for both blocks, though the V-cycle sees two boxes.
TEST(Multigrid, LinksJoinTwoBlocks) {
    const int ni = 12, nj = 4, nk = 5, cut = 6;  // block 1 i < cut, block 2 i >= cut
    SevenPointMultigrid s;
    s.resize(ni, nj, nk);
    s.clear();
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            for (int k = 0; k < nk; ++k) {
                if (i + 1 < ni && i + 1 != cut) s.cx(i, j, k) = 1.0;
                if (j + 1 < nj) s.cy(i, j, k) = 1.0;
                if (k + 1 < nk) s.cz(i, j, k) = 4.0;
            }
    // Wall cell (1 + j, 0, k) of block 1 faces cell (cut, j, k) of block 2.
    struct Joint {
        int i, j, p, q;
    };
    std::vector<Joint> joints;
    for (int j = 0; j < nj; ++j) joints.push_back({1 + j, 0, cut, j});
    const double c = 0.7;
    for (const Joint& l : joints)
        for (int k = 0; k < nk; ++k) s.link(l.i, l.j, k, l.p, l.q, k, c);
    s.diagonalFromCouplings();

    // b = A x for the exact field, the matrix written out here face by face.
    auto xv = [&](int i, int j, int k) {
        if (i < 0 || j < 0 || k < 0 || i >= ni || j >= nj || k >= nk) return 0.0;
        return exact(i, j, k);
    };
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            for (int k = 0; k < nk; ++k) {
                double r = 0.0;
                auto face = [&](double coupling, int p, int q, int l) {
                    r += coupling * (xv(i, j, k) - xv(p, q, l));
                };
                if (i + 1 < ni && i + 1 != cut) face(1.0, i + 1, j, k);
                if (i > 0 && i != cut) face(1.0, i - 1, j, k);
                if (j + 1 < nj) face(1.0, i, j + 1, k);
                if (j > 0) face(1.0, i, j - 1, k);
                if (k + 1 < nk) face(4.0, i, j, k + 1);
                if (k > 0) face(4.0, i, j, k - 1);
                for (const Joint& l : joints) {
                    if (l.i == i && l.j == j) face(c, l.p, l.q, k);
                    if (l.p == i && l.q == j) face(c, l.i, l.j, k);
                }
                s.rhs(i, j, k) = r;
            }
    const SevenPointMultigrid::Result r = s.solve(1e-10, 200);
    EXPECT_LE(r.relative, 1e-10);
    EXPECT_LE(s.residualNorm(), 1.0001e-10 * r.initial);
    const double shift = s.solution(0, 0, 0) - exact(0, 0, 0);
    double worst = 0.0;
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            for (int k = 0; k < nk; ++k)
                worst = std::max(worst, std::fabs(s.solution(i, j, k) - shift - exact(i, j, k)));
    EXPECT_LT(worst, 1e-7);
    // clear() drops the links.
    s.clear();
    EXPECT_EQ(s.links(), 0u);
}

// The right side of a singular system loses its mean: a constant right side
// (no solution) leaves nothing to solve; a zero one returns at once.
TEST(Multigrid, ConstantAndZeroRightSides) {
    SevenPointMultigrid s;
    fill(s, Box{6, 5, 4, 1.0, 1.0, 1.0, false, false});
    const SevenPointMultigrid::Result zero = s.solve(1e-6, 50);
    EXPECT_EQ(zero.iterations, 0);
    EXPECT_EQ(zero.initial, 0.0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 4; ++k) s.rhs(i, j, k) = 3.0;
    const SevenPointMultigrid::Result flat = s.solve(1e-6, 50);
    EXPECT_NEAR(flat.initial, 0.0, 1e-12);
    EXPECT_EQ(s.solution(2, 2, 2), 0.0);
}

// The work of one solve grows about linearly: the iteration count stays
// nearly flat while the grid grows eightfold.
TEST(Multigrid, IterationsStayFlatAsTheGridGrows) {
    int previous = 0;
    for (int n : {8, 16, 32}) {
        SevenPointMultigrid s;
        const Box b{n, n / 2, n / 2, 1.0, 1.0, 0.25, false, false};
        fill(s, b);
        std::vector<double> x;
        setRhsFromExact(s, b, x);
        const SevenPointMultigrid::Result r = s.solve(1e-6, 200);
        EXPECT_LE(r.relative, 1e-6);
        if (previous > 0) {
            EXPECT_LE(r.iterations, 2 * previous) << n;
        }
        std::printf("%d cells: %d iterations\n", n * n / 2 * n / 2, r.iterations);
        previous = r.iterations;
    }
}

}  // namespace
