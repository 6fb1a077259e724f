// Whole runs through the program whose output files meet trouble: two runs
// writing into one folder, links planted where temporary files go, a
// file-size limit (the shell's ulimit -f, as a full disk), a torn bed log and
// a log that cannot be written. Every file left is whole, nothing is written
// outside the folder, and the exit code and standard error tell the truth.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/casemodel.h"
#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runIn;
using tarno::test::runTarno;
using tarno::test::setControlLine;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

namespace fs = std::filesystem;

// The files a run with --export --vtk writes on a grid without joints and
// without a blocked region.
const char* const kOutputs[] = {"result",      "flow.vts",     "bed.vts",     "XCYC.LAS",
                                "surfbed.dat", "surfmap.dat",  "surfcro.dat", "pressure.dat",
                                "contour.bln", "residuals.csv"};

// Names in dir that are temporary files of writes or anything not expected.
std::string leftovers(const std::string& dir) {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".tmp") != std::string::npos) names += n + " ";
    }
    return names;
}

// A straight channel of nx x ny nodes and nz levels, its plan shifted by x0
// (so two grids give files of the same size with other numbers in them).
void channelCase(const std::string& dir, int nx, int ny, int nz, double x0, int iterations) {
    std::string grid;
    char line[128];
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= ny; ++j) {
            std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.6f\n", i, j, x0 + 0.5 * (i - 1),
                          0.5 * (j - 1), 0.0001 * (nx - i));
            grid += line;
        }
    writeFile(dir + "/koordina", grid);
    std::string control = "T Channel\nF 2 W                   \n";
    std::snprintf(line, sizeof line, "G 1 %d %d %d 0\nG 3", nx, ny, nz);
    control += line;
    for (int k = 1; k <= nz; ++k) {
        std::snprintf(line, sizeof line, " %.4f", 100.0 * (k - 1) / (nz - 1));
        control += line;
    }
    std::snprintf(line, sizeof line,
                  "\nK 1 %d 9000\nK 2 0 1\nW 1 50 5 1\nW 2 2 1 %d\nP 3 20 5 2 0\n", iterations, nx);
    control += line;
    writeFile(dir + "/control", control);
}

