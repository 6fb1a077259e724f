// VTK XML files of the whole model for ParaView: "flow.vts" holds the cells
// of the flow field (velocity, pressure, turbulence, wall flags and the
// suspended-sediment concentrations), "bed.vts" the bed surface as a grid of
// one node layer whose cells are the bed columns (shear stress, bed change,
// bed fractions). A multi-block grid is written as one piece per block,
// gathered in "flow.vtm" and "bed.vtm", so that no cell is drawn across a
// joint. Binary data follow the XML head raw ("appended"), each array
// preceded by its byte count as a 64-bit integer.

#include <algorithm>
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
    }
    p.last = m.grid.xnumber;
    if (p.last > p.first) out.push_back(p);
    return out;
}

const char* byteOrder() {
    return std::endian::native == std::endian::little ? "LittleEndian" : "BigEndian";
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

    bool write(std::FILE* fp, int nx, int ny, int nz, long iteration, const char* vectors) const {
        char extent[96];
        std::snprintf(extent, sizeof extent, "0 %d 0 %d 0 %d", nx - 1, ny - 1, nz - 1);
        std::fprintf(fp, "<?xml version=\"1.0\"?>\n");
        std::fprintf(fp,
                     "<VTKFile type=\"StructuredGrid\" version=\"1.0\" byte_order=\"%s\" "
                     "header_type=\"UInt64\">\n",
                     byteOrder());
        std::fprintf(fp, "  <StructuredGrid WholeExtent=\"%s\">\n", extent);
        std::fprintf(fp, "    <FieldData>\n");
        std::uint64_t offset = 0;
        std::fprintf(fp,
                     "      <DataArray type=\"Int64\" Name=\"iteration\" NumberOfTuples=\"1\" "
                     "format=\"ascii\">%ld</DataArray>\n",
                     iteration);
        std::fprintf(fp, "    </FieldData>\n");
        std::fprintf(fp, "    <Piece Extent=\"%s\">\n", extent);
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

void flowPiece(Model& m, const Piece& p, VtsWriter& w) {
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    std::vector<double> xyz;
    for (int k = 1; k <= Z; ++k)
        for (int j = 1; j <= Y; ++j)
            for (int i = p.first; i <= p.last; ++i) {
                int ni = 0, nj = 0;
                nodeOf(m, p, i, j, ni, nj);
                xyz.push_back(m.grid.xval(ni, nj));
                xyz.push_back(m.grid.yval(ni, nj));
                xyz.push_back(m.grid.zval(ni, nj, k));
            }
    w.setPoints(std::move(xyz));
    cellData(m, p, VtkFile::Flow, w);
}

void bedPiece(Model& m, const Piece& p, VtsWriter& w) {
    const int Y = m.grid.ynumber;
    std::vector<double> xyz;
    for (int j = 1; j <= Y; ++j)
        for (int i = p.first; i <= p.last; ++i) {
            int ni = 0, nj = 0;
            nodeOf(m, p, i, j, ni, nj);
            xyz.push_back(m.grid.xval(ni, nj));
            xyz.push_back(m.grid.yval(ni, nj));
            xyz.push_back(m.grid.zval(ni, nj, 1));
        }
    w.setPoints(std::move(xyz));
    cellData(m, p, VtkFile::Bed, w);
}

// Writes one file through a temporary one; a failure is logged and noted by
// the helper, and shown in the words of the step that failed.
bool replaceFile(Model& m, const std::string& name, const std::function<bool(std::FILE*)>& body) {
    WriteStage stage = WriteStage::Open;
    if (writeFileAtomically(m, name.c_str(), body, &stage)) return true;
    m.runtime.mc_message.set(
        stage == WriteStage::Open ? "cannot open file '%s' " : "cannot write file '%s' ",
        name.c_str());
    show(m);
    return false;
}

bool writeFile(Model& m, const std::string& name, const VtsWriter& w, int nx, int ny, int nz,
               const char* vectors) {
    return replaceFile(
        m, name, [&](std::FILE* fp) { return w.write(fp, nx, ny, nz, m.flow.Iter, vectors); });
}

bool writeCollection(Model& m, const std::string& name, const std::vector<std::string>& files,
                     const std::vector<Piece>& ps) {
    return replaceFile(m, name, [&](std::FILE* fp) {
        std::fprintf(fp, "<?xml version=\"1.0\"?>\n");
        std::fprintf(fp,
                     "<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\" byte_order=\"%s\" "
                     "header_type=\"UInt64\">\n  <vtkMultiBlockDataSet>\n",
                     byteOrder());
        for (std::size_t n = 0; n < files.size(); ++n) {
            if (ps[n].joint == 0)
                std::fprintf(fp, "    <DataSet index=\"%zu\" name=\"main\" file=\"%s\"/>\n", n,
                             files[n].c_str());
            else
                std::fprintf(fp, "    <DataSet index=\"%zu\" name=\"branch %d\" file=\"%s\"/>\n", n,
                             ps[n].joint, files[n].c_str());
        }
        std::fprintf(fp, "  </vtkMultiBlockDataSet>\n</VTKFile>\n");
        return true;
    });
}

}  // namespace

bool writeVtk(Model& m) {
    if (m.grid.xnumber < 2 || m.grid.ynumber < 2 || m.grid.znumber < 2) {
        logLine(m, " No VTK files for a grid of %d x %d x %d nodes\n", m.grid.xnumber,
                m.grid.ynumber, m.grid.znumber);
        ++m.runtime.outputFailures;  // asked for and not written
        return false;
    }
    const std::vector<Piece> ps = pieces(m);
    bool ok = true;
    for (const char* kind : {"flow", "bed"}) {
        const bool flow = kind[0] == 'f';
        std::vector<std::string> files;
        for (std::size_t n = 0; n < ps.size(); ++n) {
            const std::string name = ps.size() == 1 && m.input.MBNo <= 0
                                         ? std::string(kind) + ".vts"
                                         : std::string(kind) + "_" + std::to_string(n) + ".vts";
            VtsWriter w;
            const int nx = ps[n].last - ps[n].first + 1;
            if (flow)
                flowPiece(m, ps[n], w);
            else
                bedPiece(m, ps[n], w);
            ok = writeFile(m, name, w, nx, m.grid.ynumber, flow ? m.grid.znumber : 1,
                           flow ? "velocity" : nullptr) &&
                 ok;
            files.push_back(name);
        }
        // The collection names its pieces; it is written after them, so it
        // never points to a piece that is missing.
        if (m.input.MBNo > 0) ok = writeCollection(m, std::string(kind) + ".vtm", files, ps) && ok;
    }
    if (ok) logLine(m, "Have written VTK files of iteration %ld\n", m.flow.Iter);
    return ok;
}

}  // namespace tarno
