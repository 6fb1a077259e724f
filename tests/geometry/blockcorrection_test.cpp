#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "model/log.h"
#include "support/loglost.h"
#include "support/sevenpoint.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeBoxModel;
using tarno::test::TempDir;

namespace {

// The imbalance of cell (i, j, k) of its equation, the neighbours across a
// joint being the partner cells as the block correction sees them.
double residual(const Model& m, int i, int j, int k) {
    return tarno::test::rhs(m, m.flow.kinen, i, j, k) -
           m.scratch.wap(i, j, k) * (m.flow.kinen)(i, j, k);
}

double residualNorm(const Model& m) {
    double s = 0.0;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) s += std::fabs(residual(m, i, j, k));
    return s;
}

std::vector<double> snapshot(const Array3d& f) {
    return {f.data(), f.data() + f.count()};
}

// Integer coefficients and values, so that sums are exact.
void randomSystem(Model& m, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> coef(0, 3), val(-5, 5);
    m.flow.kinen.fill(0.0);
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j)
            for (int k = 0; k <= m.grid.znumber + 1; ++k) (m.flow.kinen)(i, j, k) = val(gen);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                Array3d* a[] = {&m.scratch.ae, &m.scratch.aw,  &m.scratch.as,
                                &m.scratch.an, &m.scratch.wab, &m.scratch.wat};
                double sum = 0.0;
                for (Array3d* c : a) sum += ((*c)(i, j, k) = coef(gen));
                m.scratch.wap(i, j, k) = sum + 1.0;
                m.scratch.source(i, j, k) = val(gen);
            }
}

// In dir when given; else the log is kept in memory.
void makeSystem(Model& m, int X, int Y, int Z, const std::string& dir = "") {
    makeBoxModel(m, dir, X, Y, Z, 1.0, 1.0, 1.0);
}

// The block correction of equation e (u unless given) on the field k.
void correct(Model& m, EquationKind e = EquationKind::U) {
    BlockCorrection(m, m.flow.kinen, e);
}

// Main channel 2..5, a branch from node line 5 on side j = 1 facing
// cross-sections 2..4, and a second from node line 8 on side j = Y+1
// facing cross-sections 6..8.
void makeTwoJoints(Model& m) {
    m.input.MBNo = 2;
    makeSystem(m, 11, 4, 4);
    m.input.MBSkjot[1] = 5;
    m.input.MBStart[1] = 2;
    m.input.MBSkjot[2] = 8;
    m.input.MBStart[2] = -6;
    MultiBlockInit(m);
}

}  // namespace

TEST(BlockCorrection, DissipationEquationUnchanged) {
    for (int equation : {6, 5}) {
        Model m;
        makeSystem(m, 6, 5, 5);
        randomSystem(m, 7);
        const auto before = snapshot(m.flow.kinen);
        correct(m, static_cast<EquationKind>(equation));
        if (equation == 6)
            EXPECT_EQ(snapshot(m.flow.kinen), before);
        else  // the same system is corrected for any other equation
            EXPECT_NE(snapshot(m.flow.kinen), before);
    }
}

// A field that satisfies its equations (the source is made to fit) gets no
// correction, on a single block and across joints, where the neighbour
// values come from the partner cells.
TEST(BlockCorrection, SolvedFieldGetsNoCorrection) {
    for (bool joints : {false, true}) {
        SCOPED_TRACE(joints);
        Model m;
        if (joints)
            makeTwoJoints(m);
        else
            makeSystem(m, 6, 5, 5);
        randomSystem(m, 11);
        for (int i = 2; i <= m.grid.xnumber; ++i)
            for (int j = 2; j <= m.grid.ynumber; ++j)
                for (int k = 2; k <= m.grid.znumber; ++k)
                    m.scratch.source(i, j, k) -= residual(m, i, j, k);
        ASSERT_EQ(residualNorm(m), 0.0);
        const auto before = snapshot(m.flow.kinen);
        correct(m);
        EXPECT_EQ(snapshot(m.flow.kinen), before);
    }
}

// Every interior cell starts at 0, every boundary value is 1 and the
// equations have no source: the uniform offset 1 is the exact solution, and
// the block correction finds it.
TEST(BlockCorrection, FindsUniformOffset) {
    Model m;
    makeSystem(m, 7, 5, 6);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> coef(0.5, 1.5);
    m.flow.kinen.fill(1.0);
    for (int i = 2; i <= 7; ++i)
        for (int j = 2; j <= 5; ++j)
            for (int k = 2; k <= 6; ++k) {
                (m.flow.kinen)(i, j, k) = 0.0;
                Array3d* a[] = {&m.scratch.ae, &m.scratch.aw,  &m.scratch.as,
                                &m.scratch.an, &m.scratch.wab, &m.scratch.wat};
                double sum = 0.0;
                for (Array3d* c : a) sum += ((*c)(i, j, k) = coef(gen));
                m.scratch.wap(i, j, k) = sum;
            }
    const double before = residualNorm(m);
    ASSERT_GT(before, 1.0);
    correct(m);
    EXPECT_LT(residualNorm(m), 1e-10 * before);
    for (int i = 2; i <= 7; ++i)
        for (int j = 2; j <= 5; ++j)
            for (int k = 2; k <= 6; ++k) EXPECT_NEAR((m.flow.kinen)(i, j, k), 1.0, 1e-12);
}

