// Base vectors of the non-orthogonal cells for the pressure-correction step,
// and the repair of the cells that lie across a multi-block joint: their
// upstream corner columns belong to the side wall of the main channel, so
// what the plain node numbering gave them is wrong and is recomputed here.

#include <cmath>
#include <string>

#include "geometry/diagonalface.h"
#include "geometry/geometry.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// Length limit of the repair: 1e-5 as a single-precision number.
constexpr double kRepairLimit = 9.999999747378752e-06;

struct Column {
    int i, j;
};

// Recomputes the partner cell (p, q) of cross-section i with its upstream
// corner columns (p-1, q) and (p-1, q-1) replaced by c and d.
void repairCell(GridState& g, LogFile& log, const char* side, int i, int p, int q, Column c,
                Column d) {
    const int Z = g.znumber;
    const Column a{p, q}, b{p, q - 1};
    auto x = [&](Column n) { return g.xval(n.i, n.j); };
    auto y = [&](Column n) { return g.yval(n.i, n.j); };

    // The caller that holds the whole model releases the arrays when the
    // stop passes it.
    auto fatalStop = [&]() {
        const std::string why = log.last();
        log.close();
        throw JointRepairStop(code(ExitCode::Geometry), why);
    };

    g.dx1(p, q) = 0.5 * (x(a) + x(b) - x(c) - x(d));
    g.dy1(p, q) = 0.5 * (y(a) + y(b) - y(c) - y(d));
    g.dx2(p, q) = 0.5 * (x(a) + x(c) - x(b) - x(d));
    g.dy2(p, q) = 0.5 * (y(a) + y(c) - y(b) - y(d));

    // The upstream face of the cell runs along the wall of the main channel;
    // for the first cell of the row the face on node line 1 as well.
    auto wallFace = [&](Column from, Column to, int jf) {
        const double dx = x(from) - x(to), dy = y(from) - y(to);
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len < kRepairLimit) {
            log.printf(" MB-met-Error for i=%d j=%d k=%d\n", i, jf, 2);
            fatalStop();
        }
        g.m_vec_y(p, jf, 0) = -dy / len;
        g.m_vec_y(p, jf, 1) = dx / len;
        return len;
    };
    const double lenQ = wallFace(a, c, q);
    const double len1 = (q == 2) ? wallFace(b, d, 1) : 0.0;

    const double* zA = g.zval.ptr(a.i, a.j);
    const double* zB = g.zval.ptr(b.i, b.j);
    const double* zC = g.zval.ptr(c.i, c.j);
    const double* zD = g.zval.ptr(d.i, d.j);
    const double dx1 = g.dx1(p, q), dy1 = g.dy1(p, q);
    const double dx2 = g.dx2(p, q), dy2 = g.dy2(p, q);
    for (int k = 2; k <= Z; ++k) {
        g.m_ar_y(p, q, k) = lenQ * 0.5 * (zA[k] + zC[k] - zA[k - 1] - zC[k - 1]);
        if (q == 2) g.m_ar_y(p, 1, k) = len1 * 0.5 * (zB[k] + zD[k] - zB[k - 1] - zD[k - 1]);
        const double dz1 =
            0.25 * (zA[k] + zB[k] + zA[k - 1] + zB[k - 1] - zC[k] - zD[k] - zC[k - 1] - zD[k - 1]);
        const double dz2 =
            0.25 * (zA[k] + zC[k] + zA[k - 1] + zC[k - 1] - zB[k] - zD[k] - zB[k - 1] - zD[k - 1]);
        const double dz3 = 0.25 * ((zA[k] - zA[k - 1]) + (zB[k] - zB[k - 1]) + (zC[k] - zC[k - 1]) +
                                   (zD[k] - zD[k - 1]));
        g.dz1(p, q, k) = dz1;
        g.dz2(p, q, k) = dz2;
        g.dz3(p, q, k) = dz3;
        g.m_dist_z(p, q, k) = 0.5 * dz3;
        g.m_dist_x(p, q, k) = 0.5 * std::sqrt(dx1 * dx1 + dy1 * dy1 + dz1 * dz1);
        g.m_dist_y(p, q, k) = 0.5 * std::sqrt(dx2 * dx2 + dy2 * dy2 + dz2 * dz2);
    }

    // Horizontal faces from the diagonals, as for the plain cells but
    // without the joint increment.
    const double d1x = x(b) - x(c), d1y = y(b) - y(c);
    const double d2x = x(a) - x(d), d2y = y(a) - y(d);
    for (int k = 1; k <= Z; ++k) {
        const DiagonalCross n = diagonalCross(d1x, d1y, zB[k] - zC[k], d2x, d2y, zA[k] - zD[k]);
        const double len = n.len;
        if (len < kRepairLimit) {
            log.printf("MultiBlock error for %s side\n", side);
            log.printf("i=%d k=%d\n", i, k);
            log.printf("ia=%d ja=%d\n", a.i, a.j);
            log.printf("ib=%d jb=%d\n", b.i, b.j);
            log.printf("ic=%d jc=%d\n", c.i, c.j);
            log.printf("id=%d jd=%d\n", d.i, d.j);
            fatalStop();
        }
        setHorizontalFace(g, p, q, k, n, len);
    }
    g.m_armap(p, q) = g.m_ar_z(p, q, 2) * g.m_vec_z(p, q, 2, 2);
}

}  // namespace

