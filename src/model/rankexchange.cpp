#include "model/rankexchange.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/alloc.h"
#include "model/fields.h"
#include "model/log.h"

namespace tarno {

#ifdef TARNO_MPI

namespace {

// An array of the table seen as planes of bytes along the first index.
struct Planes {
    unsigned char* data = nullptr;
    std::size_t bytes = 0;  // one plane
    int count = 0;          // planes (the first extent)
};

// The arrays a stage of the outer iteration may change and a neighbour's
// stencil reads: the flow's fields, the viscosity and u's inverse centre
// coefficient (the face fluxes and the p' coefficients take it from both
// sides of a face). Each rank forms the other coefficients of its own
// sections, those of the face below its slab included. With `all`, every
// array of the grid, the flow and the scratch.
bool exchanged(const FieldRow& r, bool all) {
    if (r.part == FieldPart::Sediment) return false;
    if (all || r.part == FieldPart::Flow) return true;
    const std::string_view name = r.name;
    return name == "gama" || name == "invAP";
}

// The arrays of the table along the grid that `pick` takes; with `names`,
// their names alongside, in the same order.
template <class Pick>
std::vector<Planes> planesWhere(Model& m, Pick pick, std::vector<const char*>* names = nullptr) {
    std::vector<Planes> out;
    for (const FieldRow& r : modelArrays()) {
        if (!pick(r)) continue;
        if (r.shape.dims[0].count != FieldCount::X || !fieldExists(r, m)) continue;
        std::visit(
            [&out, &r, names](auto* a) {
                if (!a || !a->exists() || a->extent(0) < 1) return;
                using T = std::remove_reference_t<decltype((*a).data()[0])>;
                out.push_back({reinterpret_cast<unsigned char*>(a->data()),
                               a->stride(0) * sizeof(T), a->extent(0)});
                if (names) names->push_back(r.name);
            },
            r.array(m));
    }
    return out;
}

// Those exchanged (`all`: see exchanged), or the sediment's.
std::vector<Planes> planesOf(Model& m, bool all, bool sediment = false,
                             std::vector<const char*>* names = nullptr) {
    return planesWhere(
        m,
        [all, sediment](const FieldRow& r) {
            return sediment ? r.part == FieldPart::Sediment : exchanged(r, all);
        },
        names);
}

// Runs of planes [first, second] of every array (each clipped to the
// array's extent), packed one after the other.
using Runs = std::vector<std::pair<int, int>>;

std::size_t packedSize(const std::vector<Planes>& arrays, const Runs& runs) {
    std::size_t n = 0;
    for (const auto& [a, b] : runs)
        for (const Planes& p : arrays)
            n += p.bytes * static_cast<std::size_t>(
                               std::max(0, std::min(b, p.count - 1) - std::max(a, 0) + 1));
    return n;
}

void pack(const std::vector<Planes>& arrays, const Runs& runs, std::vector<unsigned char>& buf) {
    buf.clear();
    for (const auto& [a, b] : runs)
        for (const Planes& p : arrays)
            for (int i = std::max(a, 0); i <= std::min(b, p.count - 1); ++i)
                buf.insert(buf.end(), p.data + static_cast<std::size_t>(i) * p.bytes,
                           p.data + static_cast<std::size_t>(i + 1) * p.bytes);
}

void unpack(const std::vector<Planes>& arrays, const Runs& runs,
            const std::vector<unsigned char>& buf) {
    std::size_t at = 0;
    for (const auto& [a, b] : runs)
        for (const Planes& p : arrays)
            for (int i = std::max(a, 0); i <= std::min(b, p.count - 1); ++i) {
                std::memcpy(p.data + static_cast<std::size_t>(i) * p.bytes, buf.data() + at,
                            p.bytes);
                at += p.bytes;
            }
}

// One field's planes.
template <int N>
std::vector<Planes> planesOf(Array<double, N>& field) {
    return {{reinterpret_cast<unsigned char*>(field.data()), field.stride(0) * sizeof(double),
             field.extent(0)}};
}

// Sends planes [sa, sb] to `to` and receives [ra, rb] from `from` (-1: none).
void swap(const std::vector<Planes>& arrays, int to, int sa, int sb, int from, int ra, int rb) {
    std::vector<unsigned char> out, in(from >= 0 ? packedSize(arrays, {{ra, rb}}) : 0);
    if (to >= 0) pack(arrays, {{sa, sb}}, out);
    MPI_Sendrecv(out.data(), static_cast<int>(out.size()), MPI_BYTE, to >= 0 ? to : MPI_PROC_NULL,
                 1, in.data(), static_cast<int>(in.size()), MPI_BYTE,
                 from >= 0 ? from : MPI_PROC_NULL, 1, rankCommunicator(), MPI_STATUS_IGNORE);
    if (from >= 0) unpack(arrays, {{ra, rb}}, in);
}

// Upwards: the slab's top two planes to the rank above, the bottom ghosts
// from below; then downwards the other way round.
void swapGhosts(const RunTime::RankSlab& s, const std::vector<Planes>& arrays) {
    const int up = s.ranks.rank + 1 < s.ranks.size ? s.ranks.rank + 1 : -1;
    const int down = s.ranks.rank > 0 ? s.ranks.rank - 1 : -1;
    swap(arrays, up, s.last - 1, s.last, down, s.first - 2, s.first - 1);
    swap(arrays, down, s.first, s.first + 1, up, s.last + 1, s.last + 2);
}

// The runs of rank `root` on every rank.
void broadcastRuns(const Ranks& r, const std::vector<Planes>& arrays, int root, const Runs& runs) {
    std::vector<unsigned char> buf(packedSize(arrays, runs));
    if (r.rank == root) pack(arrays, runs, buf);
    MPI_Bcast(buf.data(), static_cast<int>(buf.size()), MPI_BYTE, root, rankCommunicator());
    if (r.rank != root) unpack(arrays, runs, buf);
}

// The joint planes from their owners, owner by owner.
void shareJoints(const RunTime::RankSlab& s, const std::vector<Planes>& arrays) {
    for (int q = 0; q < s.ranks.size; ++q) {
        Runs mine;
        for (int i : s.jointPlanes)
            if (s.owner(i) == q) mine.push_back({i, i});
        if (!mine.empty()) broadcastRuns(s.ranks, arrays, q, mine);
    }
}

}  // namespace

#endif

void exchangeGhostPlanes(Model& m, bool all) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (!s.active) return;
    swapGhosts(s, planesOf(m, all));
#else
    (void)m;
    (void)all;
#endif
}

