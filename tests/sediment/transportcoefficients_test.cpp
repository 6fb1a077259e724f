// Coefficients of the suspended-sediment equations.

#include <gtest/gtest.h>

#include <cmath>

#include "run/statusmonitor.h"
#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::countOf;
using tarno::test::makeSedimentBox;
using tarno::test::readFile;
using tarno::test::SedimentBox;

namespace {

// Checks the neighbour coefficients that coeffe_setup and coeffe_setup2 leave in m.scratch for
// small sediment boxes against values worked out by hand. The tests set up a box and its flow,
// flags or fall velocities, run the set-up and then read the arrays, the log or the status
// message. The horizontal coefficients can be read after coeffe_setup alone, as HorizontalFaces
// does, while at, ab and ap are read only once coeffe_setup2 has followed it. PecletCase supplies
// the diffusion strengths of the parameterised test, and powerLawWeight gives the expected
// reduction of diffusion by convection.
struct PecletCase {
    const char* name;
    double nu;     // eddy viscosity
    bool optionA;  // no horizontal diffusion
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const PecletCase& c, std::ostream* os) {
    *os << c.name;
}

class HorizontalFaces : public ::testing::TestWithParam<PecletCase> {};

// P is the ratio of flow to diffusion through a face and must be passed as a magnitude, since a
// negative P would give a weight above 1. The weight falls from 1 at P = 0 to 0 at P = 10 and
// stays there; P = 5 gives 0.5^5 = 0.03125.
double powerLawWeight(double P) {
    P = std::min(P, 20.0);
    return std::max(0.0, std::pow(1.0 - 0.1 * P, 5));
}

}  // namespace

TEST_P(HorizontalFaces, PowerLawWithUpwindEnds) {
    const PecletCase& c = GetParam();
    Model m;
    SedimentBox b;
    b.nu = c.nu;
    makeSedimentBox(m, b);
    if (c.optionA) m.input.FlagDiffNonVert = 0;
    coeffe_setup(m);
    // Faces of 1 m x 0.5 m, cells 1 m long: F = 0.25 m3/s, D = nu 0.5 / 1.
    const double F = 0.25, D = c.nu * 0.5;
    const double A = c.optionA ? 0.0 : powerLawWeight(F / D);
    for (int k = 2; k <= m.grid.znumber; ++k) {
        for (int i = 2; i <= m.grid.xnumber - 1; ++i) {
            // aw(i) and ae(i + 1) belong to the same face, between cells i and i + 1. Only the
            // downstream cell's coefficient carries F, so the two differ by exactly the flow. With
            // nu = 0.1, D = 0.05 and P = 5, which makes aw 0.0015625 and ae 0.2515625.
            EXPECT_FLOAT_EQ(m.scratch.aw(i, 3, k), D * A) << i;
            EXPECT_FLOAT_EQ(m.scratch.ae(i + 1, 3, k), D * A + F) << i;
        }
        // The inflow and outflow faces pass convection only.
        EXPECT_EQ(m.scratch.aw(1, 3, k), 0.0);
        EXPECT_FLOAT_EQ(m.scratch.ae(2, 3, k), F);
        EXPECT_EQ(m.scratch.aw(m.grid.xnumber, 3, k), 0.0);
        EXPECT_FLOAT_EQ(m.scratch.ae(m.grid.xnumber + 1, 3, k), F);
        // Side walls carry nothing; inner side faces diffusion only.
        EXPECT_EQ(m.scratch.an(3, 1, k), 0.0);
        EXPECT_EQ(m.scratch.as(3, m.grid.ynumber + 1, k), 0.0);
        const double Dy = c.nu * 0.5;
        // No flow crosses the side faces, so P is 0, the weight is 1 and the full Dy is left.
        EXPECT_FLOAT_EQ(m.scratch.an(3, 2, k), c.optionA ? 0.0 : Dy);
    }
}

