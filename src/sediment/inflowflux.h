#pragma once
// Sediment carried through the inflow face of the model.

#include "model/model.h"

namespace tarno {

// Volume flux of grains of class l (m3/s) through the inflow face i = 1,
// summed over the cells j = 2..ynumber, k = k0..znumber: concentration times
// the water flux normal to the face.
inline double inflowGrainFlux(const SedimentState& sed, const GridState& grid,
                              const FlowState& flow, int l, int k0) {
    double F = 0.0;
    for (int j = 2; j <= grid.ynumber; ++j) {
        const double vx = grid.m_vec_x(1, j, 0), vy = grid.m_vec_x(1, j, 1);
        for (int k = k0; k <= grid.znumber; ++k)
            F += sed.conc(1, j, k, l) * grid.m_ar_x(1, j, k) *
                 (flow.xvel(1, j, k) * vx + flow.yvel(1, j, k) * vy);
    }
    return F;
}
inline double inflowGrainFlux(const Model& m, int l, int k0) {
    return inflowGrainFlux(m.sediment, m.grid, m.flow, l, k0);
}

}  // namespace tarno
