#pragma once
#include "model/model.h"

namespace tarno {

void bedchange(Model& m);   // move the bed by bedlevchange, append to "loggfil"
void nbedchange(Model& m);  // undo one bedchange
void bed_logg(Model& m);    // replay "loggfil.pre"

}  // namespace tarno
