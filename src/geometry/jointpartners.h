#pragma once
// The partner cells of a multi-block grid. The joint tables name, for a cell
// next to a joint, the cell of the other block across it: Pi1MultiBlock the
// one across its upstream face, Pj1MultiBlock and Pj2MultiBlock the ones
// across the side walls j = 1 and j = ynumber + 1 of a cross-section. An
// entry 0 names none.

#include <cstddef>
#include <vector>

#include "model/model.h"

namespace tarno {

// A partner taken as a flow cell must be an interior cell column; the tables
// come from the W 3 numbers of the control file. Each helper takes the parts
// it reads; the overloads on the whole model serve callers that hold it.
inline bool interiorCell(const GridState& g, int i, int j) {
    return i >= 2 && i <= g.xnumber && j >= 2 && j <= g.ynumber;
}
inline bool interiorCell(const Model& m, int i, int j) {
    return interiorCell(m.grid, i, j);
}

// A partner whose values are only read may also be a column of the boundary
// layers; anything else lies outside the arrays.
inline bool partnerColumn(const GridState& g, int p, int q) {
    return p >= 1 && p <= g.xnumber + 1 && q >= 1 && q <= g.ynumber + 1;
}
inline bool partnerColumn(const Model& m, int p, int q) {
    return partnerColumn(m.grid, p, q);
}

// The node line of joint n, or 0 when it lies outside the grid.
inline int jointLine(const GridState& g, const CaseInput& in, int n) {
    const int s = in.MBSkjot[n];
    return (s >= 1 && s <= g.xnumber) ? s : 0;
}
inline int jointLine(const Model& m, int n) {
    return jointLine(m.grid, m.input, n);
}

// Calls visit(b, s, a, bb) for every cell of the openings that lie on a
// multi-block joint: b the joint, s its node line, (a, bb) the cell's j and k.
// The opening check bounds the index ranges of such openings from below only,
// so they are kept to the joint's cells here.
template <class Visit>
void forJointOpeningCells(const GridState& g, const CaseInput& in, const FlowState& flow,
                          Visit visit) {
    if (in.MBNo <= 0 || !flow.MBFlow.exists()) return;
    for (int n = 1; n <= in.IONo && n < 20; ++n) {
        const IORecord& io = in.IO[n];
        if (io.side <= 10) continue;
        const int b = io.side - 10;
        if (b > in.MBNo) continue;
        const int s = jointLine(g, in, b);
        if (s == 0) continue;
        const int a1 = io.a1 > 1 ? io.a1 : 1, a2 = io.a2 < g.ynumber ? io.a2 : g.ynumber;
        const int b1 = io.b1 > 1 ? io.b1 : 1, b2 = io.b2 < g.znumber ? io.b2 : g.znumber;
        for (int a = a1; a <= a2; ++a)
            for (int bb = b1; bb <= b2; ++bb) visit(b, s, a, bb);
    }
}
template <class Visit>
void forJointOpeningCells(const Model& m, Visit visit) {
    forJointOpeningCells(m.grid, m.input, m.flow, visit);
}

// The k runs of the i-1, i+1, j-1 and j+1 neighbours of column (i, j) of a
// field, with the partner columns of the joint tables in place of the grid
// neighbours where a joint couples the cell.
struct Neighbours {
    const double* im;
    const double* ip;
    const double* jm;
    const double* jp;
};

class ColumnWalk {
  public:
    ColumnWalk(const GridState& g, const CaseInput& in, Array3d& f)
        : g_(g),
          f_(f),
          Y_(g.ynumber),
          sx_(static_cast<std::ptrdiff_t>(f.stride(0))),
          sy_(static_cast<std::ptrdiff_t>(f.stride(1))),
          multiBlock_(in.MBNo > 0) {}
    ColumnWalk(const Model& m, Array3d& f) : ColumnWalk(m.grid, m.input, f) {}

    double* column(int i, int j) { return f_.ptr(i, j); }

    // useI, useJm, useJp select which of the three partner rules apply.
    Neighbours neighbours(int i, int j, bool useI, bool useJm, bool useJp) {
        double* c = f_.ptr(i, j);
        Neighbours n{c - sx_, c + sx_, c - sy_, c + sy_};
        if (!multiBlock_) return n;
        if (useI && g_.Pi1MultiBlock(i, j, 0) != 0)
            n.im = f_.ptr(g_.Pi1MultiBlock(i, j, 0), g_.Pi1MultiBlock(i, j, 1));
        if (useJm && j == 2 && g_.Pj1MultiBlock(i, 0) != 0)
            n.jm = f_.ptr(g_.Pj1MultiBlock(i, 0), g_.Pj1MultiBlock(i, 1));
        if (useJp && j == Y_ && g_.Pj2MultiBlock(i, 0) != 0)
            n.jp = f_.ptr(g_.Pj2MultiBlock(i, 0), g_.Pj2MultiBlock(i, 1));
        return n;
    }

  private:
    const GridState& g_;
    Array3d& f_;
    int Y_;
    std::ptrdiff_t sx_, sy_;
    bool multiBlock_;
};

// The columns whose sweep reads a partner column across a joint (the rules
// of ColumnWalk) into work.links, and the joint lines into work.cuts: what
// symmetricSweeps needs to pipeline a sweep that takes the partners.
inline void jointSweepLinks(const GridState& g, const CaseInput& in, Workspace& work) {
    std::vector<ColumnLink>& links = work.links;
    links.clear();
    const int X = g.xnumber, Y = g.ynumber;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            if (g.Pi1MultiBlock(i, j, 0) != 0)
                links.push_back({i, j, g.Pi1MultiBlock(i, j, 0), g.Pi1MultiBlock(i, j, 1)});
            if (j == 2 && g.Pj1MultiBlock(i, 0) != 0)
                links.push_back({i, j, g.Pj1MultiBlock(i, 0), g.Pj1MultiBlock(i, 1)});
            if (j == Y && g.Pj2MultiBlock(i, 0) != 0)
                links.push_back({i, j, g.Pj2MultiBlock(i, 0), g.Pj2MultiBlock(i, 1)});
        }
    work.cuts.clear();
    for (int n = 1; n <= in.MBNo && n < 10; ++n) work.cuts.push_back(in.MBSkjot[n]);
}

}  // namespace tarno
