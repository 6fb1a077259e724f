#pragma once
// Neighbour columns of the suspended-sediment equations on a multi-block
// grid. The water couples a cell next to a joint to its partner cell of the
// other block (the branch's first cross-section faces the side wall of the
// main channel); the sediment equations use the same pairs, so sediment goes
// wherever the water goes:
//  - cell (i, 2) with a partner (p, q) across its side j = 1: its j-1
//    neighbour is (p, q), coupled by as(i, 2); the partner's i-1 neighbour is
//    (i, 2), coupled by ae(p, q);
//  - cell (i, ynumber) with a partner across j = ynumber+1: its j+1
//    neighbour is the partner, coupled by an(i, ynumber); the partner's i-1
//    neighbour is (i, ynumber), coupled by ae(p, q);
//  - the face on a joint line itself passes the outflow of the main channel
//    upwind only: the branch cell beyond it sends nothing back.

#include <algorithm>
#include <vector>

#include "model/model.h"

namespace tarno {

class JointColumns {
  public:
    struct Column {
        // Neighbour columns: 0 = i-1, 1 = i+1, 2 = j-1, 3 = j+1.
        int ni[4], nj[4];
        // The neighbour's coefficient towards this cell: which horizontal
        // array (0 ae, 1 aw, 2 as, 3 an) at which column; 4 on a joint line,
        // where the cell passes its outflow on as at the end of the model.
        int back[4], bi[4], bj[4];
    };

    JointColumns(const GridState& grid, const CaseInput& in) : X_(grid.xnumber), Y_(grid.ynumber) {
        cols_.resize(static_cast<std::size_t>((X_ + 2) * (Y_ + 2)));
        const bool mb = in.MBNo > 0;
        for (int i = 2; i <= X_; ++i)
            for (int j = 2; j <= Y_; ++j) {
                Column c{{i - 1, i + 1, i, i},
                         {j, j, j - 1, j + 1},
                         {1, 0, 3, 2},
                         {i - 1, i + 1, i, i},
                         {j, j, j - 1, j + 1}};
                if (mb) {
                    const int p = grid.Pi1MultiBlock(i, j, 0), q = grid.Pi1MultiBlock(i, j, 1);
                    if (p != 0 && inside(p, q)) {
                        c.ni[0] = p;
                        c.nj[0] = q;
                        c.bi[0] = p;
                        c.bj[0] = q;
                        c.back[0] = q == 2 ? 2 : 3;
                    }
                    if (i + 1 <= X_ && grid.Pi1MultiBlock(i + 1, j, 0) != 0) c.back[1] = 4;
                    if (j == 2 && grid.Pj1MultiBlock(i, 0) != 0) {
                        const int pa = grid.Pj1MultiBlock(i, 0), qa = grid.Pj1MultiBlock(i, 1);
                        if (inside(pa, qa)) {
                            c.ni[2] = c.bi[2] = pa;
                            c.nj[2] = c.bj[2] = qa;
                            c.back[2] = 0;
                        }
                    }
                    if (j == Y_ && grid.Pj2MultiBlock(i, 0) != 0) {
                        const int pb = grid.Pj2MultiBlock(i, 0), qb = grid.Pj2MultiBlock(i, 1);
                        if (inside(pb, qb)) {
                            c.ni[3] = c.bi[3] = pb;
                            c.nj[3] = c.bj[3] = qb;
                            c.back[3] = 0;
                        }
                    }
                }
                cols_[index(i, j)] = c;
            }
    }

    const Column& operator()(int i, int j) const { return cols_[index(i, j)]; }

    // The neighbour n's coefficient towards cell (i, j, k).
    static double backCoefficient(const SolverScratch& sc, const FlowState& flow, const Column& c,
                                  int n, int k) {
        switch (c.back[n]) {
            case 0:
                return sc.ae(c.bi[n], c.bj[n], k);
            case 1:
                return sc.aw(c.bi[n], c.bj[n], k);
            case 2:
                return sc.as(c.bi[n], c.bj[n], k);
            case 3:
                return sc.an(c.bi[n], c.bj[n], k);
            case 4:
                return std::max(0.001 * flow.flow1(c.bi[n] - 1, c.bj[n], k), 0.0);
            default:
                return 0.0;
        }
    }

  private:
    bool inside(int p, int q) const { return p >= 2 && p <= X_ && q >= 2 && q <= Y_; }
    std::size_t index(int i, int j) const { return static_cast<std::size_t>(i * (Y_ + 2) + j); }

    int X_, Y_;
    std::vector<Column> cols_;
};

}  // namespace tarno
