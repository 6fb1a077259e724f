// Equilibrium sediment load of one bed column from the seven transport
// formulas. Each formula gets the column's mean flow (shear velocity, energy
// slope, mean velocity) worked out once from the bed shear stress, and gives
// a volume load per unit width (m2/s). The formulas quoting a concentration
// by weight (Ackers-White, Shen-Hung, Yang) are turned into a volume load
// with the water discharge V H: grains of X kg per kg of water carried by
// 1000 V H kg/(m s) of water are X V H / s m2/s of grains.

#include "sediment/transportformulas.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarno {

AckersWhiteCoefficients ackersWhiteCoefficients(double Dgr) {
    if (Dgr > 60.0) return {0.0, 0.17, 1.5, 0.025};
    const double lg = std::log10(Dgr);
    return {1.0 - 0.56 * lg, 0.23 / std::sqrt(Dgr) + 0.14, 9.66 / Dgr + 1.34,
            std::pow(10.0, 2.86 * lg - lg * lg - 3.53)};
}

namespace {

constexpr double gravity = 9.81;     // m/s2
constexpr double rhoWater = 1000.0;  // kg/m3
constexpr double rhoG = 9810.0;      // specific weight of water (N/m3)
constexpr double nu = 1e-6;          // kinematic viscosity of water (m2/s)
constexpr double kappa = 0.4;        // von Karman constant
constexpr double feet = 3.28084;     // ft per m: Shen-Hung's fit takes ft/s

// The column's flow and the grain, in the quantities every formula shares.
struct Column {
    double H;      // depth (m)
    double ks;     // equivalent roughness (m)
    double d;      // grain diameter (m)
    double w;      // fall velocity (m/s)
    double s;      // relative density
    double tau;    // bed shear stress (N/m2)
    double tauc;   // critical shear stress with the bed-slope factor (N/m2)
    double us;     // shear velocity (m/s)
    double Se;     // energy slope that gives tau in uniform flow of depth H
    double V;      // mean velocity, Manning-Strickler (m/s)
    double theta;  // Shields number
};

bool positive(double x) {
    return std::isfinite(x) && x > 0.0;
}

// (s - 1) g d^3 under a square root: the velocity-length scale of the
// dimensionless transport rates (m2/s).
double grainScale(const Column& c) {
    return std::sqrt((c.s - 1.0) * gravity * c.d * c.d * c.d);
}

// D* (van Rijn) and Dgr (Ackers-White) are the same dimensionless grain size.
double dimensionlessGrain(double d, double s) {
    return d * std::cbrt((s - 1.0) * gravity / (nu * nu));
}

// Engelund-Hansen 1967: f' phi = 0.1 theta^2.5 with the friction factor
// f' = 2 u*^2 / V^2, written out in V and theta.
double engelundHansen(const Column& c) {
    return 0.05 * c.V * c.V * std::sqrt(c.d / (gravity * (c.s - 1.0))) * std::pow(c.theta, 1.5);
}

// Meyer-Peter-Mueller 1948: phi = 8 (theta - theta_c)^1.5, with the critical
// Shields number that includes the bed-slope factor.
double meyerPeterMueller(const Column& c) {
    const double thetac = c.tauc / ((c.s - 1.0) * rhoG * c.d);
    return 8.0 * std::pow(c.theta - thetac, 1.5) * grainScale(c);
}

// Einstein-Brown: phi = F1 * 40 theta^3, Rubey's F1 for the fall of the
// grain. Only the 40 theta^3 branch is used, also at low theta where
// Brown's exponential branch would take over; the threshold cuts it off.
double einsteinBrown(const Column& c) {
    const double r = 36.0 * nu * nu / ((c.s - 1.0) * gravity * c.d * c.d * c.d);
    const double F1 = std::sqrt(2.0 / 3.0 + r) - std::sqrt(r);
    return 40.0 * c.theta * c.theta * c.theta * F1 * grainScale(c);
}

// Ackers-White 1973: mobility Fgr against its threshold A gives the
// transport parameter Ggr, and from it the flux-weighted concentration by
// weight X. Below Dgr = 1 (silt) the fit has no data; the transition
// exponent n is held at 1 (all shear velocity, fine sediment); the caller
// says so.
double ackersWhite(const Column& c) {
    const double Dgr = dimensionlessGrain(c.d, c.s);
    const AckersWhiteCoefficients k = ackersWhiteCoefficients(Dgr);
    const double n = Dgr < 1.0 ? 1.0 : k.n, A = k.A, m = k.m, C = k.C;
    // The rough-bed log law of the mean velocity, sqrt(32) log10(10 H / d),
    // needs a depth above a tenth of the grain.
    const double logLaw = std::sqrt(32.0) * std::log10(10.0 * c.H / c.d);
    if (!(logLaw > 0.0)) return 0.0;
    const double Fgr = std::pow(c.us, n) / std::sqrt(gravity * c.d * (c.s - 1.0)) *
                       std::pow(c.V / logLaw, 1.0 - n);
    if (!(Fgr > A)) return 0.0;
    const double Ggr = C * std::pow(Fgr / A - 1.0, m);
    const double X = Ggr * c.s * c.d / (c.H * std::pow(c.us / c.V, n));
    return X * c.V * c.H / c.s;
}

// Shen-Hung 1972: a regression of log10 of the concentration (ppm by weight)
// on Y, a small power of V Se^0.57 / w^0.32 in ft/s. The cubic cancels about
// five digits at Y near 1, which double precision carries.
double shenHung(const Column& c) {
    const double Y =
        std::pow(c.V * feet * std::pow(c.Se, 0.57) / std::pow(c.w * feet, 0.32), 0.00750189);
    const double logCt = -107404.45938164 + 324214.74734085 * Y - 326309.58908739 * Y * Y +
                         109503.87232539 * Y * Y * Y;
    const double Ct = std::pow(10.0, logCt);  // ppm by weight
    return 1e-6 * Ct * c.V * c.H / c.s;
}

// Yang 1973 for sand: the concentration (ppm by weight) from the unit stream
// power V Se above its critical value Vcr Se, both over w.
double yang(const Column& c) {
    // Yang's fit of the critical velocity holds for 1.2 < Re* < 70; below
    // 1.2 it is not defined (its denominator log10 Re* - 0.06 vanishes at
    // Re* = 1.15), so the fit is held at its lower end.
    const double Re = std::max(c.us * c.d / nu, 1.2);
    const double Vcr = Re < 70.0 ? c.w * (2.5 / (std::log10(Re) - 0.06) + 0.66) : 2.05 * c.w;
    if (c.V <= Vcr) return 0.0;
    const double wd = std::log10(c.w * c.d / nu);
    const double uw = std::log10(c.us / c.w);
    const double logCt = 5.435 - 0.286 * wd - 0.457 * uw +
                         (1.799 - 0.409 * wd - 0.314 * uw) * std::log10((c.V - Vcr) * c.Se / c.w);
    const double Ct = std::pow(10.0, logCt);  // ppm by weight
    return 1e-6 * Ct * c.V * c.H / c.s;
}

// Load of a Rouse profile of reference concentration ca at level a carried
// by the log-law velocity u(z) = (u*/kappa) ln(30 z / ks), from a to the
// surface (m2/s). In z the profile ((a/(H - a)) (H - z)/z)^Z falls to zero at
// the surface as the root (H - z)^Z, whose slope is infinite there, and for
// a large Rouse number Z it lives in a thin layer over a. Both go away in
// the log of the profile's base, y = ln((a/(H - a)) (H - z)/z): with
// x = e^y (H - a)/a the level is z = H/(1 + x), the profile is e^(Z y) and
// dz = -H x/(1 + x)^2 dy. The bed is y = 0, the surface y = -infinity, and
// the integrand is smooth in y and falls off as e^((Z + 1) y) towards the
// surface. Below y0 = -(ln((H - a)/a) + 28)/(Z + 1) what is left is under
// 1e-9 of the load (e^-28 times the depth over a, times the ratio of the
// velocities at the surface and at a); Simpson's rule with 200 intervals
// on [y0, 0] keeps the relative error at a few 1e-6 for any Z.
double rouseLoad(double ca, double a, const Column& c, double Z) {
    const double H = c.H;
    const double xa = (H - a) / a;
    const double y0 = -(std::log(xa) + 28.0) / (Z + 1.0);
    constexpr int intervals = 200;
    const double h = -y0 / intervals;
    auto integrand = [&](double y) {
        const double x = xa * std::exp(y);
        const double z = H / (1.0 + x);
        const double u = std::max(0.0, c.us / kappa * std::log(30.0 * z / c.ks));
        return ca * std::exp(Z * y) * u * H * x / ((1.0 + x) * (1.0 + x));
    };
    double sum = integrand(y0) + integrand(0.0);
    for (int i = 1; i < intervals; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * integrand(y0 + i * h);
    return sum * h / 3.0;
}

// van Rijn's reference level: the bed roughness, a hundredth of the depth
// at least, and kept under mid-depth, where a level stops being one near
// the bed (m).
double referenceLevel(const Column& c) {
    return std::min(std::max(c.ks, 0.01 * c.H), 0.5 * c.H);
}

// van Rijn 1984: the reference concentration from the grain-related excess
// shear T and the dimensionless grain size D*, and the suspended load it
// feeds. The grain-related shear comes from the grain Chezy coefficient
// C' = 18 log10(12 H / (3 d90)); one class has no d90, its own d stands in.
EquilibriumLoad vanRijn(const Column& c, const FormulaConstants& k) {
    EquilibriumLoad r;
    r.a = referenceLevel(c);
    const double Cg = 18.0 * std::log10(12.0 * c.H / (3.0 * c.d));  // m^(1/2)/s
    if (!(Cg > 0.0)) return r;
    const double usg = std::sqrt(gravity) * c.V / Cg;
    const double taug = rhoWater * usg * usg;
    const double T = (taug - c.tauc) / c.tauc;
    if (!(T > 0.0)) return r;
    const double Dstar = dimensionlessGrain(c.d, c.s);
    r.ca = k.rijnCoeff * (c.d / r.a) * std::pow(T, k.rijnTstar) / std::pow(Dstar, k.rijnDstar);
    r.q = rouseLoad(r.ca, r.a, c, c.w / (kappa * c.us));
    return r;
}

}  // namespace

EquilibriumLoad equilibriumLoad(char letter, const ColumnFlow& f, const GrainClass& g,
                                const FormulaConstants& k) {
    EquilibriumLoad r;
    if (std::string_view("REISAYM").find(letter) == std::string_view::npos) return r;
    // The grain is outside Ackers-White's range whether it moves or not.
    if (letter == 'A' && positive(g.d) && std::isfinite(k.s) && k.s > 1.0)
        r.outsideRange = dimensionlessGrain(g.d, k.s) < 1.0;
    // No shear, no water or no grain moves nothing; a value that is not
    // finite would spread through every field that takes the load.
    if (!positive(f.tau) || !positive(f.depth) || !positive(f.manning) || !positive(g.d) ||
        !positive(g.w) || !std::isfinite(k.s) || k.s <= 1.0)
        return r;
    // The log law of R's velocity profile needs a roughness.
    if (letter == 'R' && !positive(f.ks)) return r;

    Column c;
    c.H = f.depth;
    c.ks = f.ks;
    c.d = g.d;
    c.w = g.w;
    c.s = k.s;
    c.tau = f.tau;
    c.tauc = k.thetac * (k.s - 1.0) * rhoG * g.d * k.criticalFactor;
    c.us = std::sqrt(f.tau / rhoWater);
    c.Se = f.tau / (rhoG * f.depth);
    c.V = f.manning * std::pow(f.depth, 2.0 / 3.0) * std::sqrt(c.Se);
    c.theta = f.tau / ((k.s - 1.0) * rhoG * g.d);

    // Nothing moves, but the reference level is where it is.
    if (letter == 'R') r.a = referenceLevel(c);
    if (letter == 'E') {
        r.q = engelundHansen(c);
    } else if (c.tau > c.tauc) {
        switch (letter) {
            case 'R':
                r = vanRijn(c, k);
                break;
            case 'I':
                r.q = einsteinBrown(c);
                break;
            case 'S':
                r.q = shenHung(c);
                break;
            case 'A':
                r.q = ackersWhite(c);
                break;
            case 'Y':
                r.q = yang(c);
                break;
            case 'M':
                r.q = meyerPeterMueller(c);
                break;
            default:
                break;
        }
    }
    // A fit pushed far out of its range (Shen-Hung's cubic for Y well above
    // 1, a critical stress of zero) can overflow; that is no load rather than
    // an infinity.
    const auto bad = [](double x) { return !std::isfinite(x) || x < 0.0; };
    if (bad(r.q) || bad(r.ca) || bad(r.a)) {
        r.q = 0.0;
        r.ca = 0.0;
        r.a = bad(r.a) ? 0.0 : r.a;
    }
    return r;
}

}  // namespace tarno
