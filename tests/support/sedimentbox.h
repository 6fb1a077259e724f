#pragma once
// A small rectangular channel for the sediment stages: the grid of
// makeBoxModel with its geometry computed and a uniform water flow along i,
// so the face fluxes satisfy continuity in every cell.

#include <string>

#include "model/model.h"

namespace tarno::test {

struct SedimentBox {
    int X = 6, Y = 4, Z = 5;  // node counts
    int L = 1;                // grain classes
    double dx = 1.0, dy = 1.0, dz = 0.5;
    double u = 0.5;    // velocity along i (m/s)
    double nu = 0.01;  // eddy viscosity (m2/s)
};

// Allocates and fills m in dir; parameters get the defaults of the control
// reader, the log is created empty.
void makeSedimentBox(Model& m, const std::string& dir, const SedimentBox& b = {});
// The same without a folder: the log is kept in memory (m.runtime.log.text()).
void makeSedimentBox(Model& m, const SedimentBox& b = {});

}  // namespace tarno::test
