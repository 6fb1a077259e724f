#pragma once
#include "model/alloc.h"
#include "model/equationkind.h"
#include "model/fatal.h"
#include "model/model.h"
#include "model/rankexchange.h"

namespace tarno {

// Cell sizes, face areas and normals, the bed level of each column, on the
// planes given.
void metric(GridState& grid, const CaseInput& in, RunTime& rt, CellPlanes planes = {});
// The stop of smetric at a joint cell it cannot repair, its log lines
// written. A caller that holds the whole model releases every array when it
// passes (releaseArraysOnJointStop).
class JointRepairStop : public FatalExit {
  public:
    using FatalExit::FatalExit;
};
// Runs stage(); when a JointRepairStop ends it, releases every array (tnfree)
// before the stop goes on.
template <class Stage>
void releaseArraysOnJointStop(Model& m, Stage&& stage) {
    try {
        stage();
    } catch (const JointRepairStop&) {
        tnfree(m);
        throw;
    }
}
// Base vectors, the repair of cells at the multi-block joints; a cell it
// cannot repair ends the run with JointRepairStop.
void smetric(GridState& grid, const CaseInput& in, RunTime& rt, CellPlanes planes = {});
// The same; at a cell it cannot repair the arrays are released first.
inline void smetric(Model& m) {
    releaseArraysOnJointStop(m, [&m] { smetric(m.grid, m.input, m.runtime); });
}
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
