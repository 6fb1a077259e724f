#pragma once
// The coefficients of the assembled equation along one column (i, j): the k
// runs of the solver scratch, so that a kernel takes them once per column
// and steps along them, the neighbours k-1 and k+1 one element away.
//
//   wap f(P) = ae f(i-1) + aw f(i+1) + as f(j-1) + an f(j+1)
//            + wab f(k-1) + wat f(k+1) + source
//
// (plus aee .. abb times the cells two away under the second-order scheme).

#include "model/model.h"

namespace tarno {

// Cells whose value is imposed through a huge centre coefficient (walls,
// blocked cells, fixed values): no measure of a solve's progress, and
// relaxed in the plain form.
constexpr double kImposedCentre = 1e15;

template <class T>
struct StencilOf {
    T* ae;
    T* aw;
    T* an;
    T* as;
    T* wat;
    T* wab;
    T* wap;
    T* source;
    T* invAP;
    // The second neighbours; null unless the second-order arrays exist.
    T* aee;
    T* aww;
    T* ann;
    T* ass;
    T* att;
    T* abb;

    // Inlined into the kernel, where the runs it does not use cost nothing.
    template <class Scratch>
    [[gnu::always_inline]] StencilOf(Scratch& s, int i, int j)
        : ae(s.ae.ptr(i, j)),
          aw(s.aw.ptr(i, j)),
          an(s.an.ptr(i, j)),
          as(s.as.ptr(i, j)),
          wat(s.wat.ptr(i, j)),
          wab(s.wab.ptr(i, j)),
          wap(s.wap.ptr(i, j)),
          source(s.source.ptr(i, j)),
          invAP(s.invAP.ptr(i, j)),
          aee(s.aee.exists() ? s.aee.ptr(i, j) : nullptr),
          aww(s.aww.exists() ? s.aww.ptr(i, j) : nullptr),
          ann(s.ann.exists() ? s.ann.ptr(i, j) : nullptr),
          ass(s.ass.exists() ? s.ass.ptr(i, j) : nullptr),
          att(s.att.exists() ? s.att.ptr(i, j) : nullptr),
          abb(s.abb.exists() ? s.abb.ptr(i, j) : nullptr) {}
};

// A column whose coefficients the kernel writes, and one it only reads.
using Stencil = StencilOf<double>;
using ConstStencil = StencilOf<const double>;

}  // namespace tarno
