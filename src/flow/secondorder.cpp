// Second-order upwind convection: the value on a face is extrapolated from the
// two cells upstream of it instead of being the upstream cell value. This
// widens the system to thirteen points (aee .. abb are the cells two away),
// solved by its own symmetric point Gauss-Seidel. Single-block grids only.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "flow/conductance.h"
#include "flow/flow.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"
#include "model/stencil.h"

namespace tarno {

namespace {

// Sweeps of one call of the second-order solver; fixed, the driver chooses
// the number of calls.
constexpr int kSouIterations = 99;

// Coefficients of one interior face between P (lower index) and Q (upper),
// with L the cell below P and U the cell above Q along the same line and d
// the half cell sizes across the face. With the flow from P to Q the face
// value is extrapolated from P and L,
//   phi_f = r phi_P - (r - 1) phi_L,   r = (2 dP + dL) / (dP + dL),
// which is exact for a linear profile on any spacing. The face flux F phi_f
// leaves P and enters Q: Q gets r F towards P and -(r - 1) F towards L (the
// far-upstream weight of the scheme is negative), P gets (r - 1) F towards L
// because its own outflow carries phi_L. Flow from Q to P is the mirror
// image. Diffusion D couples both cells whatever the direction of the flow.
struct FaceSlots {
    double& lowP;   // P towards L
    double& upP;    // P towards Q
    double& up2P;   // P towards U
    double& lowQ;   // Q towards P
    double& low2Q;  // Q towards L
    double& upQ;    // Q towards U
};

inline void addFace(FaceSlots s, double D, double F, double dL, double dP, double dQ, double dU) {
    if (F > 0.0) {
        const double r = (2.0 * dP + dL) / (dP + dL);
        s.lowQ += D + r * F;
        s.low2Q -= (r - 1.0) * F;
        s.lowP += (r - 1.0) * F;
        s.upP += D;
    } else {
        const double r = (2.0 * dQ + dU) / (dQ + dU);
        s.upP += D - r * F;
        s.up2P += (r - 1.0) * F;
        s.upQ -= (r - 1.0) * F;
        s.lowQ += D;
    }
}

void clearCoefficients(SolverScratch& sc, const GridState& grid, const RunTime& rt) {
    Array3d* arrays[] = {&sc.ae,  &sc.aw,  &sc.as,  &sc.an,  &sc.wab, &sc.wat,
                         &sc.aee, &sc.aww, &sc.ass, &sc.ann, &sc.abb, &sc.att};
    // The cells of this process's sections and of the plane below them.
    const std::pair<int, int> cells = rankPlanes(rt, 2, grid.xnumber);
    for (Array3d* a : arrays)
        for (int i = cells.first - 1; i <= cells.second; ++i)
            for (int j = 1; j <= grid.ynumber; ++j) {
                double* p = a->ptr(i, j);
                for (int k = 1; k <= grid.znumber; ++k) p[k] = 0.0;
            }
}

void iFaces(SolverScratch& sc, const GridState& grid, const FlowState& flow, const RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    // The faces of this process's cells, the one below the first included.
    const std::pair<int, int> cells = rankPlanes(rt, 3, X);
    for (int i = cells.first - 1; i <= std::min(cells.second, X - 1); ++i)
        for (int j = 2; j <= Y; ++j) {
            double* aeP = sc.ae.ptr(i, j);
            double* awP = sc.aw.ptr(i, j);
            double* awwP = sc.aww.ptr(i, j);
            double* aeQ = sc.ae.ptr(i + 1, j);
            double* aeeQ = sc.aee.ptr(i + 1, j);
            double* awQ = sc.aw.ptr(i + 1, j);
            const double* dL = grid.m_dist_x.ptr(i - 1, j);
            const double* dP = grid.m_dist_x.ptr(i, j);
            const double* dQ = grid.m_dist_x.ptr(i + 1, j);
            const double* dU = grid.m_dist_x.ptr(i + 2, j);
            const double* gP = grid.gama.ptr(i, j);
            const double* gQ = grid.gama.ptr(i + 1, j);
            const double* A = grid.m_ar_x.ptr(i, j);
            const double* F = flow.flow1.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                const double D = faceConductance(dP[k], dQ[k], gP[k], gQ[k], A[k]);
                addFace({aeP[k], awP[k], awwP[k], aeQ[k], aeeQ[k], awQ[k]}, D, F[k], dL[k], dP[k],
                        dQ[k], dU[k]);
            }
        }
    // Boundary faces carry the inflow or outflow by first-order upwinding.
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) {
            sc.ae(2, j, k) = std::max(flow.flow1(1, j, k), 0.0);
            sc.aw(X, j, k) = std::max(-flow.flow1(X, j, k), 0.0);
        }
}

