// Plan map: outline, walls, velocity arrows, digits, probe line and the
// menu table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

using test::hasText;
using test::makePlotModel;
using test::ofKind;
using test::textAt;

class MapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 5 x 4 nodes, 1 m apart: cells i = 2..5, j = 2..4.
        makePlotModel(m, dir.path(), 5, 4, 3, 1.0, 1.0, 0.25);
        m.znode = 2;
        s.open(m);
    }
    tarno::test::TempDir dir;
    Model m;
    MapState s;
};

TEST_F(MapTest, VelocityArrowsStartAtTheCellCentreWithTheScaledLength) {
    m.graph = 'V';
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 4; ++j) m.xvel(i, j, 2) = 0.5;  // umax 0.5
    const Segment seg = buildMap(m, s);
    // Scale: maxX = 4, maxY = 3: s = min(700/4, 400/3) = 133.33.
    const double sc = 400.0 / 3.0;
    const double U = 0.5 * 700 / 6;
    // Cell (3, 3): corners (1..2, 1..2) m; centre 1.5 m, 1.5 m.
    const Pt c{
        plotUnit((plotUnit(sc * 1) + plotUnit(sc * 1) + plotUnit(sc * 2) + plotUnit(sc * 2)) / 4.0),
        plotUnit((plotUnit(sc * 1) + plotUnit(sc * 2) + plotUnit(sc * 2) + plotUnit(sc * 1)) /
                 4.0)};
    const Pt e{plotUnit(c.x + U), c.y};
    const auto green = ofKind(seg, Prim::Line, kGreen);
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

TEST_F(MapTest, ArrowsOutsideTheDrawingAreaAreLeftOutButBarsAreNot) {
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 4; ++j) {
            m.xvel(i, j, 2) = 0.3;
            m.diff(i, j, 2) = 0.01;
        }
    s.m_movex = 1.2;  // every centre beyond x = 900
    m.graph = 'V';
    EXPECT_TRUE(ofKind(buildMap(m, s), Prim::Line, kGreen).empty());
    m.graph = 'd';
    EXPECT_EQ(ofKind(buildMap(m, s), Prim::Line, kGreen).size(), 12u);
}

TEST_F(MapTest, OutlineIsBlueWallsRedGridBlack) {
    m.graph = 'g';
    m.WallI(3, 3, 2) = 1;
    m.WallJ(4, 2, 2) = -1;
    const Segment seg = buildMap(m, s);
    // The outline: 3 cells at each of i = 2 and i = X, 4 at each of j = 2 and j = Y.
    EXPECT_EQ(ofKind(seg, Prim::Line, kBlue).size(), 14u);
    EXPECT_EQ(ofKind(seg, Prim::Line, kRed).size(), 2u);
    // 12 cell outlines plus the frame and the separator.
    EXPECT_EQ(ofKind(seg, Prim::Polyline, kBlack).size(), 12u + 2u);
    EXPECT_TRUE(hasText(seg, "Grid                         "));
}

TEST_F(MapTest, SampleNumbersAndClassesShowTheirFirstDigit) {
    m.graph = 's';
    m.intBedSediment(3, 3) = 12;
    m.intBedSediment(4, 3) = 7;
    Segment seg = buildMap(m, s);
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
    tarno::test::TempDir dir;
    Model m;
    makePlotModel(m, dir.path(), 4, 4, 3, 1, 1, 0.25, 12);
    m.graph = 'b';
    MapState s;
    s.open(m);
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j) m.bedgrain(i, j, 1) = 0.1;
    m.bedgrain(2, 2, 3) = 0.4;   // class 3
    m.bedgrain(2, 2, 5) = 0.4;   // tie with 3: 3 stays
    m.bedgrain(3, 3, 11) = 0.9;  // two digits: "1"
    const Segment seg = buildMap(m, s);
    std::map<std::string, int> n;
    for (const auto& p : seg.prims)
        if (p.kind == Prim::Text && p.colour == kGreen) ++n[p.text];
    EXPECT_EQ(n["3"], 1);
    EXPECT_EQ(n["5"], 0);
    EXPECT_EQ(n["1"], 9 - 1);  // the seven cells of class 1 and the one of class 11
    EXPECT_TRUE(hasText(seg, "Max. grainsize               "));
}

