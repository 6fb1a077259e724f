// The result file "result": the flow field written after a computation and
// read back to restart or to skip it. With a file "interpol" present, the
// writer gives vertical profiles at the points listed there instead.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "input/optionalfiles.h"
#include "model/atomicfile.h"
#include "model/fields.h"
#include "model/inputfile.h"
#include "model/log.h"
#include "model/scanner.h"
#include "output/output.h"

namespace tarno {

namespace {

// The arrays of the cell records' columns (u v w k epsilon f1 f2 f3 p), as
// the table of arrays gives them.
template <class M, class A = std::conditional_t<std::is_const_v<M>, const Array3d, Array3d>>
std::array<A*, kResultColumns> columnArrays(M& m) {
    std::array<A*, kResultColumns> a{};
    for (int q = 0; q < kResultColumns; ++q) a[q] = &fieldArray<Array3d>(*resultColumns()[q], m);
    return a;
}

void finish(Model& m) {
    m.runtime.mc_message.set("have written result file  ");
    show(m);
}

// " " and n right-aligned in `width` characters, as " %*d" prints it.
void appendInt(std::string& out, int n, int width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out += ' ';
    out.append(static_cast<std::size_t>(std::max(0, width - static_cast<int>(end - digits))), ' ');
    out.append(digits, end);
}

// " " and v as " %*.*e" prints it (to_chars with a precision rounds as
// printf does).
void appendScientific(std::string& out, double v, int width, int precision) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision).ptr;
    out += ' ';
    out.append(static_cast<std::size_t>(std::max(0, width - static_cast<int>(end - text))), ' ');
    out.append(text, end);
}

