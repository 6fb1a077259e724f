// The thread pool and the grid helpers built on it: slabs, fixed-order sums,
// the pipelined Gauss-Seidel sweeps. Each is checked against the one-thread
// order for several thread counts; ThreadSanitizer runs these as well.

#include "model/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "model/model.h"
#include "model/slabs.h"

using namespace tarno;

namespace {

constexpr int kThreadCounts[] = {1, 2, 3, 4, 7, 8};

}  // namespace

TEST(Slabs, CoverTheRowsInOrderWithSizesWithinOne) {
    struct Row {
        int lo, hi, n;
    };
    for (const Row r : {Row{2, 2, 1}, Row{2, 3, 2}, Row{2, 10, 3}, Row{2, 81, 8}, Row{2, 160, 7},
                        Row{0, 41, 8}, Row{5, 12, 8}}) {
        int next = r.lo, smallest = 1 << 30, largest = 0;
        for (int t = 0; t < r.n; ++t) {
            const auto [first, last] = slabOf(r.lo, r.hi, r.n, t);
            EXPECT_EQ(first, next) << r.lo << ".." << r.hi << " in " << r.n << ", slab " << t;
            const int size = last - first + 1;
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
            next = last + 1;
        }
        EXPECT_EQ(next, r.hi + 1) << r.lo << ".." << r.hi << " in " << r.n;
        EXPECT_GE(smallest, 1);
        EXPECT_LE(largest - smallest, 1);
    }
}

TEST(ThreadPool, RunsEveryTaskOnceAndPassesOnAnException) {
    ThreadPool pool(5);
    for (int n : {1, 3, 5}) {
        std::vector<std::atomic<int>> runs(5);
        for (int round = 0; round < 50; ++round) pool.run(n, [&](int t) { runs[t].fetch_add(1); });
        for (int t = 0; t < 5; ++t) EXPECT_EQ(runs[t].load(), t < n ? 50 : 0) << n << " " << t;
    }
    EXPECT_THROW(pool.run(5,
                          [](int t) {
                              if (t == 3) throw std::runtime_error("task 3");
                          }),
                 std::runtime_error);
    // The pool still works after a task failed.
    std::atomic<int> after{0};
    pool.run(5, [&](int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 5);
}

// A worker that cannot start (the system refuses a thread when no stack
// fits): the pool passes the failure on after stopping and joining the
// workers already started, so the process does not end on a joinable thread;
// a pool made afterwards works. Every count of started workers.
TEST(ThreadPool, AWorkerThatCannotStartEndsThePoolInOrder) {
    for (int failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        std::atomic<int> started{0}, ended{0};
        const ThreadPool::StartThread start = [&](int t, std::function<void()> body) {
            if (t == failAt)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
            ++started;
            return std::thread([&ended, body = std::move(body)] {
                body();
                ++ended;
            });
        };
        try {
            ThreadPool pool(5, start);
            ADD_FAILURE() << "the pool started without worker " << failAt;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
        }
        EXPECT_EQ(started.load(), failAt - 1);
        EXPECT_EQ(ended.load(), failAt - 1);
    }
    ThreadPool pool(5);
    std::atomic<int> runs{0};
    pool.run(5, [&](int) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 5);
}

// A wait that outlasts the spin goes to sleep on its counter and is woken by
// the next publish; so are the pool's workers after a pause between jobs.
TEST(ThreadPool, WaitsThatSleepAreWokenByTheNextChange) {
    Progress p;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        waitFor(p, 2);
        done.store(true);
    });
    const auto asleep = [&] {
        for (int n = 0; n < 5000 && p.sleepers.load() == 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p.sleepers.load() == 1;
    };
    EXPECT_TRUE(asleep());
    // A step short of the one waited for leaves it asleep.
    publish(p, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    publish(p, 2);
    for (int n = 0; n < 5000 && !done.load(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done.load()) << "the sleeping wait was not woken";
    if (!done.load()) p.step.notify_all();  // free the thread for the join
    waiter.join();
    EXPECT_EQ(p.sleepers.load(), 0);

    ThreadPool pool(4);
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the workers sleep
        std::atomic<int> ran{0};
        pool.run(4, [&](int) { ran.fetch_add(1); });
        EXPECT_EQ(ran.load(), 4) << round;
    }
}

TEST(Slabs, EachCellOnceAndNestedCallsStayOnTheirThread) {
    Model m;
    m.runtime.threads = 4;
    m.runtime.threadGrain = 1;
    std::vector<int> seen(40, 0);
    forEachI(m, 2, 37, [&](int i) {
        ++seen[i];
        // A stage called from inside a job must not start a second job.
        int inner = 0;
        forEachI(m, 0, 3, [&](int) { ++inner; });
        EXPECT_EQ(inner, 4);
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], (i >= 2 && i <= 37) ? 1 : 0) << i;
}

// A stage that holds only the run control and the grid gets the slabs the
// model would give it.
TEST(Slabs, TheRunControlAndTheGridAloneCutTheSameSlabs) {
    for (int threads : kThreadCounts) {
        Model m;
        m.runtime.threads = threads;
        m.runtime.threadGrain = 1;
        m.grid.ynumber = 3;
        m.grid.znumber = 4;
        std::vector<int> viaModel(40, -1), viaParts(40, -1);
        forSlabs(m, 2, 37, [&](int first, int last, int t) {
            for (int i = first; i <= last; ++i) viaModel[i] = t;
        });
        forSlabs(m.runtime, m.grid, 2, 37, [&](int first, int last, int t) {
            for (int i = first; i <= last; ++i) viaParts[i] = t;
        });
        EXPECT_EQ(viaParts, viaModel) << threads;
        std::vector<int> seen(40, 0);
        forEachI(m.runtime, m.grid, 2, 37, [&](int i) { ++seen[i]; });
        for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], (i >= 2 && i <= 37) ? 1 : 0) << i;
        EXPECT_EQ(viaParts[37], threads - 1) << threads;
    }
}

