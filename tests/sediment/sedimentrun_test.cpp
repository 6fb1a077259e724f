// Whole sediment runs of the example cases: a flow run writes "result", a
// second run of the program reads it (R), starts the sediment (I) and moves
// the bed (S). The flow results are computed once for the whole program.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/log.h"
#include "run/driver.h"
#include "sediment/sediment.h"
#include "support/budgetlines.h"
#include "support/casemodel.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::exitCodeOf;
using tarno::test::fileExists;
using tarno::test::noExit;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

using Budget = tarno::test::BudgetLine;

// Replaces the run letters (data set F 2 keeps its width).
std::string withRun(std::string control, const std::string& letters) {
    const std::size_t at = control.find("F 2 ");
    const std::size_t end = control.find('\n', at);
    std::string line = "F 2 " + letters;
    line.resize(std::max<std::size_t>(line.size(), end - at), ' ');
    return control.replace(at, end - at, line);
}

int runIn(Model& m, const std::string& dir) {
    m.workdir = dir;
    int rc = -1;
    const int code = exitCodeOf([&] { rc = InitialThread(m); });
    return code == noExit ? rc : 1000 + code;
}

// The flow result of a case: the checked-in converged result of its flow
// run, which the golden-result test keeps equal to what a fresh flow run
// writes. One test below runs the flow itself before the sediment.
std::string flowOf(const std::string& name) {
    return std::string(TARNO_GOLDEN) + "/" + name + "/result";
}

class SedimentRun : public ::testing::Test {
  protected:
    // A sediment case in a fresh folder with the flow result of flowDir.
    static void prepare(const TempDir& d, const std::string& example, const std::string& result) {
        copyExample(example, d.path());
        std::filesystem::copy_file(result, d.file("result"));
    }

    // Exit 0, "conres", a budget for every class in every outer iteration
    // that closes within 2 %, and the bed movement in the log.
    static std::vector<Budget> checkRun(Model& m, const TempDir& d) {
        EXPECT_EQ(runIn(m, d.path()), 0);
        EXPECT_TRUE(fileExists(d.file("conres")));
        const std::string log = readFile(d.file("boogie"));
        const std::vector<Budget> b = tarno::test::budgetLines(log);
        EXPECT_FALSE(b.empty());
        EXPECT_EQ(b.size() % static_cast<std::size_t>(m.grid.lnumber), 0u);
        for (std::size_t n = 0; n < b.size(); ++n) {
            EXPECT_EQ(b[n].l, static_cast<int>(n % m.grid.lnumber) + 1);
            EXPECT_GT(b[n].in, 0.0);
            EXPECT_NEAR(b[n].out + b[n].side + b[n].trapped, b[n].in, 0.02 * b[n].in)
                << "class " << b[n].l << " line " << n;
        }
        EXPECT_TRUE(contains(log, "BedMove("));
        EXPECT_TRUE(contains(log, "Global Timestep: "));
        EXPECT_FALSE(contains(readFile(d.file("conres")), "nan"));
        return b;
    }
};

}  // namespace

TEST_F(SedimentRun, ChannelFlowRunThenSedimentRun) {
    // Two runs of the program in one folder: the flow (letters W) writes
    // "result", the sediment case (letters RIS) reads it.
    TempDir d;
    copyExample("channel", d.path());
    {
        Model flow;
        ASSERT_EQ(runIn(flow, d.path()), 0);
        ASSERT_TRUE(fileExists(d.file("result")));
    }
    copyExample("channel-sediment", d.path());
    Model m;
    checkRun(m, d);
}

TEST_F(SedimentRun, SandTrapWithThreeClasses) {
    {
        TempDir d;
        prepare(d, "sandtrap-sediment", flowOf("sandtrap"));
        Model m;
        checkRun(m, d);
        EXPECT_EQ(m.grid.lnumber, 3);
    }
    // Without bed material nothing is picked up again: the budget of the
    // first solution is the trap efficiency of the basin.
    TempDir d;
    prepare(d, "sandtrap-sediment", flowOf("sandtrap"));
    std::string control = readFile(d.file("control"));
    control.erase(control.find("B 1 2 81 2 11\n"), 14);
    writeFile(d.file("control"), control);
    Model m;
    const std::vector<Budget> b = checkRun(m, d);
    ASSERT_GE(b.size(), 3u);
    const double e1 = b[0].trapped / b[0].in, e2 = b[1].trapped / b[1].in,
                 e3 = b[2].trapped / b[2].in;
    EXPECT_GT(e1, 0.0);
    EXPECT_LT(e1, e2);
    EXPECT_LT(e2, e3);
    EXPECT_LE(e3, 1.01);
}

