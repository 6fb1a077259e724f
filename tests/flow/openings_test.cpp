// Openings of G 7 and the residual scales, on a 6 x 5 x 5 box grid with
// cells 2 m long, 1 m wide and 0.5 m high (face areas 0.5, 1 and 2 m2).

#include <gtest/gtest.h>

#include <string>

#include "flow/flow.h"
#include "support/startupbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::noExit;

namespace {

namespace box = tarno::test::startupbox;
// Interior cells run from 2 to X, Y and Z, with boundary layers at 1 and one past the end. With Y
// = Z = 5 an end face has 4 x 4 = 16 cells and 8 m2.
constexpr int X = box::kX, Y = box::kY, Z = box::kZ;

// Each test builds its own box, so openings and velocities set for one case can't leak into the
// next. The mean velocity of 1 m/s makes the ratio r = q / avvelocity(1) equal to the opening
// speed unless a test overrides it.
struct Box : box::Box {
    explicit Box(int joints = 0) : box::Box(joints) { m.flow.avvelocity(1) = 1.0; }
    // Appends one opening. Q stands before paralell here so that the later arguments can have
    // defaults, while the record stores paralell first.
    void add(int type, int side, int a1, int a2, int b1, int b2, double Q, int paralell = 0,
             double cx = 0, double cy = 0, double cz = 0) {
        // The counter is raised before use, so records are numbered from 1 and IO[0] stays unused.
        IORecord& r = m.input.IO[++m.input.IONo];
        r = IORecord{type, side, a1, a2, b1, b2, paralell, 0, Q, cx, cy, cz};
    }
};

}  // namespace

// With IONo = 0 the residual scales have to be derived from whatever stands in the boundary cells
// i = 1, here a field filled in by hand.
TEST(Openings, WithoutOpeningsScalesComeFromTheInflowFace) {
    Box b;
    Model& m = b.m;
    // A face vector at an angle, so that both velocity components count, and
    // one cell with backflow, whose flux counts with its magnitude.
    for (int j = 2; j <= Y; ++j) {
        m.grid.m_vec_x(1, j, 0) = 0.6;
        m.grid.m_vec_x(1, j, 1) = 0.8;
        for (int k = 2; k <= Z; ++k) {
            m.flow.xvel(1, j, k) = 2.0;
            m.flow.yvel(1, j, k) = 1.0;
            m.flow.kinen(1, j, k) = 0.01;
            m.flow.epsilon(1, j, k) = 0.001;
        }
    }
    // The flux becomes 0.5 (-1.2 + 0.8) = -0.2 and enters the sum as 0.2. The momentum term has u
    // squared, so this cell still gives 1.6 and the total is 16 * 1.6 * 1000 = 25600.
    m.flow.xvel(1, 3, 3) = -2.0;
    openings(m);
    // Per cell F = 0.5 (2 * 0.6 + 1 * 0.8) = 1 (0.2 in the backflow cell),
    // M = 0.5 (4 * 0.6 + 1 * 0.8) = 1.6; mean k and epsilon over 5 * 5 nodes.
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[1], 25600.0);
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[2], 25600.0);
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[3], 25600.0);
    // 15 cells with F = 1 and one with 0.2 give 15.2 m3/s, times the density 1000.
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[4], 15200.0);
    // The 16 filled cells are averaged over 25 nodes: 16 * 0.01 / 25 = 0.0064 for k, and likewise
    // 0.00064 for epsilon.
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[5], 15200.0 * 0.0064);
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[6], 15200.0 * 0.00064);
    EXPECT_EQ(b.log(), "IONo = 0\n");
}

