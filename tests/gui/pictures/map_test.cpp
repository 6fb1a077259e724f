// Plan map: outline, walls, velocity arrows, digits, probe line and the
// menu table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::hasText;
using test::makePlotModel;
using test::ofKind;
using test::textAt;

// The green lines of the drawing, without the legend arrow at the right of the
// title block.
std::vector<const Primitive*> drawnArrows(const Segment& seg) {
    return test::select(seg, [](const Primitive& p) {
        const bool legend = p.pts[0].x >= plotUnit(1.2 * kW) && p.pts[0].y < plotUnit(0.21 * kH);
        return p.kind == Prim::Line && p.colour == kGreen && !legend;
    });
}

class MapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 5 x 4 nodes, 1 m apart: cells i = 2..5, j = 2..4.
        makePlotModel(m, 5, 4, 3, 1.0, 1.0, 0.25);
        v.znode = 2;
        s.open(m);
    }
    Model m;
    ViewState v;
    MapState s;
};

TEST_F(MapTest, VelocityArrowsStartAtTheCellCentreWithTheScaledLength) {
    v.graph = 'V';
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 4; ++j) m.flow.xvel(i, j, 2) = 0.5;  // umax 0.5
    // The plain scales of a case that gives its own shift; the fitted ones
    // are tested in FitsTheDrawingArea.
    s.fit = false;
    const Segment seg = buildMap(m, v, s);
    // Scale: maxX = 4, maxY = 3: s = min(700/4, 400/3) = 133.33.
    const double sc = 400.0 / 3.0;
    const double U = 0.5 * 700 / 6;
    // Cell (3, 3): corners (1..2, 1..2) m; centre 1.5 m, 1.5 m.
    const Pt c{
        plotUnit((plotUnit(sc * 1) + plotUnit(sc * 1) + plotUnit(sc * 2) + plotUnit(sc * 2)) / 4.0),
        plotUnit((plotUnit(sc * 1) + plotUnit(sc * 2) + plotUnit(sc * 2) + plotUnit(sc * 1)) /
                 4.0)};
    const Pt e{plotUnit(c.x + U), c.y};
    const auto green = drawnArrows(seg);
    ASSERT_EQ(green.size(), 4u * 3u * 3u);  // three lines per arrow
    bool found = false;
    for (std::size_t n = 0; n + 2 < green.size(); n += 3)
        if (green[n]->pts[0] == c) {
            found = true;
            EXPECT_EQ(green[n]->pts[1], e);
            const auto [b1, b2] = arrowBarbs(c, e);
            EXPECT_EQ(green[n + 1]->pts, (std::vector<Pt>{e, b1}));
            EXPECT_EQ(green[n + 2]->pts, (std::vector<Pt>{b2, e}));
        }
    EXPECT_TRUE(found);
}

// True when v is 1, 2 or 5 times a power of ten.
bool round125(double v) {
    const double p = std::pow(10.0, std::floor(std::log10(v) + 1e-9));
    for (double f : {1.0, 2.0, 5.0})
        if (std::fabs(v - f * p) <= 1e-9 * v) return true;
    return false;
}

TEST(RoundDown125, TakesTheLargestRoundValueNotAbove) {
    const std::pair<double, double> rows[] = {
        {1.0, 1.0},   {1.9, 1.0},   {2.0, 2.0},    {4.99, 2.0},      {5.0, 5.0}, {9.9, 5.0},
        {10.0, 10.0}, {0.07, 0.05}, {0.013, 0.01}, {3400.0, 2000.0}, {0.0, 0.0}, {-3.0, 0.0}};
    for (const auto& [v, want] : rows) EXPECT_DOUBLE_EQ(roundDown125(v), want) << v;
}

