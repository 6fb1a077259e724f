// Validation of the seven transport formulas against the published formulas,
// each worked here on its own in the variables of its paper (Shields excess,
// Einstein's psi and phi, Ackers-White's Fgr and Ggr, the ppm fits in ft/s
// where the paper has them), at three river conditions, with the depth
// integral of van Rijn's load taken by brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "sediment/transportformulas.h"

using namespace tarno;

namespace {

constexpr double g = 9.81;         // m/s2
constexpr double rho = 1000.0;     // water (kg/m3)
constexpr double nu = 1e-6;        // m2/s
constexpr double kappa = 0.4;      // von Karman
constexpr double s = 2.65;         // quartz
constexpr double thetaCr = 0.047;  // critical Shields number

// A river reach in uniform flow: depth H (m), energy slope, grain d (m) with
// fall velocity w (m/s), Strickler M (m^(1/3)/s) and the roughness ks (m)
// Strickler's relation gives, M = 26 / ks^(1/6).
struct Condition {
    const char* name;
    double H, Se, d, w, M, ks;
};

Condition river(const char* name, double H, double Se, double d, double w, double M) {
    return {name, H, Se, d, w, M, std::pow(26.0 / M, 6.0)};
}

const std::array<Condition, 3> conditions = {
    river("(1) fine sand, slow deep river", 6.0, 5e-5, 0.15e-3, 0.013, 45.0),
    river("(2) medium river", 2.0, 3e-4, 0.3e-3, 0.040, 40.0),
    river("(3) medium sand, steep slope", 0.5, 5e-3, 0.5e-3, 0.070, 50.0)};

double bedShear(const Condition& c) {
    return rho * g * c.H * c.Se;
}
double shearVelocity(const Condition& c) {
    return std::sqrt(g * c.H * c.Se);
}
double meanVelocity(const Condition& c) {
    return c.M * std::cbrt(c.H * c.H) * std::sqrt(c.Se);
}
double shields(const Condition& c) {
    return c.H * c.Se / ((s - 1.0) * c.d);
}
// Einstein's unit of the dimensionless transport rate phi (m2/s).
double einsteinUnit(const Condition& c) {
    return std::sqrt((s - 1.0) * g * c.d * c.d * c.d);
}
// Critical shear stress (N/m2) with a bed-slope factor of 1, multiplied out in
// the order equilibriumLoad does, so that a bed shear stress of exactly this
// value sits on the threshold and not an ulp beside it.
double criticalShear(const Condition& c) {
    return thetaCr * (s - 1.0) * 9810.0 * c.d * 1.0;
}
// Load the code gives for the condition as the program would hand it over.
EquilibriumLoad load(char letter, const Condition& c, const FormulaConstants& k = {}) {
    return equilibriumLoad(letter, ColumnFlow{bedShear(c), c.H, c.M, c.ks}, GrainClass{c.d, c.w},
                           k);
}
// A condition with the slope that gives the bed shear stress tau.
Condition atShear(Condition c, double tau) {
    c.Se = tau / (rho * g * c.H);
    return c;
}

// Engelund-Hansen 1967: f' phi = 0.1 theta^(5/2), f' = 2 tau / (rho V^2).
double workedEngelundHansen(const Condition& c) {
    const double V = meanVelocity(c);
    const double f = 2.0 * bedShear(c) / (rho * V * V);
    const double phi = 0.1 * std::pow(shields(c), 2.5) / f;
    return phi * einsteinUnit(c);
}

// Meyer-Peter-Mueller 1948: phi = 8 (theta - theta_cr)^(3/2).
double workedMeyerPeterMueller(const Condition& c) {
    const double excess = shields(c) - thetaCr;
    return excess > 0.0 ? 8.0 * std::pow(excess, 1.5) * einsteinUnit(c) : 0.0;
}

// Einstein-Brown: phi = K 40 / psi^3 with psi = 1 / theta and Rubey's
// K = sqrt(2/3 + 36 nu^2 / (g d^3 (s-1))) - sqrt(36 nu^2 / (g d^3 (s-1))).
double workedEinsteinBrown(const Condition& c) {
    const double psi = 1.0 / shields(c);
    const double v = 36.0 * nu * nu / (g * c.d * c.d * c.d * (s - 1.0));
    const double K = std::sqrt(2.0 / 3.0 + v) - std::sqrt(v);
    const double phi = K * 40.0 / (psi * psi * psi);
    return phi * einsteinUnit(c);
}

// Ackers-White 1973: Dgr, the coefficients n, A, m, C, mobility Fgr,
// transport parameter Ggr = X H / (s d) (u*/V)^n, mass load X rho V H.
double workedAckersWhite(const Condition& c) {
    const double Dgr = c.d * std::pow(g * (s - 1.0) / (nu * nu), 1.0 / 3.0);
    double n = 0.0, A = 0.17, m = 1.5, C = 0.025;
    if (Dgr <= 60.0) {
        const double L = std::log10(Dgr);
        n = 1.0 - 0.56 * L;
        A = 0.23 / std::sqrt(Dgr) + 0.14;
        m = 9.66 / Dgr + 1.34;
        C = std::pow(10.0, 2.86 * L - L * L - 3.53);
    }
    if (Dgr < 1.0) n = 1.0;
    const double us = shearVelocity(c), V = meanVelocity(c);
    const double Fgr = std::pow(us, n) / std::sqrt(g * c.d * (s - 1.0)) *
                       std::pow(V / (std::sqrt(32.0) * std::log10(10.0 * c.H / c.d)), 1.0 - n);
    if (Fgr <= A) return 0.0;
    const double Ggr = C * std::pow(Fgr / A - 1.0, m);
    const double X = Ggr * s * c.d / c.H * std::pow(V / us, n);  // kg grains per kg water
    const double massLoad = X * rho * V * c.H;                   // kg/(m s)
    return massLoad / (rho * s);
}

// Shen-Hung 1972 in feet: log10 Ct (ppm by weight) = a + b Y + c Y^2 + d Y^3,
// Y = (V S^0.57 / w^0.32)^0.00750189.
double workedShenHung(const Condition& c) {
    const double foot = 0.3048;
    const double Vft = meanVelocity(c) / foot, wft = c.w / foot;
    const double Y = std::pow(Vft * std::pow(c.Se, 0.57) / std::pow(wft, 0.32), 0.00750189);
    const double logCt =
        -107404.45938164 + Y * (324214.74734085 + Y * (-326309.58908739 + Y * 109503.87232539));
    const double X = std::pow(10.0, logCt) * 1e-6;
    return X * rho * meanVelocity(c) * c.H / (rho * s);
}

// Yang 1973, sand: log10 Ct (ppm by weight) linear in log10 of the excess
// unit stream power (V S - Vcr S) / w.
double workedYang(const Condition& c) {
    const double us = shearVelocity(c), V = meanVelocity(c);
    const double Re = std::max(us * c.d / nu, 1.2);
    const double Vcr = Re < 70.0 ? c.w * (2.5 / (std::log10(Re) - 0.06) + 0.66) : 2.05 * c.w;
    if (V <= Vcr) return 0.0;
    const double A = std::log10(c.w * c.d / nu), B = std::log10(us / c.w);
    const double logCt =
        5.435 - 0.286 * A - 0.457 * B +
        (1.799 - 0.409 * A - 0.314 * B) * std::log10(V * c.Se / c.w - Vcr * c.Se / c.w);
    const double X = std::pow(10.0, logCt) * 1e-6;
    return X * V * c.H / s;
}

// van Rijn 1984: a = max(ks, 0.01 H); T from the grain shear velocity of the
// grain Chezy coefficient against the critical shear velocity; D* the
// particle parameter.
struct RijnReference {
    double a, ca;
};

RijnReference workedRijn(const Condition& c, const FormulaConstants& k = {}) {
    const double a = std::min(std::max(c.ks, 0.01 * c.H), 0.5 * c.H);
    const double Cg = 18.0 * std::log10(4.0 * c.H / c.d);
    const double usg2 = g * std::pow(meanVelocity(c) / Cg, 2.0);
    const double uscr2 = thetaCr * (s - 1.0) * g * c.d;
    const double T = (usg2 - uscr2) / uscr2;
    const double Dstar = c.d * std::cbrt((s - 1.0) * g / (nu * nu));
    const double ca =
        T > 0.0 ? k.rijnCoeff * c.d * std::pow(T, k.rijnTstar) / (a * std::pow(Dstar, k.rijnDstar))
                : 0.0;
    return {a, ca};
}

// The depth integral of ca times the Rouse profile times the log-law
// velocity, by the midpoint rule on n equal steps in z (m2/s).
double bruteForceRijnLoad(const Condition& c, const RijnReference& r, long n) {
    const double us = shearVelocity(c), Z = c.w / (kappa * us);
    const double h = (c.H - r.a) / n;
    double sum = 0.0;
    for (long i = 0; i < n; ++i) {
        const double z = r.a + (i + 0.5) * h;
        const double profile = std::pow(r.a / (c.H - r.a) * (c.H - z) / z, Z);
        const double u = std::max(0.0, us / kappa * std::log(30.0 * z / c.ks));
        sum += r.ca * profile * u;
    }
    return sum * h;
}

double workedRijnLoad(const Condition& c) {
    return bruteForceRijnLoad(c, workedRijn(c), 200000);
}

struct Letter {
    char letter;
    const char* formula;
    double (*worked)(const Condition&);
    double tolerance;  // relative
};

// van Rijn's load is held to the brute-force integral within 1 %, the closed
// formulas to their worked value within 5 %.
const std::array<Letter, 7> letters = {{
    {'E', "Engelund-Hansen 1967", workedEngelundHansen, 0.05},
    {'M', "Meyer-Peter-Mueller 1948", workedMeyerPeterMueller, 0.05},
    {'I', "Einstein-Brown", workedEinsteinBrown, 0.05},
    {'A', "Ackers-White 1973", workedAckersWhite, 0.05},
    {'S', "Shen-Hung 1972", workedShenHung, 0.05},
    {'Y', "Yang 1973", workedYang, 0.05},
    {'R', "van Rijn 1984", workedRijnLoad, 0.01},
}};

}  // namespace

