// The file XCYC: plan coordinates and levels of every node, level by level,
// for grids whose nodes do not stand above each other.

#include <optional>

#include "input/input.h"
#include "input/optionalfiles.h"
#include "model/log.h"
#include "model/rankexchange.h"

namespace tarno {

void ReadXCYC(Model& m) {
    // The cross-section view draws the table from now on, whether or not
    // the file gives every value.
    m.grid.FlagXCYC = 1;
    LogFile log(m);
    const std::optional<XcycFile> f = readXcycFile(m);
    if (!f) {
        log.printf("cannot open file 'XCYC' ");
        return;
    }
    log.printf("Reading data from XCYC\n");
    Array3d* blocks[] = {&m.grid.Xc, &m.grid.Yc, &m.grid.zval};
    // On a rank that keeps its slab's planes alone, those planes.
    const CellPlanes planes(m.runtime.slab);
    const std::size_t section = static_cast<std::size_t>(m.grid.ynumber) * m.grid.znumber;
    std::size_t n = 0;
    for (Array3d* a : blocks)
        for (int i = 1; i <= m.grid.xnumber; ++i) {
            if (!planes.kept(i)) {
                n += section;
                continue;
            }
            for (int j = 1; j <= m.grid.ynumber; ++j) {
                double* p = a->ptr(i, j);
                for (int k = 1; k <= m.grid.znumber; ++k, ++n)
                    if (f->given[n]) p[k] = f->values[n];
            }
        }
    if (f->ended)
        log.printf("XCYC ends after %lld of %lld values\n", f->got,
                   static_cast<long long>(f->values.size()));
}

}  // namespace tarno
