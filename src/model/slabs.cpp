#include "model/slabs.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

ThreadPool& poolOf(RunTime& rt) {
    if (!rt.pool || rt.pool->size() != rt.threads) {
        rt.pool.reset();
        try {
            rt.pool = std::make_shared<ThreadPool>(rt.threads);
        } catch (const std::system_error& e) {
            // Each thread needs a stack of its own; where the address space
            // is limited, that is the memory that runs out.
            LogFile log(rt.log, nullptr);
            fatal(log, ExitCode::OutOfMemory,
                  "Could not start the %d threads of the computation (%s): not enough memory "
                  "for their stacks; give fewer threads (--threads)\n",
                  rt.threads, e.what());
        }
    }
    return *rt.pool;
}

}  // namespace tarno

namespace tarno {

namespace {

// Fills the waits for the bounds in work.slabFirst; false when a link
// within a slab cannot be ordered.
bool planWaits(const GridState& g, Workspace& work, int n) {
    const int X = g.xnumber, Y = g.ynumber;
    const std::vector<int>& first = work.slabFirst;
    auto owner = [&first, n](int i) {
        int t = 0;
        while (t + 1 < n && first[static_cast<std::size_t>(t + 1)] <= i) ++t;
        return t;
    };
    std::vector<SweepWait>& waits = work.waits;
    waits.clear();
    auto add = [&waits](int t, int dir, int column, int other, int otherColumn) {
        waits.push_back({t, dir, column, other, otherColumn});
    };
    for (const ColumnLink& l : work.links) {
        const int i = l.i, j = l.j, p = l.p, q = l.q;
        // Boundary columns are read, never written: no order to keep.
        if (p < 2 || p > X || q < 2 || q > Y || i < 2 || i > X || j < 2 || j > Y) continue;
        if (p == i && q == j) continue;
        const int t = owner(i), u = owner(p);
        // Forward half-sweep: one thread renews (p, q) before (i, j) when it
        // comes first in i, then j; a slab works j, then i.
        const bool newFwd = p < i || (p == i && q < j);
        if (u == t) {
            if ((q < j || (q == j && p < i)) != newFwd) return false;
        } else if (u < t) {
            if (q > j) add(t, 0, j, u, q);  // wait for (p, q) to be renewed
        } else {
            if (q < j) add(u, 0, q, t, j);  // (p, q) waits until (i, j) has read it
        }
        // Backward half-sweep: the mirror image.
        const bool newBwd = p > i || (p == i && q > j);
        if (u == t) {
            if ((q > j || (q == j && p > i)) != newBwd) return false;
        } else if (u > t) {
            if (q < j) add(t, 1, j, u, q);
        } else {
            if (q > j) add(u, 1, q, t, j);
        }
    }
    // By thread, then the forward columns ascending, then the backward ones
    // descending: the order in which the thread reaches them.
    std::sort(waits.begin(), waits.end(), [](const SweepWait& a, const SweepWait& b) {
        if (a.thread != b.thread) return a.thread < b.thread;
        if (a.dir != b.dir) return a.dir < b.dir;
        return a.dir == 0 ? a.column < b.column : a.column > b.column;
    });
    std::vector<int>& begin = work.waitBegin;
    begin.assign(static_cast<std::size_t>(n + 1), 0);
    for (const SweepWait& w : waits) ++begin[static_cast<std::size_t>(w.thread + 1)];
    for (int t = 0; t < n; ++t)
        begin[static_cast<std::size_t>(t + 1)] += begin[static_cast<std::size_t>(t)];
    return true;
}

}  // namespace

bool planSweeps(const GridState& g, Workspace& work, int n, bool linked) {
    const int X = g.xnumber;
    std::vector<int>& first = work.slabFirst;
    first.resize(static_cast<std::size_t>(n + 1));
    for (int t = 0; t < n; ++t) first[static_cast<std::size_t>(t)] = slabOf(2, X, n, t).first;
    first[static_cast<std::size_t>(n)] = X + 1;
    if (!linked || work.links.empty()) {
        work.waits.clear();
        work.waitBegin.assign(static_cast<std::size_t>(n + 1), 0);
        return true;
    }
    if (planWaits(g, work, n)) return true;
    // Move the nearest inner bound to just after each joint line, keeping
    // the bounds increasing and every slab at least one section wide.
    for (int s : work.cuts) {
        const int b = s + 1;
        if (b <= 2 || b > X) continue;
        int best = -1;
        for (int t = 1; t < n; ++t)
            if (best < 0 || std::abs(first[static_cast<std::size_t>(t)] - b) <
                                std::abs(first[static_cast<std::size_t>(best)] - b))
                best = t;
        if (best < 0) continue;
        const int lo = first[static_cast<std::size_t>(best - 1)] + 1;
        const int hi = first[static_cast<std::size_t>(best + 1)] - 1;
        if (b >= lo && b <= hi) first[static_cast<std::size_t>(best)] = b;
    }
    return planWaits(g, work, n);
}

}  // namespace tarno
