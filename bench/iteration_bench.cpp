// Cost of one outer iteration of the flow solver on the sand-trap case (total
// and per cell), and the time and peak memory of a whole batch run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <string>

#include "benchcase.h"
#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"
#include "run/driver.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

using tarno::bench::copyCase;

void BM_OuterIteration(benchmark::State& state) {
    const std::string dir = copyCase("sandtrap");
    auto m = std::make_unique<Model>();
    m->workdir = dir;
    // The case must be read before initial and WaterSolveStart build on it; all three stay outside
    // the timed loop.
    if (kread(*m) != 0) {
        state.SkipWithError("cannot read the case");
        return;
    }
    initial(*m);
    WaterSolveStart(*m);
    // Each direction has one cell fewer than its number; the leading double keeps the product out
    // of int arithmetic.
    const double cells =
        double(m->grid.xnumber - 1) * (m->grid.ynumber - 1) * (m->grid.znumber - 1);
    for (auto _ : state) {
        SimpleIteration(*m);
        // Iterations continue from the fields the previous one left, so the count is advanced here
        // as well.
        ++m->flow.Iter;
    }
    state.counters["cells"] = cells;
    // The rate is cells times iterations over time, then inverted to seconds per cell: 8000 cells
    // and 100 iterations in 2 s give 2.5 microseconds.
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    m.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_OuterIteration)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_WholeBatchRun(benchmark::State& state) {
    for (auto _ : state) {
        // Copying the case and removing it are timed along with the run.
        const std::string dir = copyCase("sandtrap");
        Model m;
        m.workdir = dir;
        try {
            InitialThread(m);
        } catch (const FatalExit& e) {
            state.SkipWithError("the run stopped with a fatal error");
        }
        state.counters["iterations"] = double(m.flow.Iter);
        fs::remove_all(dir);
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB. It is the peak of the whole process, so benchmarks run
    // earlier in it count too.
    state.counters["peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WholeBatchRun)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
