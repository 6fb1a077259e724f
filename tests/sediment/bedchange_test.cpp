#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "model/log.h"
#include "run/statusmonitor.h"
#include "sediment/sediment.h"
#include "support/casemodel.h"
#include "support/filelimit.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::makeBoxModel;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// Node line i of the stretched grid lies at x = (i-1) + 0.1 (i-1)^2, so the
// columns differ in plan area and the weights of the node movement matter.
double xLine(int i) {
    return (i - 1) + 0.1 * (i - 1) * (i - 1);
}

// A 2-class model on the stretched grid with a sloping bed below a level
// surface at 2 m, its geometry computed.
void makeBed(Model& m, const TempDir& d, int X = 6, int Y = 5, int Z = 4) {
    makeBoxModel(m, d.path(), X, Y, Z, 1.0, 0.8, 0.5, 2);
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            m.grid.xval(i, j) = xLine(i);
            const double bed = 0.02 * i + 0.01 * j;
            for (int k = 1; k <= Z; ++k)
                m.grid.zval(i, j, k) = bed + m.input.zdistrib[k] * 0.01 * (2.0 - bed);
        }
    metric(m);
    smetric(m);
}

std::vector<double> levels(const Model& m) {
    std::vector<double> z;
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j)
            for (int k = 1; k <= m.grid.znumber; ++k) z.push_back(m.grid.zval(i, j, k));
    return z;
}

bool onOuterLine(const Model& m, int i, int j) {
    return i == 1 || i == m.grid.xnumber || j == 1 || j == m.grid.ynumber;
}

}  // namespace

// The move raises each interior node by the mean movement of its four
// columns, weighted by 1/sqrt(plan area), spreads the column between the new
// bed and the unchanged surface, and the undo gives the levels back.
TEST(BedChange, MoveAndUndo) {
    TempDir d;
    Model m;
    makeBed(m, d);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 5; ++j) m.sediment.bedlevchange(i, j, 0) = 0.01 * i - 0.003 * j * j;
    const std::vector<double> before = levels(m);
    const double top = m.grid.zval(3, 4, 4), bed = m.grid.zval(3, 4, 1);
    bedchange(m);

    // Node (3, 4): columns (3, 4), (4, 4), (4, 5), (3, 5); the plan area of
    // column i is (x_i - x_{i-1}) times 0.8.
    double sw = 0, swd = 0;
    const int ci[4] = {3, 4, 4, 3}, cj[4] = {4, 4, 5, 5};
    for (int n = 0; n < 4; ++n) {
        const double w = 1.0 / std::sqrt((xLine(ci[n]) - xLine(ci[n] - 1)) * 0.8);
        sw += w;
        swd += w * (0.01 * ci[n] - 0.003 * cj[n] * cj[n]);
    }
    const double zb = bed + swd / sw;
    for (int k = 1; k <= 4; ++k)
        EXPECT_NEAR(m.grid.zval(3, 4, k), zb + (top - zb) * m.input.zdistrib[k] * 0.01, 1e-12) << k;

    int n = 0;
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 5; ++j)
            for (int k = 1; k <= 4; ++k, ++n) {
                if (onOuterLine(m, i, j)) {
                    EXPECT_EQ(m.grid.zval(i, j, k), before[n]) << i << " " << j << " " << k;
                } else if (k < 4) {
                    EXPECT_NE(m.grid.zval(i, j, k), before[n]) << i << " " << j << " " << k;
                }
            }
    // The geometry follows the moved nodes.
    const double h = 0.125 * ((m.grid.zval(2, 3, 2) - m.grid.zval(2, 3, 1)) +
                              (m.grid.zval(3, 3, 2) - m.grid.zval(3, 3, 1)) +
                              (m.grid.zval(2, 4, 2) - m.grid.zval(2, 4, 1)) +
                              (m.grid.zval(3, 4, 2) - m.grid.zval(3, 4, 1)));
    EXPECT_NEAR(m.grid.m_dist_z(3, 4, 2), h, 1e-12);

    nbedchange(m);
    const std::vector<double> after = levels(m);
    for (std::size_t p = 0; p < before.size(); ++p) EXPECT_NEAR(after[p], before[p], 1e-12) << p;
}

