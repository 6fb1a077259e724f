#pragma once
#include "model/model.h"

namespace tarno {

void sprintflow(Model& m);  // write "result" (or the "interres" profiles)
void readres(Model& m);     // read "result" back

}  // namespace tarno
