#include "input/optionalfiles.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "model/fatal.h"
#include "model/inputfile.h"

namespace tarno {

namespace {

// Skipped records named one by one in the log; beyond that only counted.
constexpr int kSkipLines = 10;

// The profile points come from the first 30000 characters of "interpol";
// a megabyte holds those and the numbers of 1000 points many times over.
constexpr std::size_t kInterpolBytes = 1 << 20;
constexpr int kInterpolChars = 30000;
constexpr std::size_t kMaxPoints = 1000;

// A record of "bedrough" or "innflow": a marker letter, two indices and
// nValues reals.
struct MarkerRecord {
    int a = 0, b = 0;
    double value[3] = {0.0, 0.0, 0.0};
};

// Walks the file character by character; at every marker followed by two
// integers it reads one record. accept() decides on the indices, store()
// takes the values (and may refuse them). Returns the number of records
// found, taken or skipped; reading stops when it exceeds limit. Skipped
// records are named in the log.
//
// The values of a record with indices out of range are read and dropped,
// not scanned for markers: an exponent letter E in them would otherwise
// start a false record of "innflow".
template <class Accept, class Store>
int readMarkerRecords(Scanner& sc, char marker, int nValues, long limit, LogFile& log,
                      const char* file, Accept accept, Store store) {
    int n = 0, skipped = 0;
    auto skip = [&](const char* why, const MarkerRecord& r) {
        if (++skipped <= kSkipLines)
            log.printf("Skipped record %d of file '%s': %s (%d %d)\n", n, file, why, r.a, r.b);
    };
    while (n <= limit) {
        const int c = sc.get();
        if (c == Scanner::kEnd) break;
        if (c != marker) continue;
        MarkerRecord r;
        const Scan sa = sc.readInt(r.a);
        if (sa != Scan::Ok && sa != Scan::Range) continue;
        const Scan sb = sc.readInt(r.b);
        if (sb != Scan::Ok && sb != Scan::Range) continue;
        ++n;
        bool readable = true;
        for (int v = 0; v < nValues && readable; ++v)
            readable = sc.readDouble(r.value[v]) == Scan::Ok;
        sc.skipSpace();
        if (sa != Scan::Ok || sb != Scan::Ok || !accept(r))
            skip("indices out of range", r);
        else if (!readable)
            skip("values unreadable", r);
        else if (const char* why = store(r))
            skip(why, r);
    }
    if (skipped > kSkipLines) log.printf("Skipped %d records of file '%s'\n", skipped, file);
    return n;
}

// Skips blanks up to the next field of the current line; false at the line
// end or the end of the input, where the field is missing.
bool toField(Scanner& sc) {
    for (;;) {
        const int c = sc.peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            sc.get();
            continue;
        }
        return c != '\n' && c != Scanner::kEnd;
    }
}

bool lineInt(Scanner& sc, int& v) {
    return toField(sc) && sc.readInt(v) == Scan::Ok;
}
bool lineDouble(Scanner& sc, double& v) {
    return toField(sc) && sc.readDouble(v) == Scan::Ok;
}

// One record "a i j move fractions..." behind its letter. A record of a
// column outside the interior is read and dropped; a number that cannot be
// read ends the record, and the rest of its line is skipped. False when the
// record is cut: a value missing, or the file ending before its line end.
bool readBedLogRecord(const GridState& g, Scanner& sc, BedLogBlock& block) {
    int i = 0, j = 0;
    double v = 0.0;
    bool whole = false;
    if (lineInt(sc, i) && lineInt(sc, j) && lineDouble(sc, v)) {
        BedLogEntry e;
        e.i = i;
        e.j = j;
        e.move = v;
        for (int l = 1; l <= g.lnumber; ++l) {
            if (!lineDouble(sc, v)) break;
            e.fractions.push_back(v);
        }
        whole = static_cast<int>(e.fractions.size()) == g.lnumber;
        if (i >= 2 && i <= g.xnumber && j >= 2 && j <= g.ynumber)
            block.entries.push_back(std::move(e));
    }
    for (int c = sc.peek(); c != '\n'; c = sc.peek()) {
        if (c == Scanner::kEnd) return false;
        sc.get();
    }
    sc.skipLine();
    sc.skipSpace();
    return whole;
}

}  // namespace

