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
#include <vector>

#include "model/atomicfile.h"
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

void flowPiece(const Model& m, const Piece& p, VtsWriter& w) {
    const int Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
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

    std::vector<double> vel, pres, kin, eps, nut;
    std::vector<std::int32_t> wi, wj, wk, wall, index;
    std::vector<std::vector<double>> c(L + 1);
    for (int k = 2; k <= Z; ++k)
        for (int j = 2; j <= Y; ++j)
            for (int i = p.first + 1; i <= p.last; ++i) {
                vel.push_back(m.flow.xvel(i, j, k));
                vel.push_back(m.flow.yvel(i, j, k));
                vel.push_back(m.flow.zvel(i, j, k));
                pres.push_back(m.flow.Pres(i, j, k));
                const double kk = m.flow.kinen(i, j, k), ee = m.flow.epsilon(i, j, k);
                kin.push_back(kk);
                eps.push_back(ee);
                // Kinematic eddy viscosity of the k-epsilon model, C_mu k^2 / eps.
                nut.push_back(ee > 0.0 ? 0.09 * kk * kk / ee : 0.0);
                wi.push_back(m.grid.WallI(i, j, k));
                wj.push_back(m.grid.WallJ(i, j, k));
                wk.push_back(m.grid.WallK(i, j, k));
                wall.push_back(m.grid.Wall(i, j, k));
                index.push_back(i);
                index.push_back(j);
                index.push_back(k);
                double sum = 0.0;
                for (int l = 1; l <= L; ++l) {
                    c[l].push_back(m.sediment.conc(i, j, k, l));
                    sum += m.sediment.conc(i, j, k, l);
                }
                if (L > 0) c[0].push_back(sum);
            }
    w.addDouble("velocity", 3, std::move(vel));
    w.addDouble("pressure", 1, std::move(pres));
    w.addDouble("turbulent_kinetic_energy", 1, std::move(kin));
    w.addDouble("dissipation_rate", 1, std::move(eps));
    w.addDouble("eddy_viscosity", 1, std::move(nut));
    w.addInt("wall_i", 1, std::move(wi));
    w.addInt("wall_j", 1, std::move(wj));
    w.addInt("wall_k", 1, std::move(wk));
    w.addInt("wall", 1, std::move(wall));
    for (int l = 1; l <= L; ++l)
        w.addDouble("concentration_class_" + std::to_string(l), 1, std::move(c[l]));
    if (L > 0) w.addDouble("concentration_total", 1, std::move(c[0]));
    w.addInt("cell_index", 3, std::move(index));
}

void bedPiece(const Model& m, const Piece& p, VtsWriter& w) {
    const int Y = m.grid.ynumber, L = m.grid.lnumber;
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

    std::vector<double> shear, change;
    std::vector<std::vector<double>> fraction(L + 1), rate(L + 1);
    std::vector<std::int32_t> index;
    for (int j = 2; j <= Y; ++j)
        for (int i = p.first + 1; i <= p.last; ++i) {
            shear.push_back(m.sediment.bedshear(i, j));
            change.push_back(m.sediment.bedlevchange(i, j, 0));
            for (int l = 1; l <= L; ++l) {
                fraction[l].push_back(m.sediment.bedgrain(i, j, l));
                rate[l].push_back(m.sediment.bedlevchange(i, j, l));
            }
            index.push_back(i);
            index.push_back(j);
        }
    w.addDouble("bed_shear_stress", 1, std::move(shear));
    w.addDouble("bed_level_change", 1, std::move(change));
    for (int l = 1; l <= L; ++l)
        w.addDouble("bed_fraction_class_" + std::to_string(l), 1, std::move(fraction[l]));
    for (int l = 1; l <= L; ++l)
        w.addDouble("deposition_rate_class_" + std::to_string(l), 1, std::move(rate[l]));
    w.addInt("column_index", 2, std::move(index));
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
