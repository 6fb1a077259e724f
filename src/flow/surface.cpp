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
double inflowArea(const Model& m) {
    double a = 0.0;
    for (int j = 2; j <= m.ynumber; ++j)
        for (int k = 2; k <= m.znumber; ++k) a += m.m_ar_x(1, j, k);
    return a;
}

// Node pressures along the side walls of a multi-block grid, where the cells
// across the wall belong to a branch, and on the joint lines, where the
// cells downstream belong to the branch.
void jointNodes(Model& m) {
    const int X = m.xnumber, Y = m.ynumber, T = m.znumber + 1;
    for (int i = 2; i <= X - 1; ++i) {
        // Node (i, 1) lies between cross-sections i and i+1; across the wall
        // they face the consecutive branch cells (p, q) and (p, q+1).
        int p = m.Pj1MultiBlock(i, 0), q = m.Pj1MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != Y && partnerColumn(m, p, q) && partnerColumn(m, p, q + 1))
            m.psc(i, 1) = 0.25 * (m.Pres(i, 2, T) + m.Pres(i + 1, 2, T) + m.Pres(p, q, T) +
                                  m.Pres(p, q + 1, T));
        // Node (i, Y) likewise, the branch cells in reverse order.
        p = m.Pj2MultiBlock(i, 0);
        q = m.Pj2MultiBlock(i, 1);
        if (p != 0 && q > 0 && q != 2 && partnerColumn(m, p, q) && partnerColumn(m, p, q - 1))
            m.psc(i, Y) = 0.25 * (m.Pres(i, Y, T) + m.Pres(i + 1, Y, T) + m.Pres(p, q, T) +
                                  m.Pres(p, q - 1, T));
    }
    for (int n = 1; n <= m.MBNo && n < 10; ++n) {
        const int s = jointLine(m, n);
        if (s == 0) continue;
        for (int j = 2; j <= Y - 1; ++j)
            m.psc(s, j) = 0.5 * (m.Pres(s, j, T) + m.Pres(s, j + 1, T));
        m.psc(s, 1) = m.Pres(s, 2, T);
        m.psc(s, Y) = m.Pres(s, Y, T);
    }
}

}  // namespace

void surface(Model& m) {
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    LogFile log(m);

    // Without a reference node there is no level to hold the surface to. The
    // update is left out and the computation goes on, rather than losing a
    // run that merely needs more iterations than the update interval.
    if (!m.surfaceReferenceGiven) {
        if (!m.surfaceSkipLogged)
            log.printf("Free-surface update skipped: no reference node (G 6) in control\n");
        m.surfaceSkipLogged = true;
        return;
    }

    if (m.kSurf != Z + 1) {
        log.printf("Warning, index for surface elevation reference point is: %d\n", m.kSurf);
        log.printf("Changed to : %d\n", Z + 1);
        m.kSurf = Z + 1;
    }
    // The reference node comes from the control file; it must be a node of
    // the grid before it addresses the levels and node pressures.
    if (m.iSurf < 1 || m.iSurf > X || m.jSurf < 1 || m.jSurf > Y) {
        log.printf("Input error for G 6 in control\n");
        log.printf("Reference node of the surface update (%d,%d) is not a grid node\n", m.iSurf,
                   m.jSurf);
        fatal(log, ExitCode::Input);
    }

    // Surface pressure of the cells: the two upper cell centres, d_Z and
    // d_Z + d_Z-1 below the surface, extrapolated linearly to it.
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double dz = m.m_dist_z(i, j, Z), dzm = m.m_dist_z(i, j, Z - 1);
            const double a = (2.0 * dz + dzm) / (dz + dzm);
            m.Pres(i, j, Z + 1) = a * m.Pres(i, j, Z) + (1.0 - a) * m.Pres(i, j, Z - 1);
        }

    // Surface pressure of the nodes: the mean over the four cells around the
    // node, leaving out boundary cells and cells behind a wall.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const bool use[4] = {
                !(m.WallI(i + 1, j, Z) == 1 || m.WallJ(i, j + 1, Z) == 1 ||
                  m.WallK(i, j, Z) == -1 || i == 1 || j == 1),
                !(m.WallI(i, j, Z) == -1 || m.WallJ(i + 1, j + 1, Z) == 1 ||
                  m.WallK(i + 1, j, Z) == -1 || i == X || j == 1),
                !(m.WallI(i + 1, j + 1, Z) == 1 || m.WallJ(i, j, Z) == -1 ||
                  m.WallK(i, j + 1, Z) == -1 || i == 1 || j == Y),
                !(m.WallI(i, j + 1, Z) == -1 || m.WallJ(i + 1, j, Z) == -1 ||
                  m.WallK(i + 1, j + 1, Z) == -1 || i == X || j == Y),
            };
            const int ci[4] = {i, i + 1, i, i + 1};
            const int cj[4] = {j, j, j + 1, j + 1};
            double sum = 0.0;
            int n = 0;
            for (int c = 0; c < 4; ++c)
                if (use[c]) {
                    sum += m.Pres(ci[c], cj[c], Z + 1);
                    ++n;
                }
            if (n == 0) {
                log.printf("Error in pressure calculation\n");
                log.printf("i=%d, j=%d\n", i, j);
                return;
            }
            m.psc(i, j) = sum / n;
        }

    if (m.MBNo > 0) jointNodes(m);

    const double zRef = m.zval(m.iSurf, m.jSurf, Z);
    const double pRef = m.psc(m.iSurf, m.jSurf);

    // Mean misfit of the surface relative to the depth.
    double conv = 0.0;
    for (int i = 2; i <= X - 1; ++i)
        for (int j = 2; j <= Y - 1; ++j)
            conv += std::fabs(((m.psc(i, j) - pRef) * kHead - (m.zval(i, j, Z) - zRef)) /
                              (m.zval(i, j, 1) - m.zval(i, j, Z)));
    conv /= static_cast<double>(X) * static_cast<double>(Y);
    if (conv < 0.001) {
        log.printf("Surface not updated, Convergence = %lf\n", conv);
        return;
    }

    // Stretch every node column between its fixed bed and the new surface.
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            const double h = (m.psc(i, j) - pRef) * kHead;
            double* z = m.zval.ptr(i, j);
            const double zt = z[Z], zb = z[1];
            const double r = m.RelaxSurface / (zt - zb);
            const double lift = r * (h - (zt - zRef));
            for (int k = 2; k <= Z; ++k) z[k] += lift * (z[k] - zb);
        }

    const double areaBefore = inflowArea(m);
    log.close();
    metric(m);
    smetric(m);
    {
        LogFile again(m, "cannot open file 'boogie'");
        if (!again) return;
        // The inflow velocities shrink with the growing inflow face and keep
        // the discharge.
        const double ratio = areaBefore / inflowArea(m);
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                m.xvel(1, j, k) *= ratio;
                m.yvel(1, j, k) *= ratio;
            }
        again.printf("Inflow ratio change = %lf\n", ratio);
    }
    waterflow(m);

    LogFile report(m, "cannot open file 'boogie'");
    if (!report) return;
    const int im = static_cast<int>(0.5 * X), jm = static_cast<int>(0.5 * Y);
    for (int j = 1; j <= Y; ++j) report.printf("WL(%d,%d) = %e\n", im, j, m.zval(im, j, Z));
    for (int i = 1; i <= X; ++i) report.printf("WL(%d,%d) = %e\n", i, jm, m.zval(i, jm, Z));
    report.printf("Surface updated, Convergence = %lf\n", conv);
}

}  // namespace tarno
