#pragma once
// The six equations of the flow solver. The numbers are those of the tables
// indexed by equation (the residuals and their scales, the joint openings'
// fluxes, K 3 to K 7) and of the log lines that name an equation.

namespace tarno {

enum class EquationKind : int { U = 1, V = 2, W = 3, PressureCorrection = 4, K = 5, Epsilon = 6 };

inline constexpr EquationKind kEquations[6] = {EquationKind::U, EquationKind::V,
                                               EquationKind::W, EquationKind::PressureCorrection,
                                               EquationKind::K, EquationKind::Epsilon};

// The equation's number, 1..6: its index in those tables.
constexpr int number(EquationKind e) {
    return static_cast<int>(e);
}

constexpr bool isMomentum(EquationKind e) {
    return e == EquationKind::U || e == EquationKind::V || e == EquationKind::W;
}

constexpr bool isTurbulence(EquationKind e) {
    return e == EquationKind::K || e == EquationKind::Epsilon;
}

}  // namespace tarno
