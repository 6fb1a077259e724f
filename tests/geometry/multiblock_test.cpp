#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "model/log.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeBoxModel;
using tarno::test::TempDir;

namespace {

constexpr int kX = 14, kY = 6, kZ = 4;

// In dir when given; else the log is kept in memory.
void makeJoints(Model& m, const std::vector<std::pair<int, int>>& joints,
                const std::string& dir = "") {
    m.input.MBNo = static_cast<int>(joints.size());
    makeBoxModel(m, dir, kX, kY, kZ, 2.0, 1.0, 0.5);
    for (int b = 1; b <= m.input.MBNo; ++b) {
        m.input.MBSkjot[b] = joints[b - 1].first;
        m.input.MBStart[b] = joints[b - 1].second;
    }
}

struct Pair {
    int a, b;
};
Pair pi1(const Model& m, int i, int j) {
    return {m.grid.Pi1MultiBlock(i, j, 0), m.grid.Pi1MultiBlock(i, j, 1)};
}
Pair pj(const Array2i& t, int i) {
    return {t(i, 0), t(i, 1)};
}
bool operator==(Pair x, Pair y) {
    return x.a == y.a && x.b == y.b;
}
std::ostream& operator<<(std::ostream& os, Pair p) {
    return os << "(" << p.a << "," << p.b << ")";
}

}  // namespace

// One joint on node line 10 with the branch starting at cross-section 4 on
// either side wall.
TEST(MultiBlockInit, PartnerTablesOfOneJoint) {
    for (int start : {4, -4}) {
        SCOPED_TRACE(start);
        Model m;
        makeJoints(m, {{10, start}});
        // Entries of an earlier set-up do not survive.
        m.grid.Pi1MultiBlock(5, 3, 0) = 9;
        m.grid.Pj1MultiBlock(12, 0) = 3;
        m.grid.Pj2MultiBlock(12, 0) = 3;
        MultiBlockInit(m);

        const auto& own = start > 0 ? m.grid.Pj1MultiBlock : m.grid.Pj2MultiBlock;
        const auto& other = start > 0 ? m.grid.Pj2MultiBlock : m.grid.Pj1MultiBlock;
        const int wall = start > 0 ? 2 : kY;
        for (int j = 2; j <= kY; ++j) {
            // j = 2 faces cross-section 4 on side 1, cross-section 8 on side Y+1.
            const int ip = start > 0 ? j + 2 : 10 - j;
            EXPECT_EQ(pi1(m, 11, j), (Pair{ip, wall}));
            EXPECT_EQ(pj(own, ip), (Pair{11, j}));
        }
        for (int i = 2; i <= kX; ++i) {
            const bool partnered = i >= 4 && i <= 8;
            if (!partnered) {
                EXPECT_EQ(pj(own, i), (Pair{0, 0})) << i;
            }
            EXPECT_EQ(pj(other, i), (Pair{0, 0})) << i;
            for (int j = 2; j <= kY; ++j) {
                if (i != 11) {
                    EXPECT_EQ(pi1(m, i, j), (Pair{0, 0})) << i << " " << j;
                }
                const bool coupled = i == 11 || (partnered && j == wall);
                EXPECT_EQ(m.grid.MutBlock(i, j), coupled ? 0 : 1) << i << " " << j;
            }
        }

        const std::string log = m.runtime.log.text();
        const std::string table = start > 0 ? "Pi1MB(11,2)=4 2\n" : "Pi1MB(11,2)=8 6\n";
        const std::string sideLine = start > 0 ? "Pj1MB(4)= 11 2\n" : "Pj2MB(4)= 11 6\n";
        EXPECT_NE(log.find("Multi-block initiation of 1 blocks\n" + table), std::string::npos);
        EXPECT_NE(log.find(sideLine), std::string::npos);
        const std::string last = "Have not found errors in Multi-block initiation\n";
        EXPECT_EQ(log.substr(log.size() - last.size()), last);
    }
}

// Joint sets whose tables contradict each other, and joints that reach
// outside the grid. Each ends the process with exit code 1 after its line.
TEST(MultiBlockInit, RefusesInconsistentOrOutsideJoints) {
    struct Case {
        std::vector<std::pair<int, int>> joints;
        std::string line;
    };
    const Case cases[] = {
        {{}, "MBNO = 0"},
        // Same joint line, the second start shifts the branch.
        {{{10, 4}, {10, 6}}, "Error, MB-1 indekser: 4 2 11 2 6 2"},
        // Same joint line, the second branch on the other side.
        {{{10, 8}, {10, -4}}, "Error, MB-2 indekser: 8 2 11 2 8 6"},
        {{{10, -4}, {10, -6}}, "Error, MB-3 indekser: 4 11 6 6 6"},
        // Two joints claim the same wall cells.
        {{{7, 2}, {10, 4}}, "Error, MB-6 indekser: 8 4 4 11 2"},
        {{{7, -2}, {10, -4}}, "Error, MB-7 indekser: 8 2 6 11 4"},
        {{{10, 12}},
         "Error in W 3: joint 1 at node line 10 with start 12 faces cross-sections 12 to 16, "
         "outside 2 to 14\n"},
        {{{10, -1}},
         "Error in W 3: joint 1 at node line 10 with start -1 faces cross-sections 1 to 5, "
         "outside 2 to 14\n"},
        {{{14, 4}},
         "Error in W 3: joint 1 at node line 14 with start 4 faces cross-sections 4 to 8, "
         "outside 2 to 14\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Model m;
        makeJoints(m, c.joints);
        try {
            MultiBlockInit(m);
            ADD_FAILURE() << "no exit";
        } catch (const FatalExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        const std::string log = m.runtime.log.text();
        ASSERT_GE(log.size(), c.line.size());
        EXPECT_EQ(log.substr(log.size() - c.line.size()), c.line);
        EXPECT_EQ(log.find("Have not found errors"), std::string::npos);
    }
}

// Without the log the joint tables are built as with it.
TEST(MultiBlockInit, TablesWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeJoints(m, {{10, 4}}, d.path());
    makeJoints(with, {{10, 4}});
    m.workdir = d.file("missing-folder");
    MultiBlockInit(m);
    MultiBlockInit(with);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(pi1(m, 11, 2), (Pair{0, 0}));
    EXPECT_EQ(pi1(m, 11, 2), pi1(with, 11, 2));
    EXPECT_TRUE(tarno::test::logLost(m));
}
