#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "flow/flow.h"
#include "support/fluxbox.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::TempDir;
using tarno::test::fluxbox::BoxOptions;
using tarno::test::fluxbox::kRelaxVelocity;
using tarno::test::fluxbox::makeBox;
using tarno::test::fluxbox::markWalls;

namespace {

// A velocity field that differs in every cell and component, and inverse
// centre coefficients that differ too, so that any wrong neighbour shows.
void fillFields(Model& m) {
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j)
            for (int k = 0; k <= m.grid.znumber + 1; ++k) {
                m.flow.xvel(i, j, k) = 1.0 + 0.1 * i + 0.02 * j * j + 0.003 * k;
                m.flow.yvel(i, j, k) = -0.5 + 0.07 * i * j + 0.01 * k;
                m.flow.zvel(i, j, k) = 0.2 - 0.03 * i + 0.05 * k * j;
                m.scratch.invAP(i, j, k) = 0.01 * (1.0 + i + 2 * j + 3 * k);
            }
}

double relDiff(double a, double b) {
    return std::fabs(a - b) / (std::fabs(b) + 1e-9);
}

}  // namespace

// A pressure field whose cell gradients match the face difference (uniform or
// linear on a uniform grid) adds nothing: every flux is 1000 times the
// interpolated velocity flux, the one-sided end formulas included.
TEST(Waterflow, UniformAndLinearPressureGiveNoSmoothing) {
    struct Case {
        const char* name;
        std::function<double(int, int, int)> p;
    };
    const Case cases[] = {
        {"uniform", [](int, int, int) { return 2500.0; }},
        {"linear in i", [](int i, int, int) { return 100.0 + 3.0 * i; }},
        {"linear in j", [](int, int j, int) { return -7.0 * j; }},
        {"linear in k", [](int, int, int k) { return 50.0 - 9.81 * k; }},
        {"linear in i, j, k", [](int i, int j, int k) { return 1.5 * i - 2.0 * j + 4.0 * k; }},
    };
    const int X = 6, Y = 5, Z = 5;
    const double dx = 2.0, dy = 1.0, dz = 0.5;
    for (const Case& c : cases) {
        Model m;
        makeBox(m, X, Y, Z, dx, dy, dz);
        fillFields(m);
        for (int i = 0; i <= X + 1; ++i)
            for (int j = 0; j <= Y + 1; ++j)
                for (int k = 0; k <= Z + 1; ++k) m.flow.Pres(i, j, k) = c.p(i, j, k);
        waterflow(m, kRelaxVelocity);
        for (int i = 2; i <= X - 1; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k) {
                    const double q =
                        1000.0 * dy * dz * 0.5 * (m.flow.xvel(i, j, k) + m.flow.xvel(i + 1, j, k));
                    EXPECT_LT(relDiff(m.flow.flow1(i, j, k), q), 1e-11) << c.name << " i " << i;
                }
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y - 1; ++j)
                for (int k = 2; k <= Z; ++k) {
                    const double q =
                        1000.0 * dx * dz * 0.5 * (m.flow.yvel(i, j, k) + m.flow.yvel(i, j + 1, k));
                    EXPECT_LT(relDiff(m.flow.flow2(i, j, k), q), 1e-11) << c.name << " j " << j;
                }
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z - 1; ++k) {
                    const double q =
                        1000.0 * dx * dy * 0.5 * (m.flow.zvel(i, j, k) + m.flow.zvel(i, j, k + 1));
                    EXPECT_LT(relDiff(m.flow.flow3(i, j, k), q), 1e-11) << c.name << " k " << k;
                }
    }
}

