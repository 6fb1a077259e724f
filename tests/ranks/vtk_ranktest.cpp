// The VTK files of runs on ranks against one process's: every rank's
// pieces, read back from their appended arrays, and the file that gathers
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ranks/mpirun.h"
#include "support/ductcase.h"
#include "support/runbinary.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using Extent = std::array<int, 6>;

// The value of attribute `name` of the XML tag at `at` ("" when it has none).
std::string attribute(const std::string& text, std::size_t at, const std::string& name) {
    const std::size_t end = text.find('>', at);
    const std::size_t a = text.find(" " + name + "=\"", at);
    if (a == std::string::npos || a > end) return "";
    const std::size_t from = a + name.size() + 3;
    return text.substr(from, text.find('"', from) - from);
}

Extent extentOf(const std::string& text) {
    Extent e{};
    std::sscanf(text.c_str(), "%d %d %d %d %d %d", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    return e;
}

// A structured grid of appended raw arrays, each after its byte count as a
// 64-bit integer: the piece's extent, its points and its cell arrays (every
// component, as doubles).
struct Vts {
    Extent extent{};
    std::vector<double> points;
    std::map<std::string, std::vector<double>> cells;
    std::map<std::string, int> components;
    int nodes(int d) const { return extent[2 * d + 1] - extent[2 * d] + 1; }
};

Vts readVts(const std::string& path) {
    Vts v;
    const std::string text = test::readFile(path);
    const std::size_t appended = text.find("<AppendedData encoding=\"raw\">");
    if (appended == std::string::npos) {
        ADD_FAILURE() << path << " has no appended data";
        return v;
    }
    const std::size_t base = text.find('_', appended) + 1;
    v.extent = extentOf(attribute(text, text.find("<Piece "), "Extent"));
    const std::size_t points = text.find("<Points>");
    for (std::size_t at = text.find("<DataArray "); at < appended;
         at = text.find("<DataArray ", at + 1)) {
        if (attribute(text, at, "format") != "appended") continue;
        const std::string type = attribute(text, at, "type");
        std::uint64_t bytes = 0;
        const std::size_t offset = base + std::stoull(attribute(text, at, "offset"));
        std::memcpy(&bytes, text.data() + offset, sizeof bytes);
        const char* data = text.data() + offset + sizeof bytes;
        std::vector<double> values;
        if (type == "Float64") {
            values.resize(bytes / sizeof(double));
            std::memcpy(values.data(), data, bytes);
        } else {
            EXPECT_EQ(type, "Int32");
            std::vector<std::int32_t> ints(bytes / sizeof(std::int32_t));
            std::memcpy(ints.data(), data, bytes);
            values.assign(ints.begin(), ints.end());
        }
        if (at > points) {
            v.points = values;
        } else {
            const std::string name = attribute(text, at, "Name");
            v.cells[name] = values;
            v.components[name] = std::stoi(attribute(text, at, "NumberOfComponents"));
        }
    }
    return v;
}

// The arrays compared with one process's, each within its share of the
// largest value: the velocities within 1e-4 (as the rank tests compare the
// result files), the pressure and the bed's shear stress within 0.1 %.
struct Compared {
    const char* name;
    double share;
};
const std::map<std::string, std::vector<Compared>> kCompared = {
    {"flow", {{"velocity", 1e-4}, {"pressure", 1e-3}, {"cell_index", 0.0}}},
    {"bed", {{"bed_shear_stress", 1e-3}, {"column_index", 0.0}}},
};

// The pieces of a grid written on ranks against the grid of one process:
// they tile its extent (in its index space, joined at a shared node plane),
// their points are its points and their cells its cells.
void expectPiecesOf(const Vts& whole, std::vector<Vts> pieces, const std::string& kind) {
    ASSERT_FALSE(pieces.empty());
    std::sort(pieces.begin(), pieces.end(),
              [](const Vts& a, const Vts& b) { return a.extent[0] < b.extent[0]; });
    EXPECT_EQ(pieces.front().extent[0], whole.extent[0]);
    EXPECT_EQ(pieces.back().extent[1], whole.extent[1]);
    long cells = 0;
    for (std::size_t n = 0; n < pieces.size(); ++n) {
        const Vts& p = pieces[n];
        for (int d = 2; d < 6; ++d) EXPECT_EQ(p.extent[d], whole.extent[d]);
        if (n > 0) {
            EXPECT_EQ(p.extent[0], pieces[n - 1].extent[1]) << "piece " << n;
        }
        cells += static_cast<long>(p.nodes(0) - 1) * (p.nodes(1) - 1) * std::max(p.nodes(2) - 1, 1);
    }
    const long wholeCells = static_cast<long>(whole.nodes(0) - 1) * (whole.nodes(1) - 1) *
                            std::max(whole.nodes(2) - 1, 1);
    ASSERT_EQ(cells, wholeCells);

    // Node (i, j, k) of a grid, i in the whole grid's index space, i fastest.
    auto nodeOf = [](const Vts& g, int i, int j, int k) {
        return (static_cast<std::size_t>(k) * g.nodes(1) + j) * g.nodes(0) + (i - g.extent[0]);
    };
    auto cellOf = [](const Vts& g, int i, int j, int k) {
        return (static_cast<std::size_t>(k) * (g.nodes(1) - 1) + j) * (g.nodes(0) - 1) +
               (i - g.extent[0]);
    };
    for (const Vts& p : pieces) {
        SCOPED_TRACE("piece from " + std::to_string(p.extent[0]));
        ASSERT_EQ(p.points.size(), 3u * p.nodes(0) * p.nodes(1) * p.nodes(2));
        int differ = 0;
        for (int k = 0; k < p.nodes(2); ++k)
            for (int j = 0; j < p.nodes(1); ++j)
                for (int i = p.extent[0]; i <= p.extent[1]; ++i)
                    for (int c = 0; c < 3; ++c)
                        differ += p.points[3 * nodeOf(p, i, j, k) + c] !=
                                  whole.points[3 * nodeOf(whole, i, j, k) + c];
        EXPECT_EQ(differ, 0) << "points not those of one process";
        for (const Compared& a : kCompared.at(kind)) {
            SCOPED_TRACE(a.name);
            const std::vector<double>& ref = whole.cells.at(a.name);
            const std::vector<double>& got = p.cells.at(a.name);
            const int nc = whole.components.at(a.name);
            double largest = 0.0, worst = 0.0;
            for (double x : ref) largest = std::max(largest, std::fabs(x));
            for (int k = 0; k < std::max(p.nodes(2) - 1, 1); ++k)
                for (int j = 0; j < p.nodes(1) - 1; ++j)
                    for (int i = p.extent[0]; i < p.extent[1]; ++i)
                        for (int c = 0; c < nc; ++c)
                            worst =
                                std::max(worst, std::fabs(got.at(nc * cellOf(p, i, j, k) + c) -
                                                          ref.at(nc * cellOf(whole, i, j, k) + c)));
            EXPECT_LE(worst, a.share * largest) << "of " << largest;
        }
    }
}

// The tags `tag` of a file with their attribute `name`, in file order.
std::vector<std::size_t> tagsOf(const std::string& text, const std::string& tag) {
    std::vector<std::size_t> at;
    for (std::size_t n = text.find("<" + tag + " "); n != std::string::npos;
         n = text.find("<" + tag + " ", n + 1))
        at.push_back(n);
    return at;
}

TEST(VtkOnRanks, TheDuctOnThreeRanksWritesAPieceEachThatJoinsTheOthers) {
    test::TempDir one, three;
    for (const test::TempDir* d : {&one, &three}) test::writeDuctCase(d->path(), 40, 10, 8, true);
    const test::Outcome ref = test::runTarno(one.path(), "--batch --vtk --threads 1");
    ASSERT_EQ(ref.code, 0) << ref.err;
    const test::Outcome o = test::runIn(three.path(), test::mpirun(3, "", "--batch --vtk"));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(test::readFile(three.file("boogie")).find("Have written VTK files of iteration"),
              std::string::npos);
    for (const char* kind : {"flow", "bed"}) {
        SCOPED_TRACE(kind);
        const Vts whole = readVts(one.file(std::string(kind) + ".vts"));
        const std::string index = test::readFile(three.file(std::string(kind) + ".pvts"));
        EXPECT_EQ(extentOf(attribute(index, index.find("<PStructuredGrid "), "WholeExtent")),
                  whole.extent);
        std::vector<Vts> pieces;
        for (std::size_t at : tagsOf(index, "Piece")) {
            const std::string source = attribute(index, at, "Source");
            ASSERT_TRUE(test::fileExists(three.file(source))) << source;
            pieces.push_back(readVts(three.file(source)));
            EXPECT_EQ(pieces.back().extent, extentOf(attribute(index, at, "Extent"))) << source;
        }
        EXPECT_EQ(pieces.size(), 3u);
        expectPiecesOf(whole, pieces, kind);
    }
    // Only the files of the run on ranks beside the case.
    EXPECT_FALSE(test::fileExists(three.file("flow.vts")));
}

// A piece that one rank cannot write: the run fails, on rank 0 too, and the
// file gathering the pieces is not written (it would name a missing piece).
TEST(VtkOnRanks, APieceARankCannotWriteLeavesTheGatheringFileOut) {
    test::TempDir d;
    test::writeDuctCase(d.path(), 40, 10, 8, true);
    std::filesystem::create_directory(d.file("flow_r1.vts"));
    const test::Outcome o = test::runIn(d.path(), test::mpirun(2, "", "--batch --vtk"));
    EXPECT_EQ(o.code, code(ExitCode::Output)) << o.err;
    EXPECT_FALSE(test::fileExists(d.file("flow.pvts")));
    EXPECT_TRUE(test::fileExists(d.file("bed.pvts")));
    const std::string log = test::readFile(d.file("boogie"));
    EXPECT_NE(log.find("of rank 1 not written"), std::string::npos) << log;
    EXPECT_EQ(log.find("Have written VTK files"), std::string::npos) << log;
}

// The side intake on 2 ranks: its branch (sections 32-45) lies on rank 1,
// the joint face it starts from on rank 0. The collection lists each block
// with its pieces, which hold every cell of the block once.
TEST(VtkOnRanks, TheSideIntakeOnTwoRanksListsThePiecesOfEveryBlock) {
    test::TempDir one, two;
    for (const test::TempDir* d : {&one, &two}) {
        test::copyExample("multiblock", d->path());
        std::ofstream(d->file("control"), std::ios::app) << "K 12 1\n";
    }
    ASSERT_EQ(test::runTarno(one.path(), "--batch --vtk --threads 1").code, 0);
    const test::Outcome o = test::runIn(two.path(), test::mpirun(2, "", "--batch --vtk"));
    ASSERT_EQ(o.code, 0) << o.err;
    for (const char* kind : {"flow", "bed"}) {
        SCOPED_TRACE(kind);
        const std::string ref = test::readFile(one.file(std::string(kind) + ".vtm"));
        const std::string got = test::readFile(two.file(std::string(kind) + ".vtm"));
        const std::vector<std::size_t> blocks = tagsOf(ref, "DataSet"),
                                       lists = tagsOf(got, "Block");
        ASSERT_EQ(lists.size(), blocks.size());
        ASSERT_GE(blocks.size(), 2u);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            EXPECT_EQ(attribute(got, lists[b], "name"), attribute(ref, blocks[b], "name"));
            const std::size_t end = got.find("</Block>", lists[b]);
            std::vector<Vts> pieces;
            for (std::size_t at : tagsOf(got.substr(lists[b], end - lists[b]), "DataSet")) {
                const std::string file = attribute(got, lists[b] + at, "file");
                ASSERT_TRUE(test::fileExists(two.file(file))) << file;
                pieces.push_back(readVts(two.file(file)));
            }
            expectPiecesOf(readVts(one.file(attribute(ref, blocks[b], "file"))), pieces, kind);
        }
    }
}

}  // namespace
}  // namespace tarno
