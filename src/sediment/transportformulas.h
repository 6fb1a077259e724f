#pragma once
namespace tarno {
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
    double s = 2.65;
    double thetac = 0.047;
    double criticalFactor = 1.0;
    double rijnCoeff = 0.015, rijnTstar = 1.5, rijnDstar = 0.3;
};
struct EquilibriumLoad {
    double q = 0.0;
    double ca = 0.0;
    double a = 0.0;
    bool outsideRange = false;
};
EquilibriumLoad equilibriumLoad(char letter, const ColumnFlow& f, const GrainClass& g,
                                const FormulaConstants& c);
}  // namespace tarno
