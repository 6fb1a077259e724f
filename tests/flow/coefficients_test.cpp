#include <gtest/gtest.h>

#include "flow/flow.h"
#include "support/fluxbox.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::TempDir;
using tarno::test::fluxbox::BoxOptions;
using tarno::test::fluxbox::makeBox;
using tarno::test::fluxbox::markWalls;

namespace {

// Unit cells and gama = 1 give the conductance D = 1 on every interior face.
void unitBox(Model& m, int X, int Y, int Z, const BoxOptions& o = {}) {
    makeBox(m, X, Y, Z, 1.0, 1.0, 1.0, o);
    m.grid.gama.fill(1.0);
}

struct PowerLawCase {
    double F;  // the same flux through every face
    int equation;
    double stressDiff;
    double artDiff;
    double toHigh;  // coefficient of the cell below the face for the one above
    double toLow;   // and of the cell above for the one below
};

// Printed into the test names, which must not depend on padding bytes.
void PrintTo(const PowerLawCase& c, std::ostream* os) {
    *os << "F=" << c.F << " eq=" << c.equation << " stress=" << c.stressDiff
        << " art=" << c.artDiff;
}

class PowerLaw : public ::testing::TestWithParam<PowerLawCase> {};

}  // namespace

// Power-law weights: Pe 0 gives the full conductance, Pe 5 (1 - 0.5)^5 =
// 0.03125, Pe 10 and beyond nothing; the upwind part of the flux comes on
// top, the stress diffusion only for the velocities.
TEST_P(PowerLaw, InteriorCoefficients) {
    const PowerLawCase& c = GetParam();
    const int X = 5, Y = 5, Z = 5;
    Model m;
    unitBox(m, X, Y, Z);
    m.input.StressDiff = c.stressDiff;
    m.input.ArtDiff = c.artDiff;
    m.flow.flow1.fill(c.F);
    m.flow.flow2.fill(c.F);
    m.flow.flow3.fill(c.F);
    coeffe_flow(m, static_cast<EquationKind>(c.equation));
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                if (i < X) {
                    EXPECT_DOUBLE_EQ(m.scratch.aw(i, j, k), c.toHigh);
                }
                if (i > 2) {
                    EXPECT_DOUBLE_EQ(m.scratch.ae(i, j, k), c.toLow);
                }
                if (j < Y) {
                    EXPECT_DOUBLE_EQ(m.scratch.an(i, j, k), c.toHigh);
                }
                if (j > 2) {
                    EXPECT_DOUBLE_EQ(m.scratch.as(i, j, k), c.toLow);
                }
                if (k < Z) {
                    EXPECT_DOUBLE_EQ(m.scratch.wat(i, j, k), c.toHigh);
                }
                if (k > 2) {
                    EXPECT_DOUBLE_EQ(m.scratch.wab(i, j, k), c.toLow);
                }
            }
}

INSTANTIATE_TEST_SUITE_P(
    Peclet, PowerLaw,
    ::testing::Values(
        PowerLawCase{0.0, 1, 0.0, 0.0, 1.0, 1.0}, PowerLawCase{5.0, 1, 0.0, 0.0, 0.03125, 5.03125},
        PowerLawCase{-5.0, 5, 0.0, 0.0, 5.03125, 0.03125},
        PowerLawCase{10.0, 6, 0.0, 0.0, 0.0, 10.0}, PowerLawCase{-40.0, 1, 0.0, 0.0, 40.0, 0.0},
        // Stress diffusion: velocities only.
        PowerLawCase{0.0, 2, 0.5, 0.0, 1.5, 1.5}, PowerLawCase{10.0, 3, 0.5, 0.0, 0.5, 10.5},
        PowerLawCase{0.0, 5, 0.5, 0.0, 1.0, 1.0},
        // Artificial viscosity enlarges the conductance: D = 1.25.
        PowerLawCase{0.0, 6, 0.0, 0.25, 1.25, 1.25}));

// Face viscosity interpolated over the centre distance; the k faces conduct
// through their horizontal projection.
TEST(CoeffeFlow, ConductanceOfUnequalCellsAndSlopingFaces) {
    const int X = 5, Y = 4, Z = 4;
    Model m;
    unitBox(m, X, Y, Z);
    for (int j = 0; j <= Y + 1; ++j)
        for (int k = 0; k <= Z + 1; ++k) {
            m.grid.m_dist_x(4, j, k) = 1.0;
            m.grid.gama(4, j, k) = 4.0;
        }
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j) {
            m.grid.m_vec_z(i, j, 3, 0) = 0.6;
            m.grid.m_vec_z(i, j, 3, 2) = 0.8;
        }
    coeffe_flow(m, EquationKind::U);
    // (1.0 * 1 + 0.5 * 4) / 1.5 = 2 over a distance of 1.5.
    EXPECT_DOUBLE_EQ(m.scratch.aw(3, 2, 2), 2.0 / 1.5);
    EXPECT_DOUBLE_EQ(m.scratch.ae(4, 2, 2), 2.0 / 1.5);
    EXPECT_DOUBLE_EQ(m.scratch.wat(2, 2, 3), 0.8);
    EXPECT_DOUBLE_EQ(m.scratch.wab(2, 2, 4), 0.8);
    EXPECT_DOUBLE_EQ(m.scratch.wat(2, 2, 2), 1.0);
}

