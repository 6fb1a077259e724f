// Whole runs through the program with one fault each: the exit code, the
// line on standard error and the files left behind tell the caller the truth,
// and no good result file is lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "model/exitcodes.h"
#include "support/ductcase.h"
#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::code;
using tarno::ExitCode;
using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::countOf;
using tarno::test::fileExists;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// A result file a run must keep: it is no field of any grid, so a test sees
// at once whether it was replaced.
const std::string kEarlier = "an earlier result the run must keep\n";

// Replaces the line that starts with head (up to its line end) by line.
void setLine(std::string& text, const std::string& head, const std::string& line) {
    const auto at = text.rfind("\n" + head);
    const std::size_t from = text.rfind(head, 0) == 0 ? 0 : at + 1;
    ASSERT_TRUE(from == 0 || at != std::string::npos) << head;
    const auto end = text.find('\n', from);
    text.replace(from, end - from, line);
}

// The run letters of F 2, padded to the 20 characters the reader takes.
std::string runLetters(const std::string& letters) {
    std::string line = "F 2 ";
    line.append(letters);
    line.append(20 - letters.size(), ' ');
    return line;
}

// Temporary files of writes that did not complete, left in the folder.
std::string leftovers(const std::string& dir) {
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".tmp.") != std::string::npos) names += n + " ";
    }
    return names;
}

struct Fault {
    const char* name;
    // Changes the copied channel case (control text, folder).
    std::function<void(std::string& control, const std::string& dir)> make;
    int code;
    const char* err;     // a line standard error must hold
    const char* logged;  // a line the log must hold
    enum Result { Kept, Written, Missing } result;
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, RunTellsTheTruth) {
    const Fault& f = GetParam();
    TempDir d;
    copyExample("channel", d.path());
    writeFile(d.file("result"), kEarlier);
    std::string control = readFile(d.file("control"));
    f.make(control, d.path());
    writeFile(d.file("control"), control);
    const std::string before =
        std::filesystem::is_regular_file(d.file("result")) ? readFile(d.file("result")) : "";

    const tarno::test::Outcome r = tarno::test::runTarno(d.path(), "--batch");
    EXPECT_EQ(r.code, (f.code % 256 + 256) % 256) << r.err;
    EXPECT_TRUE(contains(r.err, f.err)) << r.err;
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log, f.logged)) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    if (r.code != 0) {
        EXPECT_TRUE(contains(r.err, "tarno: ")) << "every non-zero end gives its reason";
    }
    switch (f.result) {
        case Fault::Kept:
            EXPECT_EQ(readFile(d.file("result")), before);
            break;
        case Fault::Written:
            EXPECT_EQ(readFile(d.file("result")).rfind("Resultat fra TARN - flow, iter = ", 0), 0u);
            break;
        case Fault::Missing:
            EXPECT_FALSE(std::filesystem::is_regular_file(d.file("result")));
            break;
    }
    EXPECT_EQ(leftovers(d.path()), "");
}

// A node moved far off gives a field that blows up within a few iterations.
void divergingGrid(const std::string& dir) {
    std::string grid = readFile(dir + "/koordina");
    const auto at = grid.find("\n20 6 ") + 1;
    grid.replace(at, grid.find('\n', at) - at, "20 6 19.0 -1e10 0.0");
    writeFile(dir + "/koordina", grid);
}

// The result of the case itself, cut in the middle as a kill while writing
// used to leave it.
void halfResult(const std::string& dir) {
    const std::string good = readFile(TARNO_GOLDEN "/channel/result");
    writeFile(dir + "/result", good.substr(0, good.size() / 2));
}

