#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "model/log.h"
#include "run/driver.h"
#include "run/statusmonitor.h"
#include "support/casemodel.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::makeBoxModel;
using tarno::test::makeChannelModel;
using tarno::test::readFile;
using tarno::test::sectionDischarges;
using tarno::test::TempDir;
using tarno::test::uniformBedLog;
using tarno::test::writeFile;

namespace {

// The run layer's replay of the bed log, on the model given to the first field.
BedLogReplay replayOn(Model& m) {
    return [&m] { return replayBedLog(m); };
}

void setList(Model& m, const std::vector<int>& list) {
    m.input.initnumber = static_cast<int>(list.size());
    for (int n = 0; n < m.input.initnumber; ++n) m.input.initarray[n + 1] = list[n];
}

// A straight box channel of 8 x Y x 5 nodes, 1 m x 1 m x dz cells, Manning
// 50, discharge Q, outlet level W and the sections listed.
void boxChannel(Model& m, int Y, double dz, double Q, double W, const std::vector<int>& list) {
    makeBoxModel(m, 8, Y, 5, 1.0, 1.0, dz);
    m.input.manning = 50;
    m.input.discharge = Q;
    m.input.level = W;
    setList(m, list);
}

// Mean velocity and hydraulic radius of section i at its present water
// level, recomputed from the nodes (bed line and surface node of the middle).
void sectionMeans(const Model& m, int i, double& V, double& R) {
    const int Z = m.grid.znumber;
    const double h = m.grid.zval(i, m.grid.ynumber / 2 + 1, Z);
    double A = 0.0, P = 0.0;
    for (int j = 1; j < m.grid.ynumber; ++j) {
        const double w = std::hypot(m.grid.xval(i, j + 1) - m.grid.xval(i, j),
                                    m.grid.yval(i, j + 1) - m.grid.yval(i, j));
        const double e = m.grid.zval(i, j + 1, 1) - m.grid.zval(i, j, 1);
        A += 0.5 * ((h - m.grid.zval(i, j, 1)) + (h - m.grid.zval(i, j + 1, 1))) * w;
        P += std::hypot(w, e);
    }
    V = m.input.discharge / A;
    R = A / P;
}

struct Outcome {
    bool fatal = false;
    int code = 0;
};

Outcome run(Model& m) {
    Outcome o;
    try {
        initial(m, replayOn(m));
    } catch (const FatalExit& e) {
        o.fatal = true;
        o.code = e.code;
    }
    return o;
}

}  // namespace

