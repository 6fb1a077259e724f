// The file XCYC: plan coordinates and levels of every node, level by level,
// for grids whose nodes do not stand above each other.

#include <cctype>

#include "input/input.h"
#include "model/log.h"
#include "model/scanner.h"

namespace tarno {

void ReadXCYC(Model& m) {
    LogFile log(m);
    if (!log) return;
    Scanner s;
    if (!s.load(m.path("XCYC"))) {
        log.printf("cannot open file 'XCYC' ");
        return;
    }
    log.printf("Reading data from XCYC\n");
    Array3d* blocks[] = {&m.Xc, &m.Yc, &m.zval};
    const long long total = 3LL * m.xnumber * m.ynumber * m.znumber;
    long long got = 0;
    bool ended = false;
    for (Array3d* a : blocks)
        for (int i = 1; i <= m.xnumber; ++i)
            for (int j = 1; j <= m.ynumber; ++j) {
                double* p = a->ptr(i, j);
                for (int k = 1; k <= m.znumber && !ended; ++k) {
                    const Scan r = s.readDouble(p[k]);
                    if (r == Scan::End) {
                        ended = true;
                    } else if (r == Scan::Ok) {
                        ++got;
                    } else {
                        // Not a number: the node keeps its value, and the
                        // reading goes on behind the offending word.
                        while (s.peek() != Scanner::kEnd && !std::isspace(s.peek())) s.get();
                    }
                }
            }
    if (ended) log.printf("XCYC ends after %lld of %lld values\n", got, total);
}

}  // namespace tarno
