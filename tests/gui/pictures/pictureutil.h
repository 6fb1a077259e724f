#pragma once
// Helpers of the picture-builder tests: a tiny box model with the plot
// defaults, and ways to pick primitives out of a display list.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/pictures/common.h"
#include "gui/pictures/picture.h"
#include "gui/pictures/views.h"
#include "support/testutil.h"

namespace tarno::gui::test {

// X x Y x Z nodes at dx, dy, dz spacing with the control-file defaults of
// the plot data sets. The pictures are built in memory, the log kept there:
// no folder is needed.
inline void makePlotModel(Model& m, int X, int Y, int Z, double dx = 1.0, double dy = 1.0,
                          double dz = 0.25, int L = 0) {
    setDefaults(m);
    m.runtime.log.keepInMemory();
    tarno::test::makeBoxModel(m, "", X, Y, Z, dx, dy, dz, L);
}

inline std::vector<const Primitive*> select(const Segment& s,
                                            const std::function<bool(const Primitive&)>& f) {
    std::vector<const Primitive*> out;
    for (const auto& p : s.prims)
        if (f(p)) out.push_back(&p);
    return out;
}

inline std::vector<const Primitive*> ofKind(const Segment& s, Prim kind, int colour) {
    return select(s, [&](const Primitive& p) { return p.kind == kind && p.colour == colour; });
}

inline std::vector<std::string> texts(const Segment& s) {
    std::vector<std::string> out;
    for (const auto& p : s.prims)
        if (p.kind == Prim::Text) out.push_back(p.text);
    return out;
}

inline bool hasText(const Segment& s, const std::string& t) {
    for (const auto& x : texts(s))
        if (x == t) return true;
    return false;
}

inline const Primitive* textAt(const Segment& s, Pt at) {
    for (const auto& p : s.prims)
        if (p.kind == Prim::Text && p.pts[0] == at) return &p;
    return nullptr;
}

// The extent of the coloured (not black) lines and areas of a segment: the
// drawing without its frame and title block. {x0, y0, x1, y1}.
inline std::array<int, 4> drawnExtent(const Segment& s) {
    std::array<int, 4> e{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const auto& p : s.prims) {
        if (p.kind == Prim::Text || p.colour == kBlack) continue;
        for (const Pt& q : p.pts) {
            e[0] = std::min(e[0], q.x), e[1] = std::min(e[1], q.y);
            e[2] = std::max(e[2], q.x), e[3] = std::max(e[3], q.y);
        }
    }
    return e;
}

// The extent of the points of some primitives. {x0, y0, x1, y1}.
inline std::array<int, 4> extentOf(const std::vector<const Primitive*>& prims) {
    std::array<int, 4> e{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const Primitive* p : prims)
        for (const Pt& q : p->pts) {
            e[0] = std::min(e[0], q.x), e[1] = std::min(e[1], q.y);
            e[2] = std::max(e[2], q.x), e[3] = std::max(e[3], q.y);
        }
    return e;
}

// How far an extent fills the oblique views' box it lies in, the larger of
// its two ways; 0 when it lies in neither box.
inline double obliqueFill(const std::array<int, 4>& e) {
    double fill = 0;
    for (const FitBox& b : {kObliqueLeft, kObliqueTop})
        if (e[0] >= plotUnit(b.x0) - 1 && e[2] <= plotUnit(b.x1) + 1 &&
            e[1] >= plotUnit(b.y0) - 1 && e[3] <= plotUnit(b.y1) + 1)
            fill = std::max(fill,
                            std::max((e[2] - e[0]) / (b.x1 - b.x0), (e[3] - e[1]) / (b.y1 - b.y0)));
    return fill;
}

// True when the extent lies in the drawing area and fills it one way.
inline void expectFitted(const std::array<int, 4>& e, const std::string& what) {
    EXPECT_GE(e[0], plotUnit(kAreaX0)) << what;
    EXPECT_GE(e[1], plotUnit(kAreaY0)) << what;
    EXPECT_LE(e[2], plotUnit(kAreaX1) + 1) << what;
    EXPECT_LE(e[3], plotUnit(kAreaY1) + 1) << what;
    const double fx = (e[2] - e[0]) / (kAreaX1 - kAreaX0), fy = (e[3] - e[1]) / (kAreaY1 - kAreaY0);
    EXPECT_GT(std::max(fx, fy), 0.97) << what;
}

// A long thin grid and a wide one, each opened in the section view State
// with the probe at node (2, 2, 2) and without a shift of the case's own,
// fill the area over the title block and stay inside it.
template <class State, class Build>
void expectSectionsFit(Build build) {
    struct Row {
        int X, Y, Z;
        double dx, dy, dz;
    };
    const Row rows[] = {{41, 4, 4, 25.0, 2.0, 0.5}, {4, 30, 12, 0.5, 3.0, 2.0}};
    for (const Row& r : rows) {
        Model m;
        ViewState v;
        makePlotModel(m, r.X, r.Y, r.Z, r.dx, r.dy, r.dz);
        v.xnode = 2, v.ynode = 2, v.znode = 2;
        v.graph = 'V';
        State s;
        s.open(m);
        ASSERT_TRUE(s.fit);
        expectFitted(drawnExtent(build(m, v, s)), std::to_string(r.X));
    }
}

}  // namespace tarno::gui::test
