// VTK XML files of the whole model for ParaView: "flow.vts" holds the cells
// of the flow field (velocity, pressure, turbulence, wall flags and the
// suspended-sediment concentrations), "bed.vts" the bed surface as a grid of
// one node layer whose cells are the bed columns (shear stress, bed change,
// bed fractions). A multi-block grid is written as one piece per block,
// gathered in "flow.vtm" and "bed.vtm", so that no cell is drawn across a
// joint. Binary data follow the XML head raw ("appended"), each array
// preceded by its byte count as a 64-bit integer.
//
// On ranks each rank writes the cells of its own cross-sections as pieces
// of its own ("flow_r1.vts", or "flow_0_r1.vts" for its part of block 0),
// their extents in the index space of the whole grid (of the block), and
// rank 0 writes the file that gathers them once every piece is written:
// "flow.pvts" (a parallel structured grid) or "flow.vtm" with the pieces of
// each block.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/atomicfile.h"
#include "model/fields.h"
#include "model/log.h"
#include "model/ranks.h"
#include "output/output.h"

namespace tarno {

namespace {

// One block of the grid: node lines first..last. A branch block begins with
// the joint face, the nodes of the main channel's side wall that its first
// cells face (the node line in the grid file lies elsewhere).
struct Piece {
    int first = 1, last = 1;
    int joint = 0;  // joint number (W 3) whose branch this is, 0 for the main block
    bool faceLine = false;
    int origin = 1;  // the block's first node line, index 0 of its extents
};

// Node n = 1..Y of the joint face of joint b in the main channel's node
// table; false when it falls outside the grid.
bool jointFaceNode(const Model& m, int b, int n, int& i, int& j) {
    const int t = m.input.MBStart[b], Y = m.grid.ynumber;
    if (t >= 0) {
        i = t + n - 2;
        j = 1;
    } else {
        i = Y - t - 1 - n;
        j = Y;
    }
    return i >= 1 && i <= m.grid.xnumber;
}

std::vector<Piece> pieces(const Model& m) {
    std::vector<Piece> out;
    std::vector<int> joints;
    for (int b = 1; b <= m.input.MBNo && b < 10; ++b)
        if (m.input.MBSkjot[b] >= 1 && m.input.MBSkjot[b] < m.grid.xnumber) joints.push_back(b);
    std::sort(joints.begin(), joints.end(),
              [&](int a, int b) { return m.input.MBSkjot[a] < m.input.MBSkjot[b]; });
    Piece p;
    p.first = 1;
    for (int b : joints) {
        p.last = m.input.MBSkjot[b];
        if (p.last > p.first) out.push_back(p);
        p = Piece{};
        p.joint = b;
        p.faceLine = true;
        for (int n = 1; n <= m.grid.ynumber; ++n) {
            int i = 0, j = 0;
            if (!jointFaceNode(m, b, n, i, j)) p.faceLine = false;
        }
        // Without a usable joint face the first cells of the branch are
        // left out rather than drawn across the joint.
        p.first = p.faceLine ? m.input.MBSkjot[b] : m.input.MBSkjot[b] + 1;
        p.origin = p.first;
    }
    p.last = m.grid.xnumber;
    if (p.last > p.first) out.push_back(p);
    return out;
}

const char* byteOrder() {
    return std::endian::native == std::endian::little ? "LittleEndian" : "BigEndian";
}

// Node indices i0 i1 j0 j1 k0 k1 of a structured grid.
using Extent = std::array<int, 6>;

std::string extentText(const Extent& e) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d %d %d %d", e[0], e[1], e[2], e[3], e[4], e[5]);
    return text;
}

// The extent of node lines first..last of the piece's block, nz node layers.
Extent extentOf(const Model& m, const Piece& p, int first, int last, int nz) {
    return {first - p.origin, last - p.origin, 0, m.grid.ynumber - 1, 0, nz - 1};
}

// Collects the arrays of one file: the XML head lists them with their offsets
// into the appended block, which follows the head.
class VtsWriter {
  public:
    void addDouble(const std::string& name, int components, std::vector<double> v) {
        add(name, "Float64", components, v.data(), v.size() * sizeof(double));
    }
    void addInt(const std::string& name, int components, std::vector<std::int32_t> v) {
        add(name, "Int32", components, v.data(), v.size() * sizeof(std::int32_t));
    }
    void setPoints(std::vector<double> xyz) {
        points_.name.clear();
        points_.type = "Float64";
        points_.components = 3;
        points_.bytes.assign(
            reinterpret_cast<const char*>(xyz.data()),
            reinterpret_cast<const char*>(xyz.data()) + xyz.size() * sizeof(double));
    }

