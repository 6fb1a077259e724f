// The pressure-correction step of SIMPLE. After the momentum equations the
// face fluxes do not conserve mass; a correction p' of the pressure changes
// the flux through a face by C (p'(P) - p'(N)), with
//   C = rho A^2 (dP invAP(N) + dN invAP(P)) / (dP + dN),
// the face area squared times the interpolated inverse centre coefficient
// of the momentum equation. Asking every cell to conserve mass with the
// corrected fluxes gives the p' equation; once it is solved, the fluxes,
// the cell velocities and the pressure are corrected with p'.

#include <algorithm>
#include <cstddef>

#include "flow/flow.h"
#include "flow/wallflags.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

constexpr double kRho = 1000.0;  // water density, kg/m3

inline double faceCoefficient(double A, double dP, double dN, double invP, double invN) {
    return kRho * A * A * (dP * invN + dN * invP) / (dP + dN);
}

// The p' coupling between cell (i, 2) or (i, Y) and its partner across a
// side joint: the partner's half length lies along its own i direction.
double sideJoint1(const GridState& g, const SolverScratch& sc, int i, int k) {
    const int p = g.Pj1MultiBlock(i, 0), q = g.Pj1MultiBlock(i, 1);
    return faceCoefficient(g.m_ar_y(i, 1, k), g.m_dist_y(i, 2, k), g.m_dist_x(p, q, k),
                           sc.invAP(i, 2, k), sc.invAP(p, q, k));
}

double sideJoint2(const GridState& g, const SolverScratch& sc, int i, int k) {
    const int Y = g.ynumber;
    const int p = g.Pj2MultiBlock(i, 0), q = g.Pj2MultiBlock(i, 1);
    return faceCoefficient(g.m_ar_y(i, Y, k), g.m_dist_y(i, Y, k), g.m_dist_x(p, q, k),
                           sc.invAP(i, Y, k), sc.invAP(p, q, k));
}

// The coefficient towards a face, nothing where the face is a wall; wall is
// the cell's flag of the face's direction, closed its value for this face.
inline double open(int wall, int closed, double c) {
    return wall == closed ? 0.0 : c;
}

// Section i < X writes aw of section i and ae of section i + 1.
void iCoefficientsOf(const GridState& g, SolverScratch& sc, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* A = g.m_ar_x.ptr(i, j);
        const double* dP = g.m_dist_x.ptr(i, j);
        const double* dN = g.m_dist_x.ptr(i + 1, j);
        const double* iP = sc.invAP.ptr(i, j);
        const double* iN = sc.invAP.ptr(i + 1, j);
        const int* wP = g.WallI.ptr(i, j);
        const int* wN = g.WallI.ptr(i + 1, j);
        double* aw = sc.aw.ptr(i, j);
        double* ae = sc.ae.ptr(i + 1, j);
        for (int k = 2; k <= Z; ++k) {
            const double c = faceCoefficient(A[k], dP[k], dN[k], iP[k], iN[k]);
            aw[k] = open(wP[k], -1, c);
            ae[k] = open(wN[k], 1, c);
        }
    }
}

// The inflow and outflow faces carry no correction.
void closeEnds(const GridState& g, SolverScratch& sc, int i) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            if (i == 2) sc.ae(2, j, k) = 0.0;
            if (i == X) sc.aw(X, j, k) = 0.0;
        }
}

void jCoefficientsOf(const GridState& g, SolverScratch& sc, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y - 1; ++j) {
        const double* A = g.m_ar_y.ptr(i, j);
        const double* dP = g.m_dist_y.ptr(i, j);
        const double* dN = g.m_dist_y.ptr(i, j + 1);
        const double* iP = sc.invAP.ptr(i, j);
        const double* iN = sc.invAP.ptr(i, j + 1);
        const int* wP = g.WallJ.ptr(i, j);
        const int* wN = g.WallJ.ptr(i, j + 1);
        double* an = sc.an.ptr(i, j);
        double* as = sc.as.ptr(i, j + 1);
        for (int k = 2; k <= Z; ++k) {
            const double c = faceCoefficient(A[k], dP[k], dN[k], iP[k], iN[k]);
            an[k] = open(wP[k], -1, c);
            as[k] = open(wN[k], 1, c);
        }
    }
    double* as = sc.as.ptr(i, 2);
    double* an = sc.an.ptr(i, Y);
    for (int k = 2; k <= Z; ++k) as[k] = an[k] = 0.0;
}

