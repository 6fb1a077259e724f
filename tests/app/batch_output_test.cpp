// Whole batch runs with --vtk and --export: the VTK files read back with VTK's
// own Python reader against "result" and the grid file, the export files of
// the same run, the convergence history "residuals.csv" against the log, and
// an export file that cannot be written.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runTarno;
using tarno::test::setControlLine;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

std::string e82(const std::string& number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.2e", std::stod(number));
    return buf;
}

// Every "Iter:" line of the log has its row in residuals.csv, in order, with
// the same numbers as the "Iter:" and "Cont:" lines print them.
void expectRowsMatchLog(const std::string& dir) {
    const std::vector<std::string> log = linesOf(readFile(dir + "/boogie"));
    const std::vector<std::string> csv = linesOf(readFile(dir + "/residuals.csv"));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv[0],
              "iteration,residual_u,residual_v,residual_w,residual_p,residual_k,residual_epsilon,"
              "continuity,defect_max,monitor_i,monitor_j,monitor_k,monitor_u,monitor_v,monitor_w");
    std::size_t row = 1;
    for (std::size_t n = 0; n + 1 < log.size(); ++n) {
        if (log[n].rfind("Iter: ", 0) != 0) continue;
        ASSERT_LT(row, csv.size()) << "no row for " << log[n];
        const std::vector<std::string> f = split(csv[row], ',');
        ASSERT_EQ(f.size(), 15u) << csv[row];
        char iter[256], cont[256];
        std::snprintf(iter, sizeof iter, "Iter: %s, Resid: %s %s %s %s %s %s", f[0].c_str(),
                      e82(f[1]).c_str(), e82(f[2]).c_str(), e82(f[3]).c_str(), e82(f[4]).c_str(),
                      e82(f[5]).c_str(), e82(f[6]).c_str());
        std::snprintf(cont, sizeof cont, "Cont: %s, DefMax: %s, U,V,W(%s,%s,%s): %s %s %s",
                      e82(f[7]).c_str(), e82(f[8]).c_str(), f[9].c_str(), f[10].c_str(),
                      f[11].c_str(), e82(f[12]).c_str(), e82(f[13]).c_str(), e82(f[14]).c_str());
        EXPECT_EQ(log[n], iter);
        EXPECT_EQ(log[n + 1], cont);
        ++row;
    }
    EXPECT_EQ(row, csv.size()) << "rows without an Iter: line";
}

