#include "model/alloc.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// The first number of a text file, or -1 ("max", missing, unreadable).
long double numberInFile(const std::string& path) {
    std::ifstream in(path);
    long double v = -1;
    if (!(in >> v)) return -1;
    return v;
}

}  // namespace

long double cgroupMemoryLeft(const std::string& root, const std::string& selfCgroup) {
    // cgroup v2: the line "0::/path" names the group; its memory.max is "max"
    // or a byte count, memory.current what the group already uses. Every
    // group up to the root may carry its own limit.
    std::istringstream lines(selfCgroup);
    std::string line, path;
    while (std::getline(lines, line))
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    if (path.empty()) return -1;
    long double left = -1;
    for (;;) {
        const std::string dir = root + (path == "/" ? std::string() : path);
        const long double max = numberInFile(dir + "/memory.max");
        if (max >= 0) {
            const long double used = std::max(numberInFile(dir + "/memory.current"), 0.0L);
            const long double here = std::max(max - used, 0.0L);
            if (left < 0 || here < left) left = here;
        }
        if (path == "/" || path.empty()) break;
        const auto slash = path.find_last_of('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return left;
}

long double memoryAvailable() {
    const long page = sysconf(_SC_PAGE_SIZE);
    const long pages = sysconf(_SC_PHYS_PAGES);
    long double limit = (pages > 0 && page > 0) ? static_cast<long double>(pages) * page : 1e15L;
    // The address space the process may still take.
    struct rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const long double size = numberInFile("/proc/self/statm") * std::max(page, 1L);
        limit = std::min(limit, std::max(static_cast<long double>(as.rlim_cur) - size, 0.0L));
    }
    // A container's memory limit: past it the kernel ends the process
    // without a word, long after the allocation seemed to succeed.
    std::ifstream self("/proc/self/cgroup");
    std::stringstream text;
    text << self.rdbuf();
    const long double cgroup = cgroupMemoryLeft("/sys/fs/cgroup", text.str());
    if (cgroup >= 0) limit = std::min(limit, cgroup);
    return limit;
}

namespace {

// The byte count follows the layout of a table of row pointers over each
// element block (pointers counted at 4 bytes), so the figure in the log means
// the same whatever the machine.
class Allocator {
  public:
    Allocator(LogFile& log, double cap) : log_(log), limit_(memoryAvailable()) {
        if (cap > 0) limit_ = std::min(limit_, static_cast<long double>(cap));
    }

    template <class T, int N>
    bool get(Array<T, N>& a, std::type_identity_t<std::array<long long, N>> ext) {
        if (failed_) return false;
        long double elements = 1, pointers = 0, rows = 1;
        for (int d = 0; d < N; ++d) {
            if (ext[d] <= 0 || ext[d] > 0x7fffffffLL) return fail();
            elements *= static_cast<long double>(ext[d]);
            if (d < N - 1) {
                rows *= static_cast<long double>(ext[d]);
                pointers += rows;
            }
        }
        const long double bytes = elements * sizeof(T) + pointers * 4;
        // Zero-filling a block larger than the machine's memory would only
        // bring in the out-of-memory killer; report it as a failed allocation.
        if (static_cast<long double>(count_) + bytes > limit_) return fail();
        std::array<int, N> e{};
        for (int d = 0; d < N; ++d) e[d] = static_cast<int>(ext[d]);
        if (!a.allocate(e)) return fail();
        count_ += static_cast<long>(bytes);
        return true;
    }

    bool failed() const { return failed_; }
    long count() const { return count_; }

  private:
    bool fail() {
        if (!failed_) log_.printf("Allocated %ld byte when out of memory\n", count_);
        failed_ = true;
        return false;
    }

    LogFile& log_;
    long double limit_;
    long count_ = 0;
    bool failed_ = false;
};

}  // namespace

int tnalloc(Model& m) {
    LogFile log(m, "cannot open file 'boogie'");
    m.runtime.mc_message.set("Initializing arrays");
    m.runtime.mc_program.set(" Initial - arrays ");
    show(m);
    log.printf(" In initial - arrays \n\n");

    const bool second = m.input.secondOrder();
    const long long X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
    const long long Mv = std::max({X, Y, Z}) + 2;
    const long long e = second ? 3 : 2;  // extra layer of the 3D+3 fields

    using A2 = std::array<long long, 2>;
    using A3 = std::array<long long, 3>;
    using A4 = std::array<long long, 4>;
    const A2 d2{X + 2, Y + 2};
    const A3 d3{X + 2, Y + 2, Z + 2};
    const A3 dv{X + e, Y + e, Z + e};
    const A2 d1i{X + 2, 2};

    Allocator al(log, m.runtime.memoryCap);
    auto done = [&]() {
        log.printf("End of initial - arrays\n");
        log.printf("Have allocated %ld bytes\n\n", al.count());
        m.runtime.mc_message.set("Initiation of arrays o.k");
        return 0;
    };

    al.get(m.grid.xval, d2) && al.get(m.grid.yval, d2) && al.get(m.grid.zval, d3) &&
        al.get(m.grid.Xc, d3) && al.get(m.grid.Yc, d3);
    if (m.input.FlagBedPoros == 1)
        al.get(m.grid.PorosityBed, A3{X + 2, Y + 2, 4}) &&
            al.get(m.grid.LevPorosBed, A3{X + 2, Y + 2, 4});
    al.get(m.grid.m_ar_x, d3) && al.get(m.grid.m_ar_y, d3) && al.get(m.grid.m_ar_z, d3) &&
        al.get(m.grid.m_dist_x, d3) && al.get(m.grid.m_dist_y, d3) &&
        al.get(m.grid.m_dist_z, A3{X + 2, Y + 2, Z + 3}) &&
        al.get(m.grid.m_vec_x, A3{X + 2, Y + 2, 2}) &&
        al.get(m.grid.m_vec_y, A3{X + 2, Y + 2, 2}) &&
        al.get(m.grid.m_vec_z, A4{X + 2, Y + 2, Z + 2, 3}) && al.get(m.grid.m_armap, d2);
    al.get(m.flow.xvel, dv) && al.get(m.flow.yvel, dv) && al.get(m.flow.zvel, dv) &&
        al.get(m.flow.kinen, dv) && al.get(m.flow.epsilon, dv) && al.get(m.flow.pcorr, dv);
    al.get(m.flow.diff, d3) && al.get(m.flow.flow1, d3) && al.get(m.flow.flow2, d3) &&
        al.get(m.flow.flow3, d3);
    al.get(m.flow.avvelocity, {X + 2}) && al.get(m.flow.radius, {X + 2}) &&
        al.get(m.flow.grade, {X + 2}) && al.get(m.scratch.pt, {Mv + 1}) &&
        al.get(m.scratch.qt, {Mv + 1});
    al.get(m.sediment.conc, A4{X + 3, Y + 3, Z + 3, L + 1});
    al.get(m.scratch.ae, d3) && al.get(m.scratch.aw, d3) && al.get(m.scratch.an, d3) &&
        al.get(m.scratch.as, d3);
    al.get(m.scratch.at, A4{X + 2, Y + 2, Z + 2, L + 2}) &&
        al.get(m.scratch.ab, A4{X + 2, Y + 2, Z + 2, L + 2}) &&
        al.get(m.scratch.ap, A4{X + 2, Y + 2, Z + 2, L + 2});
    al.get(m.sediment.k_diff, d3);
    const A3 dl{X + 2, Y + 2, L + 1};
    al.get(m.sediment.bedgrain, dl) && al.get(m.sediment.bedlevchange, dl) &&
        al.get(m.sediment.BedGrainOriginal, dl) && al.get(m.sediment.BedGrainTop, dl) &&
        al.get(m.sediment.BedSource, dl);
    al.get(m.sediment.bedshear, d2) && al.get(m.sediment.mass, d2) &&
        al.get(m.sediment.BedMove, d2) && al.get(m.sediment.blevel, d2) &&
        al.get(m.sediment.bedslope_correction, d2) && al.get(m.sediment.BedChangeTotal, d2) &&
        al.get(m.sediment.BedStore, d2);
    if (al.failed()) return -1;
    if (L + 1 > 19) {
        log.printf("Error - icrease array - ns for SedimentSample\n");
        log.printf("Error - icrease array for gsize, inflow and fallvelo\n");
    }
    al.get(m.grid.xdistance, {X + 2}) && al.get(m.sediment.intBedSediment, d2) &&
        al.get(m.grid.kblok, d2);
    if (al.failed()) return -1;
    if (X + 2 > 299) log.printf("Error - increase initarray index\n");
    if (second)
        al.get(m.scratch.aee, d3) && al.get(m.scratch.ann, d3) && al.get(m.scratch.aww, d3) &&
            al.get(m.scratch.ass, d3) && al.get(m.scratch.att, d3) && al.get(m.scratch.abb, d3);
    al.get(m.grid.dx1, d2) && al.get(m.grid.dx2, d2) && al.get(m.grid.dy1, d2) &&
        al.get(m.grid.dy2, d2) && al.get(m.grid.dz1, d3) && al.get(m.grid.dz2, d3) &&
        al.get(m.grid.dz3, d3);
    al.get(m.flow.Pres, d3) && al.get(m.scratch.source, d3) && al.get(m.scratch.invAP, d3) &&
        al.get(m.grid.gama, d3) && al.get(m.scratch.wap, d3) && al.get(m.scratch.wat, d3) &&
        al.get(m.scratch.wab, d3);
    if (al.failed()) return -1;
    if (Z > kMaxLevels) {
        log.printf("Error - increase zdistrib array\n");
        fatal(log, ExitCode::Limits);
    }
    al.get(m.grid.Xks, d2) && al.get(m.grid.WallI, d3) && al.get(m.grid.WallJ, d3) &&
        al.get(m.grid.WallK, d3) && al.get(m.grid.Wall, d3);
    al.get(m.grid.Pi1MultiBlock, A3{X + 2, Y + 2, 2}) && al.get(m.grid.Pj1MultiBlock, d1i) &&
        al.get(m.grid.Pj2MultiBlock, d1i) && al.get(m.grid.MutBlock, d2) &&
        al.get(m.grid.ISkjotMB, {X + 2});
    if (m.input.MBNo > 0) al.get(m.flow.MBFlow, A4{m.input.MBNo + 1, 7, Y + 2, Z + 2});
    al.get(m.flow.psc, d2);
    if (al.failed()) return -1;
    return done();
}

void tnfree(Model& m) {
    LogFile log(m, "cannot open file 'boogie'");
    m.grid.xval.release();
    m.grid.yval.release();
    m.grid.zval.release();
    m.grid.Xc.release();
    m.grid.Yc.release();
    m.grid.PorosityBed.release();
    m.grid.LevPorosBed.release();
    m.grid.m_ar_x.release();
    m.grid.m_ar_y.release();
    m.grid.m_ar_z.release();
    m.grid.m_dist_x.release();
    m.grid.m_dist_y.release();
    m.grid.m_dist_z.release();
    m.grid.m_vec_x.release();
    m.grid.m_vec_y.release();
    m.grid.m_vec_z.release();
    m.grid.m_armap.release();
    m.flow.xvel.release();
    m.flow.yvel.release();
    m.flow.zvel.release();
    m.flow.kinen.release();
    m.flow.epsilon.release();
    m.flow.pcorr.release();
    m.flow.diff.release();
    m.flow.flow1.release();
    m.flow.flow2.release();
    m.flow.flow3.release();
    m.flow.avvelocity.release();
    m.flow.radius.release();
    m.flow.grade.release();
    m.scratch.pt.release();
    m.scratch.qt.release();
    m.sediment.conc.release();
    m.scratch.ae.release();
    m.scratch.aw.release();
    m.scratch.an.release();
    m.scratch.as.release();
    m.scratch.at.release();
    m.scratch.ab.release();
    m.scratch.ap.release();
    m.sediment.k_diff.release();
    m.sediment.bedgrain.release();
    m.sediment.bedlevchange.release();
    m.sediment.BedGrainOriginal.release();
    m.sediment.BedGrainTop.release();
    m.sediment.BedSource.release();
    m.sediment.bedshear.release();
    m.sediment.mass.release();
    m.sediment.BedMove.release();
    m.sediment.blevel.release();
    m.sediment.bedslope_correction.release();
    m.sediment.BedChangeTotal.release();
    m.sediment.BedStore.release();
    m.grid.xdistance.release();
    m.sediment.intBedSediment.release();
    m.grid.kblok.release();
    m.scratch.aee.release();
    m.scratch.ann.release();
    m.scratch.aww.release();
    m.scratch.ass.release();
    m.scratch.att.release();
    m.scratch.abb.release();
    m.grid.dx1.release();
    m.grid.dx2.release();
    m.grid.dy1.release();
    m.grid.dy2.release();
    m.grid.dz1.release();
    m.grid.dz2.release();
    m.grid.dz3.release();
    m.flow.Pres.release();
    m.scratch.source.release();
    m.scratch.invAP.release();
    m.grid.gama.release();
    m.scratch.wap.release();
    m.scratch.wat.release();
    m.scratch.wab.release();
    m.grid.Xks.release();
    m.grid.WallI.release();
    m.grid.WallJ.release();
    m.grid.WallK.release();
    m.grid.Wall.release();
    m.grid.Pi1MultiBlock.release();
    m.grid.Pj1MultiBlock.release();
    m.grid.Pj2MultiBlock.release();
    m.grid.MutBlock.release();
    m.grid.ISkjotMB.release();
    m.flow.MBFlow.release();
    m.flow.psc.release();
    log.printf("End of tnfree - arrays\n");
}

}  // namespace tarno