void kCoefficientsOf(const GridState& g, SolverScratch& sc, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* A = g.m_ar_z.ptr(i, j);
        const double* d = g.m_dist_z.ptr(i, j);
        const double* inv = sc.invAP.ptr(i, j);
        const int* w = g.WallK.ptr(i, j);
        double* wat = sc.wat.ptr(i, j);
        double* wab = sc.wab.ptr(i, j);
        for (int k = 2; k <= Z - 1; ++k) {
            const double c = faceCoefficient(A[k], d[k], d[k + 1], inv[k], inv[k + 1]);
            wat[k] = open(w[k], -1, c);
            wab[k + 1] = open(w[k + 1], 1, c);
        }
        wab[2] = 0.0;
        wat[Z] = 0.0;
    }
}

// A cell couples to its partner across a side joint through the partner's
// i-1 slot.
void jointCoefficients(const GridState& g, SolverScratch& sc) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X; ++i) {
        if (g.Pj1MultiBlock(i, 0) != 0) {
            const int p = g.Pj1MultiBlock(i, 0), q = g.Pj1MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k) sc.as(i, 2, k) = sc.ae(p, q, k) = sideJoint1(g, sc, i, k);
        }
        if (g.Pj2MultiBlock(i, 0) != 0) {
            const int p = g.Pj2MultiBlock(i, 0), q = g.Pj2MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k) sc.an(i, Y, k) = sc.ae(p, q, k) = sideJoint2(g, sc, i, k);
        }
    }
}

// Mass imbalance of every cell: what flows in minus what flows out.
void massImbalanceOf(const GridState& g, const FlowState& fl, SolverScratch& sc, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* f1 = fl.flow1.ptr(i, j);
        const double* f1m = fl.flow1.ptr(i - 1, j);
        const double* f2 = fl.flow2.ptr(i, j);
        const double* f2m = fl.flow2.ptr(i, j - 1);
        const double* f3 = fl.flow3.ptr(i, j);
        double* s = sc.source.ptr(i, j);
        for (int k = 2; k <= Z; ++k) s[k] = -(f1[k] - f1m[k] + f2[k] - f2m[k] + f3[k] - f3[k - 1]);
    }
}

// The partner cell of a side joint has the joint face in place of its face
// on node line i'-1.
void jointImbalance(const GridState& g, const FlowState& fl, SolverScratch& sc) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X; ++i) {
        if (g.Pj1MultiBlock(i, 0) != 0) {
            const int p = g.Pj1MultiBlock(i, 0), q = g.Pj1MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k)
                sc.source(p, q, k) =
                    -(fl.flow1(p, q, k) + fl.flow2(i, 1, k) + fl.flow2(p, q, k) -
                      fl.flow2(p, q - 1, k) + fl.flow3(p, q, k) - fl.flow3(p, q, k - 1));
        }
        if (g.Pj2MultiBlock(i, 0) != 0) {
            const int p = g.Pj2MultiBlock(i, 0), q = g.Pj2MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k)
                sc.source(p, q, k) =
                    -(fl.flow1(p, q, k) - fl.flow2(i, Y, k) + fl.flow2(p, q, k) -
                      fl.flow2(p, q - 1, k) + fl.flow3(p, q, k) - fl.flow3(p, q, k - 1));
        }
    }
}