struct Case {
    const char* name;
    int X, Y;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BatchOutput : public ::testing::TestWithParam<Case> {};

TEST_P(BatchOutput, VtkExportAndResidualFilesOfARun) {
    const Case c = GetParam();
    TempDir d;
    copyExample(c.name, d.path());
    // A few iterations are enough: "result" and the VTK files are written at
    // the iteration limit as on convergence.
    setControlLine(d.path(), "K 1", "K 1 25 9000");
    const Outcome o = runTarno(d.path(), "--batch --vtk --export");
    ASSERT_EQ(o.code, 0) << o.err;
    // The files carry the iteration count of the "result" written with them.
    const std::string head = linesOf(readFile(d.file("result")))[0];
    const std::string iter = head.substr(head.rfind(' ') + 1);
    EXPECT_TRUE(
        contains(readFile(d.file("boogie")), "Have written VTK files of iteration " + iter + "\n"))
        << head;

    const Outcome checked = tarno::test::runIn(
        d.path(), std::string(kPython) + " '" TARNO_SOURCE "/tests/output/vtk_check.py' run .");
    EXPECT_EQ(checked.code, 0) << checked.err;

    for (const char* name :
         {"XCYC.LAS", "surfbed.dat", "surfmap.dat", "surfcro.dat", "pressure.dat", "contour.bln"})
        EXPECT_TRUE(fileExists(d.file(name))) << name;
    EXPECT_FALSE(fileExists(d.file("block.bln")));
    const std::vector<std::string> contour = linesOf(readFile(d.file("contour.bln")));
    const int points = 2 * (c.X + c.Y) - 3;
    ASSERT_EQ(contour.size(), static_cast<std::size_t>(points + 1));
    EXPECT_EQ(contour[0], std::to_string(points) + " 0");
    EXPECT_EQ(contour[1], contour.back());

    expectRowsMatchLog(d.path());
    EXPECT_EQ(linesOf(readFile(d.file("residuals.csv"))).size(), 26u);
}

INSTANTIATE_TEST_SUITE_P(Examples, BatchOutput,
                         ::testing::Values(Case{"channel", 41, 11}, Case{"sandtrap", 81, 11},
                                           Case{"multiblock", 46, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchOutputFiles, ResidualRowsOfEveryComputationStartAfreshWithTheLog) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 12 9000");
    setControlLine(d.path(), "F 2", "F 2 WW                 ");
    ASSERT_EQ(runTarno(d.path(), "--batch").code, 0);
    expectRowsMatchLog(d.path());
    // Two computations of twelve iterations each, one header.
    EXPECT_EQ(linesOf(readFile(d.file("residuals.csv"))).size(), 25u);
    // Without --vtk and --export the run writes neither kind of file.
    EXPECT_FALSE(fileExists(d.file("flow.vts")));
    EXPECT_FALSE(fileExists(d.file("XCYC.LAS")));

    setControlLine(d.path(), "F 2", "F 2 W                  ");
    ASSERT_EQ(runTarno(d.path(), "--batch").code, 0);
    expectRowsMatchLog(d.path());
    EXPECT_EQ(linesOf(readFile(d.file("residuals.csv"))).size(), 13u);
}

TEST(BatchOutputFiles, UnwritableExportFileEndsWithItsMessageAndExitFour) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 3 9000");
    writeFile(d.file("surfcro.dat"), "earlier\n");
    std::filesystem::permissions(d.file("surfcro.dat"), std::filesystem::perms::owner_read);
    const Outcome o = runTarno(d.path(), "--batch --export");
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(contains(o.err, "cannot open file 'surfcro.dat' ")) << o.err;
    EXPECT_TRUE(contains(o.err,
                         "tarno: cannot write file 'surfcro.dat': the file is read-only; an "
                         "earlier file of that name is kept\n"))
        << o.err;
    EXPECT_TRUE(contains(o.err, "tarno: 1 output writes failed")) << o.err;
    EXPECT_EQ(readFile(d.file("surfcro.dat")), "earlier\n");
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "Error in writing file 'surfcro.dat'"));
    for (const char* name : {"XCYC.LAS", "surfbed.dat", "surfmap.dat", "pressure.dat",
                             "contour.bln", "flow.vts", "bed.vts"})
        EXPECT_TRUE(fileExists(d.file(name))) << name;
}

TEST(BatchOutputFiles, UnwritableVtkFileEndsWithItsMessageAndExitFour) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 3 9000");
    std::filesystem::create_directory(d.file("flow.vts"));
    const Outcome o = runTarno(d.path(), "--batch --vtk");
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(contains(o.err, "cannot open file 'flow.vts' ")) << o.err;
    // Nothing was there to keep.
    EXPECT_TRUE(contains(o.err,
                         "tarno: cannot write file 'flow.vts': a folder of that name is in the "
                         "way; no file of that name was written\n"))
        << o.err;
    EXPECT_FALSE(contains(o.err, "earlier file")) << o.err;
    // The bed file does not depend on the flow file.
    EXPECT_TRUE(fileExists(d.file("bed.vts")));
    EXPECT_TRUE(fileExists(d.file("result")));
}

// Every file that could not be written is counted once per attempt: the VTK
// pair after the result and again beside the export files, and the six
// export files of a grid without a blocked region.
TEST(BatchOutputFiles, EveryFailedFileIsCounted) {
    TempDir d;
    copyExample("channel", d.path());
    setControlLine(d.path(), "K 1", "K 1 3 9000");
    const char* const names[] = {"XCYC.LAS",     "surfbed.dat", "surfmap.dat", "surfcro.dat",
                                 "pressure.dat", "contour.bln", "flow.vts",    "bed.vts"};
    for (const char* name : names) std::filesystem::create_directory(d.file(name));
    const Outcome o = runTarno(d.path(), "--batch --export --vtk");
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(contains(o.err, "tarno: 10 output writes failed")) << o.err;
    for (const char* name : names)
        EXPECT_TRUE(contains(o.err, std::string("tarno: cannot write file '") + name + "'"))
            << name;
    EXPECT_TRUE(fileExists(d.file("result")));
}

TEST(BatchOutputFiles, HelpNamesTheOptions) {
    TempDir d;
    const Outcome o =
        tarno::test::runIn(d.path(), "{ '" TARNO_BINARY "' --help >'" + d.file("help") + "'; }");
    EXPECT_EQ(o.code, 0);
    const std::string help = readFile(d.file("help"));
    for (const char* word : {"--export", "--vtk", "XCYC.LAS", "flow.vtm", "residuals.csv"})
        EXPECT_TRUE(contains(help, word)) << word;
    EXPECT_EQ(runTarno(d.path(), "--vtk").code, 2);  // only with --batch
    EXPECT_EQ(runTarno(d.path(), "--batch --vtk --vtk").code, 2);
}

}  // namespace