// Boundary faces: convection only, and only an incoming flux counts.
TEST(CoeffeFlow, BoundaryFacesTakeIncomingFluxOnly) {
    const int X = 4, Y = 4, Z = 4;
    for (double F : {2.0, -2.0}) {
        Model m;
        unitBox(m, X, Y, Z);
        m.flow.flow1.fill(F);
        m.flow.flow2.fill(F);
        m.flow.flow3.fill(F);
        coeffe_flow(m, EquationKind::K);
        const double in = F > 0 ? F : 0.0, out = F < 0 ? -F : 0.0;
        for (int a = 2; a <= 4; ++a)
            for (int b = 2; b <= 4; ++b) {
                EXPECT_EQ(m.scratch.ae(2, a, b), in);
                EXPECT_EQ(m.scratch.aw(X, a, b), out);
                EXPECT_EQ(m.scratch.as(a, 2, b), in);
                EXPECT_EQ(m.scratch.an(a, Y, b), out);
                EXPECT_EQ(m.scratch.wab(a, b, 2), in);
                EXPECT_EQ(m.scratch.wat(a, b, Z), out);
            }
    }
}

// Wall faces get no coefficient whatever the flux: the wall laws take over.
TEST(CoeffeFlow, WallsClearTheirCoefficients) {
    const int X = 5, Y = 4, Z = 4;
    Model m;
    unitBox(m, X, Y, Z, BoxOptions{0, 0, true});
    m.flow.flow1.fill(3.0);
    m.flow.flow2.fill(-3.0);
    m.flow.flow3.fill(3.0);
    m.grid.WallI(3, 3, 3) = 1;
    m.grid.WallI(4, 3, 3) = -1;
    m.grid.WallK(3, 3, Z) = -1;
    markWalls(m);
    coeffe_flow(m, EquationKind::U);
    for (int i = 2; i <= X; ++i)
        for (int o = 2; o <= 4; ++o) {
            EXPECT_EQ(m.scratch.as(i, 2, o), 0.0);
            EXPECT_EQ(m.scratch.an(i, Y, o), 0.0);
            EXPECT_EQ(m.scratch.wab(i, o, 2), 0.0);
        }
    EXPECT_EQ(m.scratch.ae(3, 3, 3), 0.0);
    EXPECT_EQ(m.scratch.aw(4, 3, 3), 0.0);
    EXPECT_EQ(m.scratch.wat(3, 3, Z), 0.0);
    // Next to them the coefficients stand (Pe = 3: W = 0.7^5 = 0.16807).
    EXPECT_NEAR(m.scratch.aw(3, 3, 3), 0.16807, 1e-12);
    EXPECT_NEAR(m.scratch.ae(3, 3, 4), 0.16807 + 3.0, 1e-12);
    EXPECT_NEAR(m.scratch.as(3, 3, 3), 0.16807, 1e-12);
}

// Multi-block grid: a cell next to an open side wall couples to the partner
// cell of the other block, which sees it in its i-1 slot; on a joint opening
// the joint face has no coefficient (its flux enters as a source).
TEST(CoeffeFlow, SideJointsAndJointOpenings) {
    const int X = 8, Y = 4, Z = 4;
    Model m;
    unitBox(m, X, Y, Z, BoxOptions{1, 0, false});
    m.input.MBSkjot[1] = 5;
    m.grid.Pj1MultiBlock(3, 0) = 6;
    m.grid.Pj1MultiBlock(3, 1) = 2;
    m.grid.Pj2MultiBlock(4, 0) = 6;
    m.grid.Pj2MultiBlock(4, 1) = 4;
    m.input.IONo = 1;
    m.input.IO[1].side = 11;
    m.input.IO[1].a1 = 2;
    m.input.IO[1].a2 = 3;
    m.input.IO[1].b1 = 2;
    m.input.IO[1].b2 = 99;  // beyond the grid: kept to the joint's cells
    m.flow.flow2.fill(5.0);
    coeffe_flow(m, EquationKind::U);
    for (int k = 2; k <= Z; ++k) {
        // Flux 5 from the partner (6, 2) into (3, 2).
        EXPECT_DOUBLE_EQ(m.scratch.as(3, 2, k), 5.03125);
        EXPECT_DOUBLE_EQ(m.scratch.ae(6, 2, k), 0.03125);
        // Flux 5 from (4, ynumber) into the partner (6, 4).
        EXPECT_DOUBLE_EQ(m.scratch.an(4, Y, k), 0.03125);
        EXPECT_DOUBLE_EQ(m.scratch.ae(6, 4, k), 5.03125);
        // Other side cells keep the plain boundary values.
        EXPECT_DOUBLE_EQ(m.scratch.as(4, 2, k), 5.0);
        EXPECT_DOUBLE_EQ(m.scratch.an(3, Y, k), 0.0);
        for (int j = 2; j <= 3; ++j) EXPECT_EQ(m.scratch.aw(5, j, k), 0.0);
        EXPECT_DOUBLE_EQ(m.scratch.aw(5, 4, k), 1.0);
    }
}

// Without the log the coefficients are computed as with it.
TEST(CoeffeFlow, CoefficientsWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeBox(m, d.path(), 4, 4, 4, 1.0, 1.0, 1.0);
    m.grid.gama.fill(1.0);
    unitBox(with, 4, 4, 4);
    m.scratch.aw.fill(-1.0);
    with.scratch.aw.fill(-1.0);
    m.workdir = d.file("missing");
    coeffe_flow(m, EquationKind::K);
    coeffe_flow(with, EquationKind::K);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.scratch.aw(2, 2, 2), -1.0);
    EXPECT_EQ(m.scratch.aw(2, 2, 2), with.scratch.aw(2, 2, 2));
    EXPECT_FALSE(tarno::test::logLost(m));
}