// A node beside an outblocked column stays put unless the option lets the
// border move.
TEST(BedChange, BlockedBorder) {
    for (int flag = 0; flag <= 1; ++flag) {
        TempDir d;
        Model m;
        makeBed(m, d);
        m.input.FlagBlockBorder = flag;
        m.grid.kblok(4, 3) = 0;
        for (int i = 2; i <= 6; ++i)
            for (int j = 2; j <= 5; ++j) m.sediment.bedlevchange(i, j, 0) = 0.1;
        const double beside = m.grid.zval(3, 2, 1), apart = m.grid.zval(2, 4, 1);
        bedchange(m);
        EXPECT_NEAR(m.grid.zval(3, 2, 1), beside + (flag ? 0.1 : 0.0), 1e-12) << flag;
        EXPECT_NEAR(m.grid.zval(2, 4, 1), apart + 0.1, 1e-12) << flag;
    }
}

// "loggfil": one block per move, appended.
TEST(BedChange, LogFormat) {
    TempDir d;
    Model m;
    makeBed(m, d, 4, 4, 4);
    const double move[3][3] = {{0.0125, -0.005, 0.0}, {0.25, 0.5, -0.125}, {0.001, 0.0005, 0.12}};
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j) {
            m.sediment.bedlevchange(i, j, 0) = move[i - 2][j - 2];
            m.sediment.bedgrain(i, j, 1) = 0.25;
            m.sediment.bedgrain(i, j, 2) = 0.75;
        }
    m.sediment.bedgrain(3, 3, 1) = 0.1234;
    m.sediment.stime = 3600.5;
    bedchange(m);
    const std::string records =
        "a    2    2  0.012500 0.250 0.750 \n"
        "a    2    3 -0.005000 0.250 0.750 \n"
        "a    2    4  0.000000 0.250 0.750 \n"
        "a    3    2  0.250000 0.250 0.750 \n"
        "a    3    3  0.500000 0.123 0.750 \n"
        "a    3    4 -0.125000 0.250 0.750 \n"
        "a    4    2  0.001000 0.250 0.750 \n"
        "a    4    3  0.000500 0.250 0.750 \n"
        "a    4    4  0.120000 0.250 0.750 \n";
    const std::string first = "T  3600.500000 \n\n" + records + "\n\n";
    EXPECT_EQ(readFile(d.file("loggfil")), first);
    m.sediment.stime = 7200.0;
    bedchange(m);
    EXPECT_EQ(readFile(d.file("loggfil")), first + "T  7200.000000 \n\n" + records + "\n\n");
}

// An append that fails half-way (a full disk, a file-size limit) is taken
// back whole: the file holds the blocks it held before, the failure is the
// run's, and the next append that can be written follows them directly.
TEST(BedChange, FailedAppendLeavesOnlyWholeBlocks) {
    TempDir d;
    Model m;
    installStatusMonitor(m.runtime);
    makeBed(m, d);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 5; ++j) m.sediment.bedlevchange(i, j, 0) = 0.001 * i;
    // Far more than the log of the test grows by, so only the append meets
    // the limit.
    const std::string earlier = "T  1.000000 \n\n" + std::string(1 << 16, ' ') + "\n\n";
    writeFile(d.file("loggfil"), earlier);
    std::filesystem::remove(d.file("boogie"));
    {
        tarno::test::FileSizeLimit limit(earlier.size() + 300);
        bedchange(m);
    }
    EXPECT_EQ(readFile(d.file("loggfil")), earlier);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'loggfil' ");
    EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
    EXPECT_EQ(m.runtime.outputFailures, 1);
    EXPECT_TRUE(contains(readFile(d.file("boogie")),
                         " Error in writing file 'loggfil': cannot write: File too large; the "
                         "block was taken back, the file holds the earlier blocks\n"))
        << readFile(d.file("boogie"));
    m.sediment.stime = 60.0;
    bedchange(m);
    const std::string log = readFile(d.file("loggfil"));
    ASSERT_EQ(log.rfind(earlier, 0), 0u);
    EXPECT_EQ(log.substr(earlier.size(), 17), "T  60.000000 \n\na ");
}

