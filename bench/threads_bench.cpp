// Threads and large grids: the cost of one outer iteration per cell on the
// sand trap and on a 160 x 40 x 32 duct for 1, 2, 4 and 8 threads, and the
// whole converged duct run at three grid sizes, with and without the block
// correction of the pressure correction (K 5), with its peak memory per cell.
//
// The duct: 40 m x 10 m x 2 m, closed (the roof a W 4 wall), 5 m3/s, rough
// walls 0.07 m; the grid is written by the benchmark, 40 x 10 x 8 cells times
// a scale factor.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "benchcase.h"
#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/model.h"
#include "run/driver.h"
#include "support/ductcase.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

using tarno::bench::copyCase;

// The duct at 40 s x 10 s x 8 s cells; blockCorrection adds K 5 for the
// pressure correction.
std::string writeDuct(int s, bool blockCorrection) {
    const std::string dir = tarno::bench::tempFolder();
    tarno::test::writeDuctCase(dir, 40 * s, 10 * s, 8 * s, false,
                               blockCorrection ? "K 5 0 0 0 1 0 0\n" : "");
    return dir;
}

double interiorCells(const Model& m) {
    return double(m.grid.xnumber - 1) * (m.grid.ynumber - 1) * (m.grid.znumber - 1);
}

// The case in dir read, its first field built and the flow started, on
// state.range(0) threads (grain > 0: that many cells per thread at least);
// null when the case cannot be read.
std::unique_ptr<Model> startedModel(benchmark::State& state, const std::string& dir, int grain) {
    auto m = std::make_unique<Model>();
    m->workdir = dir;
    m->runtime.threads = static_cast<int>(state.range(0));
    if (grain > 0) m->runtime.threadGrain = grain;
    if (kread(*m) != 0) {
        state.SkipWithError("cannot read the case");
        return nullptr;
    }
    if (m->input.FlagRoof == 0)
        initial_tunnel(*m);
    else
        initial(*m);
    WaterSolveStart(*m);
    return m;
}

// 1, 2, 4 and 8 threads, wall-clock time in milliseconds.
void onThreads(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// One outer iteration after the start-up, on state.range(0) threads.
void outerIteration(benchmark::State& state, const std::string& dir, int grain) {
    auto m = startedModel(state, dir, grain);
    if (!m) return;
    for (auto _ : state) {
        SimpleIteration(*m);
        ++m->flow.Iter;
    }
    const double cells = interiorCells(*m);
    state.counters["cells"] = cells;
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    m.reset();
    fs::remove_all(dir);
}

// The sand trap is small (8000 cells): every thread is made to take a share
// (grain 1) to show what the threads cost on it; by default it runs on one.
void BM_SandTrapIteration(benchmark::State& state) {
    outerIteration(state, copyCase("sandtrap"), 1);
}
BENCHMARK(BM_SandTrapIteration)->Apply(onThreads)->MinTime(2.0);

void BM_DuctIteration(benchmark::State& state) {
    outerIteration(state, writeDuct(4, false), 0);
}
BENCHMARK(BM_DuctIteration)->Apply(onThreads)->MinTime(5.0);

// One call of the point Gauss-Seidel solver (ten symmetric sweeps) on the
// 160 x 40 x 32 duct, on the coefficients of the last equation of an outer
// iteration: the pipelined sweeps alone, which take most of an iteration.
void BM_DuctGaussSeidel(benchmark::State& state) {
    const std::string dir = writeDuct(4, false);
    auto m = startedModel(state, dir, 0);
    if (!m) return;
    SimpleIteration(*m);
    for (auto _ : state) WaterGaussSeidel(*m, m->flow.epsilon);
    const double cells = interiorCells(*m);
    state.counters["per_cell_sweep"] = benchmark::Counter(
        cells * 2.0 * m->input.GaussIter,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    m.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_DuctGaussSeidel)->Apply(onThreads)->MinTime(2.0);

// The converged duct in a child process, so that its peak memory is its own:
// range(0) the scale, range(1) 1 with K 5, range(2) the threads.
void BM_DuctConverged(benchmark::State& state) {
    const int s = static_cast<int>(state.range(0));
    const bool k5 = state.range(1) == 1;
    const int threads = static_cast<int>(state.range(2));
    long iterations = 0;
    double peakKiB = 0.0;
    for (auto _ : state) {
        const std::string dir = writeDuct(s, k5);
        const pid_t pid = fork();
        if (pid == 0) {
            Model m;
            m.workdir = dir;
            m.runtime.threads = threads;
            int rc = 0;
            try {
                rc = InitialThread(m);
            } catch (const FatalExit& e) {
                rc = 3;
            }
            _exit(rc);
        }
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
        peakKiB = double(ru.ru_maxrss);
        std::ifstream log(dir + "/boogie");
        for (std::string line; std::getline(log, line);)
            if (line.rfind("Iter: ", 0) == 0) iterations = std::stol(line.substr(6));
        fs::remove_all(dir);
    }
    const double cells = 40.0 * 10.0 * 8.0 * s * s * s;
    state.counters["cells"] = cells;
    state.counters["iterations"] = double(iterations);
    state.counters["peak_B_per_cell"] = peakKiB * 1024.0 / cells;
}
BENCHMARK(BM_DuctConverged)
    ->ArgsProduct({{1, 2, 4}, {0, 1}, {8}})
    ->ArgsProduct({{4}, {0, 1}, {1}})
    ->ArgNames({"scale", "K5", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
