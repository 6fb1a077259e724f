#include "model/decomposition.h"

#include <algorithm>
#include <cstdio>

namespace tarno {

namespace {

// Whether runs of at least `minRun` sections, each with at most `cap` cells,
// can cover the sections in at most `ranks` runs; fills `cuts` with the
// starts of the runs when they can. Greedy: each run takes as many sections
// as the cap allows, leaving enough for the runs after it.
bool fits(std::span<const long long> cells, int ranks, int minRun, long long cap,
          std::vector<int>* cuts) {
    const int n = static_cast<int>(cells.size());
    std::vector<int> starts;
    int i = 0;
    for (int r = 0; r < ranks; ++r) {
        if (i >= n) return false;
        starts.push_back(i);
        const int leftRuns = ranks - r - 1;
        // The run must leave minRun sections to every later run.
        const int end = n - leftRuns * minRun;
        if (end - i < minRun) return false;
        long long load = 0;
        int j = i;
        while (j < end && (j - i < minRun || load + cells[static_cast<std::size_t>(j)] <= cap)) {
            load += cells[static_cast<std::size_t>(j)];
            ++j;
        }
        if (load > cap) return false;
        if (r == ranks - 1 && j < n) return false;
        i = j;
    }
    if (i < n) return false;
    if (cuts) *cuts = std::move(starts);
    return true;
}

}  // namespace

int Decomposition::owner(int i) const {
    for (std::size_t r = 0; r < slabs.size(); ++r)
        if (i >= slabs[r].first && i <= slabs[r].last) return static_cast<int>(r);
    return -1;
}

Decomposition decomposeSlabs(int first, std::span<const long long> cells, int ranks) {
    Decomposition d;
    const int n = static_cast<int>(cells.size());
    if (ranks < 1) ranks = 1;
    if (ranks == 1) {
        d.slabs.push_back({first, first + n - 1});
        return d;
    }
    if (n < ranks * kMinSlabsPerRank) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "%d ranks need at least %d cross-sections of cells (%d each); the grid "
                      "has %d",
                      ranks, ranks * kMinSlabsPerRank, kMinSlabsPerRank, n);
        d.refusal = why;
        return d;
    }
    // The smallest cap on a slab's cells for which a cut exists, by bisection
    // between the largest single section and the whole grid.
    long long lo = 0, hi = 0;
    for (long long c : cells) {
        lo = std::max(lo, c);
        hi += c;
    }
    lo = std::max(lo, (hi + ranks - 1) / ranks);
    std::vector<int> cuts;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (fits(cells, ranks, kMinSlabsPerRank, mid, nullptr))
            hi = mid;
        else
            lo = mid + 1;
    }
    fits(cells, ranks, kMinSlabsPerRank, lo, &cuts);
    for (int r = 0; r < ranks; ++r) {
        const int a = cuts[static_cast<std::size_t>(r)];
        const int b = r + 1 < ranks ? cuts[static_cast<std::size_t>(r + 1)] - 1 : n - 1;
        d.slabs.push_back({first + a, first + b});
    }
    return d;
}

}  // namespace tarno
