#pragma once
#include "model/model.h"

namespace tarno {

void metric(Model& m);           // cell sizes, face areas and normals
void smetric(Model& m);          // base vectors, multi-block repair
void MultiBlockInit(Model& m);   // partner tables of the joints
void BlockCorrection(Model& m);  // block-correction accelerator on f

}  // namespace tarno
