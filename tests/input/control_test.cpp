// The control-file reader: data sets, limits, messages, exit codes, the two
// passes, and what happens after the first pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "model/log.h"
#include "support/inputcase.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::boxKoordina;
using tarno::test::contains;
using tarno::test::countOf;
using tarno::test::KreadOutcome;
using tarno::test::runKread;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// A 5 x 5 x 5 grid without and with two grain classes (with and without
// their S data sets); koordina below.
const std::string kBase = "G 1 5 5 5 0\nG 3 0 25 50 75 100\nW 1 50 1 1\n";
const std::string kBase2NoS = "G 1 5 5 5 2\nG 3 0 25 50 75 100\nW 1 50 1 1\n";
const std::string kBase2 = kBase2NoS + "S 1 0.0002 0.022\nS 2 0.0005 0.07\n";
const std::string kGrid = boxKoordina(5, 5, 1.0, 1.0, 0.0);

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
}

struct ErrorCase {
    const char* name;
    std::string control;
    int code;
    std::string log;  // the lines the log must end with
};

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void expectFatal(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, c.control, &kGrid);
        EXPECT_TRUE(out.fatal);
        EXPECT_EQ(out.code, c.code);
        EXPECT_TRUE(endsWith(out.log, c.log)) << "log:\n" << out.log;
    }
}

}  // namespace

TEST(Control, FDataSetLimits) {
    expectFatal({
        {"F 8", kBase + "F 8 1.5\n", 1, "Error for F 8 in control\n"},
        {"F 9 at 0.1", kBase + "F 9 0.1\n", 1, "Error for F 9 in control\n"},
        {"F 9 above 10", kBase + "F 9 10.5\n", 1, "Error for F 9 in control\n"},
        {"F 10", kBase + "F 10 Q\n", 1, "Error for F 10 in control\n"},
        {"F 11 shields", kBase + "F 11 2.65 0.11\n", 1, "Error for F 11 in control\n"},
        {"F 11 density", kBase + "F 11 0.9 0.047\n", 1, "Error for F 11 in control\n"},
        {"F 12", kBase + "F 12 5.01\n", 1, "Error for F 12 in control\n"},
        {"F 13", kBase + "F 13 -0.5\n", 1, "Error for F 13 in control\n"},
        {"F 14", kBase + "F 14 6e10\n", 1, "Error for F 14 in control\n"},
        {"F 15", kBase + "F 15 2\n", 1, "Error for F 15 in control\n"},
        {"F 16", kBase + "F 16 10.5\n", 1, "Error for F 16 in control\n"},
        {"F 17 zero", kBase + "F 17 0\n", 1, "Error for F 17 in control\n"},
        {"F 18", kBase + "F 18 0.00009\n", 1, "Error for F 18 in control\n"},
        {"F 19", kBase + "F 19 11\n", 1, "Error for F 19 in control\n"},
        {"F 20", kBase + "F 20 0\n", 1, "Error for F 20 in control\n"},
        {"F 21", kBase + "F 21 2.1\n", 1, "Error for F 21 in control\n"},
        // The check applies to the value kept when none can be read.
        {"F 16 unreadable", kBase + "F 16 x\n", 1, "Error for F 16 in control\n"},
    });
}

TEST(Control, GDataSetLimits) {
    const std::string g7 = "G 7 0 1 2 5 2 5 0 0 1 1 0 0\n";
    const std::string g8 = "G 8 2 3 2 3 2 3 0.1 0 0\n";
    const std::string g10 = "G 10 2 3 2 3 2 3 0.5\n";
    expectFatal({
        {"G 1 too few nodes", "G 1 3 5 5 0\n", 1, "Input error for G 1 in control\n"},
        {"G 1 classes", "G 1 5 5 5 11\n", 1, "Input error for G 1 in control\n"},
        {"G 1 changed later", kBase + "G 1 6 5 5 0\n", 1,
         "Input error for G 1 in control\n"
         "G 1 changes the counts after data sets checked against them\n"},
        {"G 2 low", kBase + "G 2 1 3 2 3\n", 1, "Input error for G 2 in control\n"},
        {"G 2 high", kBase + "G 2 2 6 2 3\n", 1, "Input error for G 2 in control\n"},
        {"G 3 99.9", "G 1 5 5 5 0\nG 3 0 25 50 75 99.9\n", 1,
         "Input error for G 3 in control\nG 3 gives 99.9 for level 5, the last of the 5 levels "
         "of G 1; it must be 100. G 3 needs one value per level of G 1\n"},
        // G 1 with one level less than the G 3 line gives values for.
        {"G 3 for more levels than G 1", "G 1 5 5 4 0\nG 3 0 25 50 75 100\n", 1,
         "Input error for G 3 in control\nG 3 gives 75 for level 4, the last of the 4 levels "
         "of G 1; it must be 100. G 3 needs one value per level of G 1\n"},
        {"G 3 falling", "G 1 5 5 5 0\nG 3 0 50 25 75 100\n", 1, "Input error for G 3 in control\n"},
        {"G 3 above 100", "G 1 5 5 5 0\nG 3 0 25 50 75 101\n", 1,
         "Input error for G 3 in control\n"},
        {"G 3 before G 1", "G 3 0 25 50 75 100\nG 1 5 5 5 0\n", 1,
         "Input error for G 3 in control\nG 3 comes before G 1, which gives the number of "
         "levels\n"},
        {"G 3 too many levels", "G 1 5 5 100 0\nG 3 0 100\n", 1,
         "Input error for G 3 in control\nG 3 for 100 levels, at most 97 can be given\n"},
        // 98 and 99 levels the allocation would refuse later, without the
        // data set's name.
        {"G 3 98 levels", "G 1 5 5 98 0\nG 3 0 100\n", 1,
         "Input error for G 3 in control\nG 3 for 98 levels, at most 97 can be given\n"},
        {"G 3 99 levels", "G 1 5 5 99 0\nG 3 0 100\n", 1,
         "Input error for G 3 in control\nG 3 for 99 levels, at most 97 can be given\n"},
        {"G 4 beyond count+4", kBase + "G 4 10 1 1\n", 1, "Input error for G 4 in control\n"},
        {"G 4 negative", kBase + "G 4 -1 1 1\n", 1, "Input error for G 4 in control\n"},
        {"G 4 beyond arrays", kBase + "G 4 8 1 1\n", 1,
         "Input error for G 4 in control\nPoint source index 8 beyond the arrays (at most 7)\n"},
        {"G 5 first", kBase + "G 5 10 2 1 1 1 1\n", 1,
         "Input error for G 5 in control\nWrong first indexes"},
        {"G 5 second", kBase + "G 5 1 10 1 1 1 1\n", 1,
         "Input error for G 5 in control\nWrong second indexes"},
        {"G 5 match", kBase + "G 5 3 2 1 1 1 1\n", 1,
         "Input error for G 5 in control\nWrong match beween indexes"},
        {"G 5 beyond arrays", kBase + "G 5 1 8 1 1 1 1\n", 1,
         "Input error for G 5 in control\nPoint source index 8 beyond the arrays (at most 7)\n"},
        {"G 9 zero", kBase + "G 9 0\n", 1, "Error for G 9 in control\n"},
        {"G 9 beyond", kBase + "G 9 6\n", 1, "Error for G 9 in control\n"},
        {"G 10 i1", kBase + "G 10 1 3 2 3 2 3 0.5\n", 1, "Input error for G 10 in control\n"},
        {"G 10 i2", kBase + "G 10 2 7 2 3 2 3 0.5\n", 1, "Input error for G 10 in control\n"},
        {"20th G 7", kBase + repeat(g7, 20), 1,
         "Input error for G 7 in control\nData sets must not exceed 19\n"},
        {"20th G 8", kBase + repeat(g8, 20), -2, "Increase array for G 8 and recompile\n"},
        {"20th G 10", kBase + repeat(g10, 20), 1,
         "Input error for G 10 in control\nData sets must not exceed 19\n"},
        {"G 7 record refused", kBase + "G 7 2 1 2 5 2 5 0 0 1 1 0 0\n", -1,
         "Input error for G 7 in control\nError = -10\n"},
    });
}

