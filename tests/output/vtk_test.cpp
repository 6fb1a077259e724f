// The VTK files on small models, read back with VTK's own Python reader:
// sediment and bed fields set in the model, the pieces of a multi-block
// grid, and failed writes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "output/output.h"
#include "support/filelimit.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::contains;
using test::fileExists;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Debian's python3-vtk9 serves the system interpreter (tools/deps.sh
// installs it).
constexpr const char* kPython = "/usr/bin/python3";

// Runs the reader script on dir; its messages land in out.
int check(const std::string& args, std::string& out) {
    TempDir tmp;
    const std::string cmd = std::string(kPython) +
                            " '" TARNO_SOURCE "/tests/output/vtk_check.py' " + args + " >'" +
                            tmp.file("out") + "' 2>&1";
    const int status = std::system(cmd.c_str());
    out = readFile(tmp.file("out"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The values the script expects (value() in vtk_check.py).
double value(int kind, int i, int j, int k, int l) {
    return kind * 1.0 + l * 0.1 + i * 1e-3 + j * 1e-5 + k * 1e-7;
}

// A box whose sediment and bed fields follow value().
void fill(Model& m, const std::string& dir, int X, int Y, int Z, int L) {
    test::makeBoxModel(m, dir, X, Y, Z, 1.0, 1.0, 0.25, L);
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            // A bed moved after the grid was read: the bed surface shows it.
            m.grid.zval(i, j, 1) = value(6, i, j, 0, 0);
            m.sediment.bedshear(i, j) = value(2, i, j, 0, 0);
            m.sediment.bedlevchange(i, j, 0) = value(3, i, j, 0, 0);
            for (int l = 1; l <= L; ++l) {
                m.sediment.bedgrain(i, j, l) = value(4, i, j, 0, l);
                m.sediment.bedlevchange(i, j, l) = value(5, i, j, 0, l);
            }
            for (int k = 1; k <= Z + 1; ++k) {
                // Slot 0 holds a stale sum: the file sums the classes itself.
                m.sediment.conc(i, j, k, 0) = -1.0;
                for (int l = 1; l <= L; ++l) m.sediment.conc(i, j, k, l) = value(1, i, j, k, l);
            }
        }
}

class VtkTest : public ::testing::Test {
  protected:
    void build(int X, int Y, int Z, int L) { fill(m, dir.path(), X, Y, Z, L); }

    TempDir dir;
    Model m;
};

TEST(Vtk, SedimentAndBedFieldsOfEveryClass) {
    for (int L : {1, 3}) {
        SCOPED_TRACE(L);
        TempDir d;
        Model m;
        fill(m, d.path(), 5, 4, 4, L);
        ASSERT_TRUE(writeVtk(m));
        std::string out;
        EXPECT_EQ(check("sediment '" + d.path() + "' " + std::to_string(L), out), 0) << out;
    }
}

TEST_F(VtkTest, NoClassesNoConcentrationArrays) {
    build(4, 4, 4, 0);
    ASSERT_TRUE(writeVtk(m));
    const std::string flow = readFile(dir.file("flow.vts"));
    EXPECT_FALSE(contains(flow, "concentration"));
    EXPECT_TRUE(contains(flow, "Name=\"eddy_viscosity\""));
    EXPECT_FALSE(contains(readFile(dir.file("bed.vts")), "bed_fraction"));
    std::string out;
    EXPECT_EQ(check("sediment '" + dir.path() + "' 0", out), 0) << out;
}

TEST_F(VtkTest, BranchBlockStartsAtTheWallItFaces) {
    // Main channel node lines 1..6 along x, a branch of node lines 7..10
    // leaving its side wall j = 1 at cross-sections 3..5 towards -y; the
    // grid file puts node line 6 far from the branch's first cells.
    const int X = 10, Y = 4, Z = 3;
    test::makeBoxModel(m, dir.path(), X, Y, Z, 1.0, 1.0, 0.5);
    for (int i = 7; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            m.grid.xval(i, j) = 1.0 + (j - 1);
            m.grid.yval(i, j) = -(i - 6) * 1.0;
        }
    m.input.MBNo = 1;
    m.input.MBSkjot[1] = 6;
    m.input.MBStart[1] = 3;
    ASSERT_TRUE(writeVtk(m));
    for (const char* name :
         {"flow.vtm", "flow_0.vts", "flow_1.vts", "bed.vtm", "bed_0.vts", "bed_1.vts"})
        EXPECT_TRUE(fileExists(dir.file(name))) << name;
    EXPECT_FALSE(fileExists(dir.file("flow.vts")));
    const std::string vtm = readFile(dir.file("flow.vtm"));
    EXPECT_TRUE(contains(vtm, "file=\"flow_0.vts\""));
    EXPECT_TRUE(contains(vtm, "name=\"branch 1\" file=\"flow_1.vts\""));

    // The branch's first node line is the wall of cross-sections 3..5:
    // nodes (2..5, 1) of the main channel, at y = 0.
    const std::string script =
        "import vtk\n"
        "r = vtk.vtkXMLMultiBlockDataReader(); r.SetFileName('" +
        dir.file("flow.vtm") +
        "')\n"
        "r.Update(); mb = r.GetOutput()\n"
        "main, branch = mb.GetBlock(0), mb.GetBlock(1)\n"
        "assert main.GetDimensions() == (6, 4, 3), main.GetDimensions()\n"
        "assert branch.GetDimensions() == (5, 4, 3), branch.GetDimensions()\n"
        "assert main.GetNumberOfCells() + branch.GetNumberOfCells() == 9 * 3 * 2\n"
        "face = [branch.GetPoint(n * 5) for n in range(4)]\n"
        "assert face == [(1.0 + n, 0.0, 0.0) for n in range(4)], face\n"
        "idx = branch.GetCellData().GetArray('cell_index')\n"
        "assert idx.GetTuple3(0) == (7.0, 2.0, 2.0), idx.GetTuple3(0)\n";
    writeFile(dir.file("branch.py"), script);
    const int status =
        std::system((std::string(kPython) + " '" + dir.file("branch.py") + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(VtkTest, FailedWriteKeepsTheEarlierFileAndSaysSo) {
    build(4, 4, 4, 1);
    ASSERT_TRUE(writeVtk(m));
    const std::string good = readFile(dir.file("flow.vts"));
    const std::string bed = readFile(dir.file("bed.vts"));
    m.sediment.conc(2, 2, 2, 1) = 42.0;

    std::string shown;
    m.runtime.showHook = [&, &model = m]() { shown += model.runtime.mc_message.get() + "\n"; };
    // A read-only earlier file is kept, and the log says so.
    std::filesystem::permissions(dir.file("flow.vts"), std::filesystem::perms::owner_read);
    EXPECT_FALSE(writeVtk(m));
    std::filesystem::permissions(dir.file("flow.vts"), std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile(dir.file("flow.vts")), good);
    EXPECT_TRUE(contains(shown, "cannot open file 'flow.vts' "));
    EXPECT_TRUE(contains(readFile(dir.file("boogie")),
                         " Error in writing file 'flow.vts': the file is read-only\n"
                         " an earlier file of that name is kept\n"));
    EXPECT_EQ(m.runtime.outputFailures, 1);

    // A disk that fills up half-way through: the flow file is far larger
    // than the bed file.
    std::filesystem::remove(dir.file("boogie"));
    {
        test::FileSizeLimit limit(good.size() / 2);
        EXPECT_FALSE(writeVtk(m));
    }
    EXPECT_EQ(readFile(dir.file("flow.vts")), good);
    EXPECT_EQ(readFile(dir.file("bed.vts")), bed);
    EXPECT_FALSE(contains(readFile(dir.file("boogie")), "Error in writing file 'bed.vts'"))
        << "the small file is written";
    EXPECT_TRUE(contains(shown, "cannot write file 'flow.vts' "));
    EXPECT_TRUE(contains(readFile(dir.file("boogie")),
                         " Error in writing file 'flow.vts': cannot write: File too large\n"
                         " an earlier file of that name is kept\n"));
    EXPECT_EQ(m.runtime.outputFailures, 2);

    // The flow file itself is written once nothing stands in the way.
    EXPECT_TRUE(writeVtk(m));
    EXPECT_NE(readFile(dir.file("flow.vts")), good);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace tarno
