#include "flow/wallflags.h"

#include "model/slabs.h"

namespace tarno {

void zeroWallCoefficients(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    forEachI(m, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const int* wi = m.grid.WallI.ptr(i, j);
            const int* wj = m.grid.WallJ.ptr(i, j);
            const int* wk = m.grid.WallK.ptr(i, j);
            double* ae = m.scratch.ae.ptr(i, j);
            double* aw = m.scratch.aw.ptr(i, j);
            double* as = m.scratch.as.ptr(i, j);
            double* an = m.scratch.an.ptr(i, j);
            double* wab = m.scratch.wab.ptr(i, j);
            double* wat = m.scratch.wat.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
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

void zeroWallFluxes(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    // Section i closes its own faces i and, for a wall on the low face of
    // section i + 1, that face too; section 2 also closes face 1. So every
    // face has one writer.
    forEachI(m, 2, X, [&](int i) {
        for (int j = 2; j <= Y; ++j) {
            const int* wi = m.grid.WallI.ptr(i, j);
            const int* wiNext = i < X ? m.grid.WallI.ptr(i + 1, j) : nullptr;
            const int* wj = m.grid.WallJ.ptr(i, j);
            const int* wk = m.grid.WallK.ptr(i, j);
            double* f1m = m.flow.flow1.ptr(i - 1, j);
            double* f1 = m.flow.flow1.ptr(i, j);
            double* f2m = m.flow.flow2.ptr(i, j - 1);
            double* f2 = m.flow.flow2.ptr(i, j);
            double* f3 = m.flow.flow3.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                if (i == 2 && wi[k] == 1) f1m[k] = 0.0;
                if (wi[k] == -1 || (wiNext && wiNext[k] == 1)) f1[k] = 0.0;
                if (wj[k] == 1) f2m[k] = 0.0;
                if (wj[k] == -1) f2[k] = 0.0;
                if (wk[k] == 1) f3[k - 1] = 0.0;
                if (wk[k] == -1) f3[k] = 0.0;
            }
        }
    });
}

}  // namespace tarno
