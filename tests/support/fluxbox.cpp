/*
 * Builds a uniform box model for the flow tests by joining the array allocation, the directly set
 * geometry and fixed roughness values. The wall flags of an open channel are added on request, and
 * markWalls condenses the three directional flags into Wall.
 */
#include "support/fluxbox.h"

#include "support/boxgeometry.h"
#include "support/testutil.h"

namespace tarno::test::fluxbox {

void makeBox(Model& m, const std::string& dir, int X, int Y, int Z, double dx, double dy, double dz,
             const BoxOptions& o) {
    // Both options decide which arrays are allocated or how large they are, so they must be set
    // before makeBoxModel.
    m.input.MBNo = o.MBNo;
    m.input.FlagBedPoros = o.FlagBedPoros;
    makeBoxModel(m, dir, X, Y, Z, dx, dy, dz);
    setBoxGeometry(m, dx, dy, dz);
    m.input.RelaxRhieChow = 1.0;
    m.flow.Xkappa = 0.4;
    m.flow.XksWall = 0.01;
    m.grid.Xks.fill(0.01);
    if (o.channelWalls) {
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) m.grid.WallK(i, j, 2) = 1;
        for (int i = 2; i <= X; ++i)
            for (int k = 2; k <= Z; ++k) {
                // The sign tells the two side walls apart: 1 at j = 2 and -1 at j = Y.
                m.grid.WallJ(i, 2, k) = 1;
                m.grid.WallJ(i, Y, k) = -1;
            }
        markWalls(m);
    }
}

void makeBox(Model& m, int X, int Y, int Z, double dx, double dy, double dz, const BoxOptions& o) {
    makeBox(m, "", X, Y, Z, dx, dy, dz, o);
}

// Wall is rewritten in both directions, so a test that changes a directional flag can call this
// again and cleared walls go back to 0.
void markWalls(Model& m) {
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k)
                m.grid.Wall(i, j, k) = (m.grid.WallI(i, j, k) != 0 || m.grid.WallJ(i, j, k) != 0 ||
                                        m.grid.WallK(i, j, k) != 0)
                                           ? 1
                                           : 0;
}

}  // namespace tarno::test::fluxbox
