// The column view of the coefficients: element k of each run is the
// coefficient of cell (i, j, k), written through and read back; the second
// neighbours exist only with the arrays of the second-order scheme.

#include "model/stencil.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace tarno {
namespace {

TEST(Stencil, RunsOfTheColumn) {
    for (int second : {0, 1}) {
        SCOPED_TRACE(second);
        Model m;
        m.input.sou[5] = second;
        test::makeBoxModel(m, 5, 4, 6, 1.0, 1.0, 1.0);
        Array3d* runs[] = {&m.scratch.ae,  &m.scratch.aw,     &m.scratch.an,
                           &m.scratch.as,  &m.scratch.wat,    &m.scratch.wab,
                           &m.scratch.wap, &m.scratch.source, &m.scratch.invAP};
        const Stencil s(m.scratch, 3, 2);
        double* const view[] = {s.ae, s.aw, s.an, s.as, s.wat, s.wab, s.wap, s.source, s.invAP};
        for (int n = 0; n < 9; ++n)
            for (int k = 0; k <= m.grid.znumber + 1; ++k) {
                view[n][k] = 10.0 * n + k;
                EXPECT_EQ((*runs[n])(3, 2, k), 10.0 * n + k) << n << " " << k;
            }
        const ConstStencil c(m.scratch, 3, 2);
        EXPECT_EQ(c.wap[4], m.scratch.wap(3, 2, 4));
        const double* const far[] = {c.aee, c.aww, c.ann, c.ass, c.att, c.abb};
        const Array3d* farRuns[] = {&m.scratch.aee, &m.scratch.aww, &m.scratch.ann,
                                    &m.scratch.ass, &m.scratch.att, &m.scratch.abb};
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(farRuns[n]->exists(), second == 1);
            EXPECT_EQ(far[n], second == 1 ? farRuns[n]->ptr(3, 2) : nullptr) << n;
        }
    }
}

}  // namespace
}  // namespace tarno