TEST(Control, KWPSINDataSetLimits) {
    const std::string w4 = "W 4 1 0 2 2 3 2 3\n";
    expectFatal({
        {"K 2", kBase + "K 2 0 2\n", 1, "Input error for K 2 in control\n"},
        {"K 3", kBase + "K 3 0.8 0.8 5.5 0.2 0.5 0.5\n", 1, "Input error for K 3 in control\n"},
        {"K 4", kBase + "K 4 1 1 1 21 1 1\n", 1, "Input error for K 4 in control\n"},
        {"K 5", kBase + "K 5 0 0 2 0 0 0\n", 1, "Input error for K 5 in control\n"},
        {"K 6", kBase + "K 6 0 0 0 0 0 -1\n", 1, "Input error for K 6 in control\n"},
        {"K 7", kBase + "K 7 3\n", 1, "Input error for K 7 in control\n"},
        {"K 12 switch", kBase + "K 12 2\n", 1, "Input error for K 12 in control\n"},
        {"K 12 negative switch", kBase + "K 12 -1\n", 1, "Input error for K 12 in control\n"},
        {"K 12 p' tolerance", kBase + "K 12 1 0.6\n", 1, "Input error for K 12 in control\n"},
        {"K 12 zero tolerance", kBase + "K 12 1 0\n", 1, "Input error for K 12 in control\n"},
        {"K 12 momentum tolerance", kBase + "K 12 1 0.01 0.51\n", 1,
         "Input error for K 12 in control\n"},
        {"K 12 relaxation", kBase + "K 12 1 0.01 0.1 1.5\n", 1,
         "Input error for K 12 in control\n"},
        {"K 12 k and epsilon relaxation", kBase + "K 12 1 0.01 0.1 1 0.04\n", 1,
         "Input error for K 12 in control\n"},
        {"K 12 velocity relaxation", kBase + "K 12 1 0.01 0.1 1 0.8 1.1\n", 1,
         "Input error for K 12 in control\n"},
        {"W 1 manning", kBase + "W 1 0.5 1 1\n", 1, "Input error for W 1 in control\n"},
        {"W 1 discharge", kBase + "W 1 50 0 1\n", 1, "Input error for W 1 in control\n"},
        {"W 1 level", kBase + "W 1 50 1 1001\n", 1, "Input error for W 1 in control\n"},
        {"W 2 falling", kBase + "W 2 3 1 3 2\n", 1, "Input error for W 2 in control\n"},
        {"W 2 beyond", kBase + "W 2 2 1 6\n", 1, "Input error for W 2 in control\n"},
        {"W 2 300 entries", kBase + "W 2 300\n", 1,
         "Input error for W 2 in control\nW 2 gives 300 cross-sections, at most 299 can be "
         "given\n"},
        {"W 2 negative count", kBase + "W 2 -1\n", 1,
         "Input error for W 2 in control\nW 2 gives -1 cross-sections, at most 299 can be given\n"},
        {"W 3 zero", kBase + "W 3 0\n", 1, "Input error for W 3 in control\n"},
        {"W 3 ten", kBase + "W 3 10\n", 1, "Input error for W 3 in control\n"},
        {"W 3 joint", kBase + "W 3 1 6 2\n", 1, "Input error for W 3 in control\n"},
        {"W 3 start", kBase + "W 3 1 3 -6\n", 1, "Input error for W 3 in control\n"},
        {"W 4 dir", kBase + "W 4 4 0 1 1 1 1 1\n", 1,
         "Input error for W 4 in control\nMWall(1).dir = 4\n"},
        {"W 4 posneg", kBase + "W 4 1 2 1 1 1 1 1\n", 1,
         "Input error for W 4 in control\nMWall(1).posneg = 2\n"},
        {"W 4 lower", kBase + "W 4 1 0 1 0 1 1 1\n", 1,
         "Input error for W 4 in control\nA-MWall(1)\n"},
        {"W 4 order", kBase + "W 4 1 0 1 3 2 1 1\n", 1,
         "Input error for W 4 in control\nA-MWall(1)\n"},
        {"W 4 node", kBase + "W 4 1 0 6 1 1 1 1\n", 1,
         "Input error for W 4 in control\nA-MWall(1).node = 6\n"},
        {"W 4 dir 3 a2", kBase + "W 4 3 0 2 1 6 1 1\n", 1,
         "Input error for W 4 in control\nB-MWall(1)\n"},
        {"W 4 second record", kBase + w4 + "W 4 1 0 2 1 1 1 6\n", 1,
         "Input error for W 4 in control\nB-MWall(2)\n"},
        {"30th W 4", kBase + repeat(w4, 30), 1,
         "Input error for W 4 in control\nMWallNo = 30, too large\n"},
        {"P 3 xnode", kBase + "P 3 7 1 1 0\n", 1, "Input error for P 3 in control\n"},
        {"P 3 lnode", kBase + "P 3 1 1 1 1\n", 1, "Input error for P 3 in control\n"},
        {"S class", kBase2 + "S 4 0.001 0.1\n", 1, "Input error for S in control\n"},
        {"S value", kBase2 + "S 1 -1 0.1\n", 1,
         "Input error for S in control: grain class 1 has grain size -1 m and fall velocity 0.1 "
         "m/s; each must be above 0 and at most 1e6\n"},
        {"I class lnumber+1", kBase2 + "I 3 0.5\n", 1, "Input error for I in control\n"},
        {"N value", kBase2 + "N 1 1 -0.1\n", 1,
         "Input error for N in control: bed sample 1, grain class 1: fraction -0.1 lies outside 0 "
         "to 1\n"},
        {"N sample", kBase2 + "N 20 1 0.5\n", 1, "Input error for N in control\n"},
        {"N class", kBase2 + "N 1 20 0.5\n", 1, "Input error for N in control\n"},
    });
}

