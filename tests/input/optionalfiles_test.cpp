// The readers of the optional files: what each keeps as records, and the
// bound on the size of every grid-sized input file.

#include "input/optionalfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "input/grid.h"
#include "support/casemodel.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

struct Fixture {
    TempDir d;
    Model m;
    Fixture() { tarno::test::makeBoxModel(m, d.path(), 6, 5, 4, 1.0, 1.0, 0.5, 2); }
};

}  // namespace

TEST(OptionalFiles, MissingFilesGiveNothing) {
    Fixture f;
    LogFile log(f.m);
    EXPECT_FALSE(readBedrough(f.m, log));
    EXPECT_FALSE(readInnflow(f.m, log));
    EXPECT_FALSE(readPorosity(f.m, log));
    EXPECT_FALSE(readInterpol(f.m));
    EXPECT_FALSE(readBedLog(f.m));
    EXPECT_FALSE(readXcycFile(f.m));
}

// Records addressing the interior are kept; the others are counted, named
// in the log and dropped; an exponent inside a dropped record starts none.
TEST(OptionalFiles, MarkerRecordsKeepWhatAddressesTheGrid) {
    Fixture f;
    writeFile(f.d.file("bedrough"), "B 3 3 0.05\nB 9 3 0.1\nB 4 4 -1\nB 2 5 2E-2\n");
    writeFile(f.d.file("innflow"), "E 2 3 1.5 0 0\nE 9 9 1E3 2E1 3E0\nE 5 4 0.5 0.1 0.2\n");
    {
        LogFile log(f.m);
        const auto rough = readBedrough(f.m, log);
        ASSERT_TRUE(rough);
        EXPECT_EQ(rough->count, 4);
        ASSERT_EQ(rough->records.size(), 2u);
        EXPECT_EQ(rough->records[1].i, 2);
        EXPECT_DOUBLE_EQ(rough->records[1].ks, 0.02);
        const auto in = readInnflow(f.m, log);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->count, 3);
        ASSERT_EQ(in->records.size(), 2u);
        EXPECT_EQ(in->records[1].j, 5);
        EXPECT_DOUBLE_EQ(in->records[1].w, 0.2);
    }
    const std::string log = readFile(f.d.file("boogie"));
    EXPECT_NE(log.find("Skipped record 2 of file 'bedrough': indices out of range (9 3)"),
              std::string::npos);
    EXPECT_NE(log.find("Skipped record 3 of file 'bedrough': roughness not positive (4 4)"),
              std::string::npos);
    EXPECT_NE(log.find("Skipped record 2 of file 'innflow': indices out of range (9 9)"),
              std::string::npos);
}

TEST(OptionalFiles, PorosityDropsCutShortRecordsWhole) {
    Fixture f;
    writeFile(f.d.file("POROSITY"),
              "P 3 3 0 1 2 3 0.3 0.3 0.4 0.5\nP 4 4 0 1 x\nP 1 3 0 1 2 3 0.3 0.3 0.4 0.5\n");
    LogFile log(f.m);
    const auto p = readPorosity(f.m, log);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 1u);
    EXPECT_DOUBLE_EQ((*p)[0].level[3], 3.0);
    EXPECT_DOUBLE_EQ((*p)[0].porosity[3], 0.5);
    log.close();
    EXPECT_NE(readFile(f.d.file("boogie"))
                  .find("Incomplete record for column 4 4 in file 'POROSITY' skipped"),
              std::string::npos);
}

