// Face mass fluxes by the interpolation of Rhie and Chow: the linearly
// interpolated velocity, corrected by the difference between the interpolated
// cell pressure gradients and the pressure jump across the face. On the
// co-located grid this keeps checkerboard pressures from going unseen.

#include "flow/flow.h"
#include "flow/wallflags.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

constexpr double kRho = 1000.0;  // water density, kg/m3

// The pressure-smoothing part of one face flux, in m3/s: gradients per cell
// width gP, gE of the two cells, the jump dp across the face, weights wP, wE,
// face area A and the inverse centre coefficients of the two cells.
inline double smoothing(double gP, double gE, double dp, double wP, double wE, double A,
                        double invP, double invE, double relaxRC, double relaxVel) {
    return (wE * gE + wP * gP - dp) * relaxRC * A * A * (wE * invE + wP * invP) / relaxVel;
}

// One face between two cells given by their indices, for the faces on the
// side joints of a multi-block grid where the neighbour is a cell of the
// other block. dP, dE are the half sizes of the cells towards the face,
// (nx, ny) the face vector.
struct JointFace {
    int iP, jP, iE, jE;
    double dP, dE;
    double A, nx, ny;
    double gP, gE, dp;
};

inline double jointFlux(const FlowState& fl, const SolverScratch& sc, const CaseInput& in,
                        const JointFace& f, int k, double relaxVelocity) {
    const double wP = f.dE / (f.dE + f.dP);
    const double wE = 1.0 - wP;
    const double q0 = f.A * ((wE * fl.xvel(f.iE, f.jE, k) + wP * fl.xvel(f.iP, f.jP, k)) * f.nx +
                             (wE * fl.yvel(f.iE, f.jE, k) + wP * fl.yvel(f.iP, f.jP, k)) * f.ny);
    const double q1 = smoothing(f.gP, f.gE, f.dp, wP, wE, f.A, sc.invAP(f.iP, f.jP, k),
                                sc.invAP(f.iE, f.jE, k), in.RelaxRhieChow, relaxVelocity);
    return kRho * (q1 + q0);
}

// The faces between column (i, j) and its neighbour E = (i + di, j + dj)
// along i (di = 1) or j (dj = 1), levels 2..Z, with the half sizes dist, the
// face areas and vectors and the wall flags of that direction. The gradient
// of P looks forward when P is the first cell of its line (firstP) or has a
// wall on its lower face; else that of E looks back when E's far neighbour is
// the end of the line or lies across a joint (backE), or E has a wall on its
// upper face.
[[gnu::always_inline]] inline void horizontalFaces(const GridState& g, const CaseInput& in,
                                                   const SolverScratch& sc, FlowState& fl, int i,
                                                   int j, int di, int dj, const Array3d& dist,
                                                   const Array3d& area, const Array3d& vec,
                                                   const Array3i& wall, bool firstP, bool backE,
                                                   Array3d& flow, double rv) {
    const int Z = g.znumber;
    const double rc = in.RelaxRhieChow;
    const double* pm = fl.Pres.ptr(i - di, j - dj);
    const double* p0 = fl.Pres.ptr(i, j);
    const double* p1 = fl.Pres.ptr(i + di, j + dj);
    const double* p2 = fl.Pres.ptr(i + 2 * di, j + 2 * dj);
    const double* u0 = fl.xvel.ptr(i, j);
    const double* u1 = fl.xvel.ptr(i + di, j + dj);
    const double* v0 = fl.yvel.ptr(i, j);
    const double* v1 = fl.yvel.ptr(i + di, j + dj);
    const double* inv0 = sc.invAP.ptr(i, j);
    const double* inv1 = sc.invAP.ptr(i + di, j + dj);
    const double* d0 = dist.ptr(i, j);
    const double* d1 = dist.ptr(i + di, j + dj);
    const double* ar = area.ptr(i, j);
    const int* wall0 = wall.ptr(i, j);
    const int* wall1 = wall.ptr(i + di, j + dj);
    const double nx = vec(i, j, 0), ny = vec(i, j, 1);
    double* out = flow.ptr(i, j);
    for (int k = 2; k <= Z; ++k) {
        double gP = 0.5 * (p1[k] - pm[k]);
        double gE = 0.5 * (p2[k] - p0[k]);
        if (firstP || wall0[k] == 1)
            gP = 0.5 * (4.0 * p1[k] - 3.0 * p0[k] - p2[k]);
        else if (backE || wall1[k] == -1)
            gE = 0.5 * (3.0 * p1[k] - 4.0 * p0[k] + pm[k]);
        const double wP = d1[k] / (d1[k] + d0[k]);
        const double wE = 1.0 - wP;
        const double A = ar[k];
        const double q0 = A * ((wE * u1[k] + wP * u0[k]) * nx + (wE * v1[k] + wP * v0[k]) * ny);
        const double q1 = smoothing(gP, gE, p1[k] - p0[k], wP, wE, A, inv0[k], inv1[k], rc, rv);
        out[k] = kRho * (q1 + q0);
    }
}

