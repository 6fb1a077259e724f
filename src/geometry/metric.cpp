// Cell geometry of the control volumes: half cell lengths, face areas and
// unit normals, plan areas of the columns and the height of the bed cell's
// centre, all from the node coordinates. The grid is built of vertical node
// columns, so x and y of a node depend on (i, j) only and its level on
// (i, j, k).

#include <algorithm>
#include <cmath>

#include "geometry/diagonalface.h"
#include "geometry/geometry.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// Horizontal faces shorter than this (in the length of the diagonals' cross
// product) have no direction; the grid is broken.
constexpr double kFaceLimit = 1e-10;

}  // namespace

void metric(GridState& grid, const CaseInput& in, RunTime& rt, CellPlanes planes) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    {
        LogFile log(rt.log);
        note(rt, {.what = Note::MetricStart});
        show(rt);
        log.printf(" In metric \n\n");
    }

    // The bed height, the cell heights and the plan areas are overwritten
    // below for every interior cell; the rest starts from zero.
    auto zero = [&planes](auto& a) {
        if (planes.all()) return a.fill(0.0);
        for (int i = 0; i < a.extent(0); ++i)
            if (planes.kept(i)) std::fill_n(a.data() + i * a.stride(0), a.stride(0), 0.0);
    };
    zero(grid.m_dist_x);
    zero(grid.m_dist_y);
    zero(grid.m_ar_x);
    zero(grid.m_ar_y);
    zero(grid.m_ar_z);
    zero(grid.m_vec_x);
    zero(grid.m_vec_y);
    zero(grid.m_vec_z);

    // Node line 0 mirrors the inflow node line.
    for (int j = 0; j <= Y + 1; ++j) {
        const double* z1 = grid.zval.ptr(1, j);
        double* z0 = grid.zval.ptr(0, j);
        for (int k = 0; k <= Z + 1; ++k) z0[k] = z1[k];
    }

    {
        LogFile log(rt.log);
        note(rt, {.what = Note::MetricInitDone});
        show(rt);
        log.printf(" After initiation loop \n\n");
    }
    LogFile log(rt.log);

    const auto& xv = grid.xval;
    const auto& yv = grid.yval;

    // Height of the bed cell's centre above the bed: half the mean height of
    // the cell between node levels 1 and 2.
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            double s = 0.0;
            for (int a = i - 1; a <= i; ++a)
                for (int b = j - 1; b <= j; ++b) s += grid.zval(a, b, 2) - grid.zval(a, b, 1);
            grid.blevel(i, j) = 0.125 * s;
        }
    }

    // Half cell lengths. Along i and j the length follows the sloping mid
    // line of the cell, so a tilted bed lengthens the cell.
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            const double dxi =
                0.5 * ((xv(i, j) - xv(i - 1, j)) + (xv(i, j - 1) - xv(i - 1, j - 1)));
            const double dyi =
                0.5 * ((yv(i, j) - yv(i - 1, j)) + (yv(i, j - 1) - yv(i - 1, j - 1)));
            const double dxj =
                0.5 * ((xv(i, j) - xv(i, j - 1)) + (xv(i - 1, j) - xv(i - 1, j - 1)));
            const double dyj =
                0.5 * ((yv(i, j) - yv(i, j - 1)) + (yv(i - 1, j) - yv(i - 1, j - 1)));
            const double* zA = grid.zval.ptr(i, j);          // (i, j)
            const double* zB = grid.zval.ptr(i, j - 1);      // (i, j-1)
            const double* zC = grid.zval.ptr(i - 1, j);      // (i-1, j)
            const double* zD = grid.zval.ptr(i - 1, j - 1);  // (i-1, j-1)
            double* distX = grid.m_dist_x.ptr(i, j);
            double* distY = grid.m_dist_y.ptr(i, j);
            double* distZ = grid.m_dist_z.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                const double dzi = 0.25 * ((zA[k] - zC[k]) + (zA[k - 1] - zC[k - 1]) +
                                           (zB[k] - zD[k]) + (zB[k - 1] - zD[k - 1]));
                const double dzj = 0.25 * ((zA[k] - zB[k]) + (zA[k - 1] - zB[k - 1]) +
                                           (zC[k] - zD[k]) + (zC[k - 1] - zD[k - 1]));
                distX[k] = 0.5 * std::sqrt(dxi * dxi + dyi * dyi + dzi * dzi);
                distY[k] = 0.5 * std::sqrt(dxj * dxj + dyj * dyj + dzj * dzj);
                distZ[k] = 0.5 * 0.25 *
                           ((zA[k] - zA[k - 1]) + (zB[k] - zB[k - 1]) + (zC[k] - zC[k - 1]) +
                            (zD[k] - zD[k - 1]));
            }
        }
    }

    // Vertical faces: horizontal base length times the mean height of the
    // two vertical edges.
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 1; j <= Y; ++j) {
            const double base = std::hypot(xv(i, j) - xv(i - 1, j), yv(i, j) - yv(i - 1, j));
            const double* zA = grid.zval.ptr(i, j);
            const double* zC = grid.zval.ptr(i - 1, j);
            double* ar = grid.m_ar_y.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                ar[k] = base * 0.5 * (zA[k] + zC[k] - zA[k - 1] - zC[k - 1]);
        }
    }
    for (int i = 1; i <= X; ++i) {
        if (!planes.kept(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            const double base = std::hypot(xv(i, j) - xv(i, j - 1), yv(i, j) - yv(i, j - 1));
            const double* zA = grid.zval.ptr(i, j);
            const double* zB = grid.zval.ptr(i, j - 1);
            double* ar = grid.m_ar_x.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                ar[k] = base * 0.5 * (zA[k] + zB[k] - zA[k - 1] - zB[k - 1]);
        }
    }

    // Horizontal faces: half the cross product of the diagonals gives the
    // area of the (possibly warped) quadrilateral and its normal.
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        // The column just downstream of a joint line gets a slightly larger
        // face, which keeps the face usable where the joint folds the grid.
        int joints = 0;
        for (int b = 1; b <= in.MBNo; ++b)
            if (in.MBSkjot[b] == i - 1) ++joints;
        for (int j = 2; j <= Y; ++j) {
            const double d1x = xv(i, j - 1) - xv(i - 1, j);
            const double d1y = yv(i, j - 1) - yv(i - 1, j);
            const double d2x = xv(i, j) - xv(i - 1, j - 1);
            const double d2y = yv(i, j) - yv(i - 1, j - 1);
            const double* zA = grid.zval.ptr(i, j);
            const double* zB = grid.zval.ptr(i, j - 1);
            const double* zC = grid.zval.ptr(i - 1, j);
            const double* zD = grid.zval.ptr(i - 1, j - 1);
            for (int k = 1; k <= Z; ++k) {
                const DiagonalCross c =
                    diagonalCross(d1x, d1y, zB[k] - zC[k], d2x, d2y, zA[k] - zD[k]);
                double len = c.len;
                for (int b = 0; b < joints; ++b) len += 1e-5;
                if (len < kFaceLimit) {
                    log.printf(" Error in kvtmetric-44 for i=%d j=%d k=%d\n", i, j, k);
                    fatal(log, ExitCode::Limits);
                }
                setHorizontalFace(grid, i, j, k, c, len);
            }
        }
    }
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 2; j <= Y; ++j)
            grid.m_armap(i, j) = grid.m_ar_z(i, j, 2) * grid.m_vec_z(i, j, 2, 2);
    }

    // Horizontal normals of the vertical faces. Two nodes on the same spot
    // leave the face without a direction: the geometry stays incomplete and
    // the caller goes on.
    auto degenerate = [&](int i, int j) {
        note(rt, {.what = Note::MetricError, .i = i, .j = j, .k = Z + 1});
        log.printf(" Error for i=%d j=%d k=%d\n", i, j, Z + 1);
        log.close();
        show(rt);
    };
    for (int i = 1; i <= X; ++i) {
        if (!planes.kept(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            const double dx = xv(i, j) - xv(i, j - 1);
            const double dy = yv(i, j) - yv(i, j - 1);
            const double len = std::sqrt(dx * dx + dy * dy);
            if (len < kFaceLimit) return degenerate(i, j);
            grid.m_vec_x(i, j, 0) = dy / len;
            grid.m_vec_x(i, j, 1) = -dx / len;
        }
    }
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 1; j <= Y; ++j) {
            const double dx = xv(i, j) - xv(i - 1, j);
            const double dy = yv(i, j) - yv(i - 1, j);
            const double len = std::sqrt(dx * dx + dy * dy);
            if (len < kFaceLimit) return degenerate(i, j);
            grid.m_vec_y(i, j, 0) = -dy / len;
            grid.m_vec_y(i, j, 1) = dx / len;
        }
    }

    note(rt, {.what = Note::MetricLoopDone});
    show(rt);

    // Boundary layers take the values of their interior neighbours.
    for (int j = 2; j <= Y; ++j) {
        for (int k = 2; k <= Z; ++k) {
            grid.m_dist_z(1, j, k) = grid.m_dist_z(2, j, k);
            grid.m_dist_z(X + 1, j, k) = grid.m_dist_z(X, j, k);
            grid.m_dist_x(1, j, k) = grid.m_dist_x(0, j, k) = grid.m_dist_x(2, j, k);
        }
        grid.blevel(1, j) = grid.blevel(2, j);
        grid.blevel(X + 1, j) = grid.blevel(X, j);
    }
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            double* dz = grid.m_dist_z.ptr(i, j);
            dz[0] = dz[1] = dz[2];
            dz[Z + 1] = dz[Z + 2] = dz[Z];
        }
    }
    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int k = 2; k <= Z; ++k) {
            grid.m_dist_y(i, 1, k) = grid.m_dist_y(i, 2, k);
            grid.m_dist_y(i, Y + 1, k) = grid.m_dist_y(i, Y, k);
        }
    }

    log.printf("End of metric routine\n");
    log.close();
}

}  // namespace tarno