TEST(Control, BDataSetsOfTheSecondPass) {
    expectFatal({
        {"B sample", kBase + "B 20 2 3 2 3\n", 1, "Input error for B in control\n"},
        {"B i1 beyond", kBase + "B 1 6 6 2 3\n", 1, "Input error for B in control\n"},
        {"B reversed", kBase + "B 1 4 3 2 3\n", 1, "Input error for B in control\n"},
        {"B i1 below the grid", kBase + "B 1 0 3 2 3\n", 1,
         "Input error for B in control\nB range i = 0..3, j = 2..3 lies outside the grid\n"},
        {"B i2 beyond the arrays", kBase + "B 1 2 7 2 3\n", 1,
         "Input error for B in control\nB range i = 2..7, j = 2..3 lies outside the grid\n"},
    });
}

// Sediment input that would compute nonsense is refused by the data set's
// name, whether or not option L of F 7 asks for the legacy formulation.
TEST(Control, BadSedimentInputIsRefused) {
    const std::string sizeAndVelocity = "; each must be above 0 and at most 1e6\n";
    const std::vector<ErrorCase> cases = {
        {"fraction above 1", kBase2 + "N 1 2 1.5\n", 1,
         "Input error for N in control: bed sample 1, grain class 2: fraction 1.5 lies outside 0 "
         "to 1\n"},
        {"sample short of 1", kBase2 + "N 1 1 0.2\nN 1 2 0.3\nB 1 2 5 2 5\n", 1,
         "Input error for N in control: bed sample 1: fractions sum to 0.5, not 1\n"},
        {"whole bed beyond 1", kBase2 + "N 0 1 0.6\nN 0 2 0.6\nB 0 2 5 2 5\n", 1,
         "Input error for N in control: bed sample 0: fractions sum to 1.2, not 1\n"},
        {"just outside 1 %", kBase2 + "N 3 1 0.5\nN 3 2 0.485\nB 3 2 3 2 3\n", 1,
         "Input error for N in control: bed sample 3: fractions sum to 0.985, not 1\n"},
        {"a class beyond lnumber does not count",
         kBase2 + "N 1 1 0.5\nN 1 2 0.3\nN 1 3 0.2\nB 1 2 5 2 5\n", 1,
         "Input error for N in control: bed sample 1: fractions sum to 0.8, not 1\n"},
        {"sample given, then covered by another",
         kBase2 + "N 1 1 0.5\nN 2 1 1\nB 1 2 3 2 3\nB 2 2 5 2 5\n", 1,
         "Input error for N in control: bed sample 1: fractions sum to 0.5, not 1\n"},
        {"no S data set", kBase2NoS, 1,
         "Input error for S in control: no S data set for grain class 1\n"},
        {"S data set of one class missing", kBase2NoS + "S 1 0.0002 0.022\nS 3 0.001 0.1\n", 1,
         "Input error for S in control: no S data set for grain class 2\n"},
        {"grain size 0", kBase2 + "S 2 0 0.07\n", 1,
         "Input error for S in control: grain class 2 has grain size 0 m and fall velocity 0.07 "
         "m/s" +
             sizeAndVelocity},
        {"fall velocity 0", kBase2NoS + "S 1 0.0002 0\n", 1,
         "Input error for S in control: grain class 1 has grain size 0.0002 m and fall velocity 0 "
         "m/s" +
             sizeAndVelocity},
        {"fall velocity left out", kBase2NoS + "S 1 0.0002\n", 1,
         "Input error for S in control: grain class 1 has grain size 0.0002 m and fall velocity 0 "
         "m/s" +
             sizeAndVelocity},
        {"relative density 1", kBase + "F 11 1 0.047\n", 1, "Error for F 11 in control\n"},
        {"Schmidt number 0", kBase + "F 12 0\n", 1, "Error for F 12 in control\n"},
        {"inflow load 1e308", kBase2 + "I 2 1e308\n", 1,
         "Input error for I in control: inflow load of grain class 2 is 1e+308 kg/s, more than "
         "1e6 kg/s\n"},
        {"inflow load just above 1e6", kBase2 + "I 1 1000000.5\n", 1,
         "Input error for I in control: inflow load of grain class 1 is 1000000.5 kg/s, more "
         "than 1e6 kg/s\n"},
        {"inflow load infinite", kBase2 + "I 1 inf\n", 1,
         "Input error for I in control\nNumber out of range: inf\n"},
    };
    for (const std::string options : {"", "F 7 L       \n"}) {
        SCOPED_TRACE("options: " + options);
        std::vector<ErrorCase> run = cases;
        for (ErrorCase& c : run) c.control = options + c.control;
        expectFatal(run);
    }
}

