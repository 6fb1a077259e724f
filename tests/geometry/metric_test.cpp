/*
 * Checks the cell geometry that metric() derives from a node grid: half cell sizes, face areas,
 * face normals, plan areas and the boundary copies. Each test builds a box grid of 2.0 by 1.0 by
 * 0.5 cells, in most cases moves nodes, sets a joint or overwrites results, then calls metric()
 * and compares with values worked out by hand. The log text and the recorded status lines show how
 * far a call got, which tells a full run from an early return or a process end. Input changes have
 * to come after makeBoxModel and before metric().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "model/log.h"
#include "run/statusmonitor.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeBoxModel;
using tarno::test::TempDir;

namespace {

// Counts of node lines, not cells. A cell carries the index of its upper node, so cells run from 2
// to X, 2 to Y and 2 to Z, here 4 x 3 x 4. Indices 1 and X + 1 are boundary layers.
constexpr int X = 5, Y = 4, Z = 5;

// Records the status lines at every show call.
struct ShowLog {
    std::vector<std::string> lines;
    void attach(Model& m) {
        // The hook keeps this object and the model by reference, so both must stay alive as long
        // as a show call can occur.
        m.runtime.showHook = [this, &mm = m]() {
            lines.push_back(mm.runtime.mc_program.get() + "|" + mm.runtime.mc_message.get() + "|" +
                            mm.runtime.mc_v1.get());
        };
    }
};

}  // namespace

TEST(Metric, RectangularGrid) {
    Model m;
    installStatusMonitor(m.runtime);
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    ShowLog shows;
    shows.attach(m);
    metric(m);

    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            EXPECT_DOUBLE_EQ(m.grid.m_armap(i, j), 2.0);
            EXPECT_DOUBLE_EQ(m.grid.blevel(i, j), 0.25);
            for (int k = 2; k <= Z; ++k) {
                // The distances are half the cell edges: 2.0 / 2, 1.0 / 2 and 0.5 / 2.
                EXPECT_DOUBLE_EQ(m.grid.m_dist_x(i, j, k), 1.0);
                EXPECT_DOUBLE_EQ(m.grid.m_dist_y(i, j, k), 0.5);
                EXPECT_DOUBLE_EQ(m.grid.m_dist_z(i, j, k), 0.25);
            }
            // Faces start one index below the cells, because k = 1 is the bed face under the first
            // cell. The same holds for i = 1 and j = 1 in the loops below.
            for (int k = 1; k <= Z; ++k) {
                EXPECT_DOUBLE_EQ(m.grid.m_ar_z(i, j, k), 2.0);
                EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, k, 0), 0.0);
                EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, k, 1), 0.0);
                EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, k, 2), 1.0);
            }
        }
    for (int i = 1; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            EXPECT_DOUBLE_EQ(m.grid.m_vec_x(i, j, 0), 1.0);
            EXPECT_DOUBLE_EQ(m.grid.m_vec_x(i, j, 1), 0.0);
            for (int k = 2; k <= Z; ++k) EXPECT_DOUBLE_EQ(m.grid.m_ar_x(i, j, k), 0.5);
        }
    for (int i = 2; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            EXPECT_DOUBLE_EQ(m.grid.m_vec_y(i, j, 0), 0.0);
            EXPECT_DOUBLE_EQ(m.grid.m_vec_y(i, j, 1), 1.0);
            for (int k = 2; k <= Z; ++k) EXPECT_DOUBLE_EQ(m.grid.m_ar_y(i, j, k), 1.0);
        }

    // Boundary layers copy their interior neighbours; the outflow layer of
    // m_dist_x is not among the copies.
    for (int j = 2; j <= Y; ++j) {
        EXPECT_DOUBLE_EQ(m.grid.blevel(1, j), 0.25);
        EXPECT_DOUBLE_EQ(m.grid.blevel(X + 1, j), 0.25);
        for (int k = 2; k <= Z; ++k) {
            EXPECT_DOUBLE_EQ(m.grid.m_dist_z(1, j, k), 0.25);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_z(X + 1, j, k), 0.25);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_x(0, j, k), 1.0);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_x(1, j, k), 1.0);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_x(X + 1, j, k), 0.0);
        }
    }
    for (int i = 2; i <= X; ++i) {
        for (int j = 2; j <= Y; ++j)
            for (int k : {0, 1, Z + 1, Z + 2}) EXPECT_DOUBLE_EQ(m.grid.m_dist_z(i, j, k), 0.25);
        for (int k = 2; k <= Z; ++k) {
            EXPECT_DOUBLE_EQ(m.grid.m_dist_y(i, 1, k), 0.5);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_y(i, Y + 1, k), 0.5);
        }
    }
    for (int j = 0; j <= Y + 1; ++j)
        for (int k = 0; k <= Z + 1; ++k) EXPECT_EQ(m.grid.zval(0, j, k), m.grid.zval(1, j, k));

    const std::string log = m.runtime.log.text();
    // Comparing the whole tail of the log also proves that nothing follows the end line.
    EXPECT_EQ(log.substr(log.find(" In metric ")),
              " In metric \n\n After initiation loop \n\nEnd of metric routine\n");
    ASSERT_EQ(shows.lines.size(), 3u);
    EXPECT_EQ(shows.lines[0], " In metric | Calculating metric |");
    EXPECT_EQ(shows.lines[1], " In metric | After initiation loop |");
    EXPECT_EQ(shows.lines[2], " In metric | After main metric loop |");
}

TEST(Metric, RecomputesFromScratch) {
    // Stale values of an earlier grid (here: junk in every slot) do not
    // survive a second call.
    Model m;
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    m.grid.m_dist_x.fill(7.0);
    m.grid.m_ar_y.fill(7.0);
    m.grid.m_vec_z.fill(7.0);
    metric(m);
    // These three slots lie outside the range metric() computes, so only a reset can turn the 7.0
    // into an exact zero.
    EXPECT_EQ(m.grid.m_dist_x(X + 1, 3, 3), 0.0);
    EXPECT_EQ(m.grid.m_ar_y(3, 3, Z + 1), 0.0);
    EXPECT_EQ(m.grid.m_vec_z(3, 3, 0, 2), 0.0);
    EXPECT_DOUBLE_EQ(m.grid.m_dist_x(3, 3, 3), 1.0);
}

TEST(Metric, SlopingBed) {
    // The bed and every level rise by 0.3 per metre in i.
    Model m;
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    const double slope = 0.3;
    // The rise depends on x alone, so the cell height stays 0.5 and nothing tilts along j.
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j)
            for (int k = 1; k <= Z + 1; ++k) m.grid.zval(i, j, k) += slope * m.grid.xval(i, j);
    metric(m);
    // Sloped length per metre of plan length: sqrt(1.09), about 1.044. A 2.0 m edge becomes about
    // 2.088 m, and the upward normal (-0.3, 0, 1) is divided by n.
    const double n = std::sqrt(1.0 + slope * slope);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            EXPECT_DOUBLE_EQ(m.grid.m_dist_x(i, j, 3), 0.5 * 2.0 * n);
            EXPECT_GT(m.grid.m_dist_x(i, j, 3), 1.0);
            EXPECT_DOUBLE_EQ(m.grid.m_dist_y(i, j, 3), 0.5);
            EXPECT_DOUBLE_EQ(m.grid.m_ar_z(i, j, 2), 2.0 * n);
            EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, 2, 0), -slope / n);
            EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, 2, 2), 1.0 / n);
            EXPECT_DOUBLE_EQ(m.grid.m_armap(i, j), 2.0);
            EXPECT_GT(m.grid.m_ar_z(i, j, 2), m.grid.m_armap(i, j));
            // The vertical faces keep their plan length and height.
            EXPECT_DOUBLE_EQ(m.grid.m_ar_x(i, j, 3), 0.5);
        }
}

TEST(Metric, JointLineEnlargesNextColumnFace) {
    Model m;
    m.input.MBNo = 1;
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    m.input.MBSkjot[1] = 3;
    metric(m);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j)
            for (int k = 1; k <= Z; ++k) {
                const double extra = (i == 4) ? 5e-6 : 0.0;
                EXPECT_DOUBLE_EQ(m.grid.m_ar_z(i, j, k), 2.0 + extra) << i << " " << j << " " << k;
                // 4.0 is twice the face area. At i = 4 the divisor becomes 4.00001, so the
                // component falls slightly below one, while elsewhere it is exactly one.
                EXPECT_DOUBLE_EQ(m.grid.m_vec_z(i, j, k, 2), 4.0 / (4.0 + 2 * extra));
            }
}

TEST(Metric, CoincidingNodesAlongJReturnEarly) {
    Model m;
    installStatusMonitor(m.runtime);
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    // Gives the segment between nodes (3, 2) and (3, 3) zero length in plan.
    m.grid.xval(3, 3) = m.grid.xval(3, 2);
    m.grid.yval(3, 3) = m.grid.yval(3, 2);
    ShowLog shows;
    shows.attach(m);
    // This error makes metric() return normally, unlike the zero diagonal further down, which ends
    // the process.
    EXPECT_NO_THROW(metric(m));
    const std::string msg = " Error for i=3 j=3 k=" + std::to_string(Z + 1);
    EXPECT_EQ(m.runtime.mc_v1.get(), msg);
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find(msg + "\n"), std::string::npos);
    EXPECT_EQ(log.find("End of metric routine"), std::string::npos);
    ASSERT_EQ(shows.lines.size(), 3u);
    // The third show still carries the message of the initiation loop, now with the error text as
    // its variable.
    EXPECT_EQ(shows.lines[2], " In metric | After initiation loop |" + msg);
    // The boundary copies are not made.
    EXPECT_EQ(m.grid.m_dist_z(1, 3, 3), 0.0);
    EXPECT_EQ(m.grid.blevel(1, 3), 0.0);
}

TEST(Metric, DegenerateHorizontalFaceEndsProcess) {
    Model m;
    makeBoxModel(m, X, Y, Z, 2.0, 1.0, 0.5);
    // Node (3, 2) on top of node (2, 3): one diagonal of the faces of cell
    // (3, 3) has no length.
    m.grid.xval(3, 2) = m.grid.xval(2, 3);
    m.grid.yval(3, 2) = m.grid.yval(2, 3);
    ASSERT_EQ(tarno::test::exitCodeOf([&] { metric(m); }), -2);
    const std::string log = m.runtime.log.text();
    // k = 1 is the bed face, the lowest one of the column.
    EXPECT_NE(log.find(" Error in kvtmetric-44 for i=3 j=3 k=1\n"), std::string::npos);
    EXPECT_EQ(log.find("End of metric routine"), std::string::npos);
}

// Without the log the cell geometry is computed as with it.
TEST(Metric, ComputedWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeBoxModel(m, d.path(), X, Y, Z, 2.0, 1.0, 0.5);
    makeBoxModel(with, X, Y, Z, 2.0, 1.0, 0.5);
    // Redirected only after the model is built, so it is metric() that meets the folder that does
    // not exist.
    m.workdir = d.file("missing-folder");
    metric(m);
    metric(with);
    // Rules out that the comparison below passes merely because both models still hold zeros.
    EXPECT_NE(m.grid.m_dist_x(3, 3, 3), 0.0);
    EXPECT_EQ(m.grid.m_dist_x(3, 3, 3), with.grid.m_dist_x(3, 3, 3));
    EXPECT_EQ(m.grid.m_armap(3, 3), with.grid.m_armap(3, 3));
    EXPECT_TRUE(tarno::test::logLost(m));
}
