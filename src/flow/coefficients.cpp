// Neighbour coefficients of the convection-diffusion equations by the
// power-law scheme: per face a diffusion conductance damped by the power-law
// function of the cell Peclet number, plus the upwind part of the mass flux.

#include <algorithm>
#include <cmath>

#include "flow/conductance.h"
#include "flow/flow.h"
#include "flow/wallflags.h"
#include "geometry/jointpartners.h"
#include "model/log.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Conductance of a face between cells with half sizes dP, dN and viscosities
// gP, gN, plus the artificial viscosity.
inline double conductance(double dP, double dN, double gP, double gN, double A, double art) {
    return faceConductance(dP, dN, gP, gN, A) + art;
}

// Power-law weight of the diffusion: (1 - 0.1 Pe)^5, nothing from Pe = 10
// on; s is the extra stress diffusion of the velocities.
inline double powerLaw(double F, double D, double s) {
    const double pe = std::min(std::fabs(F / (D + 1e-20)), 20.0);
    const double t = 1.0 - 0.1 * pe;
    const double t2 = t * t;
    const double w = t > 0.0 ? t2 * t2 * t : 0.0;
    return w + s;
}

// Coefficient of the cell that the flux F leaves (towards the cell it enters)
// and of the cell it enters: diffusion both ways, convection upwind only.
struct Pair {
    double toN;  // P's coefficient for N
    double toP;  // N's coefficient for P
};

inline Pair pairOf(double F, double D, double s) {
    const double dw = D * powerLaw(F, D, s);
    return {dw + std::max(0.0, -F), dw + std::max(0.0, F)};
}

// The coefficient of a cell towards a face, nothing where the face is a
// wall (the wall laws supply the friction of the walls instead); wall is
// the cell's flag of the face's direction, closed its value for this face.
inline double open(int wall, int closed, double c) {
    return wall == closed ? 0.0 : c;
}

// Section i < X writes aw of section i and ae of section i + 1, so each
// element has one writer.
void iFacesOf(SolverScratch& sc, const GridState& grid, const FlowState& flow, double art, double s,
              int i) {
    const int Y = grid.ynumber, Z = grid.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* F = flow.flow1.ptr(i, j);
        const double* g0 = grid.gama.ptr(i, j);
        const double* g1 = grid.gama.ptr(i + 1, j);
        const double* d0 = grid.m_dist_x.ptr(i, j);
        const double* d1 = grid.m_dist_x.ptr(i + 1, j);
        const double* ar = grid.m_ar_x.ptr(i, j);
        const int* w0 = grid.WallI.ptr(i, j);
        const int* w1 = grid.WallI.ptr(i + 1, j);
        const Stencil P(sc, i, j), E(sc, i + 1, j);
        for (int k = 2; k <= Z; ++k) {
            const double D = conductance(d0[k], d1[k], g0[k], g1[k], ar[k], art);
            const Pair c = pairOf(F[k], D, s);
            P.aw[k] = open(w0[k], -1, c.toN);
            E.ae[k] = open(w1[k], 1, c.toP);
        }
    }
}

// The inflow face of section 2 and the outflow face of section X: upwind
// only.
void inflowFace(SolverScratch& sc, const GridState& grid, const FlowState& flow) {
    for (int j = 2; j <= grid.ynumber; ++j)
        for (int k = 2; k <= grid.znumber; ++k)
            sc.ae(2, j, k) = open(grid.WallI(2, j, k), 1, std::max(0.0, flow.flow1(1, j, k)));
}

void outflowFace(SolverScratch& sc, const GridState& grid, const FlowState& flow) {
    const int X = grid.xnumber;
    for (int j = 2; j <= grid.ynumber; ++j)
        for (int k = 2; k <= grid.znumber; ++k)
            sc.aw(X, j, k) = open(grid.WallI(X, j, k), -1, std::max(0.0, -flow.flow1(X, j, k)));
}

void jFacesOf(SolverScratch& sc, const GridState& grid, const FlowState& flow, double art, double s,
              int i) {
    const int Y = grid.ynumber, Z = grid.znumber;
    for (int j = 2; j <= Y - 1; ++j) {
        const double* F = flow.flow2.ptr(i, j);
        const double* g0 = grid.gama.ptr(i, j);
        const double* g1 = grid.gama.ptr(i, j + 1);
        const double* d0 = grid.m_dist_y.ptr(i, j);
        const double* d1 = grid.m_dist_y.ptr(i, j + 1);
        const double* ar = grid.m_ar_y.ptr(i, j);
        const int* w0 = grid.WallJ.ptr(i, j);
        const int* w1 = grid.WallJ.ptr(i, j + 1);
        const Stencil P(sc, i, j), N(sc, i, j + 1);
        for (int k = 2; k <= Z; ++k) {
            const double D = conductance(d0[k], d1[k], g0[k], g1[k], ar[k], art);
            const Pair c = pairOf(F[k], D, s);
            P.an[k] = open(w0[k], -1, c.toN);
            N.as[k] = open(w1[k], 1, c.toP);
        }
    }
    const int* wFirst = grid.WallJ.ptr(i, 2);
    const int* wLast = grid.WallJ.ptr(i, Y);
    for (int k = 2; k <= Z; ++k) {
        sc.as(i, 2, k) = open(wFirst[k], 1, std::max(0.0, flow.flow2(i, 1, k)));
        sc.an(i, Y, k) = open(wLast[k], -1, std::max(0.0, -flow.flow2(i, Y, k)));
    }
}

