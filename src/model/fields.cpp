/*
 * Describes the model's arrays in one table built at compile time: which part owns each, its
 * shape, its creation batch, when it exists and where it goes in the result and VTK files. Static
 * assertions check the order of the batches and the places in the files, so a bad row stops the
 * build. At run time the table is only read: callers walk the rows or look them up by result
 * column, and evaluate a row against a model to learn whether its array exists and how large it
 * is. Nothing is allocated here; a row reaches its array through a function it carries.
 */
#include "model/fields.h"

#include <algorithm>

namespace tarno {

namespace {

// The number of dimensions of an array type, taken from its template argument. A type that is not
// an Array gives 0, which matches none of the shapes below, so row() rejects it.
template <class A>
inline constexpr int kRank = 0;
template <class T, int N>
inline constexpr int kRank<Array<T, N>> = N;

// Splits the type of a member pointer into the struct that owns the member and the member's own
// type: &GridState::zval gives GridState and the type of zval. The general template has no body,
// so anything but a member pointer fails to compile.
template <class M>
struct MemberOf;
template <class P, class A>
struct MemberOf<A P::*> {
    using Part = P;
    using Type = A;
};

// Finds the part of the model that has type P. The branches return different types, so the choice
// must be made with if constexpr; an ordinary if would not compile.
template <class P>
P& partOf(Model& m) {
    if constexpr (std::is_same_v<P, GridState>)
        return m.grid;
    else if constexpr (std::is_same_v<P, FlowState>)
        return m.flow;
    else if constexpr (std::is_same_v<P, SedimentState>)
        return m.sediment;
    else
        return m.scratch;
}

// The run-time tag for the same choice as in partOf. The two must stay in step: partOf takes the
// scratch for every type it does not name, and the assertion here is what stops a foreign struct,
// because row() uses both.
template <class P>
constexpr FieldPart partTag() {
    if constexpr (std::is_same_v<P, GridState>)
        return FieldPart::Grid;
    else if constexpr (std::is_same_v<P, FlowState>)
        return FieldPart::Flow;
    else if constexpr (std::is_same_v<P, SedimentState>)
        return FieldPart::Sediment;
    else {
        // The condition depends on P, so it is checked only when this branch is instantiated, not
        // for the three parts handled above.
        static_assert(std::is_same_v<P, SolverScratch>, "arrays live in the four parts");
        return FieldPart::Scratch;
    }
}

// One such function exists for each member in the table. They share one signature although the
// arrays differ in type and rank, so a plain function pointer in the row can stand for any of
// them. The result refers to the array inside m and must not outlive that model.
template <auto Member>
FieldArray access(Model& m) {
    return &(partOf<typename MemberOf<decltype(Member)>::Part>(m).*Member);
}

// A row under construction: the table below reads as one line per array.
struct Row {
    FieldRow r;
    // Like result() and vtk(), this changes a copy and returns it, so the calls can be chained on
    // a row within a constant expression.
    constexpr Row only(FieldWhen w) const {
        Row b = *this;
        b.r.when = w;
        return b;
    }
    // Column is the array's position in a result record, counted from 0. resultColumnsOnce checks
    // that the positions are filled without gaps or repeats.
    constexpr Row result(int column, const char* name) const {
        Row b = *this;
        b.r.resultColumn = column;
        b.r.resultName = name;
        return b;
    }
    // The first call fills entry 0 and the next one entry 1, told apart by whether entry 0 already
    // names a file. Two is the limit, since a third call would replace the second; bedlevchange
    // uses both.
    constexpr Row vtk(VtkCarry c) const {
        Row b = *this;
        b.r.vtk[b.r.vtk[0].file == VtkFile::None ? 0 : 1] = c;
        return b;
    }
    // Implicit on purpose: it lets the table's initialiser list take the chained expressions
    // directly as FieldRow elements.
    constexpr operator FieldRow() const { return r; }
};

// Owner, accessor and rank are all derived from the member pointer, so a table line cannot pair an
// array with the wrong part. Only the shape and the batch are stated by hand, and the shape's rank
// is checked against the array.
template <auto Member>
constexpr Row row(const char* name, const FieldShape& shape, int batch) {
    using Info = MemberOf<decltype(Member)>;
    // Not a constant expression, so a shape that does not fit its array stops
    // the build.
    if (shape.rank != kRank<typename Info::Type>) throw "the shape's rank is not the array's";
    // What is not set below keeps the initial value of FieldRow until only(), result() or vtk()
    // changes it.
    Row b;
    b.r.part = partTag<typename Info::Part>();
    b.r.name = name;
    b.r.array = &access<Member>;
    b.r.shape = shape;
    b.r.batch = batch;
    return b;
}

// The array's name is the member's own.
#define TARNO_FIELD(part, member, ...) row<&part::member>(#member, __VA_ARGS__)

using C = FieldCount;
// A dimension is a count plus a padding. Padding 2 gives the indices 0..N+1: with 10 cells in X
// the extent is 12 and the last index 11.
constexpr FieldDim kXp{C::X, 2}, kYp{C::Y, 2}, kZp{C::Z, 2};

// The shapes of the arrays. Most take every node index 0..N+1 of their
// dimensions; the plan arrays (i, j) the nodes of a level.
constexpr FieldShape kLine{1, {kXp}};                            // X+2
// Long enough for a line along any of the three directions: 10, 20 and 5 cells give 23 entries.
constexpr FieldShape kSweep{1, {FieldDim{C::Widest, 3}}};        // max(X,Y,Z)+3
constexpr FieldShape kPlan{2, {kXp, kYp}};                       // X+2, Y+2
constexpr FieldShape kLineEnds{2, {kXp, FieldDim{C::None, 2}}};  // X+2, 2
constexpr FieldShape kCells{3, {kXp, kYp, kZp}};                 // X+2, Y+2, Z+2
// X+e, Y+e, Z+e: e = 3 with the second-order scheme, else 2.
constexpr FieldShape kWideCells{
    3, {FieldDim{C::X, 2, true}, FieldDim{C::Y, 2, true}, FieldDim{C::Z, 2, true}}};
// One level more than kCells, so the last index in Z is Z+2.
constexpr FieldShape kLevelFaces{3, {kXp, kYp, FieldDim{C::Z, 3}}};           // X+2, Y+2, Z+3
constexpr FieldShape kPlanPair{3, {kXp, kYp, FieldDim{C::None, 2}}};          // X+2, Y+2, 2
constexpr FieldShape kPlanFour{3, {kXp, kYp, FieldDim{C::None, 4}}};          // X+2, Y+2, 4
// L+1 entries give the indices 0..L. Slot 0 is apart from the classes: for bedlevchange the table
// exports it as the bed level change and the classes as deposition rates.
constexpr FieldShape kBedClasses{3, {kXp, kYp, FieldDim{C::L, 1}}};           // X+2, Y+2, L+1
constexpr FieldShape kCellVectors{4, {kXp, kYp, kZp, FieldDim{C::None, 3}}};  // ..., 3
constexpr FieldShape kCellClasses{4, {kXp, kYp, kZp, FieldDim{C::L, 2}}};     // ..., L+2
// Padded by 3 in each direction whatever the scheme, unlike kWideCells, which grows only with the
// second order.
constexpr FieldShape kConcentration{
    4, {FieldDim{C::X, 3}, FieldDim{C::Y, 3}, FieldDim{C::Z, 3}, FieldDim{C::L, 1}}};
// The 7 leaves room for the equation numbers 1..6 as direct indices, with 0 unused by them.
constexpr FieldShape kJoints{
    4, {FieldDim{C::Blocks, 1}, FieldDim{C::None, 7}, kYp, kZp}};  // MBNo+1, 7, Y+2, Z+2

using W = FieldWhen;
using P = VtkPick;
constexpr VtkFile kFlowFile = VtkFile::Flow, kBedFile = VtkFile::Bed;

// Batch 1: the coordinates, the metric, the flow fields, the coefficients
// and the bed; then tnalloc checks the classes' tables. Batch 2: the
// sections and the blocked region; then the initial-value table. Batch 3:
// the second-order coefficients, the cell sizes and the rest of the scratch;
// then the level tables. Batch 4: the walls and the multi-block joints.
constexpr FieldRow kRows[] = {
    TARNO_FIELD(GridState, xval, kPlan, 1),
    TARNO_FIELD(GridState, yval, kPlan, 1),
    TARNO_FIELD(GridState, zval, kCells, 1),
    TARNO_FIELD(GridState, Xc, kCells, 1),
    TARNO_FIELD(GridState, Yc, kCells, 1),
    TARNO_FIELD(GridState, PorosityBed, kPlanFour, 1).only(W::BedPoros),
    TARNO_FIELD(GridState, LevPorosBed, kPlanFour, 1).only(W::BedPoros),
    TARNO_FIELD(GridState, m_ar_x, kCells, 1),
    TARNO_FIELD(GridState, m_ar_y, kCells, 1),
    TARNO_FIELD(GridState, m_ar_z, kCells, 1),
    TARNO_FIELD(GridState, m_dist_x, kCells, 1),
    TARNO_FIELD(GridState, m_dist_y, kCells, 1),
    TARNO_FIELD(GridState, m_dist_z, kLevelFaces, 1),
    TARNO_FIELD(GridState, m_vec_x, kPlanPair, 1),
    TARNO_FIELD(GridState, m_vec_y, kPlanPair, 1),
    TARNO_FIELD(GridState, m_vec_z, kCellVectors, 1),
    TARNO_FIELD(GridState, m_armap, kPlan, 1),
    TARNO_FIELD(FlowState, xvel, kWideCells, 1)
        .result(0, "u")
        .vtk({kFlowFile, 1, "velocity", P::Component, 0}),
    TARNO_FIELD(FlowState, yvel, kWideCells, 1)
        .result(1, "v")
        .vtk({kFlowFile, 1, "velocity", P::Component, 1}),
    TARNO_FIELD(FlowState, zvel, kWideCells, 1)
        .result(2, "w")
        .vtk({kFlowFile, 1, "velocity", P::Component, 2}),
    TARNO_FIELD(FlowState, kinen, kWideCells, 1)
        .result(3, "k")
        .vtk({kFlowFile, 3, "turbulent_kinetic_energy"}),
    TARNO_FIELD(FlowState, epsilon, kWideCells, 1)
        .result(4, "epsilon")
        .vtk({kFlowFile, 4, "dissipation_rate"}),
    TARNO_FIELD(FlowState, pcorr, kWideCells, 1),
    TARNO_FIELD(FlowState, diff, kCells, 1),
    TARNO_FIELD(FlowState, flow1, kCells, 1).result(5, "f1"),
    TARNO_FIELD(FlowState, flow2, kCells, 1).result(6, "f2"),
    TARNO_FIELD(FlowState, flow3, kCells, 1).result(7, "f3"),
    TARNO_FIELD(FlowState, avvelocity, kLine, 1),
    TARNO_FIELD(FlowState, radius, kLine, 1),
    TARNO_FIELD(FlowState, grade, kLine, 1),
    TARNO_FIELD(SolverScratch, pt, kSweep, 1),
    TARNO_FIELD(SolverScratch, qt, kSweep, 1),
    TARNO_FIELD(SedimentState, conc, kConcentration, 1)
        .vtk({kFlowFile, 10, "concentration_class_", P::Classes}),
    TARNO_FIELD(SolverScratch, ae, kCells, 1),
    TARNO_FIELD(SolverScratch, aw, kCells, 1),
    TARNO_FIELD(SolverScratch, an, kCells, 1),
    TARNO_FIELD(SolverScratch, as, kCells, 1),
    TARNO_FIELD(SolverScratch, at, kCellClasses, 1),
    TARNO_FIELD(SolverScratch, ab, kCellClasses, 1),
    TARNO_FIELD(SolverScratch, ap, kCellClasses, 1),
    TARNO_FIELD(SedimentState, k_diff, kCells, 1),
    TARNO_FIELD(SedimentState, bedgrain, kBedClasses, 1)
        .vtk({kBedFile, 3, "bed_fraction_class_", P::Classes}),
    TARNO_FIELD(SedimentState, bedlevchange, kBedClasses, 1)
        .vtk({kBedFile, 2, "bed_level_change", P::Slot0})
        .vtk({kBedFile, 4, "deposition_rate_class_", P::Classes}),
    TARNO_FIELD(SedimentState, BedGrainOriginal, kBedClasses, 1),
    TARNO_FIELD(SedimentState, BedGrainTop, kBedClasses, 1),
    TARNO_FIELD(SedimentState, BedSource, kBedClasses, 1),
    TARNO_FIELD(SedimentState, bedshear, kPlan, 1).vtk({kBedFile, 1, "bed_shear_stress"}),
    TARNO_FIELD(SedimentState, mass, kPlan, 1),
    TARNO_FIELD(SedimentState, BedMove, kPlan, 1),
    TARNO_FIELD(GridState, blevel, kPlan, 1),
    TARNO_FIELD(SedimentState, bedslope_correction, kPlan, 1),
    TARNO_FIELD(SedimentState, BedChangeTotal, kPlan, 1),
    TARNO_FIELD(SedimentState, BedStore, kPlan, 1),

    TARNO_FIELD(GridState, xdistance, kLine, 2),
    TARNO_FIELD(SedimentState, intBedSediment, kPlan, 2),
    TARNO_FIELD(GridState, kblok, kPlan, 2),

    TARNO_FIELD(SolverScratch, aee, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(SolverScratch, ann, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(SolverScratch, aww, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(SolverScratch, ass, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(SolverScratch, att, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(SolverScratch, abb, kCells, 3).only(W::SecondOrder),
    TARNO_FIELD(GridState, dx1, kPlan, 3),
    TARNO_FIELD(GridState, dx2, kPlan, 3),
    TARNO_FIELD(GridState, dy1, kPlan, 3),
    TARNO_FIELD(GridState, dy2, kPlan, 3),
    TARNO_FIELD(GridState, dz1, kCells, 3),
    TARNO_FIELD(GridState, dz2, kCells, 3),
    TARNO_FIELD(GridState, dz3, kCells, 3),
    TARNO_FIELD(FlowState, Pres, kCells, 3).result(8, "p").vtk({kFlowFile, 2, "pressure"}),
    TARNO_FIELD(SolverScratch, source, kCells, 3),
    TARNO_FIELD(SolverScratch, invAP, kCells, 3),
    TARNO_FIELD(GridState, gama, kCells, 3),
    TARNO_FIELD(SolverScratch, wap, kCells, 3),
    TARNO_FIELD(SolverScratch, wat, kCells, 3),
    TARNO_FIELD(SolverScratch, wab, kCells, 3),

    TARNO_FIELD(GridState, Xks, kPlan, 4),
    TARNO_FIELD(GridState, WallI, kCells, 4).vtk({kFlowFile, 6, "wall_i"}),
    TARNO_FIELD(GridState, WallJ, kCells, 4).vtk({kFlowFile, 7, "wall_j"}),
    TARNO_FIELD(GridState, WallK, kCells, 4).vtk({kFlowFile, 8, "wall_k"}),
    TARNO_FIELD(GridState, Wall, kCells, 4).vtk({kFlowFile, 9, "wall"}),
    TARNO_FIELD(GridState, Pi1MultiBlock, kPlanPair, 4),
    TARNO_FIELD(GridState, Pj1MultiBlock, kLineEnds, 4),
    TARNO_FIELD(GridState, Pj2MultiBlock, kLineEnds, 4),
    TARNO_FIELD(GridState, MutBlock, kPlan, 4),
    TARNO_FIELD(GridState, ISkjotMB, kLine, 4),
    TARNO_FIELD(FlowState, MBFlow, kJoints, 4).only(W::MultiBlock),
    TARNO_FIELD(FlowState, psc, kPlan, 4),
};

#undef TARNO_FIELD

// Batch numbers may repeat or rise from row to row but never fall: 1, 1, 2 passes and 1, 2, 1
// fails at the third row. A new array therefore has to be entered among the rows of its batch.
constexpr bool batchesInOrder() {
    int batch = 1;
    for (const FieldRow& r : kRows) {
        if (r.batch < batch || r.batch > 4) return false;
        batch = r.batch;
    }
    return true;
}
static_assert(batchesInOrder(), "tnalloc creates the batches 1..4 one after the other");

// Counts the rows that claim each column. None means a hole in the record and two a clash, and
// either stops the build.
constexpr bool resultColumnsOnce() {
    for (int c = 0; c < kResultColumns; ++c) {
        int n = 0;
        for (const FieldRow& r : kRows)
            if (r.resultColumn == c) {
                // A record's fields are cell fields of one extent.
                if (r.shape.rank != 3) return false;
                ++n;
            }
        if (n != 1) return false;
    }
    return true;
}
static_assert(resultColumnsOnce(), "every column of a result record comes from one row");

// Within a file a place holds one array: a single row's, or the components
// 0..n-1 of one vector, one row each.
constexpr bool vtkPlacesOnce() {
    // Compares every VTK entry with all entries of the table, itself included, so n is at least 1.
    // For the velocity it finds three entries at place 1 of the flow file, all of them components
    // and the highest numbered 2, which passes.
    for (const FieldRow& r : kRows)
        for (const VtkCarry& c : r.vtk) {
            // Unused entries must be skipped, or they would match each other as arrays at one
            // place.
            if (c.file == VtkFile::None) continue;
            if (!c.name) return false;
            int n = 0, components = 0, last = -1;
            for (const FieldRow& q : kRows)
                for (const VtkCarry& d : q.vtk)
                    if (d.file == c.file && d.place == c.place) {
                        ++n;
                        if (d.pick == VtkPick::Component) ++components;
                        if (d.component > last) last = d.component;
                    }
            // Sharing a place is allowed only when every entry there is a component and the
            // highest component is n-1. Two plain arrays at one place give components 0 against n
            // 2 and fail.
            if (n > 1 && (components != n || last != n - 1)) return false;
            // A component on its own is refused too, since the rest of its vector is absent.
            if (n == 1 && c.pick == VtkPick::Component) return false;
        }
    return true;
}
static_assert(vtkPlacesOnce(), "two VTK arrays at one place of a file");

}  // namespace

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
// The rows come in batch order.
std::span<const FieldRow> modelArrays() {
    return kRows;
}

// The rows ordered by their place in a result record, whatever their order in the table: Pres
// belongs to batch 3 but is entry 8. The list is built at the first call, which the language makes
// safe when several threads arrive together.
const std::array<const FieldRow*, kResultColumns>& resultColumns() {
    static const std::array<const FieldRow*, kResultColumns> columns = [] {
        std::array<const FieldRow*, kResultColumns> c{};
        // Rows with a negative column are not part of the record. No entry stays null, because the
        // assertion above demands a row for each column.
        for (const FieldRow& r : kRows)
            if (r.resultColumn >= 0) c[r.resultColumn] = &r;
        return c;
    }();
    return columns;
}

// The answer depends on the input as it stands now, so ask only after the flags and the block
// count are read. Changing them later would make it disagree with arrays already created.
bool fieldExists(const FieldRow& r, const Model& m) {
    switch (r.when) {
        case FieldWhen::Always:
            return true;
        case FieldWhen::BedPoros:
            return m.input.FlagBedPoros == 1;
        case FieldWhen::SecondOrder:
            return m.input.secondOrder();
        case FieldWhen::MultiBlock:
            return m.input.MBNo > 0;
    }
    // Reached only by a value outside the cases above; such an array counts as absent.
    return false;
}

// Gives sizes, not last indices, and does not ask whether the array exists. With 10, 8 and 5 cells
// and 2 classes, conc gets 13, 11, 8 and 3. Dimensions beyond the rank stay 0, so a product must
// run over the rank only.
std::array<long long, 4> fieldExtent(const FieldRow& r, const Model& m) {
    // Held as long long so that multiplying the extents of a large grid does not overflow an int.
    const long long X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    const bool second = m.input.secondOrder();
    std::array<long long, 4> e{};
    for (int d = 0; d < r.shape.rank; ++d) {
        const FieldDim& dim = r.shape.dims[d];
        long long n = 0;
        switch (dim.count) {
            // A dimension of fixed length: the padding alone is the extent, as the 4 in kPlanFour.
            case FieldCount::None:
                n = 0;
                break;
            case FieldCount::X:
                n = X;
                break;
            case FieldCount::Y:
                n = Y;
                break;
            case FieldCount::Z:
                n = Z;
                break;
            case FieldCount::L:
                n = m.grid.lnumber;
                break;
            case FieldCount::Widest:
                n = std::max({X, Y, Z});
                break;
            case FieldCount::Blocks:
                n = m.input.MBNo;
                break;
        }
        // The extra entry needs both the mark on the dimension and the second-order scheme. With
        // 10 cells in X, xvel gets 13 entries then and 12 otherwise, while flow1 has 12 in both
        // cases.
        e[d] = n + dim.pad + (dim.wide && second ? 1 : 0);
    }
    return e;
}

}  // namespace tarno
