#pragma once
// A look at a case before a long run: the input is read, the openings are
// checked, the geometry and the first flow field are built and the flow
// start-up is prepared exactly as the batch run would do it, then a summary
// is printed instead of computing.

#include <cstdio>

#include "model/model.h"

namespace tarno {

// Checks the case in m.workdir and prints the summary to out. Returns 0 when
// the case would start, 1 when the control, log or grid file could not be
// opened (the status message says which). Input errors end the check the way
// they end a batch run: with FatalExit and the same log lines. No file but
// the log "boogie" is written.
int checkCase(Model& m, std::FILE* out);

}  // namespace tarno
