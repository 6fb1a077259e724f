#pragma once
// Diffusion conductance of the face between two cells, shared by the
// first-order and the second-order coefficients.

namespace tarno {

// dP, dN: half sizes of the two cells across the face; gP, gN: their
// viscosities; A: the face area. The viscosity interpolated to the face over
// the distance of the centres, times the area over that distance.
inline double faceConductance(double dP, double dN, double gP, double gN, double A) {
    const double gf = (dN * gP + dP * gN) / (dP + dN);
    return gf * A / (dP + dN);
}

}  // namespace tarno
