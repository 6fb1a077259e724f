#pragma once
#include <string>

#include "model/model.h"

namespace tarno {

// Writes "result" (or the "interres" profiles) through a temporary file;
// false when it could not be written, the old file kept.
bool sprintflow(Model& m);
// Reads "result" back; false when the file could not be read or was refused,
// the model then unchanged. A file is taken only whole: its C line gives this
// grid's counts, every cell 1..N+1 has exactly one record (A, B, D or E), every
// value is finite, k >= 0 and epsilon > 0 (>= 0 in the boundary layers, whose
// wall cells hold 0). The reason of a refusal, naming the line and the cell
// of the record, goes to the log, the message lines and *refusal when given.
bool readres(Model& m, std::string* refusal = nullptr);

// The export files for other programs: "XCYC.LAS", "surfbed.dat",
// "surfmap.dat", "surfcro.dat", "pressure.dat", "contour.bln" and, with a
// blocked region, "block.bln". False when a file could not be written (the
// others are written all the same). "surfcro.dat" is the cross-section at
// node line probeColumn: the case's P 3 in batch mode, the views' probe in
// the window.
bool writespider(Model& m, int probeColumn);

// The whole model as VTK XML files for ParaView: the cells of the flow
// field with turbulence, wall flags and concentrations, and the bed
// surface with shear stress, bed change and bed fractions; one piece per
// block of a multi-block grid. False when a file could not be written (the
// message line and the log say which).
bool writeVtk(Model& m);

}  // namespace tarno
