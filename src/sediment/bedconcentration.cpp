// Bed concentrations: the volume concentration the flow keeps in suspension
// at the reference level a (the centre of the bed cell), per grain class and
// bed column, from van Rijn's reference concentration or from one of six
// transport-rate formulas whose load is spread over a Rouse profile.
//
// Units: shear stress in N/m2 (rho g = 9810 N/m3 for water), grain size in m,
// fall velocity in m/s, kinematic viscosity of water 1e-6 m2/s.

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/fatal.h"
#include "model/log.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"
#include "sediment/transportformulas.h"

namespace tarno {

namespace {

// A formula evaluated outside its range (a grain size or fall velocity of 0,
// a vanishing depth) gives no sediment rather than an infinity or NaN that
// would spread through the whole concentration field.
double finiteOrZero(LogFile& log, double c, int i, int j, int l) {
    if (std::isfinite(c)) return c;
    log.printf("Bed concentration of class %d in column (%d,%d) is not finite; set to 0\n", l, i,
               j);
    return 0.0;
}

}  // namespace

void concRijn(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    const SedimentPlanes planes(rt, grid);
    const int X = grid.xnumber, Y = grid.ynumber, L = grid.lnumber;
    const double s = in.density;
    // (s - 1) g / nu^2 to the power 1/3: D* = d times this factor.
    const double G = std::pow((s - 1.0) * 9.81e12, 0.3333);
    for (int l = 1; l <= L; ++l) {
        const double d = in.gsize[l];
        const double tauc0 = d * (s - 1.0) * in.shieldscoeff * 9810.0 + 1e-20;
        const double dstar = d * G;
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y && planes.works(i); ++j) {
                double tauc = tauc0;
                if (in.FlagBedslopeCorrection == 1) tauc *= sed.bedslope_correction(i, j);
                const double dT = sed.bedshear(i, j) - tauc;
                double c = 0.0;
                if (dT > 1e-6) {
                    const double T = dT / tauc;
                    c = in.ConcFormCoeff * d * std::pow(T, in.ConcFormTstar) /
                        (grid.blevel(i, j) * std::pow(dstar, in.ConcFormDstar));
                }
                sed.conc(i, j, 0, l) = finiteOrZero(log, c, i, j, l);
            }
    }
    log.close();
}

