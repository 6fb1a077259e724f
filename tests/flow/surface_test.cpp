#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "geometry/geometry.h"
#include "model/log.h"
#include "support/loglost.h"
#include "support/testutil.h"

namespace tarno {
namespace {

constexpr int X = 8, Y = 5, Z = 5;
constexpr double kHead = 0.000101937;   // metres of water per pascal
constexpr double kRelaxVelocity = 0.8;  // of the face fluxes after the update

class SurfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::makeBoxModel(m, folder, X, Y, Z, 2.0, 1.0, 0.25);
        m.input.RelaxRhieChow = 1.0;
        // The level is held at an interior node: on the boundary lines a
        // node's pressure comes from the cells on one side only.
        m.flow.surfaceReferenceGiven = true;
        m.input.iSurf = 4;
        m.input.jSurf = 3;
        m.input.kSurf = Z + 1;
        geometry();
    }

    void geometry() {
        metric(m);
        smetric(m);
    }

    // Node levels between the bed 0 and the surface top(i, j), spaced by
    // the fractions of the depth.
    void setLevels(const std::function<double(int, int)>& top, const double (&fraction)[Z]) {
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z; ++k) m.grid.zval(i, j, k) = fraction[k - 1] * top(i, j);
        geometry();
    }

    // Cell centre of cell (i, j) in plan, and its level between node levels
    // k-1 and k.
    double centreX(int i) const { return 0.5 * (m.grid.xval(i - 1, 1) + m.grid.xval(i, 1)); }
    double centreZ(int i, int j, int k) const {
        double z = 0.0;
        for (int a : {i - 1, i})
            for (int b : {j - 1, j}) z += 0.125 * (m.grid.zval(a, b, k - 1) + m.grid.zval(a, b, k));
        return z;
    }

    // A piezometric pressure that is the same over the depth of each column.
    void setHead(const std::function<double(int, int)>& head) {
        for (int i = 0; i <= X + 1; ++i)
            for (int j = 0; j <= Y + 1; ++j)
                for (int k = 0; k <= Z + 1; ++k) m.flow.Pres(i, j, k) = head(i, j) / kHead;
    }

    std::string log() const { return m.runtime.log.text(); }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
};

// The same channel in a case folder, for the test of the log file.
using SurfaceFileTest = test::InFolder<SurfaceTest>;

constexpr double kEven[Z] = {0.0, 0.25, 0.5, 0.75, 1.0};

// A pressure that is hydrostatic relative to the present surface asks for
// no change.
TEST_F(SurfaceTest, HydrostaticFieldLeavesTheGridAlone) {
    setLevels([](int i, int) { return 1.0 - 0.01 * (i - 1); }, kEven);
    // Each cell carries the mean surface level of its corners as its head.
    setHead([&](int i, int j) {
        if (i < 1 || j < 1) return 0.0;
        return 0.25 * (m.grid.zval(i - 1, j - 1, Z) + m.grid.zval(i, j - 1, Z) +
                       m.grid.zval(i - 1, j, Z) + m.grid.zval(i, j, Z));
    });
    m.input.kSurf = 3;
    const std::vector<double> before(m.grid.zval.data(), m.grid.zval.data() + m.grid.zval.count());
    surface(m, kRelaxVelocity);
    EXPECT_EQ(std::vector<double>(m.grid.zval.data(), m.grid.zval.data() + m.grid.zval.count()),
              before);
    const std::string text = log();
    EXPECT_NE(text.find("Warning, index for surface elevation reference point is: 3\n"
                        "Changed to : 6\nSurface not updated, Convergence = 0.000000\n"),
              std::string::npos);
    // The corrected index lives in the flow state; the case keeps G 6 as read
    // and the warning is not repeated by the next update.
    EXPECT_EQ(m.flow.surfaceRefK, Z + 1);
    EXPECT_EQ(m.input.kSurf, 3);
    EXPECT_EQ(text.find("Surface updated"), std::string::npos);
    surface(m, kRelaxVelocity);
    const std::string again = log();
    EXPECT_EQ(again.find("Warning, index", text.size()), std::string::npos);
    EXPECT_NE(again.find("Surface not updated", text.size()), std::string::npos);
}