void jFaces(SolverScratch& sc, const GridState& grid, const FlowState& flow, const RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const std::pair<int, int> mine = rankPlanes(rt, 2, X);
    for (int i = mine.first; i <= mine.second; ++i)
        for (int j = 2; j <= Y - 1; ++j) {
            double* asP = sc.as.ptr(i, j);
            double* anP = sc.an.ptr(i, j);
            double* annP = sc.ann.ptr(i, j);
            double* asQ = sc.as.ptr(i, j + 1);
            double* assQ = sc.ass.ptr(i, j + 1);
            double* anQ = sc.an.ptr(i, j + 1);
            const double* dL = grid.m_dist_y.ptr(i, j - 1);
            const double* dP = grid.m_dist_y.ptr(i, j);
            const double* dQ = grid.m_dist_y.ptr(i, j + 1);
            const double* dU = grid.m_dist_y.ptr(i, j + 2);
            const double* gP = grid.gama.ptr(i, j);
            const double* gQ = grid.gama.ptr(i, j + 1);
            const double* A = grid.m_ar_y.ptr(i, j);
            const double* F = flow.flow2.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                const double D = faceConductance(dP[k], dQ[k], gP[k], gQ[k], A[k]);
                addFace({asP[k], anP[k], annP[k], asQ[k], assQ[k], anQ[k]}, D, F[k], dL[k], dP[k],
                        dQ[k], dU[k]);
            }
        }
    for (int i = mine.first; i <= mine.second; ++i)
        for (int k = 2; k <= Z; ++k) {
            sc.as(i, 2, k) = std::max(flow.flow2(i, 1, k), 0.0);
            sc.an(i, Y, k) = std::max(-flow.flow2(i, Y, k), 0.0);
        }
}

void kFaces(SolverScratch& sc, const GridState& grid, const FlowState& flow, const RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const std::size_t vz = grid.m_vec_z.stride(2);
    const std::pair<int, int> mine = rankPlanes(rt, 2, X);
    for (int i = mine.first; i <= mine.second; ++i)
        for (int j = 2; j <= Y; ++j) {
            double* wab = sc.wab.ptr(i, j);
            double* wat = sc.wat.ptr(i, j);
            double* abb = sc.abb.ptr(i, j);
            double* att = sc.att.ptr(i, j);
            const double* d = grid.m_dist_z.ptr(i, j);
            const double* g = grid.gama.ptr(i, j);
            const double* A = grid.m_ar_z.ptr(i, j);
            const double* nz = grid.m_vec_z.ptr(i, j, 0) + 2;
            const double* F = flow.flow3.ptr(i, j);
            for (int k = 2; k <= Z - 1; ++k) {
                // The horizontal face projected on the plan.
                const double area = A[k] * nz[k * vz];
                const double D = faceConductance(d[k], d[k + 1], g[k], g[k + 1], area);
                addFace({wab[k], wat[k], att[k], wab[k + 1], abb[k + 1], wat[k + 1]}, D, F[k],
                        d[k - 1], d[k], d[k + 1], d[k + 2]);
            }
            wab[2] = std::max(F[1], 0.0);
            wat[Z] = std::max(-F[Z], 0.0);
        }
}

// The fixed part of one column of a sweep of the thirteen-point system,
// k = 2..Z: a = (eight in-plane terms + the two k neighbours not renewed in
// this sweep + source) / wap; c1, c2 = the coefficients of the nearer and
// farther k neighbour still to be renewed, over wap. The model arrays are
// blocks of one size, so the same cell of every coefficient array falls into
// the same set of the first-level cache; gathering in three passes of a few
// arrays each keeps them from evicting one another. The pointers are
// parameters so that the compiler may take them as independent and
// vectorise.
void gatherPair(int Z, const double* __restrict a1, const double* __restrict f1,
                const double* __restrict a2, const double* __restrict f2,
                const double* __restrict a3, const double* __restrict f3,
                const double* __restrict a4, const double* __restrict f4, double* __restrict a) {
    for (int k = 2; k <= Z; ++k)
        a[k] += a1[k] * f1[k] + a2[k] * f2[k] + a3[k] * f3[k] + a4[k] * f4[k];
}

