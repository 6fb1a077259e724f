// Flow start-up on a 6 x 5 x 5 box grid: cells 2 m x 1 m x 0.5 m, 2 m deep,
// mean inflow velocity 1 m/s, hydraulic radius 1 m, Manning 40.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "flow/flow.h"
#include "support/loglost.h"
#include "support/startupbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::noExit;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

namespace box = tarno::test::startupbox;
// Cells run from 2 to X, Y and Z. Index 1 and index X + 1, Y + 1 or Z + 1 hold the inflow face,
// the outflow face and the boundary layers.
constexpr int X = box::kX, Y = box::kY, Z = box::kZ;

// Inflow profile of this channel: tau = 1000 g U^2 / M^2 = 6.13125 N/m2.
constexpr double kBed = 6.13125 / 300.0;
// This is the cap on the inflow eddy viscosity: 0.11 * 1 * sqrt(0.00613125) = 0.0086133 m2/s.
constexpr double nu0 = 0.008613252869851203;      // 0.11 R sqrt(tau / 1000)
// Here y1 = 0.25 m, the centre of the lowest cell. With kBed this gives an eddy viscosity 0.09 k^2
// / epsilon of 0.00783, below nu0, so the cap does not act in the bed cell.
constexpr double epsBed = 0.0048009061439216755;  // tau^1.5 / (0.4 y1 1000^1.5)

// Adds the hydraulics behind the constants above to the shared box. A test changes the input or
// writes its files first, then calls run() once and reads the model and the log.
struct Box : box::Box {
    explicit Box(int joints = 0, const std::string& dir = "") : box::Box(joints, dir) {
        m.flow.avvelocity(1) = 1.0;
        m.flow.radius(1) = 1.0;
        m.input.manning = 40.0;
        // The inflow face i = 1 and the outflow face X + 1 are included, but the boundary layers
        // in j and k are not, so tests can tell the two apart.
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k) m.flow.xvel(i, j, k) = 1.0;
    }
    // Searches the whole log for s, so it says nothing about the order of the lines; tests that
    // need the order compare log() itself.
    bool logged(const std::string& s) const { return tarno::test::contains(log(), s); }
    // Turns a run that ends inside startup into its exit code, and gives noExit when startup
    // returns normally.
    int run() {
        return exitCodeOf([&] { startup(m); });
    }
    // Marks that show whether startup touched a value.
    void mark() {
        // Each mark differs from what a first field puts in its place, so one set serves both
        // paths: the main-path test expects the marks gone, the restart test expects most of them
        // kept.
        m.flow.yvel.fill(0.3);
        m.flow.zvel(1, 3, 3) = 0.2;
        m.flow.kinen(3, 3, 3) = 0.5;
        // This value and the next two lie in boundary layers (k = 1, k = Z + 1, j = 1), which a
        // loop over the interior cells would miss.
        m.flow.kinen(3, 3, 1) = 5.0;
        m.flow.epsilon(3, 3, Z + 1) = 5.0;
        m.flow.xvel(3, 1, 3) = 5.0;
        // Pressure and invAP get the same mark but part ways on a restart: the pressure stays 3,
        // while invAP is cleared on both paths.
        m.flow.Pres.fill(3.0);
        m.scratch.invAP.fill(3.0);
        m.sediment.conc(3, 3, 2, 0) = 5.0;
    }
};

}  // namespace