void exchangeFields(Model& m, std::initializer_list<Array3d*> fields, const char* stage) {
#ifdef TARNO_MPI
    RunTime::RankSlab& s = m.runtime.slab;
    if (!s.active) return;
    std::vector<Planes> named;
    for (Array3d* f : fields)
        if (f && f->exists()) named.push_back(planesOf(*f).front());
    swapGhosts(s, named);
    if (!s.checkExchanges) return;
    // The ghost planes of every array as they are, then after the whole
    // exchange.
    std::vector<const char*> names;
    const std::vector<Planes> all = planesOf(m, false, false, &names);
    const Runs ghosts = {{s.first - 2, s.first - 1}, {s.last + 1, s.last + 2}};
    std::vector<unsigned char> before, after;
    pack(all, ghosts, before);
    swapGhosts(s, all);
    pack(all, ghosts, after);
    ++s.exchangesChecked;
    if (before == after) return;
    // Which arrays: the packed order is run by run, array by array, plane
    // by plane.
    LogFile log(m.runtime.log);
    std::size_t at = 0;
    for (const auto& [a, b] : ghosts)
        for (std::size_t n = 0; n < all.size(); ++n)
            for (int i = std::max(a, 0); i <= std::min(b, all[n].count - 1); ++i) {
                if (std::memcmp(before.data() + at, after.data() + at, all[n].bytes) != 0) {
                    ++s.planesMissed;
                    log.printf("Exchange check: after %s, plane %d of %s was stale\n", stage, i,
                               names[n]);
                }
                at += all[n].bytes;
            }
#else
    (void)m;
    (void)fields;
    (void)stage;
#endif
}

void shareJointPlanes(Model& m) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (!s.active || s.jointPlanes.empty()) return;
    shareJoints(s, planesOf(m, true));
#else
    (void)m;
#endif
}

void shareJointPlanes(const RunTime& rt, Array3d& field) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = rt.slab;
    if (!s.active || s.jointPlanes.empty() || !field.exists()) return;
    shareJoints(s, planesOf(field));
#else
    (void)rt;
    (void)field;
#endif
}

void shareGridEnds(Model& m, bool all) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (!s.active) return;
    const std::vector<Planes> arrays = planesOf(m, all);
    const int X = m.grid.xnumber;
    broadcastRuns(s.ranks, arrays, 0, {{0, 2}});
    broadcastRuns(s.ranks, arrays, s.ranks.size - 1, {{X, X + 3}});
#else
    (void)m;
    (void)all;
#endif
}

void exchangeGhostPlanes(const RunTime& rt, Array3d& field) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = rt.slab;
    if (!s.active || !field.exists()) return;
    swapGhosts(s, planesOf(field));
#else
    (void)rt;
    (void)field;
#endif
}

bool solvesSlab(const RunTime& rt) {
    return rt.slab.cut() && !rt.slab.ranks.single();
}