// Terms whose sum depends on the order of the additions: a sum formed per
// thread and then combined would change with the thread count.
TEST(Slabs, SmallWorkTakesFewerThreads) {
    Model m;
    m.runtime.threads = 8;
    m.grid.ynumber = 11;
    m.grid.znumber = 11;                                 // 100 cells per section
    EXPECT_EQ(slabCount(m, 2, 81, sectionCells(m)), 1);  // 8000 cells
    m.runtime.threadGrain = 1000;
    EXPECT_EQ(slabCount(m, 2, 81, sectionCells(m)), 8);
    EXPECT_EQ(slabCount(m, 2, 31, sectionCells(m)), 3);  // 3000 cells
    EXPECT_EQ(slabCount(m, 2, 4, sectionCells(m)), 1);
    m.runtime.threadGrain = 1;
    EXPECT_EQ(slabCount(m, 2, 4, sectionCells(m)), 3);  // never more than rows
}

TEST(Slabs, SumIsTheSameForEveryThreadCount) {
    std::vector<double> v(300);
    for (int i = 0; i < 300; ++i) v[i] = (i % 3 == 0 ? 1e16 : 1.0) * std::sin(1.0 + i);
    double reference = 0.0;
    for (int i = 2; i <= 290; ++i) reference += v[i];
    for (int n : kThreadCounts) {
        Model m;
        m.runtime.threads = n;
        m.runtime.threadGrain = 1;
        const double s = sumOverI(m, 2, 290, [&](int i) { return v[i]; });
        EXPECT_EQ(s, reference) << n << " threads";
    }
}

// The ordered steps see every section done and come in i order, so a sum
// carried along them is that of one thread; a section that throws ends the
// call (the ordered steps do not wait for it) and the exception is passed on.
TEST(Slabs, OrderedStepsFollowTheSectionsInOrder) {
    std::vector<double> v(300);
    for (int i = 0; i < 300; ++i) v[i] = (i % 3 == 0 ? 1e16 : 1.0) * std::sin(1.0 + i);
    double reference = 0.0;
    for (int i = 2; i <= 290; ++i) reference += v[i];
    for (int n : kThreadCounts) {
        Model m;
        m.runtime.threads = n;
        m.runtime.threadGrain = 1;
        std::vector<double> done(300, 0.0);
        std::vector<int> order;
        double sum = 0.0;
        forEachIThenInOrder(
            m, 2, 290, [&](int i) { done[i] = v[i]; },
            [&](int i) {
                order.push_back(i);
                sum += done[i];
            });
        ASSERT_EQ(order.size(), 289u) << n;
        for (int i = 2; i <= 290; ++i) EXPECT_EQ(order[i - 2], i) << n;
        EXPECT_EQ(sum, reference) << n << " threads";
        EXPECT_THROW(forEachIThenInOrder(
                         m, 2, 290,
                         [](int i) {
                             if (i == 200) throw std::runtime_error("section 200");
                         },
                         [](int) {}),
                     std::runtime_error)
            << n;
    }
}

