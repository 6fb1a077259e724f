#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flow/flow.h"
#include "support/fluxbox.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::noExit;
using tarno::test::TempDir;
using tarno::test::fluxbox::BoxOptions;
using tarno::test::fluxbox::makeBox;
using tarno::test::fluxbox::markWalls;

namespace {

// An open channel of 4 x 3 x 3 cells: bed under k = 2, side walls at j = 2
// and j = 4, so column j = 3 touches the bed only. Cell sizes 1 x dy x dz.
// The log is kept in memory unless a folder is given.
void channel(Model& m, double dy, double dz, const std::string& dir = "") {
    makeBox(m, dir, 5, 4, 4, 1.0, dy, dz, BoxOptions{0, 0, true});
    m.flow.kinen.fill(0.01);
}

// Friction factor of the log law: 31.62 sqrt(300 k) kappa / L.
double friction(double k, double kappa, double L) {
    return 31.62 * std::sqrt(300.0 * k) * kappa / L;
}

}  // namespace

// A bed cell 0.05 m above the bed: ks = 0.05 gives L = ln 30; ks = 2 gives
// ln 0.75 < 1, so L = 1; sediment in the bottom cell damps kappa.
TEST(Wall, BedLogLawFactor) {
    struct Case {
        double ks, conc, L, kappa;
    };
    const Case cases[] = {
        {0.05, 0.0, std::log(30.0), 0.4},
        {2.0, 0.0, 1.0, 0.4},
        {0.05, 0.4, std::log(30.0), 0.2},
    };
    for (const Case& c : cases) {
        Model m;
        channel(m, 1.0, 0.1);
        m.grid.Xks.fill(c.ks);
        m.sediment.conc(3, 3, 2, 0) = c.conc;
        m.flow.xvel.fill(0.7);
        const double cf = friction(0.01, c.kappa, c.L);
        wall(m, EquationKind::U);
        // Flat bed, vector (0, 0, 1): the u source is 0, the whole c A u acts.
        EXPECT_NEAR(m.scratch.wap(3, 3, 2), cf * 1.0, 1e-12) << c.ks;
        EXPECT_EQ(m.scratch.source(3, 3, 2), 0.0);
        // k: dissipation 164.3 sqrt(k) L / kappa / d V, production c U^2 / d V.
        wall(m, EquationKind::K);
        const double V = 2.0 * 1.0 * 0.05;
        EXPECT_NEAR(m.scratch.wap(3, 3, 2), 164.3 * 0.1 * c.L / c.kappa / 0.05 * V, 1e-9);
        EXPECT_NEAR(m.scratch.source(3, 3, 2), cf * 0.49 / 0.05 * V, 1e-12);
        // epsilon fixed at 0.1643 k^1.5 / (kappa d).
        wall(m, EquationKind::Epsilon);
        EXPECT_EQ(m.scratch.wap(3, 3, 2), 1e30);
        EXPECT_NEAR(m.scratch.source(3, 3, 2) / m.scratch.wap(3, 3, 2),
                    0.1643 * 0.001 / (c.kappa * 0.05), 1e-15);
    }
}

