#pragma once
// Geometry of a rectangular grid with given cell sizes, set directly in the
// model's geometry arrays (what the cell and flow-solver geometry give for
// such a grid), so that flow-solver stages can be tested on their own.

#include <vector>

#include "model/model.h"

namespace tarno::test {

// hx[i], hy[j], hz[k]: full cell sizes for every index of the 3D arrays
// (hx has xnumber + 2 entries, and so on); the boundary layers get their
// sizes too. Faces are the products of the two other sizes, normals are the
// unit vectors of the axes.
void setBoxGeometry(Model& m, const std::vector<double>& hx, const std::vector<double>& hy,
                    const std::vector<double>& hz);

// Uniform spacing dx, dy, dz.
void setBoxGeometry(Model& m, double dx, double dy, double dz);

// Deterministic pseudo-random numbers in [lo, hi) for filling test fields.
class Numbers {
  public:
    explicit Numbers(unsigned seed) : state_(seed * 2654435761u + 1u) {}
    double next(double lo, double hi);

  private:
    unsigned long long state_;
};

}  // namespace tarno::test