void concEngelund(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    const SedimentPlanes planes(rt, grid);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const double s = in.density, M = in.manning;
    const char letter = in.SedimentFormula;
    const double ks = std::pow(26.0 / M, 6.0);  // equivalent roughness from Strickler
    for (int l = 1; l <= L; ++l) {
        const double d = in.gsize[l], w = in.fallvelo[l];
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y && planes.works(i); ++j) {
                // A shear stress not yet computed (-2) counts as none.
                const double tau = std::max(sed.bedshear(i, j), 0.0);
                const double us = std::sqrt(tau / 1000.0);
                const double R = w / (0.4 * us);
                const double a = grid.blevel(i, j);
                const double* dz = grid.m_dist_z.ptr(i, j);
                double H = 0.0;
                for (int k = 2; k <= Z; ++k) H += dz[k];
                H *= 2.0;

                // Depth integral of Rouse profile times log-law velocity (m2/s).
                double z = 0.0, S = 0.0;
                for (int k = 2; k <= Z; ++k) {
                    z += dz[k];
                    const double U = std::max(0.0, (us / 0.4) * std::log(30.0 * z / ks));
                    // Without velocity the cell carries nothing, whatever its
                    // profile value (which is infinite without shear).
                    if (U > 0.0) {
                        const double P = std::pow(a * (H - z) / (z * (H - a)), R);
                        S += 2.0 * dz[k] * P * U;
                    }
                    z += dz[k];
                    if (R > 10.0) break;
                }
                const double Utop = std::max(0.0, (us / 0.4) * std::log(30.0 * z / ks));
                const double XI = 2.0 * dz[2] * Utop;

                const double Se = tau / (9810.0 * H);
                const double V = M * std::pow(H, 0.66666) * std::sqrt(Se);
                double tauc = d * (s - 1.0) * in.shieldscoeff * 9810.0;
                if (in.FlagBedslopeCorrection == 1) tauc *= sed.bedslope_correction(i, j);
                const double dT = tau - tauc;
                const double theta = tau / ((s - 1.0) * 9.81 * 1000.0 * d);

                double c = 0.0;
                if (letter == 'E') {
                    const double q = 0.05 * (1000.0 * s) * V * V *
                                     std::sqrt(d / (9.81 * (s - 1.0))) * std::pow(theta, 1.5);
                    c = std::fabs(S) > 1e-10 ? 1e-6 * q / S : 0.0;
                    // A load that is no number is reported, and dropped, below.
                    if (c > 2.65 && std::isfinite(c)) {
                        log.printf("Error Engelund conc(%d,%d,0,%d) = %e\n", i, j, l, c);
                        log.printf("  engelund,konc,eqshear = %e %e %e\n", q, S, tauc);
                        log.printf("  velocity,slope,partfroude = %e %e %e\n", V, Se, theta);
                    }
                } else if (!(std::fabs(S) < 1e-10 || dT <= 0.0)) {
                    double q = 0.0;
                    double onto = S;  // the load is spread over the Rouse integral
                    switch (letter) {
                        case 'A': {
                            const double Dgr =
                                d * std::pow((s - 1.0) * 9.81, 0.33333) * std::pow(1e-6, -0.666666);
                            const AckersWhiteCoefficients k = ackersWhiteCoefficients(Dgr);
                            double n = k.n;
                            const double A = k.A, mm = k.m, C = k.C;
                            if (Dgr < 1.0) {
                                log.printf("Ackers/White formula not valid for this situation\n");
                                n = 1.0;
                            }
                            const double Fgr =
                                std::pow(us, n) / std::sqrt(9.81 * d * (s - 1.0)) *
                                std::pow(V / (std::sqrt(32.0) * std::log10(10.0 * H / d)), 1.0 - n);
                            const double Gg = Fgr / A - 1.0;
                            q = Gg >= 0.0
                                    ? 1e6 * C * std::pow(Gg, mm) * s * d * std::pow(V / us, n) / H
                                    : 0.0;
                            break;
                        }
                        case 'S': {
                            const double Yv =
                                3.28 * V * std::pow(Se, 0.57) / std::pow(3.28 * w, 0.32);
                            const double Yx = std::pow(Yv, 0.0075);
                            q = std::pow(10.0, -107404.5 + 324214.7 * Yx - 326309.6 * Yx * Yx +
                                                   109503.9 * Yx * Yx * Yx);
                            break;
                        }
                        case 'Y': {
                            const double Res = us * d / 1e-6;
                            const double Vcr =
                                Res < 70.0 ? w * (2.5 / (std::log(Res) - 0.06) + 0.66) : 2.5 * w;
                            // Yang's unit stream power formula: the log of the
                            // concentration (ppm by weight) is linear in the log
                            // of the stream power above its critical value, the
                            // slope of that line depending on the grain. At or
                            // below the critical velocity the formula's limit is
                            // no transport.
                            const double excess = (V - Vcr) * Se / w;
                            if (excess > 0.0 && std::isfinite(excess)) {
                                const double wd = std::log10(w * d / 1e-6);
                                const double uw = std::log10(us / w);
                                const double lq =
                                    (5.435 - 0.285 * wd) + (-0.457 * uw) +
                                    (1.799 - 0.409 * wd - 0.314 * uw) * std::log10(excess);
                                q = std::pow(10.0, lq);
                            }
                            break;
                        }
                        case 'M':
                            q = 0.02578 * s / (s - 1.0) * std::pow(dT, 1.5);
                            break;
                        case 'I': {
                            if (XI <= 1e-20) {
                                fatal(log, ExitCode::Input,
                                      "Einsteins formula not valid for this situation");
                            }
                            const double Fs = 36.0 * (1e-6 * 1e-6) / (9.81 * (s - 1.0) * d * d * d);
                            const double F1 = std::sqrt(0.66667 + Fs) - std::sqrt(Fs);
                            q = 40.0 * theta * theta * theta * (1000.0 * s) * F1 *
                                std::sqrt(9.81 * (s - 1.0) * d * d * d) / 9.81;
                            onto = XI;  // bed load moves in the bed cell only
                            break;
                        }
                        default:
                            break;
                    }
                    c = 1e-6 * q / onto;
                }
                sed.conc(i, j, 0, l) = finiteOrZero(log, c, i, j, l);
            }
    }
    log.close();
}

}  // namespace tarno

