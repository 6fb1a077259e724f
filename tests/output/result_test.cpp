#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::fileExists;
using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr int X = 5, Y = 4, Z = 4;

// A field value that differs in every cell and field and needs all nine
// printed digits; k (field 3) and epsilon (field 4) are positive, as in any
// turbulent field.
double value(int field, int i, int j, int k) {
    const double v = std::sin(1.0 + field * 0.7 + i * 0.31 + j * 0.173 + k * 0.0511);
    return (field % 2 && field != 3 ? -1.0 : 1.0) * std::pow(10.0, field - 4) * (1.0 + v);
}

Array3d& fieldOf(Model& m, int n) {
    Array3d* fields[] = {&m.flow.xvel,  &m.flow.yvel,    &m.flow.zvel,
                         &m.flow.kinen, &m.flow.epsilon, &m.flow.flow1,
                         &m.flow.flow2, &m.flow.flow3,   &m.flow.Pres};
    return *fields[n];
}

std::string lineOf(const std::string& text, int n) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < n && std::getline(in, line);) ++i;
    return line;
}

class ResultTest : public ::testing::Test {
  protected:
    void SetUp() override { test::makeBoxModel(m, dir.path(), X, Y, Z, 1.0, 1.0, 0.5); }

    void fill(Model& model) {
        for (int n = 0; n < 9; ++n)
            for (int i = 0; i <= X + 1; ++i)
                for (int j = 0; j <= Y + 1; ++j)
                    for (int k = 0; k <= Z + 1; ++k) fieldOf(model, n)(i, j, k) = value(n, i, j, k);
        model.flow.Iter = 37;
        for (int n = 1; n <= 6; ++n) model.flow.MaxResidual[n] = 0.125 * n;
    }

    std::string log() const { return readFile(dir.file("boogie")); }

    TempDir dir;
    Model m;
};

TEST_F(ResultTest, WritesTheHeaderAndOneRecordPerCell) {
    fill(m);
    sprintflow(m);
    EXPECT_EQ(m.runtime.mc_message.get(), "have written result file  ");
    const std::string text = readFile(dir.file("result"));
    EXPECT_EQ(lineOf(text, 1), "Resultat fra TARN - flow, iter = 37");
    EXPECT_EQ(lineOf(text, 2), "Residualer: 0.125000 0.250000 0.375000 0.500000 0.625000 0.750000");
    EXPECT_EQ(lineOf(text, 3), "C 5 4 4");
    EXPECT_EQ(lineOf(text, 4), " i  j  k    u    v    w    k   e   f1   f2   f3   p");
    char expected[400];
    std::snprintf(expected, sizeof expected,
                  "D  1  1  2 %14.8e %14.8e %14.8e %14.8e %14.8e %14.8e %14.8e %14.8e %14.8e",
                  value(0, 1, 1, 2), value(1, 1, 1, 2), value(2, 1, 1, 2), value(3, 1, 1, 2),
                  value(4, 1, 1, 2), value(5, 1, 1, 2), value(6, 1, 1, 2), value(7, 1, 1, 2),
                  value(8, 1, 1, 2));
    EXPECT_EQ(lineOf(text, 6), expected);
    // i outermost, k innermost, the boundary layers 1 and N+1 included.
    EXPECT_EQ(lineOf(text, 5).substr(0, 10), "D  1  1  1");
    EXPECT_EQ(lineOf(text, 4 + (X + 1) * (Y + 1) * (Z + 1)).substr(0, 10), "D  6  5  5");
    EXPECT_EQ(lineOf(text, 5 + (X + 1) * (Y + 1) * (Z + 1)), "");
}

