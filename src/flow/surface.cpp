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
void jointNodes(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, T = m.grid.znumber + 1;
    for (int i = 2; i <= X - 1; ++i) {
        // Node (i, 1) lies between cross-sections i and i+1; across the wall
        // they face the consecutive branch cells (p, q) and (p, q+1).
        int p = m.grid.Pj1MultiBlock(i, 0), q = m.grid.Pj1MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != Y && partnerColumn(m, p, q) && partnerColumn(m, p, q + 1))
            m.flow.psc(i, 1) = 0.25 * (m.flow.Pres(i, 2, T) + m.flow.Pres(i + 1, 2, T) +
                                       m.flow.Pres(p, q, T) + m.flow.Pres(p, q + 1, T));
        // Node (i, Y) likewise, the branch cells in reverse order.
        p = m.grid.Pj2MultiBlock(i, 0);
        q = m.grid.Pj2MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != 2 && partnerColumn(m, p, q) && partnerColumn(m, p, q - 1))
            m.flow.psc(i, Y) = 0.25 * (m.flow.Pres(i, Y, T) + m.flow.Pres(i + 1, Y, T) +
                                       m.flow.Pres(p, q, T) + m.flow.Pres(p, q - 1, T));
    }
    for (int n = 1; n <= m.input.MBNo && n < 10; ++n) {
        const int s = jointLine(m, n);
        if (s == 0) continue;
        for (int j = 2; j <= Y - 1; ++j)
            m.flow.psc(s, j) = 0.5 * (m.flow.Pres(s, j, T) + m.flow.Pres(s, j + 1, T));
        m.flow.psc(s, 1) = m.flow.Pres(s, 2, T);
        m.flow.psc(s, Y) = m.flow.Pres(s, Y, T);
    }
}

}  // namespace

void surface(Model& m, double relaxVelocity) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    LogFile log(m);

    // Without a reference node there is no level to hold the surface to. The
    // update is left out and the computation goes on, rather than losing a
    // run that merely needs more iterations than the update interval.
    if (!m.flow.surfaceReferenceGiven) {
        if (!m.flow.surfaceSkipLogged)
            log.printf("Free-surface update skipped: no reference node (G 6) in control\n");
        m.flow.surfaceSkipLogged = true;
        return;
    }

    if (m.input.kSurf != Z + 1) {
        log.printf("Warning, index for surface elevation reference point is: %d\n", m.input.kSurf);
        log.printf("Changed to : %d\n", Z + 1);
        m.input.kSurf = Z + 1;
    }
    // The reference node comes from the control file; it must be a node of
    // the grid before it addresses the levels and node pressures.
    if (m.input.iSurf < 1 || m.input.iSurf > X || m.input.jSurf < 1 || m.input.jSurf > Y) {
        log.printf("Input error for G 6 in control\n");
        log.printf("Reference node of the surface update (%d,%d) is not a grid node\n",
                   m.input.iSurf, m.input.jSurf);
        fatal(log, ExitCode::Input);
    }

    // Surface pressure of the cells: the two upper cell centres, d_Z and
    // d_Z + d_Z-1 below the surface, extrapolated linearly to it.
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double dz = m.grid.m_dist_z(i, j, Z), dzm = m.grid.m_dist_z(i, j, Z - 1);
            const double a = (2.0 * dz + dzm) / (dz + dzm);
            m.flow.Pres(i, j, Z + 1) =
                a * m.flow.Pres(i, j, Z) + (1.0 - a) * m.flow.Pres(i, j, Z - 1);
        }

    // Surface pressure of the nodes: the mean over the four cells around the
    // node, leaving out boundary cells and cells behind a wall.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const bool use[4] = {
                !(m.grid.WallI(i + 1, j, Z) == 1 || m.grid.WallJ(i, j + 1, Z) == 1 ||
                  m.grid.WallK(i, j, Z) == -1 || i == 1 || j == 1),
                !(m.grid.WallI(i, j, Z) == -1 || m.grid.WallJ(i + 1, j + 1, Z) == 1 ||
                  m.grid.WallK(i + 1, j, Z) == -1 || i == X || j == 1),
                !(m.grid.WallI(i + 1, j + 1, Z) == 1 || m.grid.WallJ(i, j, Z) == -1 ||
                  m.grid.WallK(i, j + 1, Z) == -1 || i == 1 || j == Y),
                !(m.grid.WallI(i, j + 1, Z) == -1 || m.grid.WallJ(i + 1, j, Z) == -1 ||
                  m.grid.WallK(i + 1, j + 1, Z) == -1 || i == X || j == Y),
            };
            const int ci[4] = {i, i + 1, i, i + 1};
            const int cj[4] = {j, j, j + 1, j + 1};
            double sum = 0.0;
            int n = 0;
            for (int c = 0; c < 4; ++c)
                if (use[c]) {
                    sum += m.flow.Pres(ci[c], cj[c], Z + 1);
                    ++n;
                }
            if (n == 0) {
                log.printf("Error in pressure calculation\n");
                log.printf("i=%d, j=%d\n", i, j);
                return;
            }
            m.flow.psc(i, j) = sum / n;
        }

    if (m.input.MBNo > 0) jointNodes(m);

    const double zRef = m.grid.zval(m.input.iSurf, m.input.jSurf, Z);
    const double pRef = m.flow.psc(m.input.iSurf, m.input.jSurf);

    // Mean misfit of the surface relative to the depth.
    double conv = 0.0;
    for (int i = 2; i <= X - 1; ++i)
        for (int j = 2; j <= Y - 1; ++j)
            conv += std::fabs(((m.flow.psc(i, j) - pRef) * kHead - (m.grid.zval(i, j, Z) - zRef)) /
                              (m.grid.zval(i, j, 1) - m.grid.zval(i, j, Z)));
    conv /= static_cast<double>(X) * static_cast<double>(Y);
    if (conv < 0.001) {
        log.printf("Surface not updated, Convergence = %lf\n", conv);
        return;
    }

    // Stretch every node column between its fixed bed and the new surface.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const double h = (m.flow.psc(i, j) - pRef) * kHead;
            double* z = m.grid.zval.ptr(i, j);
            const double zt = z[Z], zb = z[1];
            const double r = m.input.RelaxSurface / (zt - zb);
            const double lift = r * (h - (zt - zRef));
            for (int k = 2; k <= Z; ++k) z[k] += lift * (z[k] - zb);
        }

    const double areaBefore = inflowArea(m.grid);
    log.close();
    metric(m);
    smetric(m);
    {
        LogFile again(m, "cannot open file 'boogie'");
        if (!again) return;
        // The inflow velocities shrink with the growing inflow face and keep
        // the discharge.
        const double ratio = areaBefore / inflowArea(m.grid);
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                m.flow.xvel(1, j, k) *= ratio;
                m.flow.yvel(1, j, k) *= ratio;
            }
        again.printf("Inflow ratio change = %lf\n", ratio);
    }
    waterflow(m, relaxVelocity);

    LogFile report(m, "cannot open file 'boogie'");
    if (!report) return;
    const int im = static_cast<int>(0.5 * X), jm = static_cast<int>(0.5 * Y);
    for (int j = 1; j <= Y; ++j) report.printf("WL(%d,%d) = %e\n", im, j, m.grid.zval(im, j, Z));
    for (int i = 1; i <= X; ++i) report.printf("WL(%d,%d) = %e\n", i, jm, m.grid.zval(i, jm, Z));
    report.printf("Surface updated, Convergence = %lf\n", conv);
}

}  // namespace tarno
