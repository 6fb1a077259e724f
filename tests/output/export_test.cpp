// The export files on small box grids: layouts, hand-computed values, the
// blanking polygons and what happens when a file cannot be written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/filelimit.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::fileExists;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<double> numbersOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// A box of 1 m cells, 0.25 m high, with a uniform current of 0.5 m/s and the
// section values the first field would give.
class ExportTest : public ::testing::Test {
  protected:
    void build(int X, int Y, int Z) {
        test::makeBoxModel(m, dir.path(), X, Y, Z, 1.0, 1.0, 0.25);
        for (int i = 0; i <= X + 1; ++i) {
            m.flow.avvelocity(i) = 0.5;
            m.flow.radius(i) = 1.0;
            for (int j = 0; j <= Y + 1; ++j) {
                m.sediment.bedshear(i, j) = 1.5;
                for (int k = 0; k <= Z + 1; ++k) {
                    m.flow.xvel(i, j, k) = 0.5;
                    m.grid.m_dist_z(i, j, k) = 0.125;
                    m.flow.kinen(i, j, k) = 0.01;
                    m.flow.Pres(i, j, k) = 9.81 * (X - i);
                }
            }
        }
        m.flow.avvelocity(1) = 1.0;
        m.input.manning = 50;
        m.input.EddyMult = 1.0;
        m.input.iterGlobalMax = 3000;
        m.input.IterSurface = 0;
        m.input.FlagWall = 0;
        m.input.FlagRoof = 1;
        for (int n = 1; n <= 6; ++n) {
            m.input.relax[n] = 0.5;
            m.input.sweeps[n] = n;
            m.input.blockcorr[n] = n % 2;
            m.input.sou[n] = 0;
            m.input.corr[n] = 7;
        }
        m.input.conti = 'Y';
        m.input.simple = 'N';
        m.input.lcray = 'Y';
        m.input.XksWall = 0.05;
        m.input.xnode = 3;
    }

    std::string file(const char* name) const { return readFile(dir.file(name)); }

    TempDir dir;
    Model m;
};

// A case without F 16, exported before any flow start-up (R then M):
// the roughness line gives Strickler's (26 / M)^6, the value the flow uses,
// not the "not given" marker of the input.
TEST_F(ExportTest, XcycLasRoughnessWithoutWallRoughnessGiven) {
    build(5, 4, 8);
    m.input.XksWall = -2.0;
    ASSERT_TRUE(writespider(m, m.input.xnode));
    const std::vector<std::string> l = linesOf(file("XCYC.LAS"));
    ASSERT_GT(l.size(), 12u);
    // M = 50: 0.52^6 = 0.01977.
    EXPECT_EQ(l[11], " 0.0000 0.0198 0.0198 0.0198");
}

