#pragma once
// The grid node file "koordina", read by kread once the arrays exist.

#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"

namespace tarno {

// Reads "koordina" into xval, yval and zval (levels from zdistrib), fills in
// the node lines of options D and J and checks that the file was complete.
// Returns false when the file cannot be opened (the status message says so).
// An incomplete file closes the log, releases the arrays and ends the run.
bool readKoordina(Model& m, LogFile& log);

}  // namespace tarno
