#pragma once
#include "model/model.h"

namespace tarno {

// Creates every model array for the counts and options read from the control
// file. 0 = all arrays exist, -1 = out of memory, 1 = the log cannot be opened.
// Ends the run (FatalExit -2) when there are too many node levels.
int tnalloc(Model& m);
// Releases every array tnalloc created.
void tnfree(Model& m);

}  // namespace tarno