    // The nodes of `extent`: a file's own grid, or on ranks a piece of the
    // grid (the extent's indices then those of the whole grid), which also
    // opens on its own.
    bool write(std::FILE* fp, const Extent& extent, long iteration, const char* vectors) const {
        const std::string text = extentText(extent);
        std::fprintf(fp, "<?xml version=\"1.0\"?>\n");
        std::fprintf(fp,
                     "<VTKFile type=\"StructuredGrid\" version=\"1.0\" byte_order=\"%s\" "
                     "header_type=\"UInt64\">\n",
                     byteOrder());
        std::fprintf(fp, "  <StructuredGrid WholeExtent=\"%s\">\n", text.c_str());
        std::fprintf(fp, "    <FieldData>\n");
        std::uint64_t offset = 0;
        std::fprintf(fp,
                     "      <DataArray type=\"Int64\" Name=\"iteration\" NumberOfTuples=\"1\" "
                     "format=\"ascii\">%ld</DataArray>\n",
                     iteration);
        std::fprintf(fp, "    </FieldData>\n");
        std::fprintf(fp, "    <Piece Extent=\"%s\">\n", text.c_str());
        if (vectors)
            std::fprintf(fp, "      <CellData Vectors=\"%s\">\n", vectors);
        else
            std::fprintf(fp, "      <CellData>\n");
        for (const Entry& e : cells_) head(fp, e, offset);
        std::fprintf(fp, "      </CellData>\n");
        std::fprintf(fp, "      <Points>\n");
        head(fp, points_, offset);
        std::fprintf(fp, "      </Points>\n");
        std::fprintf(fp,
                     "    </Piece>\n  </StructuredGrid>\n  <AppendedData encoding=\"raw\">\n   _");
        for (const Entry& e : cells_) data(fp, e);
        data(fp, points_);
        std::fprintf(fp, "\n  </AppendedData>\n</VTKFile>\n");
        return std::ferror(fp) == 0;
    }

    // The arrays of the pieces as the file gathering them lists them.
    void summary(std::FILE* fp, const char* vectors) const {
        if (vectors)
            std::fprintf(fp, "    <PCellData Vectors=\"%s\">\n", vectors);
        else
            std::fprintf(fp, "    <PCellData>\n");
        for (const Entry& e : cells_)
            std::fprintf(fp,
                         "      <PDataArray type=\"%s\" Name=\"%s\" NumberOfComponents=\"%d\"/>\n",
                         e.type, e.name.c_str(), e.components);
        std::fprintf(fp, "    </PCellData>\n    <PPoints>\n");
        std::fprintf(fp, "      <PDataArray type=\"%s\" NumberOfComponents=\"%d\"/>\n",
                     points_.type, points_.components);
        std::fprintf(fp, "    </PPoints>\n");
    }

    // The same arrays without their data, for the summary.
    VtsWriter shape() const {
        VtsWriter w;
        for (const Entry& e : cells_) w.cells_.push_back({e.name, e.type, e.components, {}});
        w.points_ = {points_.name, points_.type, points_.components, {}};
        return w;
    }

  private:
    struct Entry {
        std::string name;
        const char* type = "Float64";
        int components = 1;
        std::string bytes;
    };

    void add(const std::string& name, const char* type, int components, const void* p,
             std::size_t n) {
        Entry e;
        e.name = name;
        e.type = type;
        e.components = components;
        e.bytes.assign(static_cast<const char*>(p), n);
        cells_.push_back(std::move(e));
    }

    static void head(std::FILE* fp, const Entry& e, std::uint64_t& offset) {
        if (e.name.empty())
            std::fprintf(fp,
                         "        <DataArray type=\"%s\" NumberOfComponents=\"%d\" "
                         "format=\"appended\" offset=\"%llu\"/>\n",
                         e.type, e.components, static_cast<unsigned long long>(offset));
        else
            std::fprintf(fp,
                         "        <DataArray type=\"%s\" Name=\"%s\" NumberOfComponents=\"%d\" "
                         "format=\"appended\" offset=\"%llu\"/>\n",
                         e.type, e.name.c_str(), e.components,
                         static_cast<unsigned long long>(offset));
        offset += sizeof(std::uint64_t) + e.bytes.size();
    }