bool loadInputFile(const CaseFolder& folder, RunTime& rt, Scanner& s, const char* name,
                   std::size_t limit, const char* limitWhat) {
    InputFile f;
    switch (s.load(folder.path(name), limit, &f)) {
        case InputFile::Status::Ok:
            return true;
        case InputFile::Status::CannotOpen:
            return false;
        case InputFile::Status::TooLarge:
            rt.mc_message.set("file '%s' too large", name);
            break;
        case InputFile::Status::NotRegular:
            rt.mc_message.set("file '%s' is not a regular file", name);
            break;
        case InputFile::Status::ReadError:
            rt.mc_message.set("cannot read file '%s'", name);
            break;
    }
    LogFile log(rt.log, nullptr);
    fatal(log, ExitCode::Input, "Error, %s\n", inputFileProblem(f, name, limit, limitWhat).c_str());
}

bool loadInputFile(const CaseFolder& folder, const GridState& g, RunTime& rt, Scanner& s,
                   const char* name) {
    return loadInputFile(folder, rt, s, name, inputFileLimit(g.xnumber, g.ynumber, g.znumber),
                         "this grid can fill");
}

std::optional<BedRoughFile> readBedrough(const CaseFolder& folder, const GridState& g, RunTime& rt,
                                         LogFile& log) {
    Scanner sc;
    if (!loadInputFile(folder, g, rt, sc, "bedrough")) return std::nullopt;
    const int X = g.xnumber, Y = g.ynumber;
    BedRoughFile f;
    f.count = readMarkerRecords(
        sc, 'B', 1, static_cast<long>(X) * Y, log, "bedrough",
        [&](const MarkerRecord& r) { return r.a >= 2 && r.a <= X && r.b >= 2 && r.b <= Y; },
        [&](const MarkerRecord& r) -> const char* {
            // The log law ln(30 y / ks) has no meaning for ks <= 0.
            if (!(r.value[0] > 0.0)) return "roughness not positive";
            f.records.push_back({r.a, r.b, r.value[0]});
            return nullptr;
        });
    return f;
}

bool inflowFileExists(const CaseFolder& folder) {
    return inputFilePresent(folder.path("innflow"));
}

std::optional<InflowFile> readInnflow(const CaseFolder& folder, const GridState& g, RunTime& rt,
                                      LogFile& log) {
    Scanner sc;
    if (!loadInputFile(folder, g, rt, sc, "innflow")) return std::nullopt;
    const int Y = g.ynumber, Z = g.znumber;
    InflowFile f;
    f.count = readMarkerRecords(
        sc, 'E', 3, static_cast<long>(Y) * Z, log, "innflow",
        [&](const MarkerRecord& r) { return r.a >= 2 && r.a <= Y && r.b >= 2 && r.b <= Z; },
        [&](const MarkerRecord& r) -> const char* {
            f.records.push_back({r.a, r.b, r.value[0], r.value[1], r.value[2]});
            return nullptr;
        });
    return f;
}

std::optional<std::vector<PorosityRecord>> readPorosity(const CaseFolder& folder,
                                                        const GridState& g, RunTime& rt,
                                                        LogFile& log) {
    Scanner sc;
    if (!loadInputFile(folder, g, rt, sc, "POROSITY")) return std::nullopt;
    // Every other character between records is skipped, and at most 29999
    // characters are examined as markers.
    std::vector<PorosityRecord> records;
    int skipped = 0;
    for (int n = 0; n < 29999; ++n) {
        const int ch = sc.get();
        if (ch == Scanner::kEnd) break;
        if (ch != 'P') continue;
        int i = 0, j = 0;
        if (sc.readInt(i) != Scan::Ok || sc.readInt(j) != Scan::Ok) continue;
        // Out of range: the values are left to be skipped as characters.
        if (i < 2 || i > g.xnumber || j < 2 || j > g.ynumber) continue;
        double v[8];
        bool complete = true;
        for (int q = 0; q < 8 && complete; ++q) complete = sc.readDouble(v[q]) == Scan::Ok;
        if (!complete) {
            // A record cut short or holding something else than numbers
            // would leave a column half described; it is dropped whole.
            if (++skipped <= kSkipLines)
                log.printf("Incomplete record for column %d %d in file 'POROSITY' skipped\n", i, j);
            continue;
        }
        PorosityRecord r;
        r.i = i;
        r.j = j;
        for (int q = 0; q < 4; ++q) {
            r.level[q] = v[q];
            r.porosity[q] = v[4 + q];
        }
        records.push_back(r);
    }
    return records;
}