// The straight channel of the examples: the outlet carries the W 1 level, the
// water surface rises upstream with the Manning friction slope and every
// section carries the discharge with a log-law profile.
TEST(Initial, ChannelBackwaterAndProfile) {
    Model m;
    installStatusMonitor(m.runtime);
    makeChannelModel(m);
    std::vector<std::string> shown;
    m.runtime.showHook = [&, &mm = m]() {
        shown.push_back(mm.runtime.mc_program.get() + "|" + mm.runtime.mc_message.get());
    };
    const std::size_t logStart = m.runtime.log.text().size();
    initial(m, replayOn(m));

    const int X = 41, Y = 11, Z = 9, jm = 6;
    for (int j = 1; j <= Y; ++j) EXPECT_DOUBLE_EQ(m.grid.zval(X, j, Z), 1.0) << j;

    // Between listed sections the surface slope is the friction slope
    // V^2 / (M^2 R^1.333) of the two sections' mean V and R. The level
    // iteration stops when a pass changes the level by less than 1e-6; over a
    // 10 m step that leaves the slope within 1e-7 of its fixed point, so
    // 2 convergence / s is the tolerance.
    const int listed[] = {1, 11, 21, 31, 41};
    for (int n = 0; n < 4; ++n) {
        const int c = listed[n], r = listed[n + 1];
        const double s = m.grid.xval(r, jm) - m.grid.xval(c, jm);
        const double slope = (m.grid.zval(c, jm, Z) - m.grid.zval(r, jm, Z)) / s;
        double Vc, Rc, Vr, Rr;
        sectionMeans(m, c, Vc, Rc);
        sectionMeans(m, r, Vr, Rr);
        const double Vm = 0.5 * (Vc + Vr), Rm = 0.5 * (Rc + Rr);
        const double Sf = Vm * Vm / (50.0 * 50.0 * std::pow(Rm, 1.333));
        EXPECT_GT(slope, 0.0);
        EXPECT_NEAR(slope, Sf, 2.0 * m.input.convergence / s) << "sections " << c << "-" << r;
        // Interpolated sections lie on the straight line of the step, and
        // their nodes follow the vertical distribution.
        for (int i = c + 1; i < r; ++i) {
            const double si = (m.grid.zval(i, jm, Z) - m.grid.zval(r, jm, Z)) /
                              (m.grid.xval(r, jm) - m.grid.xval(i, jm));
            EXPECT_NEAR(si, slope, 1e-10) << i;
            for (int k = 1; k <= Z; ++k)
                EXPECT_NEAR(m.grid.zval(i, 3, k), m.input.zdistrib[k] * 0.01 * m.grid.zval(i, 3, Z),
                            1e-12);
        }
    }

    const std::vector<double> q = sectionDischarges(m);
    for (int i = 1; i <= X; ++i) EXPECT_NEAR(q[i], 5.0, 0.05) << "section " << i;

    for (int i = 1; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            for (int k = 2; k < Z; ++k) EXPECT_LT(m.flow.xvel(i, j, k), m.flow.xvel(i, j, k + 1));
            for (int k = 2; k <= Z; ++k) {
                EXPECT_GT(m.flow.diff(i, j, k), 0.0);
                EXPECT_EQ(m.flow.yvel(i, j, k), 0.0);
                EXPECT_EQ(m.flow.zvel(i, j, k), 0.0);
            }
            EXPECT_NEAR(m.sediment.bedshear(i, j),
                        1000.0 * 9.81 * m.flow.radius(i) * m.flow.grade(i), 1e-12);
            EXPECT_GT(m.sediment.bedshear(i, j), 0.0);
        }
    EXPECT_EQ(m.grid.kblok(0, 0), 1);
    EXPECT_EQ(m.grid.kblok(X + 1, Y + 1), 1);
    EXPECT_EQ(m.grid.zval(0, 4, 5), m.grid.zval(1, 4, 5));
    EXPECT_EQ(m.grid.zval(X + 1, 4, 5), m.grid.zval(X, 4, 5));

    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation terminated o.k");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), " Initial - velocity |Initializing flow parameters");

    const std::string log = m.runtime.log.text().substr(logStart);
    EXPECT_EQ(log.rfind(" In initial - velocity \n\n", 0), 0u);
    for (const char* line : {"Before calling metric\n", "After calling gridchange/metric\n",
                             "After fourth loop\n", "After fifth loop\n"})
        EXPECT_TRUE(contains(log, line)) << line;
    EXPECT_TRUE(log.ends_with("End of initial\n\n"));
    EXPECT_FALSE(contains(log, "W 2:"));  // the list starts at the inlet
    EXPECT_FALSE(contains(log, "Shear = "));

    // The status line of the last section shows its correction factor.
    const std::size_t p = log.rfind(" i=41, v=");
    ASSERT_NE(p, std::string::npos);
    double v, rad, korr, wl;
    ASSERT_EQ(std::sscanf(log.c_str() + p, " i=41, v=%le, rad=%le, korr=%le, wl. = %lf", &v, &rad,
                          &korr, &wl),
              4);
    EXPECT_DOUBLE_EQ(wl, 1.0);
    char expect[80];
    std::snprintf(expect, sizeof expect, "Korr : %e n : %d ", korr,
                  std::fabs(korr - 1.0) <= 0.001 ? 0 : 1);
    EXPECT_EQ(m.runtime.mc_v1.get(), expect);
}