// A head that rises upstream lifts the surface upstream of the reference
// node and lowers it downstream, by the relaxed share of the difference.
TEST_F(SurfaceTest, SurfaceFollowsThePressure) {
    for (double relax : {1.0, 0.5}) {
        SCOPED_TRACE(relax);
        setLevels([](int, int) { return 1.0; }, kEven);
        const double xEnd = centreX(X);
        auto head = [&](double x) { return 0.02 * (xEnd - x) / xEnd; };
        setHead([&](int i, int) { return i >= 1 ? head(centreX(i)) : 0.0; });
        m.input.RelaxSurface = relax;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) m.flow.xvel(1, j, k) = 0.5 + 0.1 * k;
        auto discharge = [&]() {
            double q = 0.0;
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k)
                    q += m.grid.m_ar_x(1, j, k) * (m.flow.xvel(1, j, k) * m.grid.m_vec_x(1, j, 0) +
                                                   m.flow.yvel(1, j, k) * m.grid.m_vec_x(1, j, 1));
            return q;
        };
        const double qBefore = discharge();
        test::clearLog(m);

        surface(m, kRelaxVelocity);

        // Node pressures in the interior: the mean of four cells of a linear
        // head is the head at the node.
        for (int i = 2; i <= X - 1; ++i)
            for (int j = 2; j <= Y - 1; ++j)
                ASSERT_NEAR(m.flow.psc(i, j) * kHead, head(m.grid.xval(i, j)), 1e-12) << i << j;
        const double pRef = m.flow.psc(4, 3);
        double conv = 0.0;
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                const double h = (m.flow.psc(i, j) - pRef) * kHead;
                const double expected = 1.0 + relax * h;  // the reference level is 1
                ASSERT_NEAR(m.grid.zval(i, j, Z), expected, 1e-12) << i << j;
                ASSERT_EQ(m.grid.zval(i, j, 1), 0.0);
                for (int k = 2; k < Z; ++k)
                    ASSERT_NEAR(m.grid.zval(i, j, k) / m.grid.zval(i, j, Z), kEven[k - 1], 1e-12);
                if (i >= 2 && i <= X - 1 && j >= 2 && j <= Y - 1) conv += std::fabs(h);
            }
        conv /= X * Y;
        EXPECT_GT(m.grid.zval(2, 3, Z), 1.0);
        EXPECT_EQ(m.grid.zval(4, 3, Z), 1.0);
        EXPECT_LT(m.grid.zval(X - 1, 3, Z), 1.0);
        EXPECT_NEAR(discharge(), qBefore, 1e-12 * qBefore);

        const std::string text = log();
        char line[100];
        std::snprintf(line, sizeof line, "WL(4,1) = %e\n", m.grid.zval(4, 1, Z));
        EXPECT_NE(text.find(line), std::string::npos);
        std::snprintf(line, sizeof line, "WL(%d,2) = %e\n", X, m.grid.zval(X, 2, Z));
        EXPECT_NE(text.find(line), std::string::npos);
        EXPECT_NE(text.find("Inflow ratio change = "), std::string::npos);
        const std::size_t at = text.find("Surface updated, Convergence = ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::atof(text.c_str() + at + 31), conv, 1e-6);
    }
}

// The surface pressure of a cell is the linear extrapolation of its two
// upper centres to the surface, also where the layers differ in height.
TEST_F(SurfaceTest, PressureExtrapolatedToTheSurface) {
    const double graded[Z] = {0.0, 0.15, 0.35, 0.6, 1.0};
    setLevels([](int, int) { return 1.0; }, graded);
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j)
            for (int k = 2; k <= Z; ++k)
                m.flow.Pres(i, j, k) = i >= 2 && j >= 2 ? 1000.0 + 300.0 * centreZ(i, j, k) : 0.0;
    surface(m, kRelaxVelocity);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) EXPECT_NEAR(m.flow.Pres(i, j, Z + 1), 1300.0, 1e-9) << i << j;
    EXPECT_NE(log().find("Surface not updated"), std::string::npos);
}

// A node whose four cells all lie behind walls stops the update before any
// node has moved.
TEST_F(SurfaceTest, EnclosedNodeStopsTheUpdate) {
    struct Wall {
        Array3i GridState::*flags;
        int i, j, value;
    };
    const std::vector<std::vector<Wall>> cases = {
        {{&GridState::WallK, 3, 3, -1},
         {&GridState::WallK, 4, 3, -1},
         {&GridState::WallK, 3, 4, -1},
         {&GridState::WallK, 4, 4, -1}},
        {{&GridState::WallI, 4, 3, 1},
         {&GridState::WallI, 3, 3, -1},
         {&GridState::WallI, 4, 4, 1},
         {&GridState::WallI, 3, 4, -1}},
        {{&GridState::WallJ, 3, 4, 1},
         {&GridState::WallJ, 4, 4, 1},
         {&GridState::WallJ, 3, 3, -1},
         {&GridState::WallJ, 4, 3, -1}},
    };
    for (const auto& walls : cases) {
        setLevels([](int, int) { return 1.0; }, kEven);
        setHead([](int i, int) { return 0.01 * i; });
        m.grid.WallI.fill(0);
        m.grid.WallJ.fill(0);
        m.grid.WallK.fill(0);
        for (const Wall& w : walls) (m.grid.*w.flags)(w.i, w.j, Z) = w.value;
        test::clearLog(m);
        surface(m, kRelaxVelocity);
        EXPECT_NE(log().find("Error in pressure calculation\ni=3, j=3\n"), std::string::npos);
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) ASSERT_EQ(m.grid.zval(i, j, Z), 1.0);
    }
}