// A corner cell 0.1 m from the bed and 0.3 m from the side wall: wall takes
// the bed only, wallall adds the side wall with the wall roughness; the w
// equation gets no side-wall friction.
TEST(Wall, CornerCellNearestAndAllWalls) {
    Model m;
    channel(m, 0.6, 0.2);
    m.grid.Xks.fill(0.01);
    m.flow.XksWall = 0.02;
    m.flow.xvel.fill(0.5);
    m.flow.yvel.fill(0.3);
    m.flow.zvel.fill(0.1);
    const double Abed = 0.6, Aside = 0.2;
    const double cBed = friction(0.01, 0.4, std::log(30.0 * 0.1 / 0.01));
    const double cSide = friction(0.01, 0.4, std::log(30.0 * 0.3 / 0.02));

    struct Case {
        int eq;
        bool all;
        double wap, source;
    };
    // Side wall at j = 2: face on node line 1, vector (0, 1); bed vector (0, 0, 1).
    const Case cases[] = {
        {1, false, cBed * Abed, 0.0},
        {2, false, cBed * Abed, 0.0},
        {3, false, cBed * Abed, cBed * Abed * 0.1},
        {1, true, cBed * Abed + cSide * Aside, 0.0},
        {2, true, cBed * Abed + cSide * Aside, cSide * Aside * 0.3},
        {3, true, cBed * Abed, cBed * Abed * 0.1},
    };
    for (const Case& c : cases) {
        m.scratch.wap.fill(7.0);
        m.scratch.source.fill(7.0);
        if (c.all)
            wallall(m, static_cast<EquationKind>(c.eq));
        else
            wall(m, static_cast<EquationKind>(c.eq));
        EXPECT_NEAR(m.scratch.wap(3, 2, 2), c.wap, 1e-12) << c.eq << c.all;
        EXPECT_NEAR(m.scratch.source(3, 2, 2), c.source, 1e-12) << c.eq << c.all;
        // Cells without a wall are left alone.
        EXPECT_EQ(m.scratch.wap(3, 3, 3), 7.0);
    }

    // k and epsilon: wallall sums both walls, epsilon becomes their mean.
    wallall(m, EquationKind::K);
    const double V = 2.0 * 0.6 * 0.1, U2 = 0.25 + 0.09 + 0.01;
    const double Lb = std::log(30.0 * 0.1 / 0.01), Ls = std::log(30.0 * 0.3 / 0.02);
    EXPECT_NEAR(m.scratch.wap(3, 2, 2), 164.3 * 0.1 * (Lb / 0.4 / 0.1 + Ls / 0.4 / 0.3) * V, 1e-9);
    EXPECT_NEAR(m.scratch.source(3, 2, 2), (cBed / 0.1 + cSide / 0.3) * U2 * V, 1e-12);
    wallall(m, EquationKind::Epsilon);
    EXPECT_EQ(m.scratch.wap(3, 2, 2), 2e30);
    const double eBed = 0.1643168 * 0.001 / (0.4 * 0.1), eSide = 0.1643168 * 0.001 / (0.4 * 0.3);
    EXPECT_NEAR(m.scratch.source(3, 2, 2) / m.scratch.wap(3, 2, 2), 0.5 * (eBed + eSide), 1e-15);
}

// The wall face of the nearest wall: on equal distances the i face wins,
// then the j face; the sign of the flag picks the lower or the upper face.
TEST(Wall, FaceOfTheNearestWall) {
    Model m;
    makeBox(m, 5, 4, 4, 1.0, 1.0, 1.0);
    m.flow.kinen.fill(0.04);
    // Distinct areas per face so that the chosen one shows.
    for (int j = 0; j <= 5; ++j)
        for (int k = 0; k <= 5; ++k) {
            m.grid.m_ar_x(2, j, k) = 2.0;
            m.grid.m_ar_x(3, j, k) = 3.0;
        }
    m.grid.m_ar_y(3, 2, 2) = 4.0;
    m.grid.m_ar_y(3, 3, 2) = 5.0;
    m.grid.m_ar_z(4, 3, 2) = 6.0;
    m.grid.m_ar_z(4, 3, 3) = 7.0;
    // (3, 3, 3): walls on three faces at equal distances, the i face wins;
    // (3, 3, 2): j and k walls, the j face wins.
    m.grid.WallI(3, 3, 3) = 1;
    m.grid.WallJ(3, 3, 3) = -1;
    m.grid.WallK(3, 3, 3) = -1;
    m.grid.WallI(3, 4, 4) = -1;
    m.grid.WallJ(3, 3, 2) = -1;
    m.grid.WallK(3, 3, 2) = 1;
    m.grid.WallK(4, 3, 3) = -1;
    markWalls(m);
    wall(m, EquationKind::U);
    const double c = friction(0.04, 0.4, std::log(30.0 * 0.5 / 0.01));
    EXPECT_NEAR(m.scratch.wap(3, 3, 3), c * 2.0, 1e-12);  // node line 2
    EXPECT_NEAR(m.scratch.wap(3, 4, 4), c * 3.0, 1e-12);  // node line 3
    EXPECT_NEAR(m.scratch.wap(3, 3, 2), c * 5.0, 1e-12);  // node line 3 of j; k = 2 uses Xks
    EXPECT_NEAR(m.scratch.wap(4, 3, 3), c * 7.0, 1e-12);  // level 3
}

