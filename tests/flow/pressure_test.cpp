// The pressure-correction equation and the SIMPLE corrections.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "support/boxgeometry.h"
#include "support/fieldloops.h"
#include "support/loglost.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::copyOf;
using test::forAll;
using test::forInterior;
using test::Numbers;

// Conductance of a face between cells P and N: the inverse coefficients are interpolated linearly,
// each weighted with the distance of the other cell, so the nearer one counts more. With dP = 1,
// dN = 3, invP = 0.001 and invN = 0.002 the face value is (0.002 + 0.003) / 4 = 0.00125, and A = 1
// gives C = 1.25. Swapping P and N changes nothing, which lets one value serve the coefficients on
// both sides.
double faceC(double A, double dP, double dN, double invP, double invN) {
    return 1000.0 * A * A * (dP * invN + dN * invP) / (dP + dN);
}

// The pressure relaxation of the corrections (K 3's default).
constexpr double kRelaxPressure = 0.2;

// Holds the model and the steps around the two routines under test. build comes first because it
// creates the arrays, then the fluxes are set. pressure_correction has to run before
// solveAndCorrect, which sums the coefficients it leaves in scratch. SimpleCorrections can also be
// called alone with a p' made by the test.
class PressureTest : public ::testing::Test {
  protected:
    // A non-uniform box with varying inverse centre coefficients, random
    // velocities and pressure.
    void build(int mbNo = 0, int X = 6, int Y = 5, int Z = 5) {
        m.input.MBNo = mbNo;
        test::makeBoxModel(m, folder, X, Y, Z, 1.0, 1.0, 1.0);
        // A fixed seed, so each run sees the same numbers and the tolerances below are met or
        // missed reproducibly.
        Numbers rnd(21);
        std::vector<double> h[3];
        const int n[3] = {X, Y, Z};
        for (int d = 0; d < 3; ++d)
            for (int q = 0; q <= n[d] + 1; ++q) h[d].push_back(rnd.next(0.5, 1.5));
        test::setBoxGeometry(m, h[0], h[1], h[2]);
        // Boundary cells are filled as well. The inverse coefficients stay positive, between 0.001
        // and 0.002, so that every open face has a positive conductance.
        forAll(m.scratch.invAP, [&](int i, int j, int k) {
            m.scratch.invAP(i, j, k) = rnd.next(1e-3, 2e-3);
            m.flow.Pres(i, j, k) = rnd.next(-5.0, 5.0);
        });
        for (Array3d* v : {&m.flow.xvel, &m.flow.yvel, &m.flow.zvel})
            forAll(*v, [&](int i, int j, int k) { (*v)(i, j, k) = rnd.next(-1.0, 1.0); });
    }

    // Fluxes with random interior values and the same discharge through
    // inflow and outflow face of every (j, k): the imbalances sum to zero.
    void randomFluxes(unsigned seed) {
        Numbers rnd(seed);
        const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
        // The fluxes on the sides, the bed and the surface stay zero, as the loops below write to
        // inner faces of flow2 and flow3.
        m.flow.flow1.fill(0.0);
        m.flow.flow2.fill(0.0);
        m.flow.flow3.fill(0.0);
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                const double q = rnd.next(0.5, 1.5);
                // What enters a row at face 1 leaves it at face X. Summed over all cells the inner
                // fluxes cancel in pairs, so the sources add up to zero. Without that the p'
                // equation, which has no coefficient on the outer faces, would have no solution.
                m.flow.flow1(1, j, k) = m.flow.flow1(X, j, k) = q;
                for (int i = 2; i <= X - 1; ++i) m.flow.flow1(i, j, k) = rnd.next(-1.0, 2.0);
            }
        for (int i = 2; i <= X; ++i)
            for (int k = 2; k <= Z; ++k)
                for (int j = 2; j <= Y - 1; ++j) m.flow.flow2(i, j, k) = rnd.next(-1.0, 1.0);
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z - 1; ++k) m.flow.flow3(i, j, k) = rnd.next(-1.0, 1.0);
    }

    // Face i lies between cells i and i + 1, so a cell owns the face on its upper side and borrows
    // the lower one from its neighbour. A positive result means that more leaves than enters: 3
    // out through face i and 2 in through face i - 1 give 1.
    double netOutflow(int i, int j, int k) const {
        return m.flow.flow1(i, j, k) - m.flow.flow1(i - 1, j, k) + m.flow.flow2(i, j, k) -
               m.flow.flow2(i, j - 1, k) + m.flow.flow3(i, j, k) - m.flow.flow3(i, j, k - 1);
    }

    // The caller's part of the step: centre coefficient, p' from zero, the
    // solver, then the corrections.
    void solveAndCorrect(int calls) {
        // With the centre coefficient equal to the sum of its six neighbours, a constant p'
        // satisfies the equation without source, so the level of p' is free.
        forInterior(m, [&](int i, int j, int k) {
            m.scratch.wap(i, j, k) = m.scratch.ae(i, j, k) + m.scratch.aw(i, j, k) +
                                     m.scratch.an(i, j, k) + m.scratch.as(i, j, k) +
                                     m.scratch.wat(i, j, k) + m.scratch.wab(i, j, k);
        });
        m.flow.pcorr.fill(0.0);
        for (int n = 0; n < calls; ++n) WaterGaussSeidel(m, m.flow.pcorr);
        // Changes the fluxes, velocities and pressure of the model in place, so tests that compare
        // must take their copies before.
        SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);
    }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
};

