#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "flow/flow.h"
#include "model/log.h"
#include "support/loglost.h"
#include "support/testutil.h"

namespace tarno {
namespace {

// The residual of equation e on the field f, with the settings of the case
// as it stands.
void residual(Model& m, EquationKind e, Array3d& f) {
    const EquationTable equations = resolveEquations(m.input);
    Residual(m, {e, f, equations[e]});
}

class ResidualTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::makeBoxModel(m, folder, 5, 6, 5, 1.0, 1.0, 1.0);
        for (int n = 1; n <= 6; ++n) m.flow.NormResidual[n] = 4.0;
        // Small integers keep every product and sum exact, so that a field
        // that satisfies its equation gives exactly zero.
        for (int i = 0; i <= m.grid.xnumber + 1; ++i)
            for (int j = 0; j <= m.grid.ynumber + 1; ++j)
                for (int k = 0; k <= m.grid.znumber + 1; ++k) {
                    m.scratch.ae(i, j, k) = 1 + (i + 2 * j + k) % 3;
                    m.scratch.aw(i, j, k) = 1 + (i + j) % 4;
                    m.scratch.as(i, j, k) = 2 + (j + k) % 2;
                    m.scratch.an(i, j, k) = 1 + (3 * i + k) % 5;
                    m.scratch.wab(i, j, k) = 1 + k % 3;
                    m.scratch.wat(i, j, k) = 2 + i % 2;
                    m.scratch.wap(i, j, k) = 30 + (i * j * k) % 7;
                    m.flow.pcorr(i, j, k) = (i * 7 + j * 3 + k * 5) % 11 - 5;
                }
    }

    // The value of the i-1 neighbour and of the j-1 and j+1 neighbours at the
    // side walls, as the solvers see them on a multi-block grid.
    double lowI(int i, int j, int k) {
        const int p = m.grid.Pi1MultiBlock(i, j, 0);
        return p != 0 ? m.flow.pcorr(p, m.grid.Pi1MultiBlock(i, j, 1), k)
                      : m.flow.pcorr(i - 1, j, k);
    }
    double lowJ(int i, int j, int k) {
        const int p = m.grid.Pj1MultiBlock(i, 0);
        return j == 2 && p != 0 ? m.flow.pcorr(p, m.grid.Pj1MultiBlock(i, 1), k)
                                : m.flow.pcorr(i, j - 1, k);
    }
    double highJ(int i, int j, int k) {
        const int p = m.grid.Pj2MultiBlock(i, 0);
        return j == m.grid.ynumber && p != 0 ? m.flow.pcorr(p, m.grid.Pj2MultiBlock(i, 1), k)
                                             : m.flow.pcorr(i, j + 1, k);
    }

    // Sets the source so that the current field satisfies its equation.
    void balance() {
        const Array3d& f = m.flow.pcorr;
        for (int i = 2; i <= m.grid.xnumber; ++i)
            for (int j = 2; j <= m.grid.ynumber; ++j)
                for (int k = 2; k <= m.grid.znumber; ++k)
                    m.scratch.source(i, j, k) = m.scratch.wap(i, j, k) * f(i, j, k) -
                                                (m.scratch.ae(i, j, k) * lowI(i, j, k) +
                                                 m.scratch.aw(i, j, k) * f(i + 1, j, k) +
                                                 m.scratch.as(i, j, k) * lowJ(i, j, k) +
                                                 m.scratch.an(i, j, k) * highJ(i, j, k) +
                                                 m.scratch.wab(i, j, k) * f(i, j, k - 1) +
                                                 m.scratch.wat(i, j, k) * f(i, j, k + 1));
    }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
};

// The same box in a case folder, for the test of the log file.
using ResidualFileTest = test::InFolder<ResidualTest>;