// The faces i + 1/2 of section i < X.
void iFacesOf(const GridState& g, const CaseInput& in, const SolverScratch& sc, FlowState& fl,
              double rv, int i) {
    const int X = g.xnumber, Y = g.ynumber;
    const bool firstP = i == 2;
    // The gradient of E looks back when its far neighbour is the outflow
    // layer or lies across a multi-block joint.
    const bool backE = i + 1 == X || g.ISkjotMB(i + 1) == 1;
    for (int j = 2; j <= Y; ++j)
        horizontalFaces(g, in, sc, fl, i, j, 1, 0, g.m_dist_x, g.m_ar_x, g.m_vec_x, g.WallI, firstP,
                        backE, fl.flow1, rv);
}

// The boundary face n (1, the inflow, or X, the outflow) carries the
// velocity of the boundary layer b (1 or X + 1).
void iBoundaryFaces(const GridState& g, FlowState& fl, int n, int b) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double nx = g.m_vec_x(n, j, 0), ny = g.m_vec_x(n, j, 1);
        for (int k = 2; k <= Z; ++k)
            fl.flow1(n, j, k) =
                kRho * g.m_ar_x(n, j, k) * (fl.xvel(b, j, k) * nx + fl.yvel(b, j, k) * ny);
    }
}

void iFaces(RunTime& rt, const GridState& g, const CaseInput& in, const SolverScratch& sc,
            FlowState& fl, double rv) {
    const int X = g.xnumber;
    forEachI(rt, g, 2, X - 1, [&](int i) { iFacesOf(g, in, sc, fl, rv, i); });
    iBoundaryFaces(g, fl, 1, 1);
    iBoundaryFaces(g, fl, X, X + 1);
}

// The faces j + 1/2 of section i, j = 1..Y.
void jFacesOf(const GridState& g, const CaseInput& in, const SolverScratch& sc, FlowState& fl,
              double rv, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    for (int j = 2; j <= Y - 1; ++j)
        horizontalFaces(g, in, sc, fl, i, j, 0, 1, g.m_dist_y, g.m_ar_y, g.m_vec_y, g.WallJ, j == 2,
                        j + 1 == Y, fl.flow2, rv);
    const double nx1 = g.m_vec_y(i, 1, 0), ny1 = g.m_vec_y(i, 1, 1);
    const double nxo = g.m_vec_y(i, Y, 0), nyo = g.m_vec_y(i, Y, 1);
    for (int k = 2; k <= Z; ++k) {
        fl.flow2(i, 1, k) =
            kRho * g.m_ar_y(i, 1, k) * (fl.xvel(i, 1, k) * nx1 + fl.yvel(i, 1, k) * ny1);
        fl.flow2(i, Y, k) =
            kRho * g.m_ar_y(i, Y, k) * (fl.xvel(i, Y + 1, k) * nxo + fl.yvel(i, Y + 1, k) * nyo);
    }
}

