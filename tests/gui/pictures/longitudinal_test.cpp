// Longitudinal section: the cells along line ynode, profile curves on every
// or every second column, arrows, probe texts and the menu table.
#include <gtest/gtest.h>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::makePlotModel;
using test::ofKind;

// The x of the columns whose profile curve was drawn: each curve has one
// vertical line at its axis from the surface down to the bed.
std::vector<int> profileAxes(const Segment& seg, int ys, int yb) {
    std::vector<int> xs;
    for (const auto* p : ofKind(seg, Prim::Line, kGreen))
        if (p->pts[0].x == p->pts[1].x && p->pts[0].y == ys && p->pts[1].y == yb)
            xs.push_back(p->pts[0].x);
    return xs;
}

struct ColumnsCase {
    int X;
    std::size_t curves;
};

TEST(Longitudinal, ProfilesOnEveryColumnUpTo25AndEverySecondBeyond) {
    for (const ColumnsCase c : {ColumnsCase{25, 24}, ColumnsCase{26, 13}, ColumnsCase{31, 15}}) {
        Model m;
        ViewState v;
        makePlotModel(m, c.X, 4, 5, 1.0, 1.0, 0.25);
        v.ynode = 2;
        v.graph = 'd';
        for (int i = 0; i <= c.X + 1; ++i)
            for (int k = 0; k <= 6; ++k) m.flow.diff(i, 2, k) = 0.01;
        LongState s;
        s.open(m);
        s.l_movex = 0.01;  // the first column off the frame edge
        const Segment seg = buildLongitudinal(m, v, s);
        // L = X - 1 m, D = 1 m: s = min(700 / L, 400).
        const double sc = 700.0 / (c.X - 1);
        const int ys = plotUnit(1.0 * sc), yb = plotUnit(0.0);
        const auto axes = profileAxes(seg, ys, yb);
        EXPECT_EQ(axes.size(), c.curves) << "X = " << c.X;
        // Column x(i) = 7 + (i - 1) sc (truncated step by step); axis of i
        // halfway between x(i-1) and x(i).
        std::vector<int> x(c.X + 1);
        x[1] = 7;
        for (int i = 1; i < c.X; ++i) x[i + 1] = plotUnit(x[i] + 1.0 * sc);
        const int step = c.X <= 25 ? 1 : 2;
        for (std::size_t n = 0; n < axes.size(); ++n) {
            const int i = 2 + int(n) * step;
            EXPECT_EQ(axes[n], plotUnit((double(x[i]) + x[i - 1]) / 2.0))
                << "X " << c.X << " i " << i;
        }
    }
}

class LongTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makePlotModel(m, 6, 4, 4, 2.0, 1.0, 0.5);
        v.ynode = 2;
        s.open(m);
    }
    Model m;
    ViewState v;
    LongState s;
};

TEST_F(LongTest, ColumnsAtOrLeftOfTheFrameEdgeAreNotDrawn) {
    v.graph = 'g';
    const auto cells = [&]() {
        std::size_t n = 0;
        const Segment seg = buildLongitudinal(m, v, s);
        for (const auto* p : ofKind(seg, Prim::Polyline, kBlack)) n += p->pts.size() == 5 ? 1 : 0;
        return n - 1;  // less the frame
    };
    // x(1) = 0 is not > 0: the first column is hidden from the start.
    EXPECT_EQ(cells(), (6u - 2u) * 3u);
    s.l_movex = 0.01;
    EXPECT_EQ(cells(), (6u - 1u) * 3u);
    // Left twice: x(1) = -196, x(2) = -56, x(3) = 84 (140 units a column).
    s.l_movex = -0.28;
    EXPECT_EQ(cells(), (6u - 3u) * 3u);
}

