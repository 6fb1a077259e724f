// Wall laws: the logarithmic law of the wall for rough surfaces in the cells
// that touch the bed, the side walls or an internal wall. They give the wall
// friction of the momentum equations, the production and dissipation of k in
// the log layer and the wall value of epsilon.
//
// With u* = 0.09^0.25 sqrt(k) and u / u* = ln(30 y / ks) / kappa the wall
// friction per m2 of wall is rho u* kappa / ln(30 y / ks) per unit velocity:
// c = 31.62 sqrt(300 k) kappa / L, 31.62 = sqrt(1000), 300 = 1000 sqrt(0.09).

#include <cmath>

#include "flow/flow.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/slabs.h"

namespace tarno {

namespace {

// Log-law factor ln(30 d / ks), never below 1 (roughness elements as high as
// the cell).
inline double logFactor(double d, double ks) {
    double L = std::log(30.0 * d / ks);
    if (L < 1.0) L = 1.0;
    return L;
}

// Friction factor in kg/s per m2 of wall.
inline double friction(double k, double kappa, double L) {
    return 31.62 * std::sqrt(300.0 * k) * kappa / L;
}

// Area and unit vector of the wall face of a cell in one direction; the sign
// of the flag tells which of the two faces.
struct WallFace {
    double A, nx, ny, nz;
};

inline WallFace faceI(const GridState& grid, int i, int j, int k, int flag) {
    const int n = flag == 1 ? i - 1 : i;
    return {grid.m_ar_x(n, j, k), grid.m_vec_x(n, j, 0), grid.m_vec_x(n, j, 1), 0.0};
}

inline WallFace faceJ(const GridState& grid, int i, int j, int k, int flag) {
    const int n = flag == 1 ? j - 1 : j;
    return {grid.m_ar_y(i, n, k), grid.m_vec_y(i, n, 0), grid.m_vec_y(i, n, 1), 0.0};
}

inline WallFace faceK(const GridState& grid, int i, int j, int k, int flag) {
    const int n = flag == 1 ? k - 1 : k;
    return {grid.m_ar_z(i, j, n), grid.m_vec_z(i, j, n, 0), grid.m_vec_z(i, j, n, 1),
            grid.m_vec_z(i, j, n, 2)};
}

// Momentum friction of one wall face: the centre coefficient damps the whole
// velocity, the source gives the part normal to the wall back, so the
// friction acts along the wall only.
struct Friction {
    double wap, source;
};

inline Friction momentum(double c, const WallFace& f, double u, double v, double w, int eq) {
    const double n[3] = {f.nx, f.ny, f.nz};
    const double cA = c * f.A;
    return {cA, cA * (u * f.nx + v * f.ny + w * f.nz) * n[eq - 1]};
}

// Bed values for the bottom cell of a column: the column's roughness and the
// von Karman constant damped by suspended sediment.
inline void roughness(const GridState& grid, const SedimentState& sed, const FlowState& flow, int i,
                      int j, bool bed, double& ks, double& kappa) {
    if (bed) {
        ks = grid.Xks(i, j);
        kappa = flow.Xkappa / (1.0 + 2.5 * sed.conc(i, j, 2, 0));
    } else {
        ks = flow.XksWall;
        kappa = flow.Xkappa;
    }
}

// The momentum components, k and epsilon have wall laws; p' has none.
constexpr bool hasWallLaw(EquationKind e) {
    return isMomentum(e) || isTurbulence(e);
}

[[noreturn]] void wrongEquation(LogFile& log, int eq) {
    log.printf("Error in wall, Equation = %d\n", eq);
    fatal(log, ExitCode::NumericalStop);
}

}  // namespace

// Nearest wall of every wall cell only.
void wall(SolverScratch& sc, const GridState& grid, const FlowState& flow, const SedimentState& sed,
          RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const int eq = number(e);

    if (X >= 21 && Y >= 2 && Z >= 2 && std::fabs(sc.source(21, 2, 2)) > 10000.0)
        log.printf("in wall-1, source(21,2,2)=%e\n", sc.source(21, 2, 2));

    // Each section is worked by one thread. A cell that stops the run (a
    // wall too close, an equation without wall law) is noted per section and
    // reported after all threads are done: the first in i, j, k order, as
    // the one-thread loop would have stopped there.
    int* stop = Workspace::get(sc.work.partialAt, static_cast<std::size_t>(X + 1));
    const int column = Z + 2;
    forEachI(rt, grid, 2, X, [&](int i) {
        stop[i] = -1;
        for (int j = 2; j <= Y; ++j) {
            const int* wall = grid.Wall.ptr(i, j);
            const int* wi = grid.WallI.ptr(i, j);
            const int* wj = grid.WallJ.ptr(i, j);
            const int* wk = grid.WallK.ptr(i, j);
            const double area = grid.m_armap(i, j);
            const double* distX = grid.m_dist_x.ptr(i, j);
            const double* distY = grid.m_dist_y.ptr(i, j);
            const double* distZ = grid.m_dist_z.ptr(i, j);
            const double* kinen = flow.kinen.ptr(i, j);
            const double* xvel = flow.xvel.ptr(i, j);
            const double* yvel = flow.yvel.ptr(i, j);
            const double* zvel = flow.zvel.ptr(i, j);
            double* wap = sc.wap.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                if (wall[k] == 0) continue;
                const double dI = wi[k] != 0 ? distX[k] : 1000.0;
                const double dJ = wj[k] != 0 ? distY[k] : 1000.0;
                const double dK = wk[k] != 0 ? distZ[k] : 1000.0;
                double d = dI;
                if (dJ < d) d = dJ;
                if (dK < d) d = dK;
                if (d < 1e-10 || !hasWallLaw(e)) {
                    stop[i] = j * column + k;
                    return;
                }
                double ks, kappa;
                roughness(grid, sed, flow, i, j, k == 2, ks, kappa);
                const double L = logFactor(d, ks);
                const double kin = kinen[k];
                const double c = friction(kin, kappa, L);
                const double u = xvel[k], v = yvel[k], w = zvel[k];
                const double V = 2.0 * area * distZ[k];
                if (isMomentum(e)) {
                    // On equal distances the i face wins, then the j face.
                    WallFace f;
                    if (std::fabs((d - dI) / d) < 0.0001)
                        f = faceI(grid, i, j, k, wi[k]);
                    else if (std::fabs((d - dJ) / d) < 0.0001)
                        f = faceJ(grid, i, j, k, wj[k]);
                    else
                        f = faceK(grid, i, j, k, wk[k]);
                    const Friction r = momentum(c, f, u, v, w, eq);
                    wap[k] = r.wap;
                    src[k] = r.source;
                } else if (e == EquationKind::K) {
                    // Dissipation of the log layer, linearised in k, and
                    // production by the wall shear tau = c U.
                    const double U2 = u * u + v * v + w * w;
                    wap[k] = 164.3 * std::sqrt(kin) * (L / kappa) / d * V;
                    src[k] = c * U2 / d * V;
                } else {
                    // Fixes epsilon = 0.09^0.75 k^1.5 / (kappa d).
                    wap[k] = 1e30;
                    src[k] = 1.643e29 * kin * std::sqrt(kin) / (kappa * d);
                }
            }
        }
    });
    const std::pair<int, int> mine = rankPlanes(rt, 2, X);  // this rank's sections
    for (int i = mine.first; i <= mine.second; ++i) {
        if (stop[i] < 0) continue;
        const int j = stop[i] / column, k = stop[i] % column;
        double d = grid.WallI(i, j, k) != 0 ? grid.m_dist_x(i, j, k) : 1000.0;
        if (grid.WallJ(i, j, k) != 0 && grid.m_dist_y(i, j, k) < d) d = grid.m_dist_y(i, j, k);
        if (grid.WallK(i, j, k) != 0 && grid.m_dist_z(i, j, k) < d) d = grid.m_dist_z(i, j, k);
        if (d < 1e-10) {
            log.printf("Error, too small Mdist in wall\n");
            if (e == EquationKind::K) log.printf("Mdist(%d,%d,%d,%d) = %e\n", i, j, k, eq, d);
            fatal(log, ExitCode::NumericalStop);
        }
        wrongEquation(log, eq);
    }
    log.close();
}