// The earlier file stays when the new one cannot be written completely; the
// message line says so in the words of a failed open.
bool writeResult(Model& m) {
    // A value that is no number would be refused when the file is read back;
    // the earlier file is worth more.
    const std::array<const Array3d*, kResultColumns> col = columnArrays(std::as_const(m));
    // On ranks rank 0 holds the whole field and looks; every rank learns
    // what it found, so that all go on alike.
    const Ranks& ranks = m.runtime.slab.ranks;
    double bad[4] = {-1, 0, 0, 0};  // the column and the cell of the first value that is no number
    if (ranks.root())
        for (int i = 1; i <= m.grid.xnumber + 1 && bad[0] < 0; ++i)
            for (int j = 1; j <= m.grid.ynumber + 1 && bad[0] < 0; ++j)
                for (int k = 1; k <= m.grid.znumber + 1 && bad[0] < 0; ++k)
                    for (int q = 0; q < kResultColumns; ++q)
                        if (!std::isfinite((*col[q])(i, j, k))) {
                            bad[0] = q;
                            bad[1] = i;
                            bad[2] = j;
                            bad[3] = k;
                            break;
                        }
    broadcast(ranks, bad);
    if (bad[0] >= 0) {
        logLine(m,
                " Error in writing file 'result': %s of cell (%d, %d, %d) is not "
                "a finite number; the earlier file is kept\n",
                resultColumns()[static_cast<int>(bad[0])]->resultName, static_cast<int>(bad[1]),
                static_cast<int>(bad[2]), static_cast<int>(bad[3]));
        m.runtime.outcome.fail(ExitCode::Output,
                               "result file not written: the field holds a value that is "
                               "not a finite number; the earlier file is kept");
        ++m.runtime.outputFailures;
        m.runtime.mc_message.set("cannot write file 'result' ");
        show(m);
        return false;
    }
    static_assert(kResultColumns == 9, "a D record has nine values");
    const bool ok = writeFileAtomically(m, "result", [&m, &col](std::FILE* fp) {
        std::fprintf(fp, "Resultat fra TARN - flow, iter = %ld\n", m.flow.Iter);
        std::fprintf(fp, "Residualer: %lf %lf %lf %lf %lf %lf\n", m.flow.MaxResidual[1],
                     m.flow.MaxResidual[2], m.flow.MaxResidual[3], m.flow.MaxResidual[4],
                     m.flow.MaxResidual[5], m.flow.MaxResidual[6]);
        std::fprintf(fp, "C %d %d %d\n", m.grid.xnumber, m.grid.ynumber, m.grid.znumber);
        std::fprintf(fp, " i  j  k    u    v    w    k   e   f1   f2   f3   p\n");
        // The records "D %2d %2d %2d" and nine "%14.8e", formatted here
        // (the same characters as the C library's) and written a block at
        // a time: at a million records and more, the library's formatting
        // took seconds. On several threads each formats a run of planes of
        // a batch into its own block, and the blocks go out in plane order.
        const int X1 = m.grid.xnumber + 1, Y1 = m.grid.ynumber + 1, Z1 = m.grid.znumber + 1;
        auto planes = [&col, Y1, Z1](int i0, int i1, std::string& block) {
            for (int i = i0; i <= i1; ++i)
                for (int j = 1; j <= Y1; ++j)
                    for (int k = 1; k <= Z1; ++k) {
                        block += 'D';
                        for (int n : {i, j, k}) appendInt(block, n, 2);
                        for (int q = 0; q < kResultColumns; ++q)
                            appendScientific(block, (*col[q])(i, j, k), 14, 8);
                        block += '\n';
                    }
        };
        auto put = [fp](const std::string& block) {
            return std::fwrite(block.data(), 1, block.size(), fp) == block.size();
        };
        // About a megabyte a block: a record is some 150 characters.
        const std::size_t planeBytes = 150u * static_cast<std::size_t>(Y1) * Z1;
        const int perBlock = static_cast<int>(std::max<std::size_t>(1, (1u << 20) / planeBytes));
        const int threads = std::clamp(m.runtime.threads, 1, 64);
        std::vector<std::string> blocks(static_cast<std::size_t>(threads));
        for (std::string& b : blocks) b.reserve(static_cast<std::size_t>(perBlock) * planeBytes);
        for (int i0 = 1; i0 <= X1; i0 += threads * perBlock) {
            const int runs = std::min(threads, (X1 - i0) / perBlock + 1);
            auto run = [&](int t) {
                const int a = i0 + t * perBlock;
                blocks[static_cast<std::size_t>(t)].clear();
                planes(a, std::min(a + perBlock - 1, X1), blocks[static_cast<std::size_t>(t)]);
            };
            // Threads of their own: the run's pool may be at work for a
            // computation while a command writes the file.
            std::exception_ptr failed;
            std::mutex failedMutex;
            auto guarded = [&](int t) {
                try {
                    run(t);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(failedMutex);
                    failed = std::current_exception();
                }
            };
            std::vector<std::thread> helpers;
            for (int t = 1; t < runs; ++t) helpers.emplace_back(guarded, t);
            guarded(0);
            for (std::thread& h : helpers) h.join();
            if (failed) std::rethrow_exception(failed);
            for (int t = 0; t < runs; ++t)
                if (!put(blocks[static_cast<std::size_t>(t)])) return false;
        }
        return true;
    });
    // Rank 0 wrote it or failed to.
    double failed[1] = {ok ? 0.0 : 1.0};
    broadcast(ranks, failed);
    if (failed[0] != 0.0) {
        if (ok) ++m.runtime.outputFailures;
        m.runtime.mc_message.set("cannot open file 'result' ");
        return false;
    }
    ++m.runtime.resultWrites;
    finish(m);
    return true;
}

// Level of the profile line of index k in node column (i, j): the surface
// and the bed for the boundary layers, the cell centre otherwise.
double profileLevel(const Model& m, int i, int j, int k) {
    if (k == m.grid.znumber + 1) return m.grid.zval(i, j, m.grid.znumber);
    if (k == 1) return m.grid.zval(i, j, 1);
    return 0.5 * (m.grid.zval(i, j, k) + m.grid.zval(i, j, k - 1));
}

void writeProfilePoints(Model& m, const std::vector<double>& xint, const std::vector<double>& yint,
                        std::FILE* fp);

bool writeProfiles(Model& m, const std::vector<ProfilePoint>& points) {
    std::vector<double> xint, yint;
    for (const ProfilePoint& p : points) {
        xint.push_back(p.x);
        yint.push_back(p.y);
    }

    const bool ok = writeFileAtomically(m, "interres", [&](std::FILE* fp) {
        writeProfilePoints(m, xint, yint, fp);
        return true;
    });
    if (!ok) {
        m.runtime.mc_message.set("cannot open file 'interres' ");
        return false;
    }
    finish(m);
    return true;
}

