// The settings of the six equations as the flow solver resolves them from
// the control file's tables.

#include "flow/equation.h"

#include <gtest/gtest.h>

#include "model/model.h"

namespace tarno {
namespace {

using E = EquationKind;

// The relaxation factors: a K 3 value strictly inside its working interval
// is used, any other gives the default of that equation; v and w take the
// factor of u; the fast coupling's own relaxations replace those of p', k
// and epsilon.
TEST(EquationSettings, RelaxationByOneRuleEach) {
    struct Case {
        double relax[7];
        int fast;
        double used[6];  // u, v, w, p', k, epsilon
        RelaxOrigin pressure;
    };
    const Case cases[] = {
        {{0, 0.8, 0.8, 0.8, 0.2, 0.5, 0.5}, 0, {0.8, 0.8, 0.8, 0.2, 0.5, 0.5}, RelaxOrigin::K3},
        {{0, 0.7, 0.3, 0.4, 0.05, 1.9, 0.11}, 0, {0.7, 0.7, 0.7, 0.05, 1.9, 0.11}, RelaxOrigin::K3},
        {{0, 0.1, 0.8, 0.8, 0.01, 2.0, 0.1},
         0,
         {0.8, 0.8, 0.8, 0.2, 0.5, 0.5},
         RelaxOrigin::K3Replaced},
        {{0, 2.5, 0.8, 0.8, 3.0, 0.4, 0.4}, 1, {0.8, 0.8, 0.8, 0.9, 0.7, 0.7}, RelaxOrigin::K12},
    };
    for (const Case& c : cases) {
        Model m;
        for (int n = 1; n <= 6; ++n) m.input.relax[n] = c.relax[n];
        m.input.FlagFastCoupling = c.fast;
        m.input.FastRelaxPressure = 0.9;
        m.input.FastRelaxTurbulence = 0.7;
        const EquationTable t = resolveEquations(m.input);
        for (int n = 0; n < 6; ++n) EXPECT_EQ(t[kEquations[n]].relax, c.used[n]) << n;
        EXPECT_EQ(t[E::PressureCorrection].relaxOrigin, c.pressure);
        // The start-up logs the K 3 factors, whatever the fast coupling uses.
        EXPECT_EQ(t[E::PressureCorrection].relaxK3,
                  t[E::PressureCorrection].relaxRule.apply(c.relax[4]));
    }
}

// K 12's velocity relaxation replaces K 3's for u, v and w only when it is
// given (above 0) and the fast coupling is on; k, epsilon and p' keep theirs.
// Under the fast coupling's line solves u, v, w and k relax by the
// convection through the cell; epsilon and p' keep the plain form, as does
// every equation of the default coupling and of the second-order scheme.
TEST(EquationSettings, ConvectiveRelaxationUnderTheLineSolves) {
    struct Case {
        int fast, secondOrder;
        bool momentum, k;
    };
    const Case cases[] = {{1, 0, true, true}, {0, 0, false, false}, {1, 1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "K 12 " << c.fast << ", K 6 " << c.secondOrder);
        Model m;
        m.input.FlagFastCoupling = c.fast;
        m.input.sou[1] = c.secondOrder;
        const EquationTable t = resolveEquations(m.input);
        for (E e : {E::U, E::V, E::W})
            EXPECT_EQ(t[e].convectiveRelax, c.momentum) << equationName(e);
        EXPECT_EQ(t[E::K].convectiveRelax, c.k);
        EXPECT_FALSE(t[E::Epsilon].convectiveRelax);
        EXPECT_FALSE(t[E::PressureCorrection].convectiveRelax);
    }
}

TEST(EquationSettings, FastCouplingVelocityRelaxation) {
    struct Case {
        int fast;
        double given;
        double u, k, pressure;
        RelaxOrigin origin;
    };
    const Case cases[] = {
        {1, 0.0, 0.8, 0.7, 0.9, RelaxOrigin::K3},
        {1, 0.93, 0.93, 0.7, 0.9, RelaxOrigin::K12},
        {0, 0.93, 0.8, 0.5, 0.2, RelaxOrigin::K3},
    };
    for (const Case& c : cases) {
        Model m;
        const double relax[7] = {0, 0.8, 0.8, 0.8, 0.2, 0.5, 0.5};
        for (int n = 1; n <= 6; ++n) m.input.relax[n] = relax[n];
        m.input.FlagFastCoupling = c.fast;
        m.input.FastRelaxPressure = 0.9;
        m.input.FastRelaxTurbulence = 0.7;
        m.input.FastRelaxMomentum = c.given;
        const EquationTable t = resolveEquations(m.input);
        for (E e : {E::U, E::V, E::W}) {
            EXPECT_EQ(t[e].relax, c.u) << equationName(e);
            EXPECT_EQ(t[e].relaxOrigin, c.origin) << equationName(e);
        }
        EXPECT_EQ(t[E::K].relax, c.k);
        EXPECT_EQ(t[E::Epsilon].relax, c.k);
        EXPECT_EQ(t[E::PressureCorrection].relax, c.pressure);
    }
}

// Block correction, scheme and solver: the momentum components share the
// coefficients (and so the scheme and solver) of u, while the block
// correction and the centre coefficient go by each one's own K 6 entry; p'
// has no second-order scheme and, with the fast coupling, no sweeps for a
// block correction.
TEST(EquationSettings, SchemeBlockCorrectionAndSolver) {
    Model m;
    const int blockcorr[7] = {0, 1, 1, 0, 1, 1, 1};
    const int sou[7] = {0, 0, 1, 0, 1, 1, 0};
    for (int n = 1; n <= 6; ++n) {
        m.input.blockcorr[n] = blockcorr[n];
        m.input.sou[n] = sou[n];
        m.input.sweeps[n] = n;
    }
    struct Row {
        E e;
        bool block, second, centre;
        SolverKind slow, fast;
    };
    const Row rows[] = {
        {E::U, true, false, false, SolverKind::PointGaussSeidel, SolverKind::FastLines},
        {E::V, false, false, true, SolverKind::PointGaussSeidel, SolverKind::FastLines},
        {E::W, false, false, false, SolverKind::PointGaussSeidel, SolverKind::FastLines},
        {E::PressureCorrection, true, false, false, SolverKind::PointGaussSeidel,
         SolverKind::FastPressure},
        {E::K, false, true, true, SolverKind::SecondOrderPoint, SolverKind::SecondOrderPoint},
        {E::Epsilon, true, false, false, SolverKind::PointGaussSeidel, SolverKind::FastLines},
    };
    for (int fast : {0, 1}) {
        m.input.FlagFastCoupling = fast;
        const EquationTable t = resolveEquations(m.input);
        EXPECT_EQ(t.fastCoupling, fast == 1);
        for (const Row& r : rows) {
            SCOPED_TRACE(equationName(r.e));
            const EquationSettings& s = t[r.e];
            EXPECT_EQ(s.kind, r.e);
            EXPECT_EQ(s.sweeps, number(r.e));
            EXPECT_EQ(s.blockCorrection, r.block && !(fast && r.e == E::PressureCorrection));
            EXPECT_EQ(s.secondOrder, r.second);
            EXPECT_EQ(s.centreSecondOrder, r.centre);
            EXPECT_EQ(s.solver, fast ? r.fast : r.slow);
        }
    }
    // Second order for u: all three components are of that scheme.
    m.input.FlagFastCoupling = 0;
    m.input.sou[1] = 1;
    m.input.lcray = 'N';
    const EquationTable t = resolveEquations(m.input);
    for (E e : {E::U, E::V, E::W}) EXPECT_EQ(t[e].solver, SolverKind::SecondOrderPoint);
    EXPECT_EQ(t[E::PressureCorrection].solver, SolverKind::Lines);
}

TEST(EquationSettings, FastCouplingTolerances) {
    Model m;
    m.input.FlagFastCoupling = 1;
    m.input.FastTolPressure = 0.02;
    m.input.FastTolMomentum = 0.05;
    const EquationTable t = resolveEquations(m.input);
    for (E e : kEquations)
        EXPECT_EQ(t[e].tolerance, e == E::PressureCorrection ? 0.02 : 0.05) << equationName(e);
    m.input.FlagFastCoupling = 0;
    for (E e : kEquations) EXPECT_EQ(resolveEquations(m.input)[e].tolerance, 0.0);
}

TEST(EquationSettings, FieldOfEachEquation) {
    Model m;
    const Array3d* fields[6] = {&m.flow.xvel,  &m.flow.yvel,  &m.flow.zvel,
                                &m.flow.pcorr, &m.flow.kinen, &m.flow.epsilon};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(&fieldOf(m.flow, kEquations[n]), fields[n]);
}

}  // namespace
}  // namespace tarno
