// The batch driver: which run letters it executes, how often, and how it
// ends when a file is missing.

#include "model/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "model/log.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::copyExample;
using tarno::test::countOf;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// The channel case with its F 2 run string replaced (20 characters after
// the data-set number) and extra data sets appended.
std::string runDriver(TempDir& d, const std::string& run20, const std::string& extra = "") {
    copyExample("channel", d.path());
    std::string c = readFile(d.file("control"));
    const auto p = c.find("F 2 ");
    c.replace(p + 3, 20, run20);
    c += extra;
    writeFile(d.file("control"), c);
    // There is no XCYC file: every executed X logs that it cannot open it.
    Model m;
    m.workdir = d.path();
    EXPECT_EQ(InitialThread(m), 0);
    EXPECT_EQ(m.gFlagInit.load(), 1);
    return readFile(d.file("boogie"));
}

}  // namespace

TEST(Driver, RunLettersOfTheFirstTenPositionsOnly) {
    struct Row {
        const char* run;
        const char* extra;
        int xcycReads;
    } rows[] = {
        {" X                  ", "", 1},
        {" X X                ", "", 2},
        {" X                  ", "F 20 3\n", 3},
        {" x                  ", "", 0},  // lower case does nothing
        {"          X         ", "", 0},  // position 10 is never executed
        {"         X          ", "", 1},  // position 9 is
    };
    for (const Row& r : rows) {
        TempDir d;
        const std::string log = runDriver(d, r.run, r.extra);
        EXPECT_EQ(countOf(log, "cannot open file 'XCYC' "), r.xcycReads) << "run '" << r.run << "'";
    }
}

TEST(Driver, BedLogIsReplayedOnce) {
    TempDir d;
    copyExample("channel", d.path());
    const std::string block =
        "T  100.000000 \n\n"
        "a    5    5  0.100000 \n\n\n";
    writeFile(d.file("loggfil.pre"), block);
    Model m;
    m.workdir = d.path();
    ASSERT_EQ(InitialThread(m), 0);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_EQ(countOf(log, "Loggfile, time = "), 1);
    EXPECT_EQ(countOf(log, "No loggfile observed"), 0);
}

TEST(Driver, WithoutBedLogSaysSo) {
    TempDir d;
    const std::string log = runDriver(d, "                    ");
    EXPECT_EQ(countOf(log, "\nNo loggfile observed\n\n"), 1);
}

TEST(Driver, MissingControlEndsBeforeInitialisation) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    EXPECT_EQ(InitialThread(m), 1);
    EXPECT_EQ(m.gFlagInit.load(), 0);
    EXPECT_EQ(m.mc_message.get(), "cannot open file 'control' ");
}

TEST(Driver, ResultLettersAndCommandThreadsClearTheirFlags) {
    TempDir d;
    // M writes the first field, R reads it back.
    const std::string log = runDriver(d, " MR                 ");
    EXPECT_TRUE(tarno::test::fileExists(d.file("result")));
    EXPECT_EQ(countOf(log, "Solution converged"), 0);

    Model m;
    m.workdir = d.path();
    std::string c = readFile(d.file("control"));
    c.replace(c.find("F 2 ") + 3, 20, std::string(20, ' '));
    c.replace(c.find("K 1 3000"), 8, "K 1 2");
    writeFile(d.file("control"), c);
    ASSERT_EQ(InitialThread(m), 0);

    m.gFlagFlow = 1;
    SpiderThread(m);
    EXPECT_EQ(m.gFlagFlow.load(), 0);
    EXPECT_EQ(m.Iter, 3);  // two iterations, then the limit

    std::remove(d.file("result").c_str());
    m.gFlagWriteR = 1;
    WriteResThread(m);
    EXPECT_EQ(m.gFlagWriteR.load(), 0);
    EXPECT_TRUE(tarno::test::fileExists(d.file("result")));

    m.gFlagRead = 1;
    ReadThread(m);
    EXPECT_EQ(m.gFlagRead.load(), 0);
    EXPECT_EQ(m.mc_message.get(), " Have finished reading 'result'");
}