namespace {

// The points of "interpol" as the profile writer takes them: every capital
// M followed by two numbers, at most 1000 points, the scan ending after
// 30000 characters.
struct InterpolScan {
    std::vector<ProfilePoint> points;
    int unreadable = 0;  // M markers without two numbers behind them
    bool cut = false;    // points beyond the characters or the count the scan takes
};

InterpolScan scanInterpol(const std::string& bytes) {
    Scanner s(bytes);
    InterpolScan scan;
    bool stopped = false;
    for (int n = 0;; ++n) {
        if (n >= kInterpolChars || scan.points.size() >= kMaxPoints) {
            stopped = true;
            break;
        }
        const int c = s.get();
        if (c == Scanner::kEnd) break;
        if (c != 'M') continue;
        ProfilePoint p;
        if (s.readDouble(p.x) == Scan::Ok && s.readDouble(p.y) == Scan::Ok)
            scan.points.push_back(p);
        else
            ++scan.unreadable;
    }
    scan.cut = stopped && bytes.find('M', s.pos()) != std::string::npos;
    return scan;
}

int usablePoints(const GridState& g, const std::vector<ProfilePoint>& points) {
    int n = 0;
    int i = 0, j = 0;
    for (const ProfilePoint& p : points) n += profileNode(g, p, i, j) ? 1 : 0;
    return n;
}

}  // namespace

bool profileNode(const GridState& g, const ProfilePoint& p, int& ni, int& nj) {
    const int X = g.xnumber, Y = g.ynumber;
    double best = 10000.0;
    ni = 0;
    nj = 0;
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            const double dx = g.xval(i, j) - p.x, dy = g.yval(i, j) - p.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                ni = i;
                nj = j;
            }
        }
    return ni != 0 && 1 < ni && ni < X && 1 < nj && nj < Y;
}

std::optional<std::vector<ProfilePoint>> readInterpol(const CaseFolder& folder, const GridState& g,
                                                      RunTime& rt) {
    InputFile f = readInputFile(folder.path("interpol"), kInterpolBytes);
    if (f.status == InputFile::Status::CannotOpen) return std::nullopt;
    // The case reading refused a file like the ones below; one that became
    // so since (replaced or emptied during a computation) must not cost the
    // field its result file.
    if (f.status != InputFile::Status::Ok && f.status != InputFile::Status::TooLarge) {
        logLine(rt.log, "Warning: %s; 'result' is written instead of 'interres'\n",
                inputFileProblem(f, "interpol", kInterpolBytes).c_str());
        return std::nullopt;
    }
    InterpolScan scan = scanInterpol(f.bytes);
    if (usablePoints(g, scan.points) == 0) {
        logLine(rt.log,
                "Warning: file 'interpol' gives no point inside the grid; 'result' is written "
                "instead of 'interres'\n");
        return std::nullopt;
    }
    return std::move(scan.points);
}

void checkInterpol(const CaseFolder& folder, const GridState& g, RunTime& rt) {
    const InputFile f = readInputFile(folder.path("interpol"), kInterpolBytes);
    if (f.status == InputFile::Status::CannotOpen) return;
    LogFile log(rt.log);
    const char* remedy = "remove the file to have the flow field written to 'result'";
    // The status line of every refusal below.
    auto unusable = [&rt] { rt.mc_message.set("file 'interpol' cannot be used"); };
    if (f.status != InputFile::Status::Ok && f.status != InputFile::Status::TooLarge) {
        unusable();
        fatal(log, ExitCode::Input, "Error, %s;\n%s\n",
              inputFileProblem(f, "interpol", kInterpolBytes).c_str(), remedy);
    }

    const InterpolScan scan = scanInterpol(f.bytes);
    const int X = g.xnumber, Y = g.ynumber;
    if (scan.points.empty()) {
        unusable();
        if (f.bytes.empty())
            fatal(log, ExitCode::Input,
                  "Error, file 'interpol' gives no profile point: it is empty;\ngive each point "
                  "as M x y (plan coordinates in m), or %s\n",
                  remedy);
        fatal(log, ExitCode::Input,
              "Error, file 'interpol' gives no profile point: no capital M followed by two numbers "
              "x y in its first %d characters (%d M without two numbers);\ngive each point as "
              "M x y (plan coordinates in m), or %s\n",
              kInterpolChars, scan.unreadable, remedy);
    }

    int usable = 0, skipped = 0;
    int firstI = 0, firstJ = 0;
    for (std::size_t n = 0; n < scan.points.size(); ++n) {
        const ProfilePoint& p = scan.points[n];
        int i = 0, j = 0;
        if (profileNode(g, p, i, j)) {
            ++usable;
            continue;
        }
        if (skipped == 0) firstI = i, firstJ = j;
        if (++skipped > kSkipLines) continue;
        if (i == 0)
            log.printf("Skipped point %zu of file 'interpol' (M %g %g): no node within 10000 m\n",
                       n + 1, p.x, p.y);
        else
            log.printf(
                "Skipped point %zu of file 'interpol' (M %g %g): its nearest node (%d, %d) lies "
                "on the boundary node lines\n",
                n + 1, p.x, p.y, i, j);
    }
    if (skipped > kSkipLines) log.printf("Skipped %d points of file 'interpol'\n", skipped);
    if (usable == 0) {
        unusable();
        const ProfilePoint& p = scan.points.front();
        char nearest[96];
        if (firstI == 0)
            std::snprintf(nearest, sizeof nearest, "is farther than 10000 m from every node");
        else
            std::snprintf(nearest, sizeof nearest, "is nearest to node (%d, %d)", firstI, firstJ);
        fatal(log, ExitCode::Input,
              "Error, file 'interpol' gives no profile point inside the grid: the node nearest "
              "to each of its %zu points lies on the boundary node lines or farther than 10000 m "
              "(the first, M %g %g, %s);\na point must lie nearest to a node with 1 < i < %d "
              "and 1 < j < %d; correct the points, or %s\n",
              scan.points.size(), p.x, p.y, nearest, X, Y, remedy);
    }
    if (scan.cut)
        log.printf(
            "Warning: file 'interpol' is read up to %d characters or %zu points; the points "
            "after them are not used\n",
            kInterpolChars, kMaxPoints);
    log.printf(
        "Have read %zu profile points from file 'interpol', %d inside the grid: the result is "
        "written as profiles to 'interres'\n",
        scan.points.size(), usable);
}

