// The drawing layer: plot-unit conversion, the arrow with its integer barbs
// and the attribute model of the picture builder.
#include "gui/pictures/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

TEST(PlotUnit, TruncatesTowardZeroAndPinsWhatIsNotAPlace) {
    EXPECT_EQ(plotUnit(12.99), 12);
    EXPECT_EQ(plotUnit(-12.99), -12);
    EXPECT_EQ(plotUnit(-0.5), 0);
    EXPECT_EQ(plotUnit(std::nan("")), 0);
    EXPECT_EQ(plotUnit(std::numeric_limits<double>::infinity()), 1000000);
    EXPECT_EQ(plotUnit(-std::numeric_limits<double>::infinity()), -1000000);
    EXPECT_EQ(plotUnit(3.0e12), 1000000);
}

// Barb points worked by hand with divisions that truncate toward zero.
struct BarbCase {
    Pt c, e, b1, b2;
};

TEST(Arrow, BarbsFollowTheIntegerFormula) {
    const BarbCase cases[] = {
        // Along +x from (100, 100) to (180, 100): d = (80, 0), n = (0, 80).
        // B1x = (((100+180-100+100)/2+100)/2+180)/2 = ((140+100)/2+180)/2 = (120+180)/2 = 150
        // B1y = (((180+100-100+100)/2+100)/2+100)/2 = ((140+100)/2+100)/2 = 110
        // B2x = (((180+100-100+100)/2+100)/2+180)/2 = 150
        // B2y = (((100+100-180+100)/2+100)/2+100)/2 = ((60+100)/2+100)/2 = 90
        {{100, 100}, {180, 100}, {150, 110}, {150, 90}},
        // Along +y: from (50, 50) to (50, 130).
        // B1x = (((50+50-130+50)/2+50)/2+50)/2 = ((10+50)/2+50)/2 = 40
        // B1y = (((50+130-50+50)/2+50)/2+130)/2 = ((90+50)/2+130)/2 = 100
        // B2x = (((50+130-50+50)/2+50)/2+50)/2 = ((90+50)/2+50)/2 = 60
        // B2y = (((50+130-50+50)/2+50)/2+130)/2 = 100
        {{50, 50}, {50, 130}, {40, 100}, {60, 100}},
        // Odd sums: truncation, not rounding. C = (3, 0), E = (10, 1).
        // B1x = (((0+10-1+3)/2+3)/2+10)/2 = ((6+3)/2+10)/2 = (4+10)/2 = 7
        // B1y = (((10+1-3+0)/2+0)/2+1)/2 = ((4)/2+1)/2 = 1
        // B2x = (((10+1-0+3)/2+3)/2+10)/2 = ((7+3)/2+10)/2 = 7
        // B2y = (((3+1-10+0)/2+0)/2+1)/2 = ((-3)/2+1)/2 = (-1+1)/2 = 0
        {{3, 0}, {10, 1}, {7, 1}, {7, 0}},
        // Negative coordinates truncate toward zero: C = (-5, -5), E = (-1, -5).
        // B1x = (((-5-1+5-5)/2-5)/2-1)/2 = ((-3-5)/2-1)/2 = (-4-1)/2 = -2
        // B1y = (((-1-5+5-5)/2-5)/2-5)/2 = ((-3-5)/2-5)/2 = (-4-5)/2 = -4
        // B2x = (((-1-5+5-5)/2-5)/2-1)/2 = -2
        // B2y = (((-5-5+1-5)/2-5)/2-5)/2 = ((-7-5)/2-5)/2 = (-6-5)/2 = -5
        {{-5, -5}, {-1, -5}, {-2, -4}, {-2, -5}},
    };
    for (const auto& c : cases) {
        const auto [b1, b2] = arrowBarbs(c.c, c.e);
        EXPECT_EQ(b1, c.b1) << "C " << c.c.x << "," << c.c.y << " E " << c.e.x << "," << c.e.y;
        EXPECT_EQ(b2, c.b2) << "C " << c.c.x << "," << c.c.y << " E " << c.e.x << "," << c.e.y;
    }
}

