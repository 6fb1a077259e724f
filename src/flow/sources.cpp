// Source terms of the equation being assembled: the pressure force of the
// momentum equations, and the porous (gravel) bed whose top lies above the
// grid's bed, read from the file "POROSITY".

#include <cmath>
#include <optional>
#include <vector>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "input/optionalfiles.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

// Pressure differences spanning two cell distances, one-sided (doubled) at
// walls and at the ends of a grid line.
inline double spanSingle(bool lowEnd, bool highEnd, double pm, double p0, double p1) {
    if (lowEnd) return 2.0 * (p1 - p0);
    if (highEnd) return 2.0 * (p0 - pm);
    return p1 - pm;
}

// Pressure force of a single-block grid: the two faces of the cell in every
// direction, averaged.
void pressureSingle(SolverScratch& sc, const GridState& grid, const FlowState& flow, RunTime& rt,
                    int eq) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const int c = eq - 1;  // face-vector component of the momentum component
    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const double* p = flow.Pres.ptr(i, j);
            const double* pim = flow.Pres.ptr(i - 1, j);
            const double* pip = flow.Pres.ptr(i + 1, j);
            const double* pjm = flow.Pres.ptr(i, j - 1);
            const double* pjp = flow.Pres.ptr(i, j + 1);
            const int* wi = grid.WallI.ptr(i, j);
            const int* wj = grid.WallJ.ptr(i, j);
            const int* wk = grid.WallK.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            if (eq == 3) {
                const double half = 0.5 * grid.m_armap(i, j);
                for (int k = 2; k <= Z; ++k) {
                    const double gK = spanSingle(wk[k] == 1 || k == 2, wk[k] == -1 || k == Z,
                                                 p[k - 1], p[k], p[k + 1]);
                    src[k] -= half * gK;
                }
                continue;
            }
            const double* ax = grid.m_ar_x.ptr(i, j);
            const double* axm = grid.m_ar_x.ptr(i - 1, j);
            const double* ay = grid.m_ar_y.ptr(i, j);
            const double* aym = grid.m_ar_y.ptr(i, j - 1);
            const double* az = grid.m_ar_z.ptr(i, j);
            const double* vz = grid.m_vec_z.ptr(i, j, 0);
            const double nx = grid.m_vec_x(i, j, c), nxm = grid.m_vec_x(i - 1, j, c);
            const double ny = grid.m_vec_y(i, j, c), nym = grid.m_vec_y(i, j - 1, c);
            for (int k = 2; k <= Z; ++k) {
                const double gI =
                    spanSingle(wi[k] == 1 || i == 2, wi[k] == -1 || i == X, pim[k], p[k], pip[k]);
                const double gJ =
                    spanSingle(wj[k] == 1 || j == 2, wj[k] == -1 || j == Y, pjm[k], p[k], pjp[k]);
                const double gK = spanSingle(wk[k] == 1 || k == 2, wk[k] == -1 || k == Z, p[k - 1],
                                             p[k], p[k + 1]);
                src[k] -=
                    0.25 * ((az[k] * vz[3 * k + c] + az[k - 1] * vz[3 * (k - 1) + c]) * gK +
                            (ay[k] * ny + aym[k] * nym) * gJ + (ax[k] * nx + axm[k] * nxm) * gI);
            }
        }
    });
}