const Fault kFaults[] = {
    {"iteration limit without convergence",
     [](std::string& c, const std::string&) { setLine(c, "K 1", "K 1 3 9000"); }, 0,
     "tarno: not converged after 3 iterations, largest residual ",
     "not converged after 3 iterations, largest residual ", Fault::Written},
    {"diverged W then M",
     [](std::string& c, const std::string& dir) {
         setLine(c, "F 2", runLetters("WM"));
         setLine(c, "K 1", "K 1 3 9000");
         divergingGrid(dir);
     },
     code(ExitCode::Diverged), "tarno: the flow computation diverged",
     "Run letter M: result file not written, the flow computation diverged; the earlier file is "
     "kept\n",
     Fault::Kept},
    {"half-written result read back",
     [](std::string& c, const std::string& dir) {
         setLine(c, "F 2", runLetters("RM"));
         halfResult(dir);
     },
     code(ExitCode::ResultRefused), "tarno: result file refused: it gave ",
     "Run letter M: result file not written, the result file was refused", Fault::Kept},
    {"result of another grid read back",
     [](std::string& c, const std::string&) { setLine(c, "F 2", runLetters("RM")); },
     code(ExitCode::ResultRefused), "tarno: result file refused: ",
     "Run letter M: result file not written, the result file was refused", Fault::Kept},
    {"result is a folder",
     [](std::string& c, const std::string& dir) {
         setLine(c, "K 1", "K 1 3 9000");
         std::filesystem::remove(dir + "/result");
         std::filesystem::create_directory(dir + "/result");
     },
     code(ExitCode::Output),
     "tarno: cannot write file 'result': a folder of that name is in the way",
     " Error in writing file 'result': a folder of that name is in the way\n", Fault::Missing},
    {"result is read-only",
     [](std::string& c, const std::string& dir) {
         setLine(c, "K 1", "K 1 3 9000");
         std::filesystem::permissions(dir + "/result", std::filesystem::perms::owner_read);
     },
     code(ExitCode::Output), "tarno: cannot write file 'result': the file is read-only",
     " Error in writing file 'result': the file is read-only\n", Fault::Kept},
    // The run converges after the updates that came due were left out.
    {"surface update due without G 6",
     [](std::string& c, const std::string&) { setLine(c, "K 1", "K 1 3000 100"); }, 0,
     "have written result file",
     "Free-surface update skipped: no reference node (G 6) in control\n", Fault::Written},
    {"grid with a node lost and another twice",
     [](std::string&, const std::string& dir) {
         std::string grid = readFile(dir + "/koordina");
         const auto at = grid.find("\n7 3 ") + 1;
         grid.replace(at, grid.find('\n', at) - at, "7 4 6.0 3.0 0.0");
         writeFile(dir + "/koordina", grid);
     },
     code(ExitCode::Geometry), "tarno: Node i = 7, j = 3 is missing in koordina file",
     "Node i = 7, j = 4 appears more than once in koordina file\n", Fault::Kept},
    {"not-a-number in a data set",
     [](std::string& c, const std::string&) { setLine(c, "K 3", "K 3 nan 0.8 0.8 0.2 0.5 0.5"); },
     code(ExitCode::Input), "tarno: Number out of range: nan",
     "Input error for K 3 in control\nNumber out of range: nan\n", Fault::Kept},
    {"data set beyond the characters read",
     [](std::string& c, const std::string&) {
         std::string longer = "T Straight channel\n";
         longer.append(30000, '.');
         longer.append("\n");
         longer.append(c, c.find('\n') + 1);
         c = longer;
     },
     code(ExitCode::Input), "tarno: Data set F 2 lies beyond the first 30000 characters",
     "Input error in control\n", Fault::Kept},
    {"grain class without its S data set",
     [](std::string& c, const std::string&) { setLine(c, "G 1", "G 1 41 11 9 1"); },
     code(ExitCode::Input), "tarno: Input error for S in control: no S data set for grain class 1",
     "Input error for S in control: no S data set for grain class 1\n", Fault::Kept},
    {"bed sample that does not sum to 1",
     [](std::string& c, const std::string&) {
         setLine(c, "G 1", "G 1 41 11 9 1");
         c += "S 1 0.0002 0.022\nN 0 1 0.5\nB 0 2 41 2 11\n";
     },
     code(ExitCode::Input),
     "tarno: Input error for N in control: bed sample 0: fractions sum to 0.5, not 1",
     "Input error for N in control: bed sample 0: fractions sum to 0.5, not 1\n", Fault::Kept},
    {"more levels than the arrays take",
     [](std::string& c, const std::string&) {
         setLine(c, "G 1", "G 1 41 11 98 0");
         setLine(c, "G 3", "G 3 0 100");
     },
     code(ExitCode::Input), "tarno: G 3 for 98 levels, at most 97 can be given",
     "Input error for G 3 in control\n", Fault::Kept},
};

