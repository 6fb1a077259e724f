// Particle animation: release patterns, tracking with the fall velocity,
// the lowest layer, the stop rule and the single particle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::makePlotModel;

class AnimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 12 x 12 x 12 nodes, 1 m x 1 m x 0.5 m cells.
        makePlotModel(m, 12, 12, 12, 1.0, 1.0, 0.5);
        v.znode = 6;
        v.ynode = 5;
    }
    void uniform(double u, double w = 0.0, double d = 0.0) {
        for (int i = 0; i <= 13; ++i)
            for (int j = 0; j <= 13; ++j)
                for (int k = 0; k <= 13; ++k) {
                    m.flow.xvel(i, j, k) = u;
                    m.flow.zvel(i, j, k) = w;
                    m.flow.diff(i, j, k) = d;
                }
    }
    Model m;
    ViewState v;
    AnimState s;
    ViewGlobals g;
};

TEST_F(AnimTest, ReleasePatterns) {
    v.VerHorPar = 'H';
    Picture pic = buildAnimation(m, v, s, g);
    ASSERT_EQ(s.count, 10);
    ASSERT_EQ(pic.segments.size(), 11u);
    EXPECT_EQ(pic.segments[0].id, kSegAnim);
    for (int p = 0; p < 10; ++p) {
        const Segment& seg = pic.segments[p + 1];
        EXPECT_EQ(seg.id, kParticleSegments[p]);
        EXPECT_TRUE(seg.dynamic);
        ASSERT_EQ(seg.prims.size(), 1u);
        EXPECT_EQ(seg.prims[0].kind, Prim::Arc);
        EXPECT_EQ(seg.prims[0].radius, 5);
        EXPECT_EQ(seg.prims[0].colour, kRed);
        // j_p = trunc(10 (p + 1) / 10 + 2)
        EXPECT_EQ(s.kplace[p], (std::array<int, 3>{2, p + 3, 6}));
        EXPECT_FLOAT_EQ(s.place[p][1], 11.0f * p / 10);
    }
    v.VerHorPar = 'V';
    pic = buildAnimation(m, v, s, g);
    ASSERT_EQ(s.count, 10);
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(s.kplace[p], (std::array<int, 3>{2, 5, 12 - p}));
        EXPECT_EQ(pic.segments[p + 1].prims[0].colour, kGreen);
    }
    v.VerHorPar = 0;
    pic = buildAnimation(m, v, s, g);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(pic.segments.size(), 1u);
    EXPECT_TRUE(test::hasText(pic.segments[0], "Animation"));
}

TEST_F(AnimTest, SingleReleasesOneParticleAtTheProbeCell) {
    v.VerHorPar = 'P';
    v.xnode = 4;
    const Picture pic = buildAnimation(m, v, s, g);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(pic.segments.size(), 2u);
    EXPECT_EQ(s.kplace[0], (std::array<int, 3>{4, 5, 6}));
    EXPECT_FLOAT_EQ(s.place[0][0], 2.5f);  // centre of cell i = 4: nodes 3 and 4 at 2 m, 3 m
    EXPECT_FLOAT_EQ(s.place[0][1], 3.5f);
    EXPECT_FLOAT_EQ(s.place[0][2], 2.25f);  // levels 5 and 6 at 2.0 m, 2.5 m
}

TEST_F(AnimTest, FallVelocityBelowTheDiffusivityDoesNotSink) {
    v.VerHorPar = 'V';
    uniform(0.4, 0.0, 0.05);
    Picture pic = buildAnimation(m, v, s, g);
    g.ParFallVel = 0.05f;  // not larger than diff
    const float z0 = s.place[0][2];
    animationTick(m, s, g, pic);
    EXPECT_FLOAT_EQ(s.place[0][2], z0);
    EXPECT_FLOAT_EQ(s.place[0][0], s.placeorig[0][0] + 0.25f * 0.4f);
    g.ParFallVel = 0.45f;  // sinks with 0.4 m/s relative to the water
    animationTick(m, s, g, pic);
    EXPECT_FLOAT_EQ(s.place[0][2], z0 - 0.25f * 0.4f);
}

TEST_F(AnimTest, TicksMoveTheParticleSegmentsButNotInTheLowestLayer) {
    v.VerHorPar = 'V';
    uniform(0.4);
    Picture pic = buildAnimation(m, v, s, g);
    // Particle 9 starts in layer k = 3; send it to the bottom layer at once.
    s.kplace[9] = {2, 5, 2};
    s.place[9][2] = 0.25f;
    ASSERT_TRUE(animationTick(m, s, g, pic));
    const Segment* top = pic.find(kParticleSegments[0]);
    const Segment* bottom = pic.find(kParticleSegments[9]);
    ASSERT_TRUE(top && bottom);
    const double along = 1.5 * 0.25 * 0.4 * s.cgizscale;
    EXPECT_NEAR(top->transform.tx, along * g.horAdjustA, 1e-4);
    EXPECT_NEAR(top->transform.ty, -along * g.vertAdjustA, 1e-4);
    EXPECT_TRUE(bottom->transform.identity());
    EXPECT_EQ(s.kplace[9][2], 2);  // still tracked there
    EXPECT_GT(s.place[9][0], s.placeorig[9][0]);
    EXPECT_DOUBLE_EQ(s.elapsed, 0.25);
}

