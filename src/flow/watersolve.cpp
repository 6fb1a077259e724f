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
#include "model/stencil.h"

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

// Cell volume: plan area times twice the half cell height.
inline double volume(const Model& m, int i, int j, int k) {
    return 2.0 * m.grid.m_armap(i, j) * m.grid.m_dist_z(i, j, k);
}

void wallLaws(Model& m, EquationKind e) {
    if (m.input.FlagWallAll == 0)
        wallall(m, e);
    else
        wall(m, e);
}

// Exchange values of the openings on multi-block joints: the convective flux
// of the variable into the source, the outgoing mass flux into the centre.
void jointOpenings(Model& m, EquationKind e) {
    const int eq = number(e);
    forJointOpeningCells(m, [&m, eq](int b, int s, int a, int bb) {
        m.scratch.source(s, a, bb) += m.flow.MBFlow(b, eq, a, bb);
        m.scratch.wap(s, a, bb) += std::max(0.0, -m.flow.MBFlow(b, 0, a, bb));
    });
}

// Pseudo-time term; there is no separate old time level.
void timeTerm(Model& m, const Array3d& phi) {
    if (!(m.input.TimeStep > 1e-8)) return;
    forEachI(m, 2, m.grid.xnumber, [&](int i) {
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                const double d = 1000.0 * volume(m, i, j, k) / m.input.TimeStep;
                m.scratch.wap(i, j, k) += d;
                m.scratch.source(i, j, k) += d * phi(i, j, k);
            }
    });
}

// Weight of sediment-laden water in the vertical momentum equation.
void buoyancy(Model& m) {
    if (!(m.input.SourDens > 0.001)) return;
    forEachI(m, 2, m.grid.xnumber, [&](int i) {
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k)
                m.scratch.source(i, j, k) -= 1000.0 * 9.81 * m.input.SourDens * volume(m, i, j, k) *
                                             m.sediment.conc(i, j, k, 0);
    });
}

// Quadratic resistance of the G 10 boxes.
void volumeResistance(Model& m, const Array3d& phi) {
    for (int n = 1; n <= m.input.VolSourceNo; ++n) {
        const VolSourceRecord& r = m.input.VolSource[n];
        for (int i = std::max(r.i1, 0); i <= std::min(r.i2, m.grid.xnumber + 1); ++i)
            for (int j = std::max(r.j1, 0); j <= std::min(r.j2, m.grid.ynumber + 1); ++j)
                for (int k = std::max(r.k1, 0); k <= std::min(r.k2, m.grid.znumber + 1); ++k) {
                    const double p = phi(i, j, k);
                    m.scratch.wap(i, j, k) += 2.0 * p * p * m.grid.m_armap(i, j) *
                                              m.grid.m_dist_z(i, j, k) * r.coefficient;
                }
    }
}

// The neighbour coefficients by the equation's scheme.
void coefficients(Model& m, const Equation& eq) {
    if (eq.settings.secondOrder)
        coeffe_SOU(m);
    else
        coeffe_flow(m, eq.kind);
}

// Centre coefficient from the neighbours, then under-relaxation.
void relax(Model& m, const Equation& eq) {
    const Array3d& phi = eq.field;
    const double relax = eq.settings.relax;
    const bool secondOrder = eq.settings.centreSecondOrder;
    forEachI(m, 2, m.grid.xnumber, [&](int i) {
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            const Stencil s(m.scratch, i, j);
            const double* p = phi.ptr(i, j);
            for (int k = 2; k <= m.grid.znumber; ++k) {
                double a = s.wap[k] + s.ae[k] + s.aw[k] + s.an[k] + s.as[k] + s.wat[k] + s.wab[k];
                if (secondOrder)
                    a += s.aee[k] + s.aww[k] + s.ann[k] + s.ass[k] + s.att[k] + s.abb[k];
                a /= relax;
                s.wap[k] = a;
                s.source[k] += (1.0 - relax) * p[k] * a;
            }
        }
    });
}