TEST_F(SedimentRun, SideIntakeReceivesSediment) {
    TempDir d;
    prepare(d, "multiblock", flowOf("multiblock"));
    std::string control = withRun(readFile(d.file("control")), "RIS");
    control.replace(control.find("G 1 46 9 8 0"), 12, "G 1 46 9 8 1");
    control += "S 1 0.0002 0.022\nI 1 0.5\nN 0 1 1\nB 0 2 46 2 9\nF 4 0.8 3 0.02\n";
    writeFile(d.file("control"), control);
    Model m;
    ASSERT_EQ(runIn(m, d.path()), 0);
    // The intake: node lines 32..46 beyond the joint.
    int cells = 0;
    for (int i = 33; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 3; k <= m.grid.znumber; ++k) {
                const double c = m.sediment.conc(i, j, k, 1);
                ASSERT_TRUE(std::isfinite(c)) << i << " " << j << " " << k;
                EXPECT_GT(c, 0.0) << i << " " << j << " " << k;
                ++cells;
            }
    EXPECT_EQ(cells, 14 * 8 * 6);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log, "Multi-block module invoked for coefficient calculation\n"));
    EXPECT_FALSE(contains(log, "W.Cont"));
    // Into the bed, out of the intake and on down the river across the joint.
    const std::vector<Budget> b = tarno::test::budgetLines(log);
    ASSERT_FALSE(b.empty());
    const std::string key = "   l=1: out through joint 1: ";
    const std::size_t at = log.find(key);
    ASSERT_NE(at, std::string::npos);
    const double across = std::stod(log.substr(at + key.size()));
    EXPECT_NEAR(b[0].out + b[0].side + b[0].trapped + across, b[0].in, 0.02 * b[0].in);
}

TEST_F(SedimentRun, BedChangeIsLoggedAndReplayed) {
    TempDir d;
    prepare(d, "channel-sediment", flowOf("channel"));
    writeFile(d.file("control"), withRun(readFile(d.file("control")), "RISB"));
    Model m;
    ASSERT_EQ(runIn(m, d.path()), 0);
    const std::string logg = readFile(d.file("loggfil"));
    ASSERT_TRUE(contains(logg, "T  "));
    double moved = 0.0;
    for (int i = 2; i <= m.grid.xnumber - 1; ++i)
        for (int j = 2; j <= m.grid.ynumber - 1; ++j)
            moved = std::max(moved, std::fabs(m.sediment.bedlevchange(i, j, 0)));
    ASSERT_GT(moved, 1e-4);

    // The same case started again on that history has the moved bed.
    TempDir again;
    prepare(again, "channel-sediment", flowOf("channel"));
    writeFile(again.file("control"), withRun(readFile(again.file("control")), "R"));
    std::filesystem::copy_file(d.file("loggfil"), again.file("loggfil.pre"));
    Model n;
    ASSERT_EQ(runIn(n, again.path()), 0);
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j)
            EXPECT_NEAR(n.grid.zval(i, j, 1), m.grid.zval(i, j, 1), 2e-6) << i << " " << j;
}