// Fitted maps of a long thin grid and of a wide one: the outline fills the
// area over the title block one way and stays inside it both ways; the metre
// scale is a round length at the drawn scale and says so.
TEST(MapFit, LongAndWideGridsFillTheAreaWithARoundScaleBar) {
    struct Row {
        int X, Y;
        double dx, dy;
    };
    const Row rows[] = {{41, 3, 25.0, 5.0}, {4, 30, 0.5, 0.5}, {30, 30, 2.0, 0.1}};
    for (const Row& r : rows) {
        Model m;
        ViewState v;
        makePlotModel(m, r.X, r.Y, 3, r.dx, r.dy, 0.25);
        v.znode = 2;
        v.graph = 'V';
        for (int i = 1; i <= r.X; ++i)
            for (int j = 1; j <= r.Y; ++j) m.flow.xvel(i, j, 2) = 0.37;
        MapState s;
        s.open(m);
        ASSERT_TRUE(s.fit);
        const Segment seg = buildMap(m, v, s);
        const auto [x0, y0, x1, y1] = test::extentOf(ofKind(seg, Prim::Line, kBlue));
        EXPECT_GE(x0, plotUnit(kAreaX0)) << r.X;
        EXPECT_LE(x1, plotUnit(kAreaX1) + 1) << r.X;
        EXPECT_GE(y0, plotUnit(kAreaY0)) << r.X;
        EXPECT_LE(y1, plotUnit(kAreaY1) + 1) << r.X;
        const double fillX = (x1 - x0) / (kAreaX1 - kAreaX0);
        const double fillY = (y1 - y0) / (kAreaY1 - kAreaY0);
        EXPECT_GT(std::max(fillX, fillY), 0.98) << r.X;
        // Arrows stay in the frame too.
        for (const auto* p : ofKind(seg, Prim::Line, kGreen))
            for (const Pt& q : p->pts) {
                EXPECT_GE(q.x, 0);
                EXPECT_LE(q.x, plotUnit(1.4 * kW));
                EXPECT_GE(q.y, plotUnit(0.01 * kH));
                EXPECT_LE(q.y, plotUnit(1.7 * kH));
            }
        // Metres per plot unit of the drawing: the outline's extent.
        const double unitsPerMetre = (x1 - x0) / ((r.X - 1) * r.dx);
        const Pt at = plotPt(0.92 * kW, 0.15 * kH);
        const Primitive* bar = nullptr;
        for (const auto* p : ofKind(seg, Prim::Line, kBlack))
            if (p->pts[0] == at && p->pts[1].y == at.y) bar = p;
        ASSERT_NE(bar, nullptr) << r.X;
        const double metres = (bar->pts[1].x - at.x) / unitsPerMetre;
        const Primitive* label = textAt(seg, {at.x, at.y - 25});
        ASSERT_NE(label, nullptr);
        double said = 0;
        ASSERT_EQ(std::sscanf(label->text.c_str(), "%lf m", &said), 1) << label->text;
        EXPECT_EQ(label->text.substr(label->text.size() - 2), " m");
        EXPECT_TRUE(round125(said)) << said;
        EXPECT_NEAR(metres, said, 2.0 / unitsPerMetre) << r.X;
        EXPECT_LE(bar->pts[1].x, plotUnit(1.4 * kW));
        // The arrow legend: a round speed drawn at the arrows' scale.
        const Pt la = plotPt(1.2 * kW, 0.15 * kH);
        const Primitive* speedText = textAt(seg, {la.x, la.y - 25});
        ASSERT_NE(speedText, nullptr);
        double speed = 0;
        ASSERT_EQ(std::sscanf(speedText->text.c_str(), "%lf m/s", &speed), 1);
        EXPECT_NE(speedText->text.find(" m/s"), std::string::npos);
        EXPECT_TRUE(round125(speed)) << speed;
        const double U = 0.5 * kW / (r.X + 1);
        const Primitive* shaft = nullptr;
        for (const auto* p : ofKind(seg, Prim::Line, kGreen))
            if (p->pts[0] == la) shaft = p;
        ASSERT_NE(shaft, nullptr);
        EXPECT_NEAR(shaft->pts[1].x - la.x, speed / 0.37 * U * m.input.vgscale, 1.0);
    }
}

// A case with a shift of its own keeps the plain scales.
TEST(MapFit, ACaseShiftKeepsThePlainScales) {
    Model m;
    ViewState v;
    makePlotModel(m, 5, 4, 3, 1.0, 1.0, 0.25);
    v.znode = 2;
    v.graph = 'g';
    m.input.movex = 0.1;
    MapState s;
    s.open(m);
    EXPECT_FALSE(s.fit);
    const Segment seg = buildMap(m, v, s);
    // Node (1, 1) at the origin, moved by 0.1 W.
    bool found = false;
    for (const auto* p : ofKind(seg, Prim::Line, kBlue))
        for (const Pt& q : p->pts) found = found || q == Pt{70, 0};
    EXPECT_TRUE(found);
}