void solve(Model& m, const Equation& eq) {
    const EquationSettings& s = eq.settings;
    // The pressure correction takes the block correction before each of its
    // sweeps, the other equations once before they are solved.
    const bool everySweep = eq.kind == EquationKind::PressureCorrection;
    if (s.blockCorrection && !everySweep) BlockCorrection(m, eq.field, eq.kind);
    if (s.solver == SolverKind::FastLines) {
        fastSolve(m, eq);
        return;
    }
    if (s.solver == SolverKind::FastPressure) {
        fastPressureSolve(m, eq);
        return;
    }
    for (int n = 0; n < s.sweeps; ++n) {
        if (s.blockCorrection && everySweep) BlockCorrection(m, eq.field, eq.kind);
        if (s.solver == SolverKind::SecondOrderPoint)
            WaterGaussSOU(m, eq.field);
        else if (s.solver == SolverKind::PointGaussSeidel)
            WaterGaussSeidel(m, eq.field);
        else
            WaterTDMA(m, eq.field);
    }
}

// Momentum component: walls, pressure gradient, joints, time, buoyancy,
// resistance and porosity on the coefficients of u.
void assembleMomentum(Model& m, const Equation& eq) {
    fillAll(m, m.scratch.wap, 0.0);
    fillAll(m, m.scratch.source, 0.0);
    wallLaws(m, eq.kind);
    pressure_source(m, eq.kind);
    jointOpenings(m, eq.kind);
    timeTerm(m, eq.field);
    if (eq.kind == EquationKind::W) buoyancy(m);
    volumeResistance(m, eq.field);
    if (m.input.FlagBedPoros == 1) extra_source(m, eq.kind);
}

// k or epsilon: coefficients, production and dissipation, walls, joints,
// time and porosity.
void assembleTurbulence(Model& m, const Equation& eq) {
    coefficients(m, eq);
    turbulence(m, eq.kind);
    wallLaws(m, eq.kind);
    jointOpenings(m, eq.kind);
    timeTerm(m, eq.field);
    if (m.input.FlagBedPoros == 1) extra_source(m, eq.kind);
}

void turbulenceEquation(Model& m, const EquationTable& equations, EquationKind e) {
    const Equation eq{e, fieldOf(m.flow, e), equations[e]};
    assembleTurbulence(m, eq);
    relax(m, eq);
    Residual(m, eq);
    solve(m, eq);
}

struct Continuity {
    double cont = 0.0;
    double defMax = -1.0;
    int i = 2, j = 2, k = 2;
};

Continuity continuity(Model& m) {
    Continuity c;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            const double* s = m.scratch.source.ptr(i, j);
            for (int k = 2; k <= m.grid.znumber; ++k) {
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
    const int s = m.input.SpecEnergy;
    if (s <= 0) return;
    if (s > m.grid.xnumber) return;
    double head = 0.0, pressure = 0.0, area = 0.0;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) {
            const double a = m.grid.m_ar_x(s, j, k);
            const double q = m.flow.flow1(s, j, k);
            if (a != 0.0) head += 5.0969e-08 * q * q / a;
            pressure += 0.5 * a * (m.flow.Pres(s, j, k) + m.flow.Pres(s + 1, j, k));
            area += a;
        }
    const double e = area != 0.0 ? (head + pressure) / area : 0.0;
    LogFile log(m);
    log.printf("Specifice energy for section %d = %e\n", s, e);
}

}  // namespace

EquationTable WaterSolveStart(Model& m) {
    const EquationTable equations = resolveEquations(m.input);
    if (m.input.MBNo > 0) MultiBlockInit(m);
    smetric(m);
    startup(m);
    if (m.flow.FlagInitialized == 0) {
        boundary(m);
        waterflow(m, equations[EquationKind::U].relax);
    }
    m.flow.FlagInitialized = 1;
    m.flow.Iter = 1;
    if (equations.fastCoupling) fastCouplingStart(m, equations);
    return equations;
}

IterationEnd SimpleIteration(Model& m) {
    return SimpleIteration(m, resolveEquations(m.input));
}