TEST_F(ResidualTest, SatisfiedFieldGivesZero) {
    for (int eq : {1, 2, 3, 5, 6}) {
        balance();
        m.flow.MaxResidual[eq] = -1.0;
        residual(m, static_cast<EquationKind>(eq), m.flow.pcorr);
        EXPECT_EQ(m.flow.MaxResidual[eq], 0.0) << eq;
    }
}

// With the second-order scheme the cells two away belong to the equation: a
// field that satisfies it has no residual, one that ignores them has.
TEST(ResidualSecondOrder, CellsTwoAwayBelongToTheEquation) {
    Model m;
    m.input.sou[1] = 1;
    test::makeBoxModel(m, 5, 5, 5, 1.0, 1.0, 1.0);
    m.flow.NormResidual[2] = 1.0;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j)
            for (int k = 0; k <= 6; ++k) {
                m.flow.yvel(i, j, k) = (i * 5 + j * 3 + k) % 7 - 3;
                if (i > 5 || j > 5 || k > 5) continue;
                m.scratch.wap(i, j, k) = 40;
                m.scratch.ae(i, j, k) = 3;
                m.scratch.aee(i, j, k) = -1;
                m.scratch.att(i, j, k) = 2;
            }
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 5; ++j)
            for (int k = 2; k <= 5; ++k)
                m.scratch.source(i, j, k) = 40 * m.flow.yvel(i, j, k) -
                                            3 * m.flow.yvel(i - 1, j, k) +
                                            m.flow.yvel(i - 2, j, k) - 2 * m.flow.yvel(i, j, k + 2);
    residual(m, EquationKind::V, m.flow.yvel);
    EXPECT_EQ(m.flow.MaxResidual[2], 0.0);
    m.input.sou[1] = 0;  // the same coefficients read as a first-order equation
    residual(m, EquationKind::V, m.flow.yvel);
    EXPECT_GT(m.flow.MaxResidual[2], 1.0);
}

TEST_F(ResidualTest, ScaledSumOfAbsoluteImbalances) {
    balance();
    m.scratch.source(3, 3, 3) += 3.0;
    m.scratch.source(4, 2, 5) -= 5.0;
    residual(m, EquationKind::V, m.flow.pcorr);
    EXPECT_DOUBLE_EQ(m.flow.MaxResidual[2], 8.0 / 4.0);
    EXPECT_EQ(m.runtime.log.text().find("Large residual"), std::string::npos);
}

// Cells held at a value through a huge centre coefficient do not count,
// however wrong their value.
TEST_F(ResidualTest, ImposedCellsDoNotCount) {
    struct Row {
        double wap;
        bool counts;
    } rows[] = {{1e15, false}, {2e20, false}, {9.999999e14, true}};
    for (const Row& row : rows) {
        m.scratch.wap(3, 4, 2) = row.wap;
        balance();
        m.scratch.source(3, 4, 2) += 6.0;
        residual(m, EquationKind::U, m.flow.pcorr);
        EXPECT_DOUBLE_EQ(m.flow.MaxResidual[1], row.counts ? 6.0 / 4.0 : 0.0) << row.wap;
    }
}

// A coefficient that is not a number is no imposed value: the residual must
// show it rather than look converged.
TEST_F(ResidualTest, NotANumberIsNotSkipped) {
    balance();
    m.scratch.wap(2, 2, 2) = std::numeric_limits<double>::quiet_NaN();
    residual(m, EquationKind::K, m.flow.pcorr);
    EXPECT_TRUE(std::isnan(m.flow.MaxResidual[5]));
}

TEST_F(ResidualTest, PressureCorrectionSumsTheMassImbalance) {
    double sum = 0.0;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                m.scratch.source(i, j, k) = ((i + j + k) % 2 ? 1.0 : -1.0) * 0.25 * (i + k);
                sum += 0.25 * (i + k);
            }
    m.scratch.wap(3, 3, 3) = 1e16;  // counts all the same for the pressure correction
    residual(m, EquationKind::PressureCorrection, m.flow.pcorr);
    EXPECT_DOUBLE_EQ(m.flow.MaxResidual[4], sum / 4.0);
    // The correction field itself plays no part.
    m.flow.pcorr.fill(123.0);
    residual(m, EquationKind::PressureCorrection, m.flow.pcorr);
    EXPECT_DOUBLE_EQ(m.flow.MaxResidual[4], sum / 4.0);
}

