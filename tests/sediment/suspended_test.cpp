// Suspended-sediment solver, deposition rates and the sediment budget.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "run/statusmonitor.h"
#include "sediment/inflowflux.h"
#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::makeSedimentBox;
using tarno::test::readFile;
using tarno::test::SedimentBox;

namespace {

struct Budget {
    double in = 0, out = 0, side = 0, trapped = 0;
    bool found = false;
};

// The budget line of class l (the last one in the log).
Budget budgetOf(const std::string& log, int l) {
    Budget b;
    const std::string key = " l=" + std::to_string(l) + ": FluxI1: ";
    std::size_t at = log.rfind(key);
    if (at == std::string::npos) return b;
    b.found = std::sscanf(log.c_str() + at + 1,
                          "l=%*d: FluxI1: %lf, FluxI2: %lf, FluxJ2: %lf Trapped: %lf", &b.in,
                          &b.out, &b.side, &b.trapped) == 4;
    return b;
}

// Channel with class 1 entering at c_in over the whole inflow face and the
// bed cells held at c_bed; class 2 (when present) enters clear over a clean
// bed.
void makeTransport(Model& m, double cin, double cbed, int L = 1) {
    SedimentBox b;
    b.X = 12;
    b.L = L;
    makeSedimentBox(m, b);
    for (int l = 1; l <= L; ++l) m.input.fallvelo[l] = 0.01;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) m.sediment.conc(1, j, k, 1) = cin;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            // The held bed cell of the legacy formulation, and the pickup
            // concentration of the balanced one.
            m.sediment.conc(i, j, 2, 1) = cbed;
            m.sediment.conc(i, j, 1, 1) = cbed;
        }
    coeffe_setup(m);
    coeffe_setup2(m);
}

}  // namespace

TEST(Suspended, DepositingChannelClosesItsBudget) {
    Model m;
    makeTransport(m, 0.001, 0.0);
    suspsed(m);
    const std::string log = m.runtime.log.text();
    EXPECT_TRUE(contains(log, "Trap efficiency calculation: all values in kg/s\n"));
    const Budget b = budgetOf(log, 1);
    ASSERT_TRUE(b.found);
    EXPECT_NEAR(b.in, 2650.0 * 0.001 * 0.5 * 3.0 * 2.0, 1e-9);  // c u width depth
    EXPECT_GT(b.trapped, 0.0);
    EXPECT_GT(b.out, 0.0);
    EXPECT_EQ(b.side, 0.0);
    EXPECT_NEAR(b.out + b.side + b.trapped, b.in, 1e-3 * b.in);
    // Every bed cell gains, and the concentration falls along the channel.
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) EXPECT_GT(m.sediment.bedlevchange(i, j, 1), 0.0);
    EXPECT_LT(m.sediment.conc(m.grid.xnumber, 3, 3, 1), m.sediment.conc(2, 3, 3, 1));
    EXPECT_FALSE(contains(log, " Cont, sum_bedd"));
}

TEST(Suspended, BedRicherThanTheWaterErodes) {
    Model m;
    makeTransport(m, 0.0, 0.001);
    suspsed(m);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) EXPECT_LT(m.sediment.bedlevchange(i, j, 1), 0.0);
    const Budget b = budgetOf(m.runtime.log.text(), 1);
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.in, 0.0);
    EXPECT_NEAR(b.out + b.trapped, 0.0, 1e-3 * b.out);
}

TEST(Suspended, ClassWithoutSourcesStaysZeroAfterOneIteration) {
    Model m;
    installStatusMonitor(m.runtime);
    makeTransport(m, 0.001, 0.0, 2);
    m.sediment.indexl = 2;
    sole(m);
    EXPECT_EQ(m.runtime.mc_v1.get(), "l=2 m=1 ");
    EXPECT_EQ(m.runtime.mc_v2.get(), "error=0.000000e+00");
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j)
            for (int k = 0; k <= m.grid.znumber + 1; ++k)
                EXPECT_EQ(m.sediment.conc(i, j, k, 2), 0.0);
}

TEST(Suspended, SideOutletIsCountedInTheBudget) {
    // Half of the water leaves through the side j = ynumber+1 of the last
    // cross-section.
    Model m;
    SedimentBox b;
    b.X = 8;
    makeSedimentBox(m, b);
    const int X = m.grid.xnumber, Y = m.grid.ynumber;
    for (int k = 2; k <= m.grid.znumber; ++k) {
        for (int j = 2; j <= Y; ++j) m.flow.flow1(X, j, k) *= 0.5;
        // Through the row of the last cross-section towards the side.
        for (int j = 2; j <= Y; ++j) {
            const double q = 0.5 * m.flow.flow1(X - 1, 2, k) * (j - 1);
            m.flow.flow2(X, j, k) = q;
        }
    }
    m.input.fallvelo[1] = 0.01;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) m.sediment.conc(1, j, k, 1) = 0.001;
    coeffe_setup(m);
    coeffe_setup2(m);
    suspsed(m);
    const Budget bud = budgetOf(m.runtime.log.text(), 1);
    ASSERT_TRUE(bud.found);
    EXPECT_GT(bud.side, 0.0);
    EXPECT_NEAR(bud.out + bud.side + bud.trapped, bud.in, 2e-3 * bud.in);
}

TEST(Suspended, CellsWithoutCoefficientsAreHeld) {
    Model m;
    makeTransport(m, 0.001, 0.0);
    for (int k = 3; k <= m.grid.znumber; ++k) m.scratch.ap(5, 3, k, 1) = 0.0;
    for (int k = 3; k <= m.grid.znumber; ++k) m.sediment.conc(5, 3, k, 1) = 0.0004;
    suspsed(m);
    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 1; j <= m.grid.ynumber + 1; ++j)
            for (int k = 1; k <= m.grid.znumber + 1; ++k)
                ASSERT_TRUE(std::isfinite(m.sediment.conc(i, j, k, 1)));
    EXPECT_EQ(m.sediment.conc(5, 3, 3, 1), 0.0004);
}