// The run without restart, velocity boxes or auxiliary files. It fixes the defaults that the later
// tests vary one at a time.
TEST(Startup, FirstFieldMainPath) {
    Box b;
    Model& m = b.m;
    b.mark();
    ASSERT_EQ(b.run(), noExit);

    // Inflow turbulence: k falls from its bed value to 4/7 of it in the top
    // cell (centres at 0.25 .. 1.75 m); the eddy viscosity starts at its bed
    // value (so epsilon there is the bed value) and never exceeds nu0.
    for (int j = 2; j <= Y; ++j) {
        EXPECT_DOUBLE_EQ(m.flow.kinen(1, j, 2), kBed);
        EXPECT_DOUBLE_EQ(m.flow.kinen(1, j, Z), kBed * 4.0 / 7.0);
        EXPECT_NEAR(m.flow.epsilon(1, j, 2), epsBed, 1e-15);
        for (int k = 2; k <= Z; ++k) {
            const double nut =
                0.09 * m.flow.kinen(1, j, k) * m.flow.kinen(1, j, k) / m.flow.epsilon(1, j, k);
            EXPECT_LE(nut, nu0 * (1 + 1e-12));
        }
        // The top cell sits exactly on the cap, so epsilon there follows from k and nu0 and not
        // from the bed formula.
        EXPECT_NEAR(0.09 * m.flow.kinen(1, j, Z) * m.flow.kinen(1, j, Z) / m.flow.epsilon(1, j, Z),
                    nu0, 1e-15);
    }
    // The first field carries the inflow turbulence; v and w are zero.
    for (int i = 2; i <= X + 1; ++i)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                // Exact equality is meant: the values are copied downstream from the inflow face
                // at the same j and k, not computed again.
                EXPECT_EQ(m.flow.kinen(i, j, k), m.flow.kinen(1, j, k));
                EXPECT_EQ(m.flow.epsilon(i, j, k), m.flow.epsilon(1, j, k));
                EXPECT_EQ(m.flow.yvel(i, j, k), 0.0);
                EXPECT_EQ(m.flow.xvel(i, j, k), 1.0);
            }
    // The inflow face itself lost its mark of 0.2, so the clearing of w reaches i = 1 as well.
    EXPECT_EQ(m.flow.zvel(1, 3, 3), 0.0);
    // Boundary layers of a first field.
    EXPECT_EQ(m.flow.kinen(3, 3, 1), 0.0);
    EXPECT_EQ(m.flow.kinen(3, 3, Z + 1), 0.0);
    // Not zero like k in this layer: k^2 / epsilon then gives 0 and not 0 / 0.
    EXPECT_EQ(m.flow.epsilon(3, 3, Z + 1), 0.0001);
    EXPECT_EQ(m.flow.xvel(3, 1, 3), 0.0);
    // Roughness from Strickler: (26 / 40)^6.
    EXPECT_EQ(m.flow.Xkappa, 0.4);
    EXPECT_NEAR(m.flow.XksWall, 0.075418890625, 1e-12);
    // The two opposite corner columns stand for the whole bed: without "bedrough" the wall
    // roughness fills them.
    EXPECT_EQ(m.grid.Xks(2, 2), m.flow.XksWall);
    EXPECT_EQ(m.grid.Xks(X, Y), m.flow.XksWall);
    EXPECT_EQ(m.sediment.conc(3, 3, 2, 0), 0.0);
    EXPECT_EQ(m.scratch.invAP(3, 3, 3), 0.0);
    EXPECT_EQ(m.flow.Pres(3, 3, 3), 0.0);
    EXPECT_EQ(m.flow.Pres(1, 1, 1), 0.0);
    EXPECT_EQ(resolveEquations(m.input)[EquationKind::U].relax, 0.8);
    EXPECT_EQ(resolveEquations(m.input)[EquationKind::PressureCorrection].relax, 0.2);
    // The scales of the inflow face: 16 cells of 0.5 m2 at 1 m/s.
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[4], 8000.0);
    // The full text is compared, so an added, missing or reordered line fails here, as does a
    // change in the wording.
    EXPECT_EQ(b.log(),
              "Could not open file 'bedrough'\n"
              "Roughness calculated from Manning's coefficient\n"
              "IONo = 0\n"
              "Relaxation: 0.800000 0.200000 0.500000 0.500000\n"
              "Could not open file 'innflow'\n");
}

