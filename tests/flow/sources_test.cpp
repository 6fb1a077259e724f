#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "flow/flow.h"
#include "support/fluxbox.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::noExit;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;
using tarno::test::fluxbox::BoxOptions;
using tarno::test::fluxbox::makeBox;

namespace {

double runPressure(Model& m, int eq, int i, int j, int k) {
    m.scratch.source.fill(0.0);
    pressure_source(m, static_cast<EquationKind>(eq));
    return m.scratch.source(i, j, k);
}

}  // namespace

// A linear pressure a i + b j + c k on a grid of uniform cells gives the force
// -dp/dx V in every cell, next to the ends too, on single-block grids (two
// faces averaged, doubled one-sided differences) and multi-block grids (one
// face, plain differences) alike; a uniform pressure gives nothing.
TEST(PressureSource, LinearAndUniformPressure) {
    struct Case {
        double a, b, c;
    };
    const Case cases[] = {{0, 0, 0}, {3, 0, 0}, {0, -7, 0}, {0, 0, 9.81}, {1.5, 2, -4}};
    const int X = 5, Y = 4, Z = 4;
    const double dx = 2.0, dy = 1.0, dz = 0.5;
    for (int mb : {0, 1})
        for (const Case& c : cases) {
            Model m;
            makeBox(m, X, Y, Z, dx, dy, dz, BoxOptions{mb, 0, false});
            for (int i = 0; i <= X + 1; ++i)
                for (int j = 0; j <= Y + 1; ++j)
                    for (int k = 0; k <= Z + 1; ++k)
                        m.flow.Pres(i, j, k) = 1000.0 + c.a * i + c.b * j + c.c * k;
            const double expected[4] = {0.0, -dy * dz * c.a, -dx * dz * c.b, -dx * dy * c.c};
            for (int eq = 1; eq <= 3; ++eq) {
                m.scratch.source.fill(0.0);
                pressure_source(m, static_cast<EquationKind>(eq));
                for (int i = 2; i <= X; ++i)
                    for (int j = 2; j <= Y; ++j)
                        for (int k = 2; k <= Z; ++k)
                            EXPECT_NEAR(m.scratch.source(i, j, k), expected[eq], 1e-9)
                                << "MB " << mb << " eq " << eq << " cell " << i << j << k;
            }
        }
}

// Walls, joints and joint partners change the difference along i (pressure
// p = i^2 over unit cells, cell 3: central 16 - 4 = 12 per two cells).
TEST(PressureSource, OneSidedAndPartnerDifferencesAlongI) {
    struct Case {
        const char* name;
        int mb, wallI, joint, partner;
        double source;  // of the u equation in cell (3, 3, 3)
    };
    const Case cases[] = {
        {"single, central", 0, 0, 0, 0, -6.0},
        {"single, low wall", 0, 1, 0, 0, -7.0},    // 2 (16 - 9) / 2 faces
        {"single, high wall", 0, -1, 0, 0, -5.0},  // 2 (9 - 4)
        {"multi, central", 1, 0, 0, 0, -6.0},
        {"multi, low wall", 1, 1, 0, 0, -7.0},
        {"multi, high wall", 1, -1, 0, 0, -5.0},
        {"multi, joint line", 1, 0, 1, 0, -5.0},
        {"multi, upstream partner", 1, 0, 0, 1, 10.0},  // 0.5 (16 - 36)
    };
    for (const Case& c : cases) {
        Model m;
        makeBox(m, 6, 4, 4, 1.0, 1.0, 1.0, BoxOptions{c.mb, 0, false});
        for (int i = 0; i <= 7; ++i)
            for (int j = 0; j <= 5; ++j)
                for (int k = 0; k <= 5; ++k) m.flow.Pres(i, j, k) = double(i) * i;
        m.grid.WallI(3, 3, 3) = c.wallI;
        m.grid.ISkjotMB(3) = c.joint;
        if (c.partner) {
            m.grid.Pi1MultiBlock(3, 3, 0) = 6;
            m.grid.Pi1MultiBlock(3, 3, 1) = 2;
        }
        EXPECT_NEAR(runPressure(m, 1, 3, 3, 3), c.source, 1e-12) << c.name;
    }
}