TEST_F(SurfaceTest, ReferenceNodeMustBeAGridNode) {
    const int refs[][2] = {{0, 0}, {X + 1, 3}, {3, Y + 1}, {-1, 2}, {3, 0}};
    for (const auto& ref : refs) {
        m.input.iSurf = ref[0];
        m.input.jSurf = ref[1];
        int code = 99;
        try {
            surface(m, kRelaxVelocity);
        } catch (const FatalExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1) << ref[0] << " " << ref[1];
        char line[120];
        std::snprintf(line, sizeof line,
                      "Input error for G 6 in control\nReference node of the surface update "
                      "(%d,%d) is not a grid node\n",
                      ref[0], ref[1]);
        EXPECT_NE(log().find(line), std::string::npos);
    }
}

// On a multi-block grid the nodes of a side wall with a branch behind it
// average the two wall cells and the two branch cells facing them; the
// nodes of a joint line take the cells upstream of it only.
TEST_F(SurfaceTest, JointNodes) {
    setLevels([](int, int) { return 1.0; }, kEven);
    // Pressures of a few pascals, different in every column: far too small
    // to move the surface, so that the node pressures can be looked at.
    setHead([](int i, int j) { return kHead * 0.01 * (10 * i + j); });
    auto P = [&](int i, int j) { return m.flow.Pres(i, j, Z + 1); };
    m.input.MBNo = 1;
    m.input.MBSkjot[1] = 5;
    for (int i = 2; i <= 5; ++i) {  // sections 2..5 face branch cells (6, 2..5) across j = 1
        m.grid.Pj1MultiBlock(i, 0) = 6;
        m.grid.Pj1MultiBlock(i, 1) = i;
    }
    m.grid.Pj2MultiBlock(2, 0) = 7;  // sections 2, 3 face (7, 2), (7, 3) across j = Y+1
    m.grid.Pj2MultiBlock(2, 1) = 2;
    m.grid.Pj2MultiBlock(3, 0) = 7;
    m.grid.Pj2MultiBlock(3, 1) = 3;
    surface(m, kRelaxVelocity);
    ASSERT_NE(log().find("Surface not updated"), std::string::npos);

    EXPECT_DOUBLE_EQ(m.flow.psc(2, 1), 0.25 * (P(2, 2) + P(3, 2) + P(6, 2) + P(6, 3)));
    EXPECT_DOUBLE_EQ(m.flow.psc(3, 1), 0.25 * (P(3, 2) + P(4, 2) + P(6, 3) + P(6, 4)));
    EXPECT_DOUBLE_EQ(m.flow.psc(4, 1), 0.25 * (P(4, 2) + P(5, 2) + P(6, 4) + P(6, 5)));
    // Node 6 has no branch behind it and keeps its own cells.
    EXPECT_DOUBLE_EQ(m.flow.psc(6, 1), 0.5 * (P(6, 2) + P(7, 2)));
    EXPECT_DOUBLE_EQ(m.flow.psc(3, Y), 0.25 * (P(3, Y) + P(4, Y) + P(7, 3) + P(7, 2)));
    EXPECT_DOUBLE_EQ(m.flow.psc(2, Y), 0.5 * (P(2, Y) + P(3, Y)));
    // Joint line 5.
    EXPECT_DOUBLE_EQ(m.flow.psc(5, 1), P(5, 2));
    for (int j = 2; j <= Y - 1; ++j)
        EXPECT_DOUBLE_EQ(m.flow.psc(5, j), 0.5 * (P(5, j) + P(5, j + 1)));
    EXPECT_DOUBLE_EQ(m.flow.psc(5, Y), P(5, Y));
}

// Without the log the surface is updated as with it.
TEST_F(SurfaceFileTest, WorkDoneWithoutTheLog) {
    const double level = m.grid.zval(2, 2, Z);
    std::filesystem::remove(dir.file("boogie"));
    std::filesystem::create_directory(dir.file("boogie"));
    setHead([](int i, int) { return 0.01 * i; });
    surface(m, kRelaxVelocity);
    EXPECT_NE(m.grid.zval(2, 2, Z), level);
    EXPECT_TRUE(test::logLost(m));
}

}  // namespace
}  // namespace tarno
