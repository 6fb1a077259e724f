// Source terms of the k-epsilon model: production of turbulent kinetic energy
// from the strain rate, and the dissipation terms linearised into the centre
// coefficient. The eddy viscosity itself comes from GammaCalc.

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

// A neighbour of a cell along one direction: the velocity runs of its column
// and the run of its half size along that direction.
struct Side {
    const double* u;
    const double* v;
    const double* w;
    const double* d;
};

// A cell column with its four horizontal neighbours; the vertical ones are
// the next elements of the same runs.
struct VelocityStencil {
    int i, j;  // the cell column itself, for its geometry and viscosity
    const double *u, *v, *w;
    const double *dx, *dy, *dz;
    Side lowI, highI, lowJ, highJ;
};

Side side(const FlowState& flow, int i, int j, const Array3d& d) {
    return {flow.xvel.ptr(i, j), flow.yvel.ptr(i, j), flow.zvel.ptr(i, j), d.ptr(i, j)};
}

// The ordinary neighbours of column (i, j) on a single-block grid.
VelocityStencil plainStencil(const GridState& grid, const FlowState& flow, int i, int j) {
    VelocityStencil s;
    s.i = i;
    s.j = j;
    s.u = flow.xvel.ptr(i, j);
    s.v = flow.yvel.ptr(i, j);
    s.w = flow.zvel.ptr(i, j);
    s.dx = grid.m_dist_x.ptr(i, j);
    s.dy = grid.m_dist_y.ptr(i, j);
    s.dz = grid.m_dist_z.ptr(i, j);
    s.lowI = side(flow, i - 1, j, grid.m_dist_x);
    s.highI = side(flow, i + 1, j, grid.m_dist_x);
    s.lowJ = side(flow, i, j - 1, grid.m_dist_y);
    s.highJ = side(flow, i, j + 1, grid.m_dist_y);
    return s;
}

// Velocity differences across the cell in one direction: the linearly
// interpolated value on the upper face minus that on the lower face.
struct Delta {
    double u, v, w;
};

inline Delta across(double dP, double dL, double dU, const double* uL, const double* vL,
                    const double* wL, const double* uU, const double* vU, const double* wU,
                    double uP, double vP, double wP, int kL, int kU) {
    const double am = dP / (dP + dL);
    const double ap = dP / (dP + dU);
    return {ap * uU[kU] - am * uL[kL] + (am - ap) * uP, ap * vU[kU] - am * vL[kL] + (am - ap) * vP,
            ap * wU[kU] - am * wL[kL] + (am - ap) * wP};
}

// Twice the squared strain rate times the squared volume, 2 S_ij S_ij V^2,
// from the volume-integrated velocity gradients (face area vectors times
// the velocity differences across the cell).
inline double strain(const GridState& grid, const VelocityStencil& s, int k) {
    const int i = s.i, j = s.j;
    const double uP = s.u[k], vP = s.v[k], wP = s.w[k];
    const Delta di = across(s.dx[k], s.lowI.d[k], s.highI.d[k], s.lowI.u, s.lowI.v, s.lowI.w,
                            s.highI.u, s.highI.v, s.highI.w, uP, vP, wP, k, k);
    const Delta dj = across(s.dy[k], s.lowJ.d[k], s.highJ.d[k], s.lowJ.u, s.lowJ.v, s.lowJ.w,
                            s.highJ.u, s.highJ.v, s.highJ.w, uP, vP, wP, k, k);
    const Delta dk = across(s.dz[k], s.dz[k - 1], s.dz[k + 1], s.u, s.v, s.w, s.u, s.v, s.w, uP, vP,
                            wP, k - 1, k + 1);

    const double ax = grid.m_ar_x(i, j, k), ay = grid.m_ar_y(i, j, k), az = grid.m_ar_z(i, j, k);
    const double X0 = ax * grid.m_vec_x(i, j, 0), X1 = ax * grid.m_vec_x(i, j, 1);
    const double Y0 = ay * grid.m_vec_y(i, j, 0), Y1 = ay * grid.m_vec_y(i, j, 1);
    const double Z0 = az * grid.m_vec_z(i, j, k, 0), Z1 = az * grid.m_vec_z(i, j, k, 1);
    const double Z2 = az * grid.m_vec_z(i, j, k, 2);

    const double gux = X0 * di.u + Y0 * dj.u + Z0 * dk.u;
    const double guy = X1 * di.u + Y1 * dj.u + Z1 * dk.u;
    const double guz = Z2 * dk.u;
    const double gvx = X0 * di.v + Y0 * dj.v + Z0 * dk.v;
    const double gvy = X1 * di.v + Y1 * dj.v + Z1 * dk.v;
    const double gvz = Z2 * dk.v;
    const double gwx = X0 * di.w + Y0 * dj.w + Z0 * dk.w;
    const double gwy = X1 * di.w + Y1 * dj.w + Z1 * dk.w;
    const double gwz = Z2 * dk.w;

    return 2.0 * (gux * gux + gvy * gvy + gwz * gwz) + (guy + gvx) * (guy + gvx) +
           (guz + gwx) * (guz + gwx) + (gvz + gwy) * (gvz + gwy);
}