// The index directions need care: aw belongs to the face towards i + 1 and ae to the one towards i
// - 1, whereas an and wat belong to j + 1 and k + 1, and as and wab to the lower faces.
TEST_F(PressureTest, CoefficientsAreTheFaceConductancesOnBothSides) {
    build();
    // The sign tells which side of the cell is walled: 1 the lower face, -1 the upper one. So the
    // three walls clear ae, an and wab of their own cells.
    m.grid.WallI(3, 3, 3) = 1;
    m.grid.WallJ(4, 2, 4) = -1;
    m.grid.WallK(5, 4, 3) = 1;
    pressure_correction(m);
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    forInterior(m, [&](int i, int j, int k) {
        SCOPED_TRACE(::testing::Message() << i << " " << j << " " << k);
        if (i < X) {
            const double C = faceC(m.grid.m_ar_x(i, j, k), m.grid.m_dist_x(i, j, k),
                                   m.grid.m_dist_x(i + 1, j, k), m.scratch.invAP(i, j, k),
                                   m.scratch.invAP(i + 1, j, k));
            // No exception for the wall here: cell (2, 3, 3) keeps its coefficient although its
            // neighbour (3, 3, 3) has the wall on the same face. The same holds for as(4, 3, 4)
            // and wat(5, 4, 2) below.
            EXPECT_DOUBLE_EQ(m.scratch.aw(i, j, k), C);
            if (!(i + 1 == 3 && j == 3 && k == 3)) {
                // Compared exactly: both cells must hold the same number, or what one cell gives
                // the other would not receive.
                EXPECT_EQ(m.scratch.ae(i + 1, j, k), m.scratch.aw(i, j, k));
            }
        }
        if (j < Y) {
            const double C = faceC(m.grid.m_ar_y(i, j, k), m.grid.m_dist_y(i, j, k),
                                   m.grid.m_dist_y(i, j + 1, k), m.scratch.invAP(i, j, k),
                                   m.scratch.invAP(i, j + 1, k));
            if (!(i == 4 && j == 2 && k == 4)) {
                EXPECT_DOUBLE_EQ(m.scratch.an(i, j, k), C);
            }
            EXPECT_DOUBLE_EQ(m.scratch.as(i, j + 1, k), C);
        }
        if (k < Z) {
            const double C = faceC(m.grid.m_ar_z(i, j, k), m.grid.m_dist_z(i, j, k),
                                   m.grid.m_dist_z(i, j, k + 1), m.scratch.invAP(i, j, k),
                                   m.scratch.invAP(i, j, k + 1));
            EXPECT_DOUBLE_EQ(m.scratch.wat(i, j, k), C);
            if (!(i == 5 && j == 4 && k + 1 == 3)) {
                EXPECT_DOUBLE_EQ(m.scratch.wab(i, j, k + 1), C);
            }
        }
        // Inflow, outflow, side, bed and surface faces carry no correction.
        if (i == 2) {
            EXPECT_EQ(m.scratch.ae(i, j, k), 0.0);
        }
        if (i == X) {
            EXPECT_EQ(m.scratch.aw(i, j, k), 0.0);
        }
        if (j == 2) {
            EXPECT_EQ(m.scratch.as(i, j, k), 0.0);
        }
        if (j == Y) {
            EXPECT_EQ(m.scratch.an(i, j, k), 0.0);
        }
        if (k == 2) {
            EXPECT_EQ(m.scratch.wab(i, j, k), 0.0);
        }
        if (k == Z) {
            EXPECT_EQ(m.scratch.wat(i, j, k), 0.0);
        }
    });
    // The three coefficients that the loop left out.
    EXPECT_EQ(m.scratch.ae(3, 3, 3), 0.0);
    EXPECT_EQ(m.scratch.an(4, 2, 4), 0.0);
    EXPECT_EQ(m.scratch.wab(5, 4, 3), 0.0);
}

