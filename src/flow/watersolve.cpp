// The SIMPLE iteration: momentum with the old pressure, pressure correction
// for mass conservation, then k and epsilon, until the scaled residuals fall
// below 0.001.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "flow/fastcoupling.h"
#include "flow/flow.h"
#include "geometry/geometry.h"
#include "geometry/jointpartners.h"
#include "model/alloc.h"
#include "model/decomposition.h"
#include "model/log.h"
#include "model/rankexchange.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Fixed limits of the convergence test; the residuals are dimensionless.
constexpr double kConverged = 0.001;
// The convective relaxation keeps at least this part of the plain one.
constexpr double kRelaxFloor = 0.25;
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
inline double volume(const GridState& g, int i, int j, int k) {
    return 2.0 * g.m_armap(i, j) * g.m_dist_z(i, j, k);
}

void wallLaws(SolverScratch& sc, const GridState& g, const FlowState& f, const SedimentState& sed,
              const CaseInput& in, RunTime& rt, EquationKind e) {
    if (in.FlagWallAll == 0)
        wallall(sc, g, f, sed, rt, e);
    else
        wall(sc, g, f, sed, rt, e);
}

// Exchange values of the openings on multi-block joints: the convective flux
// of the variable into the source, the outgoing mass flux into the centre.
void jointOpenings(SolverScratch& sc, const GridState& g, const FlowState& f, const CaseInput& in,
                   EquationKind e) {
    const int eq = number(e);
    forJointOpeningCells(g, in, f, [&sc, &f, eq](int b, int s, int a, int bb) {
        sc.source(s, a, bb) += f.MBFlow(b, eq, a, bb);
        sc.wap(s, a, bb) += std::max(0.0, -f.MBFlow(b, 0, a, bb));
    });
}

// Pseudo-time term; there is no separate old time level.
void timeTerm(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
              const Array3d& phi) {
    if (!(in.TimeStep > 1e-8)) return;
    forEachI(rt, g, 2, g.xnumber, [&](int i) {
        for (int j = 2; j <= g.ynumber; ++j)
            for (int k = 2; k <= g.znumber; ++k) {
                const double d = 1000.0 * volume(g, i, j, k) / in.TimeStep;
                sc.wap(i, j, k) += d;
                sc.source(i, j, k) += d * phi(i, j, k);
            }
    });
}

// Weight of sediment-laden water in the vertical momentum equation.
void buoyancy(SolverScratch& sc, const GridState& g, const SedimentState& sed, const CaseInput& in,
              RunTime& rt) {
    if (!(in.SourDens > 0.001)) return;
    forEachI(rt, g, 2, g.xnumber, [&](int i) {
        for (int j = 2; j <= g.ynumber; ++j)
            for (int k = 2; k <= g.znumber; ++k)
                sc.source(i, j, k) -=
                    1000.0 * 9.81 * in.SourDens * volume(g, i, j, k) * sed.conc(i, j, k, 0);
    });
}

// Quadratic resistance of the G 10 boxes.
void volumeResistance(SolverScratch& sc, const GridState& g, const CaseInput& in,
                      const Array3d& phi) {
    for (int n = 1; n <= in.VolSourceNo; ++n) {
        const VolSourceRecord& r = in.VolSource[n];
        for (int i = std::max(r.i1, 0); i <= std::min(r.i2, g.xnumber + 1); ++i)
            for (int j = std::max(r.j1, 0); j <= std::min(r.j2, g.ynumber + 1); ++j)
                for (int k = std::max(r.k1, 0); k <= std::min(r.k2, g.znumber + 1); ++k) {
                    const double p = phi(i, j, k);
                    sc.wap(i, j, k) +=
                        2.0 * p * p * g.m_armap(i, j) * g.m_dist_z(i, j, k) * r.coefficient;
                }
    }
}

// The neighbour coefficients by the equation's scheme.
void coefficients(SolverScratch& sc, const GridState& g, const FlowState& f, const CaseInput& in,
                  RunTime& rt, const Equation& eq) {
    if (eq.settings.secondOrder)
        coeffe_SOU(sc, g, f, in, rt);
    else
        coeffe_flow(sc, g, f, in, rt, eq.kind);
}

}  // namespace

