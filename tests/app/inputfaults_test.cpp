// Whole runs with one faulty input each: the run ends before the
// computation (or at the point the fault shows) with a message naming the
// input and the cause, never hangs, and leaves an earlier result alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "model/exitcodes.h"
#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::code;
using tarno::ExitCode;
using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

const std::string kEarlier = "an earlier result the run must keep\n";

// The code as the shell sees it.
int shellCode(ExitCode c) {
    return (code(c) % 256 + 256) % 256;
}

// The program under timeout(1): a run that waits for ever ends as 124 (or
// is killed five seconds later if it ignores the first signal), so that a
// hang fails the test instead of stopping the suite.
Outcome runBounded(const std::string& dir, const std::string& args) {
    return tarno::test::runIn(dir, "timeout -k 5 20 '" TARNO_BINARY "' " + args);
}

// Replaces the line that starts with head by line.
void setLine(std::string& text, const std::string& head, const std::string& line) {
    std::size_t at = 0;
    if (text.rfind(head, 0) != 0) {
        at = text.find("\n" + head);
        ASSERT_NE(at, std::string::npos) << head;
        ++at;
    }
    text.replace(at, text.find('\n', at) - at, line);
}

// The channel example in dir with a short iteration limit, the earlier
// result and the change the case makes.
void channelCase(const std::string& dir,
                 const std::function<void(std::string&, const std::string&)>& change) {
    copyExample("channel", dir);
    writeFile(dir + "/result", kEarlier);
    std::string control = readFile(dir + "/control");
    setLine(control, "K 1", "K 1 5 9000");
    change(control, dir);
    if (fileExists(dir + "/control") && !std::filesystem::is_symlink(dir + "/control") &&
        std::filesystem::is_regular_file(dir + "/control"))
        writeFile(dir + "/control", control);
}

void fifo(const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

std::string notRegular(const char* name, const char* kind) {
    return std::string("tarno: Error, file '") + name +
           "' is not a regular file (a folder, FIFO or device): it is " + kind;
}

struct Special {
    const char* name;
    const char* args;  // "--batch" or "--check"
    std::function<void(std::string& control, const std::string& dir)> make;
    std::string err;  // what standard error must hold
};

const Special kSpecials[] = {
    {"control FIFO", "--batch", [](std::string&, const std::string& d) { fifo(d + "/control"); },
     notRegular("control", "a FIFO")},
    {"control links to dev zero", "--batch",
     [](std::string&, const std::string& d) {
         std::filesystem::remove(d + "/control");
         std::filesystem::create_symlink("/dev/zero", d + "/control");
     },
     notRegular("control", "a character device")},
    {"koordina FIFO", "--batch", [](std::string&, const std::string& d) { fifo(d + "/koordina"); },
     notRegular("koordina", "a FIFO")},
    {"bedrough FIFO", "--batch", [](std::string&, const std::string& d) { fifo(d + "/bedrough"); },
     notRegular("bedrough", "a FIFO")},
    {"bedrough FIFO in the check", "--check",
     [](std::string&, const std::string& d) { fifo(d + "/bedrough"); },
     notRegular("bedrough", "a FIFO")},
    {"bedrough folder", "--batch",
     [](std::string&, const std::string& d) { std::filesystem::create_directory(d + "/bedrough"); },
     notRegular("bedrough", "a folder")},
    {"innflow FIFO in the check", "--check",
     [](std::string&, const std::string& d) { fifo(d + "/innflow"); },
     notRegular("innflow", "a FIFO")},
    {"loggfil.pre FIFO", "--batch",
     [](std::string&, const std::string& d) { fifo(d + "/loggfil.pre"); },
     notRegular("loggfil.pre", "a FIFO")},
    {"POROSITY FIFO with option P", "--batch",
     [](std::string& c, const std::string& d) {
         c += "F 7 P       \n";
         fifo(d + "/POROSITY");
     },
     notRegular("POROSITY", "a FIFO")},
    {"XCYC FIFO with option X", "--batch",
     [](std::string& c, const std::string& d) {
         c += "F 7 X       \n";
         fifo(d + "/XCYC");
     },
     notRegular("XCYC", "a FIFO")},
    {"interpol FIFO", "--batch", [](std::string&, const std::string& d) { fifo(d + "/interpol"); },
     notRegular("interpol", "a FIFO")},
};

void PrintTo(const Special& c, std::ostream* os) {
    *os << c.name;
}

class SpecialFiles : public ::testing::TestWithParam<Special> {};

// Ends promptly with code 1, before any iteration, and the earlier result
// stays.
TEST_P(SpecialFiles, AreRefusedNotWaitedFor) {
    const Special& s = GetParam();
    TempDir d;
    channelCase(d.path(), s.make);
    const Outcome r = runBounded(d.path(), s.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, s.err)) << r.err;
    EXPECT_FALSE(contains(readFile(d.file("boogie")), "Iter: "));
    EXPECT_EQ(readFile(d.file("result")), kEarlier);
}

