// The XCYC reader: three blocks of values in i, j, k order.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/input.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeBoxModel;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {
constexpr int X = 2, Y = 3, Z = 4;
// Number of the value of node (i, j, k) within its block.
int at(int i, int j, int k) {
    return ((i - 1) * Y + (j - 1)) * Z + (k - 1);
}
}  // namespace

TEST(ReadXCYC, ValuesInBlockOrder) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), X, Y, Z, 1.0, 1.0, 1.0);
    writeFile(d.file("boogie"), "");
    std::string text;
    for (int n = 0; n < 3 * X * Y * Z; ++n) text += std::to_string(n) + (n % 5 ? " " : "\n");
    writeFile(d.file("XCYC"), text);
    ReadXCYC(m);
    const int B = X * Y * Z;
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j)
            for (int k = 1; k <= Z; ++k) {
                EXPECT_EQ(m.grid.Xc(i, j, k), at(i, j, k));
                EXPECT_EQ(m.grid.Yc(i, j, k), B + at(i, j, k));
                EXPECT_EQ(m.grid.zval(i, j, k), 2 * B + at(i, j, k));
            }
    EXPECT_EQ(readFile(d.file("boogie")).find("Reading data from XCYC\n"), 0u);
}

// A log that cannot be opened (a folder of that name) loses its lines, not
// the coordinates, and the run learns of it.
TEST(ReadXCYC, ReadsWithoutTheLog) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), X, Y, Z, 1.0, 1.0, 1.0);
    std::filesystem::remove(d.file("boogie"));
    std::filesystem::create_directory(d.file("boogie"));
    std::string text;
    for (int n = 0; n < 3 * X * Y * Z; ++n) text += std::to_string(n) + " ";
    writeFile(d.file("XCYC"), text);
    ReadXCYC(m);
    EXPECT_EQ(m.grid.Xc(2, 3, 4), at(2, 3, 4));
    EXPECT_EQ(m.grid.zval(2, 3, 4), 2 * X * Y * Z + at(2, 3, 4));
    EXPECT_NE(m.runtime.outcome.exitCode(), 0);
}

TEST(ReadXCYC, MissingFileKeepsTheGrid) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), X, Y, Z, 1.0, 1.0, 1.0);
    writeFile(d.file("boogie"), "");
    ReadXCYC(m);
    EXPECT_EQ(readFile(d.file("boogie")), "cannot open file 'XCYC' ");
    EXPECT_EQ(m.grid.Xc(2, 3, 4), 1.0);
    EXPECT_EQ(m.grid.zval(2, 3, 4), 3.0);
}

TEST(ReadXCYC, BadWordsAndAShortFile) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), X, Y, Z, 1.0, 1.0, 1.0);
    writeFile(d.file("boogie"), "");
    // The second value is no number, the file stops after five values.
    writeFile(d.file("XCYC"), "7 x1e 8 1e400 9");
    ReadXCYC(m);
    EXPECT_EQ(m.grid.Xc(1, 1, 1), 7.0);
    EXPECT_EQ(m.grid.Xc(1, 1, 2), 0.0);  // unchanged
    EXPECT_EQ(m.grid.Xc(1, 1, 3), 8.0);
    EXPECT_EQ(m.grid.Xc(1, 1, 4), 0.0);  // unchanged
    EXPECT_EQ(m.grid.Xc(1, 2, 1), 9.0);
    EXPECT_EQ(m.grid.Xc(1, 2, 2), 0.0);
    EXPECT_EQ(m.grid.Yc(1, 1, 1), 0.0);
    EXPECT_NE(readFile(d.file("boogie")).find("XCYC ends after 3 of 72 values\n"),
              std::string::npos);
}
