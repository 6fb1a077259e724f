#include "model/alloc.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

#include "model/fatal.h"
#include "model/fields.h"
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

double peakMemoryBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream in(line.substr(6));
            double kb = 0;
            in >> kb;
            return kb * 1024.0;
        }
    return 0.0;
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

// The first N extents of a row for an array of rank N.
template <class T, int N>
void allocateRow(Allocator& al, Array<T, N>& a, const std::array<long long, 4>& ext) {
    std::array<long long, N> e{};
    for (int d = 0; d < N; ++d) e[d] = ext[d];
    al.get(a, e);
}

}  // namespace

int tnalloc(Model& m) {
    LogFile log(m, "cannot open file 'boogie'");
    m.runtime.mc_message.set("Initializing arrays");
    m.runtime.mc_program.set(" Initial - arrays ");
    show(m);
    log.printf(" In initial - arrays \n\n");

    const long long X = m.grid.xnumber, Z = m.grid.znumber, L = m.grid.lnumber;

    Allocator al(log, m.runtime.memoryCap);
    // The rows of one batch in the table's order; once memory ran out no
    // further array is tried.
    auto batch = [&](int b) {
        for (const FieldRow& r : modelArrays())
            if (r.batch == b && fieldExists(r, m)) {
                const std::array<long long, 4> ext = fieldExtent(r, m);
                std::visit([&](auto* a) { allocateRow(al, *a, ext); }, r.array(m));
            }
        return !al.failed();
    };

    if (!batch(1)) return -1;
    if (L + 1 > 19) {
        log.printf("Error - icrease array - ns for SedimentSample\n");
        log.printf("Error - icrease array for gsize, inflow and fallvelo\n");
    }
    if (!batch(2)) return -1;
    if (X + 2 > 299) log.printf("Error - increase initarray index\n");
    if (!batch(3)) return -1;
    if (Z > kMaxLevels) {
        log.printf("Error - increase zdistrib array\n");
        fatal(log, ExitCode::Limits);
    }
    if (!batch(4)) return -1;
    log.printf("End of initial - arrays\n");
    log.printf("Have allocated %ld bytes\n\n", al.count());
    m.runtime.arrayBytes = static_cast<double>(al.count());
    m.runtime.mc_message.set("Initiation of arrays o.k");
    return 0;
}

void tnfree(Model& m) {
    LogFile log(m, "cannot open file 'boogie'");
    for (const FieldRow& r : modelArrays()) std::visit([](auto* a) { a->release(); }, r.array(m));
    log.printf("End of tnfree - arrays\n");
}

}  // namespace tarno
