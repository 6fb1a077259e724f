// The SIMPLE iteration: momentum with the old pressure, pressure correction
// for mass conservation, then k and epsilon, until the scaled residuals fall
// below 0.001.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "flow/fastcoupling.h"
#include "flow/flow.h"
#include "geometry/geometry.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

// Fixed limits of the convergence test; the residuals are dimensionless.
constexpr double kConverged = 0.001;
constexpr double kDiverged = 1e10;
constexpr double kMassError = 0.01;

// Limits of the judgement at the iteration limit. The bundled examples start
// from their first field at largest residuals of 5 to 50, and the hardest
// cases that still converge (a bed raised 0.9 m under the first field) pass
// through 1.6e4 at most, and through 8.5 times the lowest residual before
// it; cases that never settle end far above either. The floor keeps the
// bump of a free-surface update near convergence (0.01 to 0.6) out of it.
constexpr double kFarFromSolution = 1e5;
constexpr double kDriftFloor = 100.0;
constexpr double kDriftFactor = 30.0;

Array3d& variableOf(Model& m, int eq) {
    switch (eq) {
        case 1:
            return m.xvel;
        case 2:
            return m.yvel;
        case 3:
            return m.zvel;
        case 5:
            return m.kinen;
        case 6:
            return m.epsilon;
        default:
            return m.pcorr;
    }
}

// Cell volume: plan area times twice the half cell height.
inline double volume(const Model& m, int i, int j, int k) {
    return 2.0 * m.m_armap(i, j) * m.m_dist_z(i, j, k);
}

void wallLaws(Model& m) {
    if (m.FlagWallAll == 0)
        wallall(m);
    else
        wall(m);
}

// Exchange values of the openings on multi-block joints: the convective flux
// of the variable into the source, the outgoing mass flux into the centre.
void jointOpenings(Model& m) {
    const int eq = m.Equation;
    forJointOpeningCells(m, [&m, eq](int b, int s, int a, int bb) {
        m.source(s, a, bb) += m.MBFlow(b, eq, a, bb);
        m.wap(s, a, bb) += std::max(0.0, -m.MBFlow(b, 0, a, bb));
    });
}

// Pseudo-time term; there is no separate old time level.
void timeTerm(Model& m, const Array3d& phi) {
    if (!(m.TimeStep > 1e-8)) return;
    forEachI(m, 2, m.xnumber, [&](int i) {
        for (int j = 2; j <= m.ynumber; ++j)
            for (int k = 2; k <= m.znumber; ++k) {
                const double d = 1000.0 * volume(m, i, j, k) / m.TimeStep;
                m.wap(i, j, k) += d;
                m.source(i, j, k) += d * phi(i, j, k);
            }
    });
}

// Weight of sediment-laden water in the vertical momentum equation.
void buoyancy(Model& m) {
    if (!(m.SourDens > 0.001)) return;
    forEachI(m, 2, m.xnumber, [&](int i) {
        for (int j = 2; j <= m.ynumber; ++j)
            for (int k = 2; k <= m.znumber; ++k)
                m.source(i, j, k) -=
                    1000.0 * 9.81 * m.SourDens * volume(m, i, j, k) * m.conc(i, j, k, 0);
    });
}

// Quadratic resistance of the G 10 boxes.
void volumeResistance(Model& m, const Array3d& phi) {
    for (int n = 1; n <= m.VolSourceNo; ++n) {
        const VolSourceRecord& r = m.VolSource[n];
        for (int i = std::max(r.i1, 0); i <= std::min(r.i2, m.xnumber + 1); ++i)
            for (int j = std::max(r.j1, 0); j <= std::min(r.j2, m.ynumber + 1); ++j)
                for (int k = std::max(r.k1, 0); k <= std::min(r.k2, m.znumber + 1); ++k) {
                    const double p = phi(i, j, k);
                    m.wap(i, j, k) +=
                        2.0 * p * p * m.m_armap(i, j) * m.m_dist_z(i, j, k) * r.coefficient;
                }
    }
}