// Every formula transports at all three conditions: the bed shear stress is
// 26, 26 and 64 times the critical one, van Rijn's grain-related excess T is
// 9.8, 7.2 and 29, Ackers-White's Fgr / A is 3.6, 3.6 and 6.4 and the mean
// velocity is 22, 11 and 16 times Yang's critical velocity. The table of
// loads is printed for the validation notes.
TEST(TransportFormulas, EachLetterMatchesItsPublishedFormulaWorkedIndependently) {
    std::printf("\nEquilibrium load per unit width: q (m2/s) and q * 2650 kg/m3 (kg/(m s))\n");
    std::printf("%-28s", "formula");
    for (const Condition& c : conditions) std::printf("  %-37s", c.name);
    std::printf("\n");
    for (const Letter& l : letters) {
        std::printf("%c %-26s", l.letter, l.formula);
        for (const Condition& c : conditions) {
            const double worked = l.worked(c);
            const EquilibriumLoad r = load(l.letter, c);
            ASSERT_GT(worked, 0.0) << l.letter << " " << c.name;
            EXPECT_NEAR(r.q, worked, l.tolerance * worked) << l.letter << " " << c.name;
            std::printf("  %10.4e m2/s = %9.4f kg/(m s) ", r.q, r.q * 2650.0);
        }
        std::printf("\n");
    }
}

