// Whole converged runs of the closed duct (40 m x 10 m x 2 m, 5 m3/s) with
// the fast pressure coupling (K 12) at 40x10x8, 80x20x16 and 160x40x32
// cells, the grid written by the benchmark, on range(1) threads. Counters:
// outer iterations,
// whether the run converged, the pressure drop between the first and last
// cross-section of cells, conjugate-gradient iterations of p' per outer
// iteration, and the peak resident memory of the process per cell (run one
// size per process, --benchmark_filter=.../160, for a clean peak).
//
// Three settings: the fast coupling alone (k and epsilon relaxed by 0.8 under
// it, u, v and w by K 3's 0.8), with the peer's relaxation factors, and with
// k and epsilon relaxed by the default coupling's 0.5, to show what the
// higher relaxation gains; and, for reference, the default coupling on the
// two smaller grids.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "benchcase.h"
#include "flow/fastcoupling.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"
#include "run/driver.h"
#include "support/ductcase.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

double sectionPressure(const Model& m, int i) {
    double p = 0.0, a = 0.0;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) {
            p += m.flow.Pres(i, j, k) * m.grid.m_ar_x(i, j, k);
            a += m.grid.m_ar_x(i, j, k);
        }
    return a > 0.0 ? p / a : 0.0;
}

void runDuct(benchmark::State& state, bool fast, const std::string& extra) {
    const int nx = static_cast<int>(state.range(0));
    const int ny = nx / 4, nz = nx / 5;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = tarno::bench::tempFolder();
        tarno::test::writeDuctCase(dir, nx, ny, nz, fast, extra);
        auto m = std::make_unique<Model>();
        m->workdir = dir;
        m->runtime.threads = static_cast<int>(state.range(1));
        state.ResumeTiming();
        try {
            InitialThread(*m);
        } catch (const FatalExit&) {
            state.SkipWithError("the run stopped with a fatal error");
        }
        state.PauseTiming();
        const double cells =
            double(m->grid.xnumber - 1) * (m->grid.ynumber - 1) * (m->grid.znumber - 1);
        state.counters["cells"] = cells;
        state.counters["outer_iterations"] = double(m->flow.Iter);
        state.counters["pressure_drop_Pa"] =
            sectionPressure(*m, 2) - sectionPressure(*m, m->grid.xnumber);
        if (m->scratch.fastWork)
            state.counters["cg_per_outer"] =
                double(m->scratch.fastWork->totalPressureIterations) / double(m->flow.Iter);
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        state.counters["peak_rss_MiB"] = double(ru.ru_maxrss) / 1024.0;
        state.counters["peak_bytes_per_cell"] = double(ru.ru_maxrss) * 1024.0 / cells;
        m.reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}

void BM_DuctFastCoupling(benchmark::State& state) {
    runDuct(state, true, "");
}
// The relaxation factors of the peer's SIMPLEC case (0.9 for u, v, w, k and
// epsilon, 1 for the pressure), for the side-by-side comparison.
void BM_DuctFastCouplingPeerRelaxation(benchmark::State& state) {
    runDuct(state, true, "K 12 1 0.01 0.1 1 0.9 0.9\n");
}
void BM_DuctFastCouplingRelaxKE05(benchmark::State& state) {
    runDuct(state, true, "K 12 1 0.01 0.1 1 0.5\n");
}
// The default coupling on the two smaller grids, for the pressure drop the
// fast coupling must reproduce.
void BM_DuctDefaultCouplingReference(benchmark::State& state) {
    runDuct(state, false, "");
}

// 320x80x64 (1.6 million cells) takes minutes per run: the side-by-side
// script asks for it by name.
BENCHMARK(BM_DuctFastCoupling)
    ->ArgsProduct({{40, 80, 160, 320}, {1, 8}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DuctFastCouplingPeerRelaxation)
    ->ArgsProduct({{40, 80, 160, 320}, {1, 8}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DuctFastCouplingRelaxKE05)
    ->ArgsProduct({{40, 80, 160}, {1}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DuctDefaultCouplingReference)
    ->ArgsProduct({{40, 80}, {1}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
