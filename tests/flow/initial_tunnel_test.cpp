#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "run/driver.h"
#include "run/statusmonitor.h"
#include "support/casemodel.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::makeTunnelModel;
using tarno::test::sectionDischarges;
using tarno::test::TempDir;
using tarno::test::uniformBedLog;

namespace {

// The run layer's replay of the bed log, on the model given to the first field.
BedLogReplay replayOn(Model& m) {
    return [&m] { return replayBedLog(m); };
}

}  // namespace

// The 5 m x 5 m conduit of the examples: A = 25, P = 2 B = 10, R = h / 2, a
// uniform 1 m/s, and every section carries the 25 m3/s.
TEST(InitialTunnel, RectangularConduit) {
    Model m;
    installStatusMonitor(m.runtime);
    makeTunnelModel(m);
    std::vector<std::string> shown;
    m.runtime.showHook = [&, &mm = m]() {
        shown.push_back(mm.runtime.mc_program.get() + "|" + mm.runtime.mc_message.get());
    };
    const std::size_t logStart = m.runtime.log.text().size();
    initial_tunnel(m, replayOn(m));
    const int X = 51, Y = 11, Z = 11;
    const std::string log = m.runtime.log.text().substr(logStart);
    EXPECT_TRUE(contains(log, "i=1 radius=2.500000 avvvelocity=1.000000 area=25.000000\n"));
    EXPECT_TRUE(contains(log, "i=51 radius=2.500000 avvvelocity=1.000000 area=25.000000\n"));
    for (int i = 0; i <= X + 1; ++i) {
        EXPECT_NEAR(m.flow.radius(i), 2.5, 1e-9) << i;
        EXPECT_NEAR(m.flow.avvelocity(i), 1.0, 1e-9) << i;
        const double s = 1.0 / (70.0 * std::pow(2.5, 0.6667) + 1e-10);
        EXPECT_NEAR(m.flow.grade(i), s * s, 1e-9 * s * s) << i;
    }
    const std::vector<double> q = sectionDischarges(m);
    for (int i = 1; i <= X; ++i) EXPECT_NEAR(q[i], 25.0, 0.25) << "section " << i;
    const double ustar = std::sqrt(2.5 * m.flow.grade(10) * 9.81);
    for (int j = 2; j <= Y; ++j) {
        for (int k = 2; k <= Z; ++k) {
            EXPECT_NEAR(m.flow.xvel(10, j, k), 1.0, 1e-9);
            EXPECT_NEAR(m.flow.diff(10, j, k), 0.11 * 2.5 * ustar, 1e-9 * ustar);
            EXPECT_EQ(m.flow.yvel(10, j, k), 0.0);
            EXPECT_EQ(m.flow.zvel(10, j, k), 0.0);
        }
        EXPECT_NEAR(m.sediment.bedshear(10, j), 2.5 * m.flow.grade(10) * 9.81 * 1000.0, 1e-9);
    }
    // The grid is taken as read: bed and roof stay where they are.
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 3, 1), 0.05);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 3, Z), 5.05);
    EXPECT_EQ(m.grid.zval(0, 3, 4), m.grid.zval(1, 3, 4));
    EXPECT_EQ(m.grid.zval(X + 1, 3, 4), m.grid.zval(X, 3, 4));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), " Initial - tunnel |Initializing flow parameters");
    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation terminated o.k");
    EXPECT_EQ(log.rfind(" In initial - velocity \n\n", 0), 0u);
    EXPECT_TRUE(contains(log, "After fourth loop\n"));
    EXPECT_TRUE(log.ends_with("After fifth loop\nEnd of initial\n\n"));
}