// Every wall of every wall cell, added up.
void wallall(SolverScratch& sc, const GridState& grid, const FlowState& flow,
             const SedimentState& sed, RunTime& rt, EquationKind e) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const int eq = number(e);

    // An equation without wall law stops the run at the first wall cell.
    if (!hasWallLaw(e)) {
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k)
                    if (grid.Wall(i, j, k) != 0) wrongEquation(log, eq);
        log.close();
        return;
    }

    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const int* wall = grid.Wall.ptr(i, j);
            double* wap = sc.wap.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                if (wall[k] != 0) {
                    wap[k] = 0.0;
                    src[k] = 0.0;
                }
        }

        for (int j = 2; j <= Y; ++j) {
            const int* wall = grid.Wall.ptr(i, j);
            const int* flags[3] = {grid.WallI.ptr(i, j), grid.WallJ.ptr(i, j),
                                   grid.WallK.ptr(i, j)};
            const double* dist[3] = {grid.m_dist_x.ptr(i, j), grid.m_dist_y.ptr(i, j),
                                     grid.m_dist_z.ptr(i, j)};
            const double area = grid.m_armap(i, j);
            double* wap = sc.wap.ptr(i, j);
            double* src = sc.source.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                if (wall[k] == 0) continue;
                double kin = flow.kinen(i, j, k);
                if (kin < 1e-9) kin = 1e-9;
                const double u = flow.xvel(i, j, k), v = flow.yvel(i, j, k), w = flow.zvel(i, j, k);
                const double V = 2.0 * area * grid.m_dist_z(i, j, k);
                for (int dir = 0; dir < 3; ++dir) {
                    const int flag = flags[dir][k];
                    if (flag == 0) continue;
                    // The w equation gets no side-wall friction.
                    if (e == EquationKind::W && dir != 2) continue;
                    const double d = dist[dir][k];
                    double ks, kappa;
                    roughness(grid, sed, flow, i, j, dir == 2 && k == 2, ks, kappa);
                    const double L = logFactor(d, ks);
                    const double c = friction(kin, kappa, L);
                    if (isMomentum(e)) {
                        const WallFace f = dir == 0   ? faceI(grid, i, j, k, flag)
                                           : dir == 1 ? faceJ(grid, i, j, k, flag)
                                                      : faceK(grid, i, j, k, flag);
                        const Friction r = momentum(c, f, u, v, w, eq);
                        wap[k] += r.wap;
                        src[k] += r.source;
                    } else if (e == EquationKind::K) {
                        const double U2 = u * u + v * v + w * w;
                        wap[k] += 164.3 * std::sqrt(kin) * (L / kappa) / d * V;
                        src[k] += c * U2 / d * V;
                    } else {
                        // Two walls: epsilon becomes the mean of the two wall values.
                        wap[k] += 1e30;
                        src[k] += 1.643168e29 * std::pow(kin, 1.5) / (kappa * d);
                    }
                }
            }
        }
    });
    log.close();
}

}  // namespace tarno