void underRelax(SolverScratch& sc, const GridState& g, const FlowState& flow, RunTime& rt,
                const Equation& eq, CellResiduals* residuals) {
    const Array3d& phi = eq.field;
    const double relax = eq.settings.relax;
    const bool secondOrder = eq.settings.centreSecondOrder;
    const bool convective = eq.settings.convectiveRelax;
    const bool u = eq.kind == EquationKind::U;
    double* relaxed = nullptr;
    if (u && convective) {
        if (!sc.fastWork) sc.fastWork = std::make_shared<FastCouplingWork>();
        relaxed = Workspace::get(sc.fastWork->relaxedU, sc.wap.count());
    }
    const double* const wap0 = sc.wap.ptr(0, 0);
    const double share = (1.0 - relax) / relax;
    // a_P, the sum of the centre's own part and the neighbours.
    auto centre = [secondOrder](const Stencil& s, int k) {
        double a = s.wap[k] + s.ae[k] + s.aw[k] + s.an[k] + s.as[k] + s.wat[k] + s.wab[k];
        if (secondOrder) a += s.aee[k] + s.aww[k] + s.ann[k] + s.ass[k] + s.att[k] + s.abb[k];
        return a;
    };
    // The plain form; for u also invAP (and the relaxed a_P when kept).
    auto plain = [relax, u](const Stencil& s, const double* p, double* r, int k, double a) {
        const double relaxedA = a / relax;
        s.wap[k] = relaxedA;
        s.source[k] += (1.0 - relax) * p[k] * relaxedA;
        if (u) s.invAP[k] = 1.0 / relaxedA;
        if (r) r[k] = relaxedA;
    };
    auto section = [&](int i) {
        if (residuals) residuals->beginSection(i);
        for (int j = 2; j <= g.ynumber; ++j) {
            const Stencil s(sc, i, j);
            const double* p = phi.ptr(i, j);
            if (!convective) {
                for (int k = 2; k <= g.znumber; ++k) plain(s, p, nullptr, k, centre(s, k));
                if (residuals) residuals->column(i, j);
                continue;
            }
            const double* fw = flow.flow1.ptr(i - 1, j);
            const double* fe = flow.flow1.ptr(i, j);
            const double* fs = flow.flow2.ptr(i, j - 1);
            const double* fn = flow.flow2.ptr(i, j);
            const double* fz = flow.flow3.ptr(i, j);
            double* r = relaxed ? relaxed + (s.wap - wap0) : nullptr;
            for (int k = 2; k <= g.znumber; ++k) {
                const double a = centre(s, k);
                if (!(a < kImposedCentre)) {
                    plain(s, p, r, k, a);
                    continue;
                }
                const double convection =
                    0.5 * (std::fabs(fw[k]) + std::fabs(fe[k]) + std::fabs(fs[k]) +
                           std::fabs(fn[k]) + std::fabs(fz[k - 1]) + std::fabs(fz[k]));
                const double step = share * std::min(a, std::max(convection, kRelaxFloor * a));
                s.wap[k] = a + step;
                s.source[k] += step * p[k];
                if (u) {
                    s.invAP[k] = relax / a;
                    r[k] = s.wap[k];
                }
            }
            if (residuals) residuals->column(i, j);
        }
    };
    if (residuals)
        forEachIThenInOrder(rt, g, 2, g.xnumber, section,
                            [residuals](int i) { residuals->addSection(i); });
    else
        forEachI(rt, g, 2, g.xnumber, section);
}