TEST_F(ExportTest, XcycLasHeadInflowProfileAndCoordinateBlocks) {
    const int X = 5, Y = 4, Z = 8;
    build(X, Y, Z);
    EXPECT_TRUE(writespider(m, m.input.xnode));
    EXPECT_EQ(m.runtime.mc_message.get(), " Have written griddata ");

    const std::vector<std::string> l = linesOf(file("XCYC.LAS"));
    ASSERT_GT(l.size(), 12u);
    const std::vector<std::string> head = {
        "   5   4   8",
        "   3000      0",
        "  0  1",
        " 0.50  0.50  0.50  0.50  0.50  0.50 ",
        "  1  2  3  4  5  6",
        "  1  0  1  0  1  0",
        "  0  0  0  0  0  0",
        // No blocked region: the four block numbers are zero; 5 and 6 stay.
        "  0  0  0  0  7  7",
        "   1",
        "   3",
        "   1",
        " 0.0000 0.0500 0.0500 0.0500",
    };
    for (std::size_t n = 0; n < head.size(); ++n) EXPECT_EQ(l[n], head[n]) << "line " << n + 1;

    // Inflow profile, one line per cell of section 1. In the bed cell the
    // wall-law values hold: tau = 9810 V^2 / (M^2 R^0.3333) = 3.924 N/m2,
    // k = tau / 300 = 0.013080, eps = tau^1.5 / (0.4 * 0.125 * 1000^1.5)
    // = 0.00491613.
    const std::size_t profile = (Y - 1) * (Z - 1);
    for (std::size_t n = 12; n < 12 + profile; n += Z - 1) {
        EXPECT_EQ(l[n], " 0.5000   0.0000   0.013080   0.00491613") << "line " << n + 1;
        // k falls towards the surface, by half of its bed value at the top.
        const std::vector<double> top = numbersOf(l[n + Z - 2]);
        ASSERT_EQ(top.size(), 4u);
        EXPECT_LT(top[2], 0.013080);
        EXPECT_GT(top[2], 0.5 * 0.013080);
        EXPECT_GT(top[3], 0.0);
    }

    // Three coordinate blocks of X * Y node columns; with Z = 8 a line of
    // eight values and then an empty line per column.
    ASSERT_EQ(l.size(), 12 + profile + 3 * 2 * X * Y);
    std::size_t n = 12 + profile;
    for (int block = 0; block < 3; ++block)
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j, n += 2) {
                const std::vector<double> v = numbersOf(l[n]);
                ASSERT_EQ(v.size(), 8u) << "line " << n + 1;
                EXPECT_EQ(l[n + 1], "") << "line " << n + 2;
                for (int k = 1; k <= Z; ++k) {
                    const double want = block == 0 ? i - 1 : block == 1 ? j - 1 : 0.25 * (k - 1);
                    EXPECT_NEAR(v[k - 1], want, 1e-9);
                }
            }
    EXPECT_EQ(l[12 + profile],
              "   0.0000   0.0000   0.0000   0.0000   0.0000   0.0000   0.0000   0.0000");
    EXPECT_EQ(l.back(), "");
    EXPECT_EQ(l[l.size() - 2].substr(0, 18), "  0.00000  0.25000");
}

TEST_F(ExportTest, CoordinateLinesBreakAfterEightValues) {
    // Z = 10: eight values, a break, two values, a break; no empty line.
    build(4, 4, 10);
    writespider(m, m.input.xnode);
    const std::vector<std::string> l = linesOf(file("XCYC.LAS"));
    const std::size_t first = 12 + 3 * 9;
    EXPECT_EQ(numbersOf(l[first]).size(), 8u);
    EXPECT_EQ(numbersOf(l[first + 1]).size(), 2u);
    EXPECT_EQ(numbersOf(l[first + 2]).size(), 8u);
    EXPECT_EQ(l.size(), first + 3 * 2 * 16);
}

TEST_F(ExportTest, ContourIsTheClosedGridOutline) {
    build(4, 4, 4);
    writespider(m, m.input.xnode);
    const std::vector<std::string> l = linesOf(file("contour.bln"));
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[0], "13 0");
    EXPECT_EQ(l[1], l[13]);
    EXPECT_EQ(l[1], "0.000000 0.000000");
    // Every point lies on the outline and consecutive points are neighbours.
    for (std::size_t n = 1; n < l.size(); ++n) {
        const std::vector<double> p = numbersOf(l[n]);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_TRUE(p[0] == 0 || p[0] == 3 || p[1] == 0 || p[1] == 3) << l[n];
        if (n > 1) {
            const std::vector<double> q = numbersOf(l[n - 1]);
            EXPECT_DOUBLE_EQ(std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]), 1.0) << n;
        }
    }
    // No blocked region, no block file.
    EXPECT_FALSE(fileExists(dir.file("block.bln")));
}

