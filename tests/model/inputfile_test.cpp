// The loader of every input file: regular files up to the bound, nothing
// else, and never a wait for a FIFO.

#include "model/inputfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/testutil.h"

using namespace tarno;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

using Status = InputFile::Status;

struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::size_t bound;
    Status status;
    std::string bytes;   // what the loader hands on
    const char* reason;  // inputFileProblem for the file "f"
};

const Case kCases[] = {
    {"small file", [](const std::string& p) { writeFile(p, "G 1 4 4 4 0\n"); }, 100, Status::Ok,
     "G 1 4 4 4 0\n", "file 'f' was read"},
    {"exactly the bound", [](const std::string& p) { writeFile(p, "12345"); }, 5, Status::Ok,
     "12345", "file 'f' was read"},
    {"one byte beyond the bound", [](const std::string& p) { writeFile(p, "123456"); }, 5,
     Status::TooLarge, "12345", "file 'f' holds 6 bytes, more than the 5 bytes the reader holds"},
    {"empty file", [](const std::string& p) { writeFile(p, ""); }, 5, Status::Ok, "",
     "file 'f' was read"},
    {"missing", [](const std::string&) {}, 5, Status::CannotOpen, "",
     "cannot open file 'f': No such file or directory"},
    {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, 5,
     Status::NotRegular, "",
     "file 'f' is not a regular file (a folder, FIFO or device): it is a folder"},
    // Opened without a writer: a blocking open would wait here for ever.
    {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, 5,
     Status::NotRegular, "",
     "file 'f' is not a regular file (a folder, FIFO or device): it is a FIFO"},
    // The name is a link; what is opened is the device it points to.
    {"link to /dev/zero",
     [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, 5,
     Status::NotRegular, "",
     "file 'f' is not a regular file (a folder, FIFO or device): it is a character device"},
    {"link to a regular file",
     [](const std::string& p) {
         writeFile(p + ".real", "abc");
         std::filesystem::create_symlink(p + ".real", p);
     },
     5, Status::Ok, "abc", "file 'f' was read"},
};

class Loader : public ::testing::TestWithParam<Case> {};

TEST_P(Loader, TakesRegularFilesUpToTheBound) {
    const Case& c = GetParam();
    TempDir d;
    const std::string path = d.file("f");
    c.make(path);
    const InputFile f = readInputFile(path, c.bound);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.bytes, c.bytes);
    EXPECT_EQ(inputFileProblem(f, "f", c.bound), c.reason);
    // Whatever is there counts as present, so that its reader can say what
    // is wrong with it; a missing file is absent.
    EXPECT_EQ(inputFilePresent(path), c.status != Status::CannotOpen);
}

INSTANTIATE_TEST_SUITE_P(Files, Loader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A file larger than the pieces it is read in: the bound holds to the byte,
// and the size reported is the file's.
TEST(Loader, LargeFileStopsAtTheBound) {
    TempDir d;
    const std::string text(300000, 'x');
    writeFile(d.file("big"), text);
    const InputFile whole = readInputFile(d.file("big"), text.size());
    EXPECT_EQ(whole.status, Status::Ok);
    EXPECT_EQ(whole.bytes, text);
    const InputFile cut = readInputFile(d.file("big"), 200001);
    EXPECT_EQ(cut.status, Status::TooLarge);
    EXPECT_EQ(cut.bytes.size(), 200001u);
    EXPECT_EQ(cut.size, 300000u);
    EXPECT_EQ(inputFileProblem(cut, "big", 200001, "a control file may hold"),
              "file 'big' holds 300000 bytes, more than the 200001 bytes a control file may hold");
}

}  // namespace