// With FlagInitialized set, the stored field, its boundary layers and the pressure survive, but k
// at the inflow face is computed afresh.
TEST(Startup, RestartKeepsTheFieldButRenewsTheInflowTurbulence) {
    TempDir d;
    Box b(0, d.path());
    Model& m = b.m;
    b.mark();
    m.flow.FlagInitialized = 1;
    m.input.XksWall = 0.01;  // given: not derived from Manning
    m.input.MInitNo = 1;
    // A box over the whole interior with a velocity of 7 would show at once in xvel(3, 3, 3) if a
    // restart applied it.
    m.input.MInit[1] = MInitRecord{2, X, 2, Y, 2, Z, 7.0, 7.0, 7.0};
    // A valid record for inflow cell (3, 3): had the file been read, the velocity there would be 4
    // and not 1.
    writeFile(d.file("innflow"), "E 3 3 4 4 4\n");
    ASSERT_EQ(b.run(), noExit);
    EXPECT_DOUBLE_EQ(m.flow.kinen(1, 3, 2), kBed);
    EXPECT_EQ(m.flow.kinen(3, 3, 3), 0.5);
    EXPECT_EQ(m.flow.kinen(3, 3, 1), 5.0);
    EXPECT_EQ(m.flow.yvel(3, 3, 3), 0.3);
    EXPECT_EQ(m.flow.xvel(3, 3, 3), 1.0);  // no velocity box
    EXPECT_EQ(m.flow.xvel(1, 3, 3), 1.0);  // "innflow" not read
    EXPECT_EQ(m.flow.Pres(3, 3, 3), 3.0);
    EXPECT_EQ(m.scratch.invAP(3, 3, 3), 0.0);
    EXPECT_EQ(m.grid.Xks(3, 3), 0.01);
    // Neither the line for a file read nor the one for a file not found may appear: a restart does
    // not even try "innflow".
    EXPECT_FALSE(b.logged("velocity data sets"));
    EXPECT_FALSE(b.logged("Could not open file 'innflow'"));
}

// Combines the three sources of wall flags: the bed and sides set by default, the sides opened by
// a joint, and the internal wall records, which can also remove a wall.
TEST(Startup, WallFlagsFromSidesJointsAndInternalWalls) {
    Box b(1);
    Model& m = b.m;
    m.input.MBSkjot[1] = 4;
    m.input.MBStart[1] = -2;  // branch on side j = Y, facing cross-sections 2..5
    // Each record holds the direction (1 = i, 2 = j, 3 = k), the flag value, the cell index along
    // that direction, and the index ranges in the other two. A value of 1 puts the wall on the low
    // face, -1 on the high face, and 0 removes it.
    const int walls[][7] = {
        {1, -1, 3, 2, 3, 2, Z},  // wall on the high i face of cells (3, 2..3)
        {2, 0, 2, 2, 3, 2, Z},   // opens the side wall j = 2 of cross-sections 2, 3
        {3, -1, Z, 2, X, 2, Y},  // a roof over the top cells
        {3, 5, 3, 2, X, 2, Y},   // no valid value: sets nothing
        {1, 1, 99, 2, 3, 2, 3},  // outside the grid
    };
    // Records count from 1, so the counter is raised before the record is stored; the log later
    // names the last one as wall 5.
    for (const auto& w : walls) {
        ++m.input.MWallNo;
        for (int f = 0; f < 7; ++f) m.input.MWall[m.input.MWallNo][f] = w[f];
    }
    // A stale flag in a cell that touches no wall. It must come out as 0, which shows that Wall is
    // rebuilt and not only added to.
    m.grid.Wall(4, 3, 3) = 1;
    ASSERT_EQ(b.run(), noExit);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) EXPECT_EQ(m.grid.WallK(i, j, 2), 1);
    for (int k = 2; k <= Z; ++k) {
        for (int i = 2; i <= X; ++i) {
            // Record 2 opened cross-sections 2 and 3; the rest keep the default side wall.
            EXPECT_EQ(m.grid.WallJ(i, 2, k), i <= 3 ? 0 : 1);
            // The joint opened cross-sections 2..5 on the high side, which leaves only
            // cross-section 6 walled.
            EXPECT_EQ(m.grid.WallJ(i, Y, k), i <= 5 ? 0 : -1);
        }
        EXPECT_EQ(m.grid.WallI(3, 2, k), -1);
        EXPECT_EQ(m.grid.WallI(3, 4, k), 0);
    }
    EXPECT_EQ(m.grid.WallK(4, 4, Z), -1);
    EXPECT_EQ(m.grid.WallK(4, 4, 3), 0);
    // Wall is 1 where a cell has a wall on some face. Cell (2, 2, 3) lost its only one to record
    // 2, while (2, 2, 2) below it still has the bed.
    EXPECT_EQ(m.grid.Wall(2, 2, 3), 0);
    EXPECT_EQ(m.grid.Wall(2, 2, 2), 1);
    EXPECT_EQ(m.grid.Wall(2, Y, 3), 0);
    EXPECT_EQ(m.grid.Wall(4, 3, 3), 0);
    // The wall on the high i face of cell 3 marks that cell, but not its neighbour (4, 3, 3) on
    // the other side.
    EXPECT_EQ(m.grid.Wall(3, 3, 3), 1);
    EXPECT_EQ(m.grid.Wall(4, 2, 3), 1);
    EXPECT_EQ(m.grid.Wall(4, 4, Z), 1);
    EXPECT_TRUE(b.logged("Internal wall 5 lies outside the grid, skipped\n"));
    // Two blocks: a tenth of the inflow velocity in the branch, a lateral
    // velocity along the feeding cells 2..4 of the main channel.
    EXPECT_DOUBLE_EQ(m.flow.xvel(5, 3, 3), 0.1);
    EXPECT_DOUBLE_EQ(m.flow.yvel(6, 2, 2), 0.1);
    EXPECT_EQ(m.flow.xvel(4, 3, 3), 1.0);
    EXPECT_EQ(m.flow.yvel(3, Y, 3), 1.0);
    // The lateral velocity also fills the layer above the top cell, k = Z + 1.
    EXPECT_EQ(m.flow.yvel(4, Y, Z + 1), 1.0);
    EXPECT_DOUBLE_EQ(m.flow.yvel(5, Y, 3), 0.1);
}