// The source is positive where more enters than leaves: 1.5 in and 1 out give 0.5, which raises p'
// in that cell and drives the surplus out. The small tolerance allows for another order of
// summation.
TEST_F(PressureTest, SourceIsTheMassImbalance) {
    build();
    randomFluxes(22);
    pressure_correction(m);
    forInterior(m, [&](int i, int j, int k) {
        EXPECT_NEAR(m.scratch.source(i, j, k), -netOutflow(i, j, k), 1e-14)
            << i << " " << j << " " << k;
    });
}

// Fluxes from a stream function (integers, so that the balance is exact)
// plus a uniform vertical through-flow conserve mass in every cell: no
// source, no correction, nothing changes.
TEST_F(PressureTest, FieldThatConservesMassIsLeftUnchanged) {
    build();
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    // Whole numbers from -3 to 3, for example (3 + 5) % 7 - 3 = -2 at (1, 1). Their differences
    // are exact in a double.
    auto psi = [](int i, int j) { return static_cast<double>((3 * i + 5 * j * j) % 7 - 3); };
    for (int k = 1; k <= Z; ++k)
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                // With fluxes taken as differences of psi along the face, each corner value of a
                // cell occurs twice with opposite sign in its balance and drops out.
                if (j >= 2) m.flow.flow1(i, j, k) = psi(i, j) - psi(i, j - 1);
                if (i >= 2) m.flow.flow2(i, j, k) = -(psi(i, j) - psi(i - 1, j));
                // Also set at k = 1 and k = Z, so that what enters the bottom cell through the bed
                // passes every layer and leaves through the surface.
                m.flow.flow3(i, j, k) = 2.0;
            }
    const std::vector<double> f1 = copyOf(m.flow.flow1), f2 = copyOf(m.flow.flow2),
                              f3 = copyOf(m.flow.flow3);
    const std::vector<double> u = copyOf(m.flow.xvel), v = copyOf(m.flow.yvel),
                              w = copyOf(m.flow.zvel);
    const std::vector<double> p = copyOf(m.flow.Pres);
    pressure_correction(m);
    forInterior(m, [&](int i, int j, int k) { EXPECT_EQ(m.scratch.source(i, j, k), 0.0); });
    // A few calls are enough: from p' = 0 with no source each update gives zero again.
    solveAndCorrect(5);
    double pmax = 0.0;
    forAll(m.flow.pcorr,
           [&](int i, int j, int k) { pmax = std::max(pmax, std::fabs(m.flow.pcorr(i, j, k))); });
    EXPECT_EQ(pmax, 0.0);
    // Exact comparison is allowed because each correction is a product with a zero difference of
    // p', and adding zero leaves a double as it was.
    EXPECT_TRUE(copyOf(m.flow.flow1) == f1);
    EXPECT_TRUE(copyOf(m.flow.flow2) == f2);
    EXPECT_TRUE(copyOf(m.flow.flow3) == f3);
    EXPECT_TRUE(copyOf(m.flow.xvel) == u);
    EXPECT_TRUE(copyOf(m.flow.yvel) == v);
    EXPECT_TRUE(copyOf(m.flow.zvel) == w);
    EXPECT_TRUE(copyOf(m.flow.Pres) == p);
}

