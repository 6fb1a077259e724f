#pragma once
// Readers of the optional input files. Each reads its file into plain
// records; the stage that uses the file takes the records at the moment it
// always read it. Records are kept only where they address the grid; a
// record that is skipped is named in the log by the reader.
//
// A reader takes the case folder, the grid (its counts and nodes), the run
// control (the status text and the run log of a fatal stop) and the
// caller's open log where it writes lines into it; the overloads on the
// whole model serve the callers that hold it.

#include <optional>
#include <string>
#include <vector>

#include "model/casefolder.h"
#include "model/log.h"
#include "model/model.h"
#include "model/scanner.h"

namespace tarno {

// Loads input file name into s, at most limit bytes. False when it cannot
// be opened; a folder, FIFO or device, a file larger than limit, or one
// that cannot be read ends the run (code 1) with a line naming the file and
// the cause, the limit told as "more than N bytes limitWhat".
bool loadInputFile(const CaseFolder& folder, RunTime& rt, Scanner& s, const char* name,
                   std::size_t limit, const char* limitWhat);
inline bool loadInputFile(Model& m, Scanner& s, const char* name, std::size_t limit,
                          const char* limitWhat) {
    return loadInputFile(m.folder(), m.runtime, s, name, limit, limitWhat);
}
// The same for a grid-sized file: the limit is what the grid can sensibly
// fill.
bool loadInputFile(const CaseFolder& folder, const GridState& g, RunTime& rt, Scanner& s,
                   const char* name);
inline bool loadInputFile(Model& m, Scanner& s, const char* name) {
    return loadInputFile(m.folder(), m.grid, m.runtime, s, name);
}

// "bedrough": records "B i j ks", the bed roughness of column (i, j).
struct BedRoughRecord {
    int i = 0, j = 0;
    double ks = 0.0;
};
struct BedRoughFile {
    int count = 0;  // records found, taken or skipped
    std::vector<BedRoughRecord> records;
};
// Nothing when the file cannot be opened.
std::optional<BedRoughFile> readBedrough(const CaseFolder& folder, const GridState& g, RunTime& rt,
                                         LogFile& log);
inline std::optional<BedRoughFile> readBedrough(Model& m, LogFile& log) {
    return readBedrough(m.folder(), m.grid, m.runtime, log);
}

// "innflow": records "E j k u v w", the velocity of inflow cell (1, j, k).
struct InflowRecord {
    int j = 0, k = 0;
    double u = 0.0, v = 0.0, w = 0.0;
};
struct InflowFile {
    int count = 0;
    std::vector<InflowRecord> records;
};
bool inflowFileExists(const CaseFolder& folder);
inline bool inflowFileExists(const Model& m) {
    return inflowFileExists(m.folder());
}
std::optional<InflowFile> readInnflow(const CaseFolder& folder, const GridState& g, RunTime& rt,
                                      LogFile& log);
inline std::optional<InflowFile> readInnflow(Model& m, LogFile& log) {
    return readInnflow(m.folder(), m.grid, m.runtime, log);
}

// "POROSITY": records "P i j L0 L1 L2 L3 n0 n1 n2 n3", four levels of the
// porous bed of column (i, j) and the porosity at each.
struct PorosityRecord {
    int i = 0, j = 0;
    double level[4] = {};
    double porosity[4] = {};
};
std::optional<std::vector<PorosityRecord>> readPorosity(const CaseFolder& folder,
                                                        const GridState& g, RunTime& rt,
                                                        LogFile& log);
inline std::optional<std::vector<PorosityRecord>> readPorosity(Model& m, LogFile& log) {
    return readPorosity(m.folder(), m.grid, m.runtime, log);
}

// "interpol": points "M x y" where the result writer gives vertical profiles
// instead of the whole field.
struct ProfilePoint {
    double x = 0.0, y = 0.0;
};
// The node (i, j) nearest to the point in plan, as the profile writer takes
// it (at most 10000 m away, the first of equal distances); i = 0 when none
// is that near. True when it gives a profile: off the boundary node lines,
// 1 < i < xnumber and 1 < j < ynumber.
bool profileNode(const GridState& g, const ProfilePoint& p, int& i, int& j);
inline bool profileNode(const Model& m, const ProfilePoint& p, int& i, int& j) {
    return profileNode(m.grid, p, i, j);
}
// The points of the file. Nothing when there is no file to open, and also
// (with a warning in the log) when it is no regular file or none of its
// points lies inside the grid: the writer then writes "result", so that a
// file spoilt during a computation does not cost the field.
std::optional<std::vector<ProfilePoint>> readInterpol(const CaseFolder& folder, const GridState& g,
                                                      RunTime& rt);
inline std::optional<std::vector<ProfilePoint>> readInterpol(Model& m) {
    return readInterpol(m.folder(), m.grid, m.runtime);
}
// At case reading: a file "interpol" that is present must give at least one
// point inside the grid. A folder, FIFO or device, a file without a point
// "M x y" (empty, garbage) or with every point outside the grid ends the run
// (code 1) with a line saying why; points outside are named in the log.
void checkInterpol(const CaseFolder& folder, const GridState& g, RunTime& rt);
inline void checkInterpol(Model& m) {
    checkInterpol(m.folder(), m.grid, m.runtime);
}

// "loggfil.pre": blocks "T time" of records "a i j move fractions...", the
// bed movement of column (i, j) and its bed fractions, as a run wrote them.
struct BedLogEntry {
    int i = 0, j = 0;
    double move = 0.0;
    std::vector<double> fractions;  // classes 1.. as far as they could be read
};
struct BedLogBlock {
    bool hasTime = false;  // a time that cannot be read keeps the earlier one
    double time = 0.0;
    std::vector<BedLogEntry> entries;
};
std::optional<std::vector<BedLogBlock>> readBedLog(const CaseFolder& folder, const GridState& g,
                                                   RunTime& rt);
inline std::optional<std::vector<BedLogBlock>> readBedLog(Model& m) {
    return readBedLog(m.folder(), m.grid, m.runtime);
}

// "XCYC": the plan coordinates and levels of every node, level by level, for
// Xc, Yc and zval in turn (i, j, k order). A value that is not a number
// leaves its node as it was.
struct XcycFile {
    std::vector<double> values;  // 3 X Y Z in the order of the file
    std::vector<char> given;     // 1 where the file gave a number
    long long got = 0;
    bool ended = false;  // the file ended before the last value
};
std::optional<XcycFile> readXcycFile(const CaseFolder& folder, const GridState& g, RunTime& rt);
inline std::optional<XcycFile> readXcycFile(Model& m) {
    return readXcycFile(m.folder(), m.grid, m.runtime);
}

}  // namespace tarno
