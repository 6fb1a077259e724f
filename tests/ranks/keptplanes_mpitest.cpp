#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "flow/flow.h"
#include "geometry/geometry.h"
#include "input/input.h"
#include "model/fields.h"
#include "model/rankexchange.h"
#include "model/ranks.h"
#include "sediment/sediment.h"
#include "support/testutil.h"

namespace tarno {
namespace {

// A box of 30 sections on a stretched grid with a sloping bed under a
// level surface, its geometry formed, as a run's first field leaves it.
void makeReach(Model& m, const std::string& dir) {
    const int X = 31, Y = 6, Z = 5;
    test::makeBoxModel(m, dir, X, Y, Z, 1.0, 0.8, 0.5, 2);
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            m.grid.xval(i, j) = (i - 1) + 0.02 * (i - 1) * (i - 1);
            m.grid.yval(i, j) = (j - 1) * 0.8 + 0.05 * i;
            const double bed = 0.02 * i + 0.01 * j;
            for (int k = 1; k <= Z; ++k)
                m.grid.zval(i, j, k) = bed + m.input.zdistrib[k] * 0.01 * (2.0 - bed);
        }
    metric(m);
    smetric(m);
}

// A bed movement that differs from column to column.
double movement(int i, int j) {
    return 0.01 * std::sin(0.7 * i) * (1.0 + 0.3 * j) - 0.002 * j;
}

// The bed moved on ranks, each keeping the planes of its slab alone: on
// every plane a rank keeps, every array of the grid holds, bit for bit,
// what one process computes on the whole grid. The movement is known to
// rank 0 alone, as after the morphology; rank 0 writes the bed log.
TEST(BedChangeOnRanks, EveryPlaneARankKeepsHoldsTheGeometryOfTheWholeGrid) {
    const Ranks r = worldRanks();
    test::TempDir one, ranks;
    Model whole, slabs;
    makeReach(whole, one.path());
    makeReach(slabs, ranks.path());
    slabs.runtime.slab.ranks = r;
    ASSERT_EQ(cutIntoRankSlabs(slabs), "");
    releaseForeignPlanes(slabs);
    for (int i = 2; i <= whole.grid.xnumber; ++i)
        for (int j = 2; j <= whole.grid.ynumber; ++j) {
            whole.sediment.bedlevchange(i, j, 0) = movement(i, j);
            if (r.root()) slabs.sediment.bedlevchange(i, j, 0) = movement(i, j);
        }
    bedchange(whole);
    bedchange(slabs);
    // The undo too, which goes back to the levels of the start.
    nbedchange(whole);
    bedchange(whole);
    nbedchange(slabs);
    bedchange(slabs);

    const RunTime::RankSlab& s = slabs.runtime.slab;
    int planesCompared = 0;
    for (const FieldRow& row : modelArrays()) {
        if (row.part != FieldPart::Grid || row.shape.dims[0].count != FieldCount::X ||
            !fieldExists(row, whole))
            continue;
        std::visit(
            [&](auto* a) {
                using A = std::remove_pointer_t<decltype(a)>;
                auto* b = std::get<A*>(row.array(slabs));
                if (!a || !a->exists()) return;
                using T = std::remove_reference_t<decltype(a->data()[0])>;
                const std::size_t bytes = a->stride(0) * sizeof(T);
                for (int i = 0; i < a->extent(0); ++i) {
                    if (!s.keeps(i)) continue;
                    ++planesCompared;
                    EXPECT_EQ(std::memcmp(a->data() + i * a->stride(0),
                                          b->data() + i * b->stride(0), bytes),
                              0)
                        << row.name << ", plane " << i << ", rank " << r.rank;
                }
            },
            row.array(whole));
    }
    EXPECT_GT(planesCompared, 0);
    // Only rank 0 wrote the bed log, one block a move.
    if (r.root()) {
        EXPECT_EQ(test::countOf(test::readFile(ranks.path() + "/loggfil"), "T  "), 2);
    }
}

// The node levels read from a file (X) on ranks: every plane a rank keeps
// holds the file's values, and it writes no plane it gave back.
TEST(ReadXcycOnRanks, EachRankTakesThePlanesItKeeps) {
    const Ranks r = worldRanks();
    test::TempDir d;
    Model m;
    makeReach(m, d.path());
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    auto value = [](int block, int i, int j, int k) {
        return 1000.0 * block + 100.0 * i + 10.0 * j + k;
    };
    // Block by block, each in i, j, k order.
    std::string text;
    for (int block = 0; block < 3; ++block)
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j)
                for (int k = 1; k <= Z; ++k) text += std::to_string(value(block, i, j, k)) + "\n";
    test::writeFile(d.path() + "/XCYC", text);
    m.runtime.slab.ranks = r;
    ASSERT_EQ(cutIntoRankSlabs(m), "");
    releaseForeignPlanes(m);
    const Array3d* blocks[] = {&m.grid.Xc, &m.grid.Yc, &m.grid.zval};
    std::vector<std::vector<double>> before;
    for (const Array3d* a : blocks) before.emplace_back(a->data(), a->data() + a->count());
    ReadXCYC(m);
    const RunTime::RankSlab& s = m.runtime.slab;
    int kept = 0, away = 0;
    for (int block = 0; block < 3; ++block) {
        const Array3d& a = *blocks[block];
        for (int i = 1; i <= X; ++i) {
            ++(s.keeps(i) ? kept : away);
            for (int j = 1; j <= Y; ++j)
                for (int k = 1; k <= Z; ++k) {
                    const std::size_t at = static_cast<std::size_t>(&a(i, j, k) - a.data());
                    EXPECT_EQ(a(i, j, k), s.keeps(i) ? value(block, i, j, k)
                                                     : before[static_cast<std::size_t>(block)][at])
                        << "block " << block << " at " << i << " " << j << " " << k << ", rank "
                        << r.rank;
                }
        }
    }
    EXPECT_GT(kept, 0);
    // Past rank 0, which keeps the whole model, a rank gives planes back.
    if (!s.whole) {
        EXPECT_GT(away, 0);
    }
}

}  // namespace
}  // namespace tarno