// Blocks keep their order and time; a time that cannot be read is marked,
// columns outside the interior are dropped, fractions stop at the first
// unreadable number and never spill into the next record.
TEST(OptionalFiles, BedLogBlocks) {
    Fixture f;
    // Whole blocks of the 6 x 5 grid: a record for each of its 20 columns.
    const std::string first = tarno::test::bedLogBlock("10.0", 6, 5, [](int i, int j) {
        return std::string(i == 3 && j == 3 ? " 0.100000 0.500 0.500 " : " 0.000000 0.5 0.5 ");
    });
    std::string second = tarno::test::bedLogBlock("x", 6, 5, [](int i, int j) {
        if (i == 4 && j == 2) return std::string("-0.200000 0.700");
        if (i == 5 && j == 5) return std::string(" 0.3 0.1 0.2 0.3");
        return std::string(" 0.0 0.5 0.5");
    });
    std::string text = first + second;
    text.replace(text.find("a    2    2 "), 12, "a    1    3 ");  // outside the interior
    writeFile(f.d.file("loggfil.pre"), text);
    const auto blocks = readBedLog(f.m);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_TRUE((*blocks)[0].hasTime);
    EXPECT_DOUBLE_EQ((*blocks)[0].time, 10.0);
    ASSERT_EQ((*blocks)[0].entries.size(), 19u);
    EXPECT_EQ((*blocks)[0].entries[0].i, 2);
    EXPECT_EQ((*blocks)[0].entries[0].j, 3);
    EXPECT_DOUBLE_EQ((*blocks)[0].entries[4].move, 0.1);  // column (3, 3)
    EXPECT_EQ((*blocks)[0].entries[4].fractions.size(), 2u);
    EXPECT_FALSE((*blocks)[1].hasTime);
    ASSERT_EQ((*blocks)[1].entries.size(), 20u);
    const BedLogEntry& cut = (*blocks)[1].entries[8];  // column (4, 2)
    EXPECT_DOUBLE_EQ(cut.move, -0.2);
    EXPECT_EQ(cut.fractions.size(), 1u);
    EXPECT_EQ((*blocks)[1].entries[9].fractions.size(), 2u);
    EXPECT_EQ((*blocks)[1].entries[15].fractions.size(), 2u);  // (5, 5): two classes only
}

// What an append that failed half-way leaves is refused before anything
// uses it: the run ends with code 1 and a line naming the file, the block and
// what is wrong with it.
TEST(OptionalFiles, TornBedLogBlockIsRefused) {
    const std::string whole = tarno::test::bedLogBlock(
        "3600.0", 6, 5, [](int, int) { return std::string(" 0.01 0.5 0.5 "); });
    const std::string later = tarno::test::bedLogBlock(
        "7200.0", 6, 5, [](int, int) { return std::string(" 0.02 0.5 0.5 "); });
    const std::size_t lastRecord = whole.rfind("a    6    5");
    struct Row {
        const char* name;
        std::string text;
        const char* logged;
    } rows[] = {
        {"cut between two records", whole + whole.substr(0, whole.find("a    4")),
         "Error in file 'loggfil.pre': block 2 (time 3600.000000) holds 8 records, the grid has "
         "20 bed columns"},
        {"cut in a number", whole.substr(0, lastRecord + 20),
         "Error in file 'loggfil.pre': block 1 (time 3600.000000) ends in a cut record after 19 "
         "records, the grid has 20 bed columns"},
        {"cut before the last line end", whole.substr(0, whole.size() - 3),
         "Error in file 'loggfil.pre': block 1 (time 3600.000000) ends in a cut record after 19 "
         "records"},
        {"torn block before a whole one", whole.substr(0, lastRecord) + later,
         "Error in file 'loggfil.pre': block 1 (time 3600.000000) holds 19 records"},
        {"a record too many", whole + "a    2    2  0.1 0.5 0.5 \n" + later,
         "Error in file 'loggfil.pre': block 1 (time 3600.000000) holds 21 records"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        writeFile(f.d.file("loggfil.pre"), row.text);
        EXPECT_EQ(exitCodeOf([&] { readBedLog(f.m); }), 1);
        const std::string log = readFile(f.d.file("boogie"));
        EXPECT_NE(log.find(row.logged), std::string::npos) << log;
        EXPECT_NE(log.find("the file is refused"), std::string::npos) << log;
    }
    // The whole blocks themselves are taken.
    Fixture f;
    writeFile(f.d.file("loggfil.pre"), whole + later);
    const auto blocks = readBedLog(f.m);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->size(), 2u);
}

TEST(OptionalFiles, InterpolAndXcyc) {
    Fixture f;
    writeFile(f.d.file("interpol"), "first M 1.5 2.5 then M 3 x and M 4 5\n");
    const auto pts = readInterpol(f.m);
    ASSERT_TRUE(pts);
    ASSERT_EQ(pts->size(), 2u);
    EXPECT_DOUBLE_EQ((*pts)[1].y, 5.0);

    writeFile(f.d.file("XCYC"), "1 2 bad 4\n");
    const auto x = readXcycFile(f.m);
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->ended);
    EXPECT_EQ(x->got, 3);
    EXPECT_EQ(x->values.size(), 3u * 6 * 5 * 4);
    EXPECT_EQ(x->given[2], 0);
    EXPECT_DOUBLE_EQ(x->values[3], 4.0);
}