std::optional<std::vector<BedLogBlock>> readBedLog(const CaseFolder& folder, const GridState& g,
                                                   RunTime& rt) {
    Scanner sc;
    if (!loadInputFile(folder, g, rt, sc, "loggfil.pre")) return std::nullopt;
    std::vector<BedLogBlock> blocks;
    const long maxRecords = 2L * g.xnumber * g.ynumber - 1;
    // The bed change writes one record per bed column, i = 2..X, j = 2..Y;
    // a block with another count, or one whose last record is cut, is what
    // an append that failed half-way leaves, and replaying it would move
    // part of the bed only.
    const long columns = static_cast<long>(g.xnumber - 1) * (g.ynumber - 1);
    auto refuse = [&rt](std::size_t number, const BedLogBlock& b, const char* what, long n,
                        long expected) {
        rt.mc_message.set("torn block in file 'loggfil.pre' ");
        char time[48] = "an unreadable time";
        if (b.hasTime) std::snprintf(time, sizeof time, "time %lf", b.time);
        LogFile log(rt.log, nullptr);
        fatal(log, ExitCode::Input,
              "Error in file 'loggfil.pre': block %zu (%s) %s %ld records, the grid has %ld bed "
              "columns; the file is refused, cut it to whole blocks or remove it\n",
              number, time, what, n, expected);
    };
    int c = 0;  // the character last read
    for (int attempt = 0; attempt < 499; ++attempt) {
        if (c != 'T') {
            c = sc.get();
            if (c == Scanner::kEnd) break;
            if (c != 'T') continue;
        }
        // Block header "T  time"; the records of the block count whether or
        // not the time could be read.
        BedLogBlock block;
        block.hasTime = lineDouble(sc, block.time);
        sc.skipLine();
        sc.skipSpace();
        c = 0;
        long records = 0;
        bool lastWhole = true;
        for (long rec = 0; rec < maxRecords; ++rec) {
            c = sc.get();
            if (c == 'a') {
                lastWhole = readBedLogRecord(g, sc, block);
                ++records;
            } else if (c == 'T' || c == Scanner::kEnd) {
                break;
            }
        }
        blocks.push_back(std::move(block));
        if (records != columns) refuse(blocks.size(), blocks.back(), "holds", records, columns);
        if (!lastWhole)
            refuse(blocks.size(), blocks.back(), "ends in a cut record after", records - 1,
                   columns);
    }
    return blocks;
}

std::optional<XcycFile> readXcycFile(const CaseFolder& folder, const GridState& g, RunTime& rt) {
    Scanner s;
    if (!loadInputFile(folder, g, rt, s, "XCYC")) return std::nullopt;
    XcycFile f;
    const long long total = 3LL * g.xnumber * g.ynumber * g.znumber;
    f.values.assign(static_cast<std::size_t>(total), 0.0);
    f.given.assign(static_cast<std::size_t>(total), 0);
    for (long long n = 0; n < total; ++n) {
        const Scan r = s.readDouble(f.values[static_cast<std::size_t>(n)]);
        if (r == Scan::End) {
            f.ended = true;
            break;
        }
        if (r == Scan::Ok) {
            f.given[static_cast<std::size_t>(n)] = 1;
            ++f.got;
        } else {
            // Not a number: the node keeps its value, and the reading goes
            // on behind the offending word.
            while (s.peek() != Scanner::kEnd && !std::isspace(s.peek())) s.get();
        }
    }
    return f;
}

}  // namespace tarno
