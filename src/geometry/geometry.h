#pragma once
#include "model/equationkind.h"
#include "model/model.h"

namespace tarno {

void metric(Model& m);          // cell sizes, face areas and normals
void smetric(Model& m);         // base vectors, multi-block repair
void MultiBlockInit(Model& m);  // partner tables of the joints
// Block-correction accelerator on the field f of the assembled equation e.
void BlockCorrection(Model& m, Array3d& f, EquationKind e);

}  // namespace tarno
