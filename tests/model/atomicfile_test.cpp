// Replacing a file through a temporary one beside it.

#include "model/atomicfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "support/testutil.h"

using tarno::AtomicFile;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

int filesIn(const TempDir& d) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(d.path())) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

// Until commit the old file is whole and the new text lies in a temporary
// file of the same folder; after it the target holds the new text only.
TEST(AtomicFile, OldFileStaysUntilCommit) {
    TempDir d;
    writeFile(d.file("result"), "old\n");
    AtomicFile f(d.file("result"));
    ASSERT_TRUE(f);
    EXPECT_EQ(std::filesystem::path(f.temporaryPath()).parent_path(), d.path());
    std::fputs("new\n", f.get());
    std::fflush(f.get());
    EXPECT_EQ(readFile(d.file("result")), "old\n");
    EXPECT_EQ(readFile(f.temporaryPath()), "new\n");
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(readFile(d.file("result")), "new\n");
    EXPECT_EQ(filesIn(d), 1);
}

// Given up before commit (an exception, an early return): the temporary file
// goes, the old file stays.
TEST(AtomicFile, AbandonedWriteLeavesNothing) {
    TempDir d;
    writeFile(d.file("result"), "old\n");
    {
        AtomicFile f(d.file("result"));
        ASSERT_TRUE(f);
        std::fputs("half", f.get());
    }
    EXPECT_EQ(readFile(d.file("result")), "old\n");
    EXPECT_EQ(filesIn(d), 1);
}

// Two writers of one file at once get temporary files of their own; the
// last commit wins whole.
TEST(AtomicFile, ConcurrentWritersDoNotMix) {
    TempDir d;
    AtomicFile a(d.file("result")), b(d.file("result"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.temporaryPath(), b.temporaryPath());
    std::fputs("from a\n", a.get());
    std::fputs("from b\n", b.get());
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(b.commit());
    EXPECT_EQ(readFile(d.file("result")), "from b\n");
    EXPECT_EQ(filesIn(d), 1);
}

// A link planted where the temporary file would go (a left-over, or another
// user's trap) is passed over, never written through: the file it points to
// outside the folder stays as it was, and the write goes to a name of its own.
TEST(AtomicFile, PlantedLinksAreNeverFollowed) {
    TempDir d, outside;
    writeFile(outside.file("target"), "precious\n");
    std::vector<std::string> links;
    for (int n = 0; n < 50; ++n) {
        links.push_back(d.file("result.tmp." + std::to_string(getpid()) + "." + std::to_string(n)));
        ASSERT_EQ(symlink(outside.file("target").c_str(), links.back().c_str()), 0);
    }
    AtomicFile f(d.file("result"));
    ASSERT_TRUE(f) << f.error();
    std::fputs("new\n", f.get());
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(readFile(d.file("result")), "new\n");
    EXPECT_EQ(readFile(outside.file("target")), "precious\n");
    EXPECT_FALSE(std::filesystem::is_symlink(d.file("result")));
    for (const std::string& l : links) EXPECT_TRUE(std::filesystem::is_symlink(l)) << l;
}

// The model's helper logs a failure with the file's name and its reason and
// notes it as the run's output failure; a body that gives up is one too.
TEST(AtomicFile, HelperReportsFailures) {
    TempDir d;
    tarno::Model m;
    m.workdir = d.path();
    EXPECT_TRUE(tarno::writeFileAtomically(
        m, "interres", [](std::FILE* fp) { return std::fputs("x\n", fp) >= 0; }));
    EXPECT_EQ(readFile(d.file("interres")), "x\n");
    EXPECT_EQ(m.runtime.outcome.exitCode(), 0);

    EXPECT_FALSE(tarno::writeFileAtomically(m, "interres", [](std::FILE*) { return false; }));
    EXPECT_EQ(readFile(d.file("interres")), "x\n");
    std::filesystem::create_directory(d.file("sub"));
    EXPECT_FALSE(tarno::writeFileAtomically(m, "sub", [](std::FILE*) { return true; }));
    EXPECT_FALSE(tarno::writeFileAtomically(m, "never", [](std::FILE*) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(d.file("never")));
    const std::string log = readFile(d.file("boogie"));
    // The second line says truly whether an earlier file stands.
    EXPECT_NE(log.find(" Error in writing file 'interres': the write was given up\n"
                       " an earlier file of that name is kept\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Error in writing file 'sub': a folder of that name is in the way\n"
                       " no file of that name was written\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Error in writing file 'never': the write was given up\n"
                       " no file of that name was written\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(m.runtime.outcome.exitCode(), tarno::code(tarno::ExitCode::Output));
    EXPECT_EQ(m.runtime.outcome.reasons().size(), 3u);
    EXPECT_EQ(m.runtime.outputFailures, 3);
    EXPECT_EQ(filesIn(d), 3) << "interres, sub and boogie: no temporary file is left";
}
