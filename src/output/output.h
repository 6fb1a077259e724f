#pragma once
#include "model/model.h"

namespace tarno {

// Writes "result" (or the "interres" profiles) through a temporary file;
// false when it could not be written, the old file kept.
bool sprintflow(Model& m);
// Reads "result" back; false when the file could not be read or was refused
// (shorter than the grid, of another grid, non-finite values), the model then
// unchanged.
bool readres(Model& m);

// The export files for other programs: "XCYC.LAS", "surfbed.dat",
// "surfmap.dat", "surfcro.dat", "pressure.dat", "contour.bln" and, with a
// blocked region, "block.bln". False when a file could not be written (the
// others are written all the same).
bool writespider(Model& m);

// The whole model as VTK XML files for ParaView: the cells of the flow
// field with turbulence, wall flags and concentrations, and the bed
// surface with shear stress, bed change and bed fractions; one piece per
// block of a multi-block grid. False when a file could not be written (the
// message line and the log say which).
bool writeVtk(Model& m);

}  // namespace tarno
