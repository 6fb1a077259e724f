#pragma once
#include <functional>
#include <string>
#include <vector>

#include "flow/equation.h"
#include "geometry/geometry.h"
#include "model/model.h"

namespace tarno {

// First flow fields. Once the cell geometry exists, both call replayBedLog
// (when given): it moves the bed the way an earlier run left it and returns
// true when it did; the geometry and the section values are then computed on
// the moved grid. The replay takes no arguments: the caller binds it to its
// own model, whose grid and sediment are the ones handed to the first field.
using BedLogReplay = std::function<bool()>;
// Open channel.
void initial(FlowState& flow, GridState& grid, SedimentState& sed, const CaseInput& in, RunTime& rt,
             const BedLogReplay& replayBedLog = {});
inline void initial(Model& m, const BedLogReplay& replayBedLog = {}) {
    initial(m.flow, m.grid, m.sediment, m.input, m.runtime, replayBedLog);
}
// Closed conduit.
void initial_tunnel(FlowState& flow, GridState& grid, SedimentState& sed, const CaseInput& in,
                    RunTime& rt, const BedLogReplay& replayBedLog = {});
inline void initial_tunnel(Model& m, const BedLogReplay& replayBedLog = {}) {
    initial_tunnel(m.flow, m.grid, m.sediment, m.input, m.runtime, replayBedLog);
}

// The SIMPLE iteration and what it calls. The caller writes the result
// file: on convergence and at the iteration limit.
// Stopped: the program is closing, or a stop signal arrived; the outer
// iteration ends before the next iteration starts and no result is written.
// Diverging: the iteration limit was reached on a field that moves away from
// a solution (divergenceAtLimit); no result is written either.
enum class FlowEnd { Converged, IterationLimit, Diverged, Diverging, MassError, Stopped };
// How a computation ended, for the run layer to write: WaterSolve itself
// writes no line and no status text about its end.
struct FlowEndReport {
    FlowEnd end = FlowEnd::Converged;
    // The outer iteration it ended in; for Stopped the one it did not begin,
    // at the limit the last one done.
    long iter = 0;
    // Stopped: because the program is closing (else by a stop signal).
    bool closing = false;
    // Diverging: why the field at the limit moves away from a solution
    // (divergenceAtLimit).
    std::string why;
};
FlowEndReport WaterSolve(Model& m);

// On ranks: cuts the grid into the ranks' slabs (RunTime::RankSlab) once
// the start-up's geometry exists, and says which planes each rank keeps.
// Leaves the slab uncut where the grid has too few cross-sections for the
// ranks, and returns why; the flow computation refuses then.
std::string cutIntoRankSlabs(Model& m);
// Judges the field a computation leaves at its iteration limit from the
// largest scaled residual of each iteration (1 is an imbalance as large as
// the inflow's own flux of the quantity; 0.001 is converged). Diverging when
// that of the last iteration is not finite, above 1e5, or above 100 and more
// than 30 times the lowest of the computation. Returns why, for the log and
// the caller; empty for a field that is merely not converged yet.
std::string divergenceAtLimit(const std::vector<ResidualRecord>& history);
// W 1 allows no Manning coefficient below 1, so 0 (with no discharge) means
// the data set was not read; the stops it leads to add this note.
inline bool w1Missing(const CaseInput& in) {
    return in.manning == 0.0 && in.discharge == 0.0;
}
inline bool w1Missing(const Model& m) {
    return w1Missing(m.input);
}
inline constexpr const char* kW1MissingNote =
    "W 1 (the Manning coefficient, the discharge and the water level at the outlet) is not given "
    "in 'control'; 'tarno --check' lists the lines that were not read as data sets";

inline bool flowResultIsWritten(FlowEnd e) {
    return e == FlowEnd::Converged || e == FlowEnd::IterationLimit;
}
// WaterSolve in two steps, for the benchmarks and tests: the start (joint
// tables, base vectors, start-up fields, Iter = 1) and one outer iteration
// (logged, with its convergence tests; the caller advances Iter).
// The start returns the equations' settings it resolved.
EquationTable WaterSolveStart(Model& m);
IterationEnd SimpleIteration(Model& m);
// One outer iteration with the equations' settings resolved by the caller.
IterationEnd SimpleIteration(Model& m, const EquationTable& equations);
// The start-up reads "bedrough" and "innflow" of the case folder when they
// are there.
void startup(FlowState& flow, GridState& grid, SedimentState& sed, SolverScratch& sc,
             const CaseInput& in, const CaseFolder& folder, RunTime& rt);
inline void startup(Model& m) {
    startup(m.flow, m.grid, m.sediment, m.scratch, m.input, m.folder(), m.runtime);
}
// G 7 openings and residual scales; startup calls it.
void openings(FlowState& flow, const GridState& grid, const CaseInput& in, RunTime& rt);
inline void openings(Model& m) {
    openings(m.flow, m.grid, m.input, m.runtime);
}
// The boundary update of an outer iteration; the folder only tells a stop
// for an outflow end without water whether "innflow" gave the inflow.
void boundary(FlowState& flow, const GridState& grid, const CaseInput& in, const CaseFolder& folder,
              RunTime& rt);
inline void boundary(Model& m) {
    boundary(m.flow, m.grid, m.input, m.folder(), m.runtime);
}
// The eddy viscosity of equation e (that of epsilon divided by its Prandtl
// number).
void GammaCalc(GridState& grid, FlowState& flow, RunTime& rt, EquationKind e);
inline void GammaCalc(Model& m, EquationKind e) {
    GammaCalc(m.grid, m.flow, m.runtime, e);
}
// The face mass fluxes; relaxVelocity is the momentum equations' relaxation
// the centre coefficients behind invAP were divided by.
void waterflow(FlowState& flow, const SolverScratch& sc, const GridState& g, const CaseInput& in,
               RunTime& rt, double relaxVelocity);
inline void waterflow(Model& m, double relaxVelocity) {
    waterflow(m.flow, m.scratch, m.grid, m.input, m.runtime, relaxVelocity);
}
void coeffe_flow(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                 const CaseInput& in, RunTime& rt, EquationKind e);
inline void coeffe_flow(Model& m, EquationKind e) {
    coeffe_flow(m.scratch, m.grid, m.flow, m.input, m.runtime, e);
}
void wall(SolverScratch& sc, const GridState& grid, const FlowState& flow, const SedimentState& sed,
          RunTime& rt, EquationKind e);
inline void wall(Model& m, EquationKind e) {
    wall(m.scratch, m.grid, m.flow, m.sediment, m.runtime, e);
}
void wallall(SolverScratch& sc, const GridState& grid, const FlowState& flow,
             const SedimentState& sed, RunTime& rt, EquationKind e);
inline void wallall(Model& m, EquationKind e) {
    wallall(m.scratch, m.grid, m.flow, m.sediment, m.runtime, e);
}
void pressure_source(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                     const CaseInput& in, RunTime& rt, EquationKind e);
inline void pressure_source(Model& m, EquationKind e) {
    pressure_source(m.scratch, m.grid, m.flow, m.input, m.runtime, e);
}
// The porous bed (F 7 P); its first call of a computation (iteration 1, u)
// reads "POROSITY" of the case folder into the grid's porosity tables.
void extra_source(SolverScratch& sc, GridState& grid, const FlowState& flow, const CaseInput& in,
                  const CaseFolder& folder, RunTime& rt, EquationKind e);
inline void extra_source(Model& m, EquationKind e) {
    extra_source(m.scratch, m.grid, m.flow, m.input, m.folder(), m.runtime, e);
}
void coeffe_SOU(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in, RunTime& rt);
inline void coeffe_SOU(Model& m) {
    coeffe_SOU(m.scratch, m.grid, m.flow, m.input, m.runtime);
}
// The solvers work on the field f of the assembled equation.
void WaterGaussSOU(SolverScratch& sc, const GridState& g, RunTime& rt, Array3d& f);
inline void WaterGaussSOU(Model& m, Array3d& f) {
    WaterGaussSOU(m.scratch, m.grid, m.runtime, f);
}
void WaterGaussSeidel(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
                      Array3d& f);
inline void WaterGaussSeidel(Model& m, Array3d& f) {
    WaterGaussSeidel(m.scratch, m.grid, m.input, m.runtime, f);
}
void WaterTDMA(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt, Array3d& f);
inline void WaterTDMA(Model& m, Array3d& f) {
    WaterTDMA(m.scratch, m.grid, m.input, m.runtime, f);
}
// The p' equation's coefficients and source (the cells' mass imbalance).
void pressure_correction(SolverScratch& sc, const FlowState& flow, const GridState& g,
                         const CaseInput& in, RunTime& rt);
inline void pressure_correction(Model& m) {
    pressure_correction(m.scratch, m.flow, m.grid, m.input, m.runtime);
}
// Corrects the fluxes, velocities and pressure with the solved pressure
// correction pc, the pressure by relaxPressure.
void SimpleCorrections(FlowState& flow, const SolverScratch& sc, const GridState& g,
                       const CaseInput& in, RunTime& rt, const Array3d& pc, double relaxPressure);
inline void SimpleCorrections(Model& m, const Array3d& pc, double relaxPressure) {
    SimpleCorrections(m.flow, m.scratch, m.grid, m.input, m.runtime, pc, relaxPressure);
}
// What the production does with the strain rate of each cell: compute it,
// compute it and keep it in the work space (k), or take the kept one
// (epsilon right after k, with the velocities as they were for k).
enum class StrainUse { Compute, Keep, Reuse };
void turbulence(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in, RunTime& rt, EquationKind e,
                StrainUse strain = StrainUse::Compute);
inline void turbulence(Model& m, EquationKind e, StrainUse strain = StrainUse::Compute) {
    turbulence(m.scratch, m.grid, m.flow, m.input, m.runtime, e, strain);
}
// Centre coefficient from the neighbours, then under-relaxation: a_P / relax,
// and the old value's share (1 - relax) / relax * a_P in the source, which
// acts as a pseudo time step. With the convective relaxation (the fast
// coupling's u, v, w and k) the share is (1 - relax) / relax times the
// convection through the cell, half the sum of |F| over its faces, but at
// least a quarter of the plain share and at most all of it: on fine grids
// the vertical diffusion makes up most of a_P in the thin cells, and a share
// of the whole a_P there holds the developing flow to a few cells per outer
// iteration, while the k lines solve that diffusion whole anyway. Cells with
// an imposed value keep the plain form. For u it also sets invAP for the
// face fluxes: 1 / the relaxed a_P, which is relax / a_P in the plain form
// and so taken as relax / a_P with the convective relaxation too, whose
// relaxed a_P goes to the consistent correction (FastCouplingWork).
class CellResiduals;
// With `residuals`, it forms the cell residuals of each column of the
// relaxed equation while it has the column at hand (see Residual).
void underRelax(SolverScratch& sc, const GridState& g, const FlowState& flow, RunTime& rt,
                const Equation& eq, CellResiduals* residuals = nullptr);
// The scaled residual of the assembled equation into MaxResidual: the sum of
// the absolute cell imbalances over the equation's residual scale.
void Residual(FlowState& flow, SolverScratch& sc, const GridState& g, const CaseInput& in,
              RunTime& rt, const Equation& eq);
// Residual in two steps, for a stage that works the equation column by
// column anyway: each thread forms the cell residuals of the columns of its
// sections (into the scratch run, 0 for the imposed cells, which add
// nothing), noting the sections that hold a large one; addSection, called
// for i = 2..X in order, adds them up in the cell order of one thread;
// finish logs the large ones in that order and sets MaxResidual. So the
// residual is the same for any number of threads.
class CellResiduals {
  public:
    CellResiduals(SolverScratch& sc, const GridState& g, const CaseInput& in, const Equation& eq);
    // Section i begins: no large residual in it yet.
    void beginSection(int i) { large_[i] = 0; }
    // The residuals of the cells of column (i, j) from the equation as it
    // stands (after beginSection(i)).
    void column(int i, int j);
    // Adds the cell residuals of section i (once its columns are done).
    void addSection(int i);
    void finish(FlowState& flow, RunTime& rt) const;