// wallall raises k to 1e-9 (no root of a negative k); a velocity straight into
// the bed gets no net friction, since the source gives the normal part back.
TEST(Wall, WallallClipsKAndKeepsNormalFlow) {
    Model m;
    channel(m, 1.0, 0.1);
    m.flow.kinen.fill(-0.5);
    m.flow.zvel.fill(-0.2);
    wallall(m, EquationKind::W);
    const double c = friction(1e-9, 0.4, std::log(30.0 * 0.05 / 0.01));
    EXPECT_NEAR(m.scratch.wap(3, 3, 2), c * 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(m.scratch.source(3, 3, 2), m.scratch.wap(3, 3, 2) * -0.2);
    wallall(m, EquationKind::K);
    EXPECT_TRUE(std::isfinite(m.scratch.wap(3, 3, 2)));
    EXPECT_GT(m.scratch.wap(3, 3, 2), 0.0);
}

// A cell with a wall distance below 1e-10 ends the process with the numerical-stop code;
// for k the log names the cell.
TEST(Wall, DegenerateWallDistanceEndsTheRun) {
    for (int eq : {1, 5}) {
        Model m;
        channel(m, 1.0, 0.1);
        m.grid.m_dist_z(4, 3, 2) = 1e-11;
        EXPECT_EQ(exitCodeOf([&] { wall(m, static_cast<EquationKind>(eq)); }),
                  code(ExitCode::NumericalStop));
        const std::string log = m.runtime.log.text();
        EXPECT_NE(log.find("Error, too small Mdist in wall\n"), std::string::npos);
        EXPECT_EQ(log.find("Mdist(4,3,2,5) = 1.000000e-11\n") != std::string::npos, eq == 5);
    }
}

// An equation number outside 1, 2, 3, 5, 6 ends the process with the numerical-stop code
// in both variants.
TEST(Wall, UnexpectedEquationEndsTheRun) {
    for (int eq : {0, 4, 7}) {
        for (bool all : {false, true}) {
            Model m;
            channel(m, 1.0, 0.1);
            EXPECT_EQ(exitCodeOf([&] {
                          if (all)
                              wallall(m, static_cast<EquationKind>(eq));
                          else
                              wall(m, static_cast<EquationKind>(eq));
                      }),
                      code(ExitCode::NumericalStop));
            EXPECT_NE(
                m.runtime.log.text().find("Error in wall, Equation = " + std::to_string(eq) + "\n"),
                std::string::npos);
        }
    }
}

// The watch line on cell (21, 2, 2) of a long grid.
TEST(Wall, LargeSourceInWatchedCellIsLogged) {
    for (double s : {20000.0, 5000.0}) {
        Model m;
        makeBox(m, 21, 3, 3, 1.0, 1.0, 1.0);
        m.scratch.source(21, 2, 2) = s;
        EXPECT_EQ(exitCodeOf([&] { wall(m, EquationKind::U); }), noExit);
        const std::string log = m.runtime.log.text();
        if (s > 10000.0)
            EXPECT_NE(log.find("in wall-1, source(21,2,2)=2.000000e+04\n"), std::string::npos);
        else
            EXPECT_EQ(log.find("in wall-1"), std::string::npos);
    }
}

// Without the log the wall routines go on to their work: an equation
// without a wall law still ends the run, with its reason.
TEST(Wall, WithoutTheLogTheWorkGoesOn) {
    for (bool all : {false, true}) {
        TempDir d;
        Model m;
        channel(m, 1.0, 0.1, d.path());
        m.scratch.wap.fill(-1.0);
        m.workdir = d.file("missing");
        EXPECT_EQ(exitCodeOf([&] {
                      if (all)
                          wallall(m, EquationKind::PressureCorrection);
                      else
                          wall(m, EquationKind::PressureCorrection);
                  }),
                  code(ExitCode::NumericalStop));
        EXPECT_TRUE(tarno::test::logLost(m));
    }
}
