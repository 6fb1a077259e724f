#pragma once
// A horizontal face of a cell from its two diagonals: half their cross
// product is the area of the (possibly warped) quadrilateral, along its
// normal. Shared by the plain cells and the cells repaired across a joint.

#include <cmath>

#include "model/model.h"

namespace tarno {

// The cross product d1 x d2 of the diagonals and its length (twice the area).
struct DiagonalCross {
    double nx, ny, nz, len;
};

inline DiagonalCross diagonalCross(double d1x, double d1y, double d1z, double d2x, double d2y,
                                   double d2z) {
    const double nx = d1y * d2z - d1z * d2y;
    const double ny = d1z * d2x - d1x * d2z;
    const double nz = d1x * d2y - d1y * d2x;
    return {nx, ny, nz, std::sqrt(nx * nx + ny * ny + nz * nz)};
}

// Stores the face of level k of cell (i, j): area len / 2 and the unit normal
// of the cross product, divided by len.
inline void setHorizontalFace(GridState& grid, int i, int j, int k, const DiagonalCross& c,
                              double len) {
    grid.m_ar_z(i, j, k) = 0.5 * len;
    grid.m_vec_z(i, j, k, 0) = c.nx / len;
    grid.m_vec_z(i, j, k, 1) = c.ny / len;
    grid.m_vec_z(i, j, k, 2) = c.nz / len;
}

}  // namespace tarno