// A bed sample given to columns sums to 1 over the classes; within 1 % it is
// scaled to 1 in the sample and in its columns with one warning, within 1e-6
// (and a bare bed of 0) it is taken as given.
TEST(Control, BedSampleSums) {
    const struct {
        const char* name;
        std::string control;
        int n;                // the sample of column (3, 3)
        double f1, f2;        // its fractions as written
        const char* warning;  // the one warning line, or null
    } rows[] = {
        {"0.995, part of it covered by another sample",
         kBase2 + "N 1 1 0.5\nN 1 2 0.495\nN 2 1 0.25\nN 2 2 0.75\nB 1 2 5 2 5\nB 2 4 5 4 5\n", 1,
         0.5, 0.495, "Warning: bed sample 1: fractions sum to 0.995; normalised to 1\n"},
        {"1.005 over the whole bed", kBase2 + "N 0 1 0.6\nN 0 2 0.405\nB 0 2 5 2 5\n", 0, 0.6,
         0.405, "Warning: bed sample 0: fractions sum to 1.005; normalised to 1\n"},
        {"0.99 as written", kBase2 + "N 1 1 0.5\nN 1 2 0.49\nB 1 2 5 2 5\n", 1, 0.5, 0.49,
         "Warning: bed sample 1: fractions sum to 0.99; normalised to 1\n"},
        {"within 1e-6 of 1", kBase2 + "N 1 1 0.5\nN 1 2 0.4999995\nB 1 2 5 2 5\n", 1, 0.5,
         0.4999995, nullptr},
        {"exactly 1", kBase2 + "N 4 1 0.3\nN 4 2 0.7\nB 4 2 5 2 5\n", 4, 0.3, 0.7, nullptr},
        {"clean bed without N", kBase2 + "B 1 2 5 2 5\n", 1, 0.0, 0.0, nullptr},
        {"clean bed of zeros", kBase2 + "N 1 1 0\nN 1 2 0\nB 1 2 5 2 5\n", 1, 0.0, 0.0, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, r.control, &kGrid);
        ASSERT_FALSE(out.fatal) << out.log;
        ASSERT_EQ(out.rc, 0);
        EXPECT_EQ(countOf(out.log, "Warning: bed sample"), r.warning ? 1 : 0) << out.log;
        if (r.warning) {
            EXPECT_TRUE(contains(out.log, r.warning)) << out.log;
        }
        const double sum = r.f1 + r.f2;
        const double e1 = r.warning ? r.f1 / sum : r.f1, e2 = r.warning ? r.f2 / sum : r.f2;
        EXPECT_EQ(m.input.SedimentSample[r.n][1], e1);
        EXPECT_EQ(m.input.SedimentSample[r.n][2], e2);
        ASSERT_EQ(m.sediment.intBedSediment(3, 3), r.n);
        EXPECT_EQ(m.sediment.bedgrain(3, 3, 1), e1);
        EXPECT_EQ(m.sediment.bedgrain(3, 3, 2), e2);
        if (r.warning) {
            EXPECT_NEAR(m.sediment.bedgrain(3, 3, 1) + m.sediment.bedgrain(3, 3, 2), 1.0, 1e-15);
        }
        // Every column holds the fractions of its sample as they now stand,
        // or nothing when no B data set reached it.
        for (int i = 0; i <= 6; ++i)
            for (int j = 0; j <= 6; ++j) {
                const bool reached = i >= 2 && i <= 5 && j >= 2 && j <= 5;
                const int s = m.sediment.intBedSediment(i, j);
                for (int l = 1; l <= 2; ++l)
                    EXPECT_EQ(m.sediment.bedgrain(i, j, l),
                              reached ? m.input.SedimentSample[s][l] : 0.0)
                        << i << " " << j << " " << l;
            }
    }
}

TEST(Control, NumbersThatDoNotFit) {
    expectFatal({
        {"int", "G 1 -2147483649 5 5 0\n", 1,
         "Input error for G 1 in control\nNumber out of range: -2147483649\n"},
        {"double", kBase + "F 3 1e400\n", 1,
         "Input error for F 3 in control\nNumber out of range: 1e400\n"},
        {"second field", kBase + "W 1 50 1e400 1\n", 1,
         "Input error for W 1 in control\nNumber out of range: 1e400\n"},
        {"long", kBase + "K 1 99999999999999999999 10\n", 1,
         "Input error for K 1 in control\nNumber out of range: 99999999999999999999\n"},
        {"B", kBase + "B 1 2 99999999999 2 3\n", 1,
         "Input error for B in control\nNumber out of range: 99999999999\n"},
        // Words that "%lf" takes for non-finite numbers are refused the same
        // way instead of leaving the earlier value in place.
        {"nan", kBase + "K 3 nan 0.7 0.7 0.7 0.7 0.7\n", 1,
         "Input error for K 3 in control\nNumber out of range: nan\n"},
        {"inf after a good record", kBase + "W 1 50 1 1\nW 1 50 inf 1\n", 1,
         "Input error for W 1 in control\nNumber out of range: inf\n"},
        {"signed infinity", kBase + "F 3 -Infinity\n", 1,
         "Input error for F 3 in control\nNumber out of range: -Infinity\n"},
    });
}