// A joint opens four cross-sections of the side wall and sets the lateral velocity in three.
// Starting at 6 these would be 6..9 and 6..8, both past the last cell, so each range is clipped
// and logged by itself.
TEST(Startup, JointNearTheGridEndIsClipped) {
    Box b(1);
    Model& m = b.m;
    m.input.MBSkjot[1] = 3;
    m.input.MBStart[1] = X;  // the control file allows |MBStart| up to xnumber
    ASSERT_EQ(b.run(), noExit);
    EXPECT_EQ(m.grid.WallJ(X, 2, 3), 0);
    // The cross-section just before the joint keeps its wall: clipping shortens the range and does
    // not shift it.
    EXPECT_EQ(m.grid.WallJ(X - 1, 2, 3), 1);
    EXPECT_EQ(m.flow.yvel(X, Y, 3), 1.0);
    EXPECT_TRUE(b.logged("Joint 1: cross-sections 6..9 clipped to 6..6\n"));
    EXPECT_TRUE(b.logged("Joint 1: cross-sections 6..8 clipped to 6..6\n"));
}

TEST(Startup, RelaxationFactorsInsideTheirIntervals) {
    struct Case {
        double in[4];  // relax[1], [4], [5], [6]
        double out[4];
        const char* line;
    };
    // The limits themselves are refused: for u, 0.1 and 2.0 give the default 0.8, while 0.1001 is
    // kept. The pressure correction has a lower limit of its own: 0.05 is kept, and 0.01 gives
    // 0.2.
    const Case cases[] = {
        {{0.1, 0.05, 2.0, 0.1001},
         {0.8, 0.05, 0.5, 0.1001},
         "Relaxation: 0.800000 0.050000 0.500000 0.100100\n"},
        {{0.1001, 0.01, 1.999, 0.1},
         {0.1001, 0.2, 1.999, 0.5},
         "Relaxation: 0.100100 0.200000 1.999000 0.500000\n"},
        {{2.0, 1.5, 0.3, 3.0},
         {0.8, 1.5, 0.3, 0.5},
         "Relaxation: 0.800000 1.500000 0.300000 0.500000\n"},
    };
    for (const Case& c : cases) {
        Box b;
        Model& m = b.m;
        m.input.relax[1] = c.in[0];
        m.input.relax[4] = c.in[1];
        m.input.relax[5] = c.in[2];
        m.input.relax[6] = c.in[3];
        ASSERT_EQ(b.run(), noExit);
        EXPECT_EQ(resolveEquations(m.input)[EquationKind::U].relax, c.out[0]);
        EXPECT_EQ(resolveEquations(m.input)[EquationKind::PressureCorrection].relax, c.out[1]);
        EXPECT_EQ(resolveEquations(m.input)[EquationKind::K].relax, c.out[2]);
        EXPECT_EQ(resolveEquations(m.input)[EquationKind::Epsilon].relax, c.out[3]);
        // The log shows the factors in use after the defaults are filled in, not those given in
        // the input.
        EXPECT_TRUE(b.logged(c.line)) << c.line;
    }
}