// Solving the p' equation to the end and correcting gives fluxes that
// conserve mass in every cell: that is what the equation is made for.
TEST_F(PressureTest, SolvedCorrectionRemovesTheImbalance) {
    build();
    randomFluxes(23);
    pressure_correction(m);
    double before = 0.0;
    forInterior(m, [&](int i, int j, int k) {
        before = std::max(before, std::fabs(m.scratch.source(i, j, k)));
    });
    // Many calls, so that the iteration error no longer shows in the fluxes. The coefficients are
    // not rebuilt in between.
    solveAndCorrect(400);
    double after = 0.0;
    forInterior(
        m, [&](int i, int j, int k) { after = std::max(after, std::fabs(netOutflow(i, j, k))); });
    // Guards against an empty test: fluxes that were balanced from the start would pass the next
    // check without any correction.
    EXPECT_GT(before, 0.1);
    // netOutflow reads the corrected fluxes, so this holds only if SimpleCorrections uses the same
    // conductances as the equation that was solved.
    EXPECT_LT(after, 1e-9);
}

// A given p': the flux of every interior face changes by C times the p'
// drop across it, boundary and wall faces keep theirs, the velocities follow
// the one-sided or central p' differences, the pressure moves by the
// relaxed p' relative to cell (2, 2, 2).
TEST_F(PressureTest, CorrectionsFollowTheGivenPressureCorrection) {
    build();
    randomFluxes(24);
    // The value -1 walls the upper face of cell 4, the one whose flux is flow1(4, 3, 3). That flux
    // is set to zero to match and has to stay zero.
    m.grid.WallI(4, 3, 3) = -1;  // a wall on the face of node line 4
    m.flow.flow1(4, 3, 3) = 0.0;
    Numbers rnd(25);
    forAll(m.flow.pcorr, [&](int i, int j, int k) { m.flow.pcorr(i, j, k) = rnd.next(-1.0, 1.0); });
    const Array3d& p = m.flow.pcorr;
    const std::vector<double> f1 = copyOf(m.flow.flow1), f2 = copyOf(m.flow.flow2),
                              f3 = copyOf(m.flow.flow3);
    const std::vector<double> u = copyOf(m.flow.xvel), v = copyOf(m.flow.yvel),
                              w = copyOf(m.flow.zvel);
    const std::vector<double> pres = copyOf(m.flow.Pres);
    auto old = [](const std::vector<double>& s, const Array3d& a, int i, int j, int k) {
        // The offset of the element within the array finds the same element in the flat copy, so
        // the test needn't know the storage order.
        return s[static_cast<std::size_t>(&a(i, j, k) - a.data())];
    };
    // Called without pressure_correction before it: the corrections must find the conductances
    // from invAP and the geometry, not from coefficients left in scratch.
    SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);

    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            // The discharge through the inflow and outflow faces is prescribed and must come back
            // unchanged to the last bit.
            for (int i : {1, X}) EXPECT_EQ(m.flow.flow1(i, j, k), old(f1, m.flow.flow1, i, j, k));
            for (int i = 2; i <= X - 1; ++i) {
                const double C = faceC(m.grid.m_ar_x(i, j, k), m.grid.m_dist_x(i, j, k),
                                       m.grid.m_dist_x(i + 1, j, k), m.scratch.invAP(i, j, k),
                                       m.scratch.invAP(i + 1, j, k));
                // The flux grows towards the lower p': with C = 1.25 and p' of 0.4 and -0.4 on the
                // two sides it rises by 1.25 * 0.8 = 1.
                const double expected =
                    (i == 4 && j == 3 && k == 3)
                        ? 0.0
                        : old(f1, m.flow.flow1, i, j, k) + C * (p(i, j, k) - p(i + 1, j, k));
                EXPECT_NEAR(m.flow.flow1(i, j, k), expected, 1e-13) << i << " " << j << " " << k;
            }
        }
    for (int i = 2; i <= X; ++i)
        for (int k = 2; k <= Z; ++k)
            for (int j = 2; j <= Y - 1; ++j) {
                const double C = faceC(m.grid.m_ar_y(i, j, k), m.grid.m_dist_y(i, j, k),
                                       m.grid.m_dist_y(i, j + 1, k), m.scratch.invAP(i, j, k),
                                       m.scratch.invAP(i, j + 1, k));
                EXPECT_NEAR(m.flow.flow2(i, j, k),
                            old(f2, m.flow.flow2, i, j, k) + C * (p(i, j, k) - p(i, j + 1, k)),
                            1e-13);
            }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            EXPECT_EQ(m.flow.flow3(i, j, 1), old(f3, m.flow.flow3, i, j, 1));
            EXPECT_EQ(m.flow.flow3(i, j, Z), old(f3, m.flow.flow3, i, j, Z));
        }

    // Velocities: box cells have base vectors along the axes, so each
    // component follows its own p' difference, C A^2 invAP / V.
    auto diff = [&](int q, int n, double lo, double c, double hi, int wall) {
        // Next to a boundary or a wall the difference is taken on the open side and not halved.
        // For the values 1, 2 and 4 the lower side closed gives 2, the upper side closed 1, and
        // neither closed 1.5.
        if (wall == 1 || q == 2) return hi - c;
        if (wall == -1 || q == n) return c - lo;
        return 0.5 * (hi - lo);
    };
    forInterior(m, [&](int i, int j, int k) {
        SCOPED_TRACE(::testing::Message() << i << " " << j << " " << k);
        // The wall flag of the cell itself decides. Cell (5, 3, 3), on the far side of the same
        // wall, has no flag and therefore uses the central difference. In j and k no walls are
        // set, hence the zeros.
        const double di =
            diff(i, X, p(i - 1, j, k), p(i, j, k), p(i + 1, j, k), m.grid.WallI(i, j, k));
        const double dj = diff(j, Y, p(i, j - 1, k), p(i, j, k), p(i, j + 1, k), 0);
        const double dk = diff(k, Z, p(i, j, k - 1), p(i, j, k), p(i, j, k + 1), 0);
        const double ax = 0.5 * (m.grid.m_ar_x(i - 1, j, k) + m.grid.m_ar_x(i, j, k));
        const double ay = 0.5 * (m.grid.m_ar_y(i, j - 1, k) + m.grid.m_ar_y(i, j, k));
        const double az = 0.5 * (m.grid.m_ar_z(i, j, k - 1) + m.grid.m_ar_z(i, j, k));
        // m_dist_z is half the cell height, so twice its product with the plan area is the volume.
        const double V = 2.0 * m.grid.m_armap(i, j) * m.grid.m_dist_z(i, j, k);
        const double inv = m.scratch.invAP(i, j, k);
        // The minus sign slows the flow where p' rises along the axis, in line with the flux
        // correction.
        EXPECT_NEAR(m.flow.xvel(i, j, k),
                    old(u, m.flow.xvel, i, j, k) - inv * ax * ax * m.grid.dx1(i, j) * di / V,
                    1e-14);
        EXPECT_NEAR(m.flow.yvel(i, j, k),
                    old(v, m.flow.yvel, i, j, k) - inv * ay * ay * m.grid.dy2(i, j) * dj / V,
                    1e-14);
        EXPECT_NEAR(m.flow.zvel(i, j, k),
                    old(w, m.flow.zvel, i, j, k) - inv * az * az * m.grid.dz3(i, j, k) * dk / V,
                    1e-14);
        // Subtracting p'(2, 2, 2) fixes the free level of the pressure, and cell (2, 2, 2) keeps
        // its own value. With p' = 0.5 here and -0.5 there the pressure rises by 0.2 * 1 = 0.2.
        EXPECT_NEAR(m.flow.Pres(i, j, k),
                    old(pres, m.flow.Pres, i, j, k) + 0.2 * (p(i, j, k) - p(2, 2, 2)), 1e-14);
    });
}