TEST(Control, MalformedFilesEndCleanly) {
    std::string binary;
    unsigned seed = 12345;
    for (int n = 0; n < 20000; ++n) {
        seed = seed * 1103515245u + 12345u;
        binary.push_back(static_cast<char>(seed >> 16));
    }
    const std::string missing = "Input error for G 1 in control\nG 1 is missing\n";
    expectFatal({
        {"empty", "", 1, missing},
        {"cut off in G 1", "G 1 5 5", 1, "Input error for G 1 in control\n"},
        {"cut off in G 3", "G 1 5 5 5 0\nG 3 0 25 50", 1, "Input error for G 3 in control\n"},
        {"cut off in F 2", "F 2 W", 1, missing},
        {"cut off in W 1", "G 1 5 5 5 0\nG 3 0 25 50 75 100\nW 1 50", 1,
         "Input error for W 1 in control\n"},
        {"long line before G 1", std::string(100000, 'x') + "\n" + kBase, 1,
         "Input error in control\nData set G 1 lies beyond the first 30000 characters that are "
         "read; shorten the text before it\n"},
        // Data sets beyond the characters a pass looks at are refused by
        // name rather than left out.
        {"data set behind 30000 characters", kBase + std::string(30000, 'x') + "\nG 9 3\n", 1,
         "Input error in control\nData set G 9 lies beyond the first 30000 characters that are "
         "read; shorten the text before it\n"},
        {"B behind 10000 characters",
         kBase2 + "N 1 1 0.2\n" + std::string(10000, 'x') + "\nF 2 BBBBBBBBBB\nB 1 2 5 2 5\n", 1,
         "Input error in control\nData set B lies beyond the first 10000 characters that are "
         "read; shorten the text before it\n"},
        // Limits worked out from the largest counts do not overflow; the
        // arrays for them cannot be had.
        {"largest counts",
         "G 1 2147483647 2147483647 5 0\nG 4 2147483647 1 1\nP 3 2147483647 1 1 0\n", -3,
         "Could not allocate enough memory\n"},
        {"long number", "G 1 " + std::string(100000, '7') + " 5 5 0\n", 1,
         "Input error for G 1 in control\nNumber out of range: " + std::string(40, '7') + "\n"},
    });
    // Whatever data set the bytes happen to start, the log ends with its
    // error line (which may go on with the reason after "in control").
    TempDir d;
    Model m;
    const KreadOutcome out = runKread(m, d, binary, &kGrid);
    EXPECT_TRUE(out.fatal);
    EXPECT_EQ(out.code, 1);
    ASSERT_TRUE(endsWith(out.log, "\n"));
    const std::string last = out.log.substr(out.log.rfind('\n', out.log.size() - 2) + 1);
    EXPECT_NE(last.find(" in control"), std::string::npos) << out.log;
}

// Cases that read through: the control text, then checks of the model.
struct ReadCase {
    const char* name;
    std::string control;
    std::function<void(const Model&)> check;
};

