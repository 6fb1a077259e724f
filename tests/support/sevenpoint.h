#pragma once
// The seven-point system of a flow equation written out cell by cell, the
// plain reference the solvers and the block correction are held against:
//   wap f(P) = ae f(i-1) + aw f(i+1) + as f(j-1) + an f(j+1)
//            + wab f(k-1) + wat f(k+1) + source,
// with the partner cell of the joint tables in place of a neighbour across a
// joint.

#include "model/model.h"

namespace tarno::test {

// The value of neighbour (di, dj, dk) of cell (i, j, k) of the field f as the solvers
// see it: the partner cell of the joint tables where one couples the cell.
inline double neighbour(const Model& m, const Array3d& f, int i, int j, int k, int di, int dj,
                        int dk) {
    if (m.input.MBNo > 0) {
        if (di == -1 && m.grid.Pi1MultiBlock(i, j, 0) != 0)
            return f(m.grid.Pi1MultiBlock(i, j, 0), m.grid.Pi1MultiBlock(i, j, 1), k);
        if (dj == -1 && j == 2 && m.grid.Pj1MultiBlock(i, 0) != 0)
            return f(m.grid.Pj1MultiBlock(i, 0), m.grid.Pj1MultiBlock(i, 1), k);
        if (dj == 1 && j == m.grid.ynumber && m.grid.Pj2MultiBlock(i, 0) != 0)
            return f(m.grid.Pj2MultiBlock(i, 0), m.grid.Pj2MultiBlock(i, 1), k);
    }
    return f(i + di, j + dj, k + dk);
}

// Sum of the six neighbour terms and the source of one cell.
inline double rhs(const Model& m, const Array3d& f, int i, int j, int k) {
    return m.scratch.ae(i, j, k) * neighbour(m, f, i, j, k, -1, 0, 0) +
           m.scratch.aw(i, j, k) * neighbour(m, f, i, j, k, 1, 0, 0) +
           m.scratch.as(i, j, k) * neighbour(m, f, i, j, k, 0, -1, 0) +
           m.scratch.an(i, j, k) * neighbour(m, f, i, j, k, 0, 1, 0) +
           m.scratch.wab(i, j, k) * neighbour(m, f, i, j, k, 0, 0, -1) +
           m.scratch.wat(i, j, k) * neighbour(m, f, i, j, k, 0, 0, 1) + m.scratch.source(i, j, k);
}

}  // namespace tarno::test
