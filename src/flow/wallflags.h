#pragma once
// What the wall flags of a cell take away. WallI, WallJ and WallK are 1 where
// the cell's lower face along i, j or k is a wall and -1 where its upper face
// is; such a face couples nothing and passes no water.

#include "model/model.h"

namespace tarno {

// Zeroes the neighbour coefficient of every interior cell towards a wall
// face: ae, as, wab for the lower faces, aw, an, wat for the upper ones.
void zeroWallCoefficients(SolverScratch& sc, const GridState& grid, RunTime& rt);
inline void zeroWallCoefficients(Model& m) {
    zeroWallCoefficients(m.scratch, m.grid, m.runtime);
}

// Zeroes the mass flux through every wall face of the interior cells (flow1,
// flow2, flow3 on the face's own node line).
void zeroWallFluxes(FlowState& flow, const GridState& grid, RunTime& rt);
// The same for the cells of section i alone, for a stage that fuses it into
// its own pass over the sections. Section i closes its own faces i and, for a
// wall on the low face of section i + 1, that face too; section 2 also
// closes face 1. So every face has one writer, and section i writes no face
// of another section.
void zeroWallFluxesOf(FlowState& flow, const GridState& grid, int i);
inline void zeroWallFluxes(Model& m) {
    zeroWallFluxes(m.flow, m.grid, m.runtime);
}

}  // namespace tarno