  private:
    const SolverScratch& sc_;
    const GridState& g_;
    const Array3d& f_;
    EquationKind kind_;
    bool pressure_;  // p': the residual is the mass imbalance itself
    bool joints_;
    // Equations assembled by the second-order scheme couple the cells two
    // away as well; without those terms the residual of a converged field
    // would stay large. The velocity components share the coefficients of u.
    bool secondOrder_;
    double* cell_;
    int* large_;
    double sum_ = 0.0;
};
inline void Residual(Model& m, const Equation& eq) {
    Residual(m.flow, m.scratch, m.grid, m.input, m.runtime, eq);
}
// The free-surface update; relaxVelocity as for waterflow. Once the nodes
// have moved it recomputes the geometry (metric and smetric); at a joint
// cell smetric cannot repair it ends with JointRepairStop, on which the
// whole-model overload releases every array, as smetric(Model&) does.
void surface(FlowState& flow, GridState& g, const SolverScratch& sc, const CaseInput& in,
             RunTime& rt, double relaxVelocity);
inline void surface(Model& m, double relaxVelocity) {
    releaseArraysOnJointStop(m, [&m, relaxVelocity] {
        surface(m.flow, m.grid, m.scratch, m.input, m.runtime, relaxVelocity);
    });
}

}  // namespace tarno