namespace tarno {

void equilibriumShape(const SedimentState& sed, const GridState& grid, const FlowState& flow,
                      const CaseInput& in, int i, int j, int l, double* shape) {
    const int Z = grid.znumber;
    // The columns at the inflow and outflow layers have no coefficients of
    // their own; they take the shape of their interior neighbour.
    const int ic = std::clamp(i, 2, grid.xnumber), jc = std::clamp(j, 2, grid.ynumber);
    double w = in.fallvelo[l];
    // Option Z: the inflow carries its load at Rouse number 0.2, well mixed
    // over the depth, whatever the grains' fall velocity.
    if (i == 1 && in.FlagZ0Small == 1)
        w = 0.2 * 0.4 * std::sqrt(std::max(sed.bedshear(1, j), 0.0) / 1000.0);
    shape[2] = 1.0;
    for (int k = 2; k < Z; ++k) {
        // Settling through the face balances the diffusion the scheme passes
        // upwards: c(k+1) / c(k) = (cell k+1's coefficient towards k) /
        // (cell k's towards k+1), without the water's own vertical flux.
        const VerticalFace f = verticalFace(grid, flow, ic, jc, k, w, 0.0);
        shape[k + 1] = f.up > 0.0 ? shape[k] * f.down / f.up : shape[k];
    }
}

void equilibriumConcentration(SedimentState& sed, const GridState& grid, const FlowState& flow,
                              const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    const SedimentPlanes planes(rt, grid);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const char letter = in.SedimentFormula;
    std::vector<double> shape(static_cast<std::size_t>(Z + 2));
    const double ks0 = wallRoughness(in);
    for (int l = 1; l <= L; ++l) {
        const GrainClass g{in.gsize[l], in.fallvelo[l]};
        int outside = 0;
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y && planes.works(i); ++j) {
                const double* dz = grid.m_dist_z.ptr(i, j);
                double H = 0.0;
                for (int k = 2; k <= Z; ++k) H += 2.0 * dz[k];
                const int ic = std::clamp(i, 2, X);
                const double ks = grid.Xks(ic, j) > 0.0 ? grid.Xks(ic, j) : ks0;
                FormulaConstants c;
                c.s = in.density;
                c.thetac = in.shieldscoeff;
                c.criticalFactor =
                    in.FlagBedslopeCorrection == 1 ? sed.bedslope_correction(i, j) : 1.0;
                c.rijnCoeff = in.ConcFormCoeff;
                c.rijnTstar = in.ConcFormTstar;
                c.rijnDstar = in.ConcFormDstar;
                const EquilibriumLoad q = equilibriumLoad(
                    letter, ColumnFlow{sed.bedshear(i, j), H, in.manning, ks}, g, c);
                if (q.outsideRange && planes.owns(i)) ++outside;
                // The concentration of the bed cell that, with the column's
                // own equilibrium profile and velocities, carries the load.
                equilibriumShape(sed, grid, flow, in, i, j, l, shape.data());
                double carried = 0.0;
                for (int k = 2; k <= Z; ++k)
                    carried +=
                        shape[k] * std::hypot(flow.xvel(i, j, k), flow.yvel(i, j, k)) * 2.0 * dz[k];
                const double ceq = carried > 1e-12 ? q.q / carried : 0.0;
                sed.conc(i, j, 0, l) = finiteOrZero(log, ceq, i, j, l);
            }
        // Columns counted by the rank that owns them.
        outside = static_cast<int>(planes.sum(static_cast<double>(outside)));
        if (outside > 0)
            log.printf("Ackers/White formula not valid for this situation (%d columns, class %d)\n",
                       outside, l);
    }
    log.close();
}

}  // namespace tarno