// The reference level is the roughness, or a hundredth of the depth where the
// roughness is smaller, and the reference concentration follows van Rijn's
// three parameters, the published ones and another set.
TEST(VanRijn, ReferenceLevelAndConcentrationMatchTheWorkedValues) {
    FormulaConstants other;
    other.rijnCoeff = 0.03;
    other.rijnTstar = 1.2;
    other.rijnDstar = 0.25;
    for (const FormulaConstants& k : {FormulaConstants{}, other})
        for (const Condition& c : conditions) {
            const RijnReference worked = workedRijn(c, k);
            const EquilibriumLoad r = load('R', c, k);
            EXPECT_NEAR(r.a, worked.a, 0.05 * worked.a) << c.name;
            EXPECT_NEAR(r.ca, worked.ca, 0.05 * worked.ca) << c.name;
            std::printf("van Rijn %s (coefficient %.3f): a = %.4f m, ca = %.4e\n", c.name,
                        k.rijnCoeff, r.a, r.ca);
        }
}

// The depth integral of van Rijn's load is taken without a grid; it must
// stay within 1e-3 of the brute-force integral, which is itself shown to be
// converged by halving its step. The rows sweep the Rouse number from 0.065
// (a profile nearly uniform up to the surface, where it falls to zero with
// an infinite slope) to 29 (everything in a thin layer over a), with fall
// velocities chosen for that and not for the grain, and a roughness that
// puts the reference level at mid-depth.
TEST(VanRijn, LoadIntegralConvergesToTheBruteForceIntegral) {
    struct Row {
        int condition;
        double w;   // fall velocity (m/s), 0: the condition's
        double ks;  // roughness (m), 0: the condition's
    };
    const Row rows[] = {{0, 0.0, 0.0},   {1, 0.0, 0.0},  {2, 0.0, 0.0},
                        {1, 0.002, 0.0}, {1, 0.12, 0.0}, {1, 0.45, 0.0},
                        {1, 0.9, 0.0},   {1, 0.0, 1.5},  {0, 0.002, 0.0}};
    for (const Row& row : rows) {
        Condition c = conditions[row.condition];
        if (row.w > 0.0) c.w = row.w;
        if (row.ks > 0.0) c.ks = row.ks;
        const RijnReference worked = workedRijn(c);
        const double coarse = bruteForceRijnLoad(c, worked, 200000);
        const double fine = bruteForceRijnLoad(c, worked, 400000);
        const double Z = c.w / (kappa * shearVelocity(c));
        ASSERT_GT(fine, 0.0) << c.name << " Z = " << Z;
        ASSERT_LT(std::fabs(coarse - fine), 1e-5 * fine) << c.name << " Z = " << Z;
        const double q = load('R', c).q;
        EXPECT_LT(std::fabs(q - fine), 1e-3 * fine) << c.name << " Z = " << Z;
    }
}

