// Cost of one suspended-sediment solution (all three classes) on the sand-trap
// case, and the time of the whole sediment run next to the flow run it
// reads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchcase.h"
#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"
#include "output/output.h"
#include "run/driver.h"
#include "sediment/sediment.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

using tarno::bench::copyCase;

// The converged sand-trap flow, computed once per program run.
const std::string& sandTrapResult() {
    static std::string file;
    if (file.empty()) {
        const std::string dir = copyCase("sandtrap");
        Model m;
        m.workdir = dir;
        InitialThread(m);
        file = dir + "/result";
    }
    return file;
}

int runCase(const std::string& dir) {
    Model m;
    m.workdir = dir;
    try {
        return InitialThread(m);
    } catch (const FatalExit& e) {
        return e.code == 0 ? -1000 : e.code;
    }
}

void BM_Suspsed(benchmark::State& state) {
    const std::string dir = copyCase("sandtrap-sediment");
    fs::copy_file(sandTrapResult(), dir + "/result");
    auto m = std::make_unique<Model>();
    m->workdir = dir;
    if (kread(*m) != 0) {
        state.SkipWithError("cannot read the case");
        return;
    }
    initial(*m);
    readres(*m);
    bedslope_corr(*m);
    coeffe_setup(*m);
    coeffe_setup2(*m);
    suspinit(*m);
    // Every call starts from the start-up profiles, as the first outer
    // iteration of the morphology does.
    const std::vector<double> start(m->sediment.conc.data(),
                                    m->sediment.conc.data() + m->sediment.conc.count());
    const double cells =
        double(m->grid.xnumber - 1) * (m->grid.ynumber - 1) * (m->grid.znumber - 2);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(start.begin(), start.end(), m->sediment.conc.data());
        state.ResumeTiming();
        suspsed(*m);
    }
    state.counters["classes"] = m->grid.lnumber;
    state.counters["per_cell_and_class"] =
        benchmark::Counter(cells * m->grid.lnumber, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    m.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_Suspsed)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The flow run of the sand trap (letters W) ...
void BM_FlowRun(benchmark::State& state) {
    for (auto _ : state) {
        const std::string dir = copyCase("sandtrap");
        if (runCase(dir) != 0) state.SkipWithError("the flow run failed");
        fs::remove_all(dir);
    }
}
BENCHMARK(BM_FlowRun)->Unit(benchmark::kSecond)->Iterations(1);

// ... and the sediment run on its result (letters RIS).
void BM_SedimentRun(benchmark::State& state) {
    const std::string& result = sandTrapResult();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = copyCase("sandtrap-sediment");
        fs::copy_file(result, dir + "/result");
        state.ResumeTiming();
        if (runCase(dir) != 0) state.SkipWithError("the sediment run failed");
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SedimentRun)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