TEST_F(SedimentRun, BadInputEndsWithALogLine) {
    {
        // Sediment letters without a flow field.
        TempDir d;
        copyExample("channel-sediment", d.path());
        writeFile(d.file("control"), withRun(readFile(d.file("control")), "IS"));
        Model m;
        EXPECT_EQ(runIn(m, d.path()), 1001);
        EXPECT_TRUE(contains(readFile(d.file("boogie")), "Run letter I: no flow field"));
        EXPECT_FALSE(fileExists(d.file("conres")));
    }
    {
        // A result of another grid is refused, and the run ends at its R:
        // the sediment letters after it are not run.
        TempDir d;
        prepare(d, "channel-sediment", flowOf("multiblock"));
        Model m;
        EXPECT_EQ(runIn(m, d.path()), 1000 + code(ExitCode::ResultRefused));
        const std::string log = readFile(d.file("boogie"));
        EXPECT_TRUE(contains(log, " Error in reading result file"));
        EXPECT_TRUE(contains(log, "Run letter R: result file refused: line 3, record C 46 9 8"));
        EXPECT_FALSE(contains(log, "Run letter I"));
        EXPECT_FALSE(fileExists(d.file("conres")));
    }
    // A grain size or fall velocity of 0 is refused while the control file
    // is read: nothing is computed.
    for (const char* grain : {"S 1 0.0 0.022", "S 1 0.0002 0.0", "S 1 0.0 0.0"}) {
        TempDir d;
        prepare(d, "channel-sediment", flowOf("channel"));
        std::string control = readFile(d.file("control"));
        control.replace(control.find("S 1 0.0002 0.022"), 16, grain);
        writeFile(d.file("control"), control);
        Model m;
        EXPECT_EQ(runIn(m, d.path()), 1001) << grain;
        EXPECT_TRUE(contains(readFile(d.file("boogie")),
                             "Input error for S in control: grain class 1 has grain size "))
            << grain;
        EXPECT_FALSE(fileExists(d.file("conres"))) << grain;
    }
    {
        // A bed log with a record outside the grid and records of another
        // class count in its one whole block; zero inflow of the class.
        TempDir d;
        prepare(d, "channel-sediment", flowOf("channel"));
        std::string control = readFile(d.file("control"));
        control.replace(control.find("I 1 0.5"), 7, "I 1 0.0");
        writeFile(d.file("control"), control);
        std::string log = tarno::test::bedLogBlock("10.0", 41, 11, [](int i, int j) {
            if (i == 5 && j == 5) return std::string(" 0.010000 0.500 0.500 0.000 ");
            if (i == 6 && j == 6) return std::string(" 0.010000 ");
            return std::string(" 0.000000 1.000 ");
        });
        log.replace(log.find("a    2    3 "), 12, "a  999    3 ");
        writeFile(d.file("loggfil.pre"), log);
        Model m;
        EXPECT_EQ(runIn(m, d.path()), 0);
        EXPECT_FALSE(contains(readFile(d.file("conres")), "nan"));
        for (const Budget& b : tarno::test::budgetLines(readFile(d.file("boogie")))) {
            EXPECT_EQ(b.in, 0.0);
            EXPECT_TRUE(std::isfinite(b.trapped));
        }
    }
}

TEST_F(SedimentRun, ThreeDViewHookOnceAfterTheLastPass) {
    TempDir d;
    prepare(d, "channel-sediment", flowOf("channel"));
    std::string control = readFile(d.file("control"));
    control.replace(control.find("F 4 0.8 15 0.02"), 15, "F 4 0.8 2 0.02");
    writeFile(d.file("control"), control + "F 20 2\n");
    Model m;
    int calls = 0;
    int morphologiesBefore = 0;
    m.runtime.threeDHook = [&, &model = m]() {
        ++calls;
        // The view opens on a bed at rest: the morphology has ended.
        morphologiesBefore = tarno::test::countOf(readFile(d.file("boogie")), "Global Timestep");
    };
    ASSERT_EQ(runIn(m, d.path()), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(morphologiesBefore, 2);
}

TEST_F(SedimentRun, SedimentCommandRunsStartUpAndMorphology) {
    {
        TempDir d;
        prepare(d, "channel-sediment", flowOf("channel"));
        writeFile(d.file("control"), withRun(readFile(d.file("control")), "R"));
        Model m;
        ASSERT_EQ(runIn(m, d.path()), 0);
        ASSERT_FALSE(fileExists(d.file("conres")));
        SedimentThread(m);
        EXPECT_TRUE(fileExists(d.file("conres")));
        EXPECT_FALSE(tarno::test::budgetLines(readFile(d.file("boogie"))).empty());
    }
    // Without a flow field the command is refused and the program goes on.
    TempDir d;
    copyExample("channel-sediment", d.path());
    writeFile(d.file("control"), withRun(readFile(d.file("control")), " "));
    Model m;
    ASSERT_EQ(runIn(m, d.path()), 0);
    EXPECT_EQ(exitCodeOf([&] { SedimentThread(m); }), noExit);
    EXPECT_EQ(m.runtime.mc_message.get(), "No flow field for the sediment computation");
    EXPECT_FALSE(fileExists(d.file("conres")));
}
