// The menu tables and the shared selection items.
#include <gtest/gtest.h>

#include <set>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

TEST(Menus, SelectionValuesOfTheItems) {
    EXPECT_EQ(timerInterval(951), 2000);
    EXPECT_EQ(timerInterval(956), 100000);
    EXPECT_EQ(timerInterval(957), 0);
    EXPECT_EQ(zvalOf(709), 1);
    EXPECT_EQ(zvalOf(716), 20);
    EXPECT_EQ(zvalOf(717), -1);
    EXPECT_EQ(yvalOf(809), 2);
    EXPECT_EQ(yvalOf(817), 30);
    EXPECT_EQ(xvalOf(909), 2);
    EXPECT_EQ(xvalOf(921), 70);
    EXPECT_EQ(xvalOf(922), -1);
    EXPECT_EQ(lvalOf(705), 0);
    EXPECT_EQ(lvalOf(707), 2);
    EXPECT_EQ(lvalOf(708), -1);
    EXPECT_EQ(lvalOf(717), 3);
    EXPECT_EQ(lvalOf(723), 9);
    EXPECT_EQ(clampIndex(70, 0, 12), 12);
    EXPECT_EQ(clampIndex(-3, 2, 12), 2);
}

// The Move and Scale items of the map, longitudinal and cross-section views:
// each id against (move x, move y, horizontal, vertical scale) from 0, 0, 1, 1.
TEST(Menus, MoveAndScaleItems) {
    struct Case {
        int id;
        double mx, my, h, v;
    };
    for (const Case c :
         {Case{401, 0, 0, 0.8, 0.8}, Case{402, 0, 0, 1.2, 1.2}, Case{403, 0.16, 0, 1, 1},
          Case{408, -0.14, 0, 1, 1}, Case{404, 0, 0.2, 1, 1}, Case{405, 0, -0.21, 1, 1},
          Case{406, 0, 0, 1.2, 1}, Case{407, 0, 0, 0.8, 1}, Case{416, 0, 0, 1, 1.25},
          Case{417, 0, 0, 1, 0.8}}) {
        double mx = 0, my = 0, h = 1, v = 1;
        EXPECT_TRUE(moveOrScale(c.id, mx, my, h, v)) << c.id;
        EXPECT_DOUBLE_EQ(mx, c.mx) << c.id;
        EXPECT_DOUBLE_EQ(my, c.my) << c.id;
        EXPECT_DOUBLE_EQ(h, c.h) << c.id;
        EXPECT_DOUBLE_EQ(v, c.v) << c.id;
    }
    for (int id : {400, 409, 414, 415, 418}) {
        double mx = 0, my = 0, h = 1, v = 1;
        EXPECT_FALSE(moveOrScale(id, mx, my, h, v)) << id;
        EXPECT_EQ(mx + my, 0.0) << id;
        EXPECT_EQ(h * v, 1.0) << id;
    }
    // The views route them to their own state.
    Model m;
    ViewState v;
    CrossState cs;
    EXPECT_EQ(crossCommand(m, v, cs, 416), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(cs.c_zscale, 1.25);
    LongState ls;
    EXPECT_EQ(longCommand(m, v, ls, 406), Effect::Rebuild);
    EXPECT_DOUBLE_EQ(ls.l_xscale, 1.2);
}

std::set<int> ids(const std::vector<Menu>& menu) {
    std::set<int> out;
    for (const auto& m : menu)
        for (const auto& i : m.items) {
            if (i.id) {
                EXPECT_TRUE(out.insert(i.id).second) << "twice: " << i.id;
            }
        }
    return out;
}

TEST(Menus, EveryCommandOfTheViewsIsOffered) {
    const std::set<int> plot = ids(plotMenu());
    for (int id = 401; id <= 417; ++id) EXPECT_TRUE(plot.count(id)) << id;
    for (int id : {700, 701, 702, 703, 930, 931, 1703, 1704, 957, 958, 100, 134, 135})
        EXPECT_TRUE(plot.count(id)) << id;
    for (int id = 705; id <= 723; ++id) EXPECT_EQ(plot.count(id), id == 708 ? 0u : 1u) << id;
    for (int id = 809; id <= 817; ++id) EXPECT_TRUE(plot.count(id)) << id;
    for (int id = 909; id <= 921; ++id) EXPECT_TRUE(plot.count(id)) << id;
    for (int id = 951; id <= 956; ++id) EXPECT_TRUE(plot.count(id)) << id;
    const std::set<int> anim = ids(animationMenu());
    for (int id = 401; id <= 413; ++id) EXPECT_TRUE(anim.count(id)) << id;
    for (int id = 501; id <= 512; ++id) EXPECT_EQ(anim.count(id), id == 503 ? 0u : 1u) << id;
    EXPECT_TRUE(anim.count(100));
}

}  // namespace
}  // namespace tarno::gui