// A block against the side wall (cells j = 8..11, i = 20..30): no flow in it
// nor in the column just upstream, and the open part of each section carries
// the whole discharge. The strips of the area sum are the faces of cells
// j+1; counted as cells j, one blocked strip would be taken as open and the
// sections in the block would carry 6/7 of the discharge.
TEST(InitialTunnel, BlockedRegionAtTheSideWall) {
    Model m;
    makeTunnelModel(m);
    m.input.iblok1 = 20;
    m.input.iblok2 = 30;
    m.input.jblok1 = 8;
    m.input.jblok2 = 11;
    initial_tunnel(m, replayOn(m));
    for (int i = 0; i <= 52; ++i)
        for (int j = 0; j <= 12; ++j) {
            const bool blocked = i >= 20 && i <= 30 && j >= 8 && j <= 11;
            EXPECT_EQ(m.grid.kblok(i, j), blocked ? 0 : 1);
        }
    for (int j = 8; j <= 11; ++j)
        for (int i = 19; i <= 30; ++i) EXPECT_EQ(m.flow.xvel(i, j, 6), 0.0) << i << " " << j;
    EXPECT_NEAR(m.flow.xvel(18, 9, 6), 1.0, 1e-9);
    EXPECT_NEAR(m.flow.xvel(25, 7, 6), 25.0 / 15.0, 1e-9);
    const std::vector<double> q = sectionDischarges(m);
    for (int i = 21; i <= 30; ++i) EXPECT_NEAR(q[i], 25.0, 1e-6) << "section " << i;
}

// A replayed bed log lowers the bed of the interior nodes; the sections are
// taken anew on the moved grid and still carry the discharge.
TEST(InitialTunnel, ReplaysTheBedLog) {
    TempDir d;
    Model m;
    makeTunnelModel(m, d.path());
    tarno::test::writeFile(d.file("loggfil.pre"), uniformBedLog("50.0", 51, 11, -0.4));
    initial_tunnel(m, replayOn(m));
    EXPECT_NEAR(m.grid.zval(25, 5, 1), m.grid.zval(25, 1, 1) - 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(m.grid.zval(25, 5, 11), m.grid.zval(25, 1, 11));
    const std::vector<double> q = sectionDischarges(m);
    for (int i = 1; i <= 51; ++i) EXPECT_NEAR(q[i], 25.0, 0.25) << "section " << i;
}

// With a result file to read only the sections and the grid are prepared.
TEST(InitialTunnel, RunReadingAResultStopsAfterTheGrid) {
    Model m;
    makeTunnelModel(m);
    std::snprintf(m.input.run, sizeof m.input.run, "R");
    initial_tunnel(m, replayOn(m));
    EXPECT_NEAR(m.flow.radius(10), 2.5, 1e-9);
    EXPECT_NEAR(m.flow.avvelocity(10), 1.0, 1e-9);
    EXPECT_GT(m.grid.m_ar_x(10, 5, 5), 0.0);
    EXPECT_EQ(m.grid.zval(0, 3, 4), m.grid.zval(1, 3, 4));
    EXPECT_EQ(m.flow.xvel(10, 5, 5), 0.0);
    EXPECT_EQ(m.flow.diff(10, 5, 5), 0.0);
    EXPECT_NE(m.runtime.mc_message.get(), "Initiation terminated o.k");
    EXPECT_FALSE(contains(m.runtime.log.text(), "After calling gridchange/metric"));
}

// Without the log the first field is built all the same, as with it: the
// lines are lost and the lost log is the run's failure.
TEST(InitialTunnel, LogCannotBeOpened) {
    TempDir d;
    Model m, with;
    installStatusMonitor(m.runtime);
    installStatusMonitor(with.runtime);
    makeTunnelModel(m, d.path());
    makeTunnelModel(with);
    std::filesystem::remove(d.file("boogie"));
    std::filesystem::create_directory(d.file("boogie"));
    initial_tunnel(m, replayOn(m));
    initial_tunnel(with, replayOn(with));
    EXPECT_GT(m.flow.radius(10), 0.0);
    EXPECT_EQ(m.flow.radius(10), with.flow.radius(10));
    EXPECT_EQ(m.grid.kblok(10, 5), with.grid.kblok(10, 5));
    EXPECT_EQ(m.flow.xvel(10, 5, 5), with.flow.xvel(10, 5, 5));
    EXPECT_EQ(m.runtime.mc_message.get(), with.runtime.mc_message.get());
    EXPECT_TRUE(tarno::test::logLost(m));
    EXPECT_EQ(with.runtime.outcome.exitCode(), 0);
}
