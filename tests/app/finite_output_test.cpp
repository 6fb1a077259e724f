// Sediment runs of a tiny case with numbers at the edges of what the control
// file accepts: a run that ends with exit 0 writes no number that is not
// finite, in no file, on standard output or in its progress lines. The rows
// are cases the fuzz target of whole sediment cases found.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/finiteoutput.h"
#include "support/runbinary.h"
#include "support/testutil.h"
#include "support/tinytrap.h"

using tarno::test::contains;
using tarno::test::nonFiniteInFolder;
using tarno::test::nonFiniteInText;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runTarno;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

struct Extreme {
    const char* name;
    const char* sets;  // the sediment data sets of the run
    const char* file;  // where the run says what it did with the number
    const char* said;
};

void PrintTo(const Extreme& e, std::ostream* os) {
    *os << e.name;
}

// One class of fine sand over the whole bed, two morphology rounds.
const std::string kPlain = "S 1 0.0001 0.008\nN 0 1 1\nB 0 2 6 2 4\nF 4 0.8 3 0.02\n";

const Extreme kExtremes[] = {
    // No load given (I -1) and a formula coefficient of a few subnormals:
    // the computed load is too small to divide by.
    {"NoLoadGivenAndAVanishingComputedLoad", "I 1 -1\nF 6 5e-312 1.5 0.3\n", "boogie",
     "in upstream profile for l = 1 is: 1.000000"},
    // A given load so small that the bed's exchange is infinitely many
    // times as large.
    {"GivenLoadOfASubnormal", "I 1 2.1e-314\n", "stdout", "           -\n"},
    // The legacy Engelund-Hansen formula on grains of 1e-299 m.
    {"LegacyEngelundOnVanishingGrains", "I 1 0.05\nF 7 L      \nF 10 E\nS 1 1e-299 0.008\n",
     "boogie", "Bed concentration of class 1 in column (1,2) is not finite; set to 0"},
    // A largest bed change of the smallest subnormal.
    {"SubnormalLargestBedChange", "I 1 0.05\nF 8 5e-324\n", "stderr",
     "bed changed far beyond max. (F 8 = 4.94066e-324)"},
};

// The flow field of the case, computed once for the whole program.
const std::string& flowField() {
    static const std::string result = [] {
        TempDir d;
        writeFile(d.file("koordina"), tarno::test::tinyTrapGrid());
        writeFile(d.file("control"), tarno::test::tinyTrapControl("W", 0));
        const Outcome o = runTarno(d.path(), "--batch");
        EXPECT_EQ(o.code, 0) << o.err;
        return readFile(d.file("result"));
    }();
    return result;
}

// Runs the case in d with one class, the plain data sets and then sets:
// the flow read back, start-up, morphology, bed moved, result written, and
// the export and VTK files.
Outcome runCase(const TempDir& d, const std::string& sets) {
    writeFile(d.file("koordina"), tarno::test::tinyTrapGrid());
    writeFile(d.file("result"), flowField());
    writeFile(d.file("control"), tarno::test::tinyTrapControl("RISBM", 1) + kPlain + sets);
    return runTarno(d.path(), "--batch --export --vtk");
}

class FiniteOutput : public ::testing::TestWithParam<Extreme> {};

TEST_P(FiniteOutput, FinishedRunWritesOnlyFiniteNumbers) {
    const Extreme& e = GetParam();
    ASSERT_FALSE(flowField().empty());
    TempDir d;
    const Outcome o = runCase(d, e.sets);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(nonFiniteInText(o.out), "") << o.out;
    EXPECT_EQ(nonFiniteInText(o.err), "");
    EXPECT_EQ(nonFiniteInFolder(d.path()), "");
    const std::string said = std::string(e.file) == "stdout"   ? o.out
                             : std::string(e.file) == "stderr" ? o.err
                                                               : readFile(d.file(e.file));
    EXPECT_TRUE(contains(said, e.said)) << e.file << ":\n" << said;
}

INSTANTIATE_TEST_SUITE_P(Sediment, FiniteOutput, ::testing::ValuesIn(kExtremes),
                         [](const ::testing::TestParamInfo<Extreme>& i) {
                             return std::string(i.param.name);
                         });

// A bed movement that is no number would move the grid nodes to it: the
// run ends with the sediment-state code and writes nothing of that state.
// The legacy formulation takes the F 4 relaxation as it stands, here a
// huge negative one that makes the time step -inf.
TEST(FiniteOutputOrNone, InfiniteBedMovementEndsTheRunAndWritesNothing) {
    ASSERT_FALSE(flowField().empty());
    TempDir d;
    const Outcome o = runCase(d, "I 1 0.05\nF 7 L      \nF 4 -2e305 6 0.02\nF 10 M\n");
    EXPECT_EQ(o.code, 10) << o.err;
    EXPECT_TRUE(contains(o.err, ": bed movement BedMove(2,2) = -inf; nothing of it is written"))
        << o.err;
    for (const char* f : {"conres", "loggfil", "bed.vts", "sediment.csv", "XCYC.LAS"})
        EXPECT_FALSE(tarno::test::fileExists(d.file(f))) << f;
}

}  // namespace
