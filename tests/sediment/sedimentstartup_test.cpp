// Sediment start-up: bed-cell values, Rouse profiles, inflow correction,
// point sources and the class sum.

#include <gtest/gtest.h>

#include <cmath>

#include "sediment/inflowflux.h"
#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::exitCodeOf;
using tarno::test::makeSedimentBox;
using tarno::test::readFile;
using tarno::test::SedimentBox;

namespace {

// Two classes of fine sand on a bed of shear stress 1.5 N/m2, half of each
// in the bed.
void makeStartup(Model& m, int L = 2) {
    SedimentBox b;
    b.L = L;
    makeSedimentBox(m, b);
    m.input.SedimentFormula = 'R';
    m.input.manning = 40.0;
    for (int l = 1; l <= L; ++l) {
        // Grain size and fall velocity grow with the class number, so class 2 is twice as coarse
        // (0.0002) and settles twice as fast (0.016) as class 1. Mixed-up classes therefore show
        // in the profiles.
        m.input.gsize[l] = 0.0001 * l;
        m.input.fallvelo[l] = 0.008 * l;
        // A negative inflow means that no load is given for the class. Zero is a given value too
        // and means clear water, so it cannot serve as the default here.
        m.input.inflow[l] = -1.0;
    }
    // The loops take in the rim, from 0 to one past the last cell, because start-up also works on
    // the end cross-sections.
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j) {
            m.sediment.bedshear(i, j) = 1.5;
            // Equal shares that add up to one: 0.5 each with two classes, 1.0 with one.
            for (int l = 1; l <= L; ++l) m.sediment.bedgrain(i, j, l) = 1.0 / L;
        }
}

// The Rouse shape of the profile: value at level k over the bed-cell value.
double rouseShape(const Model& m, int i, int j, int k, double R) {
    // Heights count from the centre of bed cell 2. The shape is 1 where z equals a and falls to 0
    // at z = D.
    const double a = m.grid.blevel(i, j);
    // Cell 2 adds its vertical distance once and the cells above add theirs twice, since only the
    // upper half of the bed cell lies above the starting point.
    double D = m.grid.m_dist_z(i, j, 2);
    for (int n = 3; n <= m.grid.znumber; ++n) D += 2.0 * m.grid.m_dist_z(i, j, n);
    double z = 0.0;
    // Steps from cell centre to cell centre. With k below 3 the sum stays empty and z = 0 would
    // divide by zero, so callers start at level 3.
    for (int n = 3; n <= k; ++n) z += m.grid.m_dist_z(i, j, n - 1) + m.grid.m_dist_z(i, j, n);
    return std::pow(a * (D - z) / (z * (D - a)), R);
}

}  // namespace

TEST(SedimentStartup, BedCellTakesTheFractionAndTheProfileIsRouse) {
    Model m;
    makeStartup(m);
    m.input.FlagLegacySediment = 1;  // the legacy start-up profile
    suspinit(m);
    const double us = std::sqrt(1.5 / 1000.0);
    for (int l = 1; l <= 2; ++l) {
        // Level 0 keeps the bed concentration before the bed fraction is applied; levels 1 and 2
        // hold it times the fraction, here 0.5.
        const double c0 = m.sediment.conc(3, 3, 0, l);
        ASSERT_GT(c0, 0.0);
        EXPECT_DOUBLE_EQ(m.sediment.conc(3, 3, 2, l), 0.5 * c0);
        EXPECT_DOUBLE_EQ(m.sediment.conc(3, 3, 1, l), 0.5 * c0);
        // With a shear velocity of about 0.0387 the Rouse number is about 0.52 for class 1 and
        // 1.03 for class 2, both far below the cut at ten.
        const double R = m.input.fallvelo[l] / (0.4 * us);
        for (int k = 3; k <= m.grid.znumber; ++k)
            EXPECT_NEAR(m.sediment.conc(3, 3, k, l), 0.5 * c0 * rouseShape(m, 3, 3, k, R), 1e-15);
        EXPECT_EQ(m.sediment.conc(3, 3, m.grid.znumber + 1, l), 0.0);
    }
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, " In suspinit\n\n"));
    EXPECT_TRUE(
        contains(log, "Using van Rijn's method with parameters: 0.015000 1.500000 0.300000\n"));
    EXPECT_TRUE(contains(log, "Have calculated bed sediment concentration\n"));
}

