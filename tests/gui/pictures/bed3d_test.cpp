// 3-D bed view: colour bands of the relative bed change, the two layouts,
// the view-transform commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::makePlotModel;
using test::select;

TEST(BedColour, ThresholdsOfTheBands) {
    struct Row {
        double r;
        int colour;
    };
    const Row rows[] = {
        {-0.2, kBlack},
        {-0.05, kBlack},
        {std::nextafter(-0.05, 0.0), kGreen},
        {-0.01, kGreen},
        {-0.0099, kBlue},
        {-0.005, kBlue},
        {-0.0049, kCyan},
        {0.0, kCyan},
        {0.005, kCyan},
        {0.0051, kYellow},
        {0.01, kYellow},
        {0.0101, kPink},
        {0.05, kPink},
        {std::nextafter(0.05, 1.0), kRed},
        {1.0, kRed},
        {std::nan(""), kBlack},
    };
    for (const Row& r : rows) EXPECT_EQ(bedColour(r.r), r.colour) << r.r;
}

class BedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Five node levels 0.25 m apart: the depth at node (2, 2) is h0 = 1 m.
        makePlotModel(m, 4, 4, 5, 2.0, 1.0, 0.25);
        s.open(m);
    }
    std::vector<int> patchColours(const Segment& seg) {
        std::vector<int> c;
        for (const auto* p : select(seg, [](const Primitive& p) { return p.kind == Prim::Area; }))
            c.push_back(p->colour);
        return c;
    }
    Model m;
    ViewState v;
    BedState s;
    ViewGlobals g;
};

TEST_F(BedTest, MinusFivePercentIsBlackJustAboveGreenInBothLayouts) {
    // h0 = zval(2,2,Z) - zval(2,2,1) = 1 m: the changes are the relative ones.
    m.sediment.bedlevchange(2, 2, 0) = -0.05;
    m.sediment.bedlevchange(3, 2, 0) = std::nextafter(-0.05, 0.0);
    m.sediment.bedlevchange(4, 2, 0) = 0.05;
    m.sediment.bedlevchange(2, 3, 0) = std::nextafter(0.05, 1.0);
    for (char graph : {'c', 'g'}) {
        v.graph = graph;
        const Segment seg = buildBed(m, v, s, g);
        const auto c = patchColours(seg);
        ASSERT_EQ(c.size(), 9u) << graph;
        // Oblique: i outer, j inner over 2..4; plan: the same cells in the same order.
        EXPECT_EQ(c[0], kBlack) << graph;  // (2, 2)
        EXPECT_EQ(c[1], kRed) << graph;    // (2, 3)
        EXPECT_EQ(c[3], kGreen) << graph;  // (3, 2)
        EXPECT_EQ(c[6], kPink) << graph;   // (4, 2)
        EXPECT_EQ(c[4], kCyan) << graph;   // no change
        EXPECT_TRUE(test::hasText(seg, "3-D bed"));
        EXPECT_TRUE(test::hasText(seg, "Tarno hydraulic model"));
        EXPECT_TRUE(test::hasText(seg, "Brelund - ORVEK"));
    }
}

TEST_F(BedTest, ObliqueViewHasTheLegendPlanHasTheOutline) {
    v.graph = 'c';
    Segment seg = buildBed(m, v, s, g);
    const auto boxes = select(seg, [](const Primitive& p) { return p.kind == Prim::Box; });
    ASSERT_EQ(boxes.size(), 7u);
    EXPECT_EQ(boxes[0]->colour, kBlack);
    EXPECT_EQ(boxes[6]->colour, kRed);
    EXPECT_EQ(boxes[0]->pattern, kPatternSolid);
    EXPECT_EQ(boxes[0]->pts[0], plotPt(0.82 * 700, 0.09 * 400));
    EXPECT_EQ(boxes[0]->pts[1], plotPt(0.86 * 700, 0.18 * 400));
    const Primitive* label = test::textAt(seg, plotPt(0.86 * 700, 0.18 * 400));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, " -5 %");
    EXPECT_EQ(label->colour, kGreen);
    EXPECT_TRUE(test::hasText(seg, "Increase"));
    // The bands' unit: per cent of the reference depth, 1 m here.
    EXPECT_TRUE(test::hasText(seg, "Bed change, % of 1 m"));
    for (const auto& p : seg.prims) {
        if (p.kind == Prim::Area) {
            EXPECT_EQ(p.pattern, kPatternDiagonal);
        }
    }

    v.graph = 'g';
    seg = buildBed(m, v, s, g);
    EXPECT_TRUE(select(seg, [](const Primitive& p) { return p.kind == Prim::Box; }).empty());
    // Four outline polylines along the node lines at the edges.
    EXPECT_EQ(select(seg, [](const Primitive& p) { return p.kind == Prim::Polyline; }).size(), 4u);
    // The plan scales stay for the next oblique picture.
    EXPECT_FLOAT_EQ(s.BcgiXscale, float(0.5 * 700 / 6.0));
    EXPECT_FLOAT_EQ(s.BcgiYscale, float(0.9 * 400 / 3.0));
}

