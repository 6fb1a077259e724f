// Partner tables of a multi-block grid. The first cross-section of a side
// branch (the node line after the joint) is attached cell by cell to the
// cells along one side wall of the main channel: branch cell (s, j) faces
// the wall cell of main cross-section t + j - 2 on side j = 1, or of
// |t| + ynumber - j on side j = ynumber + 1 (the branch then runs the other
// way along the wall).

#include <cstdlib>

#include "geometry/geometry.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

void MultiBlockInit(GridState& grid, const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    if (in.MBNo < 1) {
        log.printf("MBNO = %d", in.MBNo);
        fatal(log, ExitCode::Input);
    }
    log.printf("Multi-block initiation of %d blocks\n", in.MBNo);

    const int X = grid.xnumber, Y = grid.ynumber;
    auto& pi1 = grid.Pi1MultiBlock;
    auto& pj1 = grid.Pj1MultiBlock;
    auto& pj2 = grid.Pj2MultiBlock;

    for (int i = 2; i <= X; ++i) {
        pj1(i, 0) = pj1(i, 1) = 0;
        pj2(i, 0) = pj2(i, 1) = 0;
        for (int j = 2; j <= Y; ++j) {
            pi1(i, j, 0) = pi1(i, j, 1) = 0;
            grid.MutBlock(i, j) = 1;
        }
    }

    for (int b = 1; b <= in.MBNo; ++b) {
        const int s = in.MBSkjot[b] + 1;
        const int t = in.MBStart[b];
        // The branch and the wall cells it faces must be interior
        // cross-sections, or the tables would point outside the grid.
        const int first = std::abs(t), last = std::abs(t) + Y - 2;
        if (s < 2 || s > X || first < 2 || last > X) {
            log.printf(
                "Error in W 3: joint %d at node line %d with start %d faces cross-sections "
                "%d to %d, outside 2 to %d\n",
                b, in.MBSkjot[b], t, first, last, X);
            fatal(log, ExitCode::Input);
        }
        for (int j = 2; j <= Y; ++j) {
            if (t >= 0) {
                const int ip = t + j - 2;
                pi1(s, j, 0) = ip;
                pi1(s, j, 1) = 2;
                pj1(ip, 0) = s;
                pj1(ip, 1) = j;
            } else {
                const int ip = Y - t - j;
                pi1(s, j, 0) = ip;
                pi1(s, j, 1) = Y;
                pj2(ip, 0) = s;
                pj2(ip, 1) = j;
            }
        }
    }

    for (int i = 2; i <= X; ++i) {
        if (pj1(i, 0) != 0) grid.MutBlock(i, 2) = 0;
        if (pj2(i, 0) != 0) grid.MutBlock(i, Y) = 0;
        for (int j = 2; j <= Y; ++j)
            if (pi1(i, j, 0) != 0) grid.MutBlock(i, j) = 0;
    }

    // The two directions of the tables must agree. A later joint that
    // overwrites the entries of an earlier one shows up here.
    auto fail = [&]() { fatal(log, ExitCode::Input); };
    for (int i = 2; i <= X; ++i) {
        if (pj1(i, 0) != 0) {
            const int p = pj1(i, 0), q = pj1(i, 1);
            const int bp = pi1(p, q, 0), bq = pi1(p, q, 1);
            if (bp != i) {
                log.printf("Error, MB-1 indekser: %d %d %d %d %d %d", i, 2, p, q, bp, bq);
                fail();
            }
            if (bq != 2) {
                log.printf("Error, MB-2 indekser: %d %d %d %d %d %d", i, 2, p, q, bp, bq);
                fail();
            }
        } else if (pj2(i, 0) != 0) {
            const int p = pj2(i, 0), q = pj2(i, 1);
            const int bp = pi1(p, q, 0), bq = pi1(p, q, 1);
            if (bp != i) {
                log.printf("Error, MB-3 indekser: %d %d %d %d %d", i, p, q, bp, bq);
                fail();
            }
            if (bq != Y) {
                log.printf("Error, MB-4 indekser: %d %d %d %d %d", i, p, q, bp, bq);
                fail();
            }
        }
    }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const int p = pi1(i, j, 0), q = pi1(i, j, 1);
            if (p == 0) continue;
            if (q != 2 && q != Y) {
                log.printf("Error, MB-5 indekser: %d %d %d %d", i, p, j, q);
                fail();
            }
            if (q == 2 && (pj1(p, 0) != i || pj1(p, 1) != j)) {
                log.printf("Error, MB-6 indekser: %d %d %d %d %d", i, j, p, pj1(p, 0), pj1(p, 1));
                fail();
            }
            if (q == Y && (pj2(p, 0) != i || pj2(p, 1) != j)) {
                log.printf("Error, MB-7 indekser: %d %d %d %d %d", i, j, p, pj2(p, 0), pj2(p, 1));
                fail();
            }
        }

    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j)
            if (pi1(i, j, 0) != 0)
                log.printf("Pi1MB(%d,%d)=%d %d\n", i, j, pi1(i, j, 0), pi1(i, j, 1));
    for (int i = 2; i <= X; ++i)
        if (pj1(i, 0) != 0) log.printf("Pj1MB(%d)= %d %d\n", i, pj1(i, 0), pj1(i, 1));
    for (int i = 2; i <= X; ++i)
        if (pj2(i, 0) != 0) log.printf("Pj2MB(%d)= %d %d\n", i, pj2(i, 0), pj2(i, 1));
    log.printf("Have not found errors in Multi-block initiation\n");
    log.close();
}

}  // namespace tarno