    static void data(std::FILE* fp, const Entry& e) {
        const std::uint64_t n = e.bytes.size();
        std::fwrite(&n, sizeof n, 1, fp);
        if (n) std::fwrite(e.bytes.data(), 1, n, fp);
    }

    std::vector<Entry> cells_;
    Entry points_;
};

// Plan coordinates of node n of the piece's node line i: the joint face
// for the first line of a branch block.
void nodeOf(const Model& m, const Piece& p, int i, int j, int& ni, int& nj) {
    ni = i;
    nj = j;
    if (p.faceLine && i == p.first) jointFaceNode(m, p.joint, j, ni, nj);
}

// The rank that owns node line i, of the ranks whose first cross-sections
// of cells are `firsts`: the rank of cell i (node line 1 is rank 0's).
int ownerOf(const std::vector<int>& firsts, int i) {
    int r = 0;
    while (r + 1 < static_cast<int>(firsts.size()) && i >= firsts[r + 1]) ++r;
    return r;
}

// The grid's nodes the pieces draw. On ranks a rank's piece also draws node
// lines of other ranks: the plane it shares with the piece before it, and a
// branch's joint face in the main channel. Those lines are taken from their
// owners, so that the pieces on either side draw a shared node at one place.
class Nodes {
  public:
    explicit Nodes(const Model& m) : g_(m.grid) {}

    // `lines` the node lines drawn by a rank that does not own them, the same
    // on every rank (every rank calls this together).
    Nodes(const Model& m, const std::vector<int>& firsts, std::vector<int> lines)
        : g_(m.grid), lines_(std::move(lines)) {
        std::sort(lines_.begin(), lines_.end());
        lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
        const int Y = g_.ynumber, Z = g_.znumber, me = m.runtime.slab.ranks.rank;
        std::vector<double> mine;
        for (int i : lines_) {
            if (ownerOf(firsts, i) != me) continue;
            for (int j = 1; j <= Y; ++j) mine.push_back(g_.xval(i, j));
            for (int j = 1; j <= Y; ++j) mine.push_back(g_.yval(i, j));
            for (int j = 1; j <= Y; ++j)
                for (int k = 1; k <= Z; ++k) mine.push_back(g_.zval(i, j, k));
        }
        // The owners follow the lines in rank order, so the lines arrive in
        // their own order.
        values_ = gatherAll(m.runtime.slab.ranks, mine);
    }

    double x(int i, int j) const {
        const double* l = line(i);
        return l ? l[j - 1] : g_.xval(i, j);
    }
    double y(int i, int j) const {
        const double* l = line(i);
        return l ? l[g_.ynumber + j - 1] : g_.yval(i, j);
    }
    double z(int i, int j, int k) const {
        const double* l = line(i);
        return l ? l[2 * g_.ynumber + (j - 1) * g_.znumber + k - 1] : g_.zval(i, j, k);
    }

  private:
    // Line i's values as its owner sent them, nullptr for the model's own.
    const double* line(int i) const {
        const auto at = std::lower_bound(lines_.begin(), lines_.end(), i);
        if (at == lines_.end() || *at != i) return nullptr;
        const std::size_t stride = static_cast<std::size_t>(g_.ynumber) * (2 + g_.znumber);
        return values_.data() + static_cast<std::size_t>(at - lines_.begin()) * stride;
    }