// A history of two moves, replayed on the grid they started from, moves the
// bed twice and ends with the bed, fractions and time of the earlier run.
TEST(BedChange, ReplayOfTwoBlocks) {
    TempDir d1, d2;
    Model a, b;
    makeBed(a, d1);
    makeBed(b, d2);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 5; ++j) {
            a.sediment.bedlevchange(i, j, 0) = 0.001 * (i * j % 7);
            a.sediment.bedgrain(i, j, 1) = 0.5;
        }
    a.sediment.stime = 10.0;
    bedchange(a);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 5; ++j) {
            a.sediment.bedlevchange(i, j, 0) = -0.002 * (i + j);
            a.sediment.bedgrain(i, j, 1) = 0.375;
            a.sediment.bedgrain(i, j, 2) = 0.625;
        }
    a.sediment.stime = 20.0;
    bedchange(a);
    std::filesystem::copy_file(d1.file("loggfil"), d2.file("loggfil.pre"));

    const std::vector<double> start = levels(b);
    bed_logg(b);
    const std::vector<double> za = levels(a), zb = levels(b);
    for (std::size_t p = 0; p < za.size(); ++p) EXPECT_NEAR(zb[p], za[p], 1e-9) << p;
    EXPECT_NE(zb, start);
    EXPECT_DOUBLE_EQ(b.sediment.stime, 20.0);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 5; ++j) {
            EXPECT_DOUBLE_EQ(b.sediment.bedlevchange(i, j, 0), -0.002 * (i + j));
            EXPECT_DOUBLE_EQ(b.sediment.bedgrain(i, j, 1), 0.375);
            EXPECT_DOUBLE_EQ(b.sediment.bedgrain(i, j, 2), 0.625);
        }
    const std::string log = readFile(d2.file("boogie"));
    const std::size_t t1 = log.find("\nLoggfile, time = 10.000000 \n\n");
    const std::size_t t2 = log.find("\nLoggfile, time = 20.000000 \n\n");
    ASSERT_NE(t1, std::string::npos);
    ASSERT_NE(t2, std::string::npos);
    EXPECT_LT(t1, t2);
}

// Records the replay cannot use are dropped without harm: columns outside
// the interior, numbers that do not read (the rest of the line goes), too
// few or too many fractions; bytes of any kind are refused as a whole before
// the bed moves.
TEST(BedChange, ReplaySkipsBadRecords) {
    TempDir d;
    Model m;
    makeBed(m, d);
    m.sediment.bedgrain(4, 3, 2) = 0.9;
    writeFile(d.file("loggfil.pre"),
              "history of an earlier run\n"
              "T  5.5 \n\n"
              "a    3    3  0.010000 0.200 0.800 \n"
              "a    1    3  9.000000 0.500 0.500 \n"
              "a    7    3  9.000000 \n"
              "a   -4    2  9.000000 \n"
              "a 99999999999 3 9.0 \n"
              "a    3    2  zz 0.3 0.3 \n"
              "a    4    3  0.020000 0.400\n"
              "a    4    2  0.030000 0.100 0.200 0.300 0.400 \n"
              "a    5    4  1e999 0.1 0.1 \n"
              "a    2    4\n"
              "a    5    5  0.040000 0.1 0.1\r\n"
              // The block holds a record for every one of the 20 columns.
              "a    2    2  0.000000 0.5 0.5 \na    2    3  0.000000 0.5 0.5 \n"
              "a    2    5  0.000000 0.5 0.5 \na    3    4  0.000000 0.5 0.5 \n"
              "a    3    5  0.000000 0.5 0.5 \na    4    4  0.000000 0.5 0.5 \n"
              "a    4    5  0.000000 0.5 0.5 \na    5    2  0.000000 0.5 0.5 \n"
              "a    5    3  0.000000 0.5 0.5 \n"
              "x junk\n\n");
    const std::vector<double> before = levels(m);
    bed_logg(m);
    EXPECT_DOUBLE_EQ(m.sediment.stime, 5.5);
    EXPECT_DOUBLE_EQ(m.sediment.bedlevchange(3, 3, 0), 0.01);
    EXPECT_DOUBLE_EQ(m.sediment.bedgrain(3, 3, 1), 0.2);
    EXPECT_DOUBLE_EQ(m.sediment.bedgrain(3, 3, 2), 0.8);
    EXPECT_EQ(m.sediment.bedlevchange(1, 3, 0), 0.0);
    EXPECT_EQ(m.sediment.bedlevchange(7, 3, 0), 0.0);
    EXPECT_EQ(m.sediment.bedlevchange(3, 2, 0), 0.0);
    EXPECT_DOUBLE_EQ(m.sediment.bedlevchange(4, 3, 0), 0.02);
    EXPECT_DOUBLE_EQ(m.sediment.bedgrain(4, 3, 1), 0.4);
    EXPECT_EQ(m.sediment.bedgrain(4, 3, 2), 0.9);
    EXPECT_DOUBLE_EQ(m.sediment.bedlevchange(4, 2, 0), 0.03);
    EXPECT_DOUBLE_EQ(m.sediment.bedgrain(4, 2, 2), 0.2);
    EXPECT_EQ(m.sediment.bedlevchange(5, 4, 0), 0.0);
    EXPECT_EQ(m.sediment.bedlevchange(2, 4, 0), 0.0);
    EXPECT_DOUBLE_EQ(m.sediment.bedlevchange(5, 5, 0), 0.04);
    // Node (3, 2) moves by the weighted mean of its columns (3, 2), (4, 2),
    // (4, 3) and (3, 3), three of which were read.
    EXPECT_GT(m.grid.zval(3, 2, 1), before[(2 * 5 + 1) * 4]);

    // Noise: no block of it has a record for every column, so the file is
    // refused and no node moves.
    std::string noise;
    std::uint32_t s = 12345;
    const char alphabet[] = "Ta0123456789.-+e \n\t\r\x01\xff";
    for (int n = 0; n < 200000; ++n) {
        s = s * 1664525u + 1013904223u;
        noise += alphabet[(s >> 16) % (sizeof alphabet - 1)];
    }
    writeFile(d.file("loggfil.pre"), noise);
    const std::vector<double> mid = levels(m);
    EXPECT_EQ(tarno::test::exitCodeOf([&] { bed_logg(m); }), 1);
    EXPECT_EQ(levels(m), mid);
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "Error in file 'loggfil.pre': block 1 "));
}

