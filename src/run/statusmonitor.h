#pragma once
// The status monitor: what the run layer shows of the notes of the numerical
// stages (model/progress.h). Each note sets its status lines; the stage then
// calls show() as before, so the texts appear at the same moments.

#include "model/model.h"

namespace tarno {

// Sets the status lines of one note.
void writeStatus(RunTime& rt, const ProgressNote& n);

// Installs writeStatus as the run control's progress monitor, for as long as
// rt lives. The front ends install it where they set up their model.
void installStatusMonitor(RunTime& rt);

}  // namespace tarno