std::string caseName(const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpecialFiles, ::testing::ValuesIn(kSpecials),
                         [](const ::testing::TestParamInfo<Special>& info) {
                             return caseName(info.param.name);
                         });

// Run letter R on a FIFO named "result" is refused as a result that cannot
// be read, promptly, and the letters after it do not run.
TEST(SpecialFiles, ResultFifoIsRefusedByR) {
    TempDir d;
    channelCase(d.path(), [](std::string& c, const std::string& dir) {
        setLine(c, "F 2", "F 2 RM                 ");
        fifo(dir + "/result");
    });
    const Outcome r = runBounded(d.path(), "--batch");
    EXPECT_EQ(r.code, shellCode(ExitCode::ResultRefused)) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "'result' is not a regular file (a folder, FIFO or device): it is "
                         "a FIFO"))
        << r.err;
    EXPECT_FALSE(contains(readFile(d.file("boogie")), "In writing"));
}

struct Interpol {
    const char* name;
    const char* text;
    const char* err;
};

// The channel's interior nodes lie at x 1..39, y 1..9.
const Interpol kInterpols[] = {
    {"empty", "",
     "tarno: Error, file 'interpol' gives no profile point: it is empty; give each point as M x y "
     "(plan coordinates in m), or remove the file to have the flow field written to 'result'"},
    {"garbage", "Measured points follow:\n\x01\x02 x=3 y=4\nM\n",
     "tarno: Error, file 'interpol' gives no profile point: no capital M followed by two numbers "
     "x y in its first 30000 characters (2 M without two numbers)"},
    {"points outside the grid", "M -50 5\nM 20 0\nM 1e6 1e6\n",
     "tarno: Error, file 'interpol' gives no profile point inside the grid: the node nearest to "
     "each of its 3 points lies on the boundary node lines or farther than 10000 m (the first, "
     "M -50 5, is nearest to node (1, 6)); a point must lie nearest to a node with 1 < i < 41 and "
     "1 < j < 11"},
};

void PrintTo(const Interpol& c, std::ostream* os) {
    *os << c.name;
}

class UnusableInterpol : public ::testing::TestWithParam<Interpol> {};

// Refused when the case is read, by the run and by the check alike: no
// iteration, no "interres", the earlier result as it was.
TEST_P(UnusableInterpol, IsRefusedBeforeTheComputation) {
    const Interpol& c = GetParam();
    for (const char* args : {"--batch", "--check"}) {
        SCOPED_TRACE(args);
        TempDir d;
        channelCase(d.path(), [&](std::string&, const std::string& dir) {
            writeFile(dir + "/interpol", c.text);
        });
        const Outcome r = runBounded(d.path(), args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_FALSE(contains(readFile(d.file("boogie")), "Iter: "));
        EXPECT_FALSE(fileExists(d.file("interres")));
        EXPECT_EQ(readFile(d.file("result")), kEarlier);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnusableInterpol, ::testing::ValuesIn(kInterpols),
                         [](const ::testing::TestParamInfo<Interpol>& info) {
                             return caseName(info.param.name);
                         });

// A file with one point inside gives its profile; the point outside is
// named in the log, and "result" is left to the earlier run.
TEST(Interpol, PointsOutsideAreNamedAndTheOthersWritten) {
    TempDir d;
    channelCase(d.path(), [](std::string&, const std::string& dir) {
        writeFile(dir + "/interpol", "M 20 5\nM 1e6 1e6\n");
    });
    const Outcome r = runBounded(d.path(), "--batch");
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log,
                         "Skipped point 2 of file 'interpol' (M 1e+06 1e+06): no node within "
                         "10000 m\nHave read 2 profile points from file 'interpol', 1 inside the "
                         "grid: the result is written as profiles to 'interres'\n"))
        << log;
    EXPECT_EQ(readFile(d.file("interres")).rfind("M 20.000000 5.000000\n", 0), 0u);
    EXPECT_EQ(readFile(d.file("result")), kEarlier);
}