// The faces k + 1/2 of section i, k = 1..Z.
void kFacesOf(const GridState& g, const CaseInput& in, const SolverScratch& sc, FlowState& fl,
              double rv, int i) {
    const int Y = g.ynumber, Z = g.znumber;
    const double rc = in.RelaxRhieChow;
    for (int j = 2; j <= Y; ++j) {
        const double* p = fl.Pres.ptr(i, j);
        const double* u = fl.xvel.ptr(i, j);
        const double* v = fl.yvel.ptr(i, j);
        const double* w = fl.zvel.ptr(i, j);
        const double* inv = sc.invAP.ptr(i, j);
        const double* d = g.m_dist_z.ptr(i, j);
        const double* ar = g.m_ar_z.ptr(i, j);
        const double* vec = g.m_vec_z.ptr(i, j, 0);  // three components per level
        const int* wall = g.WallK.ptr(i, j);
        double* out = fl.flow3.ptr(i, j);
        for (int k = 2; k <= Z - 1; ++k) {
            double gP = 0.5 * (p[k + 1] - p[k - 1]);
            double gE = 0.5 * (p[k + 2] - p[k]);
            if (k == 2 || wall[k] == 1)
                gP = 0.5 * (4.0 * p[k + 1] - 3.0 * p[k] - p[k + 2]);
            else if (k + 1 == Z || wall[k + 1] == -1)
                gE = 0.5 * (3.0 * p[k + 1] - 4.0 * p[k] + p[k - 1]);
            const double wP = d[k + 1] / (d[k + 1] + d[k]);
            const double wE = 1.0 - wP;
            const double A = ar[k];
            const double nx = vec[3 * k], ny = vec[3 * k + 1], nz = vec[3 * k + 2];
            const double q0 =
                A * ((wE * w[k + 1] + wP * w[k]) * nz + (wE * u[k + 1] + wP * u[k]) * nx +
                     (wE * v[k + 1] + wP * v[k]) * ny);
            const double q1 =
                smoothing(gP, gE, p[k + 1] - p[k], wP, wE, A, inv[k], inv[k + 1], rc, rv);
            out[k] = kRho * (q1 + q0);
        }
        // Bed and surface faces from the boundary layers below and above.
        const double* nb = vec + 3;
        const double* nt = vec + 3 * Z;
        out[1] = kRho * ar[1] * (u[1] * nb[0] + v[1] * nb[1] + w[1] * nb[2]);
        out[Z] = kRho * ar[Z] * (u[Z + 1] * nt[0] + v[Z + 1] * nt[1] + w[Z + 1] * nt[2]);
    }
}

// Faces of the cells whose side wall j = 1 or j = ynumber+1 is open to a cell
// (i', j') of another block: the partner stands in for the missing
// neighbour, and the cell on the side acts as the partner's i-1 neighbour.
// Gradients are all central here.
void sideJoints(const GridState& g, const CaseInput& in, const SolverScratch& sc, FlowState& fl,
                double rv) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const Array3d& p = fl.Pres;
    for (int i = 2; i <= X; ++i) {
        const int ia = g.Pj1MultiBlock(i, 0), ja = g.Pj1MultiBlock(i, 1);
        if (ia != 0 && interiorCell(g, ia, ja)) {
            for (int k = 2; k <= Z; ++k) {
                if (Y - 1 >= 2) {
                    const JointFace f{i,
                                      2,
                                      i,
                                      3,
                                      g.m_dist_y(i, 2, k),
                                      g.m_dist_y(i, 3, k),
                                      g.m_ar_y(i, 2, k),
                                      g.m_vec_y(i, 2, 0),
                                      g.m_vec_y(i, 2, 1),
                                      0.5 * (p(i, 3, k) - p(ia, ja, k)),
                                      0.5 * (p(i, 4, k) - p(i, 2, k)),
                                      p(i, 3, k) - p(i, 2, k)};
                    fl.flow2(i, 2, k) = jointFlux(fl, sc, in, f, k, rv);
                }
                const JointFace s{ia,
                                  ja,
                                  i,
                                  2,
                                  g.m_dist_x(ia, ja, k),
                                  g.m_dist_y(i, 2, k),
                                  g.m_ar_y(i, 1, k),
                                  g.m_vec_y(i, 1, 0),
                                  g.m_vec_y(i, 1, 1),
                                  0.5 * (p(i, 2, k) - p(ia + 1, ja, k)),
                                  0.5 * (p(i, 3, k) - p(ia, ja, k)),
                                  p(i, 2, k) - p(ia, ja, k)};
                fl.flow2(i, 1, k) = jointFlux(fl, sc, in, s, k, rv);
                if (ia <= X - 1) {
                    const JointFace b{ia,
                                      ja,
                                      ia + 1,
                                      ja,
                                      g.m_dist_x(ia, ja, k),
                                      g.m_dist_x(ia + 1, ja, k),
                                      g.m_ar_x(ia, ja, k),
                                      g.m_vec_x(ia, ja, 0),
                                      g.m_vec_x(ia, ja, 1),
                                      0.5 * (p(ia + 1, ja, k) - p(i, 2, k)),
                                      0.5 * (p(ia + 2, ja, k) - p(ia, ja, k)),
                                      p(ia + 1, ja, k) - p(ia, ja, k)};
                    fl.flow1(ia, ja, k) = jointFlux(fl, sc, in, b, k, rv);
                }
            }
        }
        const int ib = g.Pj2MultiBlock(i, 0), jb = g.Pj2MultiBlock(i, 1);
        if (ib != 0 && interiorCell(g, ib, jb)) {
            for (int k = 2; k <= Z; ++k) {
                if (Y - 1 >= 2) {
                    const JointFace f{i,
                                      Y - 1,
                                      i,
                                      Y,
                                      g.m_dist_y(i, Y - 1, k),
                                      g.m_dist_y(i, Y, k),
                                      g.m_ar_y(i, Y - 1, k),
                                      g.m_vec_y(i, Y - 1, 0),
                                      g.m_vec_y(i, Y - 1, 1),
                                      0.5 * (p(i, Y, k) - p(i, Y - 2, k)),
                                      0.5 * (p(ib, jb, k) - p(i, Y - 1, k)),
                                      p(i, Y, k) - p(i, Y - 1, k)};
                    fl.flow2(i, Y - 1, k) = jointFlux(fl, sc, in, f, k, rv);
                }
                const JointFace s{i,
                                  Y,
                                  ib,
                                  jb,
                                  g.m_dist_y(i, Y, k),
                                  g.m_dist_x(ib, jb, k),
                                  g.m_ar_y(i, Y, k),
                                  g.m_vec_y(i, Y, 0),
                                  g.m_vec_y(i, Y, 1),
                                  0.5 * (p(ib, jb, k) - p(i, Y - 1, k)),
                                  0.5 * (p(ib + 1, jb, k) - p(i, Y, k)),
                                  p(ib, jb, k) - p(i, Y, k)};
                fl.flow2(i, Y, k) = jointFlux(fl, sc, in, s, k, rv);
                if (ib <= X - 1) {
                    const JointFace b{ib,
                                      jb,
                                      ib + 1,
                                      jb,
                                      g.m_dist_x(ib, jb, k),
                                      g.m_dist_x(ib + 1, jb, k),
                                      g.m_ar_x(ib, jb, k),
                                      g.m_vec_x(ib, jb, 0),
                                      g.m_vec_x(ib, jb, 1),
                                      0.5 * (p(ib + 1, jb, k) - p(i, Y, k)),
                                      0.5 * (p(ib + 2, jb, k) - p(ib, jb, k)),
                                      p(ib + 1, jb, k) - p(ib, jb, k)};
                    fl.flow1(ib, jb, k) = jointFlux(fl, sc, in, b, k, rv);
                }
            }
        }
    }
}

