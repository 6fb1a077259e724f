#pragma once
// The model's threads applied to the grid: slabs of cross-sections i for the
// per-cell stages, per-section partial results combined in i order, and the
// pipelined symmetric Gauss-Seidel sweeps. See model/parallel.h for why the
// results do not depend on the number of threads.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/parallel.h"

namespace tarno {

// The run's pool, made (or remade) for rt.threads on first use.
ThreadPool& poolOf(RunTime& rt);
inline ThreadPool& poolOf(Model& m) {
    return poolOf(m.runtime);
}

// Slabs for the rows lo..hi of `cells` cells each: never more than rows or
// threads, none thinner than the run's grain, at least one.
inline int slabCount(const RunTime& rt, int lo, int hi, long long cells) {
    const long long rows = hi - lo + 1;
    long long n = rt.threads < rows ? rt.threads : rows;
    const long long grain = rt.threadGrain > 1 ? rt.threadGrain : 1;
    const long long byWork = rows * (cells > 1 ? cells : 1) / grain;
    if (byWork < n) n = byWork;
    // A stage called from inside a job runs in that thread alone.
    if (n < 1 || insidePoolJob()) n = 1;
    return static_cast<int>(n);
}
inline int slabCount(const Model& m, int lo, int hi, long long cells) {
    return slabCount(m.runtime, lo, hi, cells);
}

// Cells of one cross-section of the grid's interior.
inline long long sectionCells(const GridState& g) {
    return static_cast<long long>(g.ynumber > 1 ? g.ynumber - 1 : 1) *
           (g.znumber > 1 ? g.znumber - 1 : 1);
}
inline long long sectionCells(const Model& m) {
    return sectionCells(m.grid);
}

// body(first, last, t) for every slab of the rows lo..hi of `cells` cells
// each (for boxes other than the model's grid, e.g. coarse levels).
template <class Body>
void forSlabsOf(RunTime& rt, int lo, int hi, long long cells, Body&& body) {
    if (lo > hi) return;
    const int n = slabCount(rt, lo, hi, cells);
    if (n == 1) {
        body(lo, hi, 0);
        return;
    }
    auto task = [&](int t) {
        const std::pair<int, int> s = slabOf(lo, hi, n, t);
        body(s.first, s.second, t);
    };
    poolOf(rt).run(n, task);
}
template <class Body>
void forSlabsOf(Model& m, int lo, int hi, long long cells, Body&& body) {
    forSlabsOf(m.runtime, lo, hi, cells, body);
}

// body(first, last) for runs of the rows lo..hi of `cells` cells each that
// the threads take as they come free, for rows worked independently of each
// other: a thread that runs slower than the others (its core shared with
// other work, its memory further away) holds no one up at the end. The
// rows go to the same number of threads as forSlabsOf would use, in runs
// of a quarter of a slab.
template <class Body>
void forChunksOf(RunTime& rt, int lo, int hi, long long cells, Body&& body) {
    if (lo > hi) return;
    const int n = slabCount(rt, lo, hi, cells);
    if (n == 1) {
        body(lo, hi);
        return;
    }
    const int chunk = std::max(1, (hi - lo + 1) / (4 * n));
    std::atomic<int> next{lo};
    auto task = [&](int) {
        for (;;) {
            const int a = next.fetch_add(chunk, std::memory_order_relaxed);
            if (a > hi) return;
            body(a, std::min(a + chunk - 1, hi));
        }
    };
    poolOf(rt).run(n, task);
}

// body(first, last, t) for every slab of the rows lo..hi, t the slab number.
template <class Body>
void forSlabs(RunTime& rt, const GridState& g, int lo, int hi, Body&& body) {
    forSlabsOf(rt, lo, hi, sectionCells(g), body);
}
template <class Body>
void forSlabs(Model& m, int lo, int hi, Body&& body) {
    forSlabs(m.runtime, m.grid, lo, hi, body);
}

// The planes of lo..hi this rank computes: all of them on one rank.
inline std::pair<int, int> rankPlanes(const RunTime& rt, int lo, int hi) {
    if (!rt.slab.active) return {lo, hi};
    return {lo > rt.slab.lo ? lo : rt.slab.lo, hi < rt.slab.hi ? hi : rt.slab.hi};
}

// The sum of the parts [first, last) of this rank's sections, added in
// order; on ranks, over every rank's parts in rank order (orderedSum).
inline double sumOverRanks(const RunTime& rt, const double* first, const double* last) {
    if (rt.slab.active)
        return orderedSum(rt.slab.ranks,
                          std::span<const double>(first, first < last ? last - first : 0));
    double s = 0.0;
    for (; first < last; ++first) s += *first;
    return s;
}

// body(i) for i = lo..hi, cross-sections shared among the threads (on
// ranks: those of lo..hi in this rank's slab).
template <class Body>
void forEachI(RunTime& rt, const GridState& g, int lo, int hi, Body&& body) {
    const std::pair<int, int> mine = rankPlanes(rt, lo, hi);
    forChunksOf(rt, mine.first, mine.second, sectionCells(g), [&body](int first, int last) {
        for (int i = first; i <= last; ++i) body(i);
    });
}
template <class Body>
void forEachI(Model& m, int lo, int hi, Body&& body) {
    forEachI(m.runtime, m.grid, lo, hi, body);
}

// body(i) for i = lo..hi shared among the threads, and inOrder(i) for
// i = lo..hi ascending, one at a time, each once body(i) has finished: for
// a sum carried along i in the one-thread order (as the cell residuals are
// added), which then follows the sections as they are done instead of
// taking a pass of its own after them. On one thread each section's
// inOrder follows its body at once; on n threads all of them work runs of
// the sections, and the ordered steps go with whichever thread is free to
// take them.
template <class Body, class InOrder>
void forEachIThenInOrder(RunTime& rt, const GridState& g, int lo, int hi, Body&& body,
                         InOrder&& inOrder) {
    // On ranks, this rank's sections; their sums are the caller's to add
    // over the ranks.
    const std::pair<int, int> mine = rankPlanes(rt, lo, hi);
    lo = mine.first;
    hi = mine.second;
    if (lo > hi) return;
    const int n = slabCount(rt, lo, hi, sectionCells(g));
    if (n == 1) {
        for (int i = lo; i <= hi; ++i) {
            body(i);
            inOrder(i);
        }
        return;
    }
    // Every thread takes runs of sections as it comes free; whichever
    // finishes a run and finds the ordered steps free takes them as far as
    // the sections are done, and the caller takes the rest.
    std::vector<std::atomic<unsigned char>> done(static_cast<std::size_t>(hi - lo + 1));
    std::mutex ordered;
    int cursor = lo;  // the next ordered step; guarded by `ordered`
    auto advance = [&] {
        while (cursor <= hi &&
               done[static_cast<std::size_t>(cursor - lo)].load(std::memory_order_acquire) != 0)
            inOrder(cursor++);
    };
    forChunksOf(rt, lo, hi, sectionCells(g), [&](int a, int b) {
        for (int i = a; i <= b; ++i) {
            body(i);
            done[static_cast<std::size_t>(i - lo)].store(1, std::memory_order_release);
        }
        std::unique_lock<std::mutex> lock(ordered, std::try_to_lock);
        if (lock.owns_lock()) advance();
    });
    // Every body has finished (the pool returns after all of them).
    const std::lock_guard<std::mutex> lock(ordered);
    advance();
}
template <class Body, class InOrder>
void forEachIThenInOrder(Model& m, int lo, int hi, Body&& body, InOrder&& inOrder) {
    forEachIThenInOrder(m.runtime, m.grid, lo, hi, body, inOrder);
}

// a.fill(v), the blocks of the first index shared among the threads.
template <class T, int N>
void fillAll(RunTime& rt, Array<T, N>& a, T v) {
    if (!a.exists()) return;
    const std::size_t run = a.stride(0);
    T* const base = a.data();
    // A rank that keeps only its slab fills the planes it keeps; while
    // the ranks compute on their slabs, rank 0 too fills only those near
    // its slab (it would keep the others waiting).
    const RunTime::RankSlab* const slab = rt.slab.whole && !rt.slab.active ? nullptr : &rt.slab;
    auto part = [=](int first, int last) {
        for (int i = first; i <= last; ++i) {
            if (slab && !slab->near(i)) continue;
            T* p = base + static_cast<std::size_t>(i) * run;
            T* const end = p + run;
            for (; p != end; ++p) *p = v;
        }
    };
    // Filling is cheap per element: a thread takes eight grains' worth.
    forChunksOf(rt, 0, a.extent(0) - 1, static_cast<long long>(run) / 8, part);
}
template <class T, int N>
void fillAll(Model& m, Array<T, N>& a, T v) {
    fillAll(m.runtime, a, v);
}

// The sum over i = lo..hi of part(i), each part formed by one thread and the
// parts added in i order, so that the sum is the same for any thread count.
template <class Part>
double sumOverI(Model& m, int lo, int hi, Part&& part) {
    if (lo > hi) return 0.0;
    double* p = Workspace::get(m.scratch.work.partialSum, static_cast<std::size_t>(hi + 1));
    forEachI(m, lo, hi, [&](int i) { p[i] = part(i); });
    const std::pair<int, int> mine = rankPlanes(m.runtime, lo, hi);
    return sumOverRanks(m.runtime, p + mine.first, p + mine.second + 1);
}

// One Gauss-Seidel half-sweep over the columns (i, j) of a box, i = 0..ni - 1,
// j = 0..nj - 1: forward in i then j ascending, backward in both descending;
// column(i, j, t) works one column of nk cells on thread t. A column reads
// its four neighbours (i +- 1, j) and (i, j +- 1) only, so the sweep may run
// as a pipeline: each thread owns a slab of rows and takes the steps across
// it one at a time, starting a step once the slab upstream of the sweep has
// finished it. Every column then sees the old and new neighbours of the
// one-thread order, and the columns of one i are still reached in the
// one-thread order of j (a thread may carry a per-i sum along them).
//
// The slabs are cut across the longer side of the box: slabs of j stepping
// along i when ni > nj, else slabs of i stepping along j. A pipeline with S
// steps on n threads idles (n - 1) / (S + n - 1) of its time while it fills
// and drains, so more and smaller steps lose less; and a thread then reads
// the runs of a few neighbouring columns one after the other, which the
// memory streams better than single columns far apart.
template <class Column>
void pipelinedHalfSweep(RunTime& rt, int ni, int nj, int nk, bool forward, Column&& column) {
    if (ni < 1 || nj < 1) return;
    const long long run = nk > 1 ? nk : 1;
    // A step of a slab should outweigh the hand-over between two threads:
    // an eighth of the grain per step. Of the two ways to cut, the one
    // whose n threads and S steps take the shorter time, in units of the
    // whole sweep on one thread: (S + n - 1) / (S n).
    const int nI = slabCount(rt, 0, ni - 1, run * 8), nJ = slabCount(rt, 0, nj - 1, run * 8);
    const bool slabsOfJ = static_cast<long long>(ni + nJ - 1) * nj * nI <
                          static_cast<long long>(nj + nI - 1) * ni * nJ;
    const int rows = slabsOfJ ? nj : ni, steps = slabsOfJ ? ni : nj;
    const int n = slabsOfJ ? nJ : nI;
    if (n == 1) {
        if (forward) {
            for (int i = 0; i < ni; ++i)
                for (int j = 0; j < nj; ++j) column(i, j, 0);
        } else {
            for (int i = ni - 1; i >= 0; --i)
                for (int j = nj - 1; j >= 0; --j) column(i, j, 0);
        }
        return;
    }
    ThreadPool& pool = poolOf(rt);
    for (int t = 0; t < n; ++t) pool.progress(t).step.store(0, std::memory_order_relaxed);
    auto task = [&](int t) {
        const std::pair<int, int> s = slabOf(0, rows - 1, n, t);
        Progress& mine = pool.progress(t);
        const int up = forward ? t - 1 : t + 1;
        Progress* upstream = up >= 0 && up < n ? &pool.progress(up) : nullptr;
        for (int step = 1; step <= steps; ++step) {
            const int c = forward ? step - 1 : steps - step;
            if (upstream) waitFor(*upstream, step);
            if (slabsOfJ) {
                if (forward)
                    for (int j = s.first; j <= s.second; ++j) column(c, j, t);
                else
                    for (int j = s.second; j >= s.first; --j) column(c, j, t);
            } else {
                if (forward)
                    for (int i = s.first; i <= s.second; ++i) column(i, c, t);
                else
                    for (int i = s.second; i >= s.first; --i) column(i, c, t);
            }
            publish(mine, step);
        }
    };
    pool.run(n, task);
}
template <class Column>
void pipelinedHalfSweep(Model& m, int ni, int nj, int nk, bool forward, Column&& column) {
    pipelinedHalfSweep(m.runtime, ni, nj, nk, forward, column);
}

// Plans a pipelined sweep of the sections 2..X in n slabs: the slab bounds
// into work.slabFirst and, for the links work.links (when `linked`), the
// extra waits into work.waits / work.waitBegin. A link to a column in
// another slab becomes a wait that gives the reader the old or new value of
// the one-thread order; a link within a slab that the slab's own order (j,
// then i) would get wrong makes the plan fail. The slabs are first cut
// evenly, then with a cut after each section of work.cuts (the joint
// lines). Returns false when neither works.
bool planSweeps(const GridState& g, Workspace& work, int n, bool linked);
inline bool planSweeps(Model& m, int n, bool linked) {
    return planSweeps(m.grid, m.scratch.work, n, linked);
}

// `iterations` symmetric Gauss-Seidel sweeps over the columns (i, j),
// i = 2..X, j = 2..Y: forward in i then j ascending, backward in both
// descending; column(i, j, forward, t) works one column on thread t.
// Each thread owns a slab of i and takes it one column j at a time, waiting
// for the slab upstream of the sweep to finish that column first. A column
// reads its i neighbours in the same column j only, so it sees the new values
// upstream and the old ones downstream exactly as in the one-thread order.
// With `linked`, the columns that also read other columns (work.links,
// work.cuts the joint lines, both filled by the caller) get the waits of
// planSweeps; when no plan orders them the sweep keeps the one-thread order.
//
// On ranks each rank sweeps its own sections on one thread, the neighbours'
// planes held at the values of the last exchange (a block of the sweeps).
template <class Column>
void symmetricSweeps(RunTime& rt, const GridState& g, Workspace& work, int iterations, bool linked,
                     Column&& column) {
    const int X = g.xnumber, Y = g.ynumber;
    // A column step of a slab should outweigh the hand-over between two
    // threads: an eighth of the grain per step.
    const long long run = g.znumber > 1 ? g.znumber - 1 : 1;
    int n = rt.slab.active ? 1 : slabCount(rt, 2, X, run * 8);
    if (n > 1 && !planSweeps(g, work, n, linked)) n = 1;
    if (n == 1) {
        const std::pair<int, int> mine = rankPlanes(rt, 2, X);
        for (int it = 0; it < iterations; ++it) {
            for (int i = mine.first; i <= mine.second; ++i)
                for (int j = 2; j <= Y; ++j) column(i, j, true, 0);
            for (int i = mine.second; i >= mine.first; --i)
                for (int j = Y; j >= 2; --j) column(i, j, false, 0);
        }
        return;
    }
    ThreadPool& pool = poolOf(rt);
    for (int t = 0; t < n; ++t) pool.progress(t).step.store(0, std::memory_order_relaxed);
    const int* const first = work.slabFirst.data();
    const SweepWait* const waits = work.waits.data();
    const int* const waitBegin = work.waitBegin.data();
    auto task = [&](int t) {
        const int lo = first[t], hi = first[t + 1] - 1;
        Progress& mine = pool.progress(t);
        Progress* before = t > 0 ? &pool.progress(t - 1) : nullptr;
        Progress* after = t < n - 1 ? &pool.progress(t + 1) : nullptr;
        int step = 0;
        for (int it = 0; it < iterations; ++it) {
            // The steps of this iteration's half-sweeps: column j forward is
            // base + j - 1, backward base + 2 Y - j.
            const int base = step;
            const SweepWait* w = waits + waitBegin[t];
            const SweepWait* const wEnd = waits + waitBegin[t + 1];
            for (int j = 2; j <= Y; ++j) {
                ++step;
                if (before) waitFor(*before, step);
                for (; w != wEnd && w->dir == 0 && w->column == j; ++w)
                    waitFor(pool.progress(w->other), base + w->otherColumn - 1);
                for (int i = lo; i <= hi; ++i) column(i, j, true, t);
                publish(mine, step);
            }
            for (int j = Y; j >= 2; --j) {
                ++step;
                if (after) waitFor(*after, step);
                for (; w != wEnd && w->column == j; ++w)
                    waitFor(pool.progress(w->other), base + 2 * Y - w->otherColumn);
                for (int i = hi; i >= lo; --i) column(i, j, false, t);
                publish(mine, step);
            }
        }
    };
    pool.run(n, task);
}

template <class Column>
void symmetricSweeps(Model& m, int iterations, bool linked, Column&& column) {
    symmetricSweeps(m.runtime, m.grid, m.scratch.work, iterations, linked, column);
}

}  // namespace tarno
