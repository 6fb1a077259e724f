// Free-surface update of an open channel. The rigid lid carries the pressure
// the surface elevation would have to support: the piezometric pressure under
// the lid, extrapolated to the surface and averaged to the grid nodes, gives
// the head of each node relative to the reference node, whose level is held.
// The node columns are stretched to that head, then the geometry and the
// face fluxes follow the new grid and the inflow keeps its discharge.

#include <cmath>

#include "flow/flow.h"
#include "geometry/geometry.h"
#include "geometry/jointpartners.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// 1 / (1000 * 9.81): metres of water per pascal.
constexpr double kHead = 0.000101937;

// Inflow face area, summed over the face on node line 1.
double inflowArea(const GridState& g) {
    double a = 0.0;
    for (int j = 2; j <= g.ynumber; ++j)
        for (int k = 2; k <= g.znumber; ++k) a += g.m_ar_x(1, j, k);
    return a;
}

// Node pressures along the side walls of a multi-block grid, where the cells
// across the wall belong to a branch, and on the joint lines, where the
// cells downstream belong to the branch.
void jointNodes(FlowState& f, const GridState& g, const CaseInput& in) {
    const int X = g.xnumber, Y = g.ynumber, T = g.znumber + 1;
    for (int i = 2; i <= X - 1; ++i) {
        // Node (i, 1) lies between cross-sections i and i+1; across the wall
        // they face the consecutive branch cells (p, q) and (p, q+1).
        int p = g.Pj1MultiBlock(i, 0), q = g.Pj1MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != Y && partnerColumn(g, p, q) && partnerColumn(g, p, q + 1))
            f.psc(i, 1) = 0.25 * (f.Pres(i, 2, T) + f.Pres(i + 1, 2, T) + f.Pres(p, q, T) +
                                  f.Pres(p, q + 1, T));
        // Node (i, Y) likewise, the branch cells in reverse order.
        p = g.Pj2MultiBlock(i, 0);
        q = g.Pj2MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != 2 && partnerColumn(g, p, q) && partnerColumn(g, p, q - 1))
            f.psc(i, Y) = 0.25 * (f.Pres(i, Y, T) + f.Pres(i + 1, Y, T) + f.Pres(p, q, T) +
                                  f.Pres(p, q - 1, T));
    }
    for (int n = 1; n <= in.MBNo && n < 10; ++n) {
        const int s = jointLine(g, in, n);
        if (s == 0) continue;
        for (int j = 2; j <= Y - 1; ++j)
            f.psc(s, j) = 0.5 * (f.Pres(s, j, T) + f.Pres(s, j + 1, T));
        f.psc(s, 1) = f.Pres(s, 2, T);
        f.psc(s, Y) = f.Pres(s, Y, T);
    }
}

}  // namespace