namespace {

// The relaxation and the residual of the relaxed equation in one pass over
// the columns.
void relaxAndResidual(SolverScratch& sc, const GridState& g, FlowState& f, const CaseInput& in,
                      RunTime& rt, const Equation& eq) {
    CellResiduals residuals(sc, g, in, eq);
    underRelax(sc, g, f, rt, eq, &residuals);
    residuals.finish(f, rt);
}

void solve(SolverScratch& sc, const GridState& g, const CaseInput& in, RunTime& rt,
           const Equation& eq) {
    const EquationSettings& s = eq.settings;
    // The pressure correction takes the block correction before each of its
    // sweeps, the other equations once before they are solved.
    const bool everySweep = eq.kind == EquationKind::PressureCorrection;
    if (s.blockCorrection && !everySweep) BlockCorrection(sc, g, in, rt, eq.field, eq.kind);
    if (s.solver == SolverKind::FastLines) {
        fastSolve(rt, g, in, sc, eq);
        return;
    }
    if (s.solver == SolverKind::FastPressure) {
        fastPressureSolve(rt, g, in, sc, eq);
        return;
    }
    for (int n = 0; n < s.sweeps; ++n) {
        if (s.blockCorrection && everySweep) BlockCorrection(sc, g, in, rt, eq.field, eq.kind);
        if (s.solver == SolverKind::SecondOrderPoint)
            WaterGaussSOU(sc, g, rt, eq.field);
        else if (s.solver == SolverKind::PointGaussSeidel)
            WaterGaussSeidel(sc, g, in, rt, eq.field);
        else
            WaterTDMA(sc, g, in, rt, eq.field);
    }
}

// Momentum component: walls, pressure gradient, joints, time, buoyancy,
// resistance and porosity on the coefficients of u. The porous bed's sources
// (F 7 P) come last: its first call reads the file "POROSITY" of the case
// folder into the grid's porosity tables.
void assembleMomentum(SolverScratch& sc, GridState& g, const FlowState& f, const SedimentState& sed,
                      const CaseInput& in, const CaseFolder& folder, RunTime& rt,
                      const Equation& eq) {
    fillAll(rt, sc.wap, 0.0);
    fillAll(rt, sc.source, 0.0);
    wallLaws(sc, g, f, sed, in, rt, eq.kind);
    pressure_source(sc, g, f, in, rt, eq.kind);
    jointOpenings(sc, g, f, in, eq.kind);
    timeTerm(sc, g, in, rt, eq.field);
    if (eq.kind == EquationKind::W) buoyancy(sc, g, sed, in, rt);
    volumeResistance(sc, g, in, eq.field);
    if (in.FlagBedPoros == 1) extra_source(sc, g, f, in, folder, rt, eq.kind);
}

// k or epsilon: coefficients, production and dissipation, walls, joints,
// time and porosity.
void assembleTurbulence(SolverScratch& sc, GridState& g, const FlowState& f,
                        const SedimentState& sed, const CaseInput& in, const CaseFolder& folder,
                        RunTime& rt, const Equation& eq) {
    coefficients(sc, g, f, in, rt, eq);
    // The velocities do not change between k and epsilon: epsilon takes
    // the strain terms of k's production.
    turbulence(sc, g, f, in, rt, eq.kind,
               eq.kind == EquationKind::K ? StrainUse::Keep : StrainUse::Reuse);
    wallLaws(sc, g, f, sed, in, rt, eq.kind);
    jointOpenings(sc, g, f, in, eq.kind);
    timeTerm(sc, g, in, rt, eq.field);
    if (in.FlagBedPoros == 1) extra_source(sc, g, f, in, folder, rt, eq.kind);
}

void turbulenceEquation(SolverScratch& sc, GridState& g, FlowState& f, const SedimentState& sed,
                        const CaseInput& in, const CaseFolder& folder, RunTime& rt,
                        const EquationTable& equations, EquationKind e) {
    const Equation eq{e, fieldOf(f, e), equations[e]};
    assembleTurbulence(sc, g, f, sed, in, folder, rt, eq);
    relaxAndResidual(sc, g, f, in, rt, eq);
    solve(sc, g, in, rt, eq);
}

struct Continuity {
    double cont = 0.0;
    double defMax = -1.0;
    int i = 2, j = 2, k = 2;
};

// The sum of the mass imbalances, in the cell order of one thread, and the
// largest one: each section's largest (the first of equal ones) on the
// threads, then the first section that holds the largest of all.
Continuity continuity(SolverScratch& sc, const GridState& g, RunTime& rt) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const int column = Z + 2;
    double* largest = Workspace::get(sc.work.partialMax, static_cast<std::size_t>(X + 1));
    int* at = Workspace::get(sc.work.partialAt, static_cast<std::size_t>(X + 1));
    Continuity c;
    forEachIThenInOrder(
        rt, g, 2, X,
        [&](int i) {
            double m = -1.0;
            int where = 0;
            for (int j = 2; j <= Y; ++j) {
                const double* s = sc.source.ptr(i, j);
                for (int k = 2; k <= Z; ++k)
                    if (std::fabs(s[k]) > m) {
                        m = std::fabs(s[k]);
                        where = j * column + k;
                    }
            }
            largest[i] = m;
            at[i] = where;
        },
        [&](int i) {
            double cont = c.cont;
            for (int j = 2; j <= Y; ++j) {
                const double* s = sc.source.ptr(i, j);
                for (int k = 2; k <= Z; ++k) cont += s[k];
            }
            c.cont = cont;
            if (largest[i] > c.defMax) {
                c.defMax = largest[i];
                c.i = i;
                c.j = at[i] / column;
                c.k = at[i] % column;
            }
        });
    if (rt.slab.active) {
        // The sum in rank order; the largest defect the first in i order
        // among equals, as one process finds it.
        const double mineOf[5] = {c.cont, c.defMax, double(c.i), double(c.j), double(c.k)};
        const std::vector<double> all = gatherAll(rt.slab.ranks, mineOf);
        c = Continuity{};
        for (std::size_t q = 0; q + 5 <= all.size(); q += 5) {
            c.cont += all[q];
            if (all[q + 1] > c.defMax) {
                c.defMax = all[q + 1];
                c.i = static_cast<int>(all[q + 2]);
                c.j = static_cast<int>(all[q + 3]);
                c.k = static_cast<int>(all[q + 4]);
            }
        }
    }
    if (c.defMax < 0.0) c.defMax = 0.0;
    return c;
}

