#pragma once
// A discretised equation of the flow solver as a value: which equation it
// is, the field it is solved for and its settings. The settings of all six
// are resolved once from the control file (K 3 to K 6, K 10, K 12) into a
// table, each by one rule, and the stages of an outer iteration (assemble,
// relax, solve, residual) take the equation instead of reading the data
// sets themselves.

#include "model/equationkind.h"
#include "model/model.h"

namespace tarno {

// How the equation's system is solved in each outer iteration.
enum class SolverKind {
    PointGaussSeidel,  // K 10 Y: symmetric point sweeps
    Lines,             // any other K 10 letter: the line solver
    SecondOrderPoint,  // K 6 1: point sweeps of the second-order system
    FastLines,         // K 12 1: k-line sweeps to a tolerance
    FastPressure,      // K 12 1, p': multigrid-preconditioned conjugate gradients
};

// Where a relaxation factor came from.
enum class RelaxOrigin {
    K3,          // the K 3 value (the reader's default when the file gives none)
    K3Replaced,  // the K 3 value lies outside its working interval: the default
    K12,         // the fast coupling's relaxation
};

// The working interval of a K 3 factor: used when strictly inside
// (low, high), else the fallback (K 3's default of that equation).
struct RelaxRule {
    int entry;  // relax[entry] of K 3
    double low, high, fallback;
    bool inside(double value) const { return value > low && value < high; }
    double apply(double value) const { return inside(value) ? value : fallback; }
};

struct EquationSettings {
    EquationKind kind = EquationKind::U;
    // Under-relaxation: of the centre coefficient (u, v, w, k, epsilon) or of
    // the pressure update (p').
    double relax = 1.0;
    RelaxOrigin relaxOrigin = RelaxOrigin::K3;
    RelaxRule relaxRule{1, 0.0, 2.0, 1.0};
    double relaxK3 = 1.0;          // K 3's factor after its rule (the start-up logs it)
    double relaxGiven = 1.0;       // relax[entry] as read
    int sweeps = 0;                // K 4: solver calls per outer iteration
    bool blockCorrection = false;  // K 5, where the solver applies it
    // The scheme the coefficients are assembled with (K 6); v and w share
    // the coefficients of u and with them its scheme.
    bool secondOrder = false;
    // K 6 of the equation itself, which decides whether its centre
    // coefficient takes in the second neighbours.
    bool centreSecondOrder = false;
    SolverKind solver = SolverKind::Lines;
    double tolerance = 0.0;  // K 12: relative residual reduction of a fast solve
    // K 12, u, v, w and k: the relaxation takes its share from the
    // convection through the cell rather than from the whole centre
    // coefficient (see relax in the outer iteration).
    bool convectiveRelax = false;
};

struct EquationTable {
    EquationSettings eq[6];
    bool fastCoupling = false;
    const EquationSettings& operator[](EquationKind e) const { return eq[number(e) - 1]; }
};

// The table of the case as read; the same for every outer iteration.
EquationTable resolveEquations(const CaseInput& in);

// The legacy name of an equation in the log and the check, as "u" or "p'".
const char* equationName(EquationKind e);

// One equation of an outer iteration.
struct Equation {
    EquationKind kind;
    Array3d& field;
    const EquationSettings& settings;
};

// The field an equation is solved for: u, v, w, p', k or epsilon.
Array3d& fieldOf(FlowState& flow, EquationKind e);

}  // namespace tarno