// F / D is 0.5, 5 and 500 in the first three cases, with weights of about 0.774, 0.03125 and 0.
// option_A repeats the first viscosity with diffusion switched off. The names become part of the
// test names, which is why they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HorizontalFaces,
                         ::testing::Values(PecletCase{"peclet_0_5", 1.0, false},
                                           PecletCase{"peclet_5", 0.1, false},
                                           PecletCase{"peclet_above_20", 0.001, false},
                                           PecletCase{"option_A", 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerticalFaces, SettlingMakesTheUpperCellFeedTheLowerOne) {
    Model m;
    installStatusMonitor(m.runtime);
    SedimentBox b;
    b.L = 2;
    makeSedimentBox(m, b);
    m.input.FlagLegacySediment = 1;  // no exchange through the bed face
    // Class 1 does not settle and serves as the reference with plain diffusion; class 2 differs
    // from it by the fall velocity alone.
    m.input.fallvelo[1] = 0.0;
    m.input.fallvelo[2] = 0.02;
    coeffe_setup(m);
    coeffe_setup2(m);
    const int Z = m.grid.znumber;
    // Faces of 1 m2, cells 0.5 m high: D = nu / 0.5.
    const double D = 0.01 / 0.5;
    for (int k = 2; k <= Z - 1; ++k) {
        const double F = -0.02;  // settling through a face of 1 m2
        // Here P = 0.02 / 0.02 = 1 and the weight is 0.9^5 = 0.59049. F is negative for downward
        // transport, so -F adds 0.02 to at of the lower cell: at is 0.0318098 and ab of the cell
        // above is 0.0118098.
        const double A = powerLawWeight(std::fabs(F) / D);
        EXPECT_FLOAT_EQ(m.scratch.at(3, 3, k, 1), D);
        EXPECT_FLOAT_EQ(m.scratch.ab(3, 3, k + 1, 1), D);
        EXPECT_FLOAT_EQ(m.scratch.at(3, 3, k, 2), D * A - F);
        EXPECT_FLOAT_EQ(m.scratch.ab(3, 3, k + 1, 2), D * A);
    }
    // Nothing through the bed; at the surface only the settling term.
    EXPECT_EQ(m.scratch.ab(3, 3, 2, 2), 0.0);
    EXPECT_EQ(m.scratch.ab(3, 3, Z + 1, 2), 0.0);
    EXPECT_EQ(m.scratch.at(3, 3, Z, 1), 0.0);
    EXPECT_FLOAT_EQ(m.scratch.at(3, 3, Z, 2), 0.02);
    // an, as, ae and aw have no class index, so both classes share them and ap differs between
    // classes only through at and ab.
    for (int l = 1; l <= 2; ++l)
        EXPECT_DOUBLE_EQ(m.scratch.ap(3, 3, 3, l),
                         m.scratch.an(3, 3, 3) + m.scratch.as(3, 3, 3) + m.scratch.ae(3, 3, 3) +
                             m.scratch.aw(3, 3, 3) + m.scratch.at(3, 3, 3, l) +
                             m.scratch.ab(3, 3, 3, l));
    // A continuous water field passes the cell check everywhere.
    EXPECT_FALSE(contains(m.runtime.log.text(), "W.Cont"));
    EXPECT_EQ(m.runtime.mc_message.get(), "Have generated coeff. for size 2");
}

TEST(VerticalFaces, BrokenWaterContinuityIsLogged) {
    Model m;
    makeSedimentBox(m);
    // Face 3 lies between cells 3 and 4, so raising its flow by half leaves both out of balance.
    // The bed cell k = 2 is disturbed too; otherwise the absence of its message below would prove
    // nothing.
    for (int k = 2; k <= m.grid.znumber; ++k) m.flow.flow1(3, 3, k) *= 1.5;
    coeffe_setup(m);
    coeffe_setup2(m);
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, "Error, W.Cont, ap(3,3,3,1)/sum_nb = "));
    EXPECT_TRUE(contains(log, "aw, flow1, ae+ = "));
    // The bed cells are not checked.
    EXPECT_FALSE(contains(log, "Error, W.Cont, ap(3,3,2,1)"));
}

TEST(BlockedRegion, FacesClosedAndCellsPinned) {
    Model m;
    SedimentBox b;
    b.X = 10;
    b.Y = 8;
    makeSedimentBox(m, b);
    // The block is described twice, by this index range with both ends included and by kblok = 0
    // in each of its columns. Zeroing flow1 on faces 3 to 6 keeps water from crossing it
    // lengthwise.
    m.input.iblok1 = 4;
    m.input.iblok2 = 6;
    m.input.jblok1 = 4;
    m.input.jblok2 = 5;
    for (int i = 4; i <= 6; ++i)
        for (int j = 4; j <= 5; ++j) {
            m.grid.kblok(i, j) = 0;
            for (int k = 2; k <= m.grid.znumber; ++k) {
                m.flow.flow1(i - 1, j, k) = 0.0;
                m.flow.flow1(i, j, k) = 0.0;
            }
        }
    coeffe_setup(m);
    coeffe_setup2(m);
    for (int k = 2; k <= m.grid.znumber; ++k) {
        for (int j = 4; j <= 5; ++j) {
            EXPECT_EQ(m.scratch.aw(3, j, k), 0.0);
            EXPECT_EQ(m.scratch.ae(4, j, k), 0.0);
            EXPECT_EQ(m.scratch.ae(7, j, k), 0.0);
            EXPECT_EQ(m.scratch.aw(6, j, k), 0.0);
        }
        for (int i = 4; i <= 6; ++i) {
            EXPECT_EQ(m.scratch.an(i, 3, k), 0.0);
            EXPECT_EQ(m.scratch.as(i, 4, k), 0.0);
            EXPECT_EQ(m.scratch.as(i, 6, k), 0.0);
            EXPECT_EQ(m.scratch.an(i, 5, k), 0.0);
            // A diagonal this large makes the neighbour terms vanish when they are divided by it,
            // so the solver cannot move the cell's value.
            EXPECT_EQ(m.scratch.ap(i, 4, k, 1), 1e25);
        }
    }
    // The blocked cells are not checked; the cells beside them see the
    // broken flow of this crude field and are.
    const std::string log = m.runtime.log.text();
    for (int i = 4; i <= 6; ++i)
        for (int j = 4; j <= 5; ++j)
            EXPECT_FALSE(contains(log, "ap(" + std::to_string(i) + "," + std::to_string(j) + ","));
}

TEST(CentralCoefficient, ZeroStopsTheSetUp) {
    Model m;
    installStatusMonitor(m.runtime);
    SedimentBox b;
    b.nu = 0.0;
    b.u = 0.0;
    makeSedimentBox(m, b);
    m.input.fallvelo[1] = 0.0;
    // The loops start at 0 because the inflow face has index 1, outside the interior cells. With
    // no flow, diffusion or settling left, the neighbour coefficients sum to 0.
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j)
            for (int k = 0; k <= m.grid.znumber + 1; ++k) m.flow.flow1(i, j, k) = 0.0;
    coeffe_setup(m);
    coeffe_setup2(m);
    const std::string log = m.runtime.log.text();
    // Every interior cell would have a zero sum, so a single message shows that the set-up stopped
    // at the first one, (2,2,2) of class 1.
    EXPECT_EQ(countOf(log, "Error, ap("), 1);
    EXPECT_TRUE(contains(log, "Error, ap(2,2,2,1) = 0\n"));
    EXPECT_EQ(m.runtime.mc_message.get(), "ap(2,2,2,1) is zero");
}