// Mean energy head of a cross-section: velocity head plus pressure, area
// weighted. 5.0969e-08 = 1 / (2 g rho^2) turns a mass flux into velocity head.
void specificEnergy(const FlowState& f, const GridState& g, const CaseInput& in, RunTime& rt) {
    const int s = in.SpecEnergy;
    if (s <= 0) return;
    if (s > g.xnumber) return;
    double head = 0.0, pressure = 0.0, area = 0.0;
    for (int j = 2; j <= g.ynumber; ++j)
        for (int k = 2; k <= g.znumber; ++k) {
            const double a = g.m_ar_x(s, j, k);
            const double q = f.flow1(s, j, k);
            if (a != 0.0) head += 5.0969e-08 * q * q / a;
            pressure += 0.5 * a * (f.Pres(s, j, k) + f.Pres(s + 1, j, k));
            area += a;
        }
    const double e = area != 0.0 ? (head + pressure) / area : 0.0;
    LogFile log(rt.log);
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
    // On ranks, every stage is followed by the exchange of the ghost planes
    // of the fields it changed (and of the joints' planes), so that the next
    // one reads its neighbours' cells as one process would; the boundary
    // conditions may change any field.
    auto sync = [&m](std::initializer_list<Array3d*> fields, const char* stage) {
        exchangeFields(m, fields, stage);
        shareJointPlanes(m);
    };
    shareGridEnds(m);
    if (m.flow.Iter != 1) boundary(m);
    exchangeGhostPlanes(m);
    shareJointPlanes(m);
    const double relaxVelocity = equations[EquationKind::U].relax;

    // Momentum: one set of coefficients, by the scheme of u, serves u, v
    // and w.
    SolverScratch& sc = m.scratch;
    // The porous bed's first call writes its tables of "POROSITY" into the grid.
    GridState& g = m.grid;
    FlowState& f = m.flow;
    const SedimentState& sed = m.sediment;
    const CaseInput& in = m.input;
    const CaseFolder folder = m.folder();
    RunTime& rt = m.runtime;
    GammaCalc(m, EquationKind::U);
    sync({&g.gama, &f.diff}, "the viscosity of u");
    coefficients(sc, g, f, in, rt, {EquationKind::U, f.xvel, equations[EquationKind::U]});
    sync({}, "the momentum coefficients");
    for (EquationKind e : {EquationKind::U, EquationKind::V, EquationKind::W}) {
        const Equation eq{e, fieldOf(f, e), equations[e]};
        assembleMomentum(sc, g, f, sed, in, folder, rt, eq);
        relaxAndResidual(sc, g, f, in, rt, eq);
        solve(sc, g, in, rt, eq);
        sync({&fieldOf(f, e), &sc.invAP}, "a velocity");
    }

    // Pressure correction, started from zero.
    const Equation pc{EquationKind::PressureCorrection, m.flow.pcorr,
                      equations[EquationKind::PressureCorrection]};
    waterflow(m, relaxVelocity);
    sync({&f.flow1, &f.flow2, &f.flow3}, "the face fluxes");
    if (equations.fastCoupling)
        consistentCoefficients(m, equations[EquationKind::U].secondOrder,
                               equations[EquationKind::U].convectiveRelax);
    sync({&sc.invAP}, "the consistent coefficients");
    pressure_correction(m);
    sync({}, "the p' coefficients");
    // a_P of p', the sum of its neighbours, and the residual (the mass
    // imbalance) in one pass.
    CellResiduals pcResiduals(sc, g, in, pc);
    forEachIThenInOrder(
        rt, g, 2, g.xnumber,
        [&](int i) {
            pcResiduals.beginSection(i);
            for (int j = 2; j <= g.ynumber; ++j) {
                const Stencil s(sc, i, j);
                for (int k = 2; k <= g.znumber; ++k)
                    s.wap[k] = s.ae[k] + s.aw[k] + s.an[k] + s.as[k] + s.wat[k] + s.wab[k];
                pcResiduals.column(i, j);
            }
        },
        [&](int i) { pcResiduals.addSection(i); });
    pcResiduals.finish(f, rt);
    fillAll(rt, f.pcorr, 0.0);
    // The fast coupling solves p' to its tolerance in place of the sweeps.
    sync({&f.pcorr}, "the p' residual");
    solve(sc, g, in, rt, pc);
    sync({&f.pcorr}, "p'");
    SimpleCorrections(m, f.pcorr, pc.settings.relax);
    sync({&f.xvel, &f.yvel, &f.zvel, &f.Pres, &f.flow1, &f.flow2, &f.flow3}, "the corrections");
    const Continuity c = continuity(sc, g, rt);

    specificEnergy(f, g, in, rt);

    turbulenceEquation(sc, g, f, sed, in, folder, rt, equations, EquationKind::K);
    sync({&f.kinen}, "k");
    GammaCalc(m, EquationKind::Epsilon);
    sync({&g.gama, &f.diff}, "the viscosity of epsilon");
    turbulenceEquation(sc, g, f, sed, in, folder, rt, equations, EquationKind::Epsilon);
    sync({&f.epsilon}, "epsilon");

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
    if (rt.slab.active) {
        // The velocities of the largest defect from the rank that has it.
        const bool mine = c.i >= rt.slab.first && c.i <= rt.slab.last;
        const double here[4] = {mine ? 1.0 : 0.0, r.u, r.v, r.w};
        const std::vector<double> all = gatherAll(rt.slab.ranks, here);
        for (std::size_t q = 0; q + 4 <= all.size(); q += 4)
            if (all[q] > 0.0) {
                r.u = all[q + 1];
                r.v = all[q + 2];
                r.w = all[q + 3];
                break;
            }
    }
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
        r.resMax < m.input.ConvSurface) {
        // Every rank moves the surface of the whole field.
        gatherPlanes(m, false);
        surface(m, relaxVelocity);
        // The surface moved the grid's top nodes, and the geometry with them.
        exchangeGhostPlanes(m, true);
        shareGridEnds(m, true);
    }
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

