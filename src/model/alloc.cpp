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
    m.mc_message.set("Initializing arrays");
    m.mc_program.set(" Initial - arrays ");
    show(m);
    log.printf(" In initial - arrays \n\n");

    const bool second = m.secondOrder();
    const long long X = m.xnumber, Y = m.ynumber, Z = m.znumber, L = m.lnumber;
    const long long Mv = std::max({X, Y, Z}) + 2;
    const long long e = second ? 3 : 2;  // extra layer of the 3D+3 fields

    using A2 = std::array<long long, 2>;
    using A3 = std::array<long long, 3>;
    using A4 = std::array<long long, 4>;
    const A2 d2{X + 2, Y + 2};
    const A3 d3{X + 2, Y + 2, Z + 2};
    const A3 dv{X + e, Y + e, Z + e};
    const A2 d1i{X + 2, 2};

    Allocator al(log, m.memoryCap);
    auto done = [&]() {
        log.printf("End of initial - arrays\n");
        log.printf("Have allocated %ld bytes\n\n", al.count());
        m.mc_message.set("Initiation of arrays o.k");
        return 0;
    };

    al.get(m.xval, d2) && al.get(m.yval, d2) && al.get(m.zval, d3) && al.get(m.Xc, d3) &&
        al.get(m.Yc, d3);
    if (m.FlagBedPoros == 1)
        al.get(m.PorosityBed, A3{X + 2, Y + 2, 4}) && al.get(m.LevPorosBed, A3{X + 2, Y + 2, 4});
    al.get(m.m_ar_x, d3) && al.get(m.m_ar_y, d3) && al.get(m.m_ar_z, d3) &&
        al.get(m.m_dist_x, d3) && al.get(m.m_dist_y, d3) &&
        al.get(m.m_dist_z, A3{X + 2, Y + 2, Z + 3}) && al.get(m.m_vec_x, A3{X + 2, Y + 2, 2}) &&
        al.get(m.m_vec_y, A3{X + 2, Y + 2, 2}) && al.get(m.m_vec_z, A4{X + 2, Y + 2, Z + 2, 3}) &&
        al.get(m.m_armap, d2);
    al.get(m.xvel, dv) && al.get(m.yvel, dv) && al.get(m.zvel, dv) && al.get(m.kinen, dv) &&
        al.get(m.epsilon, dv) && al.get(m.pcorr, dv);
    al.get(m.diff, d3) && al.get(m.flow1, d3) && al.get(m.flow2, d3) && al.get(m.flow3, d3);
    al.get(m.avvelocity, {X + 2}) && al.get(m.radius, {X + 2}) && al.get(m.grade, {X + 2}) &&
        al.get(m.pt, {Mv + 1}) && al.get(m.qt, {Mv + 1});
    al.get(m.conc, A4{X + 3, Y + 3, Z + 3, L + 1});
    al.get(m.ae, d3) && al.get(m.aw, d3) && al.get(m.an, d3) && al.get(m.as, d3);
    al.get(m.at, A4{X + 2, Y + 2, Z + 2, L + 2}) && al.get(m.ab, A4{X + 2, Y + 2, Z + 2, L + 2}) &&
        al.get(m.ap, A4{X + 2, Y + 2, Z + 2, L + 2});
    al.get(m.k_diff, d3);
    const A3 dl{X + 2, Y + 2, L + 1};
    al.get(m.bedgrain, dl) && al.get(m.bedlevchange, dl) && al.get(m.BedGrainOriginal, dl) &&
        al.get(m.BedGrainTop, dl) && al.get(m.BedSource, dl);
    al.get(m.bedshear, d2) && al.get(m.mass, d2) && al.get(m.BedMove, d2) && al.get(m.blevel, d2) &&
        al.get(m.bedslope_correction, d2) && al.get(m.BedChangeTotal, d2) && al.get(m.BedStore, d2);
    if (al.failed()) return -1;
    if (L + 1 > 19) {
        log.printf("Error - icrease array - ns for SedimentSample\n");
        log.printf("Error - icrease array for gsize, inflow and fallvelo\n");
    }
    al.get(m.xdistance, {X + 2}) && al.get(m.intBedSediment, d2) && al.get(m.kblok, d2);
    if (al.failed()) return -1;
    if (X + 2 > 299) log.printf("Error - increase initarray index\n");
    if (second)
        al.get(m.aee, d3) && al.get(m.ann, d3) && al.get(m.aww, d3) && al.get(m.ass, d3) &&
            al.get(m.att, d3) && al.get(m.abb, d3);
    al.get(m.dx1, d2) && al.get(m.dx2, d2) && al.get(m.dy1, d2) && al.get(m.dy2, d2) &&
        al.get(m.dz1, d3) && al.get(m.dz2, d3) && al.get(m.dz3, d3);
    al.get(m.Pres, d3) && al.get(m.source, d3) && al.get(m.invAP, d3) && al.get(m.gama, d3) &&
        al.get(m.wap, d3) && al.get(m.wat, d3) && al.get(m.wab, d3);
    if (al.failed()) return -1;
    if (Z > kMaxLevels) {
        log.printf("Error - increase zdistrib array\n");
        fatal(log, ExitCode::Limits);
    }
    al.get(m.Xks, d2) && al.get(m.WallI, d3) && al.get(m.WallJ, d3) && al.get(m.WallK, d3) &&
        al.get(m.Wall, d3);
    al.get(m.Pi1MultiBlock, A3{X + 2, Y + 2, 2}) && al.get(m.Pj1MultiBlock, d1i) &&
        al.get(m.Pj2MultiBlock, d1i) && al.get(m.MutBlock, d2) && al.get(m.ISkjotMB, {X + 2});
    if (m.MBNo > 0) al.get(m.MBFlow, A4{m.MBNo + 1, 7, Y + 2, Z + 2});
    al.get(m.psc, d2);
    if (al.failed()) return -1;
    m.f = &m.pcorr;
    return done();
}

