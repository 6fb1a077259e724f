// Boundary update of every outer iteration and the effective viscosity.

#include <cmath>

#include "flow/flow.h"
#include "input/optionalfiles.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

// What the user can do about an outflow end that carries nothing: mostly an
// inflow that points upstream, so that water leaves where it should enter.
void explainNoOutflow(const FlowState& fl, const GridState& g, const CaseFolder& folder,
                      LogFile& log, double fluxInn) {
    const int Y = g.ynumber, Z = g.znumber;
    if (fluxInn > 0.0) {
        log.printf(
            "No water leaves at the outflow end (i = %d): no velocity of cross-section %d points "
            "downstream; check the water level of W 1 and the bed near the outlet, or give the "
            "outflow as a G 7 opening\n",
            g.xnumber + 1, g.xnumber);
        return;
    }
    int reversed = 0, cells = 0, firstJ = 0, firstK = 0;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            ++cells;
            const double un =
                fl.xvel(1, j, k) * g.m_vec_x(1, j, 0) + fl.yvel(1, j, k) * g.m_vec_x(1, j, 1);
            if (un < 0.0 && reversed++ == 0) firstJ = j, firstK = k;
        }
    const bool file = inflowFileExists(folder);
    const char* source = file ? "velocities from 'innflow'" : "the discharge of W 1";
    const char* remedy =
        file ? "check the signs of u and v in 'innflow' (records E j k u v w): (u, v) must point "
               "into the grid, towards increasing i"
             : "check that the node lines of 'koordina' are numbered from the inflow end "
               "(i = 1) to the outflow end";
    if (reversed == 0)
        log.printf("The inflow at i = 1 (%s) carries no water into the domain; %s\n", source,
                   remedy);
    else
        log.printf(
            "The inflow at i = 1 (%s) carries %g m3/s out of the domain: water leaves where it "
            "should enter, through %d of its %d cells (the first at j = %d, k = %d); %s\n",
            source, -fluxInn, reversed, cells, firstJ, firstK, remedy);
}

}  // namespace

// Without openings the outflow end is extrapolated from the last cells and
// scaled so that as much water leaves as enters; an open channel's surface
// layer gets velocities that lie in the surface, so no water crosses it.
void boundary(FlowState& fl, const GridState& g, const CaseInput& in, const CaseFolder& folder,
              RunTime& rt) {
    LogFile log(rt.log);
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;

    if (in.IONo <= 0) {
        double fluxInn = 0.0, fluxUt = 0.0;
        for (int j = 2; j <= Y; ++j) {
            const double nx1 = g.m_vec_x(1, j, 0), ny1 = g.m_vec_x(1, j, 1);
            const double nxo = g.m_vec_x(X, j, 0), nyo = g.m_vec_x(X, j, 1);
            const double* a1 = g.m_ar_x.ptr(1, j);
            const double* ao = g.m_ar_x.ptr(X, j);
            const double* u1 = fl.xvel.ptr(1, j);
            const double* v1 = fl.yvel.ptr(1, j);
            const double* ui = fl.xvel.ptr(X, j);
            const double* vi = fl.yvel.ptr(X, j);
            const double* wi = fl.zvel.ptr(X, j);
            double* uo = fl.xvel.ptr(X + 1, j);
            double* vo = fl.yvel.ptr(X + 1, j);
            double* wo = fl.zvel.ptr(X + 1, j);
            for (int k = 2; k <= Z; ++k) {
                fluxInn += a1[k] * (u1[k] * nx1 + v1[k] * ny1);
                // No backflow through the outflow end.
                uo[k] = ui[k] > 0.0 ? ui[k] : 0.0;
                vo[k] = vi[k];
                wo[k] = wi[k];
                fluxUt += ao[k] * (uo[k] * nxo + vo[k] * nyo);
            }
        }
        if (fluxUt < 1e-20) {
            log.printf("sbound: Error, zero flux out !\n");
            log.printf("This error may be corrected with the use of G 7 data sets\n");
            log.printf("A,vec(xnu,2,2)= %e %e %e\n", g.m_ar_x(X, 2, 2), g.m_vec_x(X, 2, 0),
                       g.m_vec_x(X, 2, 1));
            log.printf("Velocity-out:%lf %lf\n", fl.xvel(X + 1, 3, 3), fl.yvel(X + 1, 3, 3));
            explainNoOutflow(fl, g, folder, log, fluxInn);
            fatal(log, ExitCode::Input);
        }
        const double ratio = fluxInn / (fluxUt + 1e-30);
        for (int j = 2; j <= Y; ++j) {
            double* uo = fl.xvel.ptr(X + 1, j);
            double* vo = fl.yvel.ptr(X + 1, j);
            double* ko = fl.kinen.ptr(X + 1, j);
            double* eo = fl.epsilon.ptr(X + 1, j);
            const double* ki = fl.kinen.ptr(X, j);
            const double* ei = fl.epsilon.ptr(X, j);
            for (int k = 2; k <= Z; ++k) {
                uo[k] *= ratio;
                vo[k] *= ratio;
                ko[k] = ki[k];
                eo[k] = ei[k];
            }
        }
        if (std::fabs(ratio - 1.0) > 0.1) {
            log.printf("Utvel:%lf %lf\n", fl.xvel(X + 1, 3, 3), fl.yvel(X + 1, 3, 3));
            log.printf("FluxUt:%lf FluxInn:%lf \n", fluxUt, fluxInn);
        }
    }

    if (in.FlagRoof == 1) {
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                const double nx = g.m_vec_z(i, j, Z, 0);
                const double ny = g.m_vec_z(i, j, Z, 1);
                const double nz = g.m_vec_z(i, j, Z, 2);
                const double u = fl.xvel(i, j, Z);
                const double v = fl.yvel(i, j, Z);
                fl.xvel(i, j, Z + 1) = u;
                fl.yvel(i, j, Z + 1) = v;
                // Velocity tangential to the surface: (u, v, w) . n = 0.
                fl.zvel(i, j, Z + 1) = (-u * nx - v * ny) / nz;
                fl.kinen(i, j, Z + 1) = 0.0;
                fl.epsilon(i, j, Z + 1) = fl.epsilon(i, j, Z);
            }
    }
}

// Effective dynamic viscosity: molecular 0.001 kg/(m s) plus the eddy
// viscosity rho C_mu k^2 / epsilon; for the epsilon equation divided by its
// Prandtl number 1.3. diff is the kinematic value written to the result.
void GammaCalc(GridState& grid, FlowState& flow, RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const bool eps = e == EquationKind::Epsilon;
    forEachI(rt, grid, 1, X + 1, [&](int i) {
        for (int j = 1; j <= Y + 1; ++j) {
            double* g = grid.gama.ptr(i, j);
            double* d = flow.diff.ptr(i, j);
            for (int k = 1; k <= Z + 1; ++k) g[k] = 0.001;
            if (i >= 2 && i <= X && j >= 2 && j <= Y) {
                // The surface layer k = Z+1 is included.
                const double* kp = flow.kinen.ptr(i, j);
                const double* ep = flow.epsilon.ptr(i, j);
                for (int k = 2; k <= Z + 1; ++k) g[k] += 90.0 * kp[k] * kp[k] / (ep[k] + 1e-20);
                if (eps)
                    for (int k = 2; k <= Z + 1; ++k) g[k] *= 0.7692;
            }
            for (int k = 1; k <= Z + 1; ++k) d[k] = 0.001 * g[k];
        }
    });
}

}  // namespace tarno