// The debug switch adds the detail lines of the interpolation, the face
// values and the shear.
TEST(Initial, DebugLines) {
    Model m;
    makeChannelModel(m);
    m.input.debugging = 'D';
    initial(m, replayOn(m));
    const std::string log = m.runtime.log.text();
    const std::size_t p = log.find("\ni=40 radius=");
    ASSERT_NE(p, std::string::npos);
    double radius, velocity, area;
    ASSERT_EQ(std::sscanf(log.c_str() + p, "\ni=40 radius=%le avvvelocity=%le area=%le\n", &radius,
                          &velocity, &area),
              3);
    EXPECT_NEAR(velocity * area, 5.0, 1e-5);
    EXPECT_TRUE(contains(log, "\ni=41 V="));
    EXPECT_TRUE(contains(log, "\nShear = "));
    EXPECT_TRUE(contains(log, " for i = 41\n"));
}

// Lists that must give the same field: an outlet entry is skipped; a list
// that does not begin at the inlet, an empty one and one holding only the
// outlet take the inlet in as their first section.
TEST(Initial, EquivalentSectionLists) {
    struct Row {
        std::vector<int> list, same;
        bool extended;
    };
    const Row rows[] = {
        {{1, 11, 21, 31, 41}, {1, 11, 21, 31}, false},
        {{11, 21, 31}, {1, 11, 21, 31}, true},
        {{}, {1}, true},
        {{41}, {1}, true},
    };
    for (const Row& row : rows) {
        Model a, b;
        installStatusMonitor(a.runtime);
        installStatusMonitor(b.runtime);
        makeChannelModel(a);
        makeChannelModel(b);
        setList(a, row.list);
        setList(b, row.same);
        initial(a, replayOn(a));
        initial(b, replayOn(b));
        const std::string where = "list of " + std::to_string(row.list.size());
        for (int i = 0; i <= 42; ++i)
            for (int j = 1; j <= 11; ++j)
                for (int k = 1; k <= 9; ++k) {
                    ASSERT_EQ(a.grid.zval(i, j, k), b.grid.zval(i, j, k)) << where;
                    ASSERT_EQ(a.flow.xvel(i, j, k), b.flow.xvel(i, j, k)) << where;
                }
        EXPECT_EQ(contains(a.runtime.log.text(),
                           "W 2: cross-section 1 taken into the backwater calculation\n"),
                  row.extended)
            << where;
        EXPECT_EQ(a.runtime.mc_message.get(), "Initiation terminated o.k");
    }
}

// Without intermediate sections the backwater step runs from the outlet to
// the inlet in one go: a straight surface with the friction slope, every
// section still carrying the discharge.
TEST(Initial, EmptyListGivesOneStepFromOutletToInlet) {
    Model m;
    makeChannelModel(m);
    setList(m, {});
    initial(m, replayOn(m));
    const int Z = 9, jm = 6;
    const double slope = (m.grid.zval(1, jm, Z) - m.grid.zval(41, jm, Z)) / 40.0;
    double V1, R1, V41, R41;
    sectionMeans(m, 1, V1, R1);
    sectionMeans(m, 41, V41, R41);
    const double Vm = 0.5 * (V1 + V41), Rm = 0.5 * (R1 + R41);
    EXPECT_NEAR(slope, Vm * Vm / (2500.0 * std::pow(Rm, 1.333)), 2.0 * m.input.convergence / 40.0);
    for (int i = 1; i < 41; ++i) EXPECT_GT(m.grid.zval(i, jm, Z), m.grid.zval(i + 1, jm, Z));
    const std::vector<double> q = sectionDischarges(m);
    for (int i = 1; i <= 41; ++i) EXPECT_NEAR(q[i], 5.0, 0.05) << i;
}

// A section listed twice ends the backwater pass there; the interpolation
// still covers the whole list, with the slopes found so far (none above).
TEST(Initial, SectionListedTwice) {
    Model m;
    installStatusMonitor(m.runtime);
    makeChannelModel(m);
    setList(m, {1, 11, 21, 21, 31});
    initial(m, replayOn(m));
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, " Crossnr=crossfor for i=d\n"));
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(m.grid.zval(i, 6, 9), m.grid.zval(21, 2, 9)) << i;
    EXPECT_GT(m.grid.zval(21, 6, 9), m.grid.zval(31, 6, 9));
    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation terminated o.k");
}