// The faces of section i: i + 1/2 (but the outflow face), j + 1/2 and
// k + 1/2 of every cell, where p' changes across them.
void correctFluxesOf(const GridState& g, const SolverScratch& sc, FlowState& fl, const Array3d& p,
                     int i) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* pc = p.ptr(i, j);
        if (i <= X - 1) {
            const double* pn = p.ptr(i + 1, j);
            const double* A = g.m_ar_x.ptr(i, j);
            const double* dP = g.m_dist_x.ptr(i, j);
            const double* dN = g.m_dist_x.ptr(i + 1, j);
            const double* iP = sc.invAP.ptr(i, j);
            const double* iN = sc.invAP.ptr(i + 1, j);
            double* F = fl.flow1.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                F[k] += faceCoefficient(A[k], dP[k], dN[k], iP[k], iN[k]) * (pc[k] - pn[k]);
        }
        if (j <= Y - 1) {
            const double* pn = p.ptr(i, j + 1);
            const double* A = g.m_ar_y.ptr(i, j);
            const double* dP = g.m_dist_y.ptr(i, j);
            const double* dN = g.m_dist_y.ptr(i, j + 1);
            const double* iP = sc.invAP.ptr(i, j);
            const double* iN = sc.invAP.ptr(i, j + 1);
            double* F = fl.flow2.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                F[k] += faceCoefficient(A[k], dP[k], dN[k], iP[k], iN[k]) * (pc[k] - pn[k]);
        }
        const double* A = g.m_ar_z.ptr(i, j);
        const double* d = g.m_dist_z.ptr(i, j);
        const double* inv = sc.invAP.ptr(i, j);
        double* F = fl.flow3.ptr(i, j);
        for (int k = 2; k <= Z - 1; ++k)
            F[k] += faceCoefficient(A[k], d[k], d[k + 1], inv[k], inv[k + 1]) * (pc[k] - pc[k + 1]);
    }
}

// The faces of the side joints to the partners of another block.
void correctJointFluxes(const GridState& g, const SolverScratch& sc, FlowState& fl,
                        const Array3d& p) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X; ++i) {
        if (g.Pj1MultiBlock(i, 0) != 0) {
            const int pi = g.Pj1MultiBlock(i, 0), pj = g.Pj1MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k)
                fl.flow2(i, 1, k) += sideJoint1(g, sc, i, k) * (p(pi, pj, k) - p(i, 2, k));
        }
        if (g.Pj2MultiBlock(i, 0) != 0) {
            const int pi = g.Pj2MultiBlock(i, 0), pj = g.Pj2MultiBlock(i, 1);
            for (int k = 2; k <= Z; ++k)
                fl.flow2(i, Y, k) += sideJoint2(g, sc, i, k) * (p(i, Y, k) - p(pi, pj, k));
        }
    }
}

// Openings on a joint keep the exchange flux the start-up fixed for them.
void jointOpeningFluxes(FlowState& fl, const GridState& g, const CaseInput& in) {
    forJointOpeningCells(g, in, fl, [&fl](int b, int s, int a, int bb) {
        fl.flow1(s, a, bb) = fl.MBFlow(b, 0, a, bb);
    });
}

// p' differences of a cell along its three grid lines: central inside,
// one-sided at the ends of a line and next to a wall.
inline double oneSided(int wall, bool first, bool last, double lo, double c, double hi) {
    if (wall == 1 || first) return hi - c;
    if (wall == -1 || last) return c - lo;
    return 0.5 * (hi - lo);
}