namespace {

// Whether the free surface is updated within the iteration limit (it moves
// the grid's top nodes, and the geometry with them).
bool surfaceMoves(const CaseInput& in) {
    return in.IterSurface > 0 && in.IterSurface <= in.iterGlobalMax;
}

// Whether every rank keeps the whole model: the free-surface update works
// on every rank from the whole field. The sediment letters (I, S), the bed
// change (B) and the node levels read from a file (X) work each rank's
// planes.
bool everyRankKeepsWhole(const CaseInput& in) {
    return surfaceMoves(in);
}

// The outer iterations of a run on several ranks work each rank's slab of
// cross-sections; after them the slabs are gathered to rank 0, which writes
// the files (to every rank where every rank keeps the whole model).
class RankSlabs {
  public:
    RankSlabs(Model& m, const EquationTable& equations) : m_(m) {
        RunTime& rt = m.runtime;
        const Ranks r = rt.slab.ranks;
        if (r.single()) return;
        LogFile log(rt.log);
        // The default coupling's point sweeps run in one order over the
        // whole grid; cut into slabs they would give another path to the
        // field, so the ranks need the fast coupling's solvers.
        if (!equations.fastCoupling)
            fatal(log, ExitCode::Input,
                  "On %d ranks the flow needs the fast pressure coupling (K 12 1): the default "
                  "coupling's point sweeps cannot be cut into slabs without changing its "
                  "results; run it on one process\n",
                  r.size);
        // Cut at the start-up unless the grid had too few sections; the
        // cut again gives the reason.
        const RunTime::RankSlab& s = rt.slab;
        if (!s.cut()) {
            const std::string refusal = cutIntoRankSlabs(m);
            if (!s.cut())
                fatal(log, ExitCode::Input, "Too many ranks for the grid: %s\n", refusal.c_str());
        }
        rt.slab.active = true;
        rt.slab.checkExchanges = std::getenv("TARNO_CHECK_EXCHANGES") != nullptr;
        rt.slab.exchangesChecked = rt.slab.planesMissed = 0;
        log.printf("Ranks: %d, this one computes sections %d to %d\n", r.size, s.first, s.last);
    }
    ~RankSlabs() {
        RunTime::RankSlab& s = m_.runtime.slab;
        if (!s.active) return;
        s.active = false;
        if (s.checkExchanges) {
            const double mine[2] = {static_cast<double>(s.exchangesChecked),
                                    static_cast<double>(s.planesMissed)};
            const std::vector<double> each = gatherAll(s.ranks, mine);
            double checked = 0.0, missed = 0.0;
            for (std::size_t q = 0; q + 1 < each.size(); q += 2) {
                checked += each[q];
                missed += each[q + 1];
            }
            LogFile log(m_.runtime.log);
            log.printf("Exchange check: %.0f exchanges on %d ranks, %.0f ghost planes stale\n",
                       checked, s.ranks.size, missed);
        }
        logRankMemory(m_);
        // The flow's fields (and the geometry, where the free surface may
        // have moved it); the scratch is of no use after the computation.
        // Where every rank keeps the whole model, every rank gets the whole
        // field; otherwise rank 0 alone, which writes it.
        gatherPlanes(m_, surfaceMoves(m_.input), !everyRankKeepsWhole(m_.input));
    }
    RankSlabs(const RankSlabs&) = delete;
    RankSlabs& operator=(const RankSlabs&) = delete;