TEST(Startup, BedRoughnessFile) {
    TempDir d;
    Box b(0, d.path());
    Model& m = b.m;
    // Every rejected record must leave its column at the Manning roughness without upsetting the
    // records after it. The last line holds two records, so a record need not start a line.
    writeFile(d.file("bedrough"),
              "B 3 3 0.05\n"
              "B 1 3 0.7\n"                    // i out of range
              "B 3 9 0.2\n"                    // j out of range
              "B 4 2 -0.1\n"                   // no roughness
              "B 5 4 abc\n"                    // unreadable
              "Bed roughness of the survey\n"  // not a record
              "B 99999999999 2 0.3\n"          // index beyond any int
              "B 2 2 1e-3 B 6 5 0.02\n");
    ASSERT_EQ(b.run(), noExit);
    const double ks = m.flow.XksWall;
    EXPECT_EQ(m.grid.Xks(3, 3), 0.05);
    EXPECT_EQ(m.grid.Xks(2, 2), 0.001);
    EXPECT_EQ(m.grid.Xks(6, 5), 0.02);
    // Column (1, 3) is outside the cells, so it gets neither the record's 0.7 nor the default
    // roughness.
    EXPECT_EQ(m.grid.Xks(1, 3), 0.0);
    EXPECT_EQ(m.grid.Xks(4, 2), ks);
    EXPECT_EQ(m.grid.Xks(5, 4), ks);
    EXPECT_EQ(m.grid.Xks(3, 4), ks);
    // The count includes the skipped records, and the record numbers in the messages below follow
    // the same count; the "Bed roughness" line is not counted.
    EXPECT_TRUE(b.logged("Have read 8 rouhness points from file 'bedrough'\n"));
    EXPECT_TRUE(b.logged("Skipped record 2 of file 'bedrough': indices out of range (1 3)\n"));
    EXPECT_TRUE(b.logged("Skipped record 4 of file 'bedrough': roughness not positive (4 2)\n"));
    EXPECT_TRUE(b.logged("Skipped record 5 of file 'bedrough': values unreadable (5 4)\n"));
    EXPECT_FALSE(b.logged("Could not open file 'bedrough'"));
}

TEST(Startup, RoughnessRecordsStopAfterTheColumnCount) {
    TempDir d;
    Box b(0, d.path());
    std::string text;
    // The roughness equals the record's number, so the value left in column (2, 2) tells which
    // record was read last.
    for (int n = 1; n <= 40; ++n) text += "B 2 2 " + std::to_string(n) + "\n";
    writeFile(d.file("bedrough"), text);
    ASSERT_EQ(b.run(), noExit);
    // Reading stops once the count exceeds xnumber * ynumber = 30.
    EXPECT_EQ(b.m.grid.Xks(2, 2), 31.0);
    EXPECT_TRUE(b.logged("Have read 31 rouhness points from file 'bedrough'\n"));
}