void tnfree(Model& m) {
    LogFile log(m, "cannot open file 'boogie'");
    m.f = &m.pcorr;
    m.xval.release();
    m.yval.release();
    m.zval.release();
    m.Xc.release();
    m.Yc.release();
    m.PorosityBed.release();
    m.LevPorosBed.release();
    m.m_ar_x.release();
    m.m_ar_y.release();
    m.m_ar_z.release();
    m.m_dist_x.release();
    m.m_dist_y.release();
    m.m_dist_z.release();
    m.m_vec_x.release();
    m.m_vec_y.release();
    m.m_vec_z.release();
    m.m_armap.release();
    m.xvel.release();
    m.yvel.release();
    m.zvel.release();
    m.kinen.release();
    m.epsilon.release();
    m.pcorr.release();
    m.diff.release();
    m.flow1.release();
    m.flow2.release();
    m.flow3.release();
    m.avvelocity.release();
    m.radius.release();
    m.grade.release();
    m.pt.release();
    m.qt.release();
    m.conc.release();
    m.ae.release();
    m.aw.release();
    m.an.release();
    m.as.release();
    m.at.release();
    m.ab.release();
    m.ap.release();
    m.k_diff.release();
    m.bedgrain.release();
    m.bedlevchange.release();
    m.BedGrainOriginal.release();
    m.BedGrainTop.release();
    m.BedSource.release();
    m.bedshear.release();
    m.mass.release();
    m.BedMove.release();
    m.blevel.release();
    m.bedslope_correction.release();
    m.BedChangeTotal.release();
    m.BedStore.release();
    m.xdistance.release();
    m.intBedSediment.release();
    m.kblok.release();
    m.aee.release();
    m.ann.release();
    m.aww.release();
    m.ass.release();
    m.att.release();
    m.abb.release();
    m.dx1.release();
    m.dx2.release();
    m.dy1.release();
    m.dy2.release();
    m.dz1.release();
    m.dz2.release();
    m.dz3.release();
    m.Pres.release();
    m.source.release();
    m.invAP.release();
    m.gama.release();
    m.wap.release();
    m.wat.release();
    m.wab.release();
    m.Xks.release();
    m.WallI.release();
    m.WallJ.release();
    m.WallK.release();
    m.Wall.release();
    m.Pi1MultiBlock.release();
    m.Pj1MultiBlock.release();
    m.Pj2MultiBlock.release();
    m.MutBlock.release();
    m.ISkjotMB.release();
    m.MBFlow.release();
    m.psc.release();
    log.printf("End of tnfree - arrays\n");
}

}  // namespace tarno