// The velocities of the cells of section i.
void correctVelocitiesOf(const GridState& g, const CaseInput& in, const SolverScratch& sc,
                         FlowState& fl, const Array3d& p, int i) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const bool mb = in.MBNo > 0;
    const std::size_t vz = g.m_vec_z.stride(2);
    const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(p.stride(0));
    const std::ptrdiff_t sy = static_cast<std::ptrdiff_t>(p.stride(1));
    for (int j = 2; j <= Y; ++j) {
        const double* pc = p.ptr(i, j);
        const double* pim = pc - sx;
        const double* pip = pc + sx;
        const double* pjm = pc - sy;
        const double* pjp = pc + sy;
        // Partners across joints (multi-block grids only).
        const double* pPi = nullptr;  // across the upstream face
        const double* pPj = nullptr;  // across the side wall of this slice
        int jArea = 0;                // node line j of the joint face
        bool backwardI = i == X;
        if (mb) {
            backwardI = backwardI || g.ISkjotMB(i) == 1;
            const int pi = g.Pi1MultiBlock(i, j, 0), pj = g.Pi1MultiBlock(i, j, 1);
            if (pi != 0 && (pj == 2 || pj == Y)) {
                pPi = p.ptr(pi, pj);
                jArea = pj == 2 ? 1 : Y;
            }
            if (j == 2 && g.Pj1MultiBlock(i, 0) != 0)
                pPj = p.ptr(g.Pj1MultiBlock(i, 0), g.Pj1MultiBlock(i, 1));
            if (j == Y && g.Pj2MultiBlock(i, 0) != 0)
                pPj = p.ptr(g.Pj2MultiBlock(i, 0), g.Pj2MultiBlock(i, 1));
        }
        const int* wi = g.WallI.ptr(i, j);
        const int* wj = g.WallJ.ptr(i, j);
        const int* wk = g.WallK.ptr(i, j);
        const double* arx = g.m_ar_x.ptr(i, j);
        const double* arxm = g.m_ar_x.ptr(i - 1, j);
        const double* ary = g.m_ar_y.ptr(i, j);
        const double* arym = g.m_ar_y.ptr(i, j - 1);
        const double* arz = g.m_ar_z.ptr(i, j);
        const double* nz = g.m_vec_z.ptr(i, j, 0) + 2;
        const double* dz = g.m_dist_z.ptr(i, j);
        const double* inv = sc.invAP.ptr(i, j);
        const double* dz1 = g.dz1.ptr(i, j);
        const double* dz2 = g.dz2.ptr(i, j);
        const double* dz3 = g.dz3.ptr(i, j);
        const double* jointArea = pPi ? g.m_ar_y.ptr(g.Pi1MultiBlock(i, j, 0), jArea) : nullptr;
        const double dx1 = g.dx1(i, j), dx2 = g.dx2(i, j);
        const double dy1 = g.dy1(i, j), dy2 = g.dy2(i, j);
        const double armap = g.m_armap(i, j);
        double* u = fl.xvel.ptr(i, j);
        double* v = fl.yvel.ptr(i, j);
        double* w = fl.zvel.ptr(i, j);
        for (int k = 2; k <= Z; ++k) {
            double di, dj;
            if (wi[k] == 1 || i == 2)
                di = pip[k] - pc[k];
            else if (wi[k] == -1 || backwardI)
                di = pc[k] - pim[k];
            else if (pPi)
                di = 0.5 * (pip[k] - pPi[k]);
            else
                di = 0.5 * (pip[k] - pim[k]);
            if (!mb) {
                dj = oneSided(wj[k], j == 2, j == Y, pjm[k], pc[k], pjp[k]);
            } else if (wj[k] == 1) {
                dj = pjp[k] - pc[k];
            } else if (wj[k] == -1) {
                dj = pc[k] - pjm[k];
            } else if (pPj && j == 2) {
                dj = 0.5 * (pjp[k] - pPj[k]);
            } else if (pPj) {
                dj = 0.5 * (pPj[k] - pjm[k]);
            } else {
                dj = oneSided(0, j == 2, j == Y, pjm[k], pc[k], pjp[k]);
            }
            const double dk = oneSided(wk[k], k == 2, k == Z, pc[k - 1], pc[k], pc[k + 1]);

            const double ax = pPi ? 0.5 * (jointArea[k] + arx[k]) : 0.5 * (arxm[k] + arx[k]);
            const double ay = 0.5 * (arym[k] + ary[k]);
            const double az = 0.5 * (arz[k - 1] + arz[k]);
            const double cx = inv[k] * ax * ax;
            const double cy = inv[k] * ay * ay;
            const double cz = inv[k] * az * az;
            const double vol = mb ? 2.0 * arz[k] * nz[k * vz] * dz[k] : 2.0 * armap * dz[k];

            u[k] -= (cx * dx1 * di + cy * dx2 * dj) / vol;
            v[k] -= (cy * dy2 * dj + cx * dy1 * di) / vol;
            w[k] -= (cz * dz3[k] * dk + cx * dz1[k] * di + cy * dz2[k] * dj) / vol;
        }
    }
}

