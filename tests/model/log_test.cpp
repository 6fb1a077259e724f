// The run log's channel: the file in the case folder by default, memory for
// a test of a numerical stage, which then needs no folder at all.
#include "model/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "geometry/geometry.h"
#include "model/alloc.h"
#include "model/model.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::readFile;
using test::TempDir;

TEST(RunLog, MemoryKeepsEveryBlockInOrderAndWritesNoFile) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    m.runtime.log.keepInMemory();
    {
        LogFile log(m);
        ASSERT_TRUE(log);
        log.printf("first %d\n", 1);
        logLine(m, "between\n");
        log.printf("%s\n", std::string(700, 'x').c_str());  // longer than a line buffer
    }
    EXPECT_EQ(m.runtime.log.text(), "first 1\nbetween\n" + std::string(700, 'x') + "\n");
    {
        LogFile fresh(m, nullptr, LogFile::Mode::Truncate);
        fresh.printf("again\n");
    }
    EXPECT_EQ(m.runtime.log.text(), "again\n");
    logLine(m, "%s %d\n", "long", 2);
    EXPECT_EQ(m.runtime.log.text(), "again\nlong 2\n");
    EXPECT_FALSE(std::filesystem::exists(d.file("boogie")));
    EXPECT_EQ(m.runtime.outcome.exitCode(), 0);
}

TEST(RunLog, FileModeAppendsToTheCaseFolderAndReportsALostLog) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    {
        LogFile log(m);
        log.printf("one\n");
    }
    logLine(m, "two\n");
    EXPECT_EQ(readFile(d.file("boogie")), "one\ntwo\n");
    EXPECT_TRUE(m.runtime.log.text().empty());
    EXPECT_EQ(m.runtime.outcome.exitCode(), 0);
    // A folder that is not there: the lines are lost, the run says so.
    m.workdir = d.file("gone");
    logLine(m, "three\n");
    EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
}

// A log appended to is opened at its first line: a routine with nothing to
// say makes no file and, where the log cannot be opened, loses nothing; the
// first line it writes there is the run's lost log, with the routine's own
// message. A log started afresh is emptied at once.
TEST(RunLog, FileOpenedAtTheFirstLine) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    { LogFile quiet(m); }
    EXPECT_FALSE(std::filesystem::exists(d.file("boogie")));
    {
        LogFile log(m);
        EXPECT_FALSE(std::filesystem::exists(d.file("boogie")));
        log.printf("first\n");
    }
    EXPECT_EQ(readFile(d.file("boogie")), "first\n");
    { LogFile fresh(m, nullptr, LogFile::Mode::Truncate); }
    EXPECT_EQ(readFile(d.file("boogie")), "");

    m.workdir = d.file("gone");
    {
        LogFile log(m, "cannot open file 'boogie' ");
        EXPECT_EQ(m.runtime.outcome.exitCode(), 0);
        EXPECT_EQ(m.runtime.mc_message.get(), "");
        log.printf("lost\n");
        EXPECT_EQ(log.last(), "lost\n");  // still there for a fatal stop's reason
    }
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
    // Asking whether the log takes lines tries the file as well.
    Model q;
    q.workdir = d.file("gone");
    LogFile asked(q);
    EXPECT_FALSE(asked);
    EXPECT_EQ(q.runtime.outcome.exitCode(), code(ExitCode::Output));
}

// A numerical stage on a model whose folder does not exist: with the log in
// memory it does its work, reports its lines there and fails nothing.
TEST(RunLog, AStageRunsWithoutAFolder) {
    Model m;
    m.runtime.log.keepInMemory();
    test::makeBoxModel(m, "/nonexistent/tarno-no-folder", 4, 4, 4, 1.0, 1.0, 0.25);
    metric(m);
    EXPECT_EQ(m.runtime.outcome.exitCode(), 0);
    EXPECT_NE(m.runtime.log.text().find("End of metric routine\n"), std::string::npos);
    EXPECT_GT(m.grid.m_ar_x(3, 3, 3), 0.0);
    tnfree(m);
}

}  // namespace
}  // namespace tarno