// The joint faces themselves carry the fixed flux of the joint openings.
void jointFaces(const GridState& g, const CaseInput& in, FlowState& fl) {
    if (!fl.MBFlow.exists()) return;
    const int Y = g.ynumber, Z = g.znumber;
    const int nb = fl.MBFlow.extent(0) - 1;
    for (int b = 1; b <= in.MBNo && b <= nb && b <= 9; ++b) {
        const int s = jointLine(g, in, b);
        if (s == 0) continue;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) fl.flow1(s, j, k) = fl.MBFlow(b, 0, j, k);
    }
}

}  // namespace

void waterflow(FlowState& fl, const SolverScratch& sc, const GridState& g, const CaseInput& in,
               RunTime& rt, double relaxVelocity) {
    LogFile log(rt.log);
    const int X = g.xnumber;
    const double rv = relaxVelocity;
    if (in.MBNo <= 0 && X >= 2) {
        // Each section writes only its own faces (section 2 also face 1)
        // from the pressures, velocities and invAP, none of which change
        // here: one pass over the sections does all, the walls closing the
        // faces of each section once its faces are done.
        forEachI(rt, g, 2, X, [&](int i) {
            if (i < X) iFacesOf(g, in, sc, fl, rv, i);
            if (i == 2) iBoundaryFaces(g, fl, 1, 1);
            if (i == X) iBoundaryFaces(g, fl, X, X + 1);
            jFacesOf(g, in, sc, fl, rv, i);
            kFacesOf(g, in, sc, fl, rv, i);
            zeroWallFluxesOf(fl, g, i);
        });
        log.close();
        return;
    }
    iFaces(rt, g, in, sc, fl, rv);
    forEachI(rt, g, 2, X, [&](int i) { jFacesOf(g, in, sc, fl, rv, i); });
    forEachI(rt, g, 2, X, [&](int i) { kFacesOf(g, in, sc, fl, rv, i); });
    sideJoints(g, in, sc, fl, rv);
    jointFaces(g, in, fl);
    // Walls pass no water; this comes last so that it overrides every face.
    zeroWallFluxes(fl, g, rt);
    log.close();
}

}  // namespace tarno