// Bed nodes above the water level are lowered to 0.1 below it, at the
// outlet and in an interpolated section.
TEST(Initial, BedAboveTheLevelIsLowered) {
    Model m;
    makeChannelModel(m);
    for (int k = 1; k <= 9; ++k) {
        m.grid.zval(41, 3, k) = 1.5;
        m.grid.zval(25, 4, k) = 1.2;
    }
    initial(m, replayOn(m));
    EXPECT_DOUBLE_EQ(m.grid.zval(41, 3, 1), 0.9);
    EXPECT_DOUBLE_EQ(m.grid.zval(41, 3, 9), 1.0);
    EXPECT_NEAR(m.grid.zval(25, 4, 1), m.grid.zval(25, 6, 9) - 0.1, 1e-12);
    EXPECT_NEAR(m.grid.zval(25, 4, 9), m.grid.zval(25, 6, 9), 1e-12);
    EXPECT_EQ(m.grid.zval(25, 5, 1), 0.0);
}

// With a result file to read the grid and the section values are prepared,
// the velocity field is left to the result file.
TEST(Initial, RunReadingAResultStopsAfterTheGrid) {
    Model m;
    makeChannelModel(m);
    std::snprintf(m.input.run, sizeof m.input.run, "IWRM");
    initial(m, replayOn(m));
    EXPECT_DOUBLE_EQ(m.grid.zval(41, 6, 9), 1.0);
    EXPECT_GT(m.grid.zval(1, 6, 9), 1.0);
    EXPECT_EQ(m.grid.zval(0, 6, 9), m.grid.zval(1, 6, 9));
    EXPECT_GT(m.grid.m_ar_x(20, 5, 5), 0.0);
    EXPECT_EQ(m.flow.xvel(20, 5, 5), 0.0);
    EXPECT_EQ(m.flow.diff(20, 5, 5), 0.0);
    EXPECT_EQ(m.sediment.bedshear(20, 5), -2.0);
    EXPECT_NE(m.runtime.mc_message.get(), "Initiation terminated o.k");
    EXPECT_FALSE(contains(m.runtime.log.text(), "After calling gridchange/metric"));
}

// The columns of the blocked region carry no flow.
TEST(Initial, BlockedColumns) {
    Model m;
    makeChannelModel(m);
    m.input.iblok1 = 10;
    m.input.iblok2 = 15;
    m.input.jblok1 = 2;
    m.input.jblok2 = 4;
    initial(m, replayOn(m));
    for (int i = 0; i <= 42; ++i)
        for (int j = 0; j <= 12; ++j) {
            const bool blocked = i >= 10 && i <= 15 && j >= 2 && j <= 4;
            EXPECT_EQ(m.grid.kblok(i, j), blocked ? 0 : 1) << i << " " << j;
            if (i >= 1 && i <= 41 && j >= 2 && j <= 11) {
                if (blocked) {
                    EXPECT_EQ(m.flow.xvel(i, j, 5), 0.0);
                } else {
                    EXPECT_GT(m.flow.xvel(i, j, 5), 0.0);
                }
            }
        }
}

// The inflow velocities point along the first grid line unless the option
// keeps them in x; the lateral inflow component is then left alone.
TEST(Initial, InflowDirection) {
    double speed[2] = {0, 0};
    for (int flag = 0; flag <= 1; ++flag) {
        Model m;
        boxChannel(m, 5, 0.25, 1.0, 1.0, {1});
        // Node line 1 shifted by half a cell across the channel: the first
        // grid line runs at 0.5 m across per 1 m along.
        for (int j = 1; j <= 6; ++j) m.grid.yval(1, j) -= 0.5;
        for (int j = 0; j <= 6; ++j)
            for (int k = 0; k <= 6; ++k) m.flow.yvel(1, j, k) = 7.0;
        m.input.FlagInflowDirection = flag;
        initial(m, replayOn(m));
        const double u = m.flow.xvel(1, 3, 3), v = m.flow.yvel(1, 3, 3);
        if (flag == 0) {
            EXPECT_NEAR(v / u, 0.5, 1e-12);
            speed[0] = std::hypot(u, v);
        } else {
            EXPECT_EQ(v, 7.0);
            speed[1] = u;
        }
        EXPECT_EQ(m.flow.yvel(2, 3, 3), 0.0);
    }
    EXPECT_NEAR(speed[0], speed[1], 1e-12);
}

