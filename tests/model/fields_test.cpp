// The table of the model's arrays against the parts' declarations, and the
// arrays tnalloc and tnfree make of it.

#include "model/fields.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/alloc.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::readFile;

namespace {

// The type names in the order of the alternatives of FieldArray.
const char* const kTypeNames[] = {"Array1d", "Array2d", "Array3d", "Array4d",
                                  "Array1i", "Array2i", "Array3i"};

const char* partName(FieldPart p) {
    switch (p) {
        case FieldPart::Grid:
            return "GridState";
        case FieldPart::Flow:
            return "FlowState";
        case FieldPart::Sediment:
            return "SedimentState";
        case FieldPart::Scratch:
            return "SolverScratch";
    }
    return "";
}

// "GridState xval" -> "Array2d" for every array member declared in a struct
// of model.h, read from the source: a member added there without a row of
// the table shows here and not there.
std::map<std::string, std::string> declaredArrays() {
    std::map<std::string, std::string> out;
    std::istringstream in(readFile(std::string(TARNO_SOURCE) + "/src/model/model.h"));
    std::string line, part;
    while (std::getline(in, line)) {
        if (line.rfind("struct ", 0) == 0 && line.back() == '{') {
            part = line.substr(7, line.find(' ', 7) - 7);
            continue;
        }
        if (line == "};") part.clear();
        if (part.empty()) continue;
        const std::size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos || line.compare(b, 5, "Array") != 0) continue;
        const std::size_t space = line.find(' ', b);
        const std::string type = line.substr(b, space - b);
        if (type.find('*') != std::string::npos) continue;  // a pointer, not an array
        std::string names = line.substr(space, line.find(';') - space);
        for (char& c : names)
            if (c == ',') c = ' ';
        std::istringstream list(names);
        for (std::string name; list >> name;) {
            const std::string key = part + " " + name;
            EXPECT_EQ(out.count(key), 0u) << key << " declared twice";
            out[key] = type;
        }
    }
    return out;
}

}  // namespace

TEST(Fields, EveryArrayOfThePartsHasOneRow) {
    const std::map<std::string, std::string> declared = declaredArrays();
    ASSERT_FALSE(declared.empty());
    Model m;
    std::map<std::string, std::string> rows;
    std::set<const void*> arrays;
    for (const FieldRow& r : modelArrays()) {
        const std::string key = std::string(partName(r.part)) + " " + r.name;
        EXPECT_EQ(rows.count(key), 0u) << key << " has two rows";
        const FieldArray a = r.array(m);
        rows[key] = kTypeNames[a.index()];
        const void* p = std::visit([](auto* x) { return static_cast<const void*>(x); }, a);
        EXPECT_TRUE(arrays.insert(p).second) << key << " reaches an array another row reaches";
    }
    // The same members with the same types; an array outside the four parts
    // would be a member no row can reach.
    for (const auto& [key, type] : declared) {
        const auto r = rows.find(key);
        if (r == rows.end())
            ADD_FAILURE() << type << " " << key << " has no row in the table of arrays";
        else
            EXPECT_EQ(r->second, type) << key;
    }
    for (const auto& [key, type] : rows)
        EXPECT_EQ(declared.count(key), 1u) << "the row " << key << " is no array of its part";
    EXPECT_EQ(rows.size(), declared.size());
}

namespace {

// The extents of an array, empty when it does not exist.
template <class T, int N>
std::vector<int> extentsOf(const Array<T, N>& a) {
    std::vector<int> e;
    if (a.exists())
        for (int d = 0; d < N; ++d) e.push_back(a.extent(d));
    return e;
}

std::vector<int> extentsOf(const FieldRow& r, Model& m) {
    return std::visit([](auto* a) { return extentsOf(*a); }, r.array(m));
}

const FieldRow& rowNamed(const std::string& name) {
    for (const FieldRow& r : modelArrays())
        if (name == r.name) return r;
    throw std::runtime_error("no row " + name);
}

struct Case {
    const char* what;
    int X, Y, Z, L;
    int sou5, MBNo, poros;
    // Extents the arrays have had for these counts and options; empty when
    // the array does not exist.
    std::vector<std::pair<const char*, std::vector<int>>> expect;
};

const Case kCases[] = {
    {"first order, no classes",
     5,
     4,
     6,
     0,
     0,
     0,
     0,
     {{"xval", {7, 6}},
      {"xvel", {7, 6, 8}},
      {"pcorr", {7, 6, 8}},
      {"diff", {7, 6, 8}},
      {"m_dist_z", {7, 6, 9}},
      {"m_vec_x", {7, 6, 2}},
      {"m_vec_z", {7, 6, 8, 3}},
      {"conc", {8, 7, 9, 1}},
      {"at", {7, 6, 8, 2}},
      {"bedgrain", {7, 6, 1}},
      {"pt", {9}},
      {"Pj1MultiBlock", {7, 2}},
      {"ISkjotMB", {7}},
      {"WallK", {7, 6, 8}},
      {"aee", {}},
      {"MBFlow", {}},
      {"PorosityBed", {}},
      {"LevPorosBed", {}}}},
    {"second order, joints, porous bed, two classes",
     5,
     4,
     6,
     2,
     1,
     2,
     1,
     {{"xval", {7, 6}},
      {"xvel", {8, 7, 9}},
      {"pcorr", {8, 7, 9}},
      {"diff", {7, 6, 8}},
      {"conc", {8, 7, 9, 3}},
      {"at", {7, 6, 8, 4}},
      {"bedgrain", {7, 6, 3}},
      {"aee", {7, 6, 8}},
      {"abb", {7, 6, 8}},
      {"MBFlow", {3, 7, 6, 8}},
      {"PorosityBed", {7, 6, 4}},
      {"LevPorosBed", {7, 6, 4}}}},
    {"a tall narrow grid: the sweep arrays follow the widest count",
     3,
     2,
     10,
     1,
     0,
     0,
     0,
     {{"pt", {13}}, {"qt", {13}}, {"xvel", {5, 4, 12}}, {"conc", {6, 5, 13, 2}}}},
};

}  // namespace

// tnalloc creates exactly the rows that exist for the case, with their
// extents, and tnfree releases every one.
TEST(Fields, AllocationFollowsTheTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Model m;
        m.runtime.log.keepInMemory();
        m.grid.xnumber = c.X;
        m.grid.ynumber = c.Y;
        m.grid.znumber = c.Z;
        m.grid.lnumber = c.L;
        m.input.sou[5] = c.sou5;
        m.input.MBNo = c.MBNo;
        m.input.FlagBedPoros = c.poros;
        ASSERT_EQ(tnalloc(m), 0);
        for (const auto& [name, extents] : c.expect)
            EXPECT_EQ(extentsOf(rowNamed(name), m), extents) << name;
        for (const FieldRow& r : modelArrays()) {
            std::vector<int> want;
            if (fieldExists(r, m)) {
                const std::array<long long, 4> e = fieldExtent(r, m);
                want.assign(e.begin(), e.begin() + r.shape.rank);
            }
            EXPECT_EQ(extentsOf(r, m), want) << r.name;
        }
        tnfree(m);
        for (const FieldRow& r : modelArrays()) EXPECT_TRUE(extentsOf(r, m).empty()) << r.name;
    }
}