// The pressure of the cells of section i, its level held by ref.
void correctPressureOf(const GridState& g, FlowState& fl, const Array3d& p, double relaxPressure,
                       double ref, int i) {
    for (int j = 2; j <= g.ynumber; ++j) {
        const double* pc = p.ptr(i, j);
        double* P = fl.Pres.ptr(i, j);
        for (int k = 2; k <= g.znumber; ++k) P[k] += relaxPressure * (pc[k] - ref);
    }
}

}  // namespace

void pressure_correction(SolverScratch& sc, const FlowState& fl, const GridState& g,
                         const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    const int X = g.xnumber;
    // A section writes its own coefficients (and ae of the next section,
    // i < X), closed at the walls as they are written, and its own mass
    // imbalances: one pass over the sections does all.
    forEachI(rt, g, 2, X, [&](int i) {
        if (i < X) iCoefficientsOf(g, sc, i);
        if (i == 2 || i == X) closeEnds(g, sc, i);
        jCoefficientsOf(g, sc, i);
        kCoefficientsOf(g, sc, i);
        massImbalanceOf(g, fl, sc, i);
    });
    // On ranks the face below the slab as well: its ae is the slab's first
    // section's (the neighbour works the same face from the same planes).
    if (rt.slab.active && rt.slab.first - 1 >= 2) iCoefficientsOf(g, sc, rt.slab.first - 1);
    if (in.MBNo > 0) {
        jointCoefficients(g, sc);
        zeroWallCoefficients(sc, g, rt);
    }
    // The cell in front of a joint node line has no neighbour across it.
    for (int n = 1; n <= in.MBNo; ++n) {
        const int s = jointLine(g, in, n);
        if (s == 0) continue;
        for (int j = 2; j <= g.ynumber; ++j)
            for (int k = 2; k <= g.znumber; ++k) sc.aw(s, j, k) = 0.0;
    }
    if (in.MBNo > 0) jointImbalance(g, fl, sc);
}

void SimpleCorrections(FlowState& fl, const SolverScratch& sc, const GridState& g,
                       const CaseInput& in, RunTime& rt, const Array3d& p, double relaxPressure) {
    LogFile log(rt.log);
    // The pressure level is held by cell (2, 2, 2).
    const double ref = p(2, 2, 2);
    const int X = g.xnumber;
    // Each stage writes the cells and faces of its own section only and reads
    // p' (not the pressure it corrects): on a single-block grid one pass over
    // the sections does all, each section's arrays still in the cache from
    // the stage before. The joint faces of a multi-block grid are corrected
    // after all sections, before the walls close their faces.
    if (in.MBNo <= 0 && &p != &fl.Pres) {
        forEachI(rt, g, 2, X, [&](int i) {
            correctFluxesOf(g, sc, fl, p, i);
            // A wall face carries no flux, whatever the correction made of it.
            zeroWallFluxesOf(fl, g, i);
            correctVelocitiesOf(g, in, sc, fl, p, i);
            correctPressureOf(g, fl, p, relaxPressure, ref, i);
        });
        return;
    }
    forEachI(rt, g, 2, X, [&](int i) { correctFluxesOf(g, sc, fl, p, i); });
    if (in.MBNo > 0) correctJointFluxes(g, sc, fl, p);
    zeroWallFluxes(fl, g, rt);
    jointOpeningFluxes(fl, g, in);
    forEachI(rt, g, 2, X, [&](int i) { correctVelocitiesOf(g, in, sc, fl, p, i); });
    forEachI(rt, g, 2, X, [&](int i) { correctPressureOf(g, fl, p, relaxPressure, ref, i); });
}

}  // namespace tarno