// Pressure force of a multi-block grid: differences per cell distance, with
// the partner across a joint standing in for a missing neighbour, and one
// face per direction.
void pressureMulti(SolverScratch& sc, const GridState& grid, const FlowState& flow, RunTime& rt,
                   int eq) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const Array3d& P = flow.Pres;
    const int c = eq - 1;
    forEachI(rt, grid, 2, X, [&](int i) {
        const bool jointLine = grid.ISkjotMB(i) == 1;
        const int ja1 = grid.Pj1MultiBlock(i, 0), jb1 = grid.Pj1MultiBlock(i, 1);
        const int ja2 = grid.Pj2MultiBlock(i, 0), jb2 = grid.Pj2MultiBlock(i, 1);
        // Partners outside the interior are not used (the tables come from
        // the W 3 numbers of the control file).
        const bool side1 = ja1 != 0 && interiorCell(grid, ja1, jb1);
        const bool side2 = ja2 != 0 && interiorCell(grid, ja2, jb2);
        for (int j = 2; j <= Y; ++j) {
            const int pi = grid.Pi1MultiBlock(i, j, 0), pj = grid.Pi1MultiBlock(i, j, 1);
            const bool upstream = pi != 0 && pi >= 2 && pi <= X && (pj == 2 || pj == Y);
            const int* wi = grid.WallI.ptr(i, j);
            const int* wj = grid.WallJ.ptr(i, j);
            const int* wk = grid.WallK.ptr(i, j);
            const double* p = P.ptr(i, j);
            const double* pim = P.ptr(i - 1, j);
            const double* pip = P.ptr(i + 1, j);
            const double* pjm = P.ptr(i, j - 1);
            const double* pjp = P.ptr(i, j + 1);
            // Stand-ins for a neighbour across a joint (unused without one).
            const double* pUp = upstream ? P.ptr(pi, pj) : pim;
            const double* pSide1 = side1 ? P.ptr(ja1, jb1) : pjm;
            const double* pSide2 = side2 ? P.ptr(ja2, jb2) : pjp;
            double* src = sc.source.ptr(i, j);
            const double* ax = grid.m_ar_x.ptr(i, j);
            const double* ay = grid.m_ar_y.ptr(i, j);
            const double* az = grid.m_ar_z.ptr(i, j);
            const double* vz = grid.m_vec_z.ptr(i, j, 0);
            // Horizontal face vectors have two components; w needs none.
            const int ch = eq == 3 ? 0 : c;
            const double nx = grid.m_vec_x(i, j, ch), ny = grid.m_vec_y(i, j, ch);
            for (int k = 2; k <= Z; ++k) {
                double gK;
                if (wk[k] == 1 || k == 2)
                    gK = p[k + 1] - p[k];
                else if (wk[k] == -1 || k == Z)
                    gK = p[k] - p[k - 1];
                else
                    gK = 0.5 * (p[k + 1] - p[k - 1]);
                if (eq == 3) {
                    src[k] -= az[k] * vz[3 * k + 2] * gK;
                    continue;
                }
                double gI;
                if (wi[k] == 1 || i == 2)
                    gI = pip[k] - p[k];
                else if (wi[k] == -1 || i == X || jointLine)
                    gI = p[k] - pim[k];
                else if (upstream)
                    gI = 0.5 * (pip[k] - pUp[k]);
                else
                    gI = 0.5 * (pip[k] - pim[k]);
                double gJ;
                if (wj[k] == 1)
                    gJ = pjp[k] - p[k];
                else if (wj[k] == -1)
                    gJ = p[k] - pjm[k];
                else if (j == 2 && side1)
                    gJ = 0.5 * (pjp[k] - pSide1[k]);
                else if (j == Y && side2)
                    gJ = 0.5 * (pSide2[k] - pjm[k]);
                else if (j == 2 || j == Y)
                    gJ = j == 2 ? pjp[k] - p[k] : p[k] - pjm[k];
                else
                    gJ = 0.5 * (pjp[k] - pjm[k]);
                src[k] -= az[k] * vz[3 * k + c] * gK + ay[k] * ny * gJ + ax[k] * nx * gI;
            }
        }
    });
}

// Level of the top of cell (i, j, k): the mean of its four upper corners.
inline double cellLevel(const GridState& grid, int i, int j, int k) {
    return 0.25 * (grid.zval(i, j, k) + grid.zval(i - 1, j, k) + grid.zval(i, j - 1, k) +
                   grid.zval(i - 1, j - 1, k));
}

// A column without a record keeps all eight values 0 and has no porous bed,
// also where the grid lies below level 0.
inline bool hasPorousBed(const GridState& grid, int i, int j) {
    for (int q = 0; q < 4; ++q)
        if (grid.LevPorosBed(i, j, q) != 0.0 || grid.PorosityBed(i, j, q) != 0.0) return true;
    return false;
}

// Porosity at level zc, interpolated between the levels of the column and
// never below 0.1 (also beneath the lowest level).
inline double porosityAt(const double* L, const double* n, double zc) {
    double np = 0.1;
    if (zc >= L[0]) {
        for (int q = 1; q <= 3; ++q)
            if (L[q - 1] <= zc && zc < L[q]) {
                const double t = (zc - L[q]) / (L[q - 1] - L[q] + 1e-6);
                np = (1.0 - t) * n[q] + t * n[q - 1];
                break;
            }
        if (np <= 0.1) np = 0.1;
    }
    return np;
}