TEST_F(AnimTest, RunStopsWhenTheSecondParticleReachesTheLastColumn) {
    v.VerHorPar = 'H';
    uniform(2.0);  // half a metre per tick
    Picture pic = buildAnimation(m, v, s, g);
    int ticks = 0;
    while (animationTick(m, s, g, pic) && ticks < 100) ++ticks;
    // From cell i = 2 (centre 1.5 m) to i = 12 (centre 11.5 m): 10 m at 0.5 m a tick.
    EXPECT_GE(ticks, 15);
    EXPECT_LE(ticks, 21);
    EXPECT_EQ(m.runtime.mc_message.get(), " Stopped ");
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(s.kplace[p], s.kplaceorig[p]);
        EXPECT_TRUE(pic.find(kParticleSegments[p])->transform.identity());
    }
}

TEST_F(AnimTest, RunStopsWhenTheSecondParticleReachesTheLowestTwoLayers) {
    v.VerHorPar = 'V';
    uniform(0.0, -4.0);  // a metre down per tick
    Picture pic = buildAnimation(m, v, s, g);
    int ticks = 0;
    while (animationTick(m, s, g, pic) && ticks < 100) ++ticks;
    EXPECT_LT(ticks, 12);
    EXPECT_EQ(m.runtime.mc_message.get(), " Stopped ");
}

// The grid of a long reach and of a wide basin fills a box beside the
// titles; the particles are drawn where they are in the fitted grid, and a
// tick moves them at the fitted scale.
TEST(AnimFit, TheGridFillsABoxAndTheParticlesStayOnIt) {
    struct Row {
        int X, Y;
        double dx, dy;
    };
    const Row rows[] = {{41, 4, 25.0, 5.0}, {5, 30, 0.5, 0.5}};
    for (const Row& r : rows) {
        Model m;
        ViewState v;
        makePlotModel(m, r.X, r.Y, 6, r.dx, r.dy, 0.25);
        v.znode = 4;
        v.ynode = 3;
        v.VerHorPar = 'V';
        AnimState s;
        ViewGlobals g;
        const Picture pic = buildAnimation(m, v, s, g);
        const auto mesh = test::select(pic.segments[0],
                                       [](const Primitive& p) { return p.kind == Prim::Polyline; });
        EXPECT_GT(test::obliqueFill(test::extentOf(mesh)), 0.97) << r.X;
        // Particle 0 is released at node (2, 3) on level 6, the surface: its
        // centre is that node of the blue surface grid.
        const Pt centre = pic.segments[1].prims[0].pts[0];
        bool onSurface = false;
        for (const auto& p : pic.segments[0].prims)
            if (p.colour == kBlue)
                for (const Pt& q : p.pts)
                    onSurface = onSurface ||
                                (std::abs(q.x - centre.x) <= 1 && std::abs(q.y - centre.y) <= 1);
        EXPECT_TRUE(onSurface) << r.X << ": " << centre.x << " " << centre.y;
    }
}

TEST_F(AnimTest, MenuCommands) {
    EXPECT_EQ(animCommand(m, v, s, g, 402), Effect::Repaint);
    EXPECT_EQ(animCommand(m, v, s, g, 406), Effect::Repaint);
    EXPECT_DOUBLE_EQ(s.view.a, 1.1875 * 1.0625);
    EXPECT_DOUBLE_EQ(s.view.d, 1.1875);
    EXPECT_EQ(animCommand(m, v, s, g, 409), Effect::Repaint);
    EXPECT_TRUE(s.view.identity());
    EXPECT_EQ(animCommand(m, v, s, g, 410), Effect::Rebuild);
    EXPECT_FLOAT_EQ(g.horAdjustA, 1.5f);
    EXPECT_EQ(animCommand(m, v, s, g, 501), Effect::Run);
    EXPECT_EQ(m.runtime.mc_message.get(), " Started ");
    EXPECT_EQ(animCommand(m, v, s, g, 502), Effect::None);
    EXPECT_EQ(v.VerHorPar, 'P');
    EXPECT_EQ(animCommand(m, v, s, g, 505), Effect::Rebuild);
    EXPECT_EQ(v.VerHorPar, 'H');
    EXPECT_EQ(animCommand(m, v, s, g, 509), Effect::None);  // the next Run uses it
    EXPECT_FLOAT_EQ(g.ParFallVel, 0.072f);
    EXPECT_EQ(m.runtime.mc_v1.get(), " part: 0.5 mm.");
    EXPECT_EQ(animCommand(m, v, s, g, 506), Effect::None);
    EXPECT_EQ(m.runtime.mc_v1.get(), " water part.");
    EXPECT_EQ(animCommand(m, v, s, g, 100), Effect::Save);
}

}  // namespace
}  // namespace tarno::gui
