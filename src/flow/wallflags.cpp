/*
 * Cuts the coupling and the mass flux of interior cells at their wall faces, reading the signs in
 * WallI, WallJ and WallK. Coefficients belong to a cell, so each section clears its own; a flux is
 * shared by the two cells at a face, so the i faces need a rule on which section writes them.
 */
#include "flow/wallflags.h"

#include "model/slabs.h"

namespace tarno {

void zeroWallCoefficients(SolverScratch& sc, const GridState& grid, RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    forEachI(rt, grid, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const int* wi = grid.WallI.ptr(i, j);
            const int* wj = grid.WallJ.ptr(i, j);
            const int* wk = grid.WallK.ptr(i, j);
            double* ae = sc.ae.ptr(i, j);
            double* aw = sc.aw.ptr(i, j);
            double* as = sc.as.ptr(i, j);
            double* an = sc.an.ptr(i, j);
            double* wab = sc.wab.ptr(i, j);
            double* wat = sc.wat.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                // Only this cell's link is cut; the cell across the wall keeps its coefficient
                // unless its own flag marks the face.
                if (wi[k] == 1) ae[k] = 0.0;
                if (wi[k] == -1) aw[k] = 0.0;
                if (wj[k] == 1) as[k] = 0.0;
                if (wj[k] == -1) an[k] = 0.0;
                if (wk[k] == 1) wab[k] = 0.0;
                if (wk[k] == -1) wat[k] = 0.0;
            }
        }
    });
}

void zeroWallFluxesOf(FlowState& flow, const GridState& grid, int i) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    for (int j = 2; j <= Y; ++j) {
        const int* wi = grid.WallI.ptr(i, j);
        // Null for the last section, so flags of section X + 1 are not read.
        const int* wiNext = i < X ? grid.WallI.ptr(i + 1, j) : nullptr;
        const int* wj = grid.WallJ.ptr(i, j);
        const int* wk = grid.WallK.ptr(i, j);
        double* f1m = flow.flow1.ptr(i - 1, j);
        double* f1 = flow.flow1.ptr(i, j);
        double* f2m = flow.flow2.ptr(i, j - 1);
        double* f2 = flow.flow2.ptr(i, j);
        double* f3 = flow.flow3.ptr(i, j);
        for (int k = 2; k <= Z; ++k) {
            // No section below 2 is worked, so face 1 is closed here.
            if (i == 2 && wi[k] == 1) f1m[k] = 0.0;
            // With WallI = 1 in section 5, face 4 is zeroed by section 4 through wiNext, not by
            // section 5, which may run on another thread.
            if (wi[k] == -1 || (wiNext && wiNext[k] == 1)) f1[k] = 0.0;
            // Faces j - 1 and k - 1 lie in the same section, so they need no look-ahead.
            if (wj[k] == 1) f2m[k] = 0.0;
            if (wj[k] == -1) f2[k] = 0.0;
            if (wk[k] == 1) f3[k - 1] = 0.0;
            if (wk[k] == -1) f3[k] = 0.0;
        }
    }
}

void zeroWallFluxes(FlowState& flow, const GridState& grid, RunTime& rt) {
    forEachI(rt, grid, 2, grid.xnumber, [&](int i) { zeroWallFluxesOf(flow, grid, i); });
}

}  // namespace tarno
