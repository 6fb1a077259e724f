#include "model/ranks.h"

#include <cstdlib>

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

double maxOverRanks(const Ranks& r, double v) {
    if (r.single()) return v;
    double out = v;
    MPI_Allreduce(&v, &out, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return out;
}

void broadcast(const Ranks& r, std::span<double> v) {
    if (!r.single()) MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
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

double maxOverRanks(const Ranks&, double v) {
    return v;
}

void broadcast(const Ranks&, std::span<double>) {}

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