// Along j on a multi-block grid the partner across a joined side replaces the
// missing neighbour (pressure p = j^2, partner pressures 10 and 20).
TEST(PressureSource, SidePartnersAlongJ) {
    for (bool joined : {false, true}) {
        Model m;
        makeBox(m, 6, 4, 4, 1.0, 1.0, 1.0, BoxOptions{1, 0, false});
        for (int i = 0; i <= 7; ++i)
            for (int j = 0; j <= 5; ++j)
                for (int k = 0; k <= 5; ++k) m.flow.Pres(i, j, k) = double(j) * j;
        for (int k = 0; k <= 5; ++k) {
            m.flow.Pres(6, 2, k) = 10.0;
            m.flow.Pres(6, 4, k) = 20.0;
        }
        if (joined) {
            m.grid.Pj1MultiBlock(3, 0) = 6;
            m.grid.Pj1MultiBlock(3, 1) = 2;
            m.grid.Pj2MultiBlock(3, 0) = 6;
            m.grid.Pj2MultiBlock(3, 1) = 4;
        }
        pressure_source(m, EquationKind::V);
        // Joined: 0.5 (9 - 10) and 0.5 (20 - 9); else 9 - 4 and 16 - 9.
        EXPECT_NEAR(m.scratch.source(3, 2, 3), joined ? 0.5 : -5.0, 1e-12);
        EXPECT_NEAR(m.scratch.source(3, 4, 3), joined ? -5.5 : -7.0, 1e-12);
    }
}

TEST(PressureSource, UnexpectedEquationEndsTheRun) {
    for (int mb : {0, 1})
        for (int eq : {0, 4, 5, 6}) {
            Model m;
            makeBox(m, 4, 4, 4, 1.0, 1.0, 1.0, BoxOptions{mb, 0, false});
            EXPECT_EQ(exitCodeOf([&] { pressure_source(m, static_cast<EquationKind>(eq)); }),
                      code(ExitCode::NumericalStop));
            EXPECT_NE(m.runtime.log.text().find("Error for pressure gradient calculation"),
                      std::string::npos);
        }
}

// Without the log the pressure gradient enters the source as with it.
TEST(PressureSource, WorkDoneWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeBox(m, d.path(), 4, 4, 4, 1.0, 1.0, 1.0);
    makeBox(with, 4, 4, 4, 1.0, 1.0, 1.0);
    for (Model* x : {&m, &with}) {
        x->flow.Pres(3, 3, 3) = 5.0;
    }
    m.workdir = d.file("missing");
    pressure_source(m, EquationKind::U);
    pressure_source(with, EquationKind::U);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.scratch.source(2, 3, 3), 0.0);
    EXPECT_EQ(m.scratch.source(2, 3, 3), with.scratch.source(2, 3, 3));
    EXPECT_FALSE(tarno::test::logLost(m));
}

