// Bed-slope factor on the critical shear stress: grains on a bed that falls
// along the near-bed flow start to move earlier, grains moving uphill later.

#include <cmath>

#include "model/log.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

void bedslope_corr(SedimentState& sed, const GridState& grid, const FlowState& flow, RunTime& rt) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber;
    const SedimentPlanes P(rt, grid);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y && P.works(i); ++j) {
            // Slopes of the bed face from its unit normal.
            const double nx = grid.m_vec_z(i, j, 1, 0), ny = grid.m_vec_z(i, j, 1, 1),
                         nz = grid.m_vec_z(i, j, 1, 2);
            const double sx = nx / (nz + 1e-10), sy = ny / (nz + 1e-10);
            const double u = flow.xvel(i, j, 2), v = flow.yvel(i, j, 2);
            const double s = std::sqrt(u * u + v * v);
            const double ex = u / (s + 1e-10), ey = v / (s + 1e-10);
            // Positive when the bed falls in the flow direction.
            const double a = sx * ex + sy * ey;
            const double c = 1.0 / std::sqrt(1.0 + a * a);
            sed.bedslope_correction(i, j) = a > 1e-20 ? c : 1.0 / (c + 1e-10);
        }
    for (int j = 2; j <= Y; ++j) {
        sed.bedslope_correction(1, j) = sed.bedslope_correction(2, j);
        sed.bedslope_correction(X + 1, j) = sed.bedslope_correction(X, j);
    }
    log.close();
}

}  // namespace tarno