// With the file spoilt after the case was read, the writer is told there
// are no profiles to give, and writes "result" instead of an empty
// "interres"; the log says why.
TEST(OptionalFiles, InterpolWithoutAPointInsideGivesNothing) {
    struct Case {
        const char* text;  // nullptr: a folder of that name
        std::size_t points;
        const char* logged;
    };
    // Interior nodes of the 6 x 5 box lie at x 1..4, y 1..3.
    const Case cases[] = {
        {"M 2 2 M 0 0\n", 2, ""},
        {"", 0,
         "Warning: file 'interpol' gives no point inside the grid; 'result' is written "
         "instead of 'interres'\n"},
        {"Mx 1 M\n", 0, "Warning: file 'interpol' gives no point inside the grid"},
        {"M 0 0 M 5.9 2 M 3 20000\n", 0, "Warning: file 'interpol' gives no point inside"},
        {nullptr, 0,
         "Warning: file 'interpol' is not a regular file (a folder, FIFO or device): it is a "
         "folder; 'result' is written instead of 'interres'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "folder");
        Fixture f;
        if (c.text)
            writeFile(f.d.file("interpol"), c.text);
        else
            std::filesystem::create_directory(f.d.file("interpol"));
        const auto pts = readInterpol(f.m);
        EXPECT_EQ(pts.has_value(), c.points > 0);
        if (pts) {
            EXPECT_EQ(pts->size(), c.points);
        }
        EXPECT_TRUE(tarno::test::contains(readFile(f.d.file("boogie")), c.logged));
    }
}

// No reader waits for a FIFO or reads a folder as an empty file: each ends
// the run with code 1 and names the file.
TEST(OptionalFiles, EveryReaderRefusesWhatIsNoRegularFile) {
    const std::function<void(Model&, LogFile&)> readers[] = {
        [](Model& m, LogFile& log) { readBedrough(m, log); },
        [](Model& m, LogFile& log) { readInnflow(m, log); },
        [](Model& m, LogFile& log) { readPorosity(m, log); },
        [](Model& m, LogFile&) { readBedLog(m); },
        [](Model& m, LogFile&) { readXcycFile(m); },
        [](Model& m, LogFile& log) { readKoordina(m, log); },
    };
    const char* const names[] = {"bedrough",    "innflow", "POROSITY",
                                 "loggfil.pre", "XCYC",    "koordina"};
    for (const bool fifo : {true, false})
        for (std::size_t r = 0; r < std::size(readers); ++r) {
            SCOPED_TRACE(names[r]);
            Fixture f;
            const std::string path = f.d.file(names[r]);
            if (fifo)
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            else
                std::filesystem::create_directory(path);
            EXPECT_EQ(exitCodeOf([&] {
                          LogFile log(f.m);
                          readers[r](f.m, log);
                      }),
                      1);
            const std::string line = "Error, file '" + std::string(names[r]) +
                                     "' is not a regular file (a folder, FIFO or device): it is " +
                                     (fifo ? "a FIFO\n" : "a folder\n");
            EXPECT_TRUE(tarno::test::contains(readFile(f.d.file("boogie")), line));
        }
}

// Every grid-sized input file larger than the grid can fill ends the run
// with code 1 and a line naming the file, before it is held in memory.
TEST(OptionalFiles, FilesBeyondTheBoundAreRefused) {
    for (const char* name : {"bedrough", "innflow", "POROSITY", "loggfil.pre", "XCYC"}) {
        Fixture f;
        const std::size_t limit = inputFileLimit(6, 5, 4);
        std::FILE* fp = std::fopen(f.d.file(name).c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp, static_cast<long>(limit), SEEK_SET), 0);
        std::fputc('\n', fp);
        std::fclose(fp);
        Scanner s;
        EXPECT_EQ(exitCodeOf([&] { loadInputFile(f.m, s, name); }), 1) << name;
        EXPECT_EQ(s.size(), 0u);
        const std::string line = "Error, file '" + std::string(name) + "' holds " +
                                 std::to_string(limit + 1) + " bytes, more than the " +
                                 std::to_string(limit) + " bytes this grid can fill\n";
        EXPECT_NE(readFile(f.d.file("boogie")).find(line), std::string::npos) << name;
    }
}