// Below the critical shear stress, and at it, only Engelund-Hansen moves
// sand: its formula has no threshold. The bed-slope factor raises the
// critical stress above the flow's, with the same result.
TEST(TransportFormulas, OnlyEngelundHansenMovesSandAtOrBelowTheCriticalShear) {
    struct Row {
        const char* what;
        double tau;     // bed shear stress (N/m2)
        double factor;  // bed-slope factor on the critical shear stress
    };
    for (const Condition& c : conditions) {
        const double tauc = criticalShear(c);
        const Row rows[] = {{"0.9 tau_c", 0.9 * tauc, 1.0},
                            {"tau_c", tauc, 1.0},
                            {"factor 100", bedShear(c), 100.0}};
        for (const Row& row : rows) {
            FormulaConstants k;
            k.criticalFactor = row.factor;
            const ColumnFlow f{row.tau, c.H, c.M, c.ks};
            const GrainClass grain{c.d, c.w};
            for (char letter : std::string("RMIASY")) {
                const EquilibriumLoad r = equilibriumLoad(letter, f, grain, k);
                EXPECT_EQ(r.q, 0.0) << letter << " " << c.name << " " << row.what;
                EXPECT_EQ(r.ca, 0.0) << letter << " " << c.name << " " << row.what;
            }
            const double worked = workedEngelundHansen(atShear(c, row.tau));
            ASSERT_GT(worked, 0.0);
            EXPECT_NEAR(equilibriumLoad('E', f, grain, k).q, worked, 0.05 * worked)
                << c.name << " " << row.what;
        }
    }
}

// Yang's critical velocity: Vcr / w from the fit in Re* below Re* = 70 (the
// first two conditions) and 2.05 above (the third). With the fall velocity
// set 2 % either side of the one that puts Vcr at the mean velocity (chosen
// for the threshold, not for the grain), the formula stops above it and
// carries the worked load below it, while tau stays far above critical.
TEST(Yang, CarriesNothingWhereTheMeanVelocityIsBelowTheCriticalVelocity) {
    for (const Condition& river : conditions) {
        const double Re = shearVelocity(river) * river.d / nu;
        const double VcrOverW = Re < 70.0 ? 2.5 / (std::log10(Re) - 0.06) + 0.66 : 2.05;
        for (double factor : {1.02, 0.98}) {
            Condition c = river;
            c.w = factor * meanVelocity(c) / VcrOverW;
            const double q = load('Y', c).q;
            if (factor > 1.0) {
                EXPECT_EQ(q, 0.0) << c.name << " Re* = " << Re;
            } else {
                const double worked = workedYang(c);
                ASSERT_GT(worked, 0.0) << c.name;
                EXPECT_NEAR(q, worked, 0.05 * worked) << c.name << " Re* = " << Re;
            }
        }
    }
}