// Centre coefficient from the neighbours, then under-relaxation.
void centreCoefficient(Model& m, const Array3d& phi, double relax, bool secondOrder) {
    forEachI(m, 2, m.xnumber, [&](int i) {
        for (int j = 2; j <= m.ynumber; ++j) {
            double* wap = m.wap.ptr(i, j);
            double* src = m.source.ptr(i, j);
            const double* ae = m.ae.ptr(i, j);
            const double* aw = m.aw.ptr(i, j);
            const double* an = m.an.ptr(i, j);
            const double* as = m.as.ptr(i, j);
            const double* wat = m.wat.ptr(i, j);
            const double* wab = m.wab.ptr(i, j);
            const double* p = phi.ptr(i, j);
            for (int k = 2; k <= m.znumber; ++k) {
                double a = wap[k] + ae[k] + aw[k] + an[k] + as[k] + wat[k] + wab[k];
                if (secondOrder)
                    a += m.aee(i, j, k) + m.aww(i, j, k) + m.ann(i, j, k) + m.ass(i, j, k) +
                         m.att(i, j, k) + m.abb(i, j, k);
                a /= relax;
                wap[k] = a;
                src[k] += (1.0 - relax) * p[k] * a;
            }
        }
    });
}

void solve(Model& m, int eq, bool secondOrderSolver) {
    if (m.blockcorr[eq] == 1 && m.sou[eq] != 1) BlockCorrection(m);
    if (m.FlagFastCoupling == 1 && !secondOrderSolver) {
        fastSolve(m, eq);
        return;
    }
    for (int s = 0; s < m.sweeps[eq]; ++s) {
        if (secondOrderSolver)
            WaterGaussSOU(m);
        else if (m.lcray == 'Y')
            WaterGaussSeidel(m);
        else
            WaterTDMA(m);
    }
}

// k or epsilon: coefficients, production and dissipation, walls, joints,
// time, porosity, relaxation and solution.
void turbulenceEquation(Model& m, int eq, double relax) {
    m.Equation = eq;
    Array3d& phi = variableOf(m, eq);
    if (m.sou[eq] == 1)
        coeffe_SOU(m);
    else
        coeffe_flow(m);
    turbulence(m);
    wallLaws(m);
    jointOpenings(m);
    timeTerm(m, phi);
    if (m.FlagBedPoros == 1) extra_source(m);
    centreCoefficient(m, phi, relax, m.sou[eq] == 1);
    m.f = &phi;
    Residual(m);
    solve(m, eq, m.sou[eq] == 1);
}

struct Continuity {
    double cont = 0.0;
    double defMax = -1.0;
    int i = 2, j = 2, k = 2;
};

Continuity continuity(Model& m) {
    Continuity c;
    for (int i = 2; i <= m.xnumber; ++i)
        for (int j = 2; j <= m.ynumber; ++j) {
            const double* s = m.source.ptr(i, j);
            for (int k = 2; k <= m.znumber; ++k) {
                c.cont += s[k];
                if (std::fabs(s[k]) > c.defMax) {
                    c.defMax = std::fabs(s[k]);
                    c.i = i;
                    c.j = j;
                    c.k = k;
                }
            }
        }
    if (c.defMax < 0.0) c.defMax = 0.0;
    return c;
}

// Mean energy head of a cross-section: velocity head plus pressure, area
// weighted. 5.0969e-08 = 1 / (2 g rho^2) turns a mass flux into velocity head.
void specificEnergy(Model& m) {
    const int s = m.SpecEnergy;
    if (s <= 0) return;
    if (s > m.xnumber) return;
    double head = 0.0, pressure = 0.0, area = 0.0;
    for (int j = 2; j <= m.ynumber; ++j)
        for (int k = 2; k <= m.znumber; ++k) {
            const double a = m.m_ar_x(s, j, k);
            const double q = m.flow1(s, j, k);
            if (a != 0.0) head += 5.0969e-08 * q * q / a;
            pressure += 0.5 * a * (m.Pres(s, j, k) + m.Pres(s + 1, j, k));
            area += a;
        }
    const double e = area != 0.0 ? (head + pressure) / area : 0.0;
    LogFile log(m);
    log.printf("Specifice energy for section %d = %e\n", s, e);
}

// One row of "residuals.csv" per logged iteration, with the numbers of the
// "Iter:" and "Cont:" lines at full precision, so a plotting program can
// follow the run. The file is opened and closed per row like the log, so it
// is complete at every moment; the header goes into an empty file.
void residualRow(Model& m, const Continuity& c) {
    std::FILE* fp = std::fopen(m.path("residuals.csv").c_str(), "a");
    if (!fp) {
        const int error = errno;
        if (m.Iter == 1) logLine(m, " cannot open file 'residuals.csv'\n");
        logFileFailed(m, "residuals.csv", "cannot open", error);
        return;
    }
    std::fseek(fp, 0, SEEK_END);
    if (std::ftell(fp) == 0)
        std::fprintf(fp,
                     "iteration,residual_u,residual_v,residual_w,residual_p,residual_k,"
                     "residual_epsilon,continuity,defect_max,monitor_i,monitor_j,monitor_k,"
                     "monitor_u,monitor_v,monitor_w\n");
    std::fprintf(fp, "%ld", m.Iter);
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, ",%.17g", m.MaxResidual[n]);
    std::fprintf(fp, ",%.17g,%.17g,%d,%d,%d,%.17g,%.17g,%.17g\n", c.cont, c.defMax, c.i, c.j, c.k,
                 m.xvel(c.i, c.j, c.k), m.yvel(c.i, c.j, c.k), m.zvel(c.i, c.j, c.k));
    // The row reaches the file at the close; a full disk shows there.
    const bool written = std::ferror(fp) == 0;
    errno = 0;
    if (std::fclose(fp) != 0 || !written)
        logFileFailed(m, "residuals.csv", "a write failed", errno != 0 ? errno : EIO);
}

}  // namespace

