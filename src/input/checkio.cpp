// Check of the inflow and outflow openings of G 7, before any array exists:
// every fault of every record goes to the log, then the reader stops the run.

#include <cmath>
#include <cstdlib>

#include "input/input.h"
#include "model/log.h"

namespace tarno {

// Every test runs for every record, even after an earlier one has failed, so one run can log
// several faults of the same opening. kread calls this after the first pass, when the grid counts
// and MBNo have been read, since the limits below depend on them. The result goes back through
// IONo alone.
void checkIO(Model& m) {
    LogFile log(m);
    bool failed = false;
    // Records are numbered from 1, and readG refuses a twentieth, so the second bound restates
    // that limit.
    for (int n = 1; n <= m.input.IONo && n < 20; ++n) {
        const IORecord& r = m.input.IO[n];
        // Each fault is reported under the number of its record.
        auto fault = [&]() {
            log.printf("Error in G 7: for wall no: %d\n", n);
            failed = true;
        };
        // In 64 bits: the magnitude of the most negative int does not fit an
        // int.
        const long long side = std::llabs(static_cast<long long>(r.side));
        if (r.type != 0 && r.type != 1) {
            fault();
            log.printf("type have to be 0 for inflow or 1 for outflow\n");
        }
        // Sides above 3 are left to the next three tests, because they can be valid with
        // Multi-Block.
        if (r.side == 0 || r.side < -3) {
            fault();
            log.printf("side have to range from -3 to +3, but not zero\n");
            log.printf("side: %d\n", r.side);
        }
        if (r.side > 3 && m.input.MBNo == 0) {
            fault();
            log.printf("side have to range from -3 to +3, when Multi-Block is not used\n");
            log.printf("side: %d\n", r.side);
        }
        if (r.side > 3 && r.side < 11) {
            fault();
            log.printf("side can never range from 4 to 10\n");
            log.printf("side: %d\n", r.side);
        }
        // Together with the test before, this leaves 11 to 10 + MBNo for the block sides: with
        // MBNo = 2, side 12 passes and 13 is a fault. The subtraction is in 64 bits because a very
        // negative side would overflow an int.
        if (static_cast<long long>(r.side) - m.input.MBNo > 10) {
            fault();
            log.printf("side minus number of Multi-Blocks can not exceed 10\n");
            log.printf("side: %d MBNo: %d\n", r.side, m.input.MBNo);
        }
        if (r.a1 < 2 || r.b1 < 2) {
            fault();
            log.printf("a1 and b1 have to b greater than 1\n");
            log.printf("a1, b1: %d, %d\n", r.a1, r.b1);
        }
        // Equal ends pass: a1 = a2 = 5 is accepted. With a1 at least 2, a2 then needs no lower
        // limit of its own.
        if (r.a1 > r.a2) {
            fault();
            log.printf("a2 have to be greater than a1\n");
        }
        if (r.b1 > r.b2) {
            fault();
            log.printf("b2 have to be greater than b1\n");
        }
        // The magnitude of side picks the two grid directions that a and b run along: x and y for
        // 3, x and z for 2, y and z for 1. Side -2 thus has a2 held against xnumber and b2 against
        // znumber, and a value equal to the count passes.
        if (side == 3 && r.a2 > m.grid.xnumber) {
            fault();
            log.printf("a2(%d) larger than xnumber(%d)\n", r.a2, m.grid.xnumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (side == 3 && r.b2 > m.grid.ynumber) {
            fault();
            log.printf("b2(%d) larger than ynumber(%d)\n", r.b2, m.grid.ynumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (side == 2 && r.a2 > m.grid.xnumber) {
            fault();
            log.printf("a2(%d) larger than xnumber(%d)\n", r.a2, m.grid.xnumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (side == 2 && r.b2 > m.grid.znumber) {
            fault();
            log.printf("b2 (%d) larger than znumber (%d) \n", r.b2, m.grid.znumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (side == 1 && r.a2 > m.grid.ynumber) {
            fault();
            log.printf("a2(%d) larger than ynumber(%d)\n", r.a2, m.grid.ynumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (side == 1 && r.b2 > m.grid.znumber) {
            fault();
            log.printf("b2(%d) larger than znumber(%d)\n", r.b2, m.grid.znumber);
            log.printf("a2, b2: %d, %d\n", r.a2, r.b2);
        }
        if (r.paralell < 0 || r.paralell > 2) {
            fault();
            log.printf("paralell must be 0,1 or 2\n");
            log.printf("paralell: %d\n", r.paralell);
        }
        if (r.update != 0 && r.update != 1) {
            fault();
            log.printf("update must be 0 or 1\n");
            log.printf("update: %d\n", r.update);
        }
        if (r.paralell == 2) {
            // The direction must be a unit vector; a component above 1 is
            // left out of the sum.
            double S = 0.0;
            for (double c : {r.cx, r.cy, r.cz})
                if (c <= 1.0) S += c * c;
            // S is the squared length, so no root is needed. Three components of 0.58 give 1.0092
            // and pass; three of 0.57 give 0.9747 and are a fault.
            if (!(std::fabs(S - 1.0) <= 0.01)) {
                fault();
                log.printf("Incorrect components for paralell equal 2\n");
                log.printf("Incorrect Unit = %e\n", S);
            }
        }
    }
    // Set only after the loop, whose bound reads IONo: a negative value set earlier would end it
    // before the remaining records were checked. kread tests for a negative count after the
    // allocation and stops with the Geometry code.
    if (failed) m.input.IONo = -10;
}

}  // namespace tarno
