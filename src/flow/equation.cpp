#include "flow/equation.h"

namespace tarno {

namespace {

// The working intervals of K 3 and the defaults in their place. The
// momentum components take the factor of u (relax[1]); the pressure
// correction's interval starts lower than the others.
RelaxRule relaxRule(EquationKind e) {
    switch (e) {
        case EquationKind::U:
        case EquationKind::V:
        case EquationKind::W:
            return {1, 0.1, 2.0, 0.8};
        case EquationKind::PressureCorrection:
            return {4, 0.01, 2.0, 0.2};
        case EquationKind::K:
            return {5, 0.1, 2.0, 0.5};
        case EquationKind::Epsilon:
            return {6, 0.1, 2.0, 0.5};
    }
    return {1, 0.1, 2.0, 0.8};
}

}  // namespace

EquationTable resolveEquations(const CaseInput& in) {
    EquationTable t;
    t.fastCoupling = in.FlagFastCoupling == 1;
    for (EquationKind e : kEquations) {
        EquationSettings& s = t.eq[number(e) - 1];
        const int n = number(e);
        const bool pressure = e == EquationKind::PressureCorrection;
        s.kind = e;

        s.relaxRule = relaxRule(e);
        s.relaxGiven = in.relax[s.relaxRule.entry];
        s.relaxK3 = s.relaxRule.apply(s.relaxGiven);
        s.relax = s.relaxK3;
        s.relaxOrigin =
            s.relaxRule.inside(s.relaxGiven) ? RelaxOrigin::K3 : RelaxOrigin::K3Replaced;
        // The consistent correction takes (nearly) the whole pressure change,
        // and with it k and epsilon tolerate a higher relaxation than the
        // default coupling's 0.5, which would otherwise set the pace.
        if (t.fastCoupling && (pressure || isTurbulence(e))) {
            s.relax = pressure ? in.FastRelaxPressure : in.FastRelaxTurbulence;
            s.relaxOrigin = RelaxOrigin::K12;
        }
        // The velocities keep K 3's unless K 12 gives one of its own: on
        // long grids a higher one lets the developing flow travel further
        // down the grid in each outer iteration.
        if (t.fastCoupling && isMomentum(e) && in.FastRelaxMomentum > 0.0) {
            s.relax = in.FastRelaxMomentum;
            s.relaxOrigin = RelaxOrigin::K12;
        }

        s.sweeps = in.sweeps[n];
        s.secondOrder = !pressure && in.sou[isMomentum(e) ? 1 : n] == 1;
        s.centreSecondOrder = !pressure && in.sou[n] == 1;
        // The block correction does not go with the second-order scheme of
        // the equation's own K 6 entry; the fast coupling's p' solve has no
        // sweeps to go with.
        s.blockCorrection = in.blockcorr[n] == 1 && (pressure ? !t.fastCoupling : in.sou[n] != 1);

        if (s.secondOrder)
            s.solver = SolverKind::SecondOrderPoint;
        else if (t.fastCoupling)
            s.solver = pressure ? SolverKind::FastPressure : SolverKind::FastLines;
        else
            s.solver = in.lcray == 'Y' ? SolverKind::PointGaussSeidel : SolverKind::Lines;
        if (t.fastCoupling) s.tolerance = pressure ? in.FastTolPressure : in.FastTolMomentum;
        // The k-line solves of the fast coupling take the vertical diffusion
        // whole; epsilon, whose dissipation couples it tightly to k, keeps
        // the plain relaxation.
        s.convectiveRelax =
            s.solver == SolverKind::FastLines && (isMomentum(e) || e == EquationKind::K);
    }
    return t;
}

const char* equationName(EquationKind e) {
    static const char* const names[7] = {"", "u", "v", "w", "p'", "k", "epsilon"};
    return names[number(e)];
}

Array3d& fieldOf(FlowState& flow, EquationKind e) {
    switch (e) {
        case EquationKind::U:
            return flow.xvel;
        case EquationKind::V:
            return flow.yvel;
        case EquationKind::W:
            return flow.zvel;
        case EquationKind::K:
            return flow.kinen;
        case EquationKind::Epsilon:
            return flow.epsilon;
        case EquationKind::PressureCorrection:
            break;
    }
    return flow.pcorr;
}

}  // namespace tarno