void writeProfilePoints(Model& m, const std::vector<double>& xint, const std::vector<double>& yint,
                        std::FILE* fp) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    // Concentrations exist once the sediment start-up has put a bed
    // concentration of class 1 into column (2, 2); without classes there is
    // none to show.
    const bool concentration = m.grid.lnumber >= 1 && !(m.sediment.conc(2, 2, 0, 1) < 1e-6);

    for (std::size_t p = 0; p < xint.size(); ++p) {
        const double x = xint[p], y = yint[p];
        double best = 10000.0;
        int ni = 0, nj = 0;
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j) {
                const double dx = m.grid.xval(i, j) - x, dy = m.grid.yval(i, j) - y;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d < best) {
                    best = d;
                    ni = i;
                    nj = j;
                }
            }
        // No node within reach, or the node lies on the boundary lines.
        if (ni == 0 || !(1 < ni && ni < X && 1 < nj && nj < Y)) continue;

        // Inverse-distance weights of the four cells around the node.
        const int ci[4] = {ni, ni + 1, ni, ni + 1};
        const int cj[4] = {nj, nj, nj + 1, nj + 1};
        double w[4], wsum = 0.0;
        for (int c = 0; c < 4; ++c) {
            const int a = ci[c], b = cj[c];
            const double xc = 0.25 * (m.grid.xval(a - 1, b - 1) + m.grid.xval(a, b - 1) +
                                      m.grid.xval(a - 1, b) + m.grid.xval(a, b));
            const double yc = 0.25 * (m.grid.yval(a - 1, b - 1) + m.grid.yval(a, b - 1) +
                                      m.grid.yval(a - 1, b) + m.grid.yval(a, b));
            w[c] = 1.0 / (std::sqrt((xc - x) * (xc - x) + (yc - y) * (yc - y)) + 1e-6);
            wsum += w[c];
        }
        auto weighted = [&](auto value) {
            double v = 0.0;
            for (int c = 0; c < 4; ++c) v += w[c] * value(ci[c], cj[c]);
            return v / wsum;
        };

        if (!concentration) {
            std::fprintf(fp, "M %lf %lf\n", x, y);
            for (int k = Z + 1; k >= 1; --k)
                std::fprintf(fp, "%lf %lf %lf %lf\n", profileLevel(m, ni, nj, k),
                             weighted([&](int a, int b) { return m.flow.xvel(a, b, k); }),
                             weighted([&](int a, int b) { return m.flow.yvel(a, b, k); }),
                             weighted([&](int a, int b) { return m.flow.zvel(a, b, k); }));
        } else {
            for (int l = 0; l <= m.grid.lnumber; ++l) {
                std::fprintf(fp, "C %lf %lf, size = %d\n", x, y, l);
                for (int k = Z + 1; k >= 1; --k)
                    std::fprintf(
                        fp, "%lf %lf\n", profileLevel(m, ni, nj, k),
                        weighted([&](int a, int b) { return m.sediment.conc(a, b, k, l); }));
            }
        }
    }
}

// The indices of a record, scanned as "%d" each in turn.
enum class Indices {
    Ok,
    Outside,     // a number too large for any index
    NoRecord,    // the letter is not followed by a number: running text
    Incomplete,  // the record breaks off after its first index
};

Indices scanIndices(Scanner& s, int* v, int n) {
    for (int q = 0; q < n; ++q) {
        const Scan r = s.readInt(v[q]);
        if (r == Scan::Range) return Indices::Outside;
        if (r != Scan::Ok) return q == 0 ? Indices::NoRecord : Indices::Incomplete;
    }
    return Indices::Ok;
}

// Scans n values; n when all were read, else the index of the first one
// that was not, with why in r.
int scanValues(Scanner& s, double* v, int n, Scan& r) {
    for (int q = 0; q < n; ++q) {
        r = s.readDouble(v[q]);
        if (r != Scan::Ok) return q;
    }
    return n;
}

}  // namespace

namespace {

// Where the values of a cell record go: A u v w p k eps, B u v w k eps f1 f2
// f3, D and E u v w k eps f1 f2 f3 p.
struct RecordLayout {
    int count;
    int slot[kResultColumns];  // the column of each value: u v w k eps f1 f2 f3 p
    int k, eps;                // positions of k and epsilon among the values
    // The name of value q, as the writer's column gives it.
    const char* name(int q) const { return resultColumns()[slot[q]]->resultName; }
};

const RecordLayout& layoutOf(int letter) {
    static const RecordLayout a{6, {0, 1, 2, 8, 3, 4}, 4, 5};
    static const RecordLayout b{8, {0, 1, 2, 3, 4, 5, 6, 7}, 3, 4};
    static const RecordLayout d{9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3, 4};
    return letter == 'A' ? a : letter == 'B' ? b : d;
}

// The fields of cells 1..N+1 as a result file gives them, gathered before any
// of them reaches the model: a file that is refused leaves the model as it was.
struct StagedField {
    int X, Y, Z;
    std::vector<double> values;  // per cell: u v w k eps f1 f2 f3 p
    // Per cell the byte position + 1 of the record that gave it, 0 while
    // none has: a second record of a cell is named with the first's line.
    std::vector<std::size_t> recordAt;
    std::vector<std::size_t> shearAt;                           // the same per S column
    std::vector<std::pair<std::pair<int, int>, double>> shear;  // S records in order