  private:
    Model& m_;
};

}  // namespace

std::string cutIntoRankSlabs(Model& m) {
    RunTime::RankSlab& s = m.runtime.slab;
    const Ranks r = s.ranks;
    if (r.single()) return {};
    const GridState& g = m.grid;
    const std::vector<long long> cells(static_cast<std::size_t>(g.xnumber - 1), sectionCells(g));
    const Decomposition d = decomposeSlabs(2, cells, r.size);
    // Refused where the flow is computed, which is the only work that needs
    // the slabs.
    if (!d.refusal.empty()) return d.refusal;
    const Slab mine = d.slabs[static_cast<std::size_t>(r.rank)];
    s.first = mine.first;
    s.last = mine.last;
    s.lo = r.rank == 0 ? 0 : mine.first;
    s.hi = r.rank == r.size - 1 ? g.xnumber + 8 : mine.last;
    s.xnumber = g.xnumber;
    s.firsts.clear();
    for (const Slab& each : d.slabs) s.firsts.push_back(each.first);
    // The sections a joint links, on both sides: their cells and their
    // partners are worked by the joints' stages on every rank.
    s.jointPlanes.clear();
    if (m.input.MBNo > 0) {
        std::vector<char> linked(static_cast<std::size_t>(g.xnumber) + 2, 0);
        // A joint's stages read the cells two sections on either side of
        // both its cells (the pressure gradients of the partners).
        auto mark = [&](int i) {
            for (int n = i - 2; n <= i + 2; ++n)
                if (n >= 1 && n <= g.xnumber + 1) linked[static_cast<std::size_t>(n)] = 1;
        };
        // Joint b links the branch's first section s with the main
        // channel's sections |start| .. |start| + Y - 2 (the tables the
        // multi-block start makes of the same data sets).
        for (int b = 1; b <= std::min(m.input.MBNo, 9); ++b) {
            const int sec = m.input.MBSkjot[b] + 1, t = std::abs(m.input.MBStart[b]);
            mark(sec);
            mark(sec - 1);
            for (int ip = t; ip <= t + g.ynumber - 2; ++ip) mark(ip);
        }
        for (int i = 1; i <= g.xnumber + 1; ++i)
            if (linked[static_cast<std::size_t>(i)]) s.jointPlanes.push_back(i);
    }
    s.allWhole = everyRankKeepsWhole(m.input);
    s.whole = r.root() || s.allWhole;
    return {};
}

