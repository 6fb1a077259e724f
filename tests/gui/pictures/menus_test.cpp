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
