// Cross-section: hatched blocked cells, in-plane arrows, probe line and the
// menu table.
#include <gtest/gtest.h>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::makePlotModel;
using test::ofKind;
using test::select;

class CrossTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makePlotModel(m, 5, 6, 4, 1.0, 1.0, 0.5);
        v.xnode = 3;
        for (int j = 0; j <= 7; ++j) {
            m.grid.m_vec_x(3, j, 0) = 1.0;  // faces of node line 3 face along x
            for (int k = 0; k <= 5; ++k) m.flow.yvel(3, j, k) = 0.1;
        }
        s.open(m);
        v.graph = 'V';
    }
    Model m;
    ViewState v;
    CrossState s;
};

TEST_F(CrossTest, BlockedCellsAreHatchedAndGetNoArrows) {
    const auto hatched = [](const Segment& seg) {
        return select(seg, [](const Primitive& p) {
            return p.kind == Prim::Area && p.colour == kRed && p.pattern == kPatternDiagonal;
        });
    };
    Segment seg = buildCross(m, v, s);
    EXPECT_TRUE(hatched(seg).empty());
    const std::size_t allArrows = ofKind(seg, Prim::Line, kGreen).size();
    EXPECT_EQ(allArrows, 5u * 3u * 3u);  // j = 1..5, k = 1..3, three lines each

    m.input.iblok1 = 2;
    m.input.iblok2 = 4;
    m.input.jblok1 = 3;
    m.input.jblok2 = 5;  // section lines j = 2..4 blocked
    seg = buildCross(m, v, s);
    EXPECT_EQ(hatched(seg).size(), 3u * 3u);
    EXPECT_EQ(ofKind(seg, Prim::Line, kGreen).size(), allArrows - 3u * 3u * 3u);
    // A section outside iblok1..iblok2 is not blocked.
    v.xnode = 5;
    EXPECT_TRUE(hatched(buildCross(m, v, s)).empty());
    // iblok1 below 2 switches the region off.
    v.xnode = 3;
    m.input.iblok1 = 1;
    EXPECT_TRUE(hatched(buildCross(m, v, s)).empty());
}

TEST_F(CrossTest, ProbeShowsTheInPlaneVelocityWhateverTheGraph) {
    v.ynode = 2;
    v.znode = 3;
    m.flow.zvel(3, 2, 3) = -0.075;  // with v = 0.1 along n0 = 1: |(0.1, -0.075)| = 0.125
    for (char g : {'V', 'g', 'c'}) {
        v.graph = g;
        const Segment seg = buildCross(m, v, s);
        EXPECT_EQ(m.runtime.mc_v3.get(), "Velocity(3,2,3) =  0.1250 m/s    ") << g;
        const Primitive* t = test::textAt(seg, plotPt(0.03 * 700, 0.09 * 400));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->text, "Velocity(3,2,3) =  0.1250 m/s    ");
        EXPECT_TRUE(test::hasText(seg, "Cross-section"));
    }
}

TEST_F(CrossTest, MenuCommands) {
    s.c_movex = 0.3;
    EXPECT_EQ(crossCommand(m, v, s, 409), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.c_movex, 0.0);  // zero, whatever the control file says
    EXPECT_EQ(crossCommand(m, v, s, 414), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.v_mult_scale, 0.5);
    EXPECT_EQ(crossCommand(m, v, s, 409), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.v_mult_scale, 0.5);
    EXPECT_EQ(crossCommand(m, v, s, 700), Effect::None);
    EXPECT_EQ(v.graph, 'c');
    EXPECT_EQ(crossCommand(m, v, s, 1704), Effect::Rebuild);
    EXPECT_EQ(crossCommand(m, v, s, 911), Effect::Rebuild);
    EXPECT_EQ(v.xnode, 8);
    EXPECT_EQ(crossCommand(m, v, s, 811), Effect::None);
    EXPECT_EQ(crossCommand(m, v, s, 710), Effect::None);
    EXPECT_EQ(crossCommand(m, v, s, 706), Effect::None);
    EXPECT_EQ(crossCommand(m, v, s, 100), Effect::Save);
}

TEST_F(CrossTest, ConcentrationDrawsTheSameArrowsAsVelocity) {
    const auto arrows = ofKind(buildCross(m, v, s), Prim::Line, kGreen).size();
    v.graph = 'c';
    EXPECT_EQ(ofKind(buildCross(m, v, s), Prim::Line, kGreen).size(), arrows);
    v.graph = 'g';
    EXPECT_TRUE(ofKind(buildCross(m, v, s), Prim::Line, kGreen).empty());
}

// Without a shift of the case's own, a long thin grid and a wide one both
// fill the area over the title block and stay inside it.
TEST(CrossFit, LongAndWideGridsFillTheDrawingArea) {
    test::expectSectionsFit<CrossState>(
        [](Model& m, ViewState& v, CrossState& s) { return buildCross(m, v, s); });
}

}  // namespace
}  // namespace tarno::gui