// The equation leaves the level of p' open, so a constant must have no effect. The differences
// 0.75 - 0.75 are exactly zero, including the one against the reference cell, so the copies are
// compared bit by bit.
TEST_F(PressureTest, UniformCorrectionChangesNothing) {
    build();
    randomFluxes(26);
    m.flow.pcorr.fill(0.75);
    const std::vector<double> f1 = copyOf(m.flow.flow1), f2 = copyOf(m.flow.flow2),
                              f3 = copyOf(m.flow.flow3);
    const std::vector<double> u = copyOf(m.flow.xvel), w = copyOf(m.flow.zvel),
                              p = copyOf(m.flow.Pres);
    SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);
    EXPECT_TRUE(copyOf(m.flow.flow1) == f1);
    EXPECT_TRUE(copyOf(m.flow.flow2) == f2);
    EXPECT_TRUE(copyOf(m.flow.flow3) == f3);
    EXPECT_TRUE(copyOf(m.flow.xvel) == u);
    EXPECT_TRUE(copyOf(m.flow.zvel) == w);
    EXPECT_TRUE(copyOf(m.flow.Pres) == p);
}

// One joint: node line 5, the branch starting at cross-section 6 attached
// to side j = 1 of cross-sections 2..5 (cell (6, j) faces (j, 2)).
class JointTest : public PressureTest {
  protected:
    // Joint 1 is entered both ways, as the node line of the joint and as the joint of the node
    // line. The two maps must be inverse to each other: branch cell (6, 4) points to main cell (4,
    // 2), and cross-section 4 points back to (6, 4).
    void SetUp() override {
        build(1, 8, 5, 5);
        m.input.MBSkjot[1] = 5;
        m.grid.ISkjotMB(5) = 1;
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            m.grid.Pi1MultiBlock(6, j, 0) = j;
            m.grid.Pi1MultiBlock(6, j, 1) = 2;
            m.grid.Pj1MultiBlock(j, 0) = 6;
            m.grid.Pj1MultiBlock(j, 1) = j;
        }
    }

    // The index i is the cross-section in the main channel and at the same time the j of the
    // branch cell. The face is the side face of the main channel, with the half width of the main
    // cell in y and that of the branch cell in x.
    double jointC(int i, int k) {
        return faceC(m.grid.m_ar_y(i, 1, k), m.grid.m_dist_y(i, 2, k), m.grid.m_dist_x(6, i, k),
                     m.scratch.invAP(i, 2, k), m.scratch.invAP(6, i, k));
    }
};

