#pragma once
#include "model/equationkind.h"
#include "model/model.h"

namespace tarno {

// Cell sizes, face areas and normals, the bed level of each column.
void metric(GridState& grid, const CaseInput& in, RunTime& rt);
// Base vectors, the repair of cells at the multi-block joints; a cell it
// cannot repair releases the arrays and ends the run.
void smetric(Model& m);
// Partner tables of the joints (W 3).
void MultiBlockInit(GridState& grid, const CaseInput& in, RunTime& rt);
// The same stages for callers that hold the whole model.
inline void metric(Model& m) {
    metric(m.grid, m.input, m.runtime);
}
inline void MultiBlockInit(Model& m) {
    MultiBlockInit(m.grid, m.input, m.runtime);
}
// Block-correction accelerator on the field f of the assembled equation e.
void BlockCorrection(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
                     Array3d& f, EquationKind e);
inline void BlockCorrection(Model& m, Array3d& f, EquationKind e) {
    BlockCorrection(m.scratch, m.grid, m.input, m.runtime, f, e);
}

}  // namespace tarno