void kFacesOf(SolverScratch& sc, const GridState& grid, const FlowState& flow, double art, double s,
              int i) {
    const int Y = grid.ynumber, Z = grid.znumber;
    for (int j = 2; j <= Y; ++j) {
        const double* F = flow.flow3.ptr(i, j);
        const double* g = grid.gama.ptr(i, j);
        const double* d = grid.m_dist_z.ptr(i, j);
        const double* ar = grid.m_ar_z.ptr(i, j);
        const double* vec = grid.m_vec_z.ptr(i, j, 0);
        const int* w = grid.WallK.ptr(i, j);
        const Stencil P(sc, i, j);
        for (int k = 2; k <= Z - 1; ++k) {
            // Diffusion acts through the horizontal projection of the face.
            const double A = ar[k] * vec[3 * k + 2];
            const double D = conductance(d[k], d[k + 1], g[k], g[k + 1], A, art);
            const Pair c = pairOf(F[k], D, s);
            P.wat[k] = open(w[k], -1, c.toN);
            P.wab[k + 1] = open(w[k + 1], 1, c.toP);
        }
        P.wab[2] = open(w[2], 1, std::max(0.0, F[1]));
        P.wat[Z] = open(w[Z], -1, std::max(0.0, -F[Z]));
    }
}

// A cell next to a side wall that is open to another block couples to its
// partner (i', j'); the partner sees the cell in its i-1 slot.
void sideJoints(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in, double s) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const double art = in.ArtDiff;
    for (int i = 2; i <= X; ++i) {
        const int ia = grid.Pj1MultiBlock(i, 0), ja = grid.Pj1MultiBlock(i, 1);
        if (ia != 0 && interiorCell(grid, ia, ja))
            for (int k = 2; k <= Z; ++k) {
                const double F = flow.flow2(i, 1, k);  // from the partner into (i, 2)
                const double D = conductance(grid.m_dist_x(ia, ja, k), grid.m_dist_y(i, 2, k),
                                             grid.gama(ia, ja, k), grid.gama(i, 2, k),
                                             grid.m_ar_y(i, 1, k), art);
                const Pair c = pairOf(F, D, s);
                sc.as(i, 2, k) = c.toP;
                sc.ae(ia, ja, k) = c.toN;
            }
        const int ib = grid.Pj2MultiBlock(i, 0), jb = grid.Pj2MultiBlock(i, 1);
        if (ib != 0 && interiorCell(grid, ib, jb))
            for (int k = 2; k <= Z; ++k) {
                const double F = flow.flow2(i, Y, k);  // from (i, ynumber) into the partner
                const double D = conductance(grid.m_dist_y(i, Y, k), grid.m_dist_x(ib, jb, k),
                                             grid.gama(i, Y, k), grid.gama(ib, jb, k),
                                             grid.m_ar_y(i, Y, k), art);
                const Pair c = pairOf(F, D, s);
                sc.an(i, Y, k) = c.toN;
                sc.ae(ib, jb, k) = c.toP;
            }
    }
}

// The flux through an opening on a joint enters as a source (SIMPLE driver),
// so the joint face carries no coefficient there.
void jointOpenings(SolverScratch& sc, const GridState& grid, const CaseInput& in) {
    for (int n = 1; n <= in.IONo && n < 20; ++n) {
        const IORecord& io = in.IO[n];
        const int b = io.side - 10;
        if (io.side <= 3 || b < 1 || b > in.MBNo || b > 9) continue;
        const int s = in.MBSkjot[b];
        if (s < 2 || s > grid.xnumber) continue;
        // The opening check bounds only the lower ends of a joint opening.
        const int a1 = std::max(io.a1, 2), a2 = std::min(io.a2, grid.ynumber);
        const int b1 = std::max(io.b1, 2), b2 = std::min(io.b2, grid.znumber);
        for (int a = a1; a <= a2; ++a)
            for (int bb = b1; bb <= b2; ++bb) sc.aw(s, a, bb) = 0.0;
    }
}

}  // namespace

void coeffe_flow(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                 const CaseInput& in, RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    // The stress diffusion enters the momentum equations only.
    const double s = isMomentum(e) ? in.StressDiff : 0.0;
    const double art = in.ArtDiff;
    const int X = grid.xnumber;
    // A section writes its own coefficients (and ae of the next section,
    // i < X) from the fluxes and viscosities alone, each closed at a wall
    // as it is written: one pass over the sections does all three
    // directions.
    forEachI(rt, grid, 2, X, [&](int i) {
        if (i < X) iFacesOf(sc, grid, flow, art, s, i);
        if (i == 2) inflowFace(sc, grid, flow);
        if (i == X) outflowFace(sc, grid, flow);
        jFacesOf(sc, grid, flow, art, s, i);
        kFacesOf(sc, grid, flow, art, s, i);
    });
    // On ranks the face below the slab as well: its ae is the slab's first
    // section's (the neighbour works the same face from the same planes).
    if (rt.slab.active && rt.slab.first - 1 >= 2)
        iFacesOf(sc, grid, flow, art, s, rt.slab.first - 1);
    if (in.MBNo > 0) {
        sideJoints(sc, grid, flow, in, s);
        jointOpenings(sc, grid, in);
        // The joints' coefficients are closed at the walls afterwards.
        zeroWallCoefficients(sc, grid, rt);
    }
    log.close();
}

}  // namespace tarno