TEST(Control, DataSetsThatAreAccepted) {
    const std::vector<ReadCase> cases = {
        {"defaults", kBase,
         [](const Model& m) {
             EXPECT_EQ(m.input.TimeStep, 0.0);  // steady computation without F 17
             EXPECT_EQ(m.input.EddyMult, 1.0);
             EXPECT_EQ(m.input.IterF2, 1);
             EXPECT_EQ(m.input.ConvSurface, 0.01);
             EXPECT_EQ(m.input.debugging, 'N');
             EXPECT_EQ(m.input.manning, 50.0);
             EXPECT_EQ(m.input.level, 1.0);
         }},
        {"F 9 0.11", kBase + "F 9 0.11\n",
         [](const Model& m) { EXPECT_EQ(m.input.EddyMult, 0.11); }},
        {"F 11 0.02", kBase + "F 11 2.65 0.02\n",
         [](const Model& m) { EXPECT_EQ(m.input.shieldscoeff, 0.02); }},
        {"F 11 0.1", kBase + "F 11 2.65 0.1\n",
         [](const Model& m) { EXPECT_EQ(m.input.shieldscoeff, 0.1); }},
        {"F 1, F 3, F 5, F 10, F 20", kBase + "F 1 D\nF 3 1e-4\nF 5 30\nF 10 E\nF 20 2\nF 17 0.5\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.debugging, 'D');
             EXPECT_EQ(m.input.convergence, 1e-4);
             EXPECT_NEAR(m.input.SinReposeAngle, 0.5, 1e-7);
             EXPECT_EQ(m.input.SedimentFormula, 'E');
             EXPECT_EQ(m.input.IterF2, 2);
             EXPECT_EQ(m.input.TimeStep, 0.5);
         }},
        {"fields on the next lines", kBase + "F 6 0.02\n1.6\n  0.4\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.ConcFormCoeff, 0.02);
             EXPECT_EQ(m.input.ConcFormTstar, 1.6);
             EXPECT_EQ(m.input.ConcFormDstar, 0.4);
         }},
        {"unreadable field stops the format", kBase + "F 4 0.7 abc 0.5\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.relax_morph, 0.7);
             EXPECT_EQ(m.input.iter_morph, 15);
             EXPECT_EQ(m.input.conv_morph, 0.02);
         }},
        {"unknown numbers", kBase + "F 22 5\nG 11 3\nK 11 2\nP 1 3\nF 0 1\n",
         [](const Model& m) { EXPECT_EQ(m.input.SpecEnergy, 0); }},
        {"K 12 off by default", kBase,
         [](const Model& m) {
             EXPECT_EQ(m.input.FlagFastCoupling, 0);
             EXPECT_EQ(m.input.FastTolPressure, 0.01);
             EXPECT_EQ(m.input.FastTolMomentum, 0.1);
             EXPECT_EQ(m.input.FastRelaxPressure, 1.0);
             EXPECT_EQ(m.input.FastRelaxTurbulence, 0.8);
             EXPECT_EQ(m.input.FastRelaxMomentum, 0.0);
         }},
        {"K 12 switch only, the next data set read", kBase + "K 12 1\nF 16 0.07\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.FlagFastCoupling, 1);
             EXPECT_EQ(m.input.XksWall, 0.07);
             EXPECT_EQ(m.input.FastTolPressure, 0.01);
             EXPECT_EQ(m.input.FastRelaxPressure, 1.0);
         }},
        {"K 12 every field at its limits",
         kBase + "K 12 1 1e-8 0.5 0.05 1 0\nK 12 0 0.5 1e-8 1 0.05 1\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.FlagFastCoupling, 0);
             EXPECT_EQ(m.input.FastTolPressure, 0.5);
             EXPECT_EQ(m.input.FastTolMomentum, 1e-8);
             EXPECT_EQ(m.input.FastRelaxPressure, 1.0);
             EXPECT_EQ(m.input.FastRelaxTurbulence, 0.05);
             EXPECT_EQ(m.input.FastRelaxMomentum, 1.0);
         }},
        {"K 12 off on a multi-block grid", kBase + "W 3 1 3 2\nK 12 0\n",
         [](const Model& m) { EXPECT_EQ(m.input.MBNo, 1); }},
        {"later data set wins", kBase + "F 8 0.2\nF 8 0.3\n",
         [](const Model& m) { EXPECT_EQ(m.input.MaxBedChange, 0.3); }},
        {"G 3 within 1e-5", "G 1 5 5 5 0\nG 3 0 25 50 75 99.999995\nW 1 50 1 1\n",
         [](const Model& m) { EXPECT_EQ(m.input.zdistrib[5], 99.999995); }},
        {"G 6 clamped high", kBase + "G 6 2 3 4 0.5 500\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.iSurf, 2);
             EXPECT_EQ(m.input.jSurf, 3);
             EXPECT_EQ(m.input.kSurf, 4);
             EXPECT_EQ(m.input.RelaxSurface, 0.5);
             EXPECT_EQ(m.input.ConvSurface, 100.0);
         }},
        {"G 6 clamped low", kBase + "G 6 1 1 1 1 0\n",
         [](const Model& m) { EXPECT_EQ(m.input.ConvSurface, 0.0001); }},
        {"G 4, G 5 at the arrays' edge", kBase2 + "G 4 7 7 7 0.3 0.4\nG 5 1 7 2 7 3 7 0.5 0.6\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.i_pointsource, 1);
             EXPECT_EQ(m.input.i2_pointsource, 7);
             EXPECT_EQ(m.input.k_pointsource, 3);
             EXPECT_EQ(m.input.pointsource[1], 0.5);
             EXPECT_EQ(m.input.pointsource[2], 0.6);
         }},
        {"G 7, G 8, G 10 records",
         kBase + "G 7 0 1 2 5 2 5 2 1 3.5 0.6 0.8 0\nG 8 2 3 2 3 2 3 0.1 0.2 0.3\n"
                 "G 10 2 6 2 6 2 6 0.5\nG 2 2 3 4 5\nG 9 5\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.IONo, 1);
             EXPECT_EQ(m.input.IO[1].paralell, 2);
             EXPECT_EQ(m.input.IO[1].discharge, 3.5);
             EXPECT_EQ(m.input.IO[1].cy, 0.8);
             EXPECT_EQ(m.input.MInitNo, 1);
             EXPECT_EQ(m.input.MInit[1].w, 0.3);
             EXPECT_EQ(m.input.VolSourceNo, 1);
             EXPECT_EQ(m.input.VolSource[1].k2, 6);
             EXPECT_EQ(m.input.jblok2, 5);
             EXPECT_EQ(m.input.SpecEnergy, 5);
         }},
        {"K data sets",
         kBase + "K 1 300 50\nK 2 1 1\nK 3 0.7 0.7 0.7 0.1 0.4 0.4\nK 4 2 2 2 6 2 2\n"
                 "K 5 1 0 0 1 0 0\nK 6 0 0 0 0 1 0\nK 7 1 1 1 1 1 1\nK 8 Y\nK 9 N\nK 10 N\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.iterGlobalMax, 300);
             EXPECT_EQ(m.input.IterSurface, 50);
             EXPECT_EQ(m.input.FlagWall, 1);
             EXPECT_EQ(m.input.FlagRoof, 1);
             EXPECT_EQ(m.input.relax[4], 0.1);
             EXPECT_EQ(m.input.sweeps[4], 6);
             EXPECT_EQ(m.input.blockcorr[4], 1);
             EXPECT_EQ(m.input.sou[5], 1);
             EXPECT_TRUE(m.scratch.aee.exists());  // second order allocated
             EXPECT_EQ(m.input.corr[6], 1);
             EXPECT_EQ(m.input.conti, 'Y');
             EXPECT_EQ(m.input.simple, 'N');
             EXPECT_EQ(m.input.lcray, 'N');
         }},
        {"P and W data sets",
         kBase + "P 2 2 3 4 5 6\nP 3 6 6 6 0\nP 4 v 2 3 4 5\nP 7 H\nW 2 3 1 2 2\nW 3 2 3 -2 4 5\n"
                 "W 4 3 -1 2 1 5 1 5\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.movey, 6.0);
             EXPECT_EQ(m.input.znode, 6);
             EXPECT_EQ(m.input.graph, 'v');
             EXPECT_EQ(m.input.kgscale, 5.0);
             EXPECT_EQ(m.input.VerHorPar, 'H');
             EXPECT_EQ(m.input.initnumber, 3);
             EXPECT_EQ(m.input.initarray[3], 2);
             EXPECT_EQ(m.input.MBNo, 2);
             EXPECT_EQ(m.input.MBStart[1], -2);
             EXPECT_EQ(m.input.MBSkjot[2], 4);
             EXPECT_EQ(m.grid.ISkjotMB(3), 1);
             EXPECT_EQ(m.grid.ISkjotMB(4), 1);
             EXPECT_EQ(m.grid.ISkjotMB(2), 0);
             EXPECT_TRUE(m.flow.MBFlow.exists());
             EXPECT_EQ(m.input.MWallNo, 1);
             EXPECT_EQ(m.input.MWall[1][MW_POSNEG], -1);
             EXPECT_EQ(m.input.MWall[1][MW_B2], 5);
         }},
        {"S for lnumber+1, I at its limits, N 1",
         kBase2 + "S 3 0.001 0.1\nI 1 -1\nI 2 1e6\nN 1 1 1\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.gsize[3], 0.001);
             EXPECT_EQ(m.input.fallvelo[3], 0.1);
             EXPECT_EQ(m.input.inflow[1], -1.0);
             EXPECT_EQ(m.input.inflow[2], 1e6);
             EXPECT_EQ(m.input.SedimentSample[1][1], 1.0);
         }},
        {"relative density and Schmidt number just beyond their refused ends",
         kBase + "F 11 1.0001 0.047\nF 12 1e-9\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.density, 1.0001);
             EXPECT_EQ(m.input.Schmidt, 1e-9);
         }},
        {"F 2 run letters", kBase + "F 2 WS                 \nG 9 3\n",
         [](const Model& m) {
             EXPECT_EQ(std::string(m.input.run, 20), " WS                 ");
             EXPECT_EQ(m.input.SpecEnergy, 3);
         }},
        {"short F 2 swallows the next line", kBase + "F 2 W\nG 9 3\nxxxxxxxxxxxxxxxxxxxx\n",
         [](const Model& m) {
             EXPECT_EQ(std::string(m.input.run, 20), " W\nG 9 3\nxxxxxxxxxxx");
             EXPECT_EQ(m.input.SpecEnergy, 0);
         }},
        // The blank after the number is the first of the eight characters.
        {"F 7 options", kBase + "F 7 NGVIAZCP\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.FlagBedGradient, 1);
             EXPECT_EQ(m.input.FlagBlockBorder, 1);
             EXPECT_EQ(m.input.FlagPlotVertical, 1);
             EXPECT_EQ(m.input.FlagInflowDirection, 1);
             EXPECT_EQ(m.input.FlagDiffNonVert, 0);
             EXPECT_EQ(m.input.FlagZ0Small, 1);
             EXPECT_EQ(m.input.FlagInZero, 0);
             EXPECT_EQ(m.input.FlagBedPoros, 0);
             EXPECT_FALSE(m.grid.PorosityBed.exists());
             EXPECT_EQ(m.input.FlagBedslopeCorrection, 0);
         }},
        {"F 7 P", kBase + "F 7 P\n",
         [](const Model& m) {
             EXPECT_EQ(m.input.FlagBedPoros, 1);
             EXPECT_TRUE(m.grid.PorosityBed.exists());
         }},
        {"F 7 D, then a line starting with B", kBase2 + "N 1 1 0.5\nF 7 D\nB 1 2 5 2 5\n",
         [](const Model& m) {
             EXPECT_EQ(std::string(m.input.options + 1, 8), " D\nB 1 2");
             EXPECT_EQ(m.input.FlagBedslopeCorrection, 1);
             // The second pass steps over the same characters: no B data set.
             EXPECT_EQ(m.sediment.intBedSediment(3, 3), 0);
         }},
        {"capital G in a comment", kBase + "remark: a G 9 4 in this comment\n",
         [](const Model& m) { EXPECT_EQ(m.input.SpecEnergy, 4); }},
        {"letter without number", kBase + "W: see below\nGrid made by hand\n",
         [](const Model& m) { EXPECT_EQ(m.input.manning, 50.0); }},
        {"B with sample 0 covers the bed",
         kBase2 + "N 1 1 0.2\nN 1 2 0.8\nN 0 1 0.7\nN 0 2 0.3\nB 1 1 6 1 6\nB 0 9 9 9 9\n",
         [](const Model& m) {
             for (int i = 1; i <= 6; ++i)
                 for (int j = 1; j <= 6; ++j) {
                     const bool inner = i >= 2 && i <= 5 && j >= 2 && j <= 5;
                     EXPECT_EQ(m.sediment.intBedSediment(i, j), inner ? 0 : 1);
                     EXPECT_EQ(m.sediment.bedgrain(i, j, 1), inner ? 0.7 : 0.2);
                     EXPECT_EQ(m.sediment.bedgrain(i, j, 2), inner ? 0.3 : 0.8);
                 }
         }},
        {"B within the first 10000 characters",
         kBase2 + "N 1 1 0.2\nN 1 2 0.8\n" + std::string(9800, 'x') + "\nB 1 2 5 2 5\n",
         [](const Model& m) { EXPECT_EQ(m.sediment.intBedSediment(3, 3), 1); }},
        // Text without data sets beyond the characters the passes read is
        // no loss; run strings beyond them are stepped over.
        {"comments behind 30000 characters",
         kBase + std::string(30000, 'x') + "\nno data sets here\n",
         [](const Model& m) { EXPECT_EQ(m.input.SpecEnergy, 0); }},
        {"B without grain classes", kBase + "N 1 1 0.5\nB 1 2 5 2 5\n",
         [](const Model& m) { EXPECT_EQ(m.sediment.intBedSediment(3, 3), 1); }},
        {"artificial viscosity", kBase + "F 14 2.5\n",
         [](const Model& m) { EXPECT_EQ(m.input.ArtDiff, 2.5); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, c.control, &kGrid);
        ASSERT_FALSE(out.fatal) << out.log;
        ASSERT_EQ(out.rc, 0);
        c.check(m);
    }
}