INSTANTIATE_TEST_SUITE_P(Batch, Faults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Starts the program in dir with standard error into dir/.stderr: the batch
// run, or the main window on Qt's off-screen platform.
pid_t startTarno(const std::string& dir, bool window = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!std::freopen(".stderr", "w", stderr)) _exit(127);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        if (window) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(TARNO_BINARY, "tarno", static_cast<char*>(nullptr));
        } else {
            execl(TARNO_BINARY, "tarno", "--batch", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return pid;
}

// Waits until ready() holds, at most a minute; false when it never did.
bool waitFor(const std::function<bool()>& ready) {
    for (int n = 0; n < 6000; ++n) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// SIGTERM in the middle of a computation: the run stops after the iteration
// it is in, says so in the log and on standard error, exits 128 + 15 and
// leaves the earlier result.
TEST(Signals, TermStopsTheRunAtTheNextIteration) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir d;
        copyExample("channel", d.path());
        writeFile(d.file("result"), kEarlier);
        std::string control = readFile(d.file("control"));
        setLine(control, "K 1", "K 1 1000000 9000");
        setLine(control, "F 2", runLetters("WM"));
        writeFile(d.file("control"), control);
        const pid_t pid = startTarno(d.path());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] { return contains(readFile(d.file("boogie")), "Iter: 3,"); }));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        const std::string log = readFile(d.file("boogie"));
        EXPECT_TRUE(contains(log, "stopped by signal " + std::to_string(sig) + "\n"));
        // The stop comes between two iterations, as the last block.
        EXPECT_EQ(log.substr(log.rfind("Cont: ")).find("stopped by signal"),
                  log.substr(log.rfind("Cont: ")).find('\n') + 1);
        const std::string err = readFile(d.file(".stderr"));
        EXPECT_TRUE(contains(err, "tarno: stopped by signal " + std::to_string(sig))) << err;
        EXPECT_EQ(readFile(d.file("result")), kEarlier);
    }
}

// A straight channel of nx x ny nodes and nz levels, so large that writing
// its result takes a noticeable time.
void bigChannel(const std::string& dir, int nx, int ny, int nz) {
    std::string grid;
    char line[96];
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= ny; ++j) {
            std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.6f\n", i, j, 0.5 * (i - 1),
                          0.5 * (j - 1), 0.0001 * (nx - i));
            grid += line;
        }
    writeFile(dir + "/koordina", grid);
    char head[200];
    std::snprintf(head, sizeof head, "T Big channel\n%s\nG 1 %d %d %d 0\nG 3",
                  runLetters("W").c_str(), nx, ny, nz);
    std::string control = head;
    for (int k = 1; k <= nz; ++k) {
        std::snprintf(line, sizeof line, " %.4f", 100.0 * (k - 1) / (nz - 1));
        control.append(line);
    }
    std::snprintf(head, sizeof head,
                  "\nK 1 0 9000\nK 2 0 1\nW 1 50 5 1\nW 2 2 1 %d\nP 3 20 5 2 0\n", nx);
    control.append(head);
    writeFile(dir + "/control", control);
}

// SIGKILL while the result is being written: the earlier file is there byte
// for byte, and the next run cleans up nothing it should not.
TEST(Signals, KillWhileWritingKeepsTheEarlierResult) {
    TempDir d;
    bigChannel(d.path(), 240, 40, 40);
    const std::string earlier = kEarlier + std::string(1 << 20, 'e');
    writeFile(d.file("result"), earlier);
    const pid_t pid = startTarno(d.path());
    ASSERT_GT(pid, 0);
    // The temporary file appears beside the result once writing begins.
    std::string temporary;
    const bool writing = waitFor([&] {
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            if (e.path().filename().string().rfind("result.tmp.", 0) == 0 &&
                std::filesystem::file_size(e.path()) > 0) {
                temporary = e.path().string();
                return true;
            }
        return false;
    });
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << readFile(d.file(".stderr"));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before the kill";
    EXPECT_EQ(readFile(d.file("result")), earlier);
}