    explicit StagedField(const Model& m)
        : X(m.grid.xnumber),
          Y(m.grid.ynumber),
          Z(m.grid.znumber),
          values(static_cast<std::size_t>(X + 1) * (Y + 1) * (Z + 1) * kResultColumns),
          recordAt(static_cast<std::size_t>(X + 1) * (Y + 1) * (Z + 1), 0),
          shearAt(static_cast<std::size_t>(X + 1) * (Y + 1), 0) {
        // Fields a short record (A, B) does not carry keep the model's.
        const std::array<const Array3d*, kResultColumns> col = columnArrays(m);
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k) {
                    double* v = cell(i, j, k);
                    for (int q = 0; q < kResultColumns; ++q) v[q] = (*col[q])(i, j, k);
                }
    }
    std::size_t index(int i, int j, int k) const {
        return (static_cast<std::size_t>(i - 1) * (Y + 1) + (j - 1)) * (Z + 1) + (k - 1);
    }
    double* cell(int i, int j, int k) { return &values[index(i, j, k) * kResultColumns]; }

    void set(const RecordLayout& layout, int i, int j, int k, const double* v, std::size_t at) {
        double* c = cell(i, j, k);
        for (int q = 0; q < layout.count; ++q) c[layout.slot[q]] = v[q];
        recordAt[index(i, j, k)] = at + 1;
    }

    long long recordedCells() const {
        long long n = 0;
        for (std::size_t r : recordAt) n += r != 0;
        return n;
    }

    // The first cell (lowest i, then j, then k) that no record set.
    bool firstMissing(int& mi, int& mj, int& mk) const {
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k)
                    if (recordAt[index(i, j, k)] == 0) {
                        mi = i;
                        mj = j;
                        mk = k;
                        return true;
                    }
        return false;
    }

    // Every cell came from a record, which also sets the kinematic eddy
    // viscosity from its k and epsilon.
    void apply(Model& m) {
        const std::array<Array3d*, kResultColumns> col = columnArrays(m);
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k) {
                    const double* v = cell(i, j, k);
                    for (int q = 0; q < kResultColumns; ++q) (*col[q])(i, j, k) = v[q];
                    m.flow.diff(i, j, k) = 0.09 * v[3] * v[3] / (v[4] * m.input.Schmidt + 1e-20);
                }
        for (const auto& s : shear) m.sediment.bedshear(s.first.first, s.first.second) = s.second;
    }
};

// What is wrong with the values of a whole cell record, empty when nothing:
// k is never negative; epsilon is above 0 in every interior cell, and at
// least 0 in the boundary layers, whose wall cells hold 0.
std::string impossibleValue(const RecordLayout& layout, const double* v, bool boundaryLayer) {
    char why[160];
    for (int q = 0; q < layout.count; ++q)
        if (!std::isfinite(v[q])) {
            std::snprintf(why, sizeof why, "value %d (%s) is not finite", q + 1, layout.name(q));
            return why;
        }
    if (v[layout.k] < 0.0) {
        std::snprintf(why, sizeof why, "k = %g is negative", v[layout.k]);
        return why;
    }
    const double eps = v[layout.eps];
    if (eps < 0.0 || (eps == 0.0 && !boundaryLayer)) {
        std::snprintf(why, sizeof why, "epsilon = %g %s", eps,
                      eps < 0.0 ? "is negative" : "in an interior cell, where it must be above 0");
        return why;
    }
    return {};
}

}  // namespace

bool sprintflow(Model& m) {
    if (const std::optional<std::vector<ProfilePoint>> points = readInterpol(m))
        return writeProfiles(m, *points);
    return writeResult(m);
}

