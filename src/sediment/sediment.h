#pragma once
#include "model/model.h"

namespace tarno {

void bedchange(Model& m);   // move the bed by bedlevchange, append to "loggfil"
void nbedchange(Model& m);  // undo one bedchange
void bed_logg(Model& m);    // replay "loggfil.pre"

// Factor on the critical shear stress from the bed slope along the near-bed
// flow (bedslope.cpp).
void bedslope_corr(Model& m);

// Bed concentrations of every class and column (bedconcentration.cpp):
// van Rijn's reference concentration, and the six transport-rate formulas
// (letters E, I, S, A, Y, M) turned into a concentration at the bed.
void concRijn(Model& m);
void concEngelund(Model& m);

// Sediment start-up: bed concentrations, Rouse profiles, inflow correction,
// point sources (sedimentstartup.cpp).
void suspinit(Model& m);

// Coefficients of the suspended-sediment equations (transportcoefficients.cpp):
// horizontal ones shared by all classes, vertical and central ones per class.
void coeffe_setup(Model& m);
void coeffe_setup2(Model& m);

// Suspended-sediment solution, deposition rates and the sediment budget
// (suspended.cpp).
void suspsed(Model& m);
void sole(Model& m);
void sole_tdma(Model& m);

// Bed morphology: time steps, grain sorting, bed movement, "conres"
// (morphology.cpp).
void morphology(Model& m);

}  // namespace tarno