// On several threads each formats runs of planes of about a megabyte into
// its own block, written in plane order: the file is that of one thread, byte
// for byte, on a grid of many such runs (4 planes each here, so that 121
// planes make batches of 3 and 7 threads and a short last one).
TEST(ResultThreads, TheFileIsThatOfOneThread) {
    constexpr int NX = 120, NY = 40, NZ = 40;
    std::string first;
    for (int threads : {1, 3, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TempDir d;
        Model w;
        test::makeBoxModel(w, d.path(), NX, NY, NZ, 1.0, 1.0, 0.5);
        for (int n = 0; n < 9; ++n)
            for (int i = 0; i <= NX + 1; ++i)
                for (int j = 0; j <= NY + 1; ++j)
                    for (int k = 0; k <= NZ + 1; ++k) fieldOf(w, n)(i, j, k) = value(n, i, j, k);
        w.runtime.threads = threads;
        ASSERT_TRUE(sprintflow(w));
        const std::string text = readFile(d.file("result"));
        std::size_t lines = 0;
        for (char c : text) lines += c == '\n';
        EXPECT_EQ(lines, 4u + static_cast<std::size_t>(NX + 1) * (NY + 1) * (NZ + 1));
        if (first.empty())
            first = text;
        else
            EXPECT_TRUE(text == first);
    }
}

TEST_F(ResultTest, ReadBackRestoresTheFields) {
    fill(m);
    sprintflow(m);
    Model back;
    test::makeBoxModel(back, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
    back.input.Schmidt = 0.7;
    readres(back);

    EXPECT_EQ(back.flow.FlagInitialized, 1);
    EXPECT_EQ(back.runtime.mc_message.get(), " Have finished reading 'result'");
    EXPECT_EQ(back.runtime.mc_program.get(), " Readres-reading results ");
    for (int n = 0; n < 9; ++n)
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k) {
                    const double v = value(n, i, j, k);
                    ASSERT_NEAR(fieldOf(back, n)(i, j, k), v, 5e-9 * std::fabs(v))
                        << n << " " << i << j << k;
                }
    // Index 0 is not in the file.
    EXPECT_EQ(back.flow.xvel(0, 2, 2), 0.0);
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j)
            for (int k = 1; k <= Z + 1; ++k) {
                const double kin = back.flow.kinen(i, j, k);
                EXPECT_DOUBLE_EQ(back.flow.diff(i, j, k),
                                 0.09 * kin * kin / (back.flow.epsilon(i, j, k) * 0.7 + 1e-20));
            }
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            const double expected = j >= 2 && j <= Y ? 300.0 * back.flow.kinen(i, j, 2) : -2.0;
            EXPECT_DOUBLE_EQ(back.sediment.bedshear(i, j), expected) << i << j;
        }
    const std::string text = log();
    EXPECT_NE(text.find(" In readres \n\nHave read result file\n"), std::string::npos);
}

// A file of another grid is refused at its C record, and nothing of it
// reaches the model, not even the records before the C record.
TEST_F(ResultTest, OtherGridIsRefusedAtItsCRecord) {
    const char* dims[] = {"6 4 4", "5 5 4", "5 4 3"};
    for (const char* d : dims) {
        m.flow.xvel.fill(0.0);
        writeFile(dir.file("result"), "D 2 2 2 1 2 3 4 5 6 7 8 9\nC " + std::string(d) +
                                          "\nD 3 3 3 1 2 3 4 5 6 7 8 9\n");
        EXPECT_FALSE(readres(m)) << d;
        EXPECT_EQ(m.runtime.mc_message.get(), " Error in reading result file") << d;
        EXPECT_EQ(m.flow.FlagInitialized, 0) << d;
        EXPECT_EQ(m.flow.xvel(2, 2, 2), 0.0) << d;
        EXPECT_EQ(m.flow.xvel(3, 3, 3), 0.0) << d;
        EXPECT_NE(log().find(" Error in reading result file: line 2, record C " + std::string(d) +
                             ": it is of a grid of " +
                             std::string(d[0] == '6'   ? "6 x 4 x 4"
                                         : d[2] == '5' ? "5 x 5 x 4"
                                                       : "5 x 4 x 3") +
                             " nodes, this one has 5 x 4 x 4\n"),
                  std::string::npos)
            << d;
    }
    EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::ResultRefused));
}