// A chain along i between the boundary values 1 and 1 with cross-section 4
// held at 0.5 (centre coefficient 1e15) but still at 0: that cross-section
// takes no part in the sums and keeps its value, the others get the straight
// lines towards its present value.
TEST(BlockCorrection, FixedCrossSectionGetsNoCorrection) {
    Model m;
    makeSystem(m, 6, 4, 4);
    m.flow.kinen.fill(1.0);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 4; ++k) {
                (m.flow.kinen)(i, j, k) = 0.0;
                m.scratch.ae(i, j, k) = m.scratch.aw(i, j, k) = (i == 4) ? 0.0 : 1.0;
                m.scratch.wap(i, j, k) = (i == 4) ? 1e15 : 2.0;
                m.scratch.source(i, j, k) = (i == 4) ? 0.5e15 : 0.0;
            }
    correct(m);
    const double expected[] = {0, 0, 2.0 / 3, 1.0 / 3, 0.0, 1.0 / 3, 2.0 / 3};
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 4; ++k)
                EXPECT_NEAR((m.flow.kinen)(i, j, k), expected[i], 1e-12)
                    << i << " " << j << " " << k;
}

// On 3 x 3 x 3 cells with unit couplings and centre coefficient 7, a source
// of +1, 0, -1 along one index balances in the blocks of the other two
// directions, so only the blocks along that index are corrected. Their
// centre coefficient is 9 * 7 minus the 24 couplings inside a block (the
// ones towards the boundary stay), and the system
// 39 c2 - 9 c3 = 9, c3 = 0, c4 = -c2 gives c2 = 3/13.
TEST(BlockCorrection, BlockCoefficientsKeepBoundaryCouplings) {
    for (int dir = 0; dir < 3; ++dir) {
        SCOPED_TRACE(dir);
        Model m;
        makeSystem(m, 4, 4, 4);
        const double s[] = {0, 0, 1.0, 0.0, -1.0};
        for (int i = 2; i <= 4; ++i)
            for (int j = 2; j <= 4; ++j)
                for (int k = 2; k <= 4; ++k) {
                    Array3d* a[] = {&m.scratch.ae, &m.scratch.aw,  &m.scratch.as,
                                    &m.scratch.an, &m.scratch.wab, &m.scratch.wat};
                    for (Array3d* c : a) (*c)(i, j, k) = 1.0;
                    m.scratch.wap(i, j, k) = 7.0;
                    const int n[] = {i, j, k};
                    m.scratch.source(i, j, k) = s[n[dir]];
                }
        correct(m);
        const double c[] = {0, 0, 3.0 / 13, 0.0, -3.0 / 13};
        for (int i = 2; i <= 4; ++i)
            for (int j = 2; j <= 4; ++j)
                for (int k = 2; k <= 4; ++k) {
                    const int n[] = {i, j, k};
                    EXPECT_NEAR((m.flow.kinen)(i, j, k), c[n[dir]], 1e-12)
                        << i << " " << j << " " << k;
                }
    }
}

// The branch of a two-block grid is a chain along i fed by the partner
// cells (value 3) and by its outflow boundary (3): it is corrected to 3 as
// a sub-domain of its own. The main channel has layer couplings, so its
// layer system leaves non-zero elimination coefficients behind; they must
// not leak into the branch's system.
TEST(BlockCorrection, BranchIsCorrectedFromItsPartners) {
    Model m;
    m.input.MBNo = 1;
    makeSystem(m, 8, 4, 8);
    m.input.MBSkjot[1] = 4;
    m.input.MBStart[1] = 2;
    MultiBlockInit(m);
    Array3d& f = m.flow.kinen;
    f.fill(0.0);
    for (int j = 1; j <= 5; ++j)
        for (int k = 1; k <= 9; ++k) f(9, j, k) = 3.0;
    for (int i = 2; i <= 4; ++i)
        for (int k = 1; k <= 9; ++k) f(i, 2, k) = 3.0;  // the partner cells
    for (int i = 2; i <= 8; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 8; ++k) {
                if (i <= 4) {
                    m.scratch.wat(i, j, k) = m.scratch.wab(i, j, k) = 1.0;
                    m.scratch.wap(i, j, k) = 3.0;
                } else {
                    m.scratch.ae(i, j, k) = m.scratch.aw(i, j, k) = 1.0;
                    m.scratch.wap(i, j, k) = 2.0;
                }
            }
    for (int i = 2; i <= 4; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 8; ++k) m.scratch.source(i, j, k) -= residual(m, i, j, k);
    const auto main = snapshot(f);
    correct(m);
    for (int i = 2; i <= 8; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 8; ++k) {
                const double expected = i <= 4 ? main[&f(i, j, k) - f.data()] : 3.0;
                EXPECT_NEAR(f(i, j, k), expected, 1e-12) << i << " " << j << " " << k;
            }
}

// Without the log the correction is applied as with it.
TEST(BlockCorrection, CorrectionWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeSystem(m, 6, 5, 5, d.path());
    makeSystem(with, 6, 5, 5);
    randomSystem(m, 5);
    randomSystem(with, 5);
    m.workdir = d.file("missing-folder");
    const auto before = snapshot(m.flow.kinen);
    correct(m);
    correct(with);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(snapshot(m.flow.kinen), before);
    EXPECT_EQ(snapshot(m.flow.kinen), snapshot(with.flow.kinen));
    EXPECT_FALSE(tarno::test::logLost(m));
}
