#pragma once
// Equilibrium sediment load of one bed column from the seven transport
// formulas, taken on their own: no grid, no model, only the column's flow and
// one grain class. The bed concentrations are built on top of this.
//
// Units: SI throughout. Water of 1000 kg/m3, g = 9.81 m/s2, kinematic
// viscosity 1e-6 m2/s, von Karman constant 0.4.

namespace tarno {

// Flow of one bed column as the formulas take it.
struct ColumnFlow {
    double tau;      // bed shear stress (N/m2)
    double depth;    // water depth H (m)
    double manning;  // Strickler coefficient M (m^(1/3)/s)
    double ks;       // equivalent bed roughness (m)
};

struct GrainClass {
    double d;  // grain diameter (m)
    double w;  // fall velocity (m/s)
};

struct FormulaConstants {
    double s = 2.65;              // relative density of the grains
    double thetac = 0.047;        // critical Shields number
    double criticalFactor = 1.0;  // bed-slope factor on the critical shear stress
    double rijnCoeff = 0.015, rijnTstar = 1.5, rijnDstar = 0.3;  // van Rijn's three parameters
};

struct EquilibriumLoad {
    double q = 0.0;             // equilibrium load: volume of grains per unit width and time (m2/s)
    double ca = 0.0;            // letter R: reference concentration (volume per volume) at level a
    double a = 0.0;             // letter R: reference level above the bed (m)
    bool outsideRange = false;  // Ackers-White with Dgr < 1: the formula is used outside its range
};

// letter: R, E, I, S, A, Y or M. Any other letter gives a zero load.
//
//   R  van Rijn 1984: reference concentration at a = max(ks, 0.01 H), load
//      as the depth integral of a Rouse profile times the log-law velocity
//   E  Engelund-Hansen 1967 total load (no threshold)
//   I  Einstein-Brown bed load (the 40 theta^3 branch)
//   S  Shen-Hung 1972 total load
//   A  Ackers-White 1973 total load
//   Y  Yang 1973 unit stream power, sand
//   M  Meyer-Peter-Mueller 1948 bed load
//
// Every letter but E carries nothing while tau <= tau_c. A shear stress,
// depth, Strickler coefficient, grain size or fall velocity that is zero,
// negative or not finite gives a zero load; the result is always finite and
// never negative.
// Ackers-White 1973 coefficients of the dimensionless grain size Dgr: the
// transition exponent n, the mobility threshold A, the exponent m and the
// coefficient C (coarse sediment above Dgr = 60).
struct AckersWhiteCoefficients {
    double n, A, m, C;
};
AckersWhiteCoefficients ackersWhiteCoefficients(double Dgr);

EquilibriumLoad equilibriumLoad(char letter, const ColumnFlow& f, const GrainClass& g,
                                const FormulaConstants& c);

}  // namespace tarno
