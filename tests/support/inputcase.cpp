/*
 * Runs the input reader on files written into a temporary folder and turns its ending, by return
 * or by FatalExit, into a plain result.
 */
#include "support/inputcase.h"

#include <cstdio>

#include "input/input.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno::test {

KreadOutcome runKread(Model& m, const TempDir& d, const std::string& control,
                      const std::string* koordina) {
    m.workdir = d.path();
    writeFile(d.file("control"), control);
    if (koordina) writeFile(d.file("koordina"), *koordina);
    KreadOutcome out;
    // After a FatalExit rc keeps its initial -100, and the log is still read below.
    try {
        out.rc = kread(m);
    } catch (const FatalExit& e) {
        out.fatal = true;
        out.code = e.code;
    }
    out.log = readFile(d.file("boogie"));
    return out;
}

std::string boxKoordina(int X, int Y, double dx, double dy, double bed, double roof) {
    std::string s;
    char line[160];
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            // The roof column depends on the levels alone: a bed of -1 with the default roof of 0
            // gets one too.
            if (roof > bed)
                std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.4f %.4f\n", i, j, (i - 1) * dx,
                              (j - 1) * dy, bed, roof);
            else
                std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.4f\n", i, j, (i - 1) * dx,
                              (j - 1) * dy, bed);
            s += line;
        }
    return s;
}

}  // namespace tarno::test
