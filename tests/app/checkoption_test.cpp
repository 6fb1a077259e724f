// The binary's --check: a summary of every example without computing, and
// on broken cases the same end as a batch run, with no result file.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runTarno;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace fs = std::filesystem;

namespace {

std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The lines the program writes about how it ended (the progress lines of
// the batch run left out).
std::string endLines(const std::string& err) {
    std::istringstream in(err);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("tarno: ", 0) == 0) kept += line + "\n";
    return kept;
}

}  // namespace

TEST(Check, EveryExamplePrintsItsSummaryAndWouldStart) {
    struct Row {
        const char* name;
        const char* grid;
        const char* detail;  // a line of the summary particular to the case
    };
    const Row rows[] = {
        {"channel", "Grid: 41 x 11 x 9 nodes, 3200 interior cells", "Openings: 0"},
        {"channel-sediment", "Grid: 41 x 11 x 9 nodes", "no W among the run letters"},
        {"multiblock", "Grid: 46 x 9 x 8 nodes", "inflow 8 m3/s, outflow 8 m3/s, balance 0 m3/s"},
        {"sandtrap", "Grid: 81 x 11 x 11 nodes",
         "   3 size 0.0005 m, fall velocity 0.072 m/s, inflow load 0.3 kg/s"},
        {"tunnel", "Grid: 51 x 11 x 11 nodes", "closed conduit"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir d;
        copyExample(r.name, d.path());
        const std::set<std::string> before = filesIn(d.path());
        const Outcome o = runTarno(d.path(), "--check");
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_TRUE(contains(o.out, r.grid)) << o.out;
        EXPECT_TRUE(contains(o.out, r.detail)) << o.out;
        EXPECT_TRUE(contains(o.out, "\nThe case would start.\n")) << o.out;
        // The memory figure is the one the allocation logged.
        const std::string log = readFile(d.file("boogie"));
        const auto p = log.find("Have allocated ");
        ASSERT_NE(p, std::string::npos);
        const std::string bytes = log.substr(p + 15, log.find(' ', p + 15) - p - 15);
        EXPECT_TRUE(contains(o.out, "Memory: " + bytes + " bytes")) << o.out;
        // Nothing but the log was written.
        std::set<std::string> expected = before;
        expected.insert("boogie");
        EXPECT_EQ(filesIn(d.path()), expected);
    }
}

TEST(Check, BrokenCasesEndAsTheBatchRunDoesWithoutAResult) {
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> damage;
        int shellCode;
        const char* logLine;  // a line both logs must hold
    };
    auto addToControl = [](const std::string& text) {
        return [text](const TempDir& d) {
            writeFile(d.file("control"), readFile(d.file("control")) + text);
        };
    };
    const Row rows[] = {
        {"inflow and outflow differ",
         addToControl("G 7 0 1 2 11 2 9 0 0 5 1 0 0\nG 7 1 -1 2 11 2 9 0 0 4 1 0 0\n"), 1,
         "FluxUt = 5000.000000, FluxTot = 4000.000000"},
        {"opening refused by the check", addToControl("G 7 0 0 2 11 2 9 0 0 5 1 0 0\n"), 255,
         "Error = -10"},
        {"grid line missing",
         [](const TempDir& d) {
             std::string g = readFile(d.file("koordina"));
             g.erase(0, g.find('\n') + 1);
             writeFile(d.file("koordina"), g);
         },
         255, "Have only read 450 koordinates in koordina file"},
        {"grid file missing", [](const TempDir& d) { fs::remove(d.file("koordina")); }, 1, ""},
        {"F out of range", addToControl("F 9 0.1\n"), 1, "Error for F 9 in control"},
        {"G out of range", addToControl("G 9 42\n"), 1, "Error for G 9 in control"},
        {"K out of range", addToControl("K 4 1 1 1 25 1 1\n"), 1, "Input error for K 4 in control"},
        {"W out of range", addToControl("W 1 200 5 1\n"), 1, "Input error for W 1 in control"},
        {"P out of range", addToControl("P 3 43 5 2 0\n"), 1, "Input error for P 3 in control"},
        {"S out of range", addToControl("S 2 0.0002 0.022\n"), 1, "Input error for S in control"},
        {"I out of range", addToControl("I 1 0.5\n"), 1, "Input error for I in control"},
        {"N out of range", addToControl("N 0 1 -0.1\n"), 1, "Input error for N in control"},
        {"B out of range", addToControl("B 20 2 41 2 11\n"), 1, "Input error for B in control"},
        {"option P without its file", addToControl("F 7 P       \n"), 249,
         "Error, cannot open file 'POROSITY' "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir batchDir, checkDir;
        for (const TempDir* d : {&batchDir, &checkDir}) {
            copyExample("channel", d->path());
            r.damage(*d);
        }
        const Outcome batch = runTarno(batchDir.path(), "--batch");
        const Outcome check = runTarno(checkDir.path(), "--check");
        EXPECT_EQ(batch.code, r.shellCode) << batch.err;
        EXPECT_EQ(check.code, batch.code) << check.err;
        EXPECT_FALSE(endLines(check.err).empty());
        EXPECT_EQ(endLines(check.err), endLines(batch.err));
        EXPECT_FALSE(contains(check.out, "The case would start.")) << check.out;
        EXPECT_FALSE(fileExists(checkDir.file("result")));
        EXPECT_FALSE(fileExists(batchDir.file("result")));
        if (*r.logLine) {
            EXPECT_TRUE(contains(readFile(checkDir.file("boogie")), r.logLine));
            EXPECT_TRUE(contains(readFile(batchDir.file("boogie")), r.logLine));
        }
    }
}

TEST(Check, CaseFolderNamedOnTheCommandLine) {
    // Run from an empty folder: the case is read from, and logged in, the
    // folder named, and nothing lands where the program was started.
    TempDir here, casedir;
    copyExample("channel", casedir.path());
    const Outcome o = runTarno(here.path(), "--check '" + casedir.path() + "'");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(contains(o.out, "Case check of '" + casedir.path() + "'")) << o.out;
    EXPECT_TRUE(contains(o.out, "Grid: 41 x 11 x 9 nodes")) << o.out;
    EXPECT_TRUE(contains(readFile(casedir.file("boogie")), "Have allocated "));
    EXPECT_TRUE(filesIn(here.path()).empty());

    const Outcome missing = runTarno(here.path(), "--check no-such-folder");
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(contains(missing.err, "'no-such-folder' is not a folder")) << missing.err;
}

// A case whose folder cannot take 'boogie' is still checked; the log goes to
// the temporary folder the summary names, and the case folder is left as it
// was.
TEST(Check, FolderThatCannotBeWrittenIsCheckedWithoutWritingIt) {
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> lock, unlock;
    };
    const Row rows[] = {
        {"read-only folder", [](const TempDir& d) { fs::permissions(d.path(), fs::perms(0555)); },
         [](const TempDir& d) { fs::permissions(d.path(), fs::perms(0755)); }},
        {"'boogie' taken by a folder",
         [](const TempDir& d) { fs::create_directory(d.file("boogie")); }, [](const TempDir&) {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir d;
        copyExample("channel", d.path());
        r.lock(d);
        // Permissions do not stop the superuser: then the row shows nothing.
        const std::string probe = d.file("probe");
        if (std::FILE* f = std::fopen(probe.c_str(), "w")) {
            std::fclose(f);
            std::remove(probe.c_str());
            r.unlock(d);
            if (std::string(r.name) == "read-only folder") {
                std::fprintf(stderr, "read-only folder: skipped, permissions do not stop writes\n");
                continue;
            }
        }
        const std::set<std::string> before = filesIn(d.path());
        const Outcome o = runTarno(d.path(), "--check");
        const std::set<std::string> after = filesIn(d.path());
        r.unlock(d);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_TRUE(contains(o.out, "\nThe case would start.\n")) << o.out;
        EXPECT_EQ(after, before);
        const std::string tag = "this check logs to ";
        const auto p = o.out.find(tag);
        ASSERT_NE(p, std::string::npos) << o.out;
        const std::string log = o.out.substr(p + tag.size(), o.out.find('\n', p) - p - tag.size());
        EXPECT_TRUE(contains(readFile(log), "Have allocated ")) << log;
        // The memory line of the summary comes from that log.
        EXPECT_TRUE(contains(o.out, "Memory: ")) << o.out;
        fs::remove_all(fs::path(log).parent_path());
    }
}

// The first field's hydraulic radius is the flow area over the wetted
// perimeter: bed and side walls in the open channel, the roof too in the
// closed conduit. Both cases have flat, rectangular sections.
TEST(Check, HydraulicRadiusIsAreaOverWettedPerimeter) {
    struct Row {
        const char* name;
        double width;  // m, from the example's grid
        bool roof;
    };
    const Row rows[] = {{"channel", 10.0, false}, {"tunnel", 5.0, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir d;
        copyExample(r.name, d.path());
        const Outcome o = runTarno(d.path(), "--check");
        ASSERT_EQ(o.code, 0) << o.err;
        std::istringstream in(o.out.substr(o.out.find("hydraulic radius (m)\n") + 21));
        int rowsRead = 0;
        for (std::string line; std::getline(in, line) && !line.empty(); ++rowsRead) {
            std::istringstream cols(line);
            int i = 0;
            double bed = 0.0, top = 0.0, velocity = 0.0, radius = 0.0;
            ASSERT_TRUE(cols >> i >> bed >> top >> velocity >> radius) << line;
            const double depth = top - bed;
            const double perimeter = r.width + 2.0 * depth + (r.roof ? r.width : 0.0);
            EXPECT_NEAR(radius, r.width * depth / perimeter, 2e-3) << line;
        }
        EXPECT_GT(rowsRead, 10);
    }
}