// After a sediment run (R, I, S on the sand trap's flow result) the VTK files
// carry the three classes the morphology computed, and their sum.
TEST(BatchOutputFiles, VtkFilesFollowTheMorphologyWithEveryClass) {
    TempDir d;
    copyExample("sandtrap-sediment", d.path());
    writeFile(d.file("result"), readFile(TARNO_GOLDEN "/sandtrap/result"));
    const Outcome o = runTarno(d.path(), "--batch --vtk");
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string log = readFile(d.file("boogie"));
    const auto morph = log.rfind("conres");
    ASSERT_NE(morph, std::string::npos);
    EXPECT_NE(log.find("Have written VTK files of iteration", morph), std::string::npos);

    const Outcome checked = tarno::test::runIn(
        d.path(), std::string(kPython) + " '" TARNO_SOURCE "/tests/output/vtk_check.py' run .");
    EXPECT_EQ(checked.code, 0) << checked.err;

    // Every class has suspended sediment somewhere, and the sum is finite.
    writeFile(d.file("classes.py"),
              "import math, sys, vtk\n"
              "r = vtk.vtkXMLStructuredGridReader(); r.SetFileName('flow.vts'); r.Update()\n"
              "cd = r.GetOutput().GetCellData()\n"
              "for name in ['concentration_class_1', 'concentration_class_2',\n"
              "             'concentration_class_3', 'concentration_total']:\n"
              "    a = cd.GetArray(name)\n"
              "    v = [a.GetValue(c) for c in range(a.GetNumberOfTuples())]\n"
              "    if not all(math.isfinite(x) for x in v) or max(v) <= 0: sys.exit(name)\n");
    const Outcome classes = tarno::test::runIn(d.path(), std::string(kPython) + " classes.py");
    EXPECT_EQ(classes.code, 0) << classes.err;
}

// A run that reads the sand trap's converged flow (R alone), started from
// another folder with the case folder named: the VTK files carry the
// iteration the result file was written at, pressure.dat the head at the
// surface (not zero along the whole line, though the case has no
// free-surface update), and every file lands in the case folder.
TEST(BatchOutputFiles, ReadResultInANamedFolderKeepsItsIterationAndSurfaceHead) {
    TempDir here, casedir;
    copyExample("sandtrap", casedir.path());
    const std::string result = readFile(std::string(TARNO_GOLDEN) + "/sandtrap/result");
    writeFile(casedir.file("result"), result);
    setControlLine(casedir.path(), "F 2", "F 2 R                  ");
    const std::string tag = "iter = ";
    const std::string iteration =
        result.substr(result.find(tag) + tag.size(), result.find('\n') - result.find(tag) - 7);
    ASSERT_NE(iteration, "0");

    const Outcome o = runTarno(here.path(), "--batch '" + casedir.path() + "' --vtk --export");
    ASSERT_EQ(o.code, 0) << o.err;
    for (const char* name : {"boogie", "flow.vts", "bed.vts", "pressure.dat", "XCYC.LAS"})
        EXPECT_TRUE(fileExists(casedir.file(name))) << name;
    EXPECT_TRUE(std::filesystem::is_empty(here.path()));
    for (const char* name : {"flow.vts", "bed.vts"})
        EXPECT_TRUE(contains(readFile(casedir.file(name)),
                             "Name=\"iteration\" NumberOfTuples=\"1\" format=\"ascii\">" +
                                 iteration + "</DataArray>"))
            << name;

    const std::vector<std::string> p = linesOf(readFile(casedir.file("pressure.dat")));
    ASSERT_GT(p.size(), 2u);
    double largest = 0.0;
    for (std::size_t n = 1; n < p.size(); ++n) {
        std::istringstream in(p[n]);
        double dist = 0.0, head = 0.0;
        ASSERT_TRUE(in >> dist >> head) << p[n];
        largest = std::max(largest, std::fabs(head));
    }
    // Relative to the outflow: the last line is 0, the inflow end above it.
    EXPECT_GT(largest, 1e-3);
    EXPECT_EQ(p.back().substr(p.back().find(' ') + 1, 8), "0.000000");
}