TEST_F(MapTest, ArrowsOutsideTheDrawingAreaAreLeftOutButBarsAreNot) {
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 4; ++j) {
            m.flow.xvel(i, j, 2) = 0.3;
            m.flow.diff(i, j, 2) = 0.01;
        }
    s.fit = false;    // the plain scales of a case with a shift of its own
    s.m_movex = 1.2;  // every centre beyond x = 900
    v.graph = 'V';
    EXPECT_TRUE(drawnArrows(buildMap(m, v, s)).empty());
    v.graph = 'd';
    EXPECT_EQ(ofKind(buildMap(m, v, s), Prim::Line, kGreen).size(), 12u);
}

TEST_F(MapTest, OutlineIsBlueWallsRedGridBlack) {
    v.graph = 'g';
    m.grid.WallI(3, 3, 2) = 1;
    m.grid.WallJ(4, 2, 2) = -1;
    const Segment seg = buildMap(m, v, s);
    // The outline: 3 cells at each of i = 2 and i = X, 4 at each of j = 2 and j = Y.
    EXPECT_EQ(ofKind(seg, Prim::Line, kBlue).size(), 14u);
    EXPECT_EQ(ofKind(seg, Prim::Line, kRed).size(), 2u);
    // 12 cell outlines plus the frame and the separator.
    EXPECT_EQ(ofKind(seg, Prim::Polyline, kBlack).size(), 12u + 2u);
    EXPECT_TRUE(hasText(seg, "Grid                         "));
}

TEST_F(MapTest, SampleNumbersAndClassesShowTheirFirstDigit) {
    v.graph = 's';
    m.sediment.intBedSediment(3, 3) = 12;
    m.sediment.intBedSediment(4, 3) = 7;
    Segment seg = buildMap(m, v, s);
    int ones = 0, sevens = 0;
    for (const auto& p : seg.prims)
        if (p.kind == Prim::Text && p.colour == kGreen) {
            ones += p.text == "1";
            sevens += p.text == "7";
            EXPECT_EQ(p.text.size(), 1u);
        }
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(sevens, 1);
    EXPECT_TRUE(hasText(seg, "Bed sediment distribution    "));
}

TEST(MapClasses, DominantClassKeepsTheLowerOnATie) {
    Model m;
    ViewState v;
    makePlotModel(m, 4, 4, 3, 1, 1, 0.25, 12);
    v.graph = 'b';
    MapState s;
    s.open(m);
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j) m.sediment.bedgrain(i, j, 1) = 0.1;
    m.sediment.bedgrain(2, 2, 3) = 0.4;   // class 3
    m.sediment.bedgrain(2, 2, 5) = 0.4;   // tie with 3: 3 stays
    m.sediment.bedgrain(3, 3, 11) = 0.9;  // two digits: "1"
    const Segment seg = buildMap(m, v, s);
    std::map<std::string, int> n;
    for (const auto& p : seg.prims)
        if (p.kind == Prim::Text && p.colour == kGreen) ++n[p.text];
    EXPECT_EQ(n["3"], 1);
    EXPECT_EQ(n["5"], 0);
    EXPECT_EQ(n["1"], 9 - 1);  // the seven cells of class 1 and the one of class 11
    EXPECT_TRUE(hasText(seg, "Max. grainsize               "));
}

TEST_F(MapTest, ProbeLineTexts) {
    v.xnode = 3;
    v.ynode = 2;
    v.znode = 2;
    v.lnode = 0;
    m.flow.xvel(3, 2, 2) = 0.3;
    m.flow.yvel(3, 2, 2) = 0.4;
    m.sediment.conc(3, 2, 2, 0) = 0.00125;
    m.flow.diff(3, 2, 2) = 0.012345;
    m.flow.kinen(3, 2, 2) = 0.0025;
    m.flow.Pres(3, 2, 2) = -12.345;
    struct Row {
        char graph;
        const char* text;
        std::size_t drawn;
    };
    const Row rows[] = {
        {'V', "Velocity(3,2,2)= 0.5000 m/s           ", 35},
        {'c', "Conc.(3,2,2,0)=1.250000e-03 m3/m3 ", 40},
        {'d', "Diffusivity(3,2,2) = 0.01235 m2/s     ", 40},
        {'e', "k(3,2,2) = 2.500000e-03 m2/s2    ", 40},
        {'p', "Pressure(3,2,2) =  -12.35 Pa       ", 40},
    };
    const Pt at = plotPt(0.03 * 700, 0.09 * 400);
    for (const Row& r : rows) {
        v.graph = r.graph;
        const Segment seg = buildMap(m, v, s);
        EXPECT_EQ(m.runtime.mc_v3.get(), r.text) << r.graph;
        const Primitive* t = textAt(seg, at);
        ASSERT_NE(t, nullptr) << r.graph;
        EXPECT_EQ(t->text, std::string(r.text).substr(0, r.drawn)) << r.graph;
        EXPECT_EQ(t->font, Font::Courier);
        EXPECT_EQ(t->charMode, 3);
    }
}

