#pragma once
// What the ranks of a computation send each other between two stages: the
// two planes of the arrays of the grid, the flow and the solvers' scratch
// on either side of a slab (the ghosts the neighbour's stencils read), and
// the planes of the grid's two ends (the inflow and the outflow, which the
// boundary conditions of every rank read). The arrays are those of the
// table of arrays whose first index runs along the grid (model/fields.h).
// A no-op unless the run's slab is active.

#include <initializer_list>
#include <utility>

#include "model/model.h"

namespace tarno {

// Ghost planes from the neighbours: of the arrays the outer iteration's
// stages change (see rankexchange.cpp), or with `all` of every array (after
// the geometry changed, as the free surface does).
void exchangeGhostPlanes(Model& m, bool all = false);

// The ghost planes of the fields named alone, from the neighbours, in one
// message each way: the exchange after a stage that changed only those of
// the arrays exchangeGhostPlanes exchanges. With the check of the
// exchanges on (RunTime::RankSlab::checkExchanges) it then makes that whole
// exchange too, and logs under `stage` every ghost plane of an array that
// the whole exchange changed: one the stage changed but did not name.
void exchangeFields(Model& m, std::initializer_list<Array3d*> fields, const char* stage);

// The planes of the grid's two ends from rank 0 and the last rank, on every
// rank (once an outer iteration: the boundary conditions read them).
void shareGridEnds(Model& m, bool all = false);

// The joint planes of the slab (RunTime::RankSlab::jointPlanes) from their
// owners, on every rank: every array of the grid, the flow and the scratch,
// or of one field.
void shareJointPlanes(Model& m);
void shareJointPlanes(const RunTime& rt, Array3d& field);

// The ghost planes of one field alone (between the sweeps of a solver).
void exchangeGhostPlanes(const RunTime& rt, Array3d& field);

// The planes a whole-grid routine works (the geometry, the node levels read
// from a file): every plane, or on a rank that keeps only its slab's planes
// (RunTime::RankSlab::keeps), those it keeps; of the cells, those whose node
// planes on both sides it keeps. The other cell planes it keeps come from
// their owners afterwards (shareKeptGeometry).
class CellPlanes {
  public:
    CellPlanes() = default;
    explicit CellPlanes(const RunTime::RankSlab& s)
        : slab_(s.cut() && !s.ranks.single() && !s.whole ? &s : nullptr) {}
    // Node or cell plane i is held.
    bool kept(int i) const { return !slab_ || slab_->keeps(i); }
    // Cell plane i, between node planes i - 1 and i, can be formed.
    bool formed(int i) const { return kept(i) && kept(i - 1); }
    bool all() const { return !slab_; }

  private:
    const RunTime::RankSlab* slab_ = nullptr;
};

// Whether this process works a slab of the sections in the sediment
// letters: the grid is cut and the run is on several ranks. Each rank works
// its own sections there (sediment/sedimentplanes.h), and the sediment's
// state reaches rank 0 through gatherSedimentPlanes.
bool solvesSlab(const RunTime& rt);

// For such a solve: the two ghost planes on either side of the slab from
// the neighbours, and the joint planes from their owners, of one field.
void exchangeSlabEdges(const RunTime& rt, Array4d& field);

// Every rank's own planes to every rank, which then holds the whole field:
// of the arrays the outer iterations change (see exchangeGhostPlanes), or
// with `all` of every array of the grid, the flow and the scratch.
// With `toRoot`, to rank 0 alone, which writes the files.
void gatherPlanes(Model& m, bool all, bool toRoot = false);

// The sediment's arrays from every rank's own planes: to every rank where
// every rank keeps the whole model (RunTime::RankSlab::allWhole), otherwise
// to rank 0, which writes the files. A no-op on one process.
void gatherSedimentPlanes(Model& m);

// The bed's movement (the sediment's bedlevchange) of rank 0, which holds
// the whole sediment state, on every rank: a bed change moves every node
// plane a rank keeps by it. A no-op on one process.
void shareBedMovement(Model& m);

// After the geometry was formed on the cell planes a rank can form from the
// nodes it keeps (CellPlanes), every other plane it
// keeps of the grid's arrays from the plane's owner. A no-op on one process.
void shareKeptGeometry(Model& m);

// Gives back the memory of the planes this rank does not keep
// (RunTime::RankSlab::keeps) in the arrays of the grid, the flow and the
// scratch: once the start-up is done, a rank that does not keep the whole
// model needs only its slab's planes of them. Their values are gone.
void releaseForeignPlanes(Model& m);

// Runs f, work that needs the whole grid on a rank (the first field, a
// result read back, the start of the flow), on ranks in turns as the
// machine's memory allows (inTurns), each rank then giving back the planes
// it does not keep. One process: f alone.
template <class F>
void onWholeGrid(Model& m, F&& f) {
    inTurns(m.runtime.slab.ranks, m.runtime.arrayBytes, [&m, &f] {
        f();
        releaseForeignPlanes(m);
    });
}

// The bytes of the model's arrays that this process holds in memory (the
// pages it has touched), and of all of them.
std::pair<double, double> arrayMemory(Model& m);

// On ranks, a line in rank 0's log for every rank: "Ranks: rank q held at
// most A MB, B MB of it in the model's arrays (of C MB)", A the rank's peak
// resident memory, B what it holds of the arrays now (arrayMemory).
void logRankMemory(Model& m);

}  // namespace tarno