    const GridState& g_;
    std::vector<int> lines_;
    std::vector<double> values_;  // per line: x (j), y (j), z (j, then k)
};

// What the files carry beside the rows of the table of arrays: quantities
// the writer works out, at their places among the rows' arrays.
enum class Own { EddyViscosity, ConcentrationTotal, CellIndex, ColumnIndex };
struct OwnArray {
    VtkFile file;
    int place;
    Own what;
};
constexpr OwnArray kOwnArrays[] = {
    {VtkFile::Flow, 5, Own::EddyViscosity},
    {VtkFile::Flow, 11, Own::ConcentrationTotal},
    {VtkFile::Flow, 12, Own::CellIndex},
    {VtkFile::Bed, 5, Own::ColumnIndex},
};

// One array of a file: a row's carry or one of the writer's own.
struct Item {
    int place = 0;
    const FieldRow* row = nullptr;
    const VtkCarry* carry = nullptr;
    Own own = Own::CellIndex;
};

std::vector<Item> itemsOf(VtkFile file) {
    std::vector<Item> items;
    for (const FieldRow& r : modelArrays())
        for (const VtkCarry& c : r.vtk)
            if (c.file == file) items.push_back({c.place, &r, &c});
    for (const OwnArray& o : kOwnArrays)
        if (o.file == file) items.push_back({o.place, nullptr, nullptr, o.what});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.place != b.place) return a.place < b.place;
        return a.carry && b.carry && a.carry->component < b.carry->component;
    });
    return items;
}

template <class A>
struct ArrayInfo;
template <class T, int N>
struct ArrayInfo<Array<T, N>> {
    using Type = T;
    static constexpr int rank = N;
};

// The value of a row's array at a cell of the flow file (i, j, k; slot = the
// class of a field over classes) or a column of the bed file (i, j; slot =
// the class of a field over the bed's classes).
double valueAt(Model& m, const FieldRow& r, VtkFile file, int i, int j, int k, int slot) {
    return std::visit(
        [&](auto* a) -> double {
            constexpr int N = ArrayInfo<std::remove_pointer_t<decltype(a)>>::rank;
            if constexpr (N == 2)
                return (*a)(i, j);
            else if constexpr (N == 3)
                return file == VtkFile::Flow ? (*a)(i, j, k) : (*a)(i, j, slot);
            else if constexpr (N == 4)
                return (*a)(i, j, k, slot);
            else
                return (*a)(i);
        },
        r.array(m));
}

bool integerArray(const FieldRow& r, Model& m) {
    return std::visit(
        [](auto* a) {
            return std::is_integral_v<typename ArrayInfo<std::remove_pointer_t<decltype(a)>>::Type>;
        },
        r.array(m));
}

// The cells of a piece in the order of its points (i fastest): the flow
// file's cells, or the bed file's columns (k = 1).
template <class Fn>
void eachCell(const Model& m, const Piece& p, VtkFile file, Fn fn) {
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    if (file == VtkFile::Flow) {
        for (int k = 2; k <= Z; ++k)
            for (int j = 2; j <= Y; ++j)
                for (int i = p.first + 1; i <= p.last; ++i) fn(i, j, k);
    } else {
        for (int j = 2; j <= Y; ++j)
            for (int i = p.first + 1; i <= p.last; ++i) fn(i, j, 1);
    }
}

// The cell data of one piece: the rows the file carries and the writer's
// own arrays, in the file's order.
void cellData(Model& m, const Piece& p, VtkFile file, VtsWriter& w) {
    const int L = m.grid.lnumber;
    const std::vector<Item> items = itemsOf(file);
    for (std::size_t n = 0; n < items.size();) {
        const Item& it = items[n];
        if (!it.row) {
            switch (it.own) {
                case Own::EddyViscosity: {
                    // Kinematic eddy viscosity of the k-epsilon model, C_mu k^2 / eps.
                    std::vector<double> nut;
                    eachCell(m, p, file, [&](int i, int j, int k) {
                        const double kk = m.flow.kinen(i, j, k), ee = m.flow.epsilon(i, j, k);
                        nut.push_back(ee > 0.0 ? 0.09 * kk * kk / ee : 0.0);
                    });
                    w.addDouble("eddy_viscosity", 1, std::move(nut));
                    break;
                }
                case Own::ConcentrationTotal: {
                    if (L <= 0) break;
                    std::vector<double> total;
                    eachCell(m, p, file, [&](int i, int j, int k) {
                        double sum = 0.0;
                        for (int l = 1; l <= L; ++l) sum += m.sediment.conc(i, j, k, l);
                        total.push_back(sum);
                    });
                    w.addDouble("concentration_total", 1, std::move(total));
                    break;
                }
                case Own::CellIndex:
                case Own::ColumnIndex: {
                    const bool cells = it.own == Own::CellIndex;
                    std::vector<std::int32_t> index;
                    eachCell(m, p, file, [&](int i, int j, int k) {
                        index.push_back(i);
                        index.push_back(j);
                        if (cells) index.push_back(k);
                    });
                    w.addInt(cells ? "cell_index" : "column_index", cells ? 3 : 2,
                             std::move(index));
                    break;
                }
            }
            ++n;
            continue;
        }
        // The rows of one place: the components of a vector, or one row.
        std::size_t end = n + 1;
        while (end < items.size() && items[end].row && items[end].place == it.place) ++end;
        const VtkCarry& c = *it.carry;
        const bool integer = integerArray(*it.row, m);
        auto add = [&](const std::string& name, int components, int slot) {
            std::vector<double> v;
            eachCell(m, p, file, [&](int i, int j, int k) {
                for (std::size_t q = n; q < end; ++q)
                    v.push_back(valueAt(m, *items[q].row, file, i, j, k, slot));
            });
            if (integer)
                w.addInt(name, components, std::vector<std::int32_t>(v.begin(), v.end()));
            else
                w.addDouble(name, components, std::move(v));
        };
        if (c.pick == VtkPick::Classes)
            for (int l = 1; l <= L; ++l) add(c.name + std::to_string(l), 1, l);
        else
            add(c.name, static_cast<int>(end - n), 0);
        n = end;
    }
}

