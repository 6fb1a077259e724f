#pragma once
#include "model/model.h"

namespace tarno {

// Control file and grid reader. Returns 0 when everything was read, 1 when the
// control, log or grid file could not be opened (the status message says
// which). Input errors end the run with FatalExit.
int kread(Model& m);
// Checks the G 7 opening records; sets IONo = -10 when any is wrong.
void checkIO(Model& m);
// Reads the plan coordinates and levels per node level from "XCYC".
void ReadXCYC(Model& m);

}  // namespace tarno