TEST_F(MapTest, TitleBlockTurnsWithTheVerticalLayout) {
    std::strcpy(m.input.Title + 1, "Sand trap");
    Segment seg = buildMap(m, v, s);
    const Primitive* title = textAt(seg, plotPt(0.1 * 700, 0.15 * 400));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, " Sand trap                    ");
    EXPECT_EQ(title->direction, (Pt{0, 0}));
    m.input.FlagPlotVertical = 1;
    seg = buildMap(m, v, s);
    title = textAt(seg, plotPt(0.1 * 700, 1.4 * 400));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->direction, (Pt{0, -1}));
    ASSERT_NE(textAt(seg, plotPt(0.1 * 700, 1.65 * 400)), nullptr);
}

// The bars' legend: a round value at the bars' own scale (the value of cell
// (3, 3), or a quarter of the largest pressure), with its unit; and the key
// of the line colours, with the signs of the pressure bars.
TEST_F(MapTest, BarLegendAndColourKey) {
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 5; ++j) {
            m.sediment.conc(i, j, 2, 0) = 0.002;
            m.flow.diff(i, j, 2) = 0.03;
            m.flow.kinen(i, j, 2) = 0.004;
            m.flow.Pres(i, j, 2) = 0;
        }
    m.flow.Pres(3, 3, 2) = 400;  // reference: 100 Pa
    const double U = 0.5 * kW / (5 + 1);
    struct Row {
        char graph;
        double unitsPerValue;
        const char* unit;
    };
    const Row rows[] = {
        {'c', U * m.input.cgscale / (0.002 + 1e-5), " m3/m3"},
        {'d', U * m.input.dgscale / (0.03 + 1e-5), " m2/s"},
        {'e', U / (0.004 + 1e-5), " m2/s2"},
        {'p', U / (100 + 1e-5), " Pa"},
    };
    const Pt at = plotPt(1.2 * kW, 0.04 * kH);
    for (const Row& r : rows) {
        v.graph = r.graph;
        const Segment seg = buildMap(m, v, s);
        const Primitive* bar = nullptr;
        for (const auto* p : ofKind(seg, Prim::Box, kGreen))
            if (p->pts[0] == at) bar = p;
        ASSERT_NE(bar, nullptr) << r.graph;
        const Primitive* label = textAt(seg, {at.x + 8, at.y});
        ASSERT_NE(label, nullptr) << r.graph;
        double value = 0;
        ASSERT_EQ(std::sscanf(label->text.c_str(), "%lf", &value), 1);
        EXPECT_EQ(label->text.substr(label->text.size() - std::strlen(r.unit)), r.unit);
        EXPECT_TRUE(round125(value)) << value;
        EXPECT_NEAR(bar->pts[1].y - at.y, value * r.unitsPerValue, 1.0) << r.graph;
        EXPECT_LE(bar->pts[1].y, plotUnit(0.21 * kH));
        EXPECT_TRUE(hasText(seg, "wall"));
        EXPECT_TRUE(hasText(seg, "edge"));
        EXPECT_EQ(hasText(seg, "p < 0"), r.graph == 'p');
        EXPECT_EQ(ofKind(seg, Prim::Box, kPink).size(), r.graph == 'p' ? 1u : 0u);
    }
    v.graph = 'V';
    EXPECT_EQ(ofKind(buildMap(m, v, s), Prim::Box, kGreen).size(), 0u);  // arrows have their own
}