// An "interres" that cannot be written is an output failure, said as such.
TEST(Interpol, InterresThatCannotBeWrittenIsAnOutputFailure) {
    TempDir d;
    channelCase(d.path(), [](std::string&, const std::string& dir) {
        writeFile(dir + "/interpol", "M 20 5\n");
        std::filesystem::create_directory(dir + "/interres");
    });
    const Outcome r = runBounded(d.path(), "--batch");
    EXPECT_EQ(r.code, shellCode(ExitCode::Output)) << r.err;
    EXPECT_TRUE(contains(r.err,
                         "tarno: cannot write file 'interres': a folder of that name is in "
                         "the way"))
        << r.err;
    EXPECT_EQ(readFile(d.file("result")), kEarlier);
}

// Scales the plan coordinates and levels of the grid file by f.
void scaleGrid(const std::string& dir, double f) {
    const std::string grid = readFile(dir + "/koordina");
    std::string out;
    std::size_t at = 0;
    while (at < grid.size()) {
        const std::size_t end = grid.find('\n', at);
        int i = 0, j = 0;
        double x = 0, y = 0, z = 0;
        const std::string line = grid.substr(at, end - at);
        if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf", &i, &j, &x, &y, &z) == 5) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%d %d %.9e %.9e %.9e\n", i, j, x * f, y * f, z * f);
            out += buf;
        } else {
            out += line + "\n";
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    writeFile(dir + "/koordina", out);
}

struct Message {
    const char* name;
    std::function<void(std::string& control, const std::string& dir)> make;
    ExitCode code;
    const char* first;  // the log line that was there before
    const char* err;    // the line that says what to do, on standard error
};

const Message kMessages[] = {
    {"inflow pointing upstream",
     [](std::string&, const std::string& dir) {
         std::string in;
         for (int j = 2; j <= 11; ++j)
             for (int k = 2; k <= 9; ++k)
                 in += "E " + std::to_string(j) + " " + std::to_string(k) + " -0.5 0 0\n";
         writeFile(dir + "/innflow", in);
     },
     ExitCode::Input, "\nVelocity-out:",
     "tarno: The inflow at i = 1 (velocities from 'innflow') carries 5.01985 m3/s out of the "
     "domain: water leaves where it should enter, through 80 of its 80 cells (the first at j = 2, "
     "k = 2); check the signs of u and v in 'innflow' (records E j k u v w): (u, v) must point "
     "into the grid, towards increasing i\n"},
    {"dry section", [](std::string& c, const std::string&) { setLine(c, "W 1", "W 1 50 5 0"); },
     ExitCode::FirstField, "\nRadius = 0.000000e+00, height = ",
     "tarno: Cross-section 31 is dry: the water level given to it, 0 m, lies at or below its bed, "
     "whose lowest node lies at 0 m (j = 1); the level is carried upstream from the level of "
     "W 1, 0 m at the outlet (cross-section 41). The water level must lie above the bed: raise "
     "the level of W 1 or check the bed levels of cross-section 31 in 'koordina'\n"},
    {"micrometre cells",
     [](std::string& c, const std::string& dir) {
         scaleGrid(dir, 1e-6);
         setLine(c, "W 1", "W 1 50 5 1e-6");
     },
     ExitCode::Limits, "\naverage k, eps = not a number\n",
     "the cells are too small or degenerate for the discharge of 5 m3/s; the smallest cell edge "
     "is 1e-06 m (along i from node "},
};

void PrintTo(const Message& c, std::ostream* os) {
    *os << c.name;
}

class Messages : public ::testing::TestWithParam<Message> {};

TEST_P(Messages, SayWhatIsWrongAndKeepTheirCode) {
    const Message& c = GetParam();
    TempDir d;
    channelCase(d.path(), c.make);
    const Outcome r = runBounded(d.path(), "--batch");
    EXPECT_EQ(r.code, shellCode(c.code)) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_FALSE(contains(r.err, "nan")) << r.err;
    EXPECT_TRUE(contains(readFile(d.file("boogie")), c.first));
    EXPECT_EQ(readFile(d.file("result")), kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Messages, ::testing::ValuesIn(kMessages),
                         [](const ::testing::TestParamInfo<Message>& info) {
                             return caseName(info.param.name);
                         });

}  // namespace