// Missing files: no earlier history, no bed log to append to, no run log.
TEST(BedChange, MissingFiles) {
    {
        TempDir d;
        Model m;
        installStatusMonitor(m.runtime);
        makeBed(m, d);
        m.sediment.bedlevchange(3, 3, 0) = 0.5;
        const std::vector<double> before = levels(m);
        m.runtime.mc_message.set("earlier status");
        bed_logg(m);
        // No earlier bed log is the normal start: no error in the status.
        EXPECT_EQ(m.runtime.mc_message.get(), "earlier status");
        EXPECT_TRUE(contains(readFile(d.file("boogie")), "\nNo loggfile observed\n\n"));
        EXPECT_EQ(levels(m), before);
    }
    {
        // The move is kept out of the history, but the grid moves and its
        // geometry follows.
        TempDir d;
        Model m;
        installStatusMonitor(m.runtime);
        makeBed(m, d);
        std::filesystem::create_directory(d.file("loggfil"));
        for (int i = 2; i <= 6; ++i)
            for (int j = 2; j <= 5; ++j) m.sediment.bedlevchange(i, j, 0) = 0.2;
        const double bed = m.grid.zval(3, 3, 1);
        bedchange(m);
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'loggfil' ");
        // The lost history is a failure the batch reports.
        EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
        EXPECT_NEAR(m.grid.zval(3, 3, 1), bed + 0.2, 1e-12);
        const double h = 0.125 * ((m.grid.zval(2, 2, 2) - m.grid.zval(2, 2, 1)) +
                                  (m.grid.zval(3, 2, 2) - m.grid.zval(3, 2, 1)) +
                                  (m.grid.zval(2, 3, 2) - m.grid.zval(2, 3, 1)) +
                                  (m.grid.zval(3, 3, 2) - m.grid.zval(3, 3, 1)));
        EXPECT_NEAR(m.grid.m_dist_z(3, 3, 2), h, 1e-12);
    }
    {
        TempDir d;
        Model m;
        installStatusMonitor(m.runtime);
        makeBed(m, d);
        // Without the run log the replay loses its lines, not its work, and
        // the lost log is the run's failure.
        writeFile(
            d.file("loggfil.pre"), tarno::test::bedLogBlock("1.0", 6, 5, [](int i, int j) {
                return std::string(i == 3 && j == 3 ? " 0.500000 0.5 0.5 " : " 0.000000 0.5 0.5 ");
            }));
        std::filesystem::remove(d.file("boogie"));
        std::filesystem::create_directory(d.file("boogie"));
        const double bed = m.grid.zval(3, 3, 1);
        bed_logg(m);
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
        EXPECT_EQ(m.sediment.bedlevchange(3, 3, 0), 0.5);
        EXPECT_GT(m.grid.zval(3, 3, 1), bed);
        EXPECT_DOUBLE_EQ(m.sediment.stime, 1.0);
        EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
        ASSERT_EQ(m.runtime.outcome.reasons().size(), 1u);
        EXPECT_TRUE(contains(m.runtime.outcome.reasons()[0], "cannot write the log 'boogie'"));
    }
}