TEST_F(ResidualTest, LargeResidualsAreReported) {
    balance();
    m.scratch.source(3, 4, 5) += 2e7;
    m.flow.flow1(3, 4, 5) = 1.5;
    m.flow.xvel(3, 4, 5) = 0.25;
    residual(m, EquationKind::W, m.flow.pcorr);
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find("Large residual for f(3,4,5,3) : 2.000000e+07\n"), std::string::npos);
    EXPECT_NE(log.find("flow3 = 0.000000e+00, flow2 = 0.000000e+00, flow1 = 1.500000e+00\n"),
              std::string::npos);
    EXPECT_NE(log.find("xvel = 2.500000e-01, yvel = 0.000000e+00, zvel = 0.000000e+00\n"),
              std::string::npos);

    m.scratch.source.fill(0.0);
    m.scratch.source(2, 3, 4) = -3e7;
    residual(m, EquationKind::PressureCorrection, m.flow.pcorr);
    EXPECT_NE(m.runtime.log.text().find("Large residual for f(2,3,4,4)\nf = "), std::string::npos);
}

TEST_F(ResidualTest, MissingScaleEndsTheProgram) {
    struct Row {
        double scale;
        bool ends;
    } rows[] = {{0.0, true}, {9.9e-11, true}, {1e-10, false}};
    for (const Row& row : rows) {
        m.flow.NormResidual[6] = row.scale;
        balance();
        int code = 99;
        try {
            residual(m, EquationKind::Epsilon, m.flow.pcorr);
        } catch (const FatalExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, row.ends ? tarno::code(ExitCode::NumericalStop) : 99) << row.scale;
        const bool logged =
            m.runtime.log.text().find("Error residual not set\n") != std::string::npos;
        EXPECT_EQ(logged, row.ends) << row.scale;
        test::clearLog(m);
    }
}

// On a multi-block grid the neighbours across a joint are the partner cells,
// as in the solvers.
TEST_F(ResidualTest, JointPartnersAreTheNeighbours) {
    m.grid.Pi1MultiBlock(4, 3, 0) = 2;  // cell (4, 3) follows cell (2, 6)
    m.grid.Pi1MultiBlock(4, 3, 1) = 6;
    m.grid.Pj1MultiBlock(3, 0) = 5;  // side j = 1 of section 3 faces cell (5, 4)
    m.grid.Pj1MultiBlock(3, 1) = 4;
    m.grid.Pj2MultiBlock(2, 0) = 4;  // side j = Y+1 of section 2 faces cell (4, 2)
    m.grid.Pj2MultiBlock(2, 1) = 2;
    balance();
    m.input.MBNo = 1;
    residual(m, EquationKind::U, m.flow.pcorr);
    EXPECT_EQ(m.flow.MaxResidual[1], 0.0);
    // Without joints the same tables are not read, and the grid neighbours
    // do not satisfy the equations built with the partners.
    m.input.MBNo = 0;
    residual(m, EquationKind::U, m.flow.pcorr);
    EXPECT_GT(m.flow.MaxResidual[1], 0.0);
}

// Without the log the residual is computed all the same.
TEST_F(ResidualFileTest, ComputedWithoutTheLog) {
    std::filesystem::remove(dir.file("boogie"));
    std::filesystem::create_directory(dir.file("boogie"));
    m.flow.MaxResidual[1] = 0.5;
    m.scratch.source(3, 3, 3) = 1e9;
    residual(m, EquationKind::U, m.flow.pcorr);
    EXPECT_NE(m.flow.MaxResidual[1], 0.5);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_TRUE(test::logLost(m));
}

}  // namespace
}  // namespace tarno