TEST_F(MapTest, ProbeLineTexts) {
    m.xnode = 3;
    m.ynode = 2;
    m.znode = 2;
    m.lnode = 0;
    m.xvel(3, 2, 2) = 0.3;
    m.yvel(3, 2, 2) = 0.4;
    m.conc(3, 2, 2, 0) = 0.00125;
    m.diff(3, 2, 2) = 0.012345;
    m.kinen(3, 2, 2) = 0.0025;
    m.Pres(3, 2, 2) = -12.345;
    struct Row {
        char graph;
        const char* text;
        std::size_t drawn;
    };
    const Row rows[] = {
        {'V', "Velocity(3,2,2)= 0.5000 m/s           ", 35},
        {'c', "Conc.(3,2,2,0)=1.250000e-03       ", 35},
        {'d', "Diffusivity(3,2,2) = 0.01235          ", 30},
        {'e', "k(3,2,2) = 2.500000e-03           ", 30},
        {'p', "Pressure(3,2,2) =  -12.35          ", 30},
    };
    const Pt at = plotPt(0.03 * 700, 0.09 * 400);
    for (const Row& r : rows) {
        m.graph = r.graph;
        const Segment seg = buildMap(m, s);
        EXPECT_EQ(m.mc_v3.get(), r.text) << r.graph;
        const Primitive* t = textAt(seg, at);
        ASSERT_NE(t, nullptr) << r.graph;
        EXPECT_EQ(t->text, std::string(r.text).substr(0, r.drawn)) << r.graph;
        EXPECT_EQ(t->font, Font::Courier);
        EXPECT_EQ(t->charMode, 3);
    }
}

TEST_F(MapTest, TitleBlockTurnsWithTheVerticalLayout) {
    std::strcpy(m.Title + 1, "Sand trap");
    Segment seg = buildMap(m, s);
    const Primitive* title = textAt(seg, plotPt(0.1 * 700, 0.15 * 400));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, " Sand trap                    ");
    EXPECT_EQ(title->direction, (Pt{0, 0}));
    m.FlagPlotVertical = 1;
    seg = buildMap(m, s);
    title = textAt(seg, plotPt(0.1 * 700, 1.4 * 400));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->direction, (Pt{0, -1}));
    ASSERT_NE(textAt(seg, plotPt(0.1 * 700, 1.65 * 400)), nullptr);
}

TEST_F(MapTest, ProbeBeyondASmallGridReadsInsideTheArrays) {
    m.graph = 'V';
    m.xnode = 70;  // the menu offers up to 70
    m.ynode = 30;
    m.znode = 20;
    buildMap(m, s);
    EXPECT_EQ(m.mc_v3.get().rfind("Velocity(6,5,4)=", 0), 0u) << m.mc_v3.get();
}

TEST_F(MapTest, LevelZeroCollapsesOntoTheShiftPoint) {
    m.graph = 'g';
    m.znode = 0;  // node level 0 is all zero
    s.m_movex = 0.1;
    const Segment seg = buildMap(m, s);
    for (const auto* p : ofKind(seg, Prim::Line, kBlue))
        for (const Pt& q : p->pts) EXPECT_EQ(q, (Pt{70, 0}));
}

TEST_F(MapTest, MenuCommands) {
    EXPECT_EQ(mapCommand(m, s, 402), Effect::Rebuild);
    EXPECT_EQ(mapCommand(m, s, 401), Effect::Rebuild);
    EXPECT_NE(s.m_xscale, 1.0);  // x 1.2 then / 1.25
    EXPECT_NEAR(s.m_xscale, 0.96, 1e-12);
    mapCommand(m, s, 403);
    mapCommand(m, s, 408);
    EXPECT_NEAR(s.m_movex, 0.02, 1e-12);
    EXPECT_EQ(mapCommand(m, s, 414), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.var_mult_scale, 2.1);
    EXPECT_EQ(mapCommand(m, s, 409), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(s.m_xscale, 1.0);
    EXPECT_DOUBLE_EQ(s.m_movex, 0.0);
    EXPECT_DOUBLE_EQ(s.var_mult_scale, 1.0);
    // L-val 0..2 rebuild at once, 3..9 wait for the next rebuild.
    EXPECT_EQ(mapCommand(m, s, 707), Effect::Rebuild);
    EXPECT_EQ(m.lnode, 2);
    EXPECT_EQ(mapCommand(m, s, 717), Effect::None);
    EXPECT_EQ(m.lnode, 3);
    EXPECT_EQ(mapCommand(m, s, 716), Effect::Rebuild);
    EXPECT_EQ(m.znode, 20);
    EXPECT_EQ(mapCommand(m, s, 817), Effect::None);
    EXPECT_EQ(m.ynode, 30);
    EXPECT_EQ(mapCommand(m, s, 921), Effect::None);
    EXPECT_EQ(m.xnode, 70);
    EXPECT_EQ(mapCommand(m, s, 701), Effect::Rebuild);
    EXPECT_EQ(m.graph, 'V');
    EXPECT_EQ(mapCommand(m, s, 954), Effect::None);
    EXPECT_EQ(s.interval, 20000);
    EXPECT_EQ(mapCommand(m, s, 957), Effect::StartTimer);
    EXPECT_EQ(mapCommand(m, s, 958), Effect::StopTimer);
    EXPECT_EQ(mapCommand(m, s, 100), Effect::Save);
    for (int id : {410, 411, 412, 413, 134, 135}) EXPECT_EQ(mapCommand(m, s, id), Effect::None);
}

}  // namespace
}  // namespace tarno::gui