TEST(Startup, InflowVelocityFile) {
    TempDir d;
    Box b(0, d.path());
    Model& m = b.m;
    // A record gives j, k and then u, v, w for the inflow face. If the E of "1E2" started a
    // record, "2 3 0.5 0.25 0.125" would set cell (2, 3), which is checked below.
    writeFile(d.file("innflow"),
              "E 2 2 1.5 0.1 -0.2\n"
              "E 1 2 9 9 9\n"
              // k out of range; the exponent letter in its values must not
              // start a record of cell (2, 3)
              "E 3 9 1E2 3 0.5 0.25 0.125\n"
              "E 4 4 1E+00 2e-1 3E-1\n"
              "E 5 5 1.0 2.0");
    ASSERT_EQ(b.run(), noExit);
    EXPECT_EQ(m.flow.xvel(1, 2, 2), 1.5);
    EXPECT_EQ(m.flow.yvel(1, 2, 2), 0.1);
    EXPECT_EQ(m.flow.zvel(1, 2, 2), -0.2);
    // The value 1E+00 equals the velocity already there; it is v and w below that show the record
    // was stored.
    EXPECT_EQ(m.flow.xvel(1, 4, 4), 1.0);
    EXPECT_EQ(m.flow.yvel(1, 4, 4), 0.2);
    EXPECT_EQ(m.flow.zvel(1, 4, 4), 0.3);
    EXPECT_EQ(m.flow.xvel(1, 2, 3), 1.0);
    EXPECT_EQ(m.flow.yvel(1, 2, 3), 0.0);
    EXPECT_EQ(m.flow.xvel(1, 5, 5), 1.0);
    EXPECT_TRUE(b.logged("Have read 5 velocity data sets from file 'innflow'\n"));
    EXPECT_TRUE(b.logged("Skipped record 3 of file 'innflow': indices out of range (3 9)\n"));
    EXPECT_TRUE(b.logged("Skipped record 5 of file 'innflow': values unreadable (5 5)\n"));
}

TEST(Startup, BinaryAuxiliaryFilesDoNoHarm) {
    TempDir d;
    Box b(0, d.path());
    std::string junk;
    unsigned s = 12345;
    for (int n = 0; n < 20000; ++n) {
        // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run, so a
        // failure can be repeated.
        s = s * 1103515245u + 12345u;
        junk += static_cast<char>((s >> 16) & 0xff);
        // Scatters record letters with awkward numbers through the junk: an index one below the
        // smallest 32-bit int, and a hexadecimal one.
        if (n % 97 == 0) junk += "B-2147483649 E 0x7 ";
    }
    // Ends the file on a bare record letter, so the reader meets the end of the file where it
    // expects an index.
    junk += std::string(1, '\0') + "B";
    writeFile(d.file("bedrough"), junk);
    writeFile(d.file("innflow"), junk + "E");
    ASSERT_EQ(b.run(), noExit);
    // Only the end of the line is checked, because the number of records found in the junk is of
    // no interest.
    EXPECT_TRUE(b.logged("rouhness points from file 'bedrough'\n"));
    EXPECT_TRUE(b.logged("velocity data sets from file 'innflow'\n"));
}

TEST(Startup, VelocityBoxesClippedToTheInterior) {
    for (int initialized : {0, 1}) {
        SCOPED_TRACE(initialized);
        Box b;
        Model& m = b.m;
        m.flow.FlagInitialized = initialized;
        m.input.MInitNo = 3;
        // Every limit of this box lies outside the cells, so it must shrink to 2..X, 2..Y, 2..Z
        // and leave the faces and boundary layers alone.
        m.input.MInit[1] = MInitRecord{0, 100, -5, 100, 0, 100, 0.5, 0.2, 0.1};
        m.input.MInit[2] = MInitRecord{3, 3, 3, 3, 3, 3, 2.0, 0.0, 0.0};  // later wins
        // The first i is above the last, so the box holds no cell and the 9.0 must show up
        // nowhere.
        m.input.MInit[3] = MInitRecord{5, 4, 2, Y, 2, Z, 9.0, 9.0, 9.0};  // empty
        ASSERT_EQ(b.run(), noExit);
        const double u = initialized ? 1.0 : 0.5;
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k) {
                    // This cell belongs to the second box and is checked by itself below.
                    if (i == 3 && j == 3 && k == 3) continue;
                    EXPECT_EQ(m.flow.xvel(i, j, k), u);
                }
        EXPECT_EQ(m.flow.xvel(3, 3, 3), initialized ? 1.0 : 2.0);
        if (!initialized) {
            EXPECT_EQ(m.flow.yvel(4, 4, 4), 0.2);
            EXPECT_EQ(m.flow.zvel(4, 4, 4), 0.1);
        }
        // Both end faces keep the velocity 1 from the fixture: the box of 0.5 was clipped before
        // it reached them.
        EXPECT_EQ(m.flow.xvel(1, 3, 3), 1.0);
        EXPECT_EQ(m.flow.xvel(X + 1, 3, 3), 1.0);
        EXPECT_EQ(m.flow.xvel(3, 3, 1), 0.0);
    }
}

