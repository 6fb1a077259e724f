// The grid file reader: levels, the water-level rule, options D and J,
// incomplete and malformed files.

#include "input/grid.h"

#include <gtest/gtest.h>

#include <string>

#include "model/log.h"
#include "support/inputcase.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::boxKoordina;
using tarno::test::makeBoxModel;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// Allocates an X x Y x 5 model in d (zdistrib 0, 25, 50, 75, 100), writes the
// grid file and reads it.
bool readGrid(Model& m, const TempDir& d, int X, int Y, const std::string& koordina,
              double level = 1.0, int roof = 1) {
    makeBoxModel(m, d.path(), X, Y, 5, 100.0, 100.0, 1.0);
    m.input.level = level;
    m.input.FlagRoof = roof;
    writeFile(d.file("koordina"), koordina);
    LogFile log(m);
    return readKoordina(m, log);
}

}  // namespace

TEST(Grid, WaterLevelIsRaisedOverHighBedNodes) {
    TempDir d;
    Model m;
    // Order of the file: bed 9.5, then 10.2 (above the level of 10), then 9.0.
    std::string g = "1 1 0 0 9.5\n1 2 0 1 10.2\n1 3 0 2 9.0\n";
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            if (i > 1 || j == 4) g += std::to_string(i) + " " + std::to_string(j) + " 5 5 9.8\n";
    ASSERT_TRUE(readGrid(m, d, 4, 4, g, 10.0));
    EXPECT_EQ(m.grid.zval(1, 1, 1), 9.5);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 1, 5), 10.0);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 1, 3), 9.75);
    EXPECT_EQ(m.grid.zval(1, 2, 1), 10.2);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 2, 5), 10.21);
    EXPECT_EQ(m.grid.zval(1, 3, 1), 9.0);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 3, 5), 10.21);
    EXPECT_DOUBLE_EQ(m.grid.zval(1, 3, 2), 9.0 + 1.21 * 0.25);
    EXPECT_EQ(m.grid.xval(1, 3), 0.0);
    EXPECT_EQ(m.grid.yval(1, 3), 2.0);
}

TEST(Grid, ClosedConduitLevelsBetweenBottomAndRoof) {
    TempDir d;
    Model m;
    ASSERT_TRUE(readGrid(m, d, 4, 4, boxKoordina(4, 4, 1.0, 0.5, 2.0, 6.0), 0.0, 0));
    EXPECT_EQ(m.grid.zval(3, 2, 1), 2.0);
    EXPECT_EQ(m.grid.zval(3, 2, 2), 3.0);
    EXPECT_EQ(m.grid.zval(3, 2, 5), 6.0);
    EXPECT_EQ(m.grid.xval(3, 2), 2.0);
    EXPECT_EQ(m.grid.yval(3, 2), 0.5);
}

TEST(Grid, OneLineShortEndsTheRun) {
    TempDir d;
    Model m;
    std::string g = boxKoordina(4, 4, 1.0, 1.0, 0.0);
    g.erase(g.rfind("4 4 "));
    ASSERT_EQ(tarno::test::exitCodeOf([&] { readGrid(m, d, 4, 4, g); }), -1);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_NE(log.find("Error in reading koordina file\n"
                       "Have only read 15 koordinates in koordina file\n"
                       "Necessary koordinates: 16\n"
                       "Node i = 4, j = 4 is missing in koordina file\n"
                       "End of tnfree - arrays\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(m.grid.zval.exists());
}

// The count of lines is not enough: every node of the grid must come
// exactly once, and the first node missing or repeated is named.
TEST(Grid, EveryNodeExactlyOnce) {
    const std::string good = boxKoordina(4, 4, 1.0, 1.0, 0.0);
    const auto line = [&](int i, int j) {
        const std::string head = std::to_string(i) + " " + std::to_string(j) + " ";
        const auto at = good.find(head, 0);
        return good.substr(at, good.find('\n', at) - at + 1);
    };
    std::string swapped = good;  // node (2, 3) lost, node (3, 1) twice
    swapped.replace(swapped.find(line(2, 3)), line(2, 3).size(), line(3, 1));
    std::string doubled = good + line(1, 2);  // one more line, all nodes there
    const struct {
        const char* name;
        std::string file;
        const char* logged;  // empty: the grid is taken
    } cases[] = {
        {"one node lost and another twice", swapped,
         "Error in reading koordina file\n"
         "Node i = 3, j = 1 appears more than once in koordina file\n"
         "Node i = 2, j = 3 is missing in koordina file\n"},
        {"a node twice beside a whole grid", doubled,
         "Node i = 1, j = 2 appears more than once in koordina file\n"},
        {"a whole grid", good, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        const int rc = tarno::test::exitCodeOf([&] { readGrid(m, d, 4, 4, c.file); });
        const std::string log = readFile(d.file("boogie"));
        if (*c.logged) {
            EXPECT_EQ(rc, code(ExitCode::Geometry));
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Error in reading koordina file"), std::string::npos) << log;
        }
    }
}

TEST(Grid, BadLinesAreSkipped) {
    TempDir d;
    Model m;
    const std::string bad =
        "hello world\n"
        "1 1 abc 0 0\n"
        "1 1 nan 0 0\n"
        "1 1 inf 0 0\n"
        "1 1 1e400 0 0\n"
        "2147483648 1 0 0 0\n"
        "1 -2147483649 0 0 0\n"
        "\x01\x02\xff\xfe\n"
        "0 1 7 7 7\n"
        "1 0 7 7 7\n"
        "1 -1 7 7 7\n";
    ASSERT_TRUE(readGrid(m, d, 4, 4, bad + boxKoordina(4, 4, 1.0, 1.0, 0.0)));
    EXPECT_EQ(m.grid.xval(1, 1), 0.0);
    EXPECT_EQ(m.grid.zval(1, 1, 5), 1.0);
    EXPECT_EQ(m.grid.xval(0, 1), 0.0);
    EXPECT_EQ(m.grid.xval(1, 0), 0.0);
}

// A file with more nodes than G 1 counts is refused by the counts: the nodes
// beyond would be left out (or taken for the boundary layer), and the grid
// would be narrower or shorter than the one drawn.
TEST(Grid, NodesBeyondTheCountsAreRefused) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"5 1 8 9 0.5\n", "G 1 gives 4 nodes along (i), koordina holds 5"},
        {"7 2 8 9 0.5\n", "G 1 gives 4 nodes along (i), koordina holds 7"},
        {"1 5 8 9 0.5\n", "G 1 gives 4 nodes across (j), koordina holds 5"},
        {"5 6 8 9 0.5\n", "G 1 gives 4 nodes across (j), koordina holds 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir d;
        Model m;
        try {
            readGrid(m, d, 4, 4, boxKoordina(4, 4, 1.0, 1.0, 0.0) + c.line);
            ADD_FAILURE() << "accepted";
        } catch (const FatalExit& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("Error in reading koordina file\n", 0), 0u);
        }
    }
}