TEST(SedimentStartup, RouseNumberAboveTenLeavesOnlyTheBedCell) {
    Model m;
    makeStartup(m, 1);
    m.input.FlagLegacySediment = 1;  // the legacy start-up profile
    m.input.fallvelo[1] = 1.0;       // R = 1 / (0.4 * 0.039) = 65
    suspinit(m);
    ASSERT_GT(m.sediment.conc(3, 3, 2, 1), 0.0);
    // Compared with exact zero: the power law alone would leave tiny positive values, so this
    // shows that the profile is cut off.
    for (int k = 3; k <= m.grid.znumber; ++k) EXPECT_EQ(m.sediment.conc(3, 3, k, 1), 0.0) << k;
}

TEST(SedimentStartup, OptionZGivesRouseNumberPointTwoAtTheInflow) {
    Model m;
    makeStartup(m, 1);
    m.input.FlagLegacySediment = 1;  // the legacy start-up profile
    m.input.fallvelo[1] = 1.0;
    m.input.FlagZ0Small = 1;
    suspinit(m);
    const double c2 = m.sediment.conc(1, 3, 2, 1);
    ASSERT_GT(c2, 0.0);
    // The fall velocity gives a Rouse number near 65, which would empty these levels; the option
    // puts 0.2 in its place at cross-section 1.
    for (int k = 3; k <= m.grid.znumber; ++k)
        EXPECT_NEAR(m.sediment.conc(1, 3, k, 1), c2 * rouseShape(m, 1, 3, k, 0.2), 1e-15) << k;
    // Inside the model the coarse grains stay at the bed.
    EXPECT_EQ(m.sediment.conc(2, 3, 3, 1), 0.0);
}

TEST(SedimentStartup, InflowProfileCarriesTheGivenLoad) {
    Model m;
    makeStartup(m);
    m.input.inflow[1] = 0.3;  // kg/s
    m.input.inflow[2] = 0.0;  // clear water
    // Differs from the 0.5 elsewhere, so a fraction copied from cross-section 2 to the inflow can
    // be told from one set there.
    m.sediment.bedgrain(2, 3, 2) = 0.2;
    suspinit(m);
    // The flux is a volume of grains, and 2650 kg/m3 turns it into the kg/s in which the load is
    // given.
    EXPECT_NEAR(2650.0 * inflowGrainFlux(m, 1, 2), 0.3, 1e-9);
    for (int j = 2; j <= m.grid.ynumber; ++j) {
        // A given load, even zero, sets the inflow bed fraction to 1 instead of copying the 0.2
        // from inside.
        EXPECT_EQ(m.sediment.bedgrain(1, j, 1), 1.0);
        EXPECT_EQ(m.sediment.bedgrain(1, j, 2), 1.0);
        for (int k = 2; k <= m.grid.znumber; ++k) {
            EXPECT_EQ(m.sediment.conc(1, j, k, 2), 0.0);
            EXPECT_EQ(m.sediment.conc(0, j, k, 1), m.sediment.conc(1, j, k, 1));
        }
    }
    // A class without given inflow keeps the equilibrium profile and copies
    // the bed fractions from the first cross-section.
    Model n;
    makeStartup(n);
    n.sediment.bedgrain(2, 3, 2) = 0.2;
    suspinit(n);
    EXPECT_EQ(n.sediment.bedgrain(1, 3, 2), 0.2);
    EXPECT_DOUBLE_EQ(n.sediment.conc(1, 3, 2, 2), 0.2 * n.sediment.conc(1, 3, 0, 2));
    const std::string log = n.runtime.log.text();
    EXPECT_TRUE(contains(log, "in upstream profile for l = 2 is: "));
}

