/*
 * Fills the geometry arrays of a model with the exact values of an axis-parallel box and supplies
 * repeatable numbers for test fields. The uniform overload expands its three spacings into vectors
 * and hands them to the general one. Both read the node counts from m.grid, so the counts must be
 * set and the arrays allocated first.
 */
#include "support/boxgeometry.h"

namespace tarno::test {

void setBoxGeometry(Model& m, const std::vector<double>& hx, const std::vector<double>& hy,
                    const std::vector<double>& hz) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j) {
            m.grid.m_armap(i, j) = hx[i] * hy[j];
            m.grid.dx1(i, j) = hx[i];
            m.grid.dy1(i, j) = 0.0;
            m.grid.dx2(i, j) = 0.0;
            m.grid.dy2(i, j) = hy[j];
            m.grid.m_vec_x(i, j, 0) = 1.0;
            m.grid.m_vec_x(i, j, 1) = 0.0;
            m.grid.m_vec_y(i, j, 0) = 0.0;
            m.grid.m_vec_y(i, j, 1) = 1.0;
            for (int k = 0; k <= Z + 1; ++k) {
                // The distances are half a cell, so the centres of two neighbours lie 0.5 * (hx[i]
                // + hx[i + 1]) apart.
                m.grid.m_dist_x(i, j, k) = 0.5 * hx[i];
                m.grid.m_dist_y(i, j, k) = 0.5 * hy[j];
                m.grid.m_dist_z(i, j, k) = 0.5 * hz[k];
                m.grid.m_ar_x(i, j, k) = hy[j] * hz[k];
                m.grid.m_ar_y(i, j, k) = hx[i] * hz[k];
                m.grid.m_ar_z(i, j, k) = hx[i] * hy[j];
                m.grid.m_vec_z(i, j, k, 0) = 0.0;
                m.grid.m_vec_z(i, j, k, 1) = 0.0;
                m.grid.m_vec_z(i, j, k, 2) = 1.0;
                m.grid.dz1(i, j, k) = 0.0;
                m.grid.dz2(i, j, k) = 0.0;
                m.grid.dz3(i, j, k) = hz[k];
            }
            // m_dist_z has one layer more than the k loop reaches; it repeats the size of layer Z
            // + 1.
            m.grid.m_dist_z(i, j, Z + 2) = 0.5 * hz[Z + 1];
        }
}

void setBoxGeometry(Model& m, double dx, double dy, double dz) {
    setBoxGeometry(m, std::vector<double>(m.grid.xnumber + 2, dx),
                   std::vector<double>(m.grid.ynumber + 2, dy),
                   std::vector<double>(m.grid.znumber + 2, dz));
}

double Numbers::next(double lo, double hi) {
    // 64-bit linear congruential generator; the top 53 bits give the fraction.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // Dropping 11 of 64 bits leaves 53, and the divisor is 2^53, so u lies in [0, 1) and converts
    // to double without rounding.
    const double u = static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
    return lo + (hi - lo) * u;
}

}  // namespace tarno::test
