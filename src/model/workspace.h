#pragma once
// Scratch storage of the solvers, kept with the model so that the outer
// iteration allocates nothing: a buffer grows on its first use to what the
// grid needs and is reused by every later call. Contents are whatever the
// previous user left; each user sets what it reads.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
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

// Storage that grows without writing to itself: its blocks come zero-filled
// from calloc, which hands large blocks out as pages that cost memory only
// once touched, and growing leaves the new elements as calloc made them.
// A per-cell buffer thus takes memory only for the cells its users work,
// which on ranks are the cells of their slab.
template <class T>
struct UntouchedZeros {
    static_assert(std::is_trivial_v<T>, "plain numbers only");
    using value_type = T;
    UntouchedZeros() = default;
    template <class U>
    UntouchedZeros(const UntouchedZeros<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // Value-initialising would zero (and touch) every new element; the
    // block is zero already.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const UntouchedZeros<U>&) const noexcept {
        return true;
    }
};
using CellBuffer = std::vector<double, UntouchedZeros<double>>;

struct Workspace {
    // Point solver: 1 / wap and the two k couplings over wap, per cell.
    CellBuffer rinv, cFwd, cBwd;
    // Block correction: the block sums.
    std::vector<double> blockA, blockH, blockL, blockR;
    // One value per cell, laid out as the model's 3-D arrays.
    CellBuffer cellValue;
    // The strain term of the production, kept from k for epsilon (same layout).
    CellBuffer strain;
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

    static double* get(CellBuffer& v, std::size_t n) {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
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