TEST_F(ExportTest, BlockPolygonEnclosesTheBlockedCells) {
    build(6, 6, 4);
    m.input.iblok1 = 3;
    m.input.iblok2 = 4;
    m.input.jblok1 = 2;
    m.input.jblok2 = 4;
    ASSERT_TRUE(writespider(m, m.input.xnode));
    const std::vector<std::string> l = linesOf(file("block.bln"));
    // 2 (4 + 4 - 3 - 2 + 2) + 1 points around node lines i 2..4, j 1..4.
    ASSERT_EQ(l.size(), 12u);
    EXPECT_EQ(l[0], "11 1");
    EXPECT_EQ(l[1], l[11]);
    EXPECT_EQ(l[1], "1.000000 0.000000");
    for (std::size_t n = 1; n < l.size(); ++n) {
        const std::vector<double> p = numbersOf(l[n]);
        EXPECT_TRUE(p[0] == 1 || p[0] == 3 || p[1] == 0 || p[1] == 3) << l[n];
        EXPECT_TRUE(p[0] >= 1 && p[0] <= 3 && p[1] >= 0 && p[1] <= 3) << l[n];
    }
    EXPECT_EQ(linesOf(file("XCYC.LAS"))[7], "  3  4  2  4  7  7");
    // The file carries the blocked region in K 7's places; the case keeps
    // its own K 7 as read.
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(m.input.corr[n], 7) << n;
}

TEST_F(ExportTest, BedPlanSectionAndProfileValues) {
    const int X = 5, Y = 4, Z = 4;
    build(X, Y, Z);
    ASSERT_TRUE(writespider(m, m.input.xnode));

    const std::vector<std::string> bed = linesOf(file("surfbed.dat"));
    ASSERT_EQ(bed.size(), static_cast<std::size_t>((X + 1) * (Y + 1)));
    EXPECT_EQ(bed[0], "0.000000 0.000000 -0.200000");
    EXPECT_EQ(bed[Y + 1], "1.000000 0.000000 -0.200000");

    // Uniform current: both speed ratios are 1; shear 1.5 over 300 k = 3.
    const std::vector<std::string> map = linesOf(file("surfmap.dat"));
    ASSERT_EQ(map.size(), static_cast<std::size_t>((X - 1) * (Y - 1)));
    EXPECT_EQ(map[0], "5.000000e-01 5.000000e-01 5.000000e-01 1.000000e+00 1.000000e+00");

    const std::vector<std::string> cro = linesOf(file("surfcro.dat"));
    ASSERT_EQ(cro.size(), static_cast<std::size_t>((Z - 1) * (Y - 1)));
    EXPECT_EQ(cro[0], "0.500000 0.125000 1.000000");
    EXPECT_EQ(cro.back(), "2.500000 0.625000 1.000000");

    // Distance along the grid line jm, head and levels relative to the
    // outflow surface.
    const std::vector<std::string> p = linesOf(file("pressure.dat"));
    ASSERT_EQ(p.size(), static_cast<std::size_t>(X));
    EXPECT_EQ(p[0], " dist, Pressure level, surface level,bed level for j=2");
    EXPECT_EQ(p[1], "1.000000 0.003000 0.000000 -0.750000");
    EXPECT_EQ(p[X - 1], "4.000000 0.000000 0.000000 -0.750000");
}

// The pressure head is that at the top of the water, extrapolated from the two
// upper cells: the surface layer of the pressure is filled only by the
// free-surface update, and a run without one leaves it zero.
TEST_F(ExportTest, PressureProfileIsTheHeadAtTheSurfaceWithoutASurfaceUpdate) {
    const int X = 5, Y = 4, Z = 4;
    build(X, Y, Z);
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j) {
            // Hydrostatic in the water, 9.81 N/m2 per cell length along x.
            for (int k = 0; k <= Z; ++k) m.flow.Pres(i, j, k) = 9.81 * (X - i) + 2452.5 * (Z - k);
            m.flow.Pres(i, j, Z + 1) = 0.0;
        }
    ASSERT_TRUE(writespider(m, m.input.xnode));
    const std::vector<std::string> p = linesOf(file("pressure.dat"));
    ASSERT_EQ(p.size(), static_cast<std::size_t>(X));
    // Cells of 0.125 m: the top lies 1.5 cell lengths above cell Z-1's centre.
    EXPECT_EQ(p[1], "1.000000 0.003000 0.000000 -0.750000");
    EXPECT_EQ(p[2], "2.000000 0.002000 0.000000 -0.750000");
    EXPECT_EQ(p[X - 1], "4.000000 0.000000 0.000000 -0.750000");
}