void smetric(GridState& g, const CaseInput& in, RunTime& rt, CellPlanes planes) {
    LogFile log(rt.log);
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const auto& xv = g.xval;
    const auto& yv = g.yval;

    for (int i = 2; i <= X; ++i) {
        if (!planes.formed(i)) continue;
        for (int j = 2; j <= Y; ++j) {
            g.dx1(i, j) = 0.5 * (xv(i, j) + xv(i, j - 1) - xv(i - 1, j) - xv(i - 1, j - 1));
            g.dy1(i, j) = 0.5 * (yv(i, j) + yv(i, j - 1) - yv(i - 1, j) - yv(i - 1, j - 1));
            g.dx2(i, j) = 0.5 * (xv(i, j) + xv(i - 1, j) - xv(i, j - 1) - xv(i - 1, j - 1));
            g.dy2(i, j) = 0.5 * (yv(i, j) + yv(i - 1, j) - yv(i, j - 1) - yv(i - 1, j - 1));
            const double* zA = g.zval.ptr(i, j);
            const double* zB = g.zval.ptr(i, j - 1);
            const double* zC = g.zval.ptr(i - 1, j);
            const double* zD = g.zval.ptr(i - 1, j - 1);
            double* dz1 = g.dz1.ptr(i, j);
            double* dz2 = g.dz2.ptr(i, j);
            double* dz3 = g.dz3.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                dz1[k] = 0.25 * (zA[k] + zB[k] + zA[k - 1] + zB[k - 1] - zC[k] - zD[k] - zC[k - 1] -
                                 zD[k - 1]);
                dz2[k] = 0.25 * (zA[k] + zC[k] + zA[k - 1] + zC[k - 1] - zB[k] - zD[k] - zB[k - 1] -
                                 zD[k - 1]);
                dz3[k] = 0.25 * ((zA[k] - zA[k - 1]) + (zB[k] - zB[k - 1]) + (zC[k] - zC[k - 1]) +
                                 (zD[k] - zD[k - 1]));
            }
        }
    }

    if (in.MBNo > 0) {
        // A repair reads the columns of sections i and i - 1 and writes
        // the partner's plane.
        auto held = [&planes](int i, int p) { return planes.formed(i) && planes.kept(p); };
        for (int i = 2; i <= X; ++i) {
            const int p1 = g.Pj1MultiBlock(i, 0), q1 = g.Pj1MultiBlock(i, 1);
            if (p1 != 0 && held(i, p1)) {
                log.printf("MB setup for right side, Pj1(%d)=%d,%d\n", i, p1, q1);
                repairCell(g, log, "right", i, p1, q1, Column{i, 1}, Column{i - 1, 1});
            }
            const int p2 = g.Pj2MultiBlock(i, 0), q2 = g.Pj2MultiBlock(i, 1);
            if (p2 != 0 && held(i, p2)) {
                log.printf("MB setup for left side, Pj2(%d)=%d,%d\n", i, p2, q2);
                repairCell(g, log, "left", i, p2, q2, Column{i - 1, Y}, Column{i, Y});
            }
        }
    }
    log.close();
}

}  // namespace tarno