// Starts the program in dir with the arguments; standard error into errFile.
pid_t startTarno(const std::string& dir, const char* errFile) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen(errFile, "w", stderr)) _exit(127);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(TARNO_BINARY, "tarno", "--batch", "--export", "--vtk", "--threads", "1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int exitOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// Waits until ready() holds, at most a minute; false when it never did.
bool waitFor(const std::function<bool()>& ready) {
    for (int n = 0; n < 6000; ++n) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// Two runs in one folder at the same time, on grids that differ in their
// plan coordinates: every file left is the whole file of one run or the
// other, never a mix, both runs succeed and no temporary file is left.
TEST(OutputFaults, TwoRunsInOneFolderNeverMixTheirFiles) {
    TempDir refA, refB;
    channelCase(refA.path(), 120, 30, 20, 0.0, 2);
    channelCase(refB.path(), 120, 30, 20, 1000.0, 2);
    for (const TempDir* r : {&refA, &refB})
        ASSERT_EQ(runTarno(r->path(), "--batch --export --vtk --threads 1").code, 0);
    ASSERT_NE(readFile(refA.file("flow.vts")), readFile(refB.file("flow.vts")));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TempDir d;
        channelCase(d.path(), 120, 30, 20, 0.0, 2);
        const pid_t a = startTarno(d.path(), ".stderr-a");
        ASSERT_GT(a, 0);
        // The second run starts on the other grid once the first has read
        // its own, so both write their files at nearly the same moments.
        ASSERT_TRUE(waitFor(
            [&] { return contains(readFile(d.file("boogie")), " In initial - velocity"); }));
        writeFile(d.file("koordina"), readFile(refB.file("koordina")));
        const pid_t b = startTarno(d.path(), ".stderr-b");
        ASSERT_GT(b, 0);
        EXPECT_EQ(exitOf(b), 0) << readFile(d.file(".stderr-b"));
        EXPECT_EQ(exitOf(a), 0) << readFile(d.file(".stderr-a"));
        for (const char* name : kOutputs) {
            if (std::string(name) == "residuals.csv") continue;  // appended by both
            const std::string got = readFile(d.file(name));
            EXPECT_TRUE(got == readFile(refA.file(name)) || got == readFile(refB.file(name)))
                << name << " is neither run's file (" << got.size() << " bytes)";
        }
        EXPECT_EQ(leftovers(d.path()), "");
    }
}

// Links planted at the temporary names, the old fixed ones and those the
// run will try first (the process number is the shell's, which the program
// takes over by exec): nothing is written through them, the file they point
// to outside the folder stays as it was, and the run writes its own files.
TEST(OutputFaults, PlantedLinksAreNeverWrittenThrough) {
    TempDir d, outside, ref;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 5 9000");
    copyExample("channel", ref.path());
    setControlLine(ref.path(), "K 1", "K 1 5 9000");
    ASSERT_EQ(runTarno(ref.path(), "--batch --export --vtk").code, 0);
    writeFile(outside.file("target"), "precious\n");
    std::string plant;
    for (const char* name : kOutputs) {
        const std::string n = name;
        // Double quotes only: the whole script stands in single quotes.
        for (const std::string& link : {"." + n + ".tmp", n + ".tmp.$$.$c"}) {
            if (link.find("$c") != std::string::npos) plant += "for c in $(seq 0 12); do ";
            plant += "ln -s \"";
            plant += outside.file("target");
            plant += "\" \"";
            plant += link;
            plant += "\"; ";
            if (link.find("$c") != std::string::npos) plant += "done; ";
        }
    }
    const Outcome o =
        runIn(d.path(), "sh -c '" + plant + "exec \"" TARNO_BINARY "\" --batch --export --vtk'");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(readFile(outside.file("target")), "precious\n");
    for (const char* name : kOutputs) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.file(name)))) << name;
        if (std::string(name) != "residuals.csv") {
            EXPECT_EQ(readFile(d.file(name)), readFile(ref.file(name))) << name;
        }
    }
    // The planted links are still there, untouched, and nothing else is.
    int links = 0;
    for (const auto& e : fs::directory_iterator(d.path()))
        if (fs::is_symlink(e.symlink_status())) {
            ++links;
            EXPECT_EQ(fs::read_symlink(e.path()), outside.file("target")) << e.path();
        } else {
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
    EXPECT_EQ(links, 14 * 10);
}

// A file-size limit fails every write that outgrows it, as a full disk: the
// run ends with code 4 and says which file, the temporary file is gone and
// the earlier file is kept (the limit is below the size of "result" and
// "flow.vts", above that of the logs).
TEST(OutputFaults, FileSizeLimitKeepsTheEarlierFiles) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 5 9000");
    writeFile(d.file("result"), "an earlier result\n");
    writeFile(d.file("flow.vts"), "an earlier flow file\n");
    const Outcome o = runIn(d.path(), "ulimit -f 200 && '" TARNO_BINARY "' --batch --vtk");
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_TRUE(contains(o.err,
                         "tarno: cannot write file 'result': cannot write: File too large; an "
                         "earlier file of that name is kept\n"))
        << o.err;
    EXPECT_TRUE(contains(o.err, "tarno: run ended with exit code 4")) << o.err;
    EXPECT_EQ(readFile(d.file("result")), "an earlier result\n");
    EXPECT_EQ(readFile(d.file("flow.vts")), "an earlier flow file\n");
    EXPECT_EQ(leftovers(d.path()), "");
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log,
                         " Error in writing file 'result': cannot write: File too large\n"
                         " an earlier file of that name is kept\n"))
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

