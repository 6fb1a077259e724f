#include <gtest/gtest.h>
#include <petscsys.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flow/multigrid.h"
#include "flow/rankpressure.h"
#include "model/decomposition.h"
#include "model/ranks.h"

namespace tarno {
namespace {

// A value per part that depends on the part alone, with a spread of
// magnitudes, so that the order of the additions shows in the last bits.
double partValue(int p) {
    return std::ldexp(1.0 + 0.37 * p, (p * 7) % 41 - 20) * (p % 3 == 0 ? -1.0 : 1.0);
}

TEST(Ranks, SumsInTheOrderOfOneProcess) {
    const Ranks r = worldRanks();
    const int n = 23;  // parts over the whole run, cut unevenly between the ranks
    const int first = n * r.rank / r.size, last = n * (r.rank + 1) / r.size - 1;
    std::vector<double> mine;
    for (int p = first; p <= last; ++p) mine.push_back(partValue(p));
    double serial = 0.0;
    for (int p = 0; p < n; ++p) serial += partValue(p);
    EXPECT_EQ(orderedSum(r, mine), serial);
    EXPECT_EQ(maxOverRanks(r, r.rank), r.size - 1);
}

TEST(Ranks, GatherInRankOrderAndBroadcastFromRankZero) {
    const Ranks r = worldRanks();
    const std::vector<double> mine = {double(r.rank), 10.0 * r.rank};
    const std::vector<double> all = gatherAll(r, mine);
    ASSERT_EQ(all.size(), 2u * static_cast<std::size_t>(r.size));
    for (int q = 0; q < r.size; ++q) {
        EXPECT_EQ(all[2 * static_cast<std::size_t>(q)], q);
        EXPECT_EQ(all[2 * static_cast<std::size_t>(q) + 1], 10.0 * q);
    }
    std::vector<double> flag = {r.root() ? 7.0 : 0.0};
    broadcast(r, flag);
    EXPECT_EQ(flag[0], 7.0);
}

// A pressure-correction system on a small box: couplings that vary from face
// to face, a wall in j, a blocked cell, and a joint link between the first
// and the last slab (across every rank boundary). The solution on the ranks
// must be the one-process multigrid's, up to the constant of the null space.
TEST(RankPressure, SolvesTheSystemOfOneProcess) {
    const Ranks r = worldRanks();
    const int ni = 20, nj = 3, nk = 5;
    auto coupling = [](int d, int i, int j, int k) {
        return 0.5 +
               std::fmod(0.37 * (i + 1) + 0.61 * (j + 1) * (d + 1) + 0.23 * (k + 1) * (k + 2), 1.0);
    };
    auto blocked = [](int i, int j, int k) { return i == 7 && j == 1 && k == 2; };
    auto cx = [&](int i, int j, int k) {
        return i < ni - 1 && !blocked(i, j, k) && !blocked(i + 1, j, k) ? coupling(0, i, j, k)
                                                                        : 0.0;
    };
    auto cy = [&](int i, int j, int k) {
        // A wall between j = 0 and j = 1 for i < 4.
        return j < nj - 1 && !(j == 0 && i < 4) && !blocked(i, j, k) && !blocked(i, j + 1, k)
                   ? coupling(1, i, j, k)
                   : 0.0;
    };
    auto cz = [&](int i, int j, int k) {
        return k < nk - 1 && !blocked(i, j, k) && !blocked(i, j, k + 1) ? coupling(2, i, j, k)
                                                                        : 0.0;
    };
    auto rhs = [&](int i, int j, int k) {
        return blocked(i, j, k) ? 0.0 : std::sin(0.3 * i + 1.1 * j - 0.7 * k) + 0.2;
    };

    SevenPointMultigrid one;
    one.resize(ni, nj, nk);
    one.clear();
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            for (int k = 0; k < nk; ++k) {
                one.cx(i, j, k) = cx(i, j, k);
                one.cy(i, j, k) = cy(i, j, k);
                one.cz(i, j, k) = cz(i, j, k);
                one.rhs(i, j, k) = rhs(i, j, k);
            }
    one.link(1, 0, 1, ni - 2, 2, 3, 0.8);
    one.diagonalFromCouplings();
    const auto ref = one.solve(1e-13, 400);
    ASSERT_LT(ref.relative, 1e-12);

    std::vector<long long> cells(static_cast<std::size_t>(ni), nj * nk);
    const Decomposition d = decomposeSlabs(0, cells, r.size);
    ASSERT_TRUE(d.refusal.empty()) << d.refusal;
    const Slab mine = d.slabs[static_cast<std::size_t>(r.rank)];
    // The slabs' own multigrid (the default), and the library's algebraic
    // multigrids chosen through its options.
    struct Choice {
        const char* option;
        const char* name;
    };
    for (const Choice c :
         {Choice{nullptr, "slabs"}, Choice{"gamg", "gamg"}, Choice{"hypre", "hypre"}}) {
        SCOPED_TRACE(c.name);
        if (c.option) PetscOptionsSetValue(nullptr, "-pc_type", c.option);
        RankPressureSolver ranks;
        ranks.resize(r, ni, nj, nk, mine.first, mine.last);
        ranks.clear();
        for (int i = mine.first - 1; i <= mine.last; ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k) {
                    if (i >= 0) ranks.cx(i, j, k) = cx(i, j, k);
                    if (i < mine.first) continue;
                    ranks.cy(i, j, k) = cy(i, j, k);
                    ranks.cz(i, j, k) = cz(i, j, k);
                    ranks.rhs(i, j, k) = rhs(i, j, k);
                }
        ranks.link(1, 0, 1, ni - 2, 2, 3, 0.8);
        const auto got = ranks.solve(1e-11, 400);
        EXPECT_LT(got.relative, 1e-11);
        EXPECT_GT(got.iterations, 0);
        EXPECT_NEAR(got.initial, ref.initial, 1e-12 * ref.initial);

        // Both up to a constant: compare with the means of the computing cells
        // taken off (over the whole box, summed on the ranks in i order).
        std::vector<double> partsOne, partsRanks;
        double refMean = 0.0, count = 0.0, largest = 0.0;
        for (int i = 0; i < ni; ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k)
                    if (!blocked(i, j, k)) {
                        refMean += one.solution(i, j, k);
                        count += 1.0;
                        largest = std::max(largest, std::fabs(one.solution(i, j, k)));
                    }
        refMean /= count;
        for (int i = mine.first; i <= mine.last; ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k)
                    if (!blocked(i, j, k)) partsRanks.push_back(ranks.solution(i, j, k));
        const double rankMean = orderedSum(r, partsRanks) / count;
        double worst = 0.0;
        for (int i = mine.first; i <= mine.last; ++i)
            for (int j = 0; j < nj; ++j)
                for (int k = 0; k < nk; ++k) {
                    if (blocked(i, j, k)) {
                        EXPECT_EQ(ranks.solution(i, j, k), 0.0);
                        continue;
                    }
                    worst = std::max(worst, std::fabs((ranks.solution(i, j, k) - rankMean) -
                                                      (one.solution(i, j, k) - refMean)));
                }
        EXPECT_LT(maxOverRanks(r, worst), 1e-8 * largest);
        EXPECT_EQ(ranks.preconditioner(), c.name);
        if (c.option) PetscOptionsClearValue(nullptr, "-pc_type");
    }
}

}  // namespace
}  // namespace tarno