namespace {

// Porous-bed grid: 3 x 3 columns of 5 cells, 0.25 m high, so the cell levels
// (tops) are 0.25, 0.5, ..., 1.25; cell volume 0.25; k = 0.01, u = -0.5.
constexpr int PX = 4, PY = 4, PZ = 6;
constexpr double kV = 0.25, kH = 0.25;

void porousBox(Model& m, const TempDir& d, const std::string& file, double shift = 0.0) {
    makeBox(m, d.path(), PX, PY, PZ, 1.0, 1.0, 0.25, BoxOptions{0, 1, false});
    for (int i = 0; i <= PX + 1; ++i)
        for (int j = 0; j <= PY + 1; ++j)
            for (int k = 0; k <= PZ + 1; ++k) m.grid.zval(i, j, k) += shift;
    m.flow.kinen.fill(0.01);
    m.flow.xvel.fill(-0.5);
    m.flow.yvel.fill(0.3);
    m.flow.zvel.fill(0.1);
    m.flow.Iter = 1;
    writeFile(d.file("POROSITY"), file);
}

void runExtra(Model& m, int eq) {
    m.scratch.wap.fill(0.0);
    m.scratch.source.fill(0.0);
    extra_source(m, static_cast<EquationKind>(eq));
}

// Friction at the gravel top: 31.62 sqrt(300 k) kappa A / ln 30.
const double kTopFriction = 31.62 * std::sqrt(3.0) * 0.4 * 1.0 / std::log(30.0);

double resistance(double np, double u) {
    const double R = (1.0 - np) / (np * np * np + 1e-7);
    return std::fabs(3000.0 * R * kV * u / 0.01);
}

}  // namespace

// Velocity equations: the top porous cell gets a wall friction, the cells
// below a resistance from the interpolated porosity (at least 0.1).
TEST(ExtraSource, VelocityResistance) {
    struct Case {
        const char* name;
        const char* file;
        double np;  // porosity of cell k = 2 (level 0.25)
    };
    const double t = -0.125 / (-0.25 + 1e-6);
    const Case cases[] = {
        {"interpolated", "POROSITY FILE\nP 3 3 0 0.125 0.375 0.625 0.3 0.4 0.5 0.6\n",
         (1.0 - t) * 0.5 + t * 0.4},
        {"raised to 0.1", "P 3 3 0 0.125 0.375 0.625 0.05 0.05 0.05 0.05\n", 0.1},
        {"below the lowest level", "P 3 3 0.3 0.4 0.5 0.625 0.5 0.5 0.5 0.5\n", 0.1},
    };
    for (const Case& c : cases) {
        TempDir d;
        Model m;
        porousBox(m, d, c.file);
        for (int eq = 1; eq <= 3; ++eq) {
            runExtra(m, eq);
            const double phi = eq == 1 ? -0.5 : eq == 2 ? 0.3 : 0.1;
            EXPECT_NEAR(m.scratch.wap(3, 3, 3), kTopFriction, 1e-12) << c.name;
            EXPECT_NEAR(m.scratch.wap(3, 3, 2), resistance(c.np, phi), 1e-9 * resistance(c.np, phi))
                << c.name;
            for (int k = 4; k <= PZ; ++k) EXPECT_EQ(m.scratch.wap(3, 3, k), 0.0);
            EXPECT_EQ(m.scratch.source(3, 3, 2), 0.0);
            // Columns without a record have no porous bed.
            EXPECT_EQ(m.scratch.wap(2, 3, 2), 0.0);
            m.flow.Iter = 2;
        }
        EXPECT_NE(readFile(d.file("boogie")).find("Have read porosity file\n"), std::string::npos);
    }
}