TEST(Arrow, IsTheShaftAndTwoBarbsMeetingAtTheTip) {
    PictureBuilder b(1);
    b.setColour(kGreen);
    arrow(b, {100, 100}, {180, 100});
    const Segment s = b.take();
    ASSERT_EQ(s.prims.size(), 3u);
    for (const auto& p : s.prims) {
        EXPECT_EQ(p.kind, Prim::Line);
        EXPECT_EQ(p.colour, kGreen);
    }
    EXPECT_EQ(s.prims[0].pts, (std::vector<Pt>{{100, 100}, {180, 100}}));
    EXPECT_EQ(s.prims[1].pts, (std::vector<Pt>{{180, 100}, {150, 110}}));
    EXPECT_EQ(s.prims[2].pts, (std::vector<Pt>{{150, 90}, {180, 100}}));
}

TEST(PictureBuilder, KeepsPositionAndAttributesLikeTheDrawingCalls) {
    PictureBuilder b(7, true);
    b.setColour(kBlue);
    b.move({1, 2});
    b.polyLine({{3, 4}, {5, 6}});
    b.line({7, 8});  // continues from the polyline's end
    b.setColour(kRed);
    b.setPattern(kPatternDiagonal);
    b.beginArea();
    b.move({0, 0});
    b.polyLine({{10, 0}, {10, 10}, {0, 0}});
    b.endArea();
    b.setPattern(kPatternSolid);
    b.move({20, 20});
    b.box({30, 40}, true);
    b.fullArc(5, true);
    b.setCharDirection(0, -1);
    b.setCharMode(3);
    b.setFont(Font::Courier);
    b.charStringAt({9, 9}, "abcdef", 3);
    b.charStringAt({9, 9}, "ab", 30);
    const Segment s = b.take();
    EXPECT_EQ(s.id, 7);
    EXPECT_TRUE(s.dynamic);
    ASSERT_EQ(s.prims.size(), 7u);
    EXPECT_EQ(s.prims[0].kind, Prim::Polyline);
    EXPECT_EQ(s.prims[0].pts, (std::vector<Pt>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(s.prims[1].pts, (std::vector<Pt>{{5, 6}, {7, 8}}));
    EXPECT_EQ(s.prims[2].kind, Prim::Area);
    EXPECT_EQ(s.prims[2].colour, kRed);
    EXPECT_EQ(s.prims[2].pattern, kPatternDiagonal);
    EXPECT_EQ(s.prims[2].pts.size(), 4u);
    EXPECT_EQ(s.prims[3].kind, Prim::Box);
    EXPECT_TRUE(s.prims[3].filled);
    EXPECT_EQ(s.prims[3].pts, (std::vector<Pt>{{20, 20}, {30, 40}}));
    EXPECT_EQ(s.prims[4].kind, Prim::Arc);
    EXPECT_EQ(s.prims[4].pts[0], (Pt{30, 40}));  // round the position the box left
    EXPECT_EQ(s.prims[4].radius, 5);
    EXPECT_EQ(s.prims[5].text, "abc");
    EXPECT_EQ(s.prims[5].direction, (Pt{0, -1}));
    EXPECT_EQ(s.prims[5].charMode, 3);
    EXPECT_EQ(s.prims[5].font, Font::Courier);
    EXPECT_EQ(s.prims[6].text, "ab");
}

TEST(Transform, ComposesInTheOrderTheCommandsCame) {
    const Transform t = Transform::translate(200, 0).after(Transform::scale(2, 2));
    // A point is first scaled, then moved.
    EXPECT_DOUBLE_EQ(t.a * 10 + t.c * 5 + t.tx, 220);
    EXPECT_DOUBLE_EQ(t.b * 10 + t.d * 5 + t.ty, 10);
    EXPECT_TRUE(Transform{}.identity());
    EXPECT_FALSE(t.identity());
}

}  // namespace
}  // namespace tarno::gui
