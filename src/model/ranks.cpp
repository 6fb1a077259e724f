#include "model/ranks.h"

#include <algorithm>
#include <cstdlib>

#include "model/alloc.h"

namespace tarno {

namespace {

std::vector<void (*)()>& endHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}

void runEndHooks() {
    auto& hooks = endHooks();
    // The last registered finishes first, as destructors do.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    hooks.clear();
}

}  // namespace

void atRanksEnd(void (*f)()) {
    endHooks().push_back(f);
}

#ifdef TARNO_MPI

namespace {
bool& weStarted() {
    static bool started = false;
    return started;
}
}  // namespace

bool startedOnRanks() {
    // mpirun of Open MPI, and the process managers of the other MPIs, set
    // these before the process starts.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_SIZE"})
        if (const char* v = std::getenv(name); v && std::atoi(v) > 1) return true;
    return false;
}

RankSession::RankSession(int* argc, char*** argv) {
    int ready = 0;
    MPI_Initialized(&ready);
    if (!ready) {
        // Between ranks on one machine, the shared-memory transport's
        // single-copy mode takes the kernel's page-table locks on every large
        // message; with eight ranks exchanging planes that lock was a fifth
        // of the run (8 ranks, 160x40x32: 7.0 s with it, 5.4 s without).
        // The copy through the shared buffers is kept unless the user's
        // environment says otherwise.
        setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 0);
        int provided = 0;
        // The ranks talk from the computation's thread only; the pool's
        // threads never call MPI.
        MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
        weStarted() = true;
    }
}

RankSession::~RankSession() {
    runEndHooks();
    int done = 0;
    MPI_Finalized(&done);
    if (weStarted() && !done) MPI_Finalize();
}

Ranks worldRanks() {
    int ready = 0;
    MPI_Initialized(&ready);
    if (!ready) return {};
    Ranks r;
    MPI_Comm_rank(MPI_COMM_WORLD, &r.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &r.size);
    return r;
}

MPI_Comm rankCommunicator() {
    return MPI_COMM_WORLD;
}

std::vector<double> gatherAll(const Ranks& r, std::span<const double> mine) {
    if (r.single()) return {mine.begin(), mine.end()};
    std::vector<int> counts(static_cast<std::size_t>(r.size)), starts(counts.size());
    const int n = static_cast<int>(mine.size());
    MPI_Allgather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t q = 0; q < counts.size(); ++q) {
        starts[q] = total;
        total += counts[q];
    }
    std::vector<double> all(static_cast<std::size_t>(total));
    MPI_Allgatherv(mine.data(), n, MPI_DOUBLE, all.data(), counts.data(), starts.data(), MPI_DOUBLE,
                   MPI_COMM_WORLD);
    return all;
}

std::string gatherText(const Ranks& r, const std::string& mine) {
    if (r.single()) return mine;
    const int n = static_cast<int>(mine.size());
    std::vector<int> counts(static_cast<std::size_t>(r.size)), starts(counts.size());
    MPI_Gather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    int total = 0;
    for (std::size_t q = 0; q < counts.size(); ++q) {
        starts[q] = total;
        total += counts[q];
    }
    std::string all(r.root() ? static_cast<std::size_t>(total) : 0, '\0');
    MPI_Gatherv(mine.data(), n, MPI_CHAR, all.data(), counts.data(), starts.data(), MPI_CHAR, 0,
                MPI_COMM_WORLD);
    return all;
}

double maxOverRanks(const Ranks& r, double v) {
    if (r.single()) return v;
    double out = v;
    MPI_Allreduce(&v, &out, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return out;
}

void broadcast(const Ranks& r, std::span<double> v) {
    if (!r.single()) MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

void inTurns(const Ranks& r, double bytesEach, void (*f)(void*), void* data) {
    if (r.single()) {
        f(data);
        return;
    }
    MPI_Comm machine = MPI_COMM_NULL;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, r.rank, MPI_INFO_NULL, &machine);
    int here = 0, ranksHere = 1;
    MPI_Comm_rank(machine, &here);
    MPI_Comm_size(machine, &ranksHere);
    // The first rank of the machine decides, with half of the memory left
    // to the others' slabs and the system.
    int atOnce = ranksHere;
    if (here == 0 && bytesEach > 0.0)
        atOnce = static_cast<int>(std::clamp(0.5L * memoryAvailable() / bytesEach, 1.0L,
                                             static_cast<long double>(ranksHere)));
    MPI_Bcast(&atOnce, 1, MPI_INT, 0, machine);
    const int turns = (ranksHere + atOnce - 1) / atOnce;
    for (int t = 0; t < turns; ++t) {
        if (here / atOnce == t) f(data);
        if (turns > 1) MPI_Barrier(machine);
    }
    MPI_Comm_free(&machine);
}

void abortRanks(const Ranks& r, int code) {
    if (!r.single()) MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(code);
}

#else

bool startedOnRanks() {
    return false;
}

RankSession::RankSession(int*, char***) {}

RankSession::~RankSession() {
    runEndHooks();
}

Ranks worldRanks() {
    return {};
}

std::vector<double> gatherAll(const Ranks&, std::span<const double> mine) {
    return {mine.begin(), mine.end()};
}

std::string gatherText(const Ranks&, const std::string& mine) {
    return mine;
}

double maxOverRanks(const Ranks&, double v) {
    return v;
}

void broadcast(const Ranks&, std::span<double>) {}

void inTurns(const Ranks&, double, void (*f)(void*), void* data) {
    f(data);
}

void abortRanks(const Ranks&, int code) {
    std::exit(code);
}

#endif

double orderedSum(const Ranks& r, std::span<const double> parts) {
    double s = 0.0;
    for (double p : gatherAll(r, parts)) s += p;
    return s;
}

}  // namespace tarno
