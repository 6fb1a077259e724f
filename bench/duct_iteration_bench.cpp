// One outer iteration of the closed duct (40 m x 10 m x 2 m, 5 m3/s) on
// 160x40x32 cells, with the default coupling (range(1) = 0) and the fast one
// (1), on range(2) threads, from the start-up fields: the cost of the flow
// solver's inner loop on a grid of some size, total and per cell. With the
// fast coupling also on 320x80x64 cells, whose arrays (14 MB each) no cache
// holds, and on 8 threads; the counter cg_per_outer gives the
// conjugate-gradient iterations of p' per outer iteration that were timed.
// BM_DuctTwelveIterations times the same 12 outer iterations on 1 and 8
// threads.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "benchcase.h"
#include "flow/fastcoupling.h"
#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/model.h"
#include "support/ductcase.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

void BM_DuctOuterIteration(benchmark::State& state) {
    const int nx = static_cast<int>(state.range(0));
    const std::string dir = tarno::bench::tempFolder();
    tarno::test::writeDuctCase(dir, nx, nx / 4, nx / 5, state.range(1) != 0, "");
    auto m = std::make_unique<Model>();
    m->workdir = dir;
    m->runtime.threads = static_cast<int>(state.range(2));
    try {
        if (kread(*m) != 0) {
            state.SkipWithError("cannot read the case");
            return;
        }
        initial(*m);
        WaterSolveStart(*m);
        for (auto _ : state) {
            SimpleIteration(*m);
            ++m->flow.Iter;
        }
    } catch (const FatalExit&) {
        state.SkipWithError("the run stopped with a fatal error");
    }
    const double cells =
        double(m->grid.xnumber - 1) * (m->grid.ynumber - 1) * (m->grid.znumber - 1);
    state.counters["cells"] = cells;
    if (m->scratch.fastWork && state.iterations() > 0)
        state.counters["cg_per_outer"] =
            double(m->scratch.fastWork->totalPressureIterations) / double(state.iterations());
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    m.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_DuctOuterIteration)
    ->Args({160, 0, 1})
    ->Args({160, 1, 1})
    ->Args({160, 1, 8})
    ->Args({320, 1, 1})
    ->Args({320, 1, 8})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// The first 12 outer iterations of the start-up fields on 320x80x64 cells,
// the same ones for every thread count, so that the thread counts compare
// like for like (the timed runs above take as many iterations as fit).
void BM_DuctTwelveIterations(benchmark::State& state) {
    BM_DuctOuterIteration(state);
}
BENCHMARK(BM_DuctTwelveIterations)
    ->Args({320, 1, 1})
    ->Args({320, 1, 8})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