// The same limit met by the bed log's append: the block is taken back, the
// bed log holds the whole blocks it held, and the next run replays them.
TEST(OutputFaults, ShortAppendLeavesTheBedLogWhole) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "F 2", "F 2 B                   ");
    std::string earlier;
    for (int n = 1; n <= 6; ++n)
        earlier += tarno::test::uniformBedLog((std::to_string(n) + ".000000").c_str(), 41, 11, 0.0);
    writeFile(d.file("loggfil"), earlier);
    const std::size_t block = earlier.size() / 6;
    // ulimit -f counts blocks of 512 bytes: room for half a block more.
    const std::string limit = std::to_string((earlier.size() + block / 2) / 512);
    const Outcome o = runIn(d.path(), "ulimit -f " + limit + " && '" TARNO_BINARY "' --batch");
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_TRUE(contains(o.err,
                         "tarno: cannot write file 'loggfil': cannot write: File too large; "
                         "the block was taken back, the file holds the earlier blocks"))
        << o.err;
    EXPECT_EQ(readFile(d.file("loggfil")), earlier);

    // The bed log left behind is one the next run accepts whole.
    fs::rename(d.file("loggfil"), d.file("loggfil.pre"));
    const Outcome again = runTarno(d.path(), "--batch");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(tarno::test::countOf(readFile(d.file("boogie")), "\nLoggfile, time = "), 6);
}

// A bed log an append left torn is refused before the first field uses it:
// exit code 1, the file, the block and what is wrong with it on standard
// error; the case check says the same.
TEST(OutputFaults, TornBedLogIsRefusedOnReplay) {
    TempDir d;
    copyExample("channel", d.path());
    const std::string whole = tarno::test::uniformBedLog("3600.000000", 41, 11, 0.01);
    const std::string torn = tarno::test::uniformBedLog("7200.000000", 41, 11, 0.02);
    writeFile(d.file("loggfil.pre"), whole + torn.substr(0, torn.size() / 2));
    writeFile(d.file("result"), "an earlier result\n");
    for (const char* args : {"--batch", "--check"}) {
        SCOPED_TRACE(args);
        const Outcome o = runTarno(d.path(), args);
        EXPECT_EQ(o.code, 1) << o.err;
        EXPECT_TRUE(contains(o.err,
                             "tarno: Error in file 'loggfil.pre': block 2 (time "
                             "7200.000000) holds 200 records, the grid has 400 bed "
                             "columns"))
            << o.err;
        EXPECT_EQ(readFile(d.file("result")), "an earlier result\n");
    }
}

// A log that cannot be written costs its lines, not the computation: the
// result is the one a run with its logs writes, the run ends with code 4
// and says which log.
TEST(OutputFaults, UnwritableLogsAreReportedAndTheWorkIsDone) {
    TempDir ref;
    copyExample("channel", ref.path());
    setControlLine(ref.path(), "K 1", "K 1 5 9000");
    ASSERT_EQ(runTarno(ref.path(), "--batch").code, 0);
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* log;
    } rows[] = {
        {"boogie on a full disk",
         [](const std::string& dir) { fs::create_symlink("/dev/full", dir + "/boogie"); },
         "boogie"},
        {"a folder in the way of residuals.csv",
         [](const std::string& dir) {
             fs::create_directory(dir + "/residuals.csv");
             writeFile(dir + "/residuals.csv/keep", "");
         },
         "residuals.csv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.log) == "boogie" && !fileExists("/dev/full")) continue;
        TempDir d;
        copyExample("channel", d.path());
        setControlLine(d.path(), "K 1", "K 1 5 9000");
        row.make(d.path());
        const Outcome o = runTarno(d.path(), "--batch");
        EXPECT_EQ(o.code, 4) << o.err;
        const std::string reason = std::string("tarno: cannot write the log '") + row.log + "'";
        EXPECT_EQ(tarno::test::countOf(o.err, reason), 1) << o.err;
        EXPECT_TRUE(contains(o.err, "tarno: run ended with exit code 4")) << o.err;
        EXPECT_EQ(readFile(d.file("result")), readFile(ref.file("result")));
    }
}
