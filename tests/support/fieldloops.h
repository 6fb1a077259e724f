#pragma once
// Loops over the cells of a model array and a copy of its values, for the
// tests of the flow stages that fill or compare whole fields.

#include <vector>

#include "model/model.h"

namespace tarno::test {

// Calls fn(i, j, k) for every element of a, boundary layers included.
template <class Fn>
void forAll(const Array3d& a, Fn fn) {
    for (int i = 0; i < a.extent(0); ++i)
        for (int j = 0; j < a.extent(1); ++j)
            for (int k = 0; k < a.extent(2); ++k) fn(i, j, k);
}

// Calls fn(i, j, k) for every interior cell of m.
template <class Fn>
void forInterior(const Model& m, Fn fn) {
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) fn(i, j, k);
}

// Every value of a, in storage order.
inline std::vector<double> copyOf(const Array3d& a) {
    return {a.data(), a.data() + a.count()};
}

}  // namespace tarno::test
