// Whole runs through the program with one fault each: the exit code, the
// line on standard error and the files left behind tell the caller the truth,
// and no good result file is lost.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A bed log of an earlier run that raised the bed of the channel's columns
// i = 2..iLast (all j) by dz and left the others; the run starts on that bed.
void raisedBed(const std::string& dir, int iLast, double dz) {
    std::string log = "T  100.000000 \n\n";
    for (int i = 2; i <= 41; ++i)
        for (int j = 2; j <= 11; ++j) {
            char line[64];
            std::snprintf(line, sizeof line, "a %4d %4d %9.6f \n", i, j, i <= iLast ? dz : 0.0);
            log += line;
        }
    writeFile(dir + "/loggfil.pre", log + "\n\n");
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
    // A discharge of 3000 m3/s in the 1 m deep channel: after 20 iterations
    // the field is far worse than any first field.
    {"diverging at the iteration limit",
     [](std::string& c, const std::string&) {
         setLine(c, "K 1", "K 1 20 9000");
         setLine(c, "W 1", "W 1 50 3000 1");
     },
     code(ExitCode::Diverged),
     " in iteration 20, above 1e+05; no result file written, the earlier one kept",
     "Solution diverged\nAt the iteration limit: largest residual ", Fault::Kept},
    // The whole bed 0.9 m higher leaves 0.1 m of water: the computation
    // comes down to a residual of a few hundred, then climbs again and
    // never settles.
    {"bed raised so far that the flow never settles",
     [](std::string& c, const std::string& dir) {
         setLine(c, "K 1", "K 1 1000 9000");
         raisedBed(dir, 41, 0.9);
     },
     code(ExitCode::Diverged),
     "tarno: the flow computation diverged (Solution diverged) at its iteration limit: largest "
     "residual ",
     " times the lowest of the computation (", Fault::Kept},
    // Half the bed raised: the residual passes through 1.6e4, six times its
    // lowest before, and the field converges after some 2300 iterations.
    // At 30 it is merely not converged yet.
    {"bed raised, not converged yet at the iteration limit",
     [](std::string& c, const std::string& dir) {
         setLine(c, "K 1", "K 1 30 9000");
         raisedBed(dir, 20, 0.9);
     },
     0, "tarno: not converged after 30 iterations, largest residual ",
     "not converged after 30 iterations, largest residual ", Fault::Written},
    {"half-written result read back",
     [](std::string& c, const std::string& dir) {
         setLine(c, "F 2", runLetters("RM"));
         halfResult(dir);
     },
     code(ExitCode::ResultRefused), "tarno: Run letter R: result file refused: line ",
     "the file ends after ", Fault::Kept},
    {"result of another grid read back",
     [](std::string& c, const std::string&) { setLine(c, "F 2", runLetters("RM")); },
     code(ExitCode::ResultRefused),
     "tarno: Run letter R: result file refused: no C line with this grid's counts (C 41 11 9)",
     "Run letter R: result file refused: no C line", Fault::Kept},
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

// The line number, counted from 1, of the line that starts with head.
int lineOf(const std::string& text, const std::string& head) {
    const auto at = text.find("\n" + head);
    return at == std::string::npos
               ? 0
               : 2 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Sets value q (1 u, 2 v, 3 w, 4 k, 5 epsilon, ... 9 p) of every D record
// whose line starts with head ("D " for all of them).
std::string withValue(const std::string& lines, const std::string& head, int q,
                      const std::string& v) {
    std::string text = "\n" + lines;
    for (auto at = text.find("\n" + head); at != std::string::npos;
         at = text.find("\n" + head, at + 1)) {
        std::size_t from = at + 1;
        for (int f = 0; f < 3 + q; ++f) from = text.find_first_not_of(' ', text.find(' ', from));
        text.replace(from, text.find_first_of(" \n", from) - from, v);
    }
    return text.substr(1);
}

// A result the run letter R must refuse, made from the channel's converged
// one (41 x 11 x 9 nodes), and the reason it must give.
struct Refused {
    const char* name;
    std::function<std::string(const std::string& good)> make;
    std::function<std::string(const std::string& text)> reason;
};

class RefusedResults : public ::testing::TestWithParam<Refused> {};

// The run ends at R with exit code 9 and the reason, naming the record, on
// standard error and in the log; the sediment letters and M after it do not
// run, so "result" stays as it was and no "conres" appears.
TEST_P(RefusedResults, EndTheRunAtTheLetterR) {
    const Refused& f = GetParam();
    TempDir d;
    copyExample("channel-sediment", d.path());
    std::string control = readFile(d.file("control"));
    setLine(control, "F 2", runLetters("RISM"));
    writeFile(d.file("control"), control);
    const std::string text = f.make(readFile(TARNO_GOLDEN "/channel/result"));
    writeFile(d.file("result"), text);
    const std::string why = f.reason(text);

    const tarno::test::Outcome r = tarno::test::runTarno(d.path(), "--batch");
    EXPECT_EQ(r.code, code(ExitCode::ResultRefused)) << r.err;
    EXPECT_TRUE(contains(r.err, "tarno: Run letter R: result file refused: " + why + "\n"))
        << why << "\n"
        << r.err;
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log, " Error in reading result file: " + why + "\n")) << log;
    // The refusal is the last thing the run did.
    const std::string last = "Run letter R: result file refused: " + why + "\n";
    EXPECT_EQ(log.size() >= last.size() ? log.substr(log.size() - last.size()) : log, last);
    EXPECT_EQ(readFile(d.file("result")), text);
    EXPECT_FALSE(fileExists(d.file("conres")));
}

