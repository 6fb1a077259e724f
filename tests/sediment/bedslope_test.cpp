// Bed-slope factor on the critical shear stress.

#include <gtest/gtest.h>

#include <cmath>

#include "sediment/sediment.h"
#include "support/loglost.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeSedimentBox;
using tarno::test::TempDir;

namespace {

struct SlopeCase {
    const char* name;
    double nx, nz;  // bed-face normal in the x-z plane
    double u;       // near-bed velocity along x
    double factor;
};

void PrintTo(const SlopeCase& c, std::ostream* os) {
    *os << c.name;
}

class BedSlope : public ::testing::TestWithParam<SlopeCase> {};

}  // namespace

TEST_P(BedSlope, FactorFollowsTheSlopeAlongTheFlow) {
    const SlopeCase& c = GetParam();
    Model m;
    makeSedimentBox(m);
    const double n = std::sqrt(c.nx * c.nx + c.nz * c.nz);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            m.grid.m_vec_z(i, j, 1, 0) = c.nx / n;
            m.grid.m_vec_z(i, j, 1, 1) = 0.0;
            m.grid.m_vec_z(i, j, 1, 2) = c.nz / n;
            m.flow.xvel(i, j, 2) = c.u;
            m.flow.yvel(i, j, 2) = 0.0;
        }
    bedslope_corr(m);
    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            EXPECT_NEAR(m.sediment.bedslope_correction(i, j), c.factor, 1e-8) << i << " " << j;
}

// A bed normal tilted towards +x means the bed falls along +x.
INSTANTIATE_TEST_SUITE_P(
    Cases, BedSlope,
    ::testing::Values(SlopeCase{"flat", 0.0, 1.0, 0.5, 1.0 / (1.0 + 1e-10)},
                      SlopeCase{"still_water", 1.0, 1.0, 0.0, 1.0 / (1.0 + 1e-10)},
                      SlopeCase{"downhill_45", 1.0, 1.0, 0.5, 1.0 / std::sqrt(2.0)},
                      SlopeCase{"uphill_45", -1.0, 1.0, 0.5, std::sqrt(2.0)},
                      SlopeCase{"downhill_against_flow", 1.0, 1.0, -0.5, std::sqrt(2.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the log the factors are computed all the same.
TEST(BedSlopeLog, ComputedWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeSedimentBox(m, d.path());
    makeSedimentBox(with);
    m.sediment.bedslope_correction(3, 3) = 7.0;
    m.workdir = d.path() + "/missing";
    bedslope_corr(m);
    bedslope_corr(with);
    EXPECT_NE(m.sediment.bedslope_correction(3, 3), 7.0);
    EXPECT_EQ(m.sediment.bedslope_correction(3, 3), with.sediment.bedslope_correction(3, 3));
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_FALSE(tarno::test::logLost(m));
}