bool readres(Model& m, std::string* refusal) {
    LogFile log(m);
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    const long long cells = (X + 1LL) * (Y + 1LL) * (Z + 1LL);
    // A file written by the program holds some 160 bytes per cell; one far
    // longer than that belongs to no grid of these dimensions.
    const std::size_t maxBytes =
        static_cast<std::size_t>(1000LL * (X + 2LL) * (Y + 2LL) * (Z + 2LL) + 1000000LL);

    // Ends the read without touching the model: the reason goes to the
    // message lines, the log and the run's outcome.
    auto refuse = [&](const std::string& why) {
        m.runtime.mc_message.set(" Error in reading result file");
        m.runtime.mc_v1.set("%s", why.c_str());
        log.printf(" Error in reading result file: %s\n", why.c_str());
        log.close();
        show(m);
        if (refusal) *refusal = "result file refused: " + why;
        m.runtime.outcome.fail(ExitCode::ResultRefused, "result file refused: " + why);
        return false;
    };

    InputFile file = readInputFile(m.path("result"), maxBytes);
    if (file.status == InputFile::Status::CannotOpen) {
        m.runtime.mc_message.set("cannot open file 'result' ");
        log.printf(" cannot open file 'result' ");
        log.close();
        show(m);
        if (refusal) *refusal = "cannot open file 'result'";
        m.runtime.outcome.fail(ExitCode::ResultRefused, "cannot open file 'result'");
        return false;
    }
    m.runtime.mc_program.set(" Readres-reading results ");
    log.printf(" In readres \n\n");
    show(m);
    if (file.status == InputFile::Status::TooLarge)
        return refuse("more than " + std::to_string(maxBytes) + " bytes, too long for this grid");
    if (file.status != InputFile::Status::Ok)
        return refuse(inputFileProblem(file, "result", maxBytes));

    // The iteration the field was written at, from the first line the writer
    // gives it; 0 when the file does not say.
    long iteration = 0;
    {
        static constexpr char kHeader[] = "Resultat fra TARN - flow, iter = ";
        const std::string& b = file.bytes;
        if (b.compare(0, sizeof kHeader - 1, kHeader) == 0) {
            char* end = nullptr;
            const long n = std::strtol(b.c_str() + sizeof kHeader - 1, &end, 10);
            if (n > 0 && (*end == '\n' || *end == '\r')) iteration = n;
        }
    }

    Scanner s(std::move(file.bytes));
    StagedField staged(m);
    const long long budget = (1LL * X * Y + 1LL * X * Y * Z) * 20;
    long long used = 0;
    bool gridLine = false;

    // A record's place in the messages: its line and its letter and indices.
    // Counting the line scans the file from its start, so a record's place is
    // built only when the record is refused, never for each record read.
    auto recordAt = [&s](std::size_t at, int letter, const int* idx, int n) {
        char where[120];
        int len = std::snprintf(where, sizeof where, "line %zu, record %c", s.lineAt(at), letter);
        for (int q = 0; q < n && len > 0 && len < static_cast<int>(sizeof where); ++q)
            len += std::snprintf(where + len, sizeof where - static_cast<std::size_t>(len), " %d",
                                 idx[q]);
        return std::string(where);
    };
    auto brokenIndices = [&](std::size_t at, int letter, Indices r, int n) {
        char why[160];
        if (r == Indices::Outside)
            std::snprintf(why, sizeof why,
                          "line %zu, record %c: an index is too large for any grid", s.lineAt(at),
                          letter);
        else
            std::snprintf(why, sizeof why,
                          "line %zu, record %c: fewer than %d whole-number indices", s.lineAt(at),
                          letter, n);
        return refuse(why);
    };
    auto brokenValue = [&](const std::string& where, int q, int n, Scan r, const char* name) {
        char why[160];
        if (r == Scan::End)
            std::snprintf(why, sizeof why, ": the file ends after %d of its %d values", q, n);
        else if (r == Scan::Range)
            std::snprintf(why, sizeof why, ": value %d (%s) is not a finite number", q + 1, name);
        else
            std::snprintf(why, sizeof why, ": value %d (%s) is missing or not a number", q + 1,
                          name);
        return refuse(where + why);
    };

    while (used < budget) {
        const int c = s.get();
        if (c == Scanner::kEnd) break;
        ++used;
        const std::size_t at = s.pos() - 1;  // the record letter
        if (c == 'C') {
            int dims[3];
            const Indices r = scanIndices(s, dims, 3);
            if (r == Indices::NoRecord) continue;
            if (r != Indices::Ok) return brokenIndices(at, c, r, 3);
            if (dims[0] != X || dims[1] != Y || dims[2] != Z) {
                char why[160];
                std::snprintf(why, sizeof why,
                              ": it is of a grid of %d x %d x %d nodes, this one has %d x %d x %d",
                              dims[0], dims[1], dims[2], X, Y, Z);
                return refuse(recordAt(at, c, dims, 3) + why);
            }
            gridLine = true;
        } else if (c == 'S') {
            int ij[2];
            double tau = 0.0;
            const Indices r = scanIndices(s, ij, 2);
            if (r == Indices::NoRecord) continue;
            if (r != Indices::Ok) return brokenIndices(at, c, r, 2);
            const auto where = [&] { return recordAt(at, c, ij, 2); };
            Scan why = Scan::Ok;
            if (scanValues(s, &tau, 1, why) != 1) return brokenValue(where(), 0, 1, why, "tau");
            // Column i = 1 takes no bed shear from the file.
            if (ij[0] < 2 || ij[0] > X || ij[1] < 1 || ij[1] > Y) {
                char text[160];
                std::snprintf(text, sizeof text,
                              ": column (%d, %d) is none of the bed shear columns 2..%d, 1..%d",
                              ij[0], ij[1], X, Y);
                return refuse(where() + text);
            }
            if (!std::isfinite(tau)) return refuse(where() + ": value 1 (tau) is not finite");
            std::size_t& first = staged.shearAt[static_cast<std::size_t>(ij[0]) * (Y + 1) + ij[1]];
            if (first != 0)
                return refuse(where() + ": column (" + std::to_string(ij[0]) + ", " +
                              std::to_string(ij[1]) + ") is given again; line " +
                              std::to_string(s.lineAt(first - 1)) + " gave it first");
            first = at + 1;
            staged.shear.push_back({{ij[0], ij[1]}, tau});
        } else if (c == 'A' || c == 'B' || c == 'D' || c == 'E') {
            const RecordLayout& layout = layoutOf(c);
            int idx[3];
            double v[kResultColumns];
            const Indices r = scanIndices(s, idx, 3);
            if (r == Indices::NoRecord) continue;
            if (r != Indices::Ok) return brokenIndices(at, c, r, 3);
            const auto where = [&] { return recordAt(at, c, idx, 3); };
            Scan why = Scan::Ok;
            const int got = scanValues(s, v, layout.count, why);
            if (got != layout.count)
                return brokenValue(where(), got, layout.count, why, layout.name(got));
            const int i = idx[0], j = idx[1], k = idx[2];
            if (i < 1 || i > X + 1 || j < 1 || j > Y + 1 || k < 1 || k > Z + 1) {
                char text[160];
                std::snprintf(text, sizeof text,
                              ": cell (%d, %d, %d) lies outside this grid's cells 1..%d, 1..%d, "
                              "1..%d",
                              i, j, k, X + 1, Y + 1, Z + 1);
                return refuse(where() + text);
            }
            const bool boundaryLayer =
                i == 1 || i == X + 1 || j == 1 || j == Y + 1 || k == 1 || k == Z + 1;
            const std::string bad = impossibleValue(layout, v, boundaryLayer);
            if (!bad.empty()) return refuse(where() + ": " + bad);
            const std::size_t first = staged.recordAt[staged.index(i, j, k)];
            if (first != 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              ": cell (%d, %d, %d) is given again; line %zu gave it first", i, j, k,
                              s.lineAt(first - 1));
                return refuse(where() + text);
            }
            staged.set(layout, i, j, k, v, at);
        }
    }

    // Without the grid line nothing tells this grid's file from another's.
    if (!gridLine) {
        char why[120];
        std::snprintf(why, sizeof why, "no C line with this grid's counts (C %d %d %d)", X, Y, Z);
        return refuse(why);
    }
    // A field with holes would restart the computation from a mix of two
    // fields: every cell must come from the file.
    int mi = 0, mj = 0, mk = 0;
    if (staged.firstMissing(mi, mj, mk)) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "it gave %lld of %lld cell records; the first missing is cell (%d, %d, %d)",
                      staged.recordedCells(), cells, mi, mj, mk);
        return refuse(why);
    }
    staged.apply(m);
    m.flow.Iter = iteration;

    // Bed shear from the turbulence of the bed cell, tau = rho k C_mu^0.5.
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 2; j <= Y; ++j) m.sediment.bedshear(i, j) = 300.0 * m.flow.kinen(i, j, 2);

    log.printf("Have read result file\n");
    log.close();
    m.flow.FlagInitialized = 1;
    m.runtime.mc_message.set(" Have finished reading 'result'");
    show(m);
    return true;
}

}  // namespace tarno