TEST(Grid, LineLimitAndEndMark) {
    const std::string good = boxKoordina(4, 4, 1.0, 1.0, 0.0);
    // 5 X Y lines of garbage use up the lines the reader looks at.
    std::string garbage;
    for (int n = 0; n < 5 * 4 * 4; ++n) garbage += "x\n";
    const struct {
        const char* name;
        std::string file;
        int read;  // counted lines; 16 = complete
    } cases[] = {
        {"garbage lines count", garbage + good, 0},
        {"end mark", good.substr(0, good.find("3 1 ")) + "500 1 0 0 0\n" + good, 8},
        {"end mark behind a complete file", good + "999\n1 1 9 9 9\n", 16},
        {"cut off in a line", good + "1 1 5", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        bool fatal = false;
        try {
            readGrid(m, d, 4, 4, c.file);
        } catch (const FatalExit& e) {
            fatal = true;
            EXPECT_EQ(e.code, -1);
        }
        EXPECT_EQ(fatal, c.read < 16);
        if (fatal)
            EXPECT_NE(readFile(d.file("boogie"))
                          .find("Have only read " + std::to_string(c.read) + " koordinates"),
                      std::string::npos);
        else
            EXPECT_EQ(m.grid.xval(1, 1), 0.0);
    }
}

TEST(Grid, OptionsDAndJFillEverySecondLine) {
    // The file gives node lines 1..5 in i (option D, xnumber 9) or in j
    // (option J, ynumber 9): x = n^2, bottom = n, roof = 20 + n for file line n.
    for (const char option : {'D', 'J'}) {
        SCOPED_TRACE(option);
        std::string g;
        const int X = option == 'D' ? 9 : 4, Y = option == 'D' ? 4 : 9;
        for (int i = 1; i <= (option == 'D' ? 5 : X); ++i)
            for (int j = 1; j <= (option == 'J' ? 5 : Y); ++j) {
                const int n = option == 'D' ? i : j;
                g += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(n * n) +
                     " 0 " + std::to_string(n) + " " + std::to_string(20 + n) + "\n";
            }
        TempDir d;
        Model m;
        m.input.options[3] = option;
        ASSERT_TRUE(readGrid(m, d, X, Y, g, 0.0, 0));
        // Node line t of the direction of the option at the other index 2.
        auto x = [&](int t) { return option == 'D' ? m.grid.xval(t, 2) : m.grid.xval(2, t); };
        auto bottom = [&](int t) {
            return option == 'D' ? m.grid.zval(t, 2, 1) : m.grid.zval(2, t, 1);
        };
        const double want[10] = {0, 1, 2.5, 4, 6.5, 9, 12.5, 16, 20.5, 25};
        for (int t = 1; t <= 9; ++t) EXPECT_EQ(x(t), want[t]) << t;
        EXPECT_EQ(bottom(9), 5.0);
        EXPECT_EQ(bottom(8), 4.5);
        EXPECT_EQ(bottom(2), 1.5);
        EXPECT_EQ(bottom(1), 1.0);
        EXPECT_EQ(option == 'D' ? m.grid.zval(8, 3, 5) : m.grid.zval(3, 8, 5), 24.5);
    }
}

TEST(Grid, MissingFile) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), 4, 4, 5, 1.0, 1.0, 1.0);
    LogFile log(m);
    EXPECT_FALSE(readKoordina(m, log));
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'koordina' ");
}
