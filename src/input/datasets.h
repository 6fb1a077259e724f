#pragma once
// The data sets of "control" in one table: every field with its unit, default
// and allowed range, and per data set its read format, the log line of a
// refused value and the exit code. The control-file reader takes its range
// checks and defaults from here, and docs/input-files.md shows the same rows
// (a test compares the two).

#include <string>
#include <vector>

#include "model/exitcodes.h"
#include "model/model.h"

namespace tarno {

// A grid count a bound may depend on: the value of the bound is then
// sign * count + add, with the count known when the data set is read.
enum class Count { None, X, Y, Z, L };

struct Bound {
    bool on = false;
    double add = 0.0;
    Count count = Count::None;
    int sign = 1;
    // The bound itself is refused, as for a divisor (s - 1 of F 11, the
    // Schmidt number of F 12) or a size that must not vanish.
    bool exclusive = false;
};
constexpr Bound noBound() {
    return {};
}
constexpr Bound value(double v) {
    return {true, v, Count::None, 1};
}
// A bound v that is itself refused: the value must lie strictly beyond it.
constexpr Bound excluded(double v) {
    return {true, v, Count::None, 1, true};
}
constexpr Bound count(Count c, double add = 0.0, int sign = 1) {
    return {true, add, c, sign};
}

enum class FieldKind { Real, Integer, Letter, Text };

struct FieldSpec {
    const char* set;   // "F 8", "G 7", "S", "B" ...
    const char* name;  // the model member (or record field) it sets
    FieldKind kind;
    const char* unit;   // "-" for pure numbers, indices and letters
    const char* deflt;  // the default as the document shows it; "" for none
    Bound lo, hi;       // bounds the reader checks, inclusive unless exclusive is set
    const char* rule;   // a further rule in words; "" for none
    const char* meaning;
    // Scalar members only: read and write the member, so that the defaults
    // can be set from, and compared with, this table.
    double (*get)(const Model&) = nullptr;
    void (*put)(Model&, double) = nullptr;
};

struct DataSetSpec {
    const char* set;      // "F 8"
    const char* format;   // how the fields are read
    const char* message;  // log line of a refused value; "" when none is refused
    ExitCode code;        // exit code of a refused value
    const char* does;
};

const std::vector<FieldSpec>& fieldTable();
const std::vector<DataSetSpec>& dataSetTable();

// The row of one field; a name the table does not hold is a programming
// error (std::logic_error).
const FieldSpec& fieldSpec(const char* set, const char* name);
// The data set with this letter and number (number ignored for B, I, N, S,
// T); nullptr when the reader does not know it.
const DataSetSpec* dataSetSpec(char letter, int number);

// The value of a bound for the counts in m.
double boundValue(const Model& m, const Bound& b);
// True when v lies within the bounds of f (NaN never does).
bool withinLimits(const Model& m, const FieldSpec& f, double v);
bool withinLimits(const Model& m, const char* set, const char* name, double v);

// Sets every scalar member the table gives a default for.
void applyDefaults(Model& m);

// The rows of the document's tables for the data sets whose letter is in
// letters, one Markdown table row each.
std::vector<std::string> dataSetRows(const std::string& letters);
std::vector<std::string> fieldRows(const std::string& letters);
// The text of the allowed range of f ("0 to 1", "at least 4", "above 0, at most 5" ...).
std::string allowedText(const FieldSpec& f);

}  // namespace tarno
