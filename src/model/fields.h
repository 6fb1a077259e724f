#pragma once
// The table of the model's arrays: one row per array of the grid, the flow,
// the sediment and the solvers' scratch, in the order tnalloc creates them.
// A row says where the array lives, how large it is for the counts and
// options read, when it exists at all, and whether the result file and the
// VTK files carry it. tnalloc and tnfree go down the table; the writers of
// "result" and of the VTK files take their arrays from it.

#include <array>
#include <span>
#include <variant>

#include "model/model.h"

namespace tarno {

// The part of the model an array belongs to.
enum class FieldPart : unsigned char { Grid, Flow, Sediment, Scratch };

// When an array exists: always, or only for the options that use it.
enum class FieldWhen : unsigned char {
    Always,
    BedPoros,     // FlagBedPoros = 1
    SecondOrder,  // some sou[1..6] = 1
    MultiBlock,   // MBNo > 0
};

// The count an extent is measured from.
enum class FieldCount : unsigned char {
    None,    // a fixed number of entries
    X,       // xnumber
    Y,       // ynumber
    Z,       // znumber
    L,       // lnumber, the grain classes
    Widest,  // the largest of xnumber, ynumber, znumber
    Blocks,  // MBNo, the joints of a multi-block grid
};

// One dimension: count + pad entries, one more with the second-order scheme
// when wide is set (the fields that carry the extra layer).
struct FieldDim {
    FieldCount count = FieldCount::None;
    int pad = 0;
    bool wide = false;
};

struct FieldShape {
    int rank = 0;
    std::array<FieldDim, 4> dims{};
};

// The files beside the model a row may be written to.
enum class VtkFile : unsigned char { None, Flow, Bed };

// How a VTK array takes the values of a row, cell by cell (the flow file) or
// column by column (the bed file).
enum class VtkPick : unsigned char {
    Value,      // a(i, j, k) of a cell field, a(i, j) of a column field
    Component,  // one component of a vector: the rows of one place in component order
    Slot0,      // a(i, j, 0) of a field over the bed's classes
    Classes,    // one array per grain class l = 1..L, named name + l
};

// A VTK array a row gives: its file, its place among the file's arrays
// (rows and the writer's own quantities in increasing place) and its name.
struct VtkCarry {
    VtkFile file = VtkFile::None;
    int place = 0;
    const char* name = nullptr;
    VtkPick pick = VtkPick::Value;
    int component = 0;
};

using FieldArray =
    std::variant<Array1d*, Array2d*, Array3d*, Array4d*, Array1i*, Array2i*, Array3i*>;

struct FieldRow {
    FieldPart part = FieldPart::Grid;
    const char* name = nullptr;  // the member's name
    FieldArray (*array)(Model&) = nullptr;
    FieldShape shape;
    FieldWhen when = FieldWhen::Always;
    // tnalloc creates the rows batch by batch and checks between two batches
    // whether memory ran out and whether the counts fit the fixed tables.
    int batch = 1;
    // Column of the cell records of "result" (D: u v w k epsilon f1 f2 f3 p)
    // and the name the file and its messages give it; -1 when not written.
    int resultColumn = -1;
    const char* resultName = nullptr;
    // The VTK arrays made of the row (at most two: the bed change gives the
    // total and the rate of each class).
    std::array<VtkCarry, 2> vtk{};
};

// Every row, in the order of allocation.
std::span<const FieldRow> modelArrays();

// The columns of the result file's cell records, in column order.
inline constexpr int kResultColumns = 9;
const std::array<const FieldRow*, kResultColumns>& resultColumns();

// Whether the row's array exists for the options read.
bool fieldExists(const FieldRow& r, const Model& m);
// The extents tnalloc gives the row's array (the first shape.rank entries).
std::array<long long, 4> fieldExtent(const FieldRow& r, const Model& m);

// The row's array as its own type.
template <class A>
A& fieldArray(const FieldRow& r, Model& m) {
    return *std::get<A*>(r.array(m));
}
template <class A>
const A& fieldArray(const FieldRow& r, const Model& m) {
    // The accessors take the model to hand out a writable array; a reader
    // only reads it.
    return *std::get<A*>(r.array(const_cast<Model&>(m)));
}

}  // namespace tarno