// The porous bed's friction and resistance, or its fixed k and epsilon, in
// the cells below the top of the gravel.
void porousBed(SolverScratch& sc, const GridState& grid, const FlowState& flow, RunTime& rt,
               EquationKind e) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const double ln30 = std::log(30.0);
    const double kappa = flow.Xkappa;
    const Array3d* phiOf[4] = {nullptr, &flow.xvel, &flow.yvel, &flow.zvel};
    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            if (!hasPorousBed(grid, i, j)) continue;
            const double* L = grid.LevPorosBed.ptr(i, j);
            const double* n = grid.PorosityBed.ptr(i, j);
            const double top = L[3];
            const double area = grid.m_armap(i, j);
            double* wap = sc.wap.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            const double* kin = flow.kinen.ptr(i, j);
            const double* dz = grid.m_dist_z.ptr(i, j);

            if (e == EquationKind::Epsilon) {
                // Epsilon is fixed up to and including the cell at the top.
                double below = cellLevel(grid, i, j, 1);
                for (int k = 2; k <= Z; ++k) {
                    const double zc = cellLevel(grid, i, j, k);
                    if (zc > top) break;
                    const double h = zc - below;
                    below = zc;
                    const double kk = kin[k] < 1e-9 ? 1e-9 : kin[k];
                    wap[k] += 1e30;
                    src[k] += 1.643168e29 * std::pow(kk, 1.5) / (kappa * h);
                }
                continue;
            }

            bool topFound = false;
            for (int k = Z; k >= 2; --k) {
                const double zc = cellLevel(grid, i, j, k);
                if (!(zc < top)) continue;
                const double kk = kin[k] < 1e-9 ? 1e-9 : kin[k];
                const double V = 2.0 * area * dz[k];
                if (e == EquationKind::K) {
                    if (!topFound) {
                        // The log law of k at the top of the gravel, the
                        // cell height as the wall distance.
                        const double h = zc - cellLevel(grid, i, j, k - 1);
                        const double u = flow.xvel(i, j, k), v = flow.yvel(i, j, k),
                                     w = flow.zvel(i, j, k);
                        const double Lk = ln30 / kappa;
                        const double c = 31.62 * std::sqrt(300.0 * kk) / Lk;
                        wap[k] += 164.3 * std::sqrt(kk) * Lk / h * V;
                        src[k] += c * (u * u + v * v + w * w) / h * V;
                    } else {
                        // Inside the gravel k is held at 0.02.
                        wap[k] += 1e30;
                        src[k] += 2e28;
                    }
                } else if (!topFound) {
                    // Wall friction on the whole velocity at the gravel top.
                    wap[k] += 31.62 * std::sqrt(300.0 * kk) * kappa * area / ln30;
                } else {
                    // Quadratic resistance of the gravel, (1 - n) / n^3 as in
                    // Ergun's law, with the bed roughness as the grain size.
                    const double np = porosityAt(L, n, zc);
                    const double R = (1.0 - np) / (np * np * np + 1e-7);
                    const double phi = (*phiOf[number(e)])(i, j, k);
                    wap[k] += std::fabs(3000.0 * R * V * phi / grid.Xks(i, j));
                }
                topFound = true;
            }
        }
    });
}

}  // namespace

void pressure_source(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                     const CaseInput& in, RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    if (!isMomentum(e)) {
        log.printf("Error for pressure gradient calculation");
        fatal(log, ExitCode::NumericalStop);
    }
    if (in.MBNo > 0)
        pressureMulti(sc, grid, flow, rt, number(e));
    else
        pressureSingle(sc, grid, flow, rt, number(e));
    log.close();
}

void extra_source(SolverScratch& sc, GridState& grid, const FlowState& flow, const CaseInput& in,
                  const CaseFolder& folder, RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    if (in.FlagBedPoros != 1) {
        log.printf("Error, bed porosity attempted calcualted when\n");
        log.printf("F 7 data set not marked by P\n");
        fatal(log, ExitCode::PorosityFlag);
    }
    if (flow.Iter == 1 && e == EquationKind::U) {
        const std::optional<std::vector<PorosityRecord>> records =
            readPorosity(folder, grid, rt, log);
        if (!records) {
            log.printf("Error, cannot open file 'POROSITY' ");
            fatal(log, ExitCode::PorosityFile);
        }
        for (const PorosityRecord& r : *records)
            for (int q = 0; q < 4; ++q) {
                grid.LevPorosBed(r.i, r.j, q) = r.level[q];
                grid.PorosityBed(r.i, r.j, q) = r.porosity[q];
            }
        log.printf("Have read porosity file\n");
    }
    if (!isMomentum(e) && !isTurbulence(e)) {
        log.close();
        return;
    }

    porousBed(sc, grid, flow, rt, e);
    log.close();
}

}  // namespace tarno