void gatherFinish(int Z, const double* __restrict ak, const double* __restrict fk,
                  const double* __restrict akk, const double* __restrict fkk,
                  const double* __restrict ac1, const double* __restrict ac2,
                  const double* __restrict wap, double* __restrict a, double* __restrict c1,
                  double* __restrict c2) {
    for (int k = 2; k <= Z; ++k) {
        const double r = 1.0 / wap[k];
        a[k] = (a[k] + ak[k] * fk[k] + akk[k] * fkk[k]) * r;
        c1[k] = ac1[k] * r;
        c2[k] = ac2[k] * r;
    }
}

// One column of a sweep. As in the first-order point solver the values off
// the column's k run are fixed while the column is worked, so they are
// gathered first; what remains is a two-term recursion along k with the
// division taken out of it.
class SouSweep {
  public:
    SouSweep(SolverScratch& sc, const GridState& grid, RunTime& rt, Array3d& f)
        : sc_(sc),
          grid_(grid),
          f_(f),
          sx_(static_cast<std::ptrdiff_t>(f_.stride(0))),
          sy_(static_cast<std::ptrdiff_t>(f_.stride(1))) {
        sc.work.prepareLines(rt.threads, static_cast<std::size_t>(grid.znumber + 3));
    }

    // Column (i, j) on thread t, which owns its three line buffers.
    void column(int i, int j, bool forward, int t) {
        const int Z = grid_.znumber;
        double* const fc = f_.ptr(i, j);
        const ConstStencil s(sc_, i, j);
        double* const a = sc_.work.lineOf(t, 0);
        double* const c1 = sc_.work.lineOf(t, 1);
        double* const c2 = sc_.work.lineOf(t, 2);
        for (int k = 2; k <= Z; ++k) a[k] = s.source[k];
        gatherPair(Z, s.ae, fc - sx_, s.aw, fc + sx_, s.aee, fc - 2 * sx_, s.aww, fc + 2 * sx_, a);
        gatherPair(Z, s.as, fc - sy_, s.an, fc + sy_, s.ass, fc - 2 * sy_, s.ann, fc + 2 * sy_, a);
        // The k neighbours on the far side are still the old values.
        gatherFinish(Z, forward ? s.wat : s.wab, forward ? fc + 1 : fc - 1, forward ? s.att : s.abb,
                     forward ? fc + 2 : fc - 2, forward ? s.wab : s.wat, forward ? s.abb : s.att,
                     s.wap, a, c1, c2);
        // The two renewed neighbours are carried in registers.
        if (forward) {
            double farther = fc[0], nearer = fc[1];
            for (int k = 2; k <= Z; ++k) {
                const double v = (a[k] + c2[k] * farther) + c1[k] * nearer;
                fc[k] = v;
                farther = nearer;
                nearer = v;
            }
        } else {
            double farther = fc[Z + 2], nearer = fc[Z + 1];
            for (int k = Z; k >= 2; --k) {
                const double v = (a[k] + c2[k] * farther) + c1[k] * nearer;
                fc[k] = v;
                farther = nearer;
                nearer = v;
            }
        }
    }

  private:
    SolverScratch& sc_;
    const GridState& grid_;
    Array3d& f_;
    std::ptrdiff_t sx_, sy_;
};

}  // namespace

void coeffe_SOU(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    clearCoefficients(sc, grid, rt);
    iFaces(sc, grid, flow, rt);
    jFaces(sc, grid, flow, rt);
    kFaces(sc, grid, flow, rt);
    if (in.MBNo > 0) {
        log.printf("Error, multi-block module for SOU scheme not implemented\n");
        fatal(log, ExitCode::Input);
    }
}

void WaterGaussSOU(SolverScratch& sc, const GridState& g, RunTime& rt, Array3d& f) {
    LogFile log(rt.log);
    SouSweep sweep(sc, g, rt, f);
    // The scheme has no multi-block coupling, so every neighbour is a grid
    // neighbour and the pipelined sweep keeps the one-thread order.
    symmetricSweeps(
        rt, g, sc.work, kSouIterations, false,
        [&sweep](int i, int j, bool forward, int t) { sweep.column(i, j, forward, t); });
}

}  // namespace tarno
