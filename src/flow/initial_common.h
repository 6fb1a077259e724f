#pragma once
// Steps the open-channel and the tunnel start share: the blocked columns, the
// replay of an earlier bed log, the boundary layers of the grid, the direction
// of the inflow velocities and the clearing of the other components.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "flow/flow.h"
#include "geometry/geometry.h"
#include "model/log.h"
#include "model/model.h"

namespace tarno::initfield {

// Calls f(i, j) for every column of the blocked region of G 2. Without a G 2
// data set the corners are all 0 and there is no region; the range is kept
// inside the arrays whatever the corners hold.
template <class F>
void forBlockedColumns(const Model& m, F f) {
    if (m.input.iblok1 < 1 || m.input.jblok1 < 1) return;
    const int i2 = std::min(m.input.iblok2, m.grid.xnumber + 1);
    const int j2 = std::min(m.input.jblok2, m.grid.ynumber + 1);
    for (int i = m.input.iblok1; i <= i2; ++i)
        for (int j = m.input.jblok1; j <= j2; ++j) f(i, j);
}

// kblok: 1 for an open column, 0 in the blocked region.
inline void setBlockedColumns(Model& m) {
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j) m.grid.kblok(i, j) = 1;
    forBlockedColumns(m, [&](int i, int j) { m.grid.kblok(i, j) = 0; });
}

// Horizontal distance between nodes (i1, j1) and (i2, j2).
inline double planDistance(const Model& m, int i1, int j1, int i2, int j2) {
    const double dx = m.grid.xval(i1, j1) - m.grid.xval(i2, j2);
    const double dy = m.grid.yval(i1, j1) - m.grid.yval(i2, j2);
    return std::sqrt(dx * dx + dy * dy);
}

// Cell geometry of the grid as it now stands; when the caller's replay moves
// the bed the way an earlier run moved it, the geometry is computed once
// more. True when the bed was moved: the section values found on the grid
// before then no longer fit it.
inline bool geometryWithBedLog(Model& m, const BedLogReplay& replay) {
    metric(m);
    if (!replay || !replay(m)) return false;
    metric(m);
    return true;
}

// The boundary layers i = 0 and i = X+1 of the node levels repeat the first
// and the last node line.
inline void copyGridEnds(Model& m) {
    const int X = m.grid.xnumber;
    for (int j = 1; j <= m.grid.ynumber; ++j)
        for (int k = 1; k <= m.grid.znumber; ++k) {
            m.grid.zval(0, j, k) = m.grid.zval(1, j, k);
            m.grid.zval(X + 1, j, k) = m.grid.zval(X, j, k);
        }
}

// True when the run letters will read a result file: the fields then come
// from there.
inline bool runReadsResult(const Model& m) {
    for (int c = 0; c < 10; ++c)
        if (m.input.run[c] == 'R') return true;
    return false;
}

// Turns the inflow velocities of layer i = 1 along the grid line from node
// (1, j) to node (2, j): (m_vec_y[1], -m_vec_y[0]) is the unit vector of that
// line, m_vec_y being its normal.
inline void alignInflow(Model& m) {
    if (m.input.FlagInflowDirection != 0) return;
    for (int j = 2; j <= m.grid.ynumber; ++j) {
        const double nx = m.grid.m_vec_y(2, j, 0), ny = m.grid.m_vec_y(2, j, 1);
        double* u = m.flow.xvel.ptr(1, j);
        double* v = m.flow.yvel.ptr(1, j);
        for (int k = 2; k <= m.grid.znumber; ++k) {
            v[k] = -u[k] * nx;
            u[k] = u[k] * ny;
        }
    }
}

// After the last section: the outflow layer repeats the last section, the
// inflow velocities are turned along the grid lines.
inline void finishSections(Model& m, LogFile& log) {
    m.flow.radius(m.grid.xnumber + 1) = m.flow.radius(m.grid.xnumber);
    m.flow.grade(m.grid.xnumber + 1) = m.flow.grade(m.grid.xnumber);
    alignInflow(m);
    log.printf("After fifth loop\n");
}

// Shear velocity sqrt(g R S) of cross-section i; a negative slope or radius
// is reported.
inline double sectionShearVelocity(const Model& m, LogFile& log, int i) {
    if (m.flow.grade(i) < 0.0) log.printf("negative grade for i=%d\n", i);
    if (m.flow.radius(i) < 0.0) log.printf("negative radius for i=%d\n", i);
    return std::sqrt(m.flow.radius(i) * m.flow.grade(i) * 9.81);
}

// The first field has no vertical and, apart from the inflow layer, no lateral
// velocity; nothing flows in the blocked region.
inline void clearCrossComponents(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            double* w = m.flow.zvel.ptr(i, j);
            double* v = m.flow.yvel.ptr(i, j);
            for (int k = 1; k <= Z + 1; ++k) {
                w[k] = 0.0;
                if (i >= 2) v[k] = 0.0;
            }
        }
    forBlockedColumns(m, [&](int i, int j) {
        double* u = m.flow.xvel.ptr(i, j);
        for (int k = 2; k <= Z; ++k) u[k] = 0.0;
    });
}

}  // namespace tarno::initfield