// An earlier bed log is replayed before the profile: the bed has moved, the
// cell geometry is that of the moved grid, and the sections, taken anew on
// the moved bed, still carry the discharge.
TEST(Initial, ReplaysTheBedLog) {
    TempDir d;
    Model m;
    makeChannelModel(m, d.path());
    writeFile(d.file("loggfil.pre"), uniformBedLog("100.0", 41, 11, 0.05));
    initial(m, replayOn(m));
    EXPECT_NEAR(m.grid.zval(20, 5, 1), 0.05, 1e-12);
    EXPECT_EQ(m.grid.zval(1, 5, 1), 0.0);
    EXPECT_EQ(m.grid.zval(20, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(m.sediment.stime, 100.0);
    const double h = 0.125 * ((m.grid.zval(19, 4, 2) - m.grid.zval(19, 4, 1)) +
                              (m.grid.zval(20, 4, 2) - m.grid.zval(20, 4, 1)) +
                              (m.grid.zval(19, 5, 2) - m.grid.zval(19, 5, 1)) +
                              (m.grid.zval(20, 5, 2) - m.grid.zval(20, 5, 1)));
    EXPECT_NEAR(m.grid.m_dist_z(20, 5, 2), h, 1e-12);
    const std::vector<double> q = sectionDischarges(m);
    for (int i = 1; i <= 41; ++i) EXPECT_NEAR(q[i], 5.0, 0.05) << i;
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "\nLoggfile, time = 100.000000 \n\n"));
}

// The failure paths: two listed sections at one place, a dry section, no
// convergence, an island, a bed cell without height, and no log.
TEST(Initial, CoincidingSectionsStopTheInitialisation) {
    Model m;
    installStatusMonitor(m.runtime);
    boxChannel(m, 5, 0.25, 1.0, 1.0, {1, 7});
    for (int j = 1; j <= 6; ++j) m.grid.xval(7, j) = m.grid.xval(8, j);
    std::vector<std::string> messages;
    m.runtime.showHook = [&, &mm = m]() { messages.push_back(mm.runtime.mc_message.get()); };
    EXPECT_FALSE(run(m).fatal);
    EXPECT_TRUE(contains(m.runtime.log.text(), " Error in initiating of velocities\n"));
    EXPECT_FALSE(contains(m.runtime.log.text(), "Before calling metric"));
    EXPECT_EQ(m.runtime.mc_message.get(), " Feil i initiering av hast.");
    EXPECT_EQ(messages.back(), " Feil i initiering av hast.");
    EXPECT_EQ(m.flow.xvel(4, 3, 3), 0.0);
}

TEST(Initial, DrySectionEndsTheRunWithTheFirstFieldCode) {
    Model m;
    installStatusMonitor(m.runtime);
    // A shallow outlet (0.2 m, faster than critical for 5 m3/s over 5 m)
    // below an inlet section whose bed lies 3 m up: no water there.
    boxChannel(m, 6, 0.05, 5.0, 0.2, {1});
    for (int j = 1; j <= 6; ++j)
        for (int k = 1; k <= 5; ++k) m.grid.zval(1, j, k) = 3.0 + 0.05 * (k - 1);
    const Outcome o = run(m);
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.code, code(ExitCode::FirstField));
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, "Error in initiation of velocities-1\nCrossnr = 1, grade = "));
    EXPECT_TRUE(contains(log, "\narea = 0.000000e+00, midvelo = "));
    EXPECT_TRUE(contains(log, "\nRadius = 0.000000e+00, height = "));
    // The last line names the section, its bed and the level it was given.
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_EQ(last.rfind("Cross-section 1 is dry: the water level given to it, ", 0), 0u) << last;
    EXPECT_TRUE(contains(last,
                         " m, lies at or below its bed, whose lowest node lies at 3 m "
                         "(j = 1); the level is carried upstream from the level of W 1, "
                         "0.2 m at the outlet (cross-section 8)."))
        << last;
    EXPECT_EQ(m.runtime.mc_message.get(), "Error for v-init     ");
}

