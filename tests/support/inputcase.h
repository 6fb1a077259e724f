#pragma once
// Helpers of the input-reader tests: run kread on a control (and grid) file
// written into a temporary folder and collect how it ended.

#include <string>

#include "model/model.h"
#include "support/testutil.h"

namespace tarno::test {

struct KreadOutcome {
    int rc = -100;       // kread's return value when it returned
    bool fatal = false;  // true when it ended the run
    int code = 0;        // the exit code then
    std::string log;     // the run log afterwards
};

// Writes "control" (and "koordina" unless koordina is null) into d and runs
// kread there.
KreadOutcome runKread(Model& m, const TempDir& d, const std::string& control,
                      const std::string* koordina = nullptr);

// A rectangular grid file: node (i, j) at ((i-1) dx, (j-1) dy) with the bed
// level bed (and the roof level roof when roof > bed) for i = 1..X, j = 1..Y.
std::string boxKoordina(int X, int Y, double dx, double dy, double bed, double roof = 0.0);

}  // namespace tarno::test