void WaterSolveStart(Model& m) {
    // The pressure-correction field is always the allocated one: a former
    // call may have left f on epsilon.
    m.f = &m.pcorr;

    if (m.MBNo > 0) MultiBlockInit(m);
    smetric(m);
    startup(m);
    if (m.FlagInitialized == 0) {
        boundary(m);
        waterflow(m);
    }
    m.FlagInitialized = 1;
    m.Iter = 1;
    if (m.FlagFastCoupling == 1) fastCouplingStart(m);
}

IterationEnd SimpleIteration(Model& m) {
    if (m.Iter != 1) boundary(m);

    // Momentum: one set of coefficients serves u, v and w.
    m.Equation = 1;
    GammaCalc(m);
    if (m.sou[1] == 1)
        coeffe_SOU(m);
    else
        coeffe_flow(m);
    for (int eq = 1; eq <= 3; ++eq) {
        m.Equation = eq;
        Array3d& phi = variableOf(m, eq);
        fillAll(m, m.wap, 0.0);
        fillAll(m, m.source, 0.0);
        wallLaws(m);
        pressure_source(m);
        jointOpenings(m);
        timeTerm(m, phi);
        if (eq == 3) buoyancy(m);
        volumeResistance(m, phi);
        if (m.FlagBedPoros == 1) extra_source(m);
        centreCoefficient(m, phi, m.relaxVelocity, m.sou[eq] == 1);
        if (eq == 1)
            forEachI(m, 2, m.xnumber, [&](int i) {
                for (int j = 2; j <= m.ynumber; ++j)
                    for (int k = 2; k <= m.znumber; ++k) m.invAP(i, j, k) = 1.0 / m.wap(i, j, k);
            });
        m.f = &phi;
        Residual(m);
        solve(m, eq, m.sou[1] == 1);
    }

    // Pressure correction, started from zero.
    m.Equation = 4;
    m.f = &m.pcorr;
    waterflow(m);
    if (m.FlagFastCoupling == 1) consistentCoefficients(m);
    pressure_correction(m);
    forEachI(m, 2, m.xnumber, [&](int i) {
        for (int j = 2; j <= m.ynumber; ++j)
            for (int k = 2; k <= m.znumber; ++k)
                m.wap(i, j, k) = m.ae(i, j, k) + m.aw(i, j, k) + m.an(i, j, k) + m.as(i, j, k) +
                                 m.wat(i, j, k) + m.wab(i, j, k);
    });
    Residual(m);
    fillAll(m, m.pcorr, 0.0);
    // The fast coupling solves p' to its tolerance in place of the sweeps.
    if (m.FlagFastCoupling == 1) fastPressureSolve(m);
    for (int s = 0; s < (m.FlagFastCoupling == 1 ? 0 : m.sweeps[4]); ++s) {
        if (m.blockcorr[4] == 1) BlockCorrection(m);
        if (m.lcray == 'Y')
            WaterGaussSeidel(m);
        else
            WaterTDMA(m);
    }
    SimpleCorrections(m);
    const Continuity c = continuity(m);

    specificEnergy(m);

    turbulenceEquation(m, 5, m.relaxK);
    m.Equation = 6;
    GammaCalc(m);
    turbulenceEquation(m, 6, m.relaxEpsilon);
    m.f = &m.pcorr;

    LogFile log(m);
    double resMax = 0.0;
    int eqMax = 0;
    bool notANumber = std::isnan(c.cont);
    for (int n = 1; n <= 6; ++n) {
        notANumber = notANumber || std::isnan(m.MaxResidual[n]);
        if (m.MaxResidual[n] > resMax) {
            resMax = m.MaxResidual[n];
            eqMax = n;
        }
    }
    log.printf("Iter: %ld, Resid: %8.2e %8.2e %8.2e %8.2e %8.2e %8.2e\n", m.Iter, m.MaxResidual[1],
               m.MaxResidual[2], m.MaxResidual[3], m.MaxResidual[4], m.MaxResidual[5],
               m.MaxResidual[6]);
    m.residualHistory.add(m.Iter, m.MaxResidual);
    log.printf("Cont: %8.2e, DefMax: %8.2e, U,V,W(%d,%d,%d): %8.2e %8.2e %8.2e\n", c.cont, c.defMax,
               c.i, c.j, c.k, m.xvel(c.i, c.j, c.k), m.yvel(c.i, c.j, c.k), m.zvel(c.i, c.j, c.k));
    residualRow(m, c);
    m.mc_v2.set("zvel[2][2][2]: %8.2e", m.zvel(2, 2, 2));
    m.mc_v3.set("%ld ResMax: %8.2e for eq: %d", m.Iter, resMax, eqMax);
    show(m);

    // A residual that is not a number has diverged as surely as a huge one.
    if (resMax < kConverged && !notANumber) {
        log.printf("Solution converged\n");
        m.mc_message.set("Solution converged  ");
        return IterationEnd::Converged;
    }
    if (resMax > kDiverged || notANumber) {
        log.printf("Solution diverged\n");
        m.mc_message.set("Solution diverged  ");
        return IterationEnd::Diverged;
    }
    if (std::fabs(c.cont) > kMassError) {
        log.printf("Error in continuity\n");
        m.mc_message.set("Error in continuity  ");
        return IterationEnd::MassError;
    }
    log.close();

    if (m.IterSurface > 0 && m.Iter % m.IterSurface == 0 && resMax < m.ConvSurface) surface(m);
    return IterationEnd::Continue;
}