// Production of a cell next to a joint, whose volume is taken from its own
// sloping bottom face.
void jointProduction(SolverScratch& sc, const GridState& grid, const VelocityStencil& s) {
    for (int k = 2; k <= grid.znumber; ++k) {
        const double vol = 2.0 * grid.m_ar_z(s.i, s.j, k) * grid.m_vec_z(s.i, s.j, k, 2) *
                           grid.m_dist_z(s.i, s.j, k);
        sc.source(s.i, s.j, k) = grid.gama(s.i, s.j, k) * strain(grid, s, k) / vol;
    }
}

// Across a joint the side wall of the main channel is the inflow face of the
// branch: the cell next to the wall takes the branch cell as its j
// neighbour, and the branch cell takes the main-channel cell as its i-1
// neighbour; the half sizes swap their directions accordingly.
void jointCells(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in) {
    const int Y = grid.ynumber;
    for (int i = 2; i <= grid.xnumber; ++i) {
        for (int sideNo = 1; sideNo <= 2; ++sideNo) {
            const Array2i& pj = sideNo == 1 ? grid.Pj1MultiBlock : grid.Pj2MultiBlock;
            const int p = pj(i, 0), q = pj(i, 1);
            if (p == 0 || !interiorCell(grid, p, q)) continue;
            const int jw = sideNo == 1 ? 2 : Y;  // the main-channel cell at the wall

            VelocityStencil mainCell = plainStencil(grid, flow, i, jw);
            if (sideNo == 1)
                mainCell.lowJ = side(flow, p, q, grid.m_dist_x);
            else
                mainCell.highJ = side(flow, p, q, grid.m_dist_x);
            jointProduction(sc, grid, mainCell);

            VelocityStencil branchCell = plainStencil(grid, flow, p, q);
            branchCell.lowI = side(flow, i, jw, grid.m_dist_y);
            jointProduction(sc, grid, branchCell);
        }
    }
    // The last cell before a joint line has the branch, not the channel,
    // downstream of it: it takes the production of the cell upstream.
    for (int n = 1; n <= in.MBNo && n < 10; ++n) {
        const int s = in.MBSkjot[n];
        if (s < 2 || s > grid.xnumber) continue;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= grid.znumber; ++k) sc.source(s, j, k) = sc.source(s - 1, j, k);
    }
}

// Production P_k = mu_eff * 2 S_ij S_ij * V into the source; the strain
// term computed, and kept, or taken as kept.
void production(SolverScratch& sc, const GridState& grid, const FlowState& flow, RunTime& rt,
                StrainUse use) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const std::size_t cells = sc.source.count();
    // Without a kept strain of this grid's size there is nothing to reuse.
    if (use == StrainUse::Reuse && sc.work.strain.size() < cells) use = StrainUse::Compute;
    double* const kept =
        use == StrainUse::Compute ? nullptr : Workspace::get(sc.work.strain, cells);
    const double* const src0 = sc.source.ptr(0, 0);
    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const VelocityStencil s = plainStencil(grid, flow, i, j);
            const double armap = grid.m_armap(i, j);
            const double* gama = grid.gama.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            double* st = kept ? kept + (src - src0) : nullptr;
            if (use == StrainUse::Reuse) {
                for (int k = 2; k <= Z; ++k) src[k] = gama[k] * st[k] / (2.0 * armap * s.dz[k]);
                continue;
            }
            for (int k = 2; k <= Z; ++k) {
                const double v = strain(grid, s, k);
                if (st) st[k] = v;
                src[k] = gama[k] * v / (2.0 * armap * s.dz[k]);
            }
        }
    });
}

// Dissipation into the centre coefficient: rho * eps / k per unit volume
// for k, rho * C_eps2 * eps / k for epsilon, whose production is
// C_eps1 * P_k * eps / k (the 1.3 undoes the sigma_eps in gama).
void dissipation(SolverScratch& sc, const GridState& grid, const FlowState& flow, RunTime& rt,
                 EquationKind e) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const double armap = grid.m_armap(i, j);
            const double* dz = grid.m_dist_z.ptr(i, j);
            const double* kin = flow.kinen.ptr(i, j);
            const double* eps = flow.epsilon.ptr(i, j);
            double* wap = sc.wap.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                const double vol = 2.0 * armap * dz[k];
                const double ratio = eps[k] / (kin[k] + 1e-20);
                if (e == EquationKind::K) {
                    wap[k] = 1000.0 * vol * ratio;
                } else {
                    wap[k] = 1920.0 * vol * ratio;
                    src[k] = 1.44 * src[k] * 1.3 * ratio;
                }
            }
        }
    });
}

}  // namespace

void turbulence(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in, RunTime& rt, EquationKind e, StrainUse strain) {
    LogFile log(rt.log);
    if (!isTurbulence(e)) {
        log.printf("Error in turbulence calc., Equation = %d\n", number(e));
        fatal(log, ExitCode::NumericalStop);
    }
    production(sc, grid, flow, rt, strain);

    if (in.MBNo > 0) jointCells(sc, grid, flow, in);

    dissipation(sc, grid, flow, rt, e);
}

}  // namespace tarno