TEST_F(JointTest, CouplesTheBranchToTheSideOfTheMainChannel) {
    randomFluxes(27);
    // randomFluxes leaves these side faces at zero, so a source that ignored them would not be
    // noticed. The values differ from face to face to reveal a wrong index.
    for (int i = 2; i <= 5; ++i)
        for (int k = 2; k <= m.grid.znumber; ++k) m.flow.flow2(i, 1, k) = 0.1 * i + 0.01 * k;
    pressure_correction(m);
    for (int i = 2; i <= 5; ++i)
        for (int k = 2; k <= m.grid.znumber; ++k) {
            SCOPED_TRACE(::testing::Message() << i << " " << k);
            // The lower j coefficient of the main cell and the lower i coefficient of the branch
            // cell describe one shared face, so both must equal the same conductance.
            EXPECT_DOUBLE_EQ(m.scratch.as(i, 2, k), jointC(i, k));
            EXPECT_DOUBLE_EQ(m.scratch.ae(6, i, k), jointC(i, k));
            // The branch cell has the joint face instead of its face on
            // node line 5.
            const double expected =
                -(m.flow.flow1(6, i, k) + m.flow.flow2(i, 1, k) + m.flow.flow2(6, i, k) -
                  m.flow.flow2(6, i - 1, k) + m.flow.flow3(6, i, k) - m.flow.flow3(6, i, k - 1));
            // A positive flow2(i, 1, k) runs into the main channel and hence out of the branch,
            // which is why it is added like the other outgoing fluxes.
            EXPECT_DOUBLE_EQ(m.scratch.source(6, i, k), expected);
        }
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) EXPECT_EQ(m.scratch.aw(5, j, k), 0.0);
}