TEST(Slabs, FillReachesEveryElement) {
    for (int n : kThreadCounts) {
        Model m;
        m.runtime.threads = n;
        m.runtime.threadGrain = 1;
        Array3d a;
        ASSERT_TRUE(a.allocate({7, 5, 4}));
        fillAll(m, a, 2.5);
        for (std::size_t e = 0; e < a.count(); ++e) ASSERT_EQ(a.data()[e], 2.5) << n << " " << e;
    }
}

namespace {

// A Gauss-Seidel-like column update whose result depends on whether each
// neighbour was already renewed: f(P) = mix of the four neighbours and the
// old f(P), non-linear so that any change of order shows.
struct Field {
    int X, Y;
    std::vector<double> f;
    Field(int x, int y) : X(x), Y(y), f(static_cast<std::size_t>((x + 2) * (y + 2))) {
        for (std::size_t n = 0; n < f.size(); ++n) f[n] = std::sin(0.37 * static_cast<double>(n));
    }
    double& at(int i, int j) { return f[static_cast<std::size_t>(i * (Y + 2) + j)]; }
    // Columns read as well by the column of each link (joint partners).
    std::vector<ColumnLink> links;
    void column(int i, int j, bool forward) {
        const double a = at(i - 1, j), b = at(i + 1, j), c = at(i, j - 1), d = at(i, j + 1);
        const double p = at(i, j);
        double e = 0.0;
        for (const ColumnLink& l : links)
            if (l.i == i && l.j == j) e = std::sin(e + 1.7 * at(l.p, l.q));
        at(i, j) = std::sin(a + 2.0 * b) + std::cos(c - 3.0 * d) + (forward ? 0.5 : -0.25) * p + e;
    }
};

void serialSweeps(Field& f, int iterations) {
    for (int it = 0; it < iterations; ++it) {
        for (int i = 2; i <= f.X; ++i)
            for (int j = 2; j <= f.Y; ++j) f.column(i, j, true);
        for (int i = f.X; i >= 2; --i)
            for (int j = f.Y; j >= 2; --j) f.column(i, j, false);
    }
}

}  // namespace

TEST(Slabs, PipelinedSweepsSeeTheNeighboursOfTheOneThreadOrder) {
    struct Grid {
        int X, Y;
    };
    for (const Grid g : {Grid{9, 5}, Grid{20, 2}, Grid{3, 12}, Grid{33, 17}}) {
        Field serial(g.X, g.Y);
        serialSweeps(serial, 3);
        for (int n : kThreadCounts) {
            for (bool pipeline : {true, false}) {
                Model m;
                m.grid.xnumber = g.X;
                m.grid.ynumber = g.Y;
                m.runtime.threads = n;
                m.runtime.threadGrain = 1;
                m.runtime.threadGrain = 1;
                Field par(g.X, g.Y);
                std::vector<int> calls(static_cast<std::size_t>(n), 0);
                symmetricSweeps(m, 3, !pipeline, [&](int i, int j, bool forward, int t) {
                    ++calls[static_cast<std::size_t>(t)];
                    par.column(i, j, forward);
                });
                for (std::size_t e = 0; e < serial.f.size(); ++e)
                    ASSERT_EQ(par.f[e], serial.f[e])
                        << g.X << "x" << g.Y << ", " << n << " threads, element " << e;
                int total = 0;
                for (int c : calls) total += c;
                EXPECT_EQ(total, 3 * 2 * (g.X - 1) * (g.Y - 1));
            }
        }
    }
}

