// Memory bandwidth: the triad a[i] = b[i] + s * c[i] over three arrays of
// 2^25 doubles (256 MiB each, far more than the caches hold), on range(0)
// threads of the program's own pool, each thread working a fixed slab that
// it touched first. Counters, in 10^9 bytes per second:
//
// - triad_GBps: 3 x 8 bytes per element (b and c read, a written), the
//   bytes the loop names;
// - triad_write_allocate_GBps: 4 x 8 bytes per element, with the read of a's
//   cache line that a write into a line not in the cache costs.
//
// Pin the run (taskset) to as many cores as threads; the figure bounds the
// time of any stage that streams its arrays from memory once per pass.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "model/parallel.h"

using namespace tarno;

namespace {

constexpr std::size_t kElements = std::size_t{1} << 25;

void BM_Triad(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    ThreadPool pool(threads);
    // Uninitialised storage, first written by the thread that works the slab,
    // so that its pages lie where that thread runs.
    std::unique_ptr<double[]> a(new double[kElements]);
    std::unique_ptr<double[]> b(new double[kElements]);
    std::unique_ptr<double[]> c(new double[kElements]);
    auto slab = [&](int t) {
        const std::size_t lo = kElements * static_cast<std::size_t>(t) / threads;
        const std::size_t hi = kElements * static_cast<std::size_t>(t + 1) / threads;
        return std::pair<std::size_t, std::size_t>{lo, hi};
    };
    pool.run(threads, [&](int t) {
        const auto [lo, hi] = slab(t);
        for (std::size_t i = lo; i < hi; ++i) {
            a[i] = 0.0;
            b[i] = 1.0 + 1e-9 * double(i);
            c[i] = 2.0 - 1e-9 * double(i);
        }
    });
    const double s = 0.5;
    double* pa = a.get();
    const double* pb = b.get();
    const double* pc = c.get();
    for (auto _ : state) {
        pool.run(threads, [&](int t) {
            const auto [lo, hi] = slab(t);
            for (std::size_t i = lo; i < hi; ++i) pa[i] = pb[i] + s * pc[i];
        });
        benchmark::DoNotOptimize(pa);
        benchmark::ClobberMemory();
    }
    const double elements = double(kElements);
    state.counters["triad_GBps"] = benchmark::Counter(
        3.0 * 8.0 * elements / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["triad_write_allocate_GBps"] = benchmark::Counter(
        4.0 * 8.0 * elements / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    // Every element is b + s c of its own index: a check that the loop ran.
    if (a[kElements / 3] != b[kElements / 3] + s * c[kElements / 3])
        state.SkipWithError("the triad did not run");
}

BENCHMARK(BM_Triad)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