TEST(Initial, NoConvergenceIsReportedAndTheRunGoesOn) {
    Model m;
    installStatusMonitor(m.runtime);
    makeChannelModel(m);
    m.input.convergence = 0.0;
    initial(m, replayOn(m));
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(
        contains(log, "Non-convergence in initiation of velocities, iter=100\nCrossnr = 31, "));
    EXPECT_TRUE(contains(log, "\ndistance = 1.000000e+01\nLoop1,iter,area,rad,avv,height: 100 "));
    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation terminated o.k");
    EXPECT_NEAR(sectionDischarges(m)[20], 5.0, 0.05);
}

TEST(Initial, IslandStopsTheProfile) {
    TempDir d;
    Model m;
    installStatusMonitor(m.runtime);
    makeChannelModel(m, d.path());
    // One column raised by 20 m lifts each of its four nodes by 5 m, above
    // the water surface.
    writeFile(d.file("loggfil.pre"), tarno::test::bedLogBlock("1.0", 41, 11, [](int i, int j) {
                  return std::string(i == 20 && j == 6 ? "20.000000 " : " 0.000000 ");
              }));
    initial(m, replayOn(m));
    EXPECT_EQ(m.runtime.mc_message.get(), " Error in geometry, island");
    EXPECT_EQ(m.runtime.mc_v1.get(), " i=19, j=5, depth=-0.25");
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log, " Error in geometry, island\n i=19, j=5, depth=-0.25\n"));
    EXPECT_FALSE(contains(log, "End of initial\n\n"));
}

TEST(Initial, BedCellWithoutHeightEndsTheRunWithCode24) {
    Model m;
    makeChannelModel(m);
    m.input.zdistrib[2] = 0.0;
    const Outcome o = run(m);
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.code, 24);
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, "error in sixth loop initial-v:\ni=1 j=2 k=2\n"));
}

// Without the log the first field is built all the same, as with it: the
// lines are lost and the lost log is the run's failure.
TEST(Initial, LogCannotBeOpened) {
    TempDir d;
    Model m, with;
    installStatusMonitor(m.runtime);
    installStatusMonitor(with.runtime);
    makeChannelModel(m, d.path());
    makeChannelModel(with);
    std::filesystem::remove(d.file("boogie"));
    std::filesystem::create_directory(d.file("boogie"));
    EXPECT_FALSE(run(m).fatal);
    EXPECT_FALSE(run(with).fatal);
    EXPECT_NE(m.grid.zval(20, 5, 9), 0.0);
    EXPECT_EQ(m.grid.zval(20, 5, 9), with.grid.zval(20, 5, 9));
    EXPECT_EQ(m.grid.kblok(20, 5), with.grid.kblok(20, 5));
    EXPECT_EQ(m.flow.xvel(20, 5, 5), with.flow.xvel(20, 5, 5));
    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation terminated o.k");
    EXPECT_TRUE(tarno::test::logLost(m));
}

// A section list the control-file reader would refuse never addresses
// sections outside the grid: the run ends as for that data set's errors.
TEST(Initial, SectionListOutsideTheGridIsRefused) {
    const std::vector<int> lists[] = {{0, 11}, {1, 42}, {1, 21, 11}};
    for (const std::vector<int>& list : lists) {
        Model m;
        makeChannelModel(m);
        setList(m, list);
        const Outcome o = run(m);
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.code, 1);
        EXPECT_TRUE(contains(m.runtime.log.text(), "Input error for W 2 in control\n"));
    }
}