TEST_F(ExportTest, ProbeOutsideTheNodeLinesTakesTheNearestOne) {
    build(5, 4, 4);
    m.input.xnode = 0;  // the default without a P 3 data set
    ASSERT_TRUE(writespider(m, m.input.xnode));
    const std::string zero = file("surfcro.dat");
    m.input.xnode = 1;
    ASSERT_TRUE(writespider(m, m.input.xnode));
    EXPECT_EQ(file("surfcro.dat"), zero);
    EXPECT_TRUE(test::contains(readFile(dir.file("boogie")), "node line 0 outside 1 to 5"));
}

// A file that cannot be opened is reported, the others are written, and the
// log says truly whether an earlier file of that name is kept.
TEST_F(ExportTest, UnopenableFileIsReportedTheOthersWrittenTheOldOneKept) {
    struct Row {
        const char* name;
        void (*prepare)(const TempDir&);
        const char* logged;
        bool earlier;  // an earlier surfmap.dat stands and must stay
    } rows[] = {
        {"a folder in the way",
         [](const TempDir& d) { std::filesystem::create_directory(d.file("surfmap.dat")); },
         " Error in writing file 'surfmap.dat': a folder of that name is in the way\n"
         " no file of that name was written\n",
         false},
        {"a read-only earlier file",
         [](const TempDir& d) {
             writeFile(d.file("surfmap.dat"), "old\n");
             std::filesystem::permissions(d.file("surfmap.dat"),
                                          std::filesystem::perms::owner_read);
         },
         " Error in writing file 'surfmap.dat': the file is read-only\n"
         " an earlier file of that name is kept\n",
         true},
    };
    build(5, 4, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(dir.file("surfmap.dat"));
        std::filesystem::remove(dir.file("boogie"));
        m.runtime.outcome.clear();
        m.runtime.outputFailures = 0;
        row.prepare(dir);
        std::string shown;
        m.runtime.showHook = [&, &model = m]() { shown += model.runtime.mc_message.get() + "\n"; };
        EXPECT_FALSE(writespider(m, m.input.xnode));
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'surfmap.dat' ");
        EXPECT_TRUE(test::contains(shown, "cannot open file 'surfmap.dat' "));
        EXPECT_FALSE(test::contains(shown, "Have written griddata"));
        if (row.earlier) {
            EXPECT_EQ(file("surfmap.dat"), "old\n");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(dir.file("surfmap.dat")));
        }
        EXPECT_TRUE(test::contains(readFile(dir.file("boogie")), row.logged))
            << readFile(dir.file("boogie"));
        EXPECT_EQ(m.runtime.outputFailures, 1);
        EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
        for (const char* name :
             {"XCYC.LAS", "surfbed.dat", "surfcro.dat", "pressure.dat", "contour.bln"})
            EXPECT_TRUE(fileExists(dir.file(name))) << name;
        std::filesystem::permissions(dir.file("surfmap.dat"), std::filesystem::perms::owner_all);
    }
}

TEST_F(ExportTest, FailedWriteNeverReplacesTheOldFile) {
    build(5, 4, 4);
    ASSERT_TRUE(writespider(m, m.input.xnode));
    const auto full = std::filesystem::file_size(dir.file("XCYC.LAS"));
    writeFile(dir.file("XCYC.LAS"), "good\n");
    std::filesystem::remove(dir.file("boogie"));
    {
        // A disk that fills up half-way through the file.
        test::FileSizeLimit limit(full / 2);
        EXPECT_FALSE(writespider(m, m.input.xnode));
    }
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot write file 'XCYC.LAS' ");
    EXPECT_EQ(file("XCYC.LAS"), "good\n");
    EXPECT_TRUE(test::contains(readFile(dir.file("boogie")),
                               " Error in writing file 'XCYC.LAS': cannot write: File too large\n"
                               " an earlier file of that name is kept\n"))
        << readFile(dir.file("boogie"));
    EXPECT_TRUE(fileExists(dir.file("contour.bln")));
    // Without the limit the next export replaces it.
    EXPECT_TRUE(writespider(m, m.input.xnode));
    EXPECT_EQ(linesOf(file("XCYC.LAS"))[0], "   5   4   4");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace tarno