// The points and cells of a piece of the flow file (nz = Z node layers) or
// the bed file (one layer, the bed's).
void piece(Model& m, const Nodes& nodes, const Piece& p, bool flow, VtsWriter& w) {
    const int Y = m.grid.ynumber, nz = flow ? m.grid.znumber : 1;
    std::vector<double> xyz;
    for (int k = 1; k <= nz; ++k)
        for (int j = 1; j <= Y; ++j)
            for (int i = p.first; i <= p.last; ++i) {
                int ni = 0, nj = 0;
                nodeOf(m, p, i, j, ni, nj);
                xyz.push_back(nodes.x(ni, nj));
                xyz.push_back(nodes.y(ni, nj));
                xyz.push_back(nodes.z(ni, nj, k));
            }
    w.setPoints(std::move(xyz));
    cellData(m, p, flow ? VtkFile::Flow : VtkFile::Bed, w);
}

// Writes one file through a temporary one; a failure is logged and noted by
// the helper, and shown in the words of the step that failed. `own` for a
// rank's own piece, which every rank writes (else rank 0 alone writes).
bool replaceFile(Model& m, const std::string& name, const std::function<bool(std::FILE*)>& body,
                 bool own = false) {
    WriteStage stage = WriteStage::Open;
    if (own ? writeOwnFileAtomically(m, name.c_str(), body, &stage)
            : writeFileAtomically(m, name.c_str(), body, &stage))
        return true;
    m.runtime.mc_message.set(
        stage == WriteStage::Open ? "cannot open file '%s' " : "cannot write file '%s' ",
        name.c_str());
    show(m);
    return false;
}

bool writeFile(Model& m, const std::string& name, const VtsWriter& w, const Extent& extent,
               const char* vectors, bool own = false) {
    return replaceFile(
        m, name, [&](std::FILE* fp) { return w.write(fp, extent, m.flow.Iter, vectors); }, own);
}

void collectionHead(std::FILE* fp) {
    std::fprintf(fp, "<?xml version=\"1.0\"?>\n");
    std::fprintf(fp,
                 "<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\" byte_order=\"%s\" "
                 "header_type=\"UInt64\">\n  <vtkMultiBlockDataSet>\n",
                 byteOrder());
}

std::string blockName(const Piece& p) {
    return p.joint == 0 ? std::string("main") : "branch " + std::to_string(p.joint);
}

bool writeCollection(Model& m, const std::string& name, const std::vector<std::string>& files,
                     const std::vector<Piece>& ps) {
    return replaceFile(m, name, [&](std::FILE* fp) {
        collectionHead(fp);
        for (std::size_t n = 0; n < files.size(); ++n)
            std::fprintf(fp, "    <DataSet index=\"%zu\" name=\"%s\" file=\"%s\"/>\n", n,
                         blockName(ps[n]).c_str(), files[n].c_str());
        std::fprintf(fp, "  </vtkMultiBlockDataSet>\n</VTKFile>\n");
        return true;
    });
}