// k: the wall law of k at the gravel top with the cell height as distance;
// k held at 0.02 below. epsilon: fixed up to the cell at the top level, a cell
// exactly at L3 included, which the velocity pass does not count as porous.
TEST(ExtraSource, TurbulenceAndTheTopLevel) {
    TempDir d;
    Model m;
    porousBox(m, d,
              "P 3 3 0 0.1 0.2 0.75\nP 2 2 0 0.1 0.2 0.5 0.4 0.4 0.4 0.4\n"
              "0.4 0.4 0.4 0.4\n");
    // The first record lacks its porosities ("P" of the next record is not a
    // number): it is dropped whole, and the rest is still read.
    EXPECT_EQ(exitCodeOf([&] { runExtra(m, 1); }), noExit);
    EXPECT_EQ(m.grid.LevPorosBed(3, 3, 3), 0.0);
    EXPECT_EQ(m.grid.LevPorosBed(2, 2, 3), 0.5);
    EXPECT_NE(readFile(d.file("boogie")).find("'POROSITY'"), std::string::npos);

    // Column (2, 2): top at 0.5, the level of cell 3. Velocities: only cell 2.
    EXPECT_NEAR(m.scratch.wap(2, 2, 2), kTopFriction, 1e-12);
    EXPECT_EQ(m.scratch.wap(2, 2, 3), 0.0);

    m.flow.Iter = 2;
    runExtra(m, 5);
    const double Lk = std::log(30.0) / 0.4;
    const double c = 31.62 * std::sqrt(3.0) / Lk;
    const double U2 = 0.25 + 0.09 + 0.01;
    EXPECT_NEAR(m.scratch.wap(2, 2, 2), 164.3 * 0.1 * Lk / kH * kV, 1e-9);
    EXPECT_NEAR(m.scratch.source(2, 2, 2), c * U2 / kH * kV, 1e-12);
    EXPECT_EQ(m.scratch.wap(2, 2, 3), 0.0);

    runExtra(m, 6);
    for (int k = 2; k <= 3; ++k) {
        EXPECT_EQ(m.scratch.wap(2, 2, k), 1e30);
        EXPECT_NEAR(m.scratch.source(2, 2, k) / 1e30, 0.1643168 * 0.001 / (0.4 * kH), 1e-15);
    }
    EXPECT_EQ(m.scratch.wap(2, 2, 4), 0.0);
    EXPECT_EQ(m.scratch.wap(3, 3, 2), 0.0);

    // A deeper bed: k below the top porous cell is held at 0.02.
    for (int q = 0; q < 4; ++q) m.grid.LevPorosBed(2, 2, q) = 0.25 * q + 0.1;
    runExtra(m, 5);
    EXPECT_EQ(m.scratch.wap(2, 2, 2), 1e30);
    EXPECT_DOUBLE_EQ(m.scratch.source(2, 2, 2) / m.scratch.wap(2, 2, 2), 0.02);
    // The top cell 4 is 0.25 high, whatever its level.
    EXPECT_NEAR(m.scratch.wap(2, 2, 4), 164.3 * 0.1 * Lk / kH * kV, 1e-9);

    // The pressure correction is not its business.
    runExtra(m, 4);
    EXPECT_EQ(m.scratch.wap(2, 2, 2), 0.0);
}

// A grid below level 0: the columns without a record still have no porous
// bed, while a column with one works as on a higher grid.
TEST(ExtraSource, GridBelowLevelZero) {
    TempDir d;
    Model m;
    porousBox(m, d, "P 3 3 -10 -9.875 -9.625 -9.375 0.3 0.4 0.5 0.6\n", -10.0);
    for (int eq : {1, 5, 6}) {
        runExtra(m, eq);
        for (int i = 2; i <= PX; ++i)
            for (int j = 2; j <= PY; ++j)
                for (int k = 2; k <= PZ; ++k)
                    if (i != 3 || j != 3) {
                        EXPECT_EQ(m.scratch.wap(i, j, k), 0.0) << eq;
                    }
        EXPECT_GT(m.scratch.wap(3, 3, 2), 0.0);
        EXPECT_EQ(m.scratch.wap(3, 3, 5), 0.0);
        m.flow.Iter = 2;
    }
}