std::string divergenceAtLimit(const std::vector<ResidualRecord>& history) {
    if (history.empty()) return {};
    auto largest = [](const ResidualRecord& r) {
        double v = 0.0;
        for (int n = 1; n <= 6; ++n) {
            if (std::isnan(r.res[n])) return r.res[n];
            v = std::max(v, r.res[n]);
        }
        return v;
    };
    const ResidualRecord& last = history.back();
    const double end = largest(last);
    char why[200];
    if (!std::isfinite(end)) {
        std::snprintf(why, sizeof why, "a residual of iteration %ld is not finite", last.iter);
        return why;
    }
    if (end > kFarFromSolution) {
        std::snprintf(why, sizeof why, "largest residual %8.2e in iteration %ld, above %.0e", end,
                      last.iter, kFarFromSolution);
        return why;
    }
    const ResidualRecord* lowest = &history.front();
    for (const ResidualRecord& r : history)
        if (largest(r) < largest(*lowest)) lowest = &r;
    const double low = largest(*lowest);
    if (end > kDriftFloor && end > kDriftFactor * low) {
        std::snprintf(why, sizeof why,
                      "largest residual %8.2e in iteration %ld, %.0f times the lowest of the "
                      "computation (%8.2e in iteration %ld)",
                      end, last.iter, end / low, low, lowest->iter);
        return why;
    }
    return {};
}

FlowEnd WaterSolve(Model& m) {
    WaterSolveStart(m);
    m.residualHistory.clear();
    for (; m.iterGlobalMax >= 1 && m.Iter <= m.iterGlobalMax; ++m.Iter) {
        // The program is closing: leave the arrays as they are, without a
        // result file from an unfinished field.
        if (m.stopRequested) {
            logLine(m, "Flow computation stopped at iteration %ld: program closing\n", m.Iter);
            return FlowEnd::Stopped;
        }
        // A stop signal ends the computation between two iterations, where
        // the fields are whole.
        if (m.stopSignal.load() != 0) return FlowEnd::Stopped;
        // Here a front end may copy the fields it draws.
        safePoint(m);
        switch (SimpleIteration(m)) {
            case IterationEnd::Continue:
                break;
            case IterationEnd::Converged:
                return FlowEnd::Converged;
            case IterationEnd::Diverged:
                return FlowEnd::Diverged;
            case IterationEnd::MassError:
                return FlowEnd::MassError;
        }
    }
    // A field that is merely not converged yet is the caller's to save; one
    // that moves away from a solution would replace a good result with a
    // worse one.
    const std::string why = divergenceAtLimit(m.residualHistory.snapshot());
    if (why.empty()) return FlowEnd::IterationLimit;
    LogFile log(m);
    log.printf("Solution diverged\n");
    log.printf("At the iteration limit: %s\n", why.c_str());
    m.mc_message.set("Solution diverged  ");
    show(m);
    return FlowEnd::Diverging;
}

}  // namespace tarno