void surface(FlowState& f, GridState& g, const SolverScratch& sc, const CaseInput& in, RunTime& rt,
             double relaxVelocity) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    LogFile log(rt.log);

    // Without a reference node there is no level to hold the surface to. The
    // update is left out and the computation goes on, rather than losing a
    // run that merely needs more iterations than the update interval.
    if (!f.surfaceReferenceGiven) {
        if (!f.surfaceSkipLogged)
            log.printf("Free-surface update skipped: no reference node (G 6) in control\n");
        f.surfaceSkipLogged = true;
        return;
    }

    // The reference node's level is the surface; the index of G 6 is
    // corrected once, in the flow state, and the case keeps it as read.
    const int kRef = f.surfaceRefK != 0 ? f.surfaceRefK : in.kSurf;
    if (kRef != Z + 1) {
        log.printf("Warning, index for surface elevation reference point is: %d\n", kRef);
        log.printf("Changed to : %d\n", Z + 1);
    }
    f.surfaceRefK = Z + 1;
    // The reference node comes from the control file; it must be a node of
    // the grid before it addresses the levels and node pressures.
    if (in.iSurf < 1 || in.iSurf > X || in.jSurf < 1 || in.jSurf > Y) {
        log.printf("Input error for G 6 in control\n");
        log.printf("Reference node of the surface update (%d,%d) is not a grid node\n", in.iSurf,
                   in.jSurf);
        fatal(log, ExitCode::Input);
    }

    // Surface pressure of the cells: the two upper cell centres, d_Z and
    // d_Z + d_Z-1 below the surface, extrapolated linearly to it.
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double dz = g.m_dist_z(i, j, Z), dzm = g.m_dist_z(i, j, Z - 1);
            const double a = (2.0 * dz + dzm) / (dz + dzm);
            f.Pres(i, j, Z + 1) = a * f.Pres(i, j, Z) + (1.0 - a) * f.Pres(i, j, Z - 1);
        }

    // Surface pressure of the nodes: the mean over the four cells around the
    // node, leaving out boundary cells and cells behind a wall.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const bool use[4] = {
                !(g.WallI(i + 1, j, Z) == 1 || g.WallJ(i, j + 1, Z) == 1 ||
                  g.WallK(i, j, Z) == -1 || i == 1 || j == 1),
                !(g.WallI(i, j, Z) == -1 || g.WallJ(i + 1, j + 1, Z) == 1 ||
                  g.WallK(i + 1, j, Z) == -1 || i == X || j == 1),
                !(g.WallI(i + 1, j + 1, Z) == 1 || g.WallJ(i, j, Z) == -1 ||
                  g.WallK(i, j + 1, Z) == -1 || i == 1 || j == Y),
                !(g.WallI(i, j + 1, Z) == -1 || g.WallJ(i + 1, j, Z) == -1 ||
                  g.WallK(i + 1, j + 1, Z) == -1 || i == X || j == Y),
            };
            const int ci[4] = {i, i + 1, i, i + 1};
            const int cj[4] = {j, j, j + 1, j + 1};
            double sum = 0.0;
            int n = 0;
            for (int c = 0; c < 4; ++c)
                if (use[c]) {
                    sum += f.Pres(ci[c], cj[c], Z + 1);
                    ++n;
                }
            if (n == 0) {
                log.printf("Error in pressure calculation\n");
                log.printf("i=%d, j=%d\n", i, j);
                return;
            }
            f.psc(i, j) = sum / n;
        }

    if (in.MBNo > 0) jointNodes(f, g, in);

    const double zRef = g.zval(in.iSurf, in.jSurf, Z);
    const double pRef = f.psc(in.iSurf, in.jSurf);

    // Mean misfit of the surface relative to the depth.
    double conv = 0.0;
    for (int i = 2; i <= X - 1; ++i)
        for (int j = 2; j <= Y - 1; ++j)
            conv += std::fabs(((f.psc(i, j) - pRef) * kHead - (g.zval(i, j, Z) - zRef)) /
                              (g.zval(i, j, 1) - g.zval(i, j, Z)));
    conv /= static_cast<double>(X) * static_cast<double>(Y);
    if (conv < 0.001) {
        log.printf("Surface not updated, Convergence = %lf\n", conv);
        return;
    }

    // Stretch every node column between its fixed bed and the new surface.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const double h = (f.psc(i, j) - pRef) * kHead;
            double* z = g.zval.ptr(i, j);
            const double zt = z[Z], zb = z[1];
            const double r = in.RelaxSurface / (zt - zb);
            const double lift = r * (h - (zt - zRef));
            for (int k = 2; k <= Z; ++k) z[k] += lift * (z[k] - zb);
        }

    const double areaBefore = inflowArea(g);
    log.close();
    metric(g, in, rt);
    smetric(g, in, rt);
    {
        LogFile again(rt.log, "cannot open file 'boogie'");
        if (!again) return;
        // The inflow velocities shrink with the growing inflow face and keep
        // the discharge.
        const double ratio = areaBefore / inflowArea(g);
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                f.xvel(1, j, k) *= ratio;
                f.yvel(1, j, k) *= ratio;
            }
        again.printf("Inflow ratio change = %lf\n", ratio);
    }
    waterflow(f, sc, g, in, rt, relaxVelocity);

    LogFile report(rt.log, "cannot open file 'boogie'");
    if (!report) return;
    const int im = static_cast<int>(0.5 * X), jm = static_cast<int>(0.5 * Y);
    for (int j = 1; j <= Y; ++j) report.printf("WL(%d,%d) = %e\n", im, j, g.zval(im, j, Z));
    for (int i = 1; i <= X; ++i) report.printf("WL(%d,%d) = %e\n", i, jm, g.zval(i, jm, Z));
    report.printf("Surface updated, Convergence = %lf\n", conv);
}

}  // namespace tarno