// A cubic pressure along i shows which gradient formula each face uses: the
// one-sided formulas are exact for it, the central one is not. With u = 0,
// A = 1, invAP = 1 and relaxVelocity 0.8 the flux is 1250 times
// wE gE + wP gP - dp.
TEST(Waterflow, GradientsNextToEndsWallsAndJoints) {
    struct Case {
        const char* name;
        int X;
        int wallLowOf3;   // WallI of cell 3 (its low face a wall)
        int wallHighOf4;  // WallI of cell 4
        int joint4;       // ISkjotMB of node line 4
        double face2, face3, face4;
    };
    // p = i^3: at face 3 the central gradients 28 and 49 against a jump of 37
    // leave 1.5; a one-sided gradient of cell 3 (25) or cell 4 (46) leaves 0.
    const Case cases[] = {
        {"plain", 5, 0, 0, 0, 0.0, 1875.0, 0.0},
        {"two interior cells", 3, 0, 0, 0, 0.0, 0.0, 0.0},
        {"wall below cell 3", 5, 1, 0, 0, 0.0, 0.0, 0.0},
        {"wall above cell 4", 5, 0, -1, 0, 0.0, 0.0, 0.0},
        {"joint on node line 4", 5, 0, 0, 1, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Model m;
        makeBox(m, c.X, 3, 3, 1.0, 1.0, 1.0);
        m.scratch.invAP.fill(1.0);
        for (int i = 0; i <= c.X + 1; ++i)
            for (int j = 0; j <= 4; ++j)
                for (int k = 0; k <= 4; ++k) m.flow.Pres(i, j, k) = double(i) * i * i;
        if (c.X >= 4) {
            for (int j = 2; j <= 3; ++j)
                for (int k = 2; k <= 3; ++k) {
                    m.grid.WallI(3, j, k) = c.wallLowOf3;
                    m.grid.WallI(4, j, k) = c.wallHighOf4;
                }
            m.grid.ISkjotMB(4) = c.joint4;
        }
        waterflow(m, kRelaxVelocity);
        for (int j = 2; j <= 3; ++j)
            for (int k = 2; k <= 3; ++k) {
                // The wall pass clears the face under a low wall and above a high one.
                const double f2 = c.wallLowOf3 == 1 ? 0.0 : c.face2;
                EXPECT_NEAR(m.flow.flow1(2, j, k), f2, 1e-9) << c.name;
                if (c.X >= 5) {
                    EXPECT_NEAR(m.flow.flow1(3, j, k), c.face3, 1e-9) << c.name;
                    const double f4 = c.wallHighOf4 == -1 ? 0.0 : c.face4;
                    EXPECT_NEAR(m.flow.flow1(4, j, k), f4, 1e-9) << c.name;
                }
            }
    }
}

// The same cubic along j and k goes through the j and k passes.
TEST(Waterflow, GradientsAlongJAndK) {
    Model m;
    makeBox(m, 3, 5, 5, 1.0, 1.0, 1.0);
    m.scratch.invAP.fill(1.0);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 6; ++j)
            for (int k = 0; k <= 6; ++k) m.flow.Pres(i, j, k) = double(j) * j * j + 2.0 * k * k * k;
    waterflow(m, kRelaxVelocity);
    for (int i = 2; i <= 3; ++i)
        for (int o = 2; o <= 5; ++o) {
            EXPECT_NEAR(m.flow.flow2(i, 2, o), 0.0, 1e-9);
            EXPECT_NEAR(m.flow.flow2(i, 3, o), 1875.0, 1e-9);
            EXPECT_NEAR(m.flow.flow2(i, 4, o), 0.0, 1e-9);
            EXPECT_NEAR(m.flow.flow3(i, o, 2), 0.0, 1e-9);
            EXPECT_NEAR(m.flow.flow3(i, o, 3), 3750.0, 1e-9);
            EXPECT_NEAR(m.flow.flow3(i, o, 4), 0.0, 1e-9);
        }
}

// Unequal cells: each cell's value is weighted by the other cell's half
// size, and the factors of the smoothing term scale it as written.
TEST(Waterflow, WeightsAndFactors) {
    Model m;
    makeBox(m, 5, 3, 3, 1.0, 1.0, 1.0);
    for (int j = 0; j <= 4; ++j)
        for (int k = 0; k <= 4; ++k) {
            m.grid.m_dist_x(3, j, k) = 1.0;
            m.grid.m_dist_x(4, j, k) = 0.5;
            m.flow.xvel(3, j, k) = 1.0;
            m.flow.xvel(4, j, k) = 4.0;
            m.flow.yvel(3, j, k) = 5.0;  // along the face: no flux
            m.scratch.invAP(3, j, k) = 3.0;
            m.scratch.invAP(4, j, k) = 6.0;
            for (int i = 0; i <= 6; ++i) m.flow.Pres(i, j, k) = double(i) * i * i;
            m.grid.m_ar_x(3, j, k) = 2.0;
        }
    m.input.RelaxRhieChow = 0.5;
    const double relaxVelocity = 0.5;
    waterflow(m, relaxVelocity);
    // wP = 0.5 / 1.5, wE = 1 / 1.5: u = 3 and invAP = 5; the gradients 28
    // and 49 interpolate to 42 against a jump of 37, times 0.5 * 2^2 * 5 / 0.5;
    // velocity flux 2 * 3.
    EXPECT_NEAR(m.flow.flow1(3, 2, 2), 1000.0 * (6.0 + 5.0 * 0.5 * 4.0 * 5.0 / 0.5), 1e-7);

    m.input.RelaxRhieChow = 0.0;
    waterflow(m, relaxVelocity);
    EXPECT_NEAR(m.flow.flow1(3, 2, 2), 6000.0, 1e-9);
}