// Either mean being zero is enough to end the run with code -2. The third case has a mean k of
// 1.01e-9 and a mean epsilon of 6.4e-7, and both are accepted.
TEST(Openings, DeadInflowTurbulenceEndsTheRun) {
    struct Case {
        double k, eps;
        int code;
    };
    // Mean over 25 nodes of 16 cells: k 1e-9 * 25 / 16 just passes.
    const Case cases[] = {{0.0, 0.001, -2}, {0.01, 0.0, -2}, {1e-9 * 25 / 16 * 1.01, 1e-6, noExit}};
    for (const Case& c : cases) {
        Box b;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                b.m.flow.xvel(1, j, k) = 1.0;
                b.m.flow.kinen(1, j, k) = c.k;
                b.m.flow.epsilon(1, j, k) = c.eps;
            }
        EXPECT_EQ(exitCodeOf([&] { openings(b.m); }), c.code) << c.k << " " << c.eps;
        // The message and the exit code are tested as a pair: the log must hold the text in the
        // two failing cases and must not hold it in the passing one.
        const bool logged =
            b.log().find("Error in setting of residual (stest)\naverage k, eps = ") !=
            std::string::npos;
        EXPECT_EQ(logged, c.code == -2);
    }
}

TEST(Openings, BalancedInflowAndOutflowEnds) {
    Box b;
    Model& m = b.m;
    // Equal to the opening speed 10 / 8 = 1.25 m/s, so that the outflow end is scaled with r = 1
    // and keeps the floor values of k and epsilon.
    m.flow.avvelocity(1) = 1.25;
    b.add(0, 1, 2, Y, 2, Z, 10.0);
    b.add(1, -1, 2, Y, 2, Z, 10.0);
    ASSERT_EQ(exitCodeOf([&] { openings(m); }), noExit);
    // 16 cells of 0.5 m2: 1.25 m/s into the domain and out of it.
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            EXPECT_DOUBLE_EQ(m.flow.xvel(1, j, k), 1.25);
            EXPECT_DOUBLE_EQ(m.flow.xvel(X + 1, j, k), 1.25);
            EXPECT_DOUBLE_EQ(m.flow.yvel(1, j, k), 0.0);
            EXPECT_DOUBLE_EQ(m.flow.zvel(X + 1, j, k), 0.0);
            // The inflow end takes k from its own speed, 0.0025 * 1.5625 = 0.00390625, and epsilon
            // is that k times the ratio of the floors, 0.0001 / 0.001, which gives 0.000390625.
            EXPECT_DOUBLE_EQ(m.flow.kinen(1, j, k), 0.0025 * 1.25 * 1.25);
            EXPECT_DOUBLE_EQ(m.flow.epsilon(1, j, k), 0.0001 * 0.0025 * 1.25 * 1.25 / 0.001);
            EXPECT_DOUBLE_EQ(m.flow.kinen(X + 1, j, k), 0.001);  // r = 1, floored mean k
            EXPECT_DOUBLE_EQ(m.flow.epsilon(X + 1, j, k), 0.0001);
        }
    // Momentum is 1000 * 10 * 1.25 and mass 1000 * 10. The scale for k is the mass flux times the
    // inflow value: 10000 * 0.00390625 = 39.0625.
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[1], 12500.0);
    EXPECT_DOUBLE_EQ(m.flow.NormResidual[4], 10000.0);
    EXPECT_NEAR(m.flow.NormResidual[5], 39.0625, 1e-6);
    EXPECT_NEAR(m.flow.NormResidual[6], 0.6905339636, 1e-8);
    // The whole log is compared, so order and number formats count too. The stest line shows xvel
    // as zero because it is written before the inflow face gets its 1.25 m/s.
    EXPECT_EQ(b.log(),
              "IONo = 2\n"
              "stest-01, xvel[1][2][2]=0.000000e+00\n"
              "Effective area: l=1, = 8.000000e+00\n"
              "Effective area: l=2, = 8.000000e+00\n"
              "ImpTot = 12500.000000, FluxTot = 10000.000000, avgK = 0.001000, avgE = 0.000100\n"
              "NormResidual(0) = 0.000000\n"
              "NormResidual(1) = 12500.000000\n"
              "NormResidual(2) = 12500.000000\n"
              "NormResidual(3) = 12500.000000\n"
              "NormResidual(4) = 10000.000000\n"
              "NormResidual(5) = 39.062500\n"
              "NormResidual(6) = 0.690534\n");
}

