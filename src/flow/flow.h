#pragma once
#include <functional>

#include "model/model.h"

namespace tarno {

// First flow fields. Once the cell geometry exists, both call replayBedLog
// (when given): it moves the bed the way an earlier run left it and returns
// true when it did; the geometry and the section values are then computed on
// the moved grid.
using BedLogReplay = std::function<bool(Model&)>;
void initial(Model& m, const BedLogReplay& replayBedLog = {});         // open channel
void initial_tunnel(Model& m, const BedLogReplay& replayBedLog = {});  // closed conduit

// The SIMPLE iteration and what it calls. The caller writes the result
// file: on convergence and at the iteration limit.
// Stopped: the program is closing, or a stop signal arrived; the outer
// iteration ends before the next iteration starts and no result is written.
enum class FlowEnd { Converged, IterationLimit, Diverged, MassError, Stopped };
FlowEnd WaterSolve(Model& m);
inline bool flowResultIsWritten(FlowEnd e) {
    return e == FlowEnd::Converged || e == FlowEnd::IterationLimit;
}
// WaterSolve in two steps, for the benchmarks and tests: the start (joint
// tables, base vectors, start-up fields, Iter = 1) and one outer iteration
// (logged, with its convergence tests; the caller advances Iter).
enum class IterationEnd { Continue, Converged, Diverged, MassError };
void WaterSolveStart(Model& m);
IterationEnd SimpleIteration(Model& m);
void startup(Model& m);
void openings(Model& m);  // G 7 openings and residual scales (part of startup)
void boundary(Model& m);
void GammaCalc(Model& m);
void waterflow(Model& m);
void coeffe_flow(Model& m);
void wall(Model& m);
void wallall(Model& m);
void pressure_source(Model& m);
void extra_source(Model& m);
void coeffe_SOU(Model& m);
void WaterGaussSOU(Model& m);
void WaterGaussSeidel(Model& m);
void WaterTDMA(Model& m);
void pressure_correction(Model& m);
void SimpleCorrections(Model& m);
void turbulence(Model& m);
void Residual(Model& m);
void surface(Model& m);

}  // namespace tarno
