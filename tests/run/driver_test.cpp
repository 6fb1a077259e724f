// The batch driver: which run letters it executes, how often, and how it
// ends when a file is missing.

#include "run/driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/log.h"
#include "support/casemodel.h"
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
    EXPECT_EQ(m.runtime.gFlagInit.load(), 1);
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
    // The channel's 41 x 11 nodes, column (5, 5) raised.
    writeFile(d.file("loggfil.pre"),
              tarno::test::bedLogBlock("100.000000", 41, 11, [](int i, int j) {
                  return std::string(i == 5 && j == 5 ? " 0.100000 " : " 0.000000 ");
              }));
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
    EXPECT_EQ(m.runtime.gFlagInit.load(), 0);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'control' ");
}

TEST(Driver, ResultLettersAndCommandThreadsDoTheirWork) {
    TempDir d;
    // R reads a converged field, M writes it, R reads it back.
    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/channel/result"));
    const std::string log = runDriver(d, " RMR                ");
    EXPECT_TRUE(tarno::test::fileExists(d.file("result")));
    EXPECT_EQ(countOf(log, "Solution converged"), 0);
    EXPECT_EQ(countOf(log, "Have read result file\n"), 2);

    Model m;
    m.workdir = d.path();
    std::string c = readFile(d.file("control"));
    c.replace(c.find("F 2 ") + 3, 20, std::string(20, ' '));
    c.replace(c.find("K 1 3000"), 8, "K 1 2");
    writeFile(d.file("control"), c);
    ASSERT_EQ(InitialThread(m), 0);

    SpiderThread(m);
    EXPECT_EQ(m.flow.Iter, 3);  // two iterations, then the limit

    std::remove(d.file("result").c_str());
    WriteResThread(m);
    EXPECT_TRUE(tarno::test::fileExists(d.file("result")));

    ReadThread(m);
    EXPECT_EQ(m.runtime.mc_message.get(), " Have finished reading 'result'");

    // After a computation that did not end well the command keeps the file,
    // as the letter M does.
    const std::string good = readFile(d.file("result"));
    m.runtime.fieldUnsaved.set("%s", "the flow computation diverged");
    WriteResThread(m);
    EXPECT_EQ(readFile(d.file("result")), good);
    EXPECT_EQ(m.runtime.mc_message.get(), "result file not written: the flow computation diverged");
    // A field read whole again may be saved.
    ReadThread(m);
    EXPECT_TRUE(m.runtime.fieldUnsaved.get().empty());
}

// The window's Read Result command refuses a file as the letter R does, but
// the program goes on with the field it had, and the message lines say why.
TEST(Driver, ReadResultCommandRefusesAndKeepsTheField) {
    TempDir d;
    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/channel/result"));
    runDriver(d, " R                  ");
    Model m;
    m.workdir = d.path();
    ASSERT_EQ(InitialThread(m), 0);
    ASSERT_EQ(m.flow.FlagInitialized, 1);
    const double u = m.flow.xvel(20, 6, 5), k = m.flow.kinen(20, 6, 5);

    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/sandtrap/result"));
    EXPECT_EQ(test::exitCodeOf([&] { ReadThread(m); }), test::noExit);
    EXPECT_EQ(m.flow.FlagInitialized, 1);
    EXPECT_EQ(m.flow.xvel(20, 6, 5), u);
    EXPECT_EQ(m.flow.kinen(20, 6, 5), k);
    EXPECT_EQ(m.runtime.mc_message.get(), " Error in reading result file");
    EXPECT_EQ(m.runtime.mc_v1.get().rfind(
                  "line 3, record C 81 11 11: it is of a grid of 81 x 11 x 11", 0),
              0u)
        << m.runtime.mc_v1.get();
}

TEST(Driver, WriteXcycWritesTheExportAndVtkFilesAndVtkFollowsEveryResult) {
    TempDir d;
    // M writes "result" from the first field; with VTK asked for, the files
    // of that moment follow it.
    copyExample("channel", d.path());
    std::string c = readFile(d.file("control"));
    c.replace(c.find("F 2 ") + 3, 20, " M                  ");
    writeFile(d.file("control"), c);
    Model m;
    m.workdir = d.path();
    m.runtime.vtkOutput = true;
    ASSERT_EQ(InitialThread(m), 0);
    EXPECT_EQ(m.runtime.resultWrites.load(), 1);
    EXPECT_EQ(countOf(readFile(d.file("boogie")), "Have written VTK files"), 1);
    EXPECT_EQ(m.runtime.outputFailures.load(), 0);

    // The command writes both kinds, whether VTK was asked for or not.
    std::remove(d.file("flow.vts").c_str());
    m.runtime.vtkOutput = false;
    EXPECT_TRUE(WriteThread(m, m.input.xnode));
    for (const char* name : {"XCYC.LAS", "surfbed.dat", "surfmap.dat", "surfcro.dat",
                             "pressure.dat", "contour.bln", "flow.vts", "bed.vts"})
        EXPECT_TRUE(tarno::test::fileExists(d.file(name))) << name;
    EXPECT_EQ(countOf(readFile(d.file("boogie")), "Have written VTK files"), 2);
}

// Damaged inputs of every kind end with a log line and a defined exit, never
// a crash or a write out of bounds (the sanitizer build runs this too).
TEST(Driver, DamagedInputsEndCleanly) {
    TempDir d;
    copyExample("channel", d.path());
    const std::string control = readFile(d.file("control"));
    const std::string grid = readFile(d.file("koordina"));
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto damage = [&](std::string s) {
        const int edits = 1 + static_cast<int>(next(6));
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t p = next(static_cast<std::uint32_t>(s.size()));
            switch (next(4)) {
                case 0:
                    s[p] = static_cast<char>(next(256));
                    break;
                case 1:
                    s.erase(p, next(40));
                    break;
                case 2:
                    s.insert(p, std::to_string(static_cast<int>(next(100000)) - 50000));
                    break;
                default:
                    s.insert(p, s.substr(next(static_cast<std::uint32_t>(s.size())), 30));
            }
        }
        return s;
    };
    int ran = 0;
    for (int round = 0; round < 300; ++round) {
        const bool inGrid = round % 3 == 2;
        // Keep every run short: a few iterations, one pass.
        writeFile(d.file("control"),
                  (inGrid ? control : damage(control)) + "\nK 1 3 9000\nF 20 1\n");
        writeFile(d.file("koordina"), inGrid ? damage(grid) : grid);
        std::remove(d.file("result").c_str());
        Model m;
        m.workdir = d.path();
        int rc = 0;
        try {
            rc = InitialThread(m);
        } catch (const FatalExit& e) {
            rc = 1000 + e.code;
        }
        const std::string log = readFile(d.file("boogie"));
        EXPECT_FALSE(log.empty()) << "round " << round;
        if (rc == 0) ++ran;
    }
    // Some damage is harmless (a changed digit, a comment); the whole set
    // must not all stop at the reader.
    EXPECT_GT(ran, 0);
}