TEST_F(LongTest, ArrowsForVelocityInTheSectionPlane) {
    v.graph = 'V';
    s.l_movex = 0.01;
    for (int i = 2; i <= 6; ++i) {
        m.grid.m_vec_y(i, 2, 0) = 0.0;  // the node line runs along x
        m.grid.m_vec_y(i, 2, 1) = 1.0;
        for (int k = 2; k <= 4; ++k) m.flow.xvel(i, 2, k) = 0.2;
    }
    const Segment seg = buildLongitudinal(m, v, s);
    const auto green = ofKind(seg, Prim::Line, kGreen);
    ASSERT_EQ(green.size(), 5u * 3u * 3u);
    // umax = 0.2, vref = 0.06: a = u gives dx = 0.2 / 0.06 * U with U = 350 / 6.
    const double dx = 0.2 / (0.3 * 0.2) * (0.5 * 700 / 6);
    const int len = green[0]->pts[1].x - green[0]->pts[0].x;
    EXPECT_NEAR(len, dx, 1.0);
    EXPECT_EQ(green[0]->pts[1].y, green[0]->pts[0].y);
}

TEST_F(LongTest, ProbeTextsAndTheOthersKeepTheBuffer) {
    v.xnode = 3;
    v.ynode = 2;
    v.znode = 3;
    m.flow.xvel(3, 2, 3) = 0.6;
    m.flow.yvel(3, 2, 3) = 0.8;
    v.graph = 'V';
    buildLongitudinal(m, v, s);
    EXPECT_EQ(m.runtime.mc_v3.get(), "Velocity(3,2,3) =  1.0000 m/s     ");
    v.graph = 'c';
    m.sediment.conc(3, 2, 3, 0) = 0.5;
    // The drawn line keeps the unit.
    EXPECT_TRUE(test::hasText(buildLongitudinal(m, v, s), "Concentration(3,2,3,0)=0.500000 m3/m3"));
    EXPECT_EQ(m.runtime.mc_v3.get(), "Concentration(3,2,3,0)=0.500000 m3/m3");
    m.runtime.mc_v3.set("left by another view");
    v.graph = 'g';
    const Segment seg = buildLongitudinal(m, v, s);
    EXPECT_EQ(m.runtime.mc_v3.get(), "left by another view");
    EXPECT_TRUE(test::hasText(seg, "left by another view"));
    EXPECT_TRUE(test::hasText(seg, "Longitudinal"));
}

TEST_F(LongTest, VarEnlargeHalvesTheReferenceOfTheCurrentGraphOnly) {
    v.graph = 'e';
    EXPECT_EQ(longCommand(m, v, s, 414), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.kl_mult_scale, 0.5);
    EXPECT_EQ(longCommand(m, v, s, 415), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.kl_mult_scale, 1.05);
    v.graph = 'p';
    longCommand(m, v, s, 414);
    EXPECT_DOUBLE_EQ(s.vl_mult_scale * s.cl_mult_scale * s.dl_mult_scale, 1.0);
    // Back keeps the multipliers.
    s.l_movex = 0.5;
    EXPECT_EQ(longCommand(m, v, s, 409), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.l_movex, 0.0);
    EXPECT_DOUBLE_EQ(s.kl_mult_scale, 1.05);
    // Z-val only changes the probe line, later; Y-val 25 and 30 wait too.
    EXPECT_EQ(longCommand(m, v, s, 712), Effect::None);
    EXPECT_EQ(v.znode, 5);
    EXPECT_EQ(longCommand(m, v, s, 815), Effect::Rebuild);
    EXPECT_EQ(v.ynode, 21);
    EXPECT_EQ(longCommand(m, v, s, 816), Effect::None);
    EXPECT_EQ(longCommand(m, v, s, 930), Effect::None);
    EXPECT_EQ(longCommand(m, v, s, 100), Effect::Save);
}

// Without a shift of the case's own, a long thin grid and a wide one both
// fill the area over the title block and stay inside it.
TEST(LongFit, LongAndWideGridsFillTheDrawingArea) {
    test::expectSectionsFit<LongState>(
        [](Model& m, ViewState& v, LongState& s) { return buildLongitudinal(m, v, s); });
}

}  // namespace
}  // namespace tarno::gui