// The difference is taken over the sum of both discharges: 0.0001 / 20 = 5e-6 fails and 0.00001 /
// 20 = 5e-7 passes. An imbalance ends with code 1, apart from -1 for a refused opening and -2 for
// dead turbulence.
TEST(Openings, UnbalancedDischargeEndsTheRun) {
    struct Case {
        double out;
        int code;
    };
    // Relative tolerance 1e-6: 10.0001 against 10 is 5e-6 off, 10.00001 is
    // 5e-7 off.
    const Case cases[] = {{10.0001, 1}, {10.00001, noExit}};
    for (const Case& c : cases) {
        Box b;
        b.add(0, 1, 2, Y, 2, Z, 10.0);
        b.add(1, -1, 2, Y, 2, Z, c.out);
        EXPECT_EQ(exitCodeOf([&] { openings(b.m); }), c.code) << c.out;
        if (c.code == 1) {
            // Both numbers are mass fluxes: the first is the 10 m3/s of the inflow, the second the
            // 10.0001 m3/s of the outflow, each times 1000.
            EXPECT_NE(b.log().find("Error in continuity, IO\n"
                                   "FluxUt = 10000.000000, FluxTot = 10000.100000\n"),
                      std::string::npos);
        }
    }
}

TEST(Openings, BoundaryValuesPerSideTypeAndDirection) {
    struct Case {
        const char* name;
        // Every case opens a single cell, so a and b serve as both ends of their ranges. They mean
        // (j, k) on sides 1 and -1, (i, k) on 2 and -2, and (i, j) on 3 and -3.
        int type, side, a, b, paralell;
        // Q is matched to the face area, so that 1 / 0.5, 2 / 1 and 4 / 2 all give 2 m/s when the
        // full face is used.
        double Q, cx, cy, cz;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*prepare)(Model&);
        int i, j, k;  // boundary cell
        double u, v, w, kin, eps;
    };
    auto none = [](Model&) {};
    auto slantedFace = [](Model& m) {
        // The face vector is turned but the area stays 0.5 m2. A given direction (1, 0, 0) then
        // meets 0.5 * 0.6 = 0.3 m2, while (0.6, 0.8, 0) meets the full area.
        m.grid.m_vec_x(1, 3, 0) = 0.6;
        m.grid.m_vec_x(1, 3, 1) = 0.8;
    };
    // avgK = 0.001 and avgE = 0.0001 (the floors); avvelocity(1) = 1.
    // q = 2 m/s: side 1 gets k = 0.0025 q^2, the others k = q^2 avgK.
    const Case cases[] = {
        {"inflow end", 0, 1, 3, 3, 0, 1.0, 0, 0, 0, none, 1, 3, 3, 2, 0, 0, 0.01, 0.001},
        {"inflow at the outflow end", 0, -1, 3, 3, 0, 1.0, 0, 0, 0, none, X + 1, 3, 3, -2, 0, 0,
         0.004, 0.0002},
        {"outflow end", 1, -1, 3, 3, 0, 1.0, 0, 0, 0, none, X + 1, 3, 3, 2, 0, 0, 0.004, 0.0002},
        {"inflow side j=1", 0, 2, 3, 3, 0, 2.0, 0, 0, 0, none, 3, 1, 3, 0, 2, 0, 0.004, 0.0002},
        {"outflow side j=Y", 1, -2, 3, 3, 0, 2.0, 0, 0, 0, none, 3, Y + 1, 3, 0, 2, 0, 0.004,
         0.0002},
        {"outflow through the bed", 1, 3, 3, 3, 0, 4.0, 0, 0, 0, none, 3, 3, 1, 0, 0, -2, 0.004,
         0.0002},
        {"inflow through the top", 0, -3, 3, 3, 0, 4.0, 0, 0, 0, none, 3, 3, Z + 1, 0, 0, -2,
         0.004, 0.0002},
        {"given direction along the face vector", 0, 1, 3, 3, 2, 1.0, 0.6, 0.8, 0, slantedFace, 1,
         3, 3, 1.2, 1.6, 0, 0.01, 0.001},
        // Area projected on (1, 0, 0): 0.3 m2.
        {"given direction x", 0, 1, 3, 3, 2, 1.0, 1, 0, 0, slantedFace, 1, 3, 3, 1.0 / 0.3, 0, 0,
         0.0025 / 0.09, 0.00025 / 0.09},
        // A component 2 counts in the area (0.6 + 1.6 = 2.2) but gives v = 0.
        {"component above one", 0, 1, 3, 3, 2, 1.0, 1, 2, 0, slantedFace, 1, 3, 3, 1.0 / 1.1, 0,
         0, 0.0025 / 1.21, 0.00025 / 1.21},
        // Through the bed the vertical component counts: area 2 * 0.8.
        {"given direction through the bed", 0, 3, 3, 3, 2, 4.0, 0, 0.6, 0.8, none, 3, 3, 1, 0,
         1.5, 2.0, 0.00625, 0.00025},
        {"along the grid lines, i face", 0, 1, 3, 3, 1, 1.0, 0, 0, 0,
         [](Model& m) {
             // The flow leaves at a right angle to this vector of the first inner cell: (-0.8,
             // 0.6) turned by a quarter gives (0.6, 0.8), times 2 m/s. The area is not projected
             // in this mode.
             m.grid.m_vec_y(2, 3, 0) = -0.8;
             m.grid.m_vec_y(2, 3, 1) = 0.6;
         },
         1, 3, 3, 1.2, 1.6, 0, 0.01, 0.001},
        {"along the grid lines, j face", 0, 2, 3, 3, 1, 2.0, 0, 0, 0,
         [](Model& m) {
             // On a j face the quarter turn goes the other way: (0.8, 0.6) gives (-0.6, 0.8), so
             // that v still points into the domain.
             m.grid.m_vec_x(3, 2, 0) = 0.8;
             m.grid.m_vec_x(3, 2, 1) = 0.6;
         },
         3, 1, 3, -1.2, 1.6, 0, 0.004, 0.0002},
        {"along the grid lines, bed", 0, 3, 3, 3, 1, 4.0, 0, 0, 0, none, 3, 3, 1, 0, 0, 2, 0.004,
         0.0002},
        {"normal to a sloping surface", 1, -3, 3, 3, 0, 4.0, 0, 0, 0,
         [](Model& m) {
             // The normal is read from layer Z although the values are stored at Z + 1. An outflow
             // follows it outwards: 2 * (0.6, 0, 0.8).
             m.grid.m_vec_z(3, 3, Z, 0) = 0.6;
             m.grid.m_vec_z(3, 3, Z, 2) = 0.8;
         },
         3, 3, Z + 1, 1.2, 0, 1.6, 0.004, 0.0002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box b;
        Model& m = b.m;
        c.prepare(m);
        // A preset of 9 shows that components expected to be zero are really written.
        m.flow.xvel(c.i, c.j, c.k) = m.flow.yvel(c.i, c.j, c.k) = m.flow.zvel(c.i, c.j, c.k) = 9.0;
        // A lone opening would fail the continuity check, so an equal discharge of the other type
        // is added. Its cell (5, 5) stays clear of cell (3, 3), also when both lie on side -1.
        b.add(c.type, c.side, c.a, c.a, c.b, c.b, c.Q, c.paralell, c.cx, c.cy, c.cz);
        // The opposite opening in a corner of the outflow end.
        b.add(1 - c.type, -1, Y, Y, Z, Z, c.Q);
        ASSERT_EQ(exitCodeOf([&] { openings(m); }), noExit);
        EXPECT_NEAR(m.flow.xvel(c.i, c.j, c.k), c.u, 1e-12);
        EXPECT_NEAR(m.flow.yvel(c.i, c.j, c.k), c.v, 1e-12);
        EXPECT_NEAR(m.flow.zvel(c.i, c.j, c.k), c.w, 1e-12);
        EXPECT_NEAR(m.flow.kinen(c.i, c.j, c.k), c.kin, 1e-12);
        EXPECT_NEAR(m.flow.epsilon(c.i, c.j, c.k), c.eps, 1e-12);
    }
}