FlowEndReport WaterSolve(Model& m) {
    // The start works on the whole grid: on ranks in turns, as the first
    // field (run/driver.cpp).
    EquationTable equations;
    onWholeGrid(m, [&m, &equations] { equations = WaterSolveStart(m); });
    const RankSlabs slabs(m, equations);
    m.flow.residualHistory.clear();
    auto ended = [](FlowEnd end, long iter) {
        FlowEndReport r;
        r.end = end;
        r.iter = iter;
        return r;
    };
    for (; m.input.iterGlobalMax >= 1 && m.flow.Iter <= m.input.iterGlobalMax; ++m.flow.Iter) {
        // The program is closing: leave the arrays as they are, without a
        // result file from an unfinished field.
        if (m.runtime.stopRequested) {
            FlowEndReport r = ended(FlowEnd::Stopped, m.flow.Iter);
            r.closing = true;
            return r;
        }
        // A stop signal ends the computation between two iterations, where
        // the fields are whole.
        if (m.runtime.slab.active) {
            // Every rank stops at the same iteration, whichever got the signal.
            const double sig = maxOverRanks(m.runtime.slab.ranks, m.runtime.stopSignal.load());
            if (sig > 0.0 && m.runtime.stopSignal.load() == 0)
                m.runtime.stopSignal.store(static_cast<int>(sig));
        }
        if (m.runtime.stopSignal.load() != 0) return ended(FlowEnd::Stopped, m.flow.Iter);
        // Here a front end may copy the fields it draws.
        safePoint(m);
        switch (SimpleIteration(m, equations)) {
            case IterationEnd::Continue:
                break;
            case IterationEnd::Converged:
                return ended(FlowEnd::Converged, m.flow.Iter);
            case IterationEnd::Diverged:
                return ended(FlowEnd::Diverged, m.flow.Iter);
            case IterationEnd::MassError:
                return ended(FlowEnd::MassError, m.flow.Iter);
        }
    }
    // A field that is merely not converged yet is the caller's to save; one
    // that moves away from a solution would replace a good result with a
    // worse one.
    FlowEndReport r = ended(FlowEnd::IterationLimit, m.flow.Iter - 1);
    r.why = divergenceAtLimit(m.flow.residualHistory.snapshot());
    if (!r.why.empty()) r.end = FlowEnd::Diverging;
    return r;
}

}  // namespace tarno