// The other record kinds in place of some D records, each cell given once:
// a short record leaves the fields it does not carry as the model had them.
TEST_F(ResultTest, ShortRecordKinds) {
    Model source;
    test::makeBoxModel(source, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
    fill(source);
    ASSERT_TRUE(sprintflow(source));
    std::string text = readFile(dir.file("result"));
    auto replaceRecord = [&text](const char* head, const char* record) {
        const auto at = text.find(head);
        ASSERT_NE(at, std::string::npos) << head;
        text.replace(at, text.find('\n', at) - at, record);
    };
    replaceRecord("D  2  3  4 ", "A 2 3 4 1.5 2.5 3.5 4.5 0.2 0.1");
    replaceRecord("D  3  3  3 ", "B 3 3 3 1 2 3 0.3 0.2 6 7 8");
    replaceRecord("D  4  2  2 ", "E 4 2 2 1e-1 2e-1 3e-1 4e-1 5e-1 6e-1 7e-1 8e-1 9e-1");
    writeFile(dir.file("result"), text + "S 2 1 17.5\nS 5 4 2.5\n");
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j)
            for (int k = 0; k <= Z + 1; ++k) {
                m.flow.flow1(i, j, k) = -7.0;
                m.flow.Pres(i, j, k) = -9.0;
            }
    EXPECT_TRUE(readres(m));
    EXPECT_EQ(m.flow.FlagInitialized, 1);
    EXPECT_EQ(m.flow.xvel(2, 3, 4), 1.5);
    EXPECT_EQ(m.flow.Pres(2, 3, 4), 4.5);
    EXPECT_EQ(m.flow.kinen(2, 3, 4), 0.2);
    EXPECT_EQ(m.flow.epsilon(2, 3, 4), 0.1);
    EXPECT_DOUBLE_EQ(m.flow.diff(2, 3, 4), 0.09 * 0.04 / 0.1);
    // A carries no fluxes, B no pressure: those stay the model's.
    EXPECT_EQ(m.flow.flow1(2, 3, 4), -7.0);
    EXPECT_EQ(m.flow.flow3(3, 3, 3), 8.0);
    EXPECT_EQ(m.flow.Pres(3, 3, 3), -9.0);
    EXPECT_EQ(m.flow.Pres(4, 2, 2), 0.9);
    EXPECT_NEAR(m.flow.Pres(4, 2, 3), value(8, 4, 2, 3), 1e-8 * std::fabs(value(8, 4, 2, 3)));
    // S rows at j = 1 survive; j = 2..Y take 300 k of the bed cell.
    EXPECT_EQ(m.sediment.bedshear(2, 1), 17.5);
    EXPECT_EQ(m.sediment.bedshear(5, 4), 300.0 * m.flow.kinen(5, 4, 2));
    EXPECT_EQ(m.runtime.outcome.exitCode(), 0);
}