std::string record(const std::string& text, const std::string& head, const std::string& why) {
    return "line " + std::to_string(lineOf(text, head)) + ", record " + why;
}

const Refused kRefused[] = {
    {"C line missing",
     [](const std::string& good) {
         std::string t = good;
         t.erase(t.find("C 41 11 9\n"), 10);
         return t;
     },
     [](const std::string&) {
         return std::string("no C line with this grid's counts (C 41 11 9)");
     }},
    {"other grid", [](const std::string&) { return readFile(TARNO_GOLDEN "/sandtrap/result"); },
     [](const std::string&) {
         return std::string(
             "line 3, record C 81 11 11: it is of a grid of 81 x 11 x 11 nodes, this one has 41 x "
             "11 x 9");
     }},
    {"other grid without its C line",
     [](const std::string&) {
         std::string t = readFile(TARNO_GOLDEN "/sandtrap/result");
         t.erase(t.find("C 81 11 11\n"), 11);
         return t;
     },
     [](const std::string& t) {
         return record(t, "D  1  1 11 ",
                       "D 1 1 11: cell (1, 1, 11) lies outside this grid's cells 1..42, 1..12, "
                       "1..10");
     }},
    {"a record twice",
     [](const std::string& good) {
         const auto at = good.find("\nD 20  6  5 ") + 1;
         // The same cell again at the end, with another velocity.
         return good + withValue(good.substr(at, good.find('\n', at) + 1 - at), "D", 1, "9.9");
     },
     [](const std::string& t) {
         return "line " + std::to_string(std::count(t.begin(), t.end(), '\n')) +
                ", record D 20 6 5: cell (20, 6, 5) is given again; line " +
                std::to_string(lineOf(t, "D 20  6  5 ")) + " gave it first";
     }},
    {"a record missing",
     [](const std::string& good) {
         std::string t = good;
         const auto at = t.find("\nD 20  6  5 ") + 1;
         t.erase(at, t.find('\n', at) + 1 - at);
         return t;
     },
     [](const std::string&) {
         return std::string(
             "it gave 5039 of 5040 cell records; the first missing is cell (20, 6, 5)");
     }},
    {"k below 0",
     [](const std::string& good) { return withValue(good, "D 20  6  5 ", 4, "-2.2e-03"); },
     [](const std::string& t) {
         return record(t, "D 20  6  5 ", "D 20 6 5: k = -0.0022 is negative");
     }},
    {"epsilon 0 in an interior cell",
     [](const std::string& good) { return withValue(good, "D 20  6  5 ", 5, "0.0"); },
     [](const std::string& t) {
         return record(t, "D 20  6  5 ",
                       "D 20 6 5: epsilon = 0 in an interior cell, where it must be above 0");
     }},
    // A first field without turbulence as M writes it before any W.
    {"epsilon 0 everywhere",
     [](const std::string& good) { return withValue(good, "D ", 5, "0.00000000e+00"); },
     [](const std::string& t) {
         return record(t, "D  2  2  2 ",
                       "D 2 2 2: epsilon = 0 in an interior cell, where it must be above 0");
     }},
    {"epsilon below 0 in a wall cell",
     [](const std::string& good) { return withValue(good, "D  1  1  1 ", 5, "-1e-3"); },
     [](const std::string& t) {
         return record(t, "D  1  1  1 ", "D 1 1 1: epsilon = -0.001 is negative");
     }},
    {"not a number",
     [](const std::string& good) { return withValue(good, "D 20  6  5 ", 1, "nan"); },
     [](const std::string& t) {
         return record(t, "D 20  6  5 ", "D 20 6 5: value 1 (u) is not a finite number");
     }},
};

INSTANTIATE_TEST_SUITE_P(Batch, RefusedResults, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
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