TEST(Control, TitleRule) {
    const struct {
        std::string text;
        std::string title;  // Title from its second position on
    } cases[] = {
        {"T Straight channel\n", " Straight channel "},
        {"T ab\tcd\n", " ab "},
        {"T no line end", " no line end "},
        {std::string("T ").append(40, 'a').append("\n"),
         std::string(" ").append(27, 'a').append(" ")},
        {"T first title is long\nT short\n", " short "},
        {"T with G 9 3 inside\n", " with G 9 3 inside "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, kBase + c.text, &kGrid);
        ASSERT_EQ(out.rc, 0) << out.log;
        EXPECT_EQ(m.input.Title[0], 0);
        EXPECT_EQ(std::string(m.input.Title + 1), c.title);
        EXPECT_EQ(m.input.SpecEnergy, 0);
    }
}

TEST(Control, StepsAfterTheFirstPass) {
    TempDir d;
    Model m;
    const KreadOutcome out =
        runKread(m, d, kBase + "F 14 2.5\nG 7 0 1 2 5 2 5 0 0 1 1 0 0\n", &kGrid);
    ASSERT_EQ(out.rc, 0) << out.log;
    EXPECT_EQ(
        out.log.rfind(" Multi-block version of TARNO \n In kread \n\nIn kvtio1: IONo = 1\n", 0),
        0u);
    EXPECT_NE(out.log.find("Warning: using artificial viscosity of 2.500000e+00\n"),
              std::string::npos);
    EXPECT_EQ(m.runtime.mc_message.get(), " Have read data file    ");
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) {
            EXPECT_EQ(m.sediment.bedshear(i, j), -2.0);
            EXPECT_EQ(m.grid.MutBlock(i, j), 1);
        }
    EXPECT_EQ(m.sediment.bedshear(0, 0), 0.0);
    // Plan coordinates copied to every level; levels from zdistrib.
    EXPECT_EQ(m.grid.Xc(4, 2, 5), 3.0);
    EXPECT_EQ(m.grid.Yc(4, 2, 1), 1.0);
    EXPECT_EQ(m.grid.zval(4, 2, 3), 0.5);
    EXPECT_EQ(m.grid.zval(4, 2, 5), 1.0);
}

