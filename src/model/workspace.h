#pragma once
// Scratch storage of the solvers, kept with the model so that the outer
// iteration allocates nothing: a buffer grows on its first use to what the
// grid needs and is reused by every later call. Contents are whatever the
// previous user left; each user sets what it reads.

#include <cstddef>
#include <vector>

namespace tarno {

// A column (i, j) of a sweep that reads column (p, q) besides its grid
// neighbours (a partner cell across a multi-block joint).
struct ColumnLink {
    int i, j, p, q;
};

// Before its column `column` of the forward (dir 0) or backward (dir 1)
// half-sweep, thread `thread` waits until thread `other` has finished its
// column `otherColumn` of the same half-sweep.
struct SweepWait {
    int thread, dir, column, other, otherColumn;
};

struct Workspace {
    // Point solver: 1 / wap and the two k couplings over wap, per cell.
    std::vector<double> rinv, cFwd, cBwd;
    // Block correction: the block sums.
    std::vector<double> blockA, blockH, blockL, blockR;
    // One value per cell, laid out as the model's 3-D arrays.
    std::vector<double> cellValue;
    // The strain term of the production, kept from k for epsilon (same layout).
    std::vector<double> strain;
    // Partial sums and maxima per cross-section i.
    std::vector<double> partialSum, partialMax;
    std::vector<int> partialAt;
    // Pipelined sweeps: the links of the columns, the first section of each
    // slab (one more entry ends the last), the extra waits the links need,
    // sorted per thread, and where each thread's waits begin.
    std::vector<ColumnLink> links;
    std::vector<int> cuts;  // sections after which a slab should end
    std::vector<int> slabFirst, waitBegin;
    std::vector<SweepWait> waits;
    // Runs along one grid line, three per thread.
    std::vector<std::vector<double>> line;

    static double* get(std::vector<double>& v, std::size_t n) {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
    static int* get(std::vector<int>& v, std::size_t n) {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
    // Makes the three line buffers of each of `threads` threads at least n
    // long; called before the threads start, never by them. Each has a cache
    // line of margin on both sides, so that two threads writing their own
    // buffers never share a line.
    void prepareLines(int threads, std::size_t n) {
        const std::size_t slots = static_cast<std::size_t>(3 * threads);
        if (line.size() < slots) line.resize(slots);
        for (std::vector<double>& v : line) get(v, n + 2 * kLineMargin);
    }
    // Line buffer `which` (0..2) of thread t, as prepared.
    double* lineOf(int t, int which) {
        return line[static_cast<std::size_t>(3 * t + which)].data() + kLineMargin;
    }
    static constexpr std::size_t kLineMargin = 8;  // doubles, one cache line
};

}  // namespace tarno
