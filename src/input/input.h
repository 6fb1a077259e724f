#pragma once
#include <cstddef>
#include <vector>

#include "model/model.h"

namespace tarno {

// A stretch of "control" that the reader took as one data set: from its
// letter up to the character after the last one the data set used.
struct ControlSpan {
    std::size_t from, to;
};

// Control file and grid reader. Returns 0 when everything was read, 1 when the
// control, log or grid file could not be opened (the status message says
// which). Input errors end the run with FatalExit.
// With spans, the stretches read as data sets are added to it.
int kread(Model& m, std::vector<ControlSpan>* spans = nullptr);
// Checks the G 7 opening records; sets IONo = -10 when any is wrong.
void checkIO(Model& m);
// Reads the plan coordinates and levels per node level from "XCYC".
void ReadXCYC(Model& m);

}  // namespace tarno