// The files of the whole model, written by one process (on ranks by rank 0,
// when every rank holds the whole model).
bool writeWhole(Model& m, const std::vector<Piece>& ps) {
    const Nodes nodes(m);
    bool ok = true;
    for (const char* kind : {"flow", "bed"}) {
        const bool flow = kind[0] == 'f';
        std::vector<std::string> files;
        for (std::size_t n = 0; n < ps.size(); ++n) {
            const std::string name = ps.size() == 1 && m.input.MBNo <= 0
                                         ? std::string(kind) + ".vts"
                                         : std::string(kind) + "_" + std::to_string(n) + ".vts";
            VtsWriter w;
            piece(m, nodes, ps[n], flow, w);
            const Extent e = extentOf(m, ps[n], ps[n].first, ps[n].last, flow ? m.grid.znumber : 1);
            ok = writeFile(m, name, w, e, flow ? "velocity" : nullptr) && ok;
            files.push_back(name);
        }
        // The collection names its pieces; it is written after them, so it
        // never points to a piece that is missing.
        if (m.input.MBNo > 0) ok = writeCollection(m, std::string(kind) + ".vtm", files, ps) && ok;
    }
    return ok;
}

// A rank's part of a block: the block's cells in the rank's sections.
struct RankPiece {
    Piece piece;
    int block = 0;
    int rank = 0;
};

// The file that gathers the pieces of a grid of extent `whole` (a parallel
// structured grid): the arrays of the pieces as `shape` holds them and each
// piece's extent and file.
bool writeGrid(Model& m, const std::string& name, const Extent& whole, const VtsWriter& shape,
               const char* vectors, const std::vector<Extent>& extents,
               const std::vector<std::string>& files) {
    return replaceFile(m, name, [&](std::FILE* fp) {
        std::fprintf(fp, "<?xml version=\"1.0\"?>\n");
        std::fprintf(fp,
                     "<VTKFile type=\"PStructuredGrid\" version=\"1.0\" byte_order=\"%s\" "
                     "header_type=\"UInt64\">\n",
                     byteOrder());
        std::fprintf(fp, "  <PStructuredGrid WholeExtent=\"%s\" GhostLevel=\"0\">\n",
                     extentText(whole).c_str());
        shape.summary(fp, vectors);
        for (std::size_t n = 0; n < files.size(); ++n)
            std::fprintf(fp, "    <Piece Extent=\"%s\" Source=\"%s\"/>\n",
                         extentText(extents[n]).c_str(), files[n].c_str());
        std::fprintf(fp, "  </PStructuredGrid>\n</VTKFile>\n");
        return true;
    });
}

// The collection of a multi-block grid on ranks: a block for each block of
// the grid, holding its pieces (parts in block order).
bool writeBlocksOfPieces(Model& m, const std::string& name, const std::vector<Piece>& blocks,
                         const std::vector<RankPiece>& parts,
                         const std::vector<std::string>& files) {
    return replaceFile(m, name, [&](std::FILE* fp) {
        collectionHead(fp);
        for (std::size_t b = 0, n = 0; b < blocks.size(); ++b) {
            std::fprintf(fp, "    <Block index=\"%zu\" name=\"%s\">\n", b,
                         blockName(blocks[b]).c_str());
            for (int d = 0; n < parts.size() && parts[n].block == static_cast<int>(b); ++n, ++d)
                std::fprintf(fp, "      <DataSet index=\"%d\" file=\"%s\"/>\n", d,
                             files[n].c_str());
            std::fprintf(fp, "    </Block>\n");
        }
        std::fprintf(fp, "  </vtkMultiBlockDataSet>\n</VTKFile>\n");
        return true;
    });
}