// After the bed moved, the oblique view shows it: a raised node lies higher
// than on the flat bed, and a flat bed draws every node of a row level.
TEST_F(BedTest, ARaisedBedDrawsDifferentlyFromAFlatOne) {
    v.graph = 'c';
    const Segment flat = buildBed(m, v, s, g);
    auto areas = [](const Segment& seg) {
        return select(seg, [](const Primitive& p) { return p.kind == Prim::Area; });
    };
    const auto flatAreas = areas(flat);
    ASSERT_EQ(flatAreas.size(), 9u);
    EXPECT_FALSE(test::hasText(flat, "Relief 0.03 m"));
    // A bed change of 3 cm at node (3, 3), as BedchangeT+ leaves it.
    m.grid.zval(3, 3, 1) += 0.03;
    const Segment raised = buildBed(m, v, s, g);
    const auto raisedAreas = areas(raised);
    ASSERT_EQ(raisedAreas.size(), 9u);
    EXPECT_TRUE(test::hasText(raised, "Relief 0.03 m"));
    // Cell (3, 3) is the fifth patch; its corners (3, 3) and (3, 2) are its
    // third and fourth points, at one distance along the channel: level on
    // the flat bed, the raised one well above the other. (The drawing is
    // fitted, so the other patches move with the new extent.)
    EXPECT_EQ(flatAreas[4]->pts[2].y, flatAreas[4]->pts[3].y);
    EXPECT_GE(raisedAreas[4]->pts[2].y - raisedAreas[4]->pts[3].y, 20);
    // Everything stays in the frame.
    for (const auto* p : raisedAreas)
        for (const Pt& q : p->pts) {
            EXPECT_GE(q.y, 0);
            EXPECT_LE(q.y, plotUnit(1.7 * kH));
        }
}

// Both layouts of a long thin bed and of a wide one fill one of the oblique
// boxes one way and stay inside it, clear of the legend and the titles.
TEST(BedFit, LongAndWideBedsFillABoxBesideTheTitles) {
    struct Row {
        int X, Y;
        double dx, dy;
    };
    const Row rows[] = {{41, 3, 25.0, 5.0}, {4, 30, 0.5, 0.5}, {12, 12, 2.0, 2.0}};
    for (const Row& r : rows)
        for (char graph : {'c', 'g'}) {
            Model m;
            ViewState v;
            makePlotModel(m, r.X, r.Y, 4, r.dx, r.dy, 0.25);
            m.grid.zval(2, 2, 1) += 0.1;  // some relief for the oblique view
            BedState s;
            ViewGlobals g;
            s.open(m);
            v.graph = graph;
            const Segment seg = buildBed(m, v, s, g);
            const auto e = test::extentOf(
                select(seg, [](const Primitive& p) { return p.kind == Prim::Area; }));
            const std::string what = std::to_string(r.X) + "x" + std::to_string(r.Y) + graph;
            EXPECT_GT(test::obliqueFill(e), 0.97)
                << what << ": " << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
        }
}

// A grid in map coordinates on a survey datum draws as the same grid at the
// origin: the scales follow the ranges of the coordinates, not their values.
TEST_F(BedTest, MapCoordinatesAndADatumDrawLikeTheOrigin) {
    v.graph = 'c';
    m.grid.zval(3, 3, 1) += 0.05;
    const Segment atOrigin = buildBed(m, v, s, g);
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j) {
            m.grid.xval(i, j) += 600000.0;
            m.grid.yval(i, j) += 200000.0;
            for (int k = 0; k <= m.grid.znumber + 1; ++k) m.grid.zval(i, j, k) += 350.0;
        }
    s.open(m);
    const Segment shifted = buildBed(m, v, s, g);
    const auto a = select(atOrigin, [](const Primitive& p) { return p.kind == Prim::Area; });
    const auto b = select(shifted, [](const Primitive& p) { return p.kind == Prim::Area; });
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t q = 0; q < a.size(); ++q)
        for (std::size_t n = 0; n < a[q]->pts.size(); ++n) {
            EXPECT_NEAR(a[q]->pts[n].x, b[q]->pts[n].x, 1) << q;
            EXPECT_NEAR(a[q]->pts[n].y, b[q]->pts[n].y, 1) << q;
        }
}

TEST_F(BedTest, ViewTransformCommandsAccumulateAndBackRestores) {
    EXPECT_EQ(bedCommand(v, s, g, 402), Effect::Repaint);
    EXPECT_EQ(bedCommand(v, s, g, 401), Effect::Repaint);
    EXPECT_DOUBLE_EQ(s.view.a, 1.3125 * 0.58203125);
    EXPECT_DOUBLE_EQ(s.view.d, 1.3125 * 0.58203125);
    EXPECT_EQ(bedCommand(v, s, g, 403), Effect::Repaint);
    EXPECT_DOUBLE_EQ(s.view.tx, 200);
    EXPECT_EQ(bedCommand(v, s, g, 406), Effect::Repaint);
    EXPECT_DOUBLE_EQ(s.view.tx, 200 * 1.1875);  // the shift is scaled with the picture
    EXPECT_EQ(bedCommand(v, s, g, 409), Effect::Repaint);
    EXPECT_TRUE(s.view.identity());
    EXPECT_EQ(bedCommand(v, s, g, 411), Effect::Rebuild);
    EXPECT_FLOAT_EQ(g.horAdjust, 1.5f);
    EXPECT_EQ(bedCommand(v, s, g, 412), Effect::Rebuild);
    EXPECT_FLOAT_EQ(g.vertAdjust, 0.6f);
    EXPECT_EQ(bedCommand(v, s, g, 700), Effect::None);  // a graph waits for a rebuild
    EXPECT_EQ(v.graph, 'c');
    EXPECT_EQ(bedCommand(v, s, g, 134), Effect::BedChangeUp);
    EXPECT_EQ(bedCommand(v, s, g, 135), Effect::BedChangeDown);
    EXPECT_EQ(bedCommand(v, s, g, 100), Effect::Save);
    EXPECT_EQ(bedCommand(v, s, g, 957), Effect::None);  // no timer in this view
}

}  // namespace
}  // namespace tarno::gui