// A column without shear, water, grain, fall velocity or Strickler
// coefficient, or with a value that is not a number, carries nothing, and
// says so with finite zeros rather than a NaN. Roughness matters to van
// Rijn's velocity profile only. Letters outside the seven give nothing.
TEST(TransportFormulas, DegenerateColumnsGiveAFiniteZeroLoad) {
    const Condition c = conditions[1];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        ColumnFlow f;
        GrainClass grain;
        const char* zeroLetters;
    };
    const ColumnFlow flow{bedShear(c), c.H, c.M, c.ks};
    const GrainClass grain{c.d, c.w};
    const Row rows[] = {
        {"tau = 0", {0.0, c.H, c.M, c.ks}, grain, "REMIASY"},
        {"tau < 0", {-1.0, c.H, c.M, c.ks}, grain, "REMIASY"},
        {"tau NaN", {nan, c.H, c.M, c.ks}, grain, "REMIASY"},
        {"tau infinite", {inf, c.H, c.M, c.ks}, grain, "REMIASY"},
        {"depth = 0", {bedShear(c), 0.0, c.M, c.ks}, grain, "REMIASY"},
        {"depth < 0", {bedShear(c), -2.0, c.M, c.ks}, grain, "REMIASY"},
        {"M = 0", {bedShear(c), c.H, 0.0, c.ks}, grain, "REMIASY"},
        {"d = 0", flow, {0.0, c.w}, "REMIASY"},
        {"d < 0", flow, {-c.d, c.w}, "REMIASY"},
        {"w = 0", flow, {c.d, 0.0}, "REMIASY"},
        {"w NaN", flow, {c.d, nan}, "REMIASY"},
        {"ks = 0", {bedShear(c), c.H, c.M, 0.0}, grain, "R"},
    };
    for (const Row& row : rows)
        for (char letter : std::string("REMIASY")) {
            const EquilibriumLoad r = equilibriumLoad(letter, row.f, row.grain, FormulaConstants{});
            EXPECT_TRUE(std::isfinite(r.q) && std::isfinite(r.ca) && std::isfinite(r.a))
                << letter << " " << row.what;
            if (std::string(row.zeroLetters).find(letter) != std::string::npos) {
                EXPECT_EQ(r.q, 0.0) << letter << " " << row.what;
                EXPECT_EQ(r.ca, 0.0) << letter << " " << row.what;
            } else {
                EXPECT_GT(r.q, 0.0) << letter << " " << row.what;
            }
        }
    for (char letter : {'X', 'e', 'r', ' ', '\0'}) {
        const EquilibriumLoad r = equilibriumLoad(letter, flow, grain, FormulaConstants{});
        EXPECT_EQ(r.q, 0.0) << int(letter);
        EXPECT_EQ(r.ca, 0.0) << int(letter);
        EXPECT_FALSE(r.outsideRange) << int(letter);
    }
}

// Ackers-White's fit starts at Dgr = 1 (d = 0.04 mm for quartz in water):
// finer grains are flagged, moving or not, and carried with n = 1; no other
// formula flags anything.
TEST(AckersWhite, GrainsFinerThanDgrOneAreFlaggedAndTakenWithNOne) {
    struct Row {
        double d, w;  // grain (m), its Stokes fall velocity (m/s)
        bool outside;
    };
    const Row rows[] = {{0.02e-3, 3.6e-4, true},
                        {0.03e-3, 8.1e-4, true},
                        {0.05e-3, 2.2e-3, false},
                        {0.3e-3, 0.040, false}};
    for (const Row& row : rows) {
        Condition c = conditions[1];
        c.d = row.d;
        c.w = row.w;
        const double Dgr = c.d * std::pow(g * (s - 1.0) / (nu * nu), 1.0 / 3.0);
        ASSERT_EQ(Dgr < 1.0, row.outside) << Dgr;
        const EquilibriumLoad r = load('A', c);
        EXPECT_EQ(r.outsideRange, row.outside) << Dgr;
        const double worked = workedAckersWhite(c);
        ASSERT_GT(worked, 0.0) << Dgr;
        EXPECT_NEAR(r.q, worked, 0.05 * worked) << Dgr;
        EXPECT_EQ(load('A', atShear(c, 0.5 * criticalShear(c))).outsideRange, row.outside) << Dgr;
        for (char letter : std::string("REMISY")) EXPECT_FALSE(load(letter, c).outsideRange);
    }
}