// Damaged files are refused with the record named (or the first missing
// cell), the model untouched; nothing crashes. Only letters followed by no
// number, as in running text, are passed over.
TEST_F(ResultTest, DamagedFilesAreReadSafely) {
    fill(m);
    ASSERT_TRUE(sprintflow(m));
    const std::string good = readFile(dir.file("result"));
    // A cut record among bytes of every value, more of them than the reader
    // looks at for a grid of this size.
    std::string binary = std::string("D 1 1", 5) + '\0' + "D\xff 2 2";
    for (int n = 0; n < 5000; ++n) binary += static_cast<char>((n * 131 + 7) % 256);
    // One value of cell (3, 2, 2) that no number scanner takes.
    std::string notANumber = good;
    const auto at = notANumber.find("D  3  2  2 ") + 11;
    notANumber.replace(at, notANumber.find(' ', at) - at, "nan");
    const char* outsideRecords =
        "D 0 2 2 1 2 3 4 5 6 7 8 9\nD 7 2 2 1 2 3 4 5 6 7 8 9\nD 2 -1 2 1 2 3 4 5 6 7 8 9\n"
        "D 2 2 6 1 2 3 4 5 6 7 8 9\nD 99999999999 2 2 1 2 3 4 5 6 7 8 9\nS 1 2 5.0\nS 6 2 5.0\n"
        "S 2 5 5.0\nS 2 0 5.0\nA 2 6 2 1 2 3 4 5 6\n";

    struct Row {
        const char* name;
        std::string text;
        bool accepted;
        const char* logged;
    } rows[] = {
        {"cut inside a record", good.substr(0, good.find("D  3  2  2") + 40), false,
         "line 61, record D 3 2 2: the file ends after 2 of its 9 values\n"},
        {"garbage", "Hello World\nDDD EEE\nA B C D E S\n%%%% 1 2 3\n", false,
         "no C line with this grid's counts (C 5 4 4)\n"},
        {"only records outside the grid", outsideRecords, false,
         "line 1, record D 0 2 2: cell (0, 2, 2) lies outside this grid's cells 1..6, 1..5, "
         "1..5\n"},
        {"binary", binary, false, "line 1, record D: fewer than 3 whole-number indices\n"},
        {"a value that is not a number", notANumber, false,
         "line 61, record D 3 2 2: value 1 (u) is not a finite number\n"},
        {"a record outside the grid after a whole field", good + outsideRecords, false,
         "line 155, record D 0 2 2: cell (0, 2, 2) lies outside"},
        {"an index too large for any grid", good + "D 99999999999 2 2 1 2 3 4 5 6 7 8 9\n", false,
         "line 155, record D: an index is too large for any grid\n"},
        {"a field that does not scan after a whole field", good + "D 2 2 2 1 2 x 4 5 6 7 8 9\n",
         false, "line 155, record D 2 2 2: value 3 (w) is missing or not a number\n"},
        {"a bed shear that does not scan", good + "S 3 3 abc\n", false,
         "line 155, record S 3 3: value 1 (tau) is missing or not a number\n"},
        {"a bed shear column outside", good + "S 1 2 5.0\n", false,
         "line 155, record S 1 2: column (1, 2) is none of the bed shear columns 2..5, 1..4\n"},
        {"a bed shear column twice", good + "S 3 1 5.0\nS 3 1 6.0\n", false,
         "line 156, record S 3 1: column (3, 1) is given again; line 155 gave it first\n"},
        {"the C line cut short", good + "C 5 4\n", false,
         "line 155, record C: fewer than 3 whole-number indices\n"},
        {"running text after a whole field", good + "Done. All cells Written, Sent by Bob\n", true,
         "Have read result file\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Model fresh;
        test::makeBoxModel(fresh, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
        writeFile(dir.file("result"), row.text);
        std::filesystem::remove(dir.file("boogie"));
        EXPECT_EQ(readres(fresh), row.accepted);
        EXPECT_EQ(fresh.flow.FlagInitialized, row.accepted ? 1 : 0);
        const std::string text = log();
        EXPECT_NE(text.find(row.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Have read result file\n") != std::string::npos, row.accepted);
        if (row.accepted) {
            EXPECT_NEAR(fresh.flow.zvel(5, 4, 4), value(2, 5, 4, 4), 1e-8);
        } else {
            // A refused file changed nothing.
            EXPECT_EQ(fresh.flow.zvel(5, 4, 4), 0.0);
            EXPECT_EQ(fresh.flow.xvel(1, 1, 1), 0.0);
            EXPECT_EQ(fresh.sediment.bedshear(3, 1), -2.0);
            EXPECT_EQ(fresh.runtime.mc_message.get(), " Error in reading result file");
            EXPECT_EQ(fresh.runtime.outcome.exitCode(), code(ExitCode::ResultRefused));
        }
    }
}

// A half-written file (the state a kill while writing used to leave) is
// refused; the model keeps its field.
TEST_F(ResultTest, TruncatedFileIsRefused) {
    fill(m);
    sprintflow(m);
    const std::string good = readFile(dir.file("result"));
    writeFile(dir.file("result"), good.substr(0, good.find("D  2  1  1")));
    Model back;
    test::makeBoxModel(back, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
    EXPECT_FALSE(readres(back));
    EXPECT_EQ(back.flow.xvel(1, Y + 1, Z + 1), 0.0);
    EXPECT_EQ(back.flow.FlagInitialized, 0);
    EXPECT_NE(log().find(" Error in reading result file: it gave 25 of 150 cell records; the "
                         "first missing is cell (2, 1, 1)\n"),
              std::string::npos);
    // An empty file is no field either.
    writeFile(dir.file("result"), "");
    EXPECT_FALSE(readres(back));
    EXPECT_NE(log().find("no C line with this grid's counts (C 5 4 4)\n"), std::string::npos);
}

TEST_F(ResultTest, EnormousFileIsRefused) {
    // Far beyond what any result file of a 5 x 4 x 4 grid can hold.
    writeFile(dir.file("result"), std::string(1500000, ' ') + "D 2 2 2 1 2 3 4 5 6 7 8 9\n");
    EXPECT_FALSE(readres(m));
    EXPECT_EQ(m.runtime.mc_message.get(), " Error in reading result file");
    EXPECT_NE(log().find(" Error in reading result file: more than "), std::string::npos);
    EXPECT_EQ(m.flow.FlagInitialized, 0);
    EXPECT_EQ(m.flow.xvel(2, 2, 2), 0.0);
}

TEST_F(ResultTest, MissingFileIsRefused) {
    EXPECT_FALSE(readres(m));  // no "result" yet
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'result' ");
    EXPECT_NE(log().find(" cannot open file 'result' "), std::string::npos);
    EXPECT_EQ(m.flow.FlagInitialized, 0);
    EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::ResultRefused));
}

// Files left in the folder other than the result itself: a failed write
// must not leave its temporary file behind.
std::vector<std::string> otherFiles(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        if (n != "result" && n != "boogie") names.push_back(n);
    }
    return names;
}

// A result that cannot be written keeps the earlier file byte for byte,
// logs why, says so in the message line and is noted as the run's failure.
TEST_F(ResultTest, FailedWriteKeepsTheEarlierFile) {
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> undo;
        const char* logged;
    } rows[] = {
        {"a folder of that name",
         [&] {
             std::filesystem::remove(dir.file("result"));
             std::filesystem::create_directory(dir.file("result"));
         },
         [&] { std::filesystem::remove(dir.file("result")); },
         " Error in writing file 'result': a folder of that name is in the way\n"},
        {"a read-only file",
         [&] {
             std::filesystem::permissions(dir.file("result"), std::filesystem::perms::owner_read);
         },
         [&] {
             std::filesystem::permissions(dir.file("result"), std::filesystem::perms::owner_all);
         },
         " Error in writing file 'result': the file is read-only\n"},
        // A file size limit fails the writes as a full disk does.
        {"a full disk",
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit lim {};
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = 4096;
             setrlimit(RLIMIT_FSIZE, &lim);
         },
         [] {
             struct rlimit lim {};
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = lim.rlim_max;
             setrlimit(RLIMIT_FSIZE, &lim);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         " Error in writing file 'result': "},
    };
    fill(m);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string earlier = "an earlier result\n";
        writeFile(dir.file("result"), earlier);
        std::filesystem::remove(dir.file("boogie"));
        Model w;
        test::makeBoxModel(w, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
        fill(w);
        row.prepare();
        const bool written = sprintflow(w);
        row.undo();
        EXPECT_FALSE(written);
        EXPECT_EQ(w.runtime.mc_message.get(), "cannot open file 'result' ");
        EXPECT_NE(log().find(row.logged), std::string::npos) << log();
        EXPECT_EQ(w.runtime.outcome.exitCode(), code(ExitCode::Output));
        if (std::filesystem::is_regular_file(dir.file("result"))) {
            EXPECT_EQ(readFile(dir.file("result")), earlier);
        }
        EXPECT_TRUE(otherFiles(dir).empty());
    }
}

// A field holding a value that is no number is not saved, wherever it sits:
// the earlier file stays, the log names the value and its cell.
TEST_F(ResultTest, FieldThatIsNoNumberIsNotSaved) {
    const double bad[] = {std::nan(""), HUGE_VAL};
    for (int n = 0; n < 9; ++n) {
        SCOPED_TRACE(n);
        const std::string earlier = "an earlier result\n";
        writeFile(dir.file("result"), earlier);
        std::filesystem::remove(dir.file("boogie"));
        Model w;
        test::makeBoxModel(w, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
        fill(w);
        fieldOf(w, n)(X + 1, 2, Z) = bad[n % 2];
        EXPECT_FALSE(sprintflow(w));
        EXPECT_EQ(readFile(dir.file("result")), earlier);
        EXPECT_EQ(w.runtime.outcome.exitCode(), code(ExitCode::Output));
        char cell[64];
        std::snprintf(cell, sizeof cell, " of cell (%d, 2, %d) is not a finite number", X + 1, Z);
        EXPECT_NE(log().find(cell), std::string::npos) << log();
        EXPECT_TRUE(otherFiles(dir).empty());
    }
}

// A write that succeeds replaces the earlier file whole and leaves no
// temporary file.
TEST_F(ResultTest, WriteReplacesTheEarlierFile) {
    writeFile(dir.file("result"), std::string(100000, 'x'));
    fill(m);
    ASSERT_TRUE(sprintflow(m));
    const std::string text = readFile(dir.file("result"));
    EXPECT_EQ(text.rfind("Resultat fra TARN - flow, iter = 37\n", 0), 0u);
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_TRUE(otherFiles(dir).empty());
}

// Profile mode: the points of "interpol" give vertical profiles in
// "interres", and "result" stays as it was.
class ProfileTest : public ::testing::Test {
  protected:
    void make(int L) {
        test::makeBoxModel(m, dir.path(), 6, 6, 4, 1.0, 1.0, 0.5, L);
        for (int i = 0; i <= 7; ++i)
            for (int j = 0; j <= 7; ++j)
                for (int k = 0; k <= 5; ++k) {
                    m.flow.xvel(i, j, k) = 10.0 * i + j + 0.01 * k;
                    m.flow.yvel(i, j, k) = -i - 0.5 * k;
                    m.flow.zvel(i, j, k) = 0.001 * j;
                    for (int l = 0; l <= L; ++l)
                        m.sediment.conc(i, j, k, l) = 0.1 * l + 0.01 * i + 0.001 * k;
                }
    }

    // Mean of a field over the four cells around node (3, 3), which all lie
    // at the same distance from the node itself.
    template <class Fn>
    static double around(Fn value) {
        return 0.25 * (value(3, 3) + value(4, 3) + value(3, 4) + value(4, 4));
    }

    TempDir dir;
    Model m;
};

TEST_F(ProfileTest, VelocityProfiles) {
    make(0);  // no grain classes: no concentrations to show
    writeFile(dir.file("result"), "old");
    // Node (3, 3) lies at (2, 2); (0.1, 2.0) is nearest to a node on the
    // inflow line and (20000, 0) is near no node at all.
    writeFile(dir.file("interpol"), "points\nM 2.0 2.0\nM 0.1 2.0 M 20000 0\n");
    sprintflow(m);
    EXPECT_EQ(readFile(dir.file("result")), "old");
    EXPECT_EQ(m.runtime.mc_message.get(), "have written result file  ");

    std::string expected = "M 2.000000 2.000000\n";
    char line[200];
    for (int k = 5; k >= 1; --k) {
        const double z = k == 5   ? m.grid.zval(3, 3, 4)
                         : k == 1 ? m.grid.zval(3, 3, 1)
                                  : 0.5 * (m.grid.zval(3, 3, k) + m.grid.zval(3, 3, k - 1));
        std::snprintf(line, sizeof line, "%lf %lf %lf %lf\n", z,
                      around([&](int a, int b) { return m.flow.xvel(a, b, k); }),
                      around([&](int a, int b) { return m.flow.yvel(a, b, k); }),
                      around([&](int a, int b) { return m.flow.zvel(a, b, k); }));
        expected += line;
    }
    EXPECT_EQ(readFile(dir.file("interres")), expected);
}

TEST_F(ProfileTest, ConcentrationProfiles) {
    make(2);
    writeFile(dir.file("interpol"), "M 2.0 2.0\n");
    // Without a bed concentration of class 1 the velocities are shown.
    m.sediment.conc(2, 2, 0, 1) = 9e-7;
    sprintflow(m);
    EXPECT_EQ(lineOf(readFile(dir.file("interres")), 1), "M 2.000000 2.000000");
    m.sediment.conc(2, 2, 0, 1) = 1e-6;
    sprintflow(m);
    const std::string text = readFile(dir.file("interres"));
    EXPECT_EQ(lineOf(text, 1), "C 2.000000 2.000000, size = 0");
    EXPECT_EQ(lineOf(text, 7), "C 2.000000 2.000000, size = 1");
    EXPECT_EQ(lineOf(text, 13), "C 2.000000 2.000000, size = 2");
    char line[100];
    std::snprintf(line, sizeof line, "%lf %lf", m.grid.zval(3, 3, 4),
                  around([&](int a, int b) { return m.sediment.conc(a, b, 5, 2); }));
    EXPECT_EQ(lineOf(text, 14), line);
    EXPECT_EQ(lineOf(text, 19), "");
}

TEST_F(ProfileTest, InterresCannotBeWritten) {
    make(0);
    writeFile(dir.file("interpol"), "M 2 2\n");
    std::filesystem::create_directory(dir.file("interres"));
    sprintflow(m);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'interres' ");
    EXPECT_FALSE(fileExists(dir.file("result")));
}

}  // namespace
}  // namespace tarno