// The sand trap's sediment run (letters RIS on the sand trap's result) with a
// morphology of many rounds (F 4), each free to move the bed (F 8): seconds
// in the balanced formulation, half a minute in the legacy one.
void longMorphology(const std::string& dir, bool legacy) {
    copyExample("sandtrap-sediment", dir);
    writeFile(dir + "/result", readFile(TARNO_GOLDEN "/sandtrap/result"));
    std::string control = readFile(dir + "/control");
    setLine(control, "F 4", "F 4 0.8 5000 0.02\nF 8 1");
    if (legacy) control += "F 7 L       \n";
    writeFile(dir + "/control", control);
}

// SIGTERM or SIGINT while the bed morphology runs: the run stops between two
// bed steps, soon, with 128 + the signal, the earlier "conres" in place and
// neither the end of the morphology nor the sediment summary in the log; in
// both formulations, in the batch run and in the window.
TEST(Signals, AStopEndsTheMorphologyBetweenTwoBedSteps) {
    struct Case {
        const char* name;
        bool legacy, window;
        int sig;
    };
    const Case cases[] = {{"balanced", false, false, SIGTERM},
                          {"legacy", true, false, SIGTERM},
                          {"balanced", false, false, SIGINT},
                          {"balanced, window", false, true, SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(c.sig));
        TempDir d;
        longMorphology(d.path(), c.legacy);
        const std::string earlier = "an earlier conres the run must keep\n";
        writeFile(d.file("conres"), earlier);
        const pid_t pid = startTarno(d.path(), c.window);
        ASSERT_GT(pid, 0);
        // A few rounds of the morphology have passed.
        const bool running = waitFor([&] {
            return countOf(readFile(d.file("boogie")), "Trap efficiency calculation") >= 3;
        });
        kill(pid, c.sig);
        // Generous: the whole morphology would take longer than this in the
        // sanitizer build.
        int status = 0;
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(running) << readFile(d.file(".stderr"));
        ASSERT_TRUE(ended) << "the run did not end after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << readFile(d.file(".stderr"));
        const std::string log = readFile(d.file("boogie"));
        const std::string tail = log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
        EXPECT_TRUE(contains(log, "Bed morphology stopped in round ")) << tail;
        EXPECT_TRUE(contains(log, "stopped by signal " + std::to_string(c.sig) + "\n")) << tail;
        EXPECT_FALSE(contains(log, "Have written concentration")) << tail;
        EXPECT_FALSE(contains(log, "Global Timestep")) << tail;
        EXPECT_FALSE(contains(log, "Sediment summary")) << tail;
        EXPECT_TRUE(readFile(d.file("conres")) == earlier) << "'conres' was replaced";
        EXPECT_EQ(leftovers(d.path()), "");
    }
}

// A thread that cannot start for want of address space for its stack (1 GB
// each, 2.4 GB for the whole process, a grid that takes two of eight
// threads): the run ends with the out-of-memory code and says why, in the
// batch run and in the window, instead of aborting.
TEST(Threads, AThreadThatCannotStartEndsWithTheMemoryCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const std::string limits = "ulimit -s 1048576 && ulimit -v 2400000";
    {
        TempDir d;
        if (tarno::test::runIn(d.path(), limits).code != 0)
            GTEST_SKIP() << "the stack limit cannot be raised here";
    }
    const std::pair<const char*, const char*> modes[] = {
        {"--batch --threads 8", ""}, {"--threads 8", "QT_QPA_PLATFORM=offscreen"}};
    for (const auto& [args, env] : modes) {
        SCOPED_TRACE(args);
        TempDir d;
        tarno::test::writeDuctCase(d.path(), 40, 16, 16, false);
        std::string control = readFile(d.file("control"));
        setLine(control, "K 1", "K 1 3 9000");
        writeFile(d.file("control"), control);
        const tarno::test::Outcome r = tarno::test::runIn(
            d.path(), limits + " && exec env " + env + " '" TARNO_BINARY "' " + args);
        EXPECT_EQ(r.code, 256 + code(ExitCode::OutOfMemory)) << r.err;
        EXPECT_TRUE(contains(r.err, "tarno: Could not start the 8 threads of the computation ("))
            << r.err;
        EXPECT_TRUE(contains(r.err, "give fewer threads (--threads)")) << r.err;
        EXPECT_FALSE(contains(r.err, "terminate called")) << r.err;
        EXPECT_TRUE(contains(readFile(d.file("boogie")), "Could not start the 8 threads"));
        EXPECT_FALSE(fileExists(d.file("result")));
    }
}

}  // namespace