// Whatever "POROSITY" holds, reading ends with the log line and stores only
// complete records of columns in range; at most 29999 characters are examined.
TEST(ExtraSource, MalformedPorosityFiles) {
    const std::string good = "P 3 3 0 0.125 0.375 0.625 0.3 0.4 0.5 0.6\n";
    struct Case {
        const char* name;
        std::string file;
        bool stored;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"truncated", "P 3 3 0 0.125 0.375", false},
        {"word among the numbers", "P 3 3 0 0.125 abc 0.625 0.3 0.4 0.5 0.6\n", false},
        {"index not a number", "P x 3 0 0.125 0.375 0.625 0.3 0.4 0.5 0.6\n", false},
        {"index too large for int", "P 99999999999 3 0 0.1 0.3 0.6 0.3 0.4 0.5 0.6\n", false},
        {"index out of range", "P 1 3 0 0.125 0.375 0.625 0.3 0.4 0.5 0.6\n", false},
        {"index beyond the grid", "P 5 3 0 0.125 0.375 0.625 0.3 0.4 0.5 0.6\n", false},
        {"value out of range", "P 3 3 0 1e999 0.375 0.625 0.3 0.4 0.5 0.6\n", false},
        {"binary", std::string("\0\xff\x01P\x80\x7fP", 7), false},
        {"skipped record first", "P 1 3 0 0 0 0 0 0 0 0\n" + good, true},
        {"within 29999 characters", std::string(29000, ' ') + good, true},
        {"beyond 29999 characters", std::string(30000, ' ') + good, false},
    };
    for (const Case& c : cases) {
        TempDir d;
        Model m;
        porousBox(m, d, c.file);
        EXPECT_EQ(exitCodeOf([&] { runExtra(m, 1); }), noExit) << c.name;
        EXPECT_NE(readFile(d.file("boogie")).find("Have read porosity file\n"), std::string::npos)
            << c.name;
        EXPECT_EQ(m.grid.LevPorosBed(3, 3, 3), c.stored ? 0.625 : 0.0) << c.name;
        EXPECT_EQ(m.grid.PorosityBed(3, 3, 0), c.stored ? 0.3 : 0.0) << c.name;
        EXPECT_EQ(m.scratch.wap(3, 3, 3) > 0.0, c.stored) << c.name;
        for (int i = 0; i <= PX + 1; ++i)
            for (int j = 0; j <= PY + 1; ++j)
                if (i != 3 || j != 3) {
                    EXPECT_EQ(m.grid.LevPorosBed(i, j, 3), 0.0) << c.name;
                }
    }
}

// Without option P the run ends with -6; without "POROSITY" with -7; the
// file is read only in the first iteration of the u equation.
TEST(ExtraSource, FailureExits) {
    {
        Model m;
        makeBox(m, PX, PY, PZ, 1.0, 1.0, 0.25);
        m.flow.Iter = 1;
        EXPECT_EQ(exitCodeOf([&] { extra_source(m, EquationKind::U); }), -6);
        EXPECT_NE(m.runtime.log.text().find("Error, bed porosity attempted calcualted when\n"
                                            "F 7 data set not marked by P\n"),
                  std::string::npos);
    }
    {
        TempDir d;
        Model m;
        porousBox(m, d, "");
        std::filesystem::remove(d.file("POROSITY"));
        EXPECT_EQ(exitCodeOf([&] { runExtra(m, 1); }), -7);
        EXPECT_NE(readFile(d.file("boogie")).find("Error, cannot open file 'POROSITY' "),
                  std::string::npos);
        // Later iterations and the other equations do not look for the file.
        m.flow.Iter = 2;
        EXPECT_EQ(exitCodeOf([&] { runExtra(m, 1); }), noExit);
        m.flow.Iter = 1;
        EXPECT_EQ(exitCodeOf([&] { runExtra(m, 5); }), noExit);
    }
}

// Without the log the routine goes on to its checks: a porosity source
// without option P still ends the run, with its reason.
TEST(ExtraSource, WithoutTheLogTheCheckStillStops) {
    TempDir d;
    Model m;
    makeBox(m, d.path(), PX, PY, PZ, 1.0, 1.0, 0.25);  // no option P
    m.flow.Iter = 1;
    m.workdir = d.file("missing");
    std::string why;
    EXPECT_EQ(exitCodeOf([&] {
                  try {
                      extra_source(m, EquationKind::U);
                  } catch (const FatalExit& e) {
                      why = e.what();
                      throw;
                  }
              }),
              code(ExitCode::PorosityFlag));
    EXPECT_TRUE(tarno::test::contains(why, "F 7 data set not marked by P")) << why;
    EXPECT_TRUE(tarno::test::logLost(m));
}