IterationEnd SimpleIteration(Model& m, const EquationTable& equations) {
    if (m.flow.Iter != 1) boundary(m);
    const double relaxVelocity = equations[EquationKind::U].relax;

    // Momentum: one set of coefficients, by the scheme of u, serves u, v
    // and w.
    GammaCalc(m, EquationKind::U);
    coefficients(m, {EquationKind::U, m.flow.xvel, equations[EquationKind::U]});
    for (EquationKind e : {EquationKind::U, EquationKind::V, EquationKind::W}) {
        const Equation eq{e, fieldOf(m.flow, e), equations[e]};
        assembleMomentum(m, eq);
        relax(m, eq);
        if (e == EquationKind::U)
            forEachI(m, 2, m.grid.xnumber, [&](int i) {
                for (int j = 2; j <= m.grid.ynumber; ++j) {
                    const Stencil s(m.scratch, i, j);
                    for (int k = 2; k <= m.grid.znumber; ++k) s.invAP[k] = 1.0 / s.wap[k];
                }
            });
        Residual(m, eq);
        solve(m, eq);
    }

    // Pressure correction, started from zero.
    const Equation pc{EquationKind::PressureCorrection, m.flow.pcorr,
                      equations[EquationKind::PressureCorrection]};
    waterflow(m, relaxVelocity);
    if (equations.fastCoupling) consistentCoefficients(m, equations[EquationKind::U].secondOrder);
    pressure_correction(m);
    forEachI(m, 2, m.grid.xnumber, [&](int i) {
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            const Stencil s(m.scratch, i, j);
            for (int k = 2; k <= m.grid.znumber; ++k)
                s.wap[k] = s.ae[k] + s.aw[k] + s.an[k] + s.as[k] + s.wat[k] + s.wab[k];
        }
    });
    Residual(m, pc);
    fillAll(m, m.flow.pcorr, 0.0);
    // The fast coupling solves p' to its tolerance in place of the sweeps.
    solve(m, pc);
    SimpleCorrections(m, m.flow.pcorr, pc.settings.relax);
    const Continuity c = continuity(m);

    specificEnergy(m);

    turbulenceEquation(m, equations, EquationKind::K);
    GammaCalc(m, EquationKind::Epsilon);
    turbulenceEquation(m, equations, EquationKind::Epsilon);

    // What the iteration reports; the run layer's monitor writes it.
    IterationReport r;
    r.iter = m.flow.Iter;
    bool notANumber = std::isnan(c.cont);
    for (int n = 1; n <= 6; ++n) {
        r.residual[n] = m.flow.MaxResidual[n];
        notANumber = notANumber || std::isnan(m.flow.MaxResidual[n]);
        if (m.flow.MaxResidual[n] > r.resMax) {
            r.resMax = m.flow.MaxResidual[n];
            r.eqMax = n;
        }
    }
    r.cont = c.cont;
    r.defMax = c.defMax;
    r.i = c.i;
    r.j = c.j;
    r.k = c.k;
    r.u = m.flow.xvel(c.i, c.j, c.k);
    r.v = m.flow.yvel(c.i, c.j, c.k);
    r.w = m.flow.zvel(c.i, c.j, c.k);
    r.zvelProbe = m.flow.zvel(2, 2, 2);
    m.flow.residualHistory.add(m.flow.Iter, m.flow.MaxResidual);
    // A residual that is not a number has diverged as surely as a huge one.
    if (r.resMax < kConverged && !notANumber)
        r.end = IterationEnd::Converged;
    else if (r.resMax > kDiverged || notANumber)
        r.end = IterationEnd::Diverged;
    else if (std::fabs(c.cont) > kMassError)
        r.end = IterationEnd::MassError;
    if (m.runtime.iterationMonitor) m.runtime.iterationMonitor(r);
    if (r.end != IterationEnd::Continue) return r.end;

    if (m.input.IterSurface > 0 && m.flow.Iter % m.input.IterSurface == 0 &&
        r.resMax < m.input.ConvSurface)
        surface(m, relaxVelocity);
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
    const EquationTable equations = WaterSolveStart(m);
    m.flow.residualHistory.clear();
    for (; m.input.iterGlobalMax >= 1 && m.flow.Iter <= m.input.iterGlobalMax; ++m.flow.Iter) {
        // The program is closing: leave the arrays as they are, without a
        // result file from an unfinished field.
        if (m.runtime.stopRequested) {
            logLine(m, "Flow computation stopped at iteration %ld: program closing\n", m.flow.Iter);
            return FlowEnd::Stopped;
        }
        // A stop signal ends the computation between two iterations, where
        // the fields are whole.
        if (m.runtime.stopSignal.load() != 0) return FlowEnd::Stopped;
        // Here a front end may copy the fields it draws.
        safePoint(m);
        switch (SimpleIteration(m, equations)) {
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
    const std::string why = divergenceAtLimit(m.flow.residualHistory.snapshot());
    if (why.empty()) return FlowEnd::IterationLimit;
    LogFile log(m);
    log.printf("Solution diverged\n");
    log.printf("At the iteration limit: %s\n", why.c_str());
    m.runtime.mc_message.set("Solution diverged  ");
    show(m);
    return FlowEnd::Diverging;
}

}  // namespace tarno
