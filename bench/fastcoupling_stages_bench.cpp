// The two solvers of the fast pressure coupling (K 12) alone, on the closed
// duct (40 m x 10 m x 2 m, 5 m3/s) at range(0) x range(0)/4 x range(0)/5
// cells and on range(1) threads, two outer iterations after the start-up:
//
// - BM_FastPressureSolve: the p' system of the current fields (face fluxes
//   and pressure_correction as in the outer iteration), solved by the
//   multigrid-preconditioned conjugate gradients; the same system every
//   time, counter cg_iterations;
// - BM_FastLineSolve: the k-line sweeps of epsilon, whose coefficients the
//   outer iteration leaves in the scratch arrays, from the same field every
//   time (restored untimed), counter half_sweeps.
//
// Pin the run (taskset -c 0-7 for 8 threads) and compare the thread counts
// as ratios; per_cell is the time per cell and call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchcase.h"
#include "flow/equation.h"
#include "flow/fastcoupling.h"
#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/model.h"
#include "support/ductcase.h"

namespace fs = std::filesystem;
using namespace tarno;

namespace {

// The duct started and iterated twice; null (and the benchmark skipped)
// when that fails.
std::unique_ptr<Model> iteratedDuct(benchmark::State& state, const std::string& dir) {
    const int nx = static_cast<int>(state.range(0));
    tarno::test::writeDuctCase(dir, nx, nx / 4, nx / 5, true, "");
    auto m = std::make_unique<Model>();
    m->workdir = dir;
    m->runtime.threads = static_cast<int>(state.range(1));
    try {
        if (kread(*m) != 0) {
            state.SkipWithError("cannot read the case");
            return nullptr;
        }
        initial(*m);
        WaterSolveStart(*m);
        for (int n = 0; n < 2; ++n) {
            SimpleIteration(*m);
            ++m->flow.Iter;
        }
    } catch (const FatalExit&) {
        state.SkipWithError("the run stopped with a fatal error");
        return nullptr;
    }
    return m;
}

double interiorCells(const Model& m) {
    return double(m.grid.xnumber - 1) * (m.grid.ynumber - 1) * (m.grid.znumber - 1);
}

void BM_FastPressureSolve(benchmark::State& state) {
    const std::string dir = tarno::bench::tempFolder();
    std::unique_ptr<Model> m = iteratedDuct(state, dir);
    if (m) {
        const EquationTable equations = resolveEquations(m->input);
        const Equation pc{EquationKind::PressureCorrection, m->flow.pcorr,
                          equations[EquationKind::PressureCorrection]};
        waterflow(*m, equations[EquationKind::U].relax);
        pressure_correction(*m);
        for (auto _ : state) fastPressureSolve(*m, pc);
        state.counters["cg_iterations"] = m->scratch.fastWork->pressureIterations;
        state.counters["per_cell"] =
            benchmark::Counter(interiorCells(*m), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    }
    m.reset();
    fs::remove_all(dir);
}

void BM_FastLineSolve(benchmark::State& state) {
    const std::string dir = tarno::bench::tempFolder();
    std::unique_ptr<Model> m = iteratedDuct(state, dir);
    if (m) {
        const EquationTable equations = resolveEquations(m->input);
        const Equation eq{EquationKind::Epsilon, fieldOf(m->flow, EquationKind::Epsilon),
                          equations[EquationKind::Epsilon]};
        const std::vector<double> start(eq.field.data(), eq.field.data() + eq.field.count());
        for (auto _ : state) {
            state.PauseTiming();
            std::copy(start.begin(), start.end(), eq.field.data());
            state.ResumeTiming();
            fastSolve(*m, eq);
        }
        state.counters["half_sweeps"] = m->scratch.fastWork->lineSweeps;
        state.counters["per_cell"] =
            benchmark::Counter(interiorCells(*m), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    }
    m.reset();
    fs::remove_all(dir);
}

BENCHMARK(BM_FastPressureSolve)
    ->ArgsProduct({{160, 320}, {1, 8}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_FastLineSolve)
    ->ArgsProduct({{160, 320}, {1, 8}})
    ->ArgNames({"nx", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