// The files on ranks: each rank its pieces, then rank 0 the file that
// gathers them, once every rank has written its own.
bool writeByRanks(Model& m, const std::vector<Piece>& blocks, const std::vector<int>& firsts) {
    const Ranks r = m.runtime.slab.ranks;
    const int X = m.grid.xnumber, Y = m.grid.ynumber, R = static_cast<int>(firsts.size());
    const bool single = blocks.size() == 1 && m.input.MBNo <= 0;
    std::vector<RankPiece> parts;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (int q = 0; q < R; ++q) {
            const int lo = std::max(blocks[b].first + 1, firsts[q]);
            const int hi = std::min(blocks[b].last, q + 1 < R ? firsts[q + 1] - 1 : X);
            if (lo > hi) continue;
            RankPiece part{blocks[b], static_cast<int>(b), q};
            part.piece.first = lo - 1;
            part.piece.last = hi;
            part.piece.faceLine = blocks[b].faceLine && part.piece.first == blocks[b].first;
            parts.push_back(part);
        }
    // The node lines a rank draws and another owns.
    std::vector<int> foreign;
    for (const RankPiece& part : parts)
        for (int i = part.piece.first; i <= part.piece.last; ++i)
            for (int j = 1; j <= Y; ++j) {
                int ni = 0, nj = 0;
                nodeOf(m, part.piece, i, j, ni, nj);
                if (ownerOf(firsts, ni) != part.rank) foreign.push_back(ni);
            }
    const Nodes nodes(m, firsts, std::move(foreign));

    bool ok = true;
    for (const char* kind : {"flow", "bed"}) {
        const bool flow = kind[0] == 'f';
        const int nz = flow ? m.grid.znumber : 1;
        const char* vectors = flow ? "velocity" : nullptr;
        std::vector<std::string> names;
        std::vector<Extent> extents;
        VtsWriter shape;  // the arrays, from rank 0's first piece
        bool shaped = false;
        int failed = 0;
        for (const RankPiece& part : parts) {
            names.push_back(std::string(kind) + (single ? "" : "_" + std::to_string(part.block)) +
                            "_r" + std::to_string(part.rank) + ".vts");
            extents.push_back(extentOf(m, blocks[static_cast<std::size_t>(part.block)],
                                       part.piece.first, part.piece.last, nz));
            if (part.rank != r.rank) continue;
            VtsWriter w;
            piece(m, nodes, part.piece, flow, w);
            if (!writeFile(m, names.back(), w, extents.back(), vectors, true)) ++failed;
            if (!shaped) shape = w.shape();
            shaped = true;
        }
        // Each rank's failures on every rank: the gathering file is written
        // when every piece is, so that it never names a missing one.
        const std::vector<double> failures = gatherAll(r, std::vector<double>{double(failed)});
        int missing = 0;
        for (int q = 0; q < R; ++q) {
            const int n = static_cast<int>(failures[static_cast<std::size_t>(q)]);
            missing += n;
            // A rank's own failures are counted where they failed.
            if (n == 0 || q == 0 || !r.root()) continue;
            logLine(m, " Error in writing VTK files: %d of rank %d not written\n", n, q);
            m.runtime.outputFailures += n;
            m.runtime.outcome.fail(ExitCode::Output, std::to_string(n) + " VTK files of rank " +
                                                         std::to_string(q) + " not written");
        }
        const std::string index = std::string(kind) + (single ? ".pvts" : ".vtm");
        if (missing > 0) {
            if (r.root())
                logLine(m, " The VTK file '%s' is not written: %d of its pieces are missing\n",
                        index.c_str(), missing);
            ok = false;
            continue;
        }
        ok = (single
                  ? writeGrid(m, index, extentOf(m, blocks[0], blocks[0].first, blocks[0].last, nz),
                              shape, vectors, extents, names)
                  : writeBlocksOfPieces(m, index, blocks, parts, names)) &&
             ok;
        ok = failed == 0 && ok;
    }
    return ok;
}

}  // namespace

bool writeVtk(Model& m) {
    if (m.grid.xnumber < 2 || m.grid.ynumber < 2 || m.grid.znumber < 2) {
        logLine(m, " No VTK files for a grid of %d x %d x %d nodes\n", m.grid.xnumber,
                m.grid.ynumber, m.grid.znumber);
        ++m.runtime.outputFailures;  // asked for and not written
        return false;
    }
    const std::vector<Piece> blocks = pieces(m);
    const Ranks r = m.runtime.slab.ranks;
    // The ranks' cut, made once the first field exists (cutIntoRankSlabs);
    // none where the grid is too small to be cut, and every rank then holds
    // the whole model.
    const std::vector<int> firsts = r.single() ? std::vector<int>{} : m.runtime.slab.firsts;
    bool ok = firsts.empty() ? writeWhole(m, blocks) : writeByRanks(m, blocks, firsts);
    // Every rank says the same: a file missing on any is a failure of all.
    ok = maxOverRanks(r, ok ? 0.0 : 1.0) == 0.0;
    if (ok) logLine(m, "Have written VTK files of iteration %ld\n", m.flow.Iter);
    return ok;
}

}  // namespace tarno