TEST(Openings, JointOpeningsFillTheExchangeValuesOnly) {
    struct Case {
        int type;
        // Slot 0 is the mass flux, negative for inflow. Slot 1 is that flux times u, and slots 5
        // and 6 are 1000 * 0.004 and 1000 * 0.0002. For an outflow the slots after the first must
        // be overwritten with zero.
        double slot[7];
    };
    // One cell of 0.5 m2, Q = 1: F = 1000 kg/s, u = 2 m/s, k = 0.004 and
    // epsilon = 0.0002 (r = 2).
    const Case cases[] = {{0, {-1000, -2000, 0, 0, 0, 4, 0.2}}, {1, {1000, 0, 0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Box b(1);
        Model& m = b.m;
        m.input.MBSkjot[1] = 3;
        m.flow.MBFlow.fill(9.0);
        m.flow.xvel(3, 2, 2) = m.flow.xvel(4, 2, 2) = 0.7;
        b.add(c.type, 11, 2, 2, 2, 2, 1.0);
        if (c.type == 0)
            b.add(1, -1, 3, 3, 3, 3, 1.0);
        else
            b.add(0, 1, 3, 3, 3, 3, 1.0);
        ASSERT_EQ(exitCodeOf([&] { openings(m); }), noExit);
        for (int s = 0; s <= 6; ++s) EXPECT_DOUBLE_EQ(m.flow.MBFlow(1, s, 2, 2), c.slot[s]) << s;
        EXPECT_DOUBLE_EQ(m.flow.MBFlow(1, 0, 3, 3), 9.0);  // outside the opening
        EXPECT_DOUBLE_EQ(m.flow.xvel(3, 2, 2), 0.7);
        EXPECT_DOUBLE_EQ(m.flow.xvel(4, 2, 2), 0.7);
    }
}

// Each record has a single defect, and the log must name it by its position in IO. The last one
// has a direction at right angles to the face vector, so its projected area is zero.
TEST(Openings, OpeningsOutsideTheGridOrWithoutAreaAreRefused) {
    struct Case {
        const char* name;
        IORecord bad;
    };
    const Case cases[] = {
        {"joint reaching past the side", {0, 11, 2, Y + 1, 2, Z, 0, 0, 1.0, 0, 0, 0}},
        {"joint reaching past the top", {0, 11, 2, 3, 2, Z + 4, 0, 0, 1.0, 0, 0, 0}},
        {"joint that does not exist", {0, 12, 2, 3, 2, 3, 0, 0, 1.0, 0, 0, 0}},
        {"side face above the top", {0, 2, 2, 3, 2, Z + 1, 0, 0, 1.0, 0, 0, 0}},
        {"first index on the boundary layer", {0, 3, 1, 3, 2, 3, 0, 0, 1.0, 0, 0, 0}},
        {"side 5", {0, 5, 2, 3, 2, 3, 0, 0, 1.0, 0, 0, 0}},
        {"direction along the face", {0, 1, 2, 3, 2, 3, 2, 0, 1.0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box b(1);
        b.m.input.MBSkjot[1] = 3;
        b.m.input.IO[1] = c.bad;
        // Set before add, which then places the good outflow in IO[2]. Its discharge equals that
        // of the bad record, so an imbalance can't be what ends the run.
        b.m.input.IONo = 1;
        b.add(1, -1, 2, 3, 2, 3, 1.0);
        EXPECT_EQ(exitCodeOf([&] { openings(b.m); }), -1);
        EXPECT_NE(b.log().find("Error in G 7: for wall no: 1\n"), std::string::npos);
    }
}

// With FlagInZero = 0 the ends are cleared while the field is not yet initialized. Once
// FlagInitialized is set, the velocities at the ends must be kept.
TEST(Openings, OptionCClearsTheDefaultEndsOfAFirstField) {
    for (int initialized : {0, 1}) {
        SCOPED_TRACE(initialized);
        Box b;
        Model& m = b.m;
        m.input.FlagInZero = 0;
        m.flow.FlagInitialized = initialized;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) m.flow.xvel(1, j, k) = m.flow.xvel(X + 1, j, k) = 1.0;
        // Both openings lie in the bed and the surface, so no opening writes to the end cells
        // checked below.
        b.add(0, 3, 2, 2, 2, 2, 1.0);
        b.add(1, -3, 2, 2, 2, 2, 1.0);
        openings(m);
        const double expected = initialized ? 1.0 : 0.0;
        EXPECT_EQ(m.flow.xvel(1, 4, 4), expected);
        EXPECT_EQ(m.flow.xvel(X + 1, 4, 4), expected);
        EXPECT_EQ(b.log().find("Default inflow and outflow set to zero\n") != std::string::npos,
                  initialized == 0);
    }
}