TEST(Startup, HydrostaticPressureStart) {
    struct Case {
        int initialized;
        double initPres;
        bool set;
    };
    // The limit 0.001 itself does not switch the pressure start on, but 0.0011 does, on a restart
    // as well as for a first field.
    const Case cases[] = {{1, 0.001, false}, {1, 0.0011, true}, {0, 0.0011, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initPres);
        Box b;
        Model& m = b.m;
        m.flow.FlagInitialized = c.initialized;
        m.input.InitPres = c.initPres;
        m.flow.Pres.fill(7.0);
        // The surface falls 0.1 m per cross-section towards the outflow.
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j) m.grid.zval(i, j, Z) = 2.0 + 0.1 * (X - i);
        ASSERT_EQ(b.run(), noExit);
        // Reference: the outflow cross-section's surface.
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                // The surface is at 2.4 m in cross-section 2 and at 2.0 m in cross-section 6, so
                // with InitPres = 0.0011 the pressure is 0.4 * 0.0011 * 9810 = 4.3164, the same at
                // each depth.
                EXPECT_NEAR(m.flow.Pres(2, j, k), c.set ? 0.4 * c.initPres * 9810 : 7.0, 1e-12);
                EXPECT_NEAR(m.flow.Pres(X, j, k), c.set ? 0.0 : 7.0, 1e-12);
            }
        // The start pressure is set in the cells only. At the inflow face a restart keeps its 7,
        // and a first field has its pressure cleared to 0.
        EXPECT_EQ(m.flow.Pres(1, 3, 3), c.initialized ? 7.0 : 0.0);
    }
}

// The two openings carry 10 and 11 m3/s, logged as 10000 and 11000 kg/s. They do not balance, so
// the run ends with code 1.
TEST(Startup, OpeningsLogAfterTheStartupLines) {
    Box b;
    Model& m = b.m;
    m.input.IONo = 2;
    m.input.IO[1] = IORecord{0, 1, 2, Y, 2, Z, 0, 0, 10.0, 0, 0, 0};
    m.input.IO[2] = IORecord{1, -1, 2, Y, 2, Z, 0, 0, 11.0, 0, 0, 0};
    EXPECT_EQ(b.run(), 1);
    // The relaxation and "innflow" lines of a full start-up are absent: the openings are checked
    // right after the IONo line, before either is written.
    EXPECT_EQ(b.log(),
              "Could not open file 'bedrough'\n"
              "Roughness calculated from Manning's coefficient\n"
              "IONo = 2\n"
              "Error in continuity, IO\n"
              "FluxUt = 10000.000000, FluxTot = 11000.000000\n");
}

// Without the log the start-up does its work as with it.
TEST(Startup, WorkDoneWithoutTheLog) {
    TempDir d;
    Box b(0, d.path()), with;
    Model& m = b.m;
    // The working directory does not exist, so the log cannot be opened there.
    m.workdir = d.file("missing");
    ASSERT_EQ(b.run(), noExit);
    ASSERT_EQ(with.run(), noExit);
    // Guards the comparison below, which would also hold if both runs had left the value at zero.
    EXPECT_NE(m.flow.Xkappa, 0.0);
    EXPECT_EQ(m.flow.Xkappa, with.m.flow.Xkappa);
    EXPECT_EQ(m.flow.kinen(1, 3, 3), with.m.flow.kinen(1, 3, 3));
    EXPECT_EQ(m.flow.NormResidual[4], with.m.flow.NormResidual[4]);
    EXPECT_TRUE(tarno::test::logLost(m));
}