// The vertical layout fits the drawing right of its title column and draws
// the metre scale and the arrow legend down that column, read turned.
TEST_F(MapTest, VerticalLayoutHasItsScaleInTheTitleColumn) {
    m.input.FlagPlotVertical = 1;
    v.graph = 'V';
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 4; ++j) m.flow.xvel(i, j, 2) = 0.5;
    const Segment seg = buildMap(m, v, s);
    const auto [x0, y0, x1, y1] = test::extentOf(ofKind(seg, Prim::Line, kBlue));
    EXPECT_GE(x0, plotUnit(0.16 * kW));
    EXPECT_GT(std::max((x1 - x0) / (1.22 * kW), (y1 - y0) / (1.66 * kH)), 0.98);
    const Pt at = plotPt(0.125 * kW, 0.45 * kH);
    const Primitive* bar = nullptr;
    for (const auto* p : ofKind(seg, Prim::Line, kBlack))
        if (p->pts[0] == at && p->pts[1].x == at.x) bar = p;
    ASSERT_NE(bar, nullptr);
    const Primitive* label = textAt(seg, {at.x - 25, at.y});
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->direction, (Pt{0, -1}));
    double said = 0;
    ASSERT_EQ(std::sscanf(label->text.c_str(), "%lf m", &said), 1);
    const double unitsPerMetre = (y1 - y0) / 3.0;  // the outline spans 3 m across
    EXPECT_NEAR((at.y - bar->pts[1].y) / unitsPerMetre, said, 2.0 / unitsPerMetre);
    EXPECT_GE(bar->pts[1].y, 0);
    // The arrow legend runs down the column too.
    const Pt la = plotPt(0.125 * kW, 0.2 * kH);
    const Primitive* speed = textAt(seg, {la.x - 25, la.y});
    ASSERT_NE(speed, nullptr);
    EXPECT_NE(speed->text.find(" m/s"), std::string::npos);
    EXPECT_EQ(speed->direction, (Pt{0, -1}));
}

TEST_F(MapTest, ProbeBeyondASmallGridReadsInsideTheArrays) {
    v.graph = 'V';
    v.xnode = 70;  // the menu offers up to 70
    v.ynode = 30;
    v.znode = 20;
    buildMap(m, v, s);
    EXPECT_EQ(m.runtime.mc_v3.get().rfind("Velocity(6,5,4)=", 0), 0u) << m.runtime.mc_v3.get();
}

TEST_F(MapTest, LevelZeroCollapsesOntoTheShiftPoint) {
    v.graph = 'g';
    v.znode = 0;  // node level 0 is all zero
    s.m_movex = 0.1;
    const Segment seg = buildMap(m, v, s);
    for (const auto* p : ofKind(seg, Prim::Line, kBlue))
        for (const Pt& q : p->pts) EXPECT_EQ(q, (Pt{70, 0}));
}

TEST_F(MapTest, MenuCommands) {
    EXPECT_EQ(mapCommand(m, v, s, 402), Effect::Rebuild);
    EXPECT_EQ(mapCommand(m, v, s, 401), Effect::Rebuild);
    EXPECT_NE(s.m_xscale, 1.0);  // x 1.2 then / 1.25
    EXPECT_NEAR(s.m_xscale, 0.96, 1e-12);
    mapCommand(m, v, s, 403);
    mapCommand(m, v, s, 408);
    EXPECT_NEAR(s.m_movex, 0.02, 1e-12);
    EXPECT_EQ(mapCommand(m, v, s, 414), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.var_mult_scale, 2.1);
    EXPECT_EQ(mapCommand(m, v, s, 409), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.m_xscale, 1.0);
    EXPECT_DOUBLE_EQ(s.m_movex, 0.0);
    EXPECT_DOUBLE_EQ(s.var_mult_scale, 1.0);
    // L-val 0..2 rebuild at once, 3..9 wait for the next rebuild.
    EXPECT_EQ(mapCommand(m, v, s, 707), Effect::Rebuild);
    EXPECT_EQ(v.lnode, 2);
    EXPECT_EQ(mapCommand(m, v, s, 717), Effect::None);
    EXPECT_EQ(v.lnode, 3);
    EXPECT_EQ(mapCommand(m, v, s, 716), Effect::Rebuild);
    EXPECT_EQ(v.znode, 20);
    EXPECT_EQ(mapCommand(m, v, s, 817), Effect::None);
    EXPECT_EQ(v.ynode, 30);
    EXPECT_EQ(mapCommand(m, v, s, 921), Effect::None);
    EXPECT_EQ(v.xnode, 70);
    EXPECT_EQ(mapCommand(m, v, s, 701), Effect::Rebuild);
    EXPECT_EQ(v.graph, 'V');
    EXPECT_EQ(mapCommand(m, v, s, 954), Effect::None);
    EXPECT_EQ(s.interval, 20000);
    EXPECT_EQ(mapCommand(m, v, s, 957), Effect::StartTimer);
    EXPECT_EQ(mapCommand(m, v, s, 958), Effect::StopTimer);
    EXPECT_EQ(mapCommand(m, v, s, 100), Effect::Save);
    for (int id : {410, 411, 412, 413, 134, 135}) EXPECT_EQ(mapCommand(m, v, s, id), Effect::None);
}

}  // namespace
}  // namespace tarno::gui