TEST_F(JointTest, CorrectsTheJointFacesAndKeepsTheOpeningFlux) {
    randomFluxes(28);
    Numbers rnd(29);
    forAll(m.flow.pcorr, [&](int i, int j, int k) { m.flow.pcorr(i, j, k) = rnd.next(-1.0, 1.0); });
    // An opening on the joint whose ranges reach beyond the grid.
    m.input.IONo = 1;
    // Side 11 stands for joint 1.
    m.input.IO[1].side = 11;
    m.input.IO[1].a1 = 2;
    // With Y = 5 this is 9, and b2 is 9 too. The copy has to stop at the last interior cell, as
    // the checks below expect.
    m.input.IO[1].a2 = m.grid.ynumber + 4;
    m.input.IO[1].b1 = 3;
    m.input.IO[1].b2 = m.grid.znumber + 4;
    for (int a = 0; a <= m.grid.ynumber + 1; ++a)
        for (int b = 0; b <= m.grid.znumber + 1; ++b)
            m.flow.MBFlow(1, 0, a, b) = 10.0 + a + 0.1 * b;
    const std::vector<double> f1 = copyOf(m.flow.flow1), f2 = copyOf(m.flow.flow2);
    const Array3d& p = m.flow.pcorr;
    SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);
    for (int i = 2; i <= 5; ++i)
        for (int k = 2; k <= m.grid.znumber; ++k) {
            const double old =
                f2[static_cast<std::size_t>(&m.flow.flow2(i, 1, k) - m.flow.flow2.data())];
            // Positive from the branch to the main channel, so a higher p' in the branch cell adds
            // to the flux.
            EXPECT_NEAR(m.flow.flow2(i, 1, k), old + jointC(i, k) * (p(6, i, k) - p(i, 2, k)),
                        1e-13);
        }
    // Starts at 1 to include the boundary layers, which must keep their old flux.
    for (int a = 1; a <= m.grid.ynumber; ++a)
        for (int b = 1; b <= m.grid.znumber; ++b) {
            const double old =
                f1[static_cast<std::size_t>(&m.flow.flow1(5, a, b) - m.flow.flow1.data())];
            const bool opening = a >= 2 && b >= 3;
            if (opening) {
                // The flux of the opening is taken over from slot 0 of MBFlow as it stands,
                // without a p' correction on top, so the discharge given for the opening is kept.
                EXPECT_EQ(m.flow.flow1(5, a, b), m.flow.MBFlow(1, 0, a, b)) << a << " " << b;
            } else if (a >= 2 && b >= 2) {
                // Outside the opening the joint line is corrected like any
                // interior node line.
                const double C = faceC(m.grid.m_ar_x(5, a, b), m.grid.m_dist_x(5, a, b),
                                       m.grid.m_dist_x(6, a, b), m.scratch.invAP(5, a, b),
                                       m.scratch.invAP(6, a, b));
                EXPECT_NEAR(m.flow.flow1(5, a, b), old + C * (p(5, a, b) - p(6, a, b)), 1e-13);
            } else {
                EXPECT_EQ(m.flow.flow1(5, a, b), old) << a << " " << b;
            }
        }
}

