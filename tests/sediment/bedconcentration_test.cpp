// Bed concentrations of the seven formulas on one water column.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::exitCodeOf;
using tarno::test::makeSedimentBox;
using tarno::test::noExit;
using tarno::test::readFile;
using tarno::test::SedimentBox;

namespace {

// Three cells of 0.5 m over the bed (depth 1.5 m, reference level 0.25 m),
// shear stress 2 N/m2, Strickler 40, sand of 0.5 mm falling at 7 cm/s.
void makeColumn(Model& m, char letter, double w = 0.07, double size = 0.0005) {
    SedimentBox b;
    b.Z = 4;
    makeSedimentBox(m, b);
    m.input.SedimentFormula = letter;
    m.input.manning = 40.0;
    m.input.density = 2.65;
    m.input.shieldscoeff = 0.047;
    m.input.gsize[1] = size;
    m.input.fallvelo[1] = w;
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j) {
            m.sediment.bedshear(i, j) = 2.0;
            m.grid.blevel(i, j) = 0.25;
            for (int k = 2; k <= m.grid.znumber; ++k) m.grid.m_dist_z(i, j, k) = 0.25;
        }
}

void runFormula(Model& m) {
    if (m.input.SedimentFormula == 'R')
        concRijn(m);
    else
        concEngelund(m);
}

struct FormulaCase {
    char letter;
    double expected;   // volume concentration at the reference level
    double tolerance;  // relative
};

void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << c.letter;
}

class Formula : public ::testing::TestWithParam<FormulaCase> {};

}  // namespace

// Expected values worked out by hand (step by step in double precision) from
// the formulas: van Rijn's reference concentration, Engelund-Hansen,
// Einstein's bed load over the bed cell, Ackers-White (Dgr = 12.65,
// G = 0.66), Shen-Hung, Yang (V = 0.611 m/s above Vcr = 0.104 m/s) and
// Meyer-Peter-Mueller, each spread over the Rouse integral of the column.
TEST_P(Formula, OneColumnGivesTheWorkedValue) {
    const FormulaCase& c = GetParam();
    Model m;
    makeColumn(m, c.letter);
    runFormula(m);
    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            EXPECT_NEAR(m.sediment.conc(i, j, 0, 1), c.expected, c.tolerance * c.expected)
                << i << " " << j;
}

INSTANTIATE_TEST_SUITE_P(Letters, Formula,
                         ::testing::Values(FormulaCase{'R', 0.00012315000093129116, 1e-9},
                                           FormulaCase{'E', 1.310764470490594e-07, 1e-9},
                                           FormulaCase{'I', 1.4245874144406459e-08, 1e-9},
                                           FormulaCase{'A', 9.928807268593865e-05, 1e-9},
                                           // The polynomial in Y^0.0075 cancels
                                           // five digits.
                                           FormulaCase{'S', 1.5459786641637563e-05, 1e-5},
                                           FormulaCase{'Y', 9.529816768106721e-05, 1e-9},
                                           FormulaCase{'M', 3.311520290827457e-07, 1e-9}),
                         [](const auto& info) { return std::string(1, info.param.letter); });

TEST(FormulaLimits, NoExcessShearGivesNothing) {
    for (char letter : std::string("RIASYM")) {
        Model m;
        makeColumn(m, letter);
        // Critical stress of 0.5 mm sand is 0.38 N/m2.
        for (int i = 0; i <= m.grid.xnumber + 1; ++i)
            for (int j = 0; j <= m.grid.ynumber + 1; ++j) m.sediment.bedshear(i, j) = 0.3;
        runFormula(m);
        EXPECT_EQ(m.sediment.conc(3, 3, 0, 1), 0.0) << letter;
    }
}

TEST(FormulaLimits, YangAtOrBelowTheCriticalVelocityGivesNoTransport) {
    // Fall velocities of 0.5 and 0.42 m/s raise the critical velocity to
    // 0.74 and 0.62 m/s, above the mean velocity of 0.611 m/s.
    for (double w : {0.5, 0.42}) {
        Model m;
        makeColumn(m, 'Y', w);
        concEngelund(m);
        EXPECT_EQ(m.sediment.conc(3, 3, 0, 1), 0.0) << w;
        EXPECT_FALSE(contains(m.runtime.log.text(), "not finite")) << w;
    }
}

TEST(FormulaLimits, GrainSizeOrFallVelocityAtZeroGivesFiniteValues) {
    for (char letter : std::string("REIASYM"))
        for (int variant = 0; variant < 3; ++variant) {
            Model m;
            const double w = variant == 1 ? 0.0 : 0.07;
            const double size = variant == 0 ? 0.0 : (variant == 2 ? 1e6 : 0.0005);
            makeColumn(m, letter, w, size);
            const int code = exitCodeOf([&] { runFormula(m); });
            // Einstein's formula may refuse a column; anything else runs.
            if (code != noExit) {
                EXPECT_EQ(letter, 'I');
                EXPECT_EQ(code, 1);
                continue;
            }
            for (int i = 1; i <= m.grid.xnumber + 1; ++i)
                for (int j = 2; j <= m.grid.ynumber; ++j) {
                    const double c = m.sediment.conc(i, j, 0, 1);
                    EXPECT_TRUE(std::isfinite(c)) << letter << " variant " << variant;
                    EXPECT_GE(c, 0.0) << letter << " variant " << variant;
                }
        }
}

TEST(FormulaLimits, BedSlopeFactorRaisesTheCriticalStress) {
    Model m;
    makeColumn(m, 'M');
    m.input.FlagBedslopeCorrection = 1;
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j) m.sediment.bedslope_correction(i, j) = 1.0;
    m.sediment.bedslope_correction(3, 3) = std::sqrt(2.0);
    concEngelund(m);
    // Meyer-Peter-Mueller grows with the excess stress to the power 1.5.
    const double tc = 0.0005 * 1.65 * 0.047 * 9810.0;
    const double ratio = std::pow((2.0 - std::sqrt(2.0) * tc) / (2.0 - tc), 1.5);
    EXPECT_NEAR(m.sediment.conc(3, 3, 0, 1) / m.sediment.conc(2, 2, 0, 1), ratio, 1e-12);
}
