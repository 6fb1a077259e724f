#pragma once
#include "model/model.h"

namespace tarno {

// First flow fields.
void initial(Model& m);         // open channel: backwater curve, log-law profile
void initial_tunnel(Model& m);  // closed conduit

// The SIMPLE iteration and what it calls.
void WaterSolve(Model& m);
// WaterSolve in two steps, for the benchmarks and tests: the start (joint
// tables, base vectors, start-up fields, Iter = 1) and one outer iteration
// (logged, with its convergence tests; the caller advances Iter).
enum class IterationEnd { Continue, Converged, Diverged, MassError, NoLog };
void WaterSolveStart(Model& m);
IterationEnd SimpleIteration(Model& m);
void startup(Model& m);
void openings(Model& m);        // G 7 openings and residual scales (part of startup)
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
