#pragma once
// Readers of the optional input files. Each reads its file into plain
// records; the stage that uses the file takes the records at the moment it
// always read it. Records are kept only where they address the grid; a
// record that is skipped is named in the log by the reader.

#include <optional>
#include <string>
#include <vector>

#include "model/log.h"
#include "model/model.h"
#include "model/scanner.h"

namespace tarno {

// Loads a grid-sized input file into s. False when it cannot be opened; a
// file larger than the grid can sensibly fill ends the run with a message.
bool loadInputFile(Model& m, Scanner& s, const char* name);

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
std::optional<BedRoughFile> readBedrough(Model& m, LogFile& log);

// "innflow": records "E j k u v w", the velocity of inflow cell (1, j, k).
struct InflowRecord {
    int j = 0, k = 0;
    double u = 0.0, v = 0.0, w = 0.0;
};
struct InflowFile {
    int count = 0;
    std::vector<InflowRecord> records;
};
bool inflowFileExists(Model& m);
std::optional<InflowFile> readInnflow(Model& m, LogFile& log);

// "POROSITY": records "P i j L0 L1 L2 L3 n0 n1 n2 n3", four levels of the
// porous bed of column (i, j) and the porosity at each.
struct PorosityRecord {
    int i = 0, j = 0;
    double level[4] = {};
    double porosity[4] = {};
};
std::optional<std::vector<PorosityRecord>> readPorosity(Model& m, LogFile& log);

// "interpol": points "M x y" where the result writer gives vertical profiles
// instead of the whole field.
struct ProfilePoint {
    double x = 0.0, y = 0.0;
};
std::optional<std::vector<ProfilePoint>> readInterpol(Model& m);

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
std::optional<std::vector<BedLogBlock>> readBedLog(Model& m);

// "XCYC": the plan coordinates and levels of every node, level by level, for
// Xc, Yc and zval in turn (i, j, k order). A value that is not a number
// leaves its node as it was.
struct XcycFile {
    std::vector<double> values;  // 3 X Y Z in the order of the file
    std::vector<char> given;     // 1 where the file gave a number
    long long got = 0;
    bool ended = false;  // the file ended before the last value
};
std::optional<XcycFile> readXcycFile(Model& m);

}  // namespace tarno
