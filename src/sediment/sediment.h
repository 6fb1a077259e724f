#pragma once
#include <cmath>
#include <functional>

#include "geometry/geometry.h"
#include "model/model.h"
#include "model/rankexchange.h"

namespace tarno {

// Each stage names the parts of the model it reads (const&) and writes (&),
// and takes the run control when it logs, reports a status or checks a
// stop. The one-line overloads on the whole model serve the callers that
// hold it (the driver, the window, the tests).

// BedStore of an erodible bed: more material than any run can move.
constexpr double kErodibleBed = 1e30;

// The diffusivity (diff) and bed shear (bedshear, Xks) of the sediment
// equations from the flow field in memory, however it was obtained
// (sedimentflow.cpp). The roughness of a column comes from "bedrough" of
// the case folder when the file gives one.
void sedimentFlowState(SedimentState& sed, FlowState& flow, GridState& grid, const CaseInput& in,
                       const CaseFolder& folder, RunTime& rt);
inline void sedimentFlowState(Model& m) {
    sedimentFlowState(m.sediment, m.flow, m.grid, m.input, m.folder(), m.runtime);
}
// Thickness of the active bed layer (m): the largest grain, at most 0.15
// MaxBedChange of the smallest depth.
double activeLayer(const GridState& grid, const CaseInput& in, const RunTime& rt);
// BedStore from the bed fractions: erodible where the column has a bed
// sample, 0 on a clean bed.
void initBedStore(SedimentState& sed, const GridState& grid);
inline void initBedStore(Model& m) {
    initBedStore(m.sediment, m.grid);
}
// Share of the active layer that holds material in column (i, j): 1 on an
// erodible bed, store / delta on a thin deposit, 0 on a clean bed.
double availability(const SedimentState& sed, int i, int j, double delta);

// Coefficients of the vertical face between cells k and k+1 of column
// (i, j) for fall velocity w and water flux q3 (m3/s, upwards): `up` is
// cell k's coefficient towards k+1, `down` cell k+1's towards k.
struct VerticalFace {
    double up, down;
};
VerticalFace verticalFace(const GridState& grid, const FlowState& flow, int i, int j, int k,
                          double w, double q3);

// Horizontal area of column (i, j) (m2) and the volume of grains settling
// through the top of its bed cell per unit concentration (m3/s).
inline double columnArea(const GridState& grid, int i, int j) {
    return grid.m_ar_z(i, j, 2) * std::fabs(grid.m_vec_z(i, j, 2, 2));
}
inline double bedSettling(const GridState& grid, int i, int j, double w) {
    return w * columnArea(grid, i, j);
}

// kg of grains per m3 of grains: from F 11, or the fixed 2650 of the legacy
// formulation.
inline double grainDensity(const CaseInput& in) {
    return in.FlagLegacySediment ? 2650.0 : 1000.0 * in.density;
}
inline double grainDensity(const Model& m) {
    return grainDensity(m.input);
}

// Ends the run with the sediment-state exit code, before anything of that
// state is written, when a concentration is not finite or above 1 by
// volume, a bed fraction is not within 0..1 or a bed movement is not
// finite. `when` names the stage.
void checkSedimentState(const SedimentState& sed, const GridState& grid, RunTime& rt,
                        const char* when);

// Budget of class l of the solved field: inflow, outflow at the end and
// through the side j = ynumber+1, and the net deposition (kg/s); on ranks
// over every rank's sections.
SedimentRound classBudget(const SedimentState& sed, const GridState& grid, const FlowState& flow,
                          const CaseInput& in, const RunTime& rt, int l);

// The bed changes move the grid's nodes; the bed log lives in the case
// folder. bedchange and nbedchange rebuild the geometry (metric, smetric):
// at a joint cell smetric cannot repair they end with JointRepairStop, on
// which the whole-model overloads release every array, as smetric(Model&)
// does.
// On a rank that keeps its slab's planes alone, they move the node planes
// it keeps and form their geometry (CellPlanes); the Model overloads give
// every rank rank 0's bedlevchange first and the geometry of the other
// planes it keeps from their owners after.
// Moves the bed by bedlevchange and appends the move to "loggfil".
void bedchange(GridState& grid, const SedimentState& sed, const CaseInput& in,
               const CaseFolder& folder, RunTime& rt);
inline void bedchange(Model& m) {
    shareBedMovement(m);
    releaseArraysOnJointStop(
        m, [&m] { bedchange(m.grid, m.sediment, m.input, m.folder(), m.runtime); });
    shareKeptGeometry(m);
}
// Undoes one bedchange.
void nbedchange(GridState& grid, const SedimentState& sed, const CaseInput& in, RunTime& rt);
inline void nbedchange(Model& m) {
    shareBedMovement(m);
    releaseArraysOnJointStop(m, [&m] { nbedchange(m.grid, m.sediment, m.input, m.runtime); });
    shareKeptGeometry(m);
}
// Replays "loggfil.pre" of the case folder onto the nodes and the bed.
void bed_logg(GridState& grid, SedimentState& sed, const CaseInput& in, const CaseFolder& folder,
              RunTime& rt);
inline void bed_logg(Model& m) {
    bed_logg(m.grid, m.sediment, m.input, m.folder(), m.runtime);
}

// Factor on the critical shear stress from the bed slope along the near-bed
// flow (bedslope.cpp).
void bedslope_corr(SedimentState& sed, const GridState& grid, const FlowState& flow, RunTime& rt);
inline void bedslope_corr(Model& m) {
    bedslope_corr(m.sediment, m.grid, m.flow, m.runtime);
}

// Bed concentrations of every class and column (bedconcentration.cpp):
// van Rijn's reference concentration, and the six transport-rate formulas
// (letters E, I, S, A, Y, M) turned into a concentration at the bed.
void concRijn(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt);
void concEngelund(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt);
inline void concRijn(Model& m) {
    concRijn(m.sediment, m.grid, m.input, m.runtime);
}
inline void concEngelund(Model& m) {
    concEngelund(m.sediment, m.grid, m.input, m.runtime);
}

// The equilibrium concentration of the bed cell, conc(i, j, 0, l), of every
// class and column: the one that carries the formula's equilibrium load with
// the column's own equilibrium profile and velocities (bedconcentration.cpp).
void equilibriumConcentration(SedimentState& sed, const GridState& grid, const FlowState& flow,
                              const CaseInput& in, RunTime& rt);
// That profile, 1 at the bed cell: shape[k], k = 2..znumber, where settling
// and the scheme's vertical diffusion balance in column (i, j).
void equilibriumShape(const SedimentState& sed, const GridState& grid, const FlowState& flow,
                      const CaseInput& in, int i, int j, int l, double* shape);

// Sediment start-up: bed concentrations, Rouse profiles, inflow correction,
// point sources (sedimentstartup.cpp).
void suspinit(SedimentState& sed, const GridState& grid, const FlowState& flow, const CaseInput& in,
              RunTime& rt);
inline void suspinit(Model& m) {
    suspinit(m.sediment, m.grid, m.flow, m.input, m.runtime);
}

// Coefficients of the suspended-sediment equations (transportcoefficients.cpp):
// horizontal ones shared by all classes, vertical and central ones per class.
// The first writes the grid's partner tables of a multi-block grid
// (MultiBlockInit), which a flow field read back from "result" lacks.
void coeffe_setup(SolverScratch& sc, GridState& grid, const FlowState& flow, const CaseInput& in,
                  RunTime& rt);
void coeffe_setup2(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                   const CaseInput& in, RunTime& rt);
inline void coeffe_setup(Model& m) {
    coeffe_setup(m.scratch, m.grid, m.flow, m.input, m.runtime);
}
inline void coeffe_setup2(Model& m) {
    coeffe_setup2(m.scratch, m.grid, m.flow, m.input, m.runtime);
}

// Suspended-sediment solution, deposition rates and the sediment budget
// (suspended.cpp). The solvers work on class sed.indexl; the coefficients
// are read from the scratch, its line buffers (pt, qt) written.
void suspsed(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
             const CaseInput& in, RunTime& rt);
void sole(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
          const CaseInput& in, RunTime& rt);
void sole_tdma(SedimentState& sed, SolverScratch& sc, const GridState& grid, const FlowState& flow,
               const CaseInput& in, RunTime& rt);
inline void suspsed(Model& m) {
    suspsed(m.sediment, m.scratch, m.grid, m.flow, m.input, m.runtime);
}
inline void sole(Model& m) {
    sole(m.sediment, m.scratch, m.grid, m.flow, m.input, m.runtime);
}

// How a bed morphology run ended: every round done and "conres" written; or
// stopped before a round or bed step by a stop signal or the closing
// program, with nothing of the unfinished run written.
enum class MorphologyEnd { Finished, Stopped };

// Bed morphology: time steps, grain sorting, bed movement, "conres"
// (morphology.cpp). "conres" is written into the case folder through the
// atomic file writer.
// On ranks each rank works its own sections (sediment/sedimentplanes.h);
// gatherState, called before the end's log lines and files, gives rank 0
// the whole state.
MorphologyEnd morphology(SedimentState& sed, SolverScratch& sc, const GridState& grid,
                         const FlowState& flow, const CaseInput& in, const CaseFolder& folder,
                         RunTime& rt, const std::function<void()>& gatherState = {});
inline MorphologyEnd morphology(Model& m) {
    return morphology(m.sediment, m.scratch, m.grid, m.flow, m.input, m.folder(), m.runtime,
                      [&m] { gatherSedimentPlanes(m); });
}

}  // namespace tarno