void exchangeSlabEdges(const RunTime& rt, Array4d& field) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = rt.slab;
    if (!solvesSlab(rt) || !field.exists()) return;
    const std::vector<Planes> planes = planesOf(field);
    swapGhosts(s, planes);
    if (!s.jointPlanes.empty()) shareJoints(s, planes);
#else
    (void)rt;
    (void)field;
#endif
}

#ifdef TARNO_MPI
namespace {

// Every rank's planes lo .. hi to rank 0 alone, or to every rank.
void gatherRuns(const RunTime::RankSlab& s, const std::vector<Planes>& arrays, bool toRoot) {
    if (toRoot) {
        // Rank by rank, in rank order, to rank 0 alone.
        std::vector<unsigned char> buf;
        for (int q = 1; q < s.ranks.size; ++q) {
            if (s.ranks.rank != q && !s.ranks.root()) continue;
            int range[2] = {s.lo, s.hi};
            if (s.ranks.rank == q) {
                pack(arrays, {{range[0], range[1]}}, buf);
                MPI_Send(range, 2, MPI_INT, 0, 2, rankCommunicator());
                MPI_Send(buf.data(), static_cast<int>(buf.size()), MPI_BYTE, 0, 3,
                         rankCommunicator());
            } else {
                MPI_Recv(range, 2, MPI_INT, q, 2, rankCommunicator(), MPI_STATUS_IGNORE);
                buf.resize(packedSize(arrays, {{range[0], range[1]}}));
                MPI_Recv(buf.data(), static_cast<int>(buf.size()), MPI_BYTE, q, 3,
                         rankCommunicator(), MPI_STATUS_IGNORE);
                unpack(arrays, {{range[0], range[1]}}, buf);
            }
        }
        return;
    }
    // Rank by rank, in rank order: each sends its planes lo .. hi.
    for (int q = 0; q < s.ranks.size; ++q) {
        int range[2] = {s.lo, s.hi};
        MPI_Bcast(range, 2, MPI_INT, q, rankCommunicator());
        broadcastRuns(s.ranks, arrays, q, {{range[0], range[1]}});
    }
}

}  // namespace
#endif

void gatherPlanes(Model& m, bool all, bool toRoot) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (s.ranks.single()) return;
    gatherRuns(s, planesOf(m, all), toRoot);
#else
    (void)m;
    (void)all;
    (void)toRoot;
#endif
}

void gatherSedimentPlanes(Model& m) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (!solvesSlab(m.runtime)) return;
    gatherRuns(s, planesOf(m, false, true), !s.allWhole);
#else
    (void)m;
#endif
}

void shareBedMovement(Model& m) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    Array3d& moved = m.sediment.bedlevchange;
    if (!solvesSlab(m.runtime) || s.allWhole || !moved.exists()) return;
    broadcastRuns(s.ranks, planesOf(moved), 0, {{0, moved.extent(0) - 1}});
#else
    (void)m;
#endif
}

void shareKeptGeometry(Model& m) {
#ifdef TARNO_MPI
    const RunTime::RankSlab& s = m.runtime.slab;
    if (!solvesSlab(m.runtime) || s.allWhole) return;
    const std::vector<Planes> grid =
        planesWhere(m, [](const FieldRow& r) { return r.part == FieldPart::Grid; });
    int planes = 0;
    for (const Planes& p : grid) planes = std::max(planes, p.count);
    // What rank q takes from the owners: every plane it keeps and does not
    // own (rank 0 formed every plane itself).
    auto takes = [&s](int q, int i) { return q != 0 && s.keepsOf(q, i) && s.owner(i) != q; };
    // Runs of the planes owned by `from` that `to` takes, in plane order.
    auto runs = [&](int from, int to) {
        Runs out;
        for (int i = 0; i < planes; ++i) {
            if (s.owner(i) != from || !takes(to, i)) continue;
            if (!out.empty() && out.back().second == i - 1)
                out.back().second = i;
            else
                out.push_back({i, i});
        }
        return out;
    };
    const int n = s.ranks.size, me = s.ranks.rank;
    std::vector<int> sendCount(n, 0), sendAt(n, 0), recvCount(n, 0), recvAt(n, 0);
    std::vector<unsigned char> out, in, part;
    std::vector<Runs> incoming(static_cast<std::size_t>(n));
    for (int q = 0; q < n; ++q) {
        const auto u = static_cast<std::size_t>(q);
        sendAt[u] = static_cast<int>(out.size());
        if (q != me) {
            pack(grid, runs(me, q), part);
            out.insert(out.end(), part.begin(), part.end());
        }
        sendCount[u] = static_cast<int>(out.size()) - sendAt[u];
        recvAt[u] = static_cast<int>(in.size());
        if (q != me) incoming[u] = runs(q, me);
        recvCount[u] = static_cast<int>(packedSize(grid, incoming[u]));
        in.resize(in.size() + static_cast<std::size_t>(recvCount[u]));
    }
    MPI_Alltoallv(out.data(), sendCount.data(), sendAt.data(), MPI_BYTE, in.data(),
                  recvCount.data(), recvAt.data(), MPI_BYTE, rankCommunicator());
    for (int q = 0; q < n; ++q) {
        const auto u = static_cast<std::size_t>(q);
        if (recvCount[u] == 0) continue;
        part.assign(in.begin() + recvAt[u], in.begin() + recvAt[u] + recvCount[u]);
        unpack(grid, incoming[u], part);
    }
#else
    (void)m;
#endif
}