// Boundary faces carry the velocity of the boundary layer along the face
// vector, with no smoothing term.
TEST(Waterflow, BoundaryFaces) {
    const int X = 4, Y = 4, Z = 4;
    Model m;
    makeBox(m, X, Y, Z, 1.0, 2.0, 0.5);
    fillFields(m);
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j)
            for (int k = 0; k <= Z + 1; ++k) m.flow.Pres(i, j, k) = double(i * i * j + k * k * k);
    const double c = 0.6, s = 0.8;
    for (int j = 0; j <= Y + 1; ++j) {
        m.grid.m_vec_x(1, j, 0) = c;
        m.grid.m_vec_x(1, j, 1) = s;
        m.grid.m_vec_x(X, j, 0) = s;
        m.grid.m_vec_x(X, j, 1) = -c;
    }
    for (int i = 0; i <= X + 1; ++i) {
        m.grid.m_vec_y(i, 1, 0) = -s;
        m.grid.m_vec_y(i, 1, 1) = c;
        for (int j = 0; j <= Y + 1; ++j) {
            m.grid.m_vec_z(i, j, 1, 0) = 0.0;
            m.grid.m_vec_z(i, j, 1, 1) = c;
            m.grid.m_vec_z(i, j, 1, 2) = s;
            // Boundary faces of their own size, so that the face used shows.
            m.grid.m_ar_z(i, j, 1) = 3.0;
            m.grid.m_ar_z(i, j, Z) = 4.0;
            for (int k = 0; k <= Z + 1; ++k) {
                m.grid.m_ar_x(1, j, k) = 5.0;
                m.grid.m_ar_x(X, j, k) = 6.0;
                m.grid.m_ar_y(i, 1, k) = 7.0;
                m.grid.m_ar_y(i, Y, k) = 8.0;
            }
        }
    }
    waterflow(m, kRelaxVelocity);
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            EXPECT_DOUBLE_EQ(m.flow.flow1(1, j, k),
                             1000.0 * 5.0 * (m.flow.xvel(1, j, k) * c + m.flow.yvel(1, j, k) * s));
            EXPECT_DOUBLE_EQ(
                m.flow.flow1(X, j, k),
                1000.0 * 6.0 * (m.flow.xvel(X + 1, j, k) * s - m.flow.yvel(X + 1, j, k) * c));
        }
    for (int i = 2; i <= X; ++i)
        for (int o = 2; o <= Z; ++o) {
            EXPECT_DOUBLE_EQ(m.flow.flow2(i, 1, o),
                             1000.0 * 7.0 * (-m.flow.xvel(i, 1, o) * s + m.flow.yvel(i, 1, o) * c));
            EXPECT_DOUBLE_EQ(m.flow.flow2(i, Y, o), 1000.0 * 8.0 * m.flow.yvel(i, Y + 1, o));
        }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            EXPECT_DOUBLE_EQ(m.flow.flow3(i, j, 1),
                             1000.0 * 3.0 * (m.flow.yvel(i, j, 1) * c + m.flow.zvel(i, j, 1) * s));
            EXPECT_DOUBLE_EQ(m.flow.flow3(i, j, Z), 1000.0 * 4.0 * m.flow.zvel(i, j, Z + 1));
        }
}

// The wall pass comes last: every face next to a wall flag carries nothing,
// whatever the velocities and pressures.
TEST(Waterflow, WallFacesCarryNoFlux) {
    const int X = 5, Y = 4, Z = 4;
    Model m;
    makeBox(m, X, Y, Z, 1.0, 1.0, 1.0, BoxOptions{0, 0, true});
    fillFields(m);
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j)
            for (int k = 0; k <= Z + 1; ++k) m.flow.Pres(i, j, k) = double(i * j * k);
    // An internal wall on node line 3 (high face of the cells 3) and a roof
    // over column (4, 3).
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) m.grid.WallI(3, j, k) = -1;
    m.grid.WallK(4, 3, Z) = -1;
    markWalls(m);
    waterflow(m, kRelaxVelocity);
    for (int i = 2; i <= X; ++i)
        for (int k = 2; k <= Z; ++k) {
            EXPECT_EQ(m.flow.flow2(i, 1, k), 0.0);
            EXPECT_EQ(m.flow.flow2(i, Y, k), 0.0);
        }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) EXPECT_EQ(m.flow.flow3(i, j, 1), 0.0);
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) EXPECT_EQ(m.flow.flow1(3, j, k), 0.0);
    EXPECT_EQ(m.flow.flow3(4, 3, Z), 0.0);
    // Faces away from the walls do carry water.
    EXPECT_NE(m.flow.flow1(2, 3, 3), 0.0);
    EXPECT_NE(m.flow.flow2(3, 2, 3), 0.0);
    EXPECT_NE(m.flow.flow3(3, 3, 2), 0.0);
}

