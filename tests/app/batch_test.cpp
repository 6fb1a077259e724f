// The program binary in batch mode: options, exit codes, progress lines.

#include "app/batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runTarno;
using tarno::test::TempDir;
using tarno::test::writeFile;

TEST(Batch, OptionsAndUsage) {
    TempDir d;
    EXPECT_EQ(runTarno(d.path(), "--help").code, 0);
    const Outcome unknown = runTarno(d.path(), "--frobnicate");
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("usage: tarno"), std::string::npos);
    // Without an option the main window opens; with no display to open it
    // on, the program says so and ends.
    const Outcome none = runTarno(d.path(), "", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("no display for the main window"), std::string::npos);
    // So does a thread count alone, for the window's computations.
    const Outcome threads =
        runTarno(d.path(), "--threads 4", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(threads.code, 2);
    EXPECT_NE(threads.err.find("no display for the main window"), std::string::npos);
    EXPECT_EQ(runTarno(d.path(), "--threads 4 --vtk").code, 2);
}

TEST(Batch, VersionNamesTheProgramAndItsVersion) {
    TempDir d;
    const Outcome o = runTarno(d.path(), "--version");
    EXPECT_EQ(o.code, 0);
    // "tarno MAJOR.MINOR.PATCH", the version the build was configured with.
    const std::string prefix = "tarno ";
    ASSERT_EQ(o.out.rfind(prefix, 0), 0u) << o.out;
    const std::string version = o.out.substr(prefix.size());
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version.back(), '\n');
    int dots = 0;
    for (std::size_t n = 0; n + 1 < version.size(); ++n) {
        if (version[n] == '.')
            ++dots;
        else
            EXPECT_TRUE(version[n] >= '0' && version[n] <= '9') << o.out;
    }
    EXPECT_EQ(dots, 2) << o.out;
    // Only alone; with a case folder or another option it is a usage error.
    EXPECT_EQ(runTarno(d.path(), "--version --batch").code, 2);
}

// A case folder named after --batch or --check: once, and not with the
// other of the two.
TEST(Batch, CaseFolderArgumentIsCheckedBeforeTheRun) {
    TempDir d;
    copyExample("channel", d.path());
    const Outcome notFolder = runTarno(d.path(), "--batch control");
    EXPECT_EQ(notFolder.code, 2);
    EXPECT_NE(notFolder.err.find("tarno: 'control' is not a folder"), std::string::npos);
    for (const char* args :
         {"--batch . .", "--check . --batch", "--check --vtk", ". --threads 2"}) {
        SCOPED_TRACE(args);
        const Outcome o = runTarno(d.path(), args);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("usage: tarno"), std::string::npos);
    }
    EXPECT_FALSE(fileExists(d.file("boogie")));
}

TEST(Batch, ThreadCountMustBeAWholePositiveNumber) {
    TempDir d;
    // Nothing is read before the options are checked: no control file here.
    for (const char* bad :
         {"--batch --threads 0", "--batch --threads -2", "--batch --threads two",
          "--batch --threads 3x", "--batch --threads ''", "--batch --threads", "--threads 0",
          "--batch --threads 1025", "--batch --threads 99999999999999999999", "--batch --threads=0",
          "--batch --threads 2 --threads 3", "--batch --threads +2"}) {
        const Outcome o = runTarno(d.path(), bad);
        EXPECT_EQ(o.code, 2) << bad;
        EXPECT_NE(o.err.find("usage: tarno"), std::string::npos) << bad;
        EXPECT_NE(o.err.find("--threads N"), std::string::npos) << bad;
        EXPECT_FALSE(fileExists(d.file("boogie"))) << bad;
    }
    for (const char* good : {"--batch --threads 1", "--threads 3 --batch", "--batch --threads=8"}) {
        // A valid count goes on to the batch run, which finds no control file.
        const Outcome o = runTarno(d.path(), good);
        EXPECT_EQ(o.code, 1) << good;
        EXPECT_NE(o.err.find("cannot open file 'control' "), std::string::npos) << good;
    }
}

TEST(Batch, MissingFilesEndEarlyWithExitOne) {
    TempDir d;
    const Outcome noControl = runTarno(d.path(), "--batch");
    EXPECT_EQ(noControl.code, 1);
    EXPECT_NE(noControl.err.find("cannot open file 'control' "), std::string::npos);

    copyExample("channel", d.path());
    std::remove(d.file("koordina").c_str());
    const Outcome noGrid = runTarno(d.path(), "--batch");
    EXPECT_EQ(noGrid.code, 1);
    EXPECT_NE(noGrid.err.find("cannot open file 'koordina' "), std::string::npos);
}