void releaseForeignPlanes(Model& m) {
    const RunTime::RankSlab& s = m.runtime.slab;
    if (s.whole || !s.cut()) return;
    const long page = sysconf(_SC_PAGE_SIZE);
    if (page <= 0) return;
    const auto pageSize = static_cast<std::uintptr_t>(page);
    for (const FieldRow& r : modelArrays()) {
        // The plan arrays are small, and the sediment's arrays over the
        // bed carry the bed from letter to letter; of the sediment, only the
        // arrays over the cells go.
        if (r.shape.rank < 3) continue;
        if (r.part == FieldPart::Sediment &&
            std::none_of(r.shape.dims.begin(), r.shape.dims.end(),
                         [](const FieldDim& d) { return d.count == FieldCount::Z; }))
            continue;
        if (r.shape.dims[0].count != FieldCount::X || !fieldExists(r, m)) continue;
        std::visit(
            [&](auto* a) {
                if (!a || !a->exists()) return;
                using T = std::remove_reference_t<decltype((*a).data()[0])>;
                const std::size_t plane = a->stride(0) * sizeof(T);
                auto* base = reinterpret_cast<unsigned char*>(a->data());
                // Runs of planes the rank does not keep; of each, the whole
                // pages inside it go back (they read as zeros if touched).
                for (int i = 0; i < a->extent(0);) {
                    if (s.keeps(i)) {
                        ++i;
                        continue;
                    }
                    int e = i;
                    while (e + 1 < a->extent(0) && !s.keeps(e + 1)) ++e;
                    const auto from = reinterpret_cast<std::uintptr_t>(base + i * plane);
                    const auto to = reinterpret_cast<std::uintptr_t>(base + (e + 1) * plane);
                    const std::uintptr_t p0 = (from + pageSize - 1) / pageSize * pageSize;
                    const std::uintptr_t p1 = to / pageSize * pageSize;
                    if (p1 > p0) madvise(reinterpret_cast<void*>(p0), p1 - p0, MADV_DONTNEED);
                    i = e + 1;
                }
            },
            r.array(m));
    }
}

void logRankMemory(Model& m) {
    const RunTime::RankSlab& s = m.runtime.slab;
    if (s.ranks.single()) return;
    const std::pair<double, double> arrays = arrayMemory(m);
    const double mine[2] = {peakMemoryBytes(), arrays.first};
    const std::vector<double> each = gatherAll(s.ranks, mine);
    LogFile log(m.runtime.log);
    for (int q = 0; q < s.ranks.size; ++q)
        log.printf(
            "Ranks: rank %d held at most %.1f MB, %.1f MB of it in the model's arrays "
            "(of %.1f MB)\n",
            q, each[2 * q] / 1048576.0, each[2 * q + 1] / 1048576.0, arrays.second / 1048576.0);
}

std::pair<double, double> arrayMemory(Model& m) {
    const long page = sysconf(_SC_PAGE_SIZE);
    double held = 0.0, all = 0.0;
    if (page <= 0) return {held, all};
    const auto pageSize = static_cast<std::uintptr_t>(page);
    std::vector<unsigned char> in;
    for (const FieldRow& r : modelArrays())
        std::visit(
            [&](auto* a) {
                if (!a || !a->exists()) return;
                using T = std::remove_reference_t<decltype((*a).data()[0])>;
                const auto from = reinterpret_cast<std::uintptr_t>(a->data());
                const std::uintptr_t to = from + a->count() * sizeof(T);
                all += static_cast<double>(to - from);
                const std::uintptr_t p0 = from / pageSize * pageSize;
                in.assign((to - p0 + pageSize - 1) / pageSize, 0);
                if (mincore(reinterpret_cast<void*>(p0), to - p0, in.data()) != 0) return;
                for (unsigned char c : in) held += (c & 1) ? static_cast<double>(pageSize) : 0.0;
            },
            r.array(m));
    return {std::min(held, all), all};
}

}  // namespace tarno