// Multi-block grid: the side faces of cross-sections 3 (side j = 1) and 4
// (side j = ynumber+1) open to the branch cells (6, 2) and (6, 4) behind the
// joint on node line 5, and the joint face takes the fixed joint flux.
// Unit cells, invAP = 1: a flux is 1000 (velocity flux + 1.25 (wE gE + wP
// gP - dp)).
TEST(Waterflow, SideJointsAndJointFaces) {
    const int X = 8, Y = 4, Z = 3;
    Model m;
    makeBox(m, X, Y, Z, 1.0, 1.0, 1.0, BoxOptions{1, 0, false});
    m.input.MBSkjot[1] = 5;
    m.grid.ISkjotMB(5) = 1;
    m.grid.Pj1MultiBlock(3, 0) = 6;
    m.grid.Pj1MultiBlock(3, 1) = 2;
    m.grid.Pj2MultiBlock(4, 0) = 6;
    m.grid.Pj2MultiBlock(4, 1) = 4;
    m.scratch.invAP.fill(1.0);
    for (int k = 0; k <= Z + 1; ++k) {
        m.flow.Pres(3, 2, k) = 2.0;
        m.flow.Pres(7, 2, k) = 1.0;
        m.flow.Pres(3, 3, k) = 4.0;
        m.flow.Pres(6, 2, k) = 3.0;
        m.flow.Pres(4, 4, k) = 1.0;
        m.flow.Pres(4, 3, k) = 2.0;
        m.flow.Pres(4, 2, k) = 5.0;
        m.flow.Pres(6, 4, k) = 4.0;
        m.flow.Pres(7, 4, k) = 3.0;
        m.flow.yvel(6, 2, k) = 0.2;
        m.flow.yvel(3, 2, k) = 0.4;
        for (int j = 0; j <= Y + 1; ++j) m.flow.MBFlow(1, 0, j, k) = 7.0 + j + 0.1 * k;
    }
    waterflow(m, kRelaxVelocity);
    for (int k = 2; k <= Z; ++k) {
        // Side j = 1 of cross-section 3.
        EXPECT_NEAR(m.flow.flow2(3, 1, k), 2175.0, 1e-9);
        EXPECT_NEAR(m.flow.flow2(3, 2, k), -2612.5, 1e-9);
        EXPECT_NEAR(m.flow.flow1(6, 2, k), 1250.0, 1e-9);
        // Side j = ynumber+1 of cross-section 4.
        EXPECT_NEAR(m.flow.flow2(4, 3, k), 625.0, 1e-9);
        EXPECT_NEAR(m.flow.flow2(4, 4, k), -2500.0, 1e-9);
        EXPECT_NEAR(m.flow.flow1(6, 4, k), 625.0, 1e-9);
        for (int j = 2; j <= Y; ++j) EXPECT_DOUBLE_EQ(m.flow.flow1(5, j, k), 7.0 + j + 0.1 * k);
    }
}

// Without the log the fluxes are computed as with it.
TEST(Waterflow, FluxesWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeBox(m, d.path(), 4, 4, 4, 1.0, 1.0, 1.0);
    makeBox(with, 4, 4, 4, 1.0, 1.0, 1.0);
    for (Model* x : {&m, &with}) {
        fillFields(*x);
        x->flow.flow1.fill(-3.0);
    }
    m.workdir = d.file("missing");
    waterflow(m, kRelaxVelocity);
    waterflow(with, kRelaxVelocity);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.flow.flow1(2, 2, 2), -3.0);
    EXPECT_EQ(m.flow.flow1(2, 2, 2), with.flow.flow1(2, 2, 2));
    EXPECT_EQ(m.flow.flow1(1, 3, 3), with.flow.flow1(1, 3, 3));
    EXPECT_FALSE(tarno::test::logLost(m));
}
