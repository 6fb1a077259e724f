#include "model/decomposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "model/ranks.h"

namespace tarno {
namespace {

// The slabs cover first .. last without a gap or an overlap, in rank order,
// each at least the minimum; returns the largest slab's cells.
long long checkCover(const Decomposition& d, int first, const std::vector<long long>& cells) {
    EXPECT_TRUE(d.refusal.empty()) << d.refusal;
    int next = first;
    long long largest = 0;
    for (const Slab& s : d.slabs) {
        EXPECT_EQ(s.first, next);
        EXPECT_GE(s.count(), d.slabs.size() > 1 ? kMinSlabsPerRank : 1);
        long long load = 0;
        for (int i = s.first; i <= s.last; ++i) load += cells[static_cast<std::size_t>(i - first)];
        largest = std::max(largest, load);
        next = s.last + 1;
    }
    EXPECT_EQ(next, first + static_cast<int>(cells.size()));
    return largest;
}

// The largest slab of the best cut into runs, by trying every cut (small
// cases only): the reference the bisection must reach.
long long bestByHand(const std::vector<long long>& cells, int ranks, int minRun) {
    const int n = static_cast<int>(cells.size());
    std::vector<long long> prefix(cells.size() + 1, 0);
    std::partial_sum(cells.begin(), cells.end(), prefix.begin() + 1);
    // best[r][i]: the smallest largest load of r runs covering 0 .. i - 1.
    const long long inf = 1LL << 60;
    std::vector<std::vector<long long>> best(static_cast<std::size_t>(ranks) + 1,
                                             std::vector<long long>(cells.size() + 1, inf));
    best[0][0] = 0;
    for (int r = 1; r <= ranks; ++r)
        for (int i = 1; i <= n; ++i)
            for (int s = 0; s + minRun <= i; ++s)
                if (best[r - 1][s] < inf)
                    best[r][i] =
                        std::min(best[r][i], std::max(best[r - 1][s], prefix[i] - prefix[s]));
    return best[ranks][n];
}

TEST(SlabDecomposition, BalancesTheCellsOfEveryCut) {
    struct Case {
        const char* what;
        std::vector<long long> cells;
        int ranks;
    };
    std::vector<long long> uniform(40, 100), ramp(37), blocked(30, 50);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 10 + 7 * static_cast<long long>(i);
    // A side intake: a second block of cells joins the box from section 12.
    for (std::size_t i = 12; i < blocked.size(); ++i) blocked[i] = 130;
    blocked[5] = 0;
    const Case cases[] = {
        {"one rank", uniform, 1},      {"uniform, 2", uniform, 2},
        {"uniform, 3", uniform, 3},    {"uniform, 4", uniform, 4},
        {"ramp, 3", ramp, 3},          {"ramp, 5", ramp, 5},
        {"two blocks, 4", blocked, 4}, {"just enough, 10", uniform, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decomposition d = decomposeSlabs(2, c.cells, c.ranks);
        ASSERT_EQ(static_cast<int>(d.slabs.size()), c.ranks);
        const long long largest = checkCover(d, 2, c.cells);
        EXPECT_EQ(largest, bestByHand(c.cells, c.ranks, c.ranks > 1 ? kMinSlabsPerRank : 1));
        for (int r = 0; r < c.ranks; ++r) {
            EXPECT_EQ(d.owner(d.slabs[static_cast<std::size_t>(r)].first), r);
            EXPECT_EQ(d.owner(d.slabs[static_cast<std::size_t>(r)].last), r);
        }
    }
    // 40 equal sections on 3 ranks: 14, 13, 13 or the like, never 20/10/10.
    const Decomposition three = decomposeSlabs(2, uniform, 3);
    for (const Slab& s : three.slabs) EXPECT_LE(s.count(), 14);
}

TEST(SlabDecomposition, RefusesMoreRanksThanTheSectionsCanGive) {
    const std::vector<long long> cells(11, 64);
    const Decomposition d = decomposeSlabs(2, cells, 3);
    EXPECT_TRUE(d.slabs.empty());
    EXPECT_EQ(d.refusal,
              "3 ranks need at least 12 cross-sections of cells (4 each); the grid has 11");
    EXPECT_EQ(decomposeSlabs(2, cells, 2).slabs.size(), 2u);
    EXPECT_EQ(d.owner(5), -1);
}

TEST(Ranks, OneProcessSumsItsPartsInOrder) {
    const Ranks one = worldRanks();
    ASSERT_TRUE(one.single());
    // Summed from the first part: 1e16 + 1 + 1 - 1e16 is 0 in that order.
    const std::vector<double> parts = {1e16, 1.0, 1.0, -1e16};
    EXPECT_EQ(orderedSum(one, parts), 0.0);
    EXPECT_EQ(gatherAll(one, parts), parts);
    EXPECT_EQ(maxOverRanks(one, 3.5), 3.5);
}

}  // namespace
}  // namespace tarno
