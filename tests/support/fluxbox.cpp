#include "support/fluxbox.h"

#include "support/boxgeometry.h"
#include "support/testutil.h"

namespace tarno::test::fluxbox {

void makeBox(Model& m, const std::string& dir, int X, int Y, int Z, double dx, double dy, double dz,
             const BoxOptions& o) {
    m.MBNo = o.MBNo;
    m.FlagBedPoros = o.FlagBedPoros;
    makeBoxModel(m, dir, X, Y, Z, dx, dy, dz);
    setBoxGeometry(m, dx, dy, dz);
    m.relaxVelocity = 0.8;
    m.RelaxRhieChow = 1.0;
    m.Xkappa = 0.4;
    m.XksWall = 0.01;
    m.Xks.fill(0.01);
    if (o.channelWalls) {
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) m.WallK(i, j, 2) = 1;
        for (int i = 2; i <= X; ++i)
            for (int k = 2; k <= Z; ++k) {
                m.WallJ(i, 2, k) = 1;
                m.WallJ(i, Y, k) = -1;
            }
        markWalls(m);
    }
}

void markWalls(Model& m) {
    for (int i = 2; i <= m.xnumber; ++i)
        for (int j = 2; j <= m.ynumber; ++j)
            for (int k = 2; k <= m.znumber; ++k)
                m.Wall(i, j, k) =
                    (m.WallI(i, j, k) != 0 || m.WallJ(i, j, k) != 0 || m.WallK(i, j, k) != 0) ? 1
                                                                                              : 0;
}

}  // namespace tarno::test::fluxbox