// Columns coupled across the grid, in every relative position: the pipeline
// must wait where a partner is renewed later (or earlier) in the one-thread
// order than its slab would, or fall back to one thread; either way the
// field is that of one thread.
TEST(Slabs, LinkedColumnsKeepTheOneThreadOrder) {
    const std::vector<std::vector<ColumnLink>> linkSets = {
        // Side-intake-like: a wall row of the main channel and the first
        // section of the branch read each other.
        {{12, 2, 32, 2},
         {13, 2, 32, 3},
         {14, 2, 32, 4},
         {32, 2, 12, 2},
         {32, 3, 13, 2},
         {32, 4, 14, 2}},
        // Partners later in j upstream and earlier in j downstream, both ways.
        {{5, 2, 30, 7}, {30, 7, 5, 2}, {28, 3, 4, 6}, {4, 6, 28, 3}, {20, 5, 9, 5}},
        // A link inside what is likely one slab, read against its order.
        {{10, 2, 11, 7}, {11, 7, 10, 2}, {3, 4, 33, 2}},
        // Partners in the boundary layers are never written.
        {{6, 2, 1, 3}, {7, 8, 34, 8}, {8, 3, 9, 1}},
    };
    int pipelinedWithWaits = 0;
    for (const auto& links : linkSets) {
        Field serial(33, 8);
        serial.links = links;
        serialSweeps(serial, 2);
        for (int n : kThreadCounts) {
            Model m;
            m.grid.xnumber = 33;
            m.grid.ynumber = 8;
            m.runtime.threads = n;
            m.runtime.threadGrain = 1;
            m.scratch.work.links = links;
            m.scratch.work.cuts = {31};
            Field par(33, 8);
            par.links = links;
            symmetricSweeps(m, 2, true,
                            [&](int i, int j, bool forward, int) { par.column(i, j, forward); });
            for (std::size_t e = 0; e < serial.f.size(); ++e)
                ASSERT_EQ(par.f[e], serial.f[e]) << n << " threads, element " << e;
            if (n > 1 && planSweeps(m, n, true) && !m.scratch.work.waits.empty())
                ++pipelinedWithWaits;
        }
    }
    // The cases above must make the pipeline wait somewhere, or they test
    // only the fallback.
    EXPECT_GT(pipelinedWithWaits, 0);
}

// The half-sweeps of a box, cut into slabs of i or of j (whichever side is
// longer), and a sum per row i carried along the columns in the sweep's
// order from thread to thread: field and sums are those of one thread. A
// box three columns wide has its slabs cut across the long side, so at most
// three threads share it, either way round.
TEST(Slabs, PipelinedHalfSweepsKeepTheOneThreadOrderAndTheRowSums) {
    struct Box {
        int ni, nj;
        int threadsAtMost;  // 0: not checked
    };
    for (const Box b : {Box{9, 5, 0}, Box{40, 3, 3}, Box{3, 40, 3}, Box{33, 17, 0}}) {
        auto run = [&b](RunTime& rt, Field& f, std::vector<double>& rowSum,
                        std::vector<int>* calls) {
            for (bool forward : {true, false, true}) {
                pipelinedHalfSweep(rt, b.ni, b.nj, 1, forward, [&](int i, int j, int t) {
                    if (calls) ++(*calls)[static_cast<std::size_t>(t)];
                    f.column(i + 1, j + 1, forward);
                    double& s = rowSum[static_cast<std::size_t>(i)];
                    s = std::sin(3.0 * s + f.at(i + 1, j + 1));
                });
            }
        };
        RunTime one;
        Field serial(b.ni, b.nj);
        std::vector<double> serialSums(static_cast<std::size_t>(b.ni), 0.1);
        run(one, serial, serialSums, nullptr);
        for (int n : kThreadCounts) {
            RunTime rt;
            rt.threads = n;
            rt.threadGrain = 1;
            Field par(b.ni, b.nj);
            std::vector<double> sums(static_cast<std::size_t>(b.ni), 0.1);
            std::vector<int> calls(static_cast<std::size_t>(n), 0);
            run(rt, par, sums, &calls);
            for (std::size_t e = 0; e < serial.f.size(); ++e)
                ASSERT_EQ(par.f[e], serial.f[e])
                    << b.ni << "x" << b.nj << ", " << n << " threads, element " << e;
            for (std::size_t i = 0; i < sums.size(); ++i)
                ASSERT_EQ(sums[i], serialSums[i]) << b.ni << "x" << b.nj << ", " << n << " threads";
            int total = 0, busy = 0;
            for (int c : calls) {
                total += c;
                busy += c > 0;
            }
            EXPECT_EQ(total, 3 * b.ni * b.nj);
            if (b.threadsAtMost > 0) {
                EXPECT_EQ(busy, std::min(n, b.threadsAtMost))
                    << b.ni << "x" << b.nj << ", " << n << " threads";
            }
        }
    }
}