TEST(SedimentStartup, PointSourcesAfterTheInflowCorrection) {
    Model m;
    makeStartup(m);
    // Clear inflow empties cross-section 1 for class 1, so the 0.01 found there later can only
    // come from a source written after the correction.
    m.input.inflow[1] = 0.0;
    m.input.i_pointsource = 1;
    m.input.j_pointsource = 3;
    m.input.k_pointsource = 3;
    m.input.pointsource[1] = 0.01;
    m.input.pointsource[2] = 0.02;
    suspinit(m);
    EXPECT_EQ(m.sediment.conc(1, 3, 3, 1), 0.01);
    EXPECT_EQ(m.sediment.conc(1, 3, 3, 2), 0.02);
    EXPECT_EQ(m.sediment.conc(1, 2, 3, 1), 0.0);
    Model n;
    makeStartup(n);
    n.input.i_pointsource = 3;
    // A second corner turns the single cell into a box with both ends included: 2 x 2 x 2 = 8
    // cells.
    n.input.i2_pointsource = 4;
    n.input.j_pointsource = 2;
    n.input.j2_pointsource = 3;
    n.input.k_pointsource = 4;
    n.input.k2_pointsource = 5;
    n.input.pointsource[1] = 0.01;
    n.input.pointsource[2] = 0.02;
    suspinit(n);
    int inBox = 0;
    for (int i = 3; i <= 4; ++i)
        for (int j = 2; j <= 3; ++j)
            for (int k = 4; k <= 5; ++k) {
                EXPECT_EQ(n.sediment.conc(i, j, k, 2), 0.02);
                ++inBox;
            }
    EXPECT_EQ(inBox, 8);
    EXPECT_NE(n.sediment.conc(5, 3, 4, 2), 0.02);
}

TEST(SedimentStartup, ClassSumDoesNotAddUpOverRepeatedStartUps) {
    Model m;
    makeStartup(m);
    m.input.inflow[1] = 0.3;
    suspinit(m);
    // Nothing is reset between the calls. A sum in class 0 that was added to without clearing
    // would come out too large here.
    suspinit(m);
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 1; j <= m.grid.ynumber + 1; ++j)
            for (int k = 0; k <= m.grid.znumber + 1; ++k)
                EXPECT_DOUBLE_EQ(m.sediment.conc(i, j, k, 0),
                                 m.sediment.conc(i, j, k, 1) + m.sediment.conc(i, j, k, 2))
                    << i << " " << j << " " << k;
    EXPECT_GT(m.sediment.conc(1, 3, 2, 0), 0.0);
}

TEST(SedimentStartup, UnknownFormulaEndsTheRun) {
    // The exit code and log line must be the same under both debugging letters.
    for (char debug : {'N', 'E'}) {
        Model m;
        makeStartup(m);
        m.input.debugging = debug;
        m.input.SedimentFormula = 'Q';
        EXPECT_EQ(exitCodeOf([&] { suspinit(m); }), 1);
        EXPECT_TRUE(
            contains(m.runtime.log.text(), "Error in bed concentration calling - suspinit\n"));
    }
}

TEST(SedimentStartup, ShearAtTheEndsIsRaisedToTheEntranceShear) {
    Model m;
    makeStartup(m);
    m.input.FlagLegacySediment = 1;  // the legacy start-up profile
    // With no shear in the neighbouring cross-sections, the end values can only come from the
    // entrance shear.
    for (int j = 0; j <= m.grid.ynumber + 1; ++j)
        m.sediment.bedshear(2, j) = m.sediment.bedshear(m.grid.xnumber, j) = 0.0;
    suspinit(m);
    // Strickler: 9810 (0.5 / 40)^2 / 2^0.3333
    const double tin = 9810.0 * std::pow(0.5 / 40.0, 2.0) / std::pow(2.0, 0.3333);
    // The value is about 1.217, below the 1.5 set by makeStartup, so the end cells were rewritten
    // and not merely left alone.
    EXPECT_NEAR(m.sediment.bedshear(1, 3), tin, 1e-12);
    EXPECT_NEAR(m.sediment.bedshear(m.grid.xnumber + 1, 3), tin, 1e-12);
}
