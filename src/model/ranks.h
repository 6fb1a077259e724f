#pragma once
// The ranks a run is spread over. A run on ranks (mpirun -np N tarno
// --batch, with the MPI build) cuts the grid into slabs of i, one per rank;
// each rank computes its own slab and exchanges with its neighbours what
// their stencils need. Without the MPI build, or started without mpirun,
// there is one rank and every operation here is the identity.
//
// Sums over the ranks are formed in a fixed order: each rank hands in its
// parts in the order of the cells it owns (for example one part per cross-
// section i), the parts of all ranks are gathered in rank order and every
// rank adds them up from the first; the slabs are in i order, so the sum is
// the same one a single process forms from the same parts, whatever the
// number of ranks.

#include <span>
#include <string>
#include <type_traits>
#include <vector>

#ifdef TARNO_MPI
#include <mpi.h>
#endif

namespace tarno {

struct Ranks {
    int rank = 0;  // this process's number, 0 .. size - 1
    int size = 1;  // the number of ranks of the run
    bool single() const { return size == 1; }
    bool root() const { return rank == 0; }
};

// The ranks of this process (one unless the MPI build runs under mpirun).
Ranks worldRanks();

// True when the MPI build was started by mpirun (or its like) with more
// than one process, known before the ranks are set up.
bool startedOnRanks();

// Brings the ranks up for the program's lifetime (main's first line) and
// down when it ends, after everything registered with atRanksEnd.
class RankSession {
  public:
    RankSession(int* argc, char*** argv);
    ~RankSession();
    RankSession(const RankSession&) = delete;
    RankSession& operator=(const RankSession&) = delete;
};

// Runs f when the session ends, before the ranks go down (libraries that
// live on the ranks, such as the linear solvers, finish there).
void atRanksEnd(void (*f)());

// The sum of every rank's parts in rank order, then part order (see above).
double orderedSum(const Ranks& r, std::span<const double> parts);
// The largest value over the ranks.
double maxOverRanks(const Ranks& r, double v);
// Every rank's values, in rank order, on every rank.
std::vector<double> gatherAll(const Ranks& r, std::span<const double> mine);
// Every rank's text, in rank order, on rank 0 (empty on the others).
std::string gatherText(const Ranks& r, const std::string& mine);
// Rank 0's values on every rank (v is filled on the others).
void broadcast(const Ranks& r, std::span<double> v);
// Runs f on every rank, the ranks of one machine in turns of as many at a
// time as the machine's memory holds `bytesEach` of each (at least one):
// for work that briefly needs the whole grid on each rank. The ranks of the
// machine agree on the turns; between them they wait for each other.
void inTurns(const Ranks& r, double bytesEach, void (*f)(void*), void* data);
template <class F>
void inTurns(const Ranks& r, double bytesEach, F&& f) {
    inTurns(
        r, bytesEach, [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); }, &f);
}

// Ends every rank of the run with the exit code (mpirun takes the others
// down); a plain exit with one rank.
[[noreturn]] void abortRanks(const Ranks& r, int code);

#ifdef TARNO_MPI
// The communicator of the ranks, for the linear solvers.
MPI_Comm rankCommunicator();
#endif

}  // namespace tarno
