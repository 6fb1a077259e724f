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
void forBlockedColumns(const CaseInput& in, const GridState& g, F f) {
    if (in.iblok1 < 1 || in.jblok1 < 1) return;
    const int i2 = std::min(in.iblok2, g.xnumber + 1);
    const int j2 = std::min(in.jblok2, g.ynumber + 1);
    for (int i = in.iblok1; i <= i2; ++i)
        for (int j = in.jblok1; j <= j2; ++j) f(i, j);
}

// kblok: 1 for an open column, 0 in the blocked region.
inline void setBlockedColumns(const CaseInput& in, GridState& g) {
    for (int i = 0; i <= g.xnumber + 1; ++i)
        for (int j = 0; j <= g.ynumber + 1; ++j) g.kblok(i, j) = 1;
    forBlockedColumns(in, g, [&](int i, int j) { g.kblok(i, j) = 0; });
}

// Horizontal distance between nodes (i1, j1) and (i2, j2).
inline double planDistance(const GridState& g, int i1, int j1, int i2, int j2) {
    const double dx = g.xval(i1, j1) - g.xval(i2, j2);
    const double dy = g.yval(i1, j1) - g.yval(i2, j2);
    return std::sqrt(dx * dx + dy * dy);
}

// Cell geometry of the grid as it now stands; when the caller's replay moves
// the bed the way an earlier run moved it, the geometry is computed once
// more. True when the bed was moved: the section values found on the grid
// before then no longer fit it.
inline bool geometryWithBedLog(GridState& g, const CaseInput& in, RunTime& rt,
                               const BedLogReplay& replay) {
    metric(g, in, rt);
    if (!replay || !replay()) return false;
    metric(g, in, rt);
    return true;
}

// The boundary layers i = 0 and i = X+1 of the node levels repeat the first
// and the last node line.
inline void copyGridEnds(GridState& g) {
    const int X = g.xnumber;
    for (int j = 1; j <= g.ynumber; ++j)
        for (int k = 1; k <= g.znumber; ++k) {
            g.zval(0, j, k) = g.zval(1, j, k);
            g.zval(X + 1, j, k) = g.zval(X, j, k);
        }
}

// True when the run letters will read a result file: the fields then come
// from there.
inline bool runReadsResult(const CaseInput& in) {
    for (int c = 0; c < 10; ++c)
        if (in.run[c] == 'R') return true;
    return false;
}

// Turns the inflow velocities of layer i = 1 along the grid line from node
// (1, j) to node (2, j): (m_vec_y[1], -m_vec_y[0]) is the unit vector of that
// line, m_vec_y being its normal.
inline void alignInflow(const CaseInput& in, const GridState& g, FlowState& fl) {
    if (in.FlagInflowDirection != 0) return;
    for (int j = 2; j <= g.ynumber; ++j) {
        const double nx = g.m_vec_y(2, j, 0), ny = g.m_vec_y(2, j, 1);
        double* u = fl.xvel.ptr(1, j);
        double* v = fl.yvel.ptr(1, j);
        for (int k = 2; k <= g.znumber; ++k) {
            v[k] = -u[k] * nx;
            u[k] = u[k] * ny;
        }
    }
}

// After the last section: the outflow layer repeats the last section, the
// inflow velocities are turned along the grid lines.
inline void finishSections(const CaseInput& in, const GridState& g, FlowState& fl, LogFile& log) {
    fl.radius(g.xnumber + 1) = fl.radius(g.xnumber);
    fl.grade(g.xnumber + 1) = fl.grade(g.xnumber);
    alignInflow(in, g, fl);
    log.printf("After fifth loop\n");
}

// Shear velocity sqrt(g R S) of cross-section i; a negative slope or radius
// is reported.
inline double sectionShearVelocity(const FlowState& fl, LogFile& log, int i) {
    if (fl.grade(i) < 0.0) log.printf("negative grade for i=%d\n", i);
    if (fl.radius(i) < 0.0) log.printf("negative radius for i=%d\n", i);
    return std::sqrt(fl.radius(i) * fl.grade(i) * 9.81);
}

// The first field has no vertical and, apart from the inflow layer, no lateral
// velocity; nothing flows in the blocked region.
inline void clearCrossComponents(const CaseInput& in, const GridState& g, FlowState& fl) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            double* w = fl.zvel.ptr(i, j);
            double* v = fl.yvel.ptr(i, j);
            for (int k = 1; k <= Z + 1; ++k) {
                w[k] = 0.0;
                if (i >= 2) v[k] = 0.0;
            }
        }
    forBlockedColumns(in, g, [&](int i, int j) {
        double* u = fl.xvel.ptr(i, j);
        for (int k = 2; k <= Z; ++k) u[k] = 0.0;
    });
}

}  // namespace tarno::initfield