// Three cells next to the joint are checked, each of which would use another neighbour or another
// difference if it were treated as an ordinary cell.
TEST_F(JointTest, VelocityCorrectionsReachAcrossTheJoint) {
    Numbers rnd(30);
    forAll(m.flow.pcorr, [&](int i, int j, int k) { m.flow.pcorr(i, j, k) = rnd.next(-1.0, 1.0); });
    const Array3d& p = m.flow.pcorr;
    const std::vector<double> u = copyOf(m.flow.xvel), v = copyOf(m.flow.yvel);
    auto old = [](const std::vector<double>& s, const Array3d& a, int i, int j, int k) {
        return s[static_cast<std::size_t>(&a(i, j, k) - a.data())];
    };
    SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);
    const int k = 3;
    auto volume = [&](int i, int j) {
        // The surface area times the vertical component of its unit vector is the plan area, and
        // twice m_dist_z is the cell height.
        return 2.0 * m.grid.m_ar_z(i, j, k) * m.grid.m_vec_z(i, j, k, 2) * m.grid.m_dist_z(i, j, k);
    };
    // Branch cell (6, 3): its upstream neighbour is the main-channel cell
    // (3, 2), across the side face of that cross-section.
    {
        // Central, since the branch cell has a neighbour on both sides. The mean area likewise
        // combines the side face of the main channel with the branch cell's own face at i = 6.
        const double di = 0.5 * (p(7, 3, k) - p(3, 2, k));
        const double ax = 0.5 * (m.grid.m_ar_y(3, 1, k) + m.grid.m_ar_x(6, 3, k));
        EXPECT_NEAR(m.flow.xvel(6, 3, k),
                    old(u, m.flow.xvel, 6, 3, k) -
                        m.scratch.invAP(6, 3, k) * ax * ax * m.grid.dx1(6, 3) * di / volume(6, 3),
                    1e-14);
    }
    // Cell (5, 3) lies in front of the joint line: backward difference.
    {
        // Cell (6, 3) has the next index but is no neighbour, so its p' must not enter. The
        // difference is not halved, as at an outflow end.
        const double di = p(5, 3, k) - p(4, 3, k);
        const double ax = 0.5 * (m.grid.m_ar_x(4, 3, k) + m.grid.m_ar_x(5, 3, k));
        EXPECT_NEAR(m.flow.xvel(5, 3, k),
                    old(u, m.flow.xvel, 5, 3, k) -
                        m.scratch.invAP(5, 3, k) * ax * ax * m.grid.dx1(5, 3) * di / volume(5, 3),
                    1e-14);
    }
    // Cell (4, 2) has the branch cell (6, 4) beyond its side j = 1.
    {
        // Without the joint a cell at j = 2 would use the forward difference p(4, 3) - p(4, 2).
        // With it the difference is central and the branch cell takes the lower place.
        const double dj = 0.5 * (p(4, 3, k) - p(6, 4, k));
        const double ay = 0.5 * (m.grid.m_ar_y(4, 1, k) + m.grid.m_ar_y(4, 2, k));
        EXPECT_NEAR(m.flow.yvel(4, 2, k),
                    old(v, m.flow.yvel, 4, 2, k) -
                        m.scratch.invAP(4, 2, k) * ay * ay * m.grid.dy2(4, 2) * dj / volume(4, 2),
                    1e-14);
    }
}

// Without the log both routines do their work.
TEST_F(PressureTest, WithoutTheLogTheWorkIsDone) {
    test::TempDir dir;
    // Must be set before build, which hands the folder to the model.
    folder = dir.path();
    build();
    randomFluxes(31);
    // Marker values: if they are still there after the call, pressure_correction has not filled
    // the arrays.
    m.scratch.ae.fill(3.0);
    m.scratch.source.fill(4.0);
    m.flow.pcorr.fill(0.0);
    m.flow.pcorr(3, 3, 3) = 1.0;
    const std::vector<double> f1 = copyOf(m.flow.flow1), p = copyOf(m.flow.Pres);
    // A folder that is not there, so any attempt to open the log from here on would fail.
    m.workdir = dir.file("missing");
    pressure_correction(m);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.scratch.ae(3, 3, 3), 3.0);
    EXPECT_NE(m.scratch.source(3, 3, 3), 4.0);
    // Set again so that the corrections start from a known p' whatever the call before has done to
    // it.
    m.flow.pcorr.fill(0.0);
    m.flow.pcorr(3, 3, 3) = 1.0;
    SimpleCorrections(m, m.flow.pcorr, kRelaxPressure);
    // The single peak is enough for both checks: it drives flux out of cell (3, 3, 3) and raises
    // its pressure by 0.2 against the reference cell, where p' is zero.
    EXPECT_FALSE(copyOf(m.flow.flow1) == f1);
    EXPECT_FALSE(copyOf(m.flow.Pres) == p);
    EXPECT_FALSE(test::logLost(m));
}

}  // namespace
}  // namespace tarno
