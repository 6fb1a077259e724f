#pragma once
// A small rectangular flow model for the tests of the face fluxes, the
// coefficients, the wall laws and the source terms: the arrays, the cell
// geometry of the box (set directly, not computed), the working parameters
// that the start-up would set and, on request, the wall flags of an open
// channel.

#include <string>

#include "model/model.h"

namespace tarno::test::fluxbox {

// The momentum relaxation the face fluxes of the box are formed with.
inline constexpr double kRelaxVelocity = 0.8;

struct BoxOptions {
    int MBNo = 0;               // number of joints (sizes MBFlow)
    int FlagBedPoros = 0;       // 1 allocates the porous-bed arrays
    bool channelWalls = false;  // bed under every bottom cell, side walls j = 2 and j = Y
};

// Allocates a model of X x Y x Z nodes with spacing dx, dy, dz in dir and sets
// the geometry of the uniform box everywhere (setBoxGeometry: half sizes
// dx/2, dy/2, dz/2, face areas dy dz, dx dz, dx dy, unit normals (1, 0),
// (0, 1), (0, 0, 1), plan areas dx dy); Xkappa 0.4, Xks = XksWall = 0.01.
// An empty dir keeps the log in memory, as makeBoxModel.
void makeBox(Model& m, const std::string& dir, int X, int Y, int Z, double dx, double dy, double dz,
             const BoxOptions& o = {});
// The same without a folder.
void makeBox(Model& m, int X, int Y, int Z, double dx, double dy, double dz,
             const BoxOptions& o = {});

// Sets Wall from WallI, WallJ and WallK over all cells.
void markWalls(Model& m);

}  // namespace tarno::test::fluxbox