TEST(Control, MissingFilesReturnEarly) {
    {
        TempDir d;
        Model m;
        m.workdir = d.path();
        EXPECT_EQ(kread(m), 1);
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'control' ");
    }
    {
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, kBase);
        EXPECT_EQ(out.rc, 1);
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'koordina' ");
    }
}

TEST(Control, NegativeLevelAboveTheBed) {
    // Bed -0.1 under a water level of 1 leaves node level 2 at +0.175; a bed
    // of -5 puts it at -3.5.
    std::string grid = kGrid;
    const std::string node = "3 2 2.0000 1.0000 0.0000\n";
    const auto at = grid.find(node);
    ASSERT_NE(at, std::string::npos);
    for (const auto& [bed, fatal] : {std::pair{"-0.1", false}, std::pair{"-5", true}}) {
        SCOPED_TRACE(bed);
        std::string g = grid;
        g.replace(at, node.size(), std::string("3 2 2.0 1.0 ") + bed + "\n");
        TempDir d;
        Model m;
        const KreadOutcome out = runKread(m, d, kBase, &g);
        EXPECT_EQ(out.fatal, fatal);
        if (fatal) {
            EXPECT_EQ(out.code, 1);
            EXPECT_TRUE(contains(out.log,
                                 "Error, negative levels for i = 3 j = 2\nThe node's "
                                 "first level above the bed lies at -3.5 m"))
                << out.log;
        } else {
            EXPECT_EQ(out.rc, 0);
            EXPECT_DOUBLE_EQ(m.grid.zval(3, 2, 2), 0.175);
        }
    }
}

TEST(Control, OptionXReadsXCYC) {
    TempDir d;
    Model m;
    std::string xcyc;
    for (int n = 0; n < 3 * 5 * 5 * 5; ++n) xcyc += std::to_string(n) + " ";
    writeFile(d.file("XCYC"), xcyc);
    const KreadOutcome out = runKread(m, d, kBase + "F 7 X       \n", &kGrid);
    ASSERT_EQ(out.rc, 0) << out.log;
    EXPECT_NE(out.log.find("Reading data from XCYC\n"), std::string::npos);
    EXPECT_EQ(m.grid.Xc(1, 1, 2), 1.0);
    EXPECT_EQ(m.grid.zval(5, 5, 5), 374.0);
}

TEST(Control, OptionXWithoutXCYCKeepsTheGridFile) {
    TempDir d;
    Model m;
    const KreadOutcome out = runKread(m, d, kBase + "F 7 X       \n", &kGrid);
    ASSERT_EQ(out.rc, 0) << out.log;
    EXPECT_TRUE(endsWith(out.log, "cannot open file 'XCYC' "));
    EXPECT_EQ(m.grid.Xc(4, 2, 3), 3.0);
    EXPECT_EQ(m.grid.Yc(4, 2, 3), 1.0);
}

TEST(Control, ExamplesRead) {
    const struct {
        const char* name;
        int X, Y, Z, L, IONo;
        char run;  // the first run letter
    } examples[] = {
        {"channel", 41, 11, 9, 0, 0, 'W'},
        {"channel-sediment", 41, 11, 9, 1, 0, 'R'},
        {"multiblock", 46, 9, 8, 0, 3, 'W'},
        {"sandtrap", 81, 11, 11, 3, 0, 'W'},
        {"sandtrap-sediment", 81, 11, 11, 3, 0, 'R'},
        {"tunnel", 51, 11, 11, 0, 0, 'W'},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.name);
        TempDir d;
        // The example folder as the test program knows it.
        for (const char* f : {"control", "koordina"})
            std::filesystem::copy_file(std::filesystem::path(TARNO_EXAMPLES) / e.name / f,
                                       std::filesystem::path(d.path()) / f);
        Model m;
        m.workdir = d.path();
        int rc = -100;
        try {
            rc = kread(m);
        } catch (const FatalExit& x) {
            rc = x.code;
        }
        const std::string log = tarno::test::readFile(d.file("boogie"));
        EXPECT_EQ(rc, 0) << log;
        EXPECT_EQ(m.runtime.mc_message.get(), " Have read data file    ");
        EXPECT_EQ(m.grid.xnumber, e.X);
        EXPECT_EQ(m.grid.ynumber, e.Y);
        EXPECT_EQ(m.grid.znumber, e.Z);
        EXPECT_EQ(m.grid.lnumber, e.L);
        EXPECT_EQ(m.input.IONo, e.IONo);
        EXPECT_EQ(m.input.run[1], e.run);
        EXPECT_EQ(m.input.zdistrib[m.grid.znumber], 100.0);
        // Their bed samples sum to 1 as written: nothing is scaled.
        EXPECT_FALSE(contains(log, "Warning: bed sample")) << log;
    }
}
