#include "input/optionalfiles.h"

#include <cctype>
#include <fstream>

#include "model/fatal.h"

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
bool readBedLogRecord(const Model& m, Scanner& sc, BedLogBlock& block) {
    int i = 0, j = 0;
    double v = 0.0;
    bool whole = false;
    if (lineInt(sc, i) && lineInt(sc, j) && lineDouble(sc, v)) {
        BedLogEntry e;
        e.i = i;
        e.j = j;
        e.move = v;
        for (int l = 1; l <= m.lnumber; ++l) {
            if (!lineDouble(sc, v)) break;
            e.fractions.push_back(v);
        }
        whole = static_cast<int>(e.fractions.size()) == m.lnumber;
        if (i >= 2 && i <= m.xnumber && j >= 2 && j <= m.ynumber)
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

// Reads at most maxBytes of a file into text. False when the file cannot be
// opened for reading.
bool loadPrefix(const std::string& path, std::size_t maxBytes, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.clear();
    char buf[65536];
    while (in && text.size() < maxBytes) {
        in.read(buf, sizeof buf);
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        text.append(buf, std::min(got, maxBytes - text.size()));
    }
    return true;
}

}  // namespace

bool loadInputFile(Model& m, Scanner& s, const char* name) {
    const std::size_t limit = inputFileLimit(m.xnumber, m.ynumber, m.znumber);
    unsigned long long size = 0;
    switch (s.load(m.path(name), limit, &size)) {
        case Scanner::Load::Ok:
            return true;
        case Scanner::Load::CannotOpen:
            return false;
        case Scanner::Load::TooLarge:
            break;
    }
    m.mc_message.set("file '%s' too large", name);
    fatal(m, ExitCode::Input,
          "Error, file '%s' holds %llu bytes, more than the %zu bytes this grid can fill\n", name,
          size, limit);
}

std::optional<BedRoughFile> readBedrough(Model& m, LogFile& log) {
    Scanner sc;
    if (!loadInputFile(m, sc, "bedrough")) return std::nullopt;
    const int X = m.xnumber, Y = m.ynumber;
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

bool inflowFileExists(Model& m) {
    std::ifstream in(m.path("innflow"), std::ios::binary);
    return static_cast<bool>(in);
}

std::optional<InflowFile> readInnflow(Model& m, LogFile& log) {
    Scanner sc;
    if (!loadInputFile(m, sc, "innflow")) return std::nullopt;
    const int Y = m.ynumber, Z = m.znumber;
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

std::optional<std::vector<PorosityRecord>> readPorosity(Model& m, LogFile& log) {
    Scanner sc;
    if (!loadInputFile(m, sc, "POROSITY")) return std::nullopt;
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
        if (i < 2 || i > m.xnumber || j < 2 || j > m.ynumber) continue;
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

std::optional<std::vector<ProfilePoint>> readInterpol(Model& m) {
    std::string text;
    if (!loadPrefix(m.path("interpol"), kInterpolBytes, text)) return std::nullopt;
    // Every 'M' introduces the plan coordinates of one point.
    Scanner s(std::move(text));
    std::vector<ProfilePoint> points;
    for (int n = 0; n < kInterpolChars && points.size() < kMaxPoints; ++n) {
        const int c = s.get();
        if (c == Scanner::kEnd) break;
        if (c != 'M') continue;
        ProfilePoint p;
        if (s.readDouble(p.x) == Scan::Ok && s.readDouble(p.y) == Scan::Ok) points.push_back(p);
    }
    return points;
}

std::optional<std::vector<BedLogBlock>> readBedLog(Model& m) {
    Scanner sc;
    if (!loadInputFile(m, sc, "loggfil.pre")) return std::nullopt;
    std::vector<BedLogBlock> blocks;
    const long maxRecords = 2L * m.xnumber * m.ynumber - 1;
    // The bed change writes one record per bed column, i = 2..X, j = 2..Y;
    // a block with another count, or one whose last record is cut, is what
    // an append that failed half-way leaves, and replaying it would move
    // part of the bed only.
    const long columns = static_cast<long>(m.xnumber - 1) * (m.ynumber - 1);
    auto refuse = [&m](std::size_t number, const BedLogBlock& b, const char* what, long n,
                       long expected) {
        m.mc_message.set("torn block in file 'loggfil.pre' ");
        char time[48] = "an unreadable time";
        if (b.hasTime) std::snprintf(time, sizeof time, "time %lf", b.time);
        fatal(m, ExitCode::Input,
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
                lastWhole = readBedLogRecord(m, sc, block);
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

std::optional<XcycFile> readXcycFile(Model& m) {
    Scanner s;
    if (!loadInputFile(m, s, "XCYC")) return std::nullopt;
    XcycFile f;
    const long long total = 3LL * m.xnumber * m.ynumber * m.znumber;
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