TEST(Batch, InputErrorGivesItsExitCodeAfterTheLogLine) {
    TempDir d;
    copyExample("channel", d.path());
    std::string control = readFile(d.file("control"));
    control += "F 9 0.1\n";
    writeFile(d.file("control"), control);
    const Outcome o = runTarno(d.path(), "--batch");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(readFile(d.file("boogie")).find("Error for F 9 in control"), std::string::npos);
}

TEST(Batch, FatalCodesArePassedOn) {
    TempDir d;
    copyExample("channel", d.path());
    // 98 node levels exceed the level table: -2, seen by the shell as 254.
    // (Without G 3, which would have to list 98 levels.)
    std::string control = readFile(d.file("control"));
    control.replace(control.find("G 1 41 11 9 0"), 13, "G 1 41 11 98 0");
    control.erase(control.find("G 3"), control.find("K 1") - control.find("G 3"));
    writeFile(d.file("control"), control);
    EXPECT_EQ(runTarno(d.path(), "--batch").code, 254);
}

// A first field that cannot be built ends the run with its own code, its log
// lines and its reason on standard error; no result is written.
TEST(Batch, FirstFieldErrorEndsWithItsCodeAndReason) {
    TempDir d;
    copyExample("channel", d.path());
    std::string control = readFile(d.file("control"));
    // Two equal first levels leave the bed cells without height.
    control.replace(control.find("G 3 0.00 5.44"), 13, "G 3 0.00 0.00");
    writeFile(d.file("control"), control);
    const Outcome o = runTarno(d.path(), "--batch");
    EXPECT_EQ(o.code, 24);
    EXPECT_NE(readFile(d.file("boogie")).find("error in sixth loop initial-v:\ni=1 j=2 k=2\n"),
              std::string::npos);
    EXPECT_NE(o.err.find("tarno: i=1 j=2 k=2"), std::string::npos) << o.err;
    EXPECT_FALSE(fileExists(d.file("result")));
}

// A grid file far larger than the grid can fill is refused before it is
// read into memory, with a message instead of an abort.
TEST(Batch, OversizedGridFileIsRefused) {
    TempDir d;
    copyExample("channel", d.path());
    // A sparse file of 200 MB: nothing is written to the disk.
    {
        std::FILE* fp = std::fopen(d.file("koordina").c_str(), "r+b");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fseek(fp, 200L << 20, SEEK_SET), 0);
        std::fputc('\n', fp);
        std::fclose(fp);
    }
    const Outcome o = runTarno(d.path(), "--batch");
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("file 'koordina' holds 209715201 bytes, more than the"), std::string::npos)
        << o.err;
    EXPECT_NE(readFile(d.file("boogie")).find("Error, file 'koordina' holds 209715201 bytes"),
              std::string::npos);
}

TEST(Batch, ChannelRunsToItsEndWithProgressLines) {
    TempDir d;
    copyExample("channel", d.path());
    const Outcome o = runTarno(d.path(), "--batch");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find(" Have read data file "), std::string::npos);
    EXPECT_NE(o.err.find("\nflow: iteration 1 of 3000, residual "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("have written result file"), std::string::npos);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_EQ(log.rfind(" Multi-block version of TARNO \n", 0), 0u);
    EXPECT_NE(log.find("Solution converged\n"), std::string::npos);
    EXPECT_TRUE(fileExists(d.file("result")));
}

// Whatever ends a run becomes a non-zero exit code with a reason, never an
// abort: a fatal stop, running out of memory, any other exception.
TEST(Batch, EveryWayOutOfARunHasACodeAndAReason) {
    struct Row {
        std::function<int(tarno::Model&)> body;
        int code;
        const char* err;
    };
    const Row rows[] = {
        {[](tarno::Model&) { return 0; }, 0, ""},
        {[](tarno::Model& m) -> int {
             tarno::fatal(m, tarno::ExitCode::Limits, "Too many levels\n");
         },
         -2, "tarno: Too many levels\n"},
        {[](tarno::Model&) -> int { throw std::bad_alloc(); }, -3, "tarno: out of memory\n"},
        {[](tarno::Model&) -> int { throw std::runtime_error("bad index"); }, 3,
         "tarno: internal error: bad index\n"},
        {[](tarno::Model&) -> int { throw 7; }, 3, "tarno: internal error\n"},
    };
    for (const Row& r : rows) {
        TempDir d;
        tarno::Model m;
        m.workdir = d.path();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(tarno::exitCodeOfRun(m, err, r.body), r.code);
        std::rewind(err);
        char buf[256] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, err);
        std::fclose(err);
        EXPECT_EQ(std::string(buf, n).rfind(r.err, 0), 0u) << std::string(buf, n);
    }
}
