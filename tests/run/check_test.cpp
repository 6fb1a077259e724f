// The case check: what its summary reports about optional files and
// warnings, that it computes nothing, and its early ends.

#include "run/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/casemodel.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::exitCodeOf;
using tarno::test::fileExists;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// What one check gave back: the value checkCase returned and the text it printed. The -100 stands
// until checkCase has returned, so a result that was never filled in cannot pass for the 0 of a
// case that would start.
struct Checked {
    int rc = -100;
    std::string out;
};

// Runs the check in d and returns what it printed.
Checked check(const TempDir& d) {
    // A new model for each call, so a second check in the same directory takes nothing from the
    // memory of the first. What carries over between calls is the files in the directory, which
    // the tests change from one check to the next.
    Model m;
    m.workdir = d.path();
    // checkCase prints to a C stream, so the summary takes a detour through a file in the case
    // directory, which is removed again once its text is in memory.
    const std::string outFile = d.file(".summary");
    std::FILE* out = std::fopen(outFile.c_str(), "w");
    Checked c;
    c.rc = checkCase(m, out);
    // Closing comes before reading: it flushes the stream's buffer, without which the end of the
    // summary could be missing from the text.
    std::fclose(out);
    c.out = readFile(outFile);
    std::remove(outFile.c_str());
    return c;
}

// Adds records after the last one in the control file. The text brings its own newlines, and
// repeated calls pile up: a test that adds K 12 twice leaves both records in the file.
void addToControl(const TempDir& d, const std::string& text) {
    writeFile(d.file("control"), readFile(d.file("control")) + text);
}

}  // namespace

// Checks one directory twice: first with four optional files added to the example, then with
// option P and an earlier bed log as well. The same POROSITY file must go from "not used" to one
// record used, so it is the option and not the file that makes the difference.
TEST(CaseCheck, OptionalFilesAreFoundCountedAndTheirUseNamed) {
    TempDir d;
    copyExample("channel", d.path());
    // Two roughness records in range, one outside the columns (i = 1).
    writeFile(d.file("bedrough"), "B 12 5 0.05\nB 13 5 0.04\nB 1 5 0.9\n");
    // The third record carries the index 12, beyond both the 11 and the 9 of the example's 41 x 11
    // x 9 nodes, which leaves 2 records used of 3.
    writeFile(d.file("innflow"), "E 2 2 0.5 0 0\nE 3 2 0.5 0 0\nE 3 12 1 0 0\n");
    writeFile(d.file("interpol"), "M 10 2\nM 20 3\nM 30 4\n");
    writeFile(d.file("POROSITY"), "P 5 5 0 0.1 0.2 0.3 0.4 0.4 0.4 0.4\n");
    const Checked c = check(d);
    ASSERT_EQ(c.rc, 0);
    EXPECT_TRUE(contains(c.out, "  bedrough     found, 2 records used of 3\n")) << c.out;
    EXPECT_TRUE(contains(c.out, "  innflow      found, 2 records used of 3\n")) << c.out;
    EXPECT_TRUE(contains(c.out, "  interpol     found, 3 points, 3 inside the grid\n")) << c.out;
    EXPECT_TRUE(contains(c.out, "  POROSITY     found, not used: no option P\n")) << c.out;
    EXPECT_TRUE(contains(c.out, "  XCYC         not found, not needed\n")) << c.out;
    EXPECT_TRUE(contains(c.out, "written as profiles to 'interres', not to 'result'")) << c.out;
    // What the readers skipped is named once, though the check reads twice.
    EXPECT_EQ(tarno::test::countOf(c.out, "Skipped record 3 of file 'bedrough'"), 1) << c.out;
    // The start-up did read them, as a flow computation would.
    const std::string log = readFile(d.file("boogie"));
    // These two lines look in the log, not in the summary: they show that the records were really
    // read and not just counted for the report.
    EXPECT_TRUE(contains(log, "from file 'bedrough'"));
    EXPECT_TRUE(contains(log, "from file 'innflow'"));

    // With option P the porous bed is read; an earlier bed log is replayed.
    addToControl(d, "F 7 P       \n");
    // A log of one block for 41 x 11 nodes. Between the nodes lie 40 x 10 = 400 columns, the
    // number of records expected in the summary below.
    writeFile(d.file("loggfil.pre"), tarno::test::uniformBedLog("0.000000", 41, 11, 0.0));
    const Checked p = check(d);
    ASSERT_EQ(p.rc, 0);
    EXPECT_TRUE(contains(p.out, "  POROSITY     found, 1 records used (option P)\n")) << p.out;
    EXPECT_TRUE(contains(p.out, "  loggfil.pre  found, replayed: 1 blocks, 400 records\n"))
        << p.out;
}

// The one record added here causes the one warning expected, so the count of 1 also shows that the
// example brings no warning of its own. The value 0.5 comes back in exponent form, as
// 5.000000e-01.
TEST(CaseCheck, ComputesNothingAndListsTheWarnings) {
    TempDir d;
    copyExample("channel", d.path());
    addToControl(d, "F 14 0.5\n");
    const Checked c = check(d);
    ASSERT_EQ(c.rc, 0);
    EXPECT_TRUE(
        contains(c.out, "\nWarnings: 1\n  Warning: using artificial viscosity of 5.000000e-01\n"))
        << c.out;
    // Forty-one sections with their levels and velocities.
    EXPECT_TRUE(contains(c.out, "\n    41 ")) << c.out;
    // Together with the line found for 41, this pins the end of the section table: a row too many
    // would show up as 42.
    EXPECT_FALSE(contains(c.out, "\n    42 ")) << c.out;
    // Two signs that nothing was computed: no iteration line in the log, and no result file in a
    // directory that had none before.
    const std::string log = readFile(d.file("boogie"));
    EXPECT_FALSE(contains(log, "Iter: "));
    EXPECT_FALSE(fileExists(d.file("result")));
}

TEST(CaseCheck, WithoutRunLetterWTheFlowStartIsNotChecked) {
    TempDir d;
    copyExample("channel", d.path());
    // Unbalanced openings stop only a flow computation.
    std::string control = readFile(d.file("control"));
    // Swaps five characters for five, so the rest of the record stays in place. The example must
    // contain "F 2 W": if find came back empty, replace would throw std::out_of_range.
    control.replace(control.find("F 2 W"), 5, "F 2 M");
    // Two openings that do not match: 5 m3/s in and 4 m3/s out, which the summary must give as a
    // balance of 1 m3/s while the check still returns 0.
    control += "G 7 0 1 2 11 2 9 0 0 5 1 0 0\nG 7 1 -1 2 11 2 9 0 0 4 1 0 0\n";
    writeFile(d.file("control"), control);
    const Checked c = check(d);
    EXPECT_EQ(c.rc, 0);
    EXPECT_TRUE(contains(c.out, "no W among the run letters")) << c.out;
    EXPECT_TRUE(contains(c.out, "inflow 5 m3/s, outflow 4 m3/s, balance 1 m3/s")) << c.out;

    // With W the same openings end the check as they would end the run.
    control.replace(control.find("F 2 M"), 5, "F 2 W");
    writeFile(d.file("control"), control);
    // The lambda drops what check returns, so the 1 is the exit code of a check that ended the
    // program, not a return value of checkCase.
    EXPECT_EQ(exitCodeOf([&] { check(d); }), 1);
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "Error in continuity, IO\n"));
}

// The solver settings as the run would use them: the start-up's relaxation
// (a K 3 value outside its interval falls back to the default), and what K 5,
// K 6 and K 12 switch on.
TEST(CaseCheck, NamesTheSolverSettingsTheRunWouldUse) {
    TempDir d;
    copyExample("channel", d.path());
    // The fourth K 3 value, 0.001, is the one for the pressure and lies below its interval of
    // 0.01..2, so 0.2 is expected in its place; the 0.7 and 0.4 stand. The fourth flag of K 5
    // switches on p', the first three of K 6 switch on u, v and w.
    addToControl(d, "K 3 0.7 0.7 0.7 0.001 0.4 0.4\nK 5 0 0 0 1 0 0\nK 6 1 1 1 0 0 0\n");
    const Checked c = check(d);
    ASSERT_EQ(c.rc, 0);
    EXPECT_TRUE(
        contains(c.out,
                 "\nFlow solver: at most 3000 outer iterations, point Gauss-Seidel (K 10 Y)\n"
                 "  sweeps (K 4): 1 1 1 5 1 1\n"
                 "  relaxation: velocity 0.7, pressure 0.2, k 0.4, epsilon 0.4\n"
                 "  block correction (K 5): p'\n"
                 "  second-order scheme (K 6): u v w\n"
                 "  fast pressure coupling (K 12): off\n"))
        << c.out;

    // After the switch come the two tolerances, 0.02 and 0.05, then 0.9 for the pressure and 0.7
    // for k and epsilon, which displaces their 0.4 from K 3. With no sixth value the velocity
    // keeps the 0.7 of K 3.
    addToControl(d, "K 12 1 0.02 0.05 0.9 0.7\n");
    const Checked f = check(d);
    ASSERT_EQ(f.rc, 0);
    EXPECT_TRUE(contains(f.out,
                         "  relaxation: velocity 0.7, pressure 0.9, k 0.7, epsilon 0.7 "
                         "(pressure, k and epsilon from K 12)\n"))
        << f.out;
    EXPECT_TRUE(contains(f.out, "  fast pressure coupling (K 12): on, tolerances 0.02 and 0.05\n"))
        << f.out;
    // K 12's own velocity relaxation replaces K 3's too.
    addToControl(d, "K 12 1 0.02 0.05 0.9 0.7 0.85\n");
    const Checked v = check(d);
    ASSERT_EQ(v.rc, 0);
    EXPECT_TRUE(contains(v.out,
                         "  relaxation: velocity 0.85, pressure 0.9, k 0.7, epsilon 0.7 "
                         "(all from K 12)\n"))
        << v.out;

    // Without W no flow starts, so there is no relaxation to name.
    std::string control = readFile(d.file("control"));
    // K 12 is still in the file with its relaxation values, so their absence from the summary
    // comes from the missing W alone. The solver heading must stay.
    control.replace(control.find("F 2 W"), 5, "F 2 M");
    writeFile(d.file("control"), control);
    const Checked m = check(d);
    ASSERT_EQ(m.rc, 0);
    EXPECT_TRUE(contains(m.out, "\nFlow solver: at most 3000 outer iterations")) << m.out;
    EXPECT_FALSE(contains(m.out, "  relaxation:")) << m.out;
}

// The table of the equations closes the summary: each setting with the data
// set it comes from, the reader's default where the file gives none, the
// default of the working interval in place of a K 3 value outside it, and
// the fast coupling's own settings.
TEST(CaseCheck, PrintsTheSettingsOfEveryEquation) {
    // One control file and the table it must give. The name labels a failure; the table is
    // compared to its last character, so a change of wording in the summary has to be made here
    // too.
    struct Case {
        const char* name;
        const char* control;  // in place of the example's K 3 and K 4
        const char* table;
    };
    // The second and third cases hold the less obvious rules. v and w follow u: K 3 gives them
    // 0.6, yet 0.7 is expected, and where u's 2.5 is refused they fall back to 0.8 with it, though
    // their own 0.7 is in range. In the third case the pressure's 3 is not reported as refused,
    // because K 12 supplies 0.9; K 12 gives no value for k and epsilon there, so its own 0.8
    // replaces the 0.4 of K 3.
    const Case cases[] = {
        {"defaults", "",
         "  u        relaxation 0.8 (default), sweeps 1 (default), block correction off "
         "(default), second order off (default), point Gauss-Seidel (default)\n"
         "  v        relaxation 0.8 (default, that of u), sweeps 1 (default), block correction "
         "off (default), second order off (default, that of u), point Gauss-Seidel (default)\n"
         "  w        relaxation 0.8 (default, that of u), sweeps 1 (default), block correction "
         "off (default), second order off (default, that of u), point Gauss-Seidel (default)\n"
         "  p'       relaxation 0.2 (default), sweeps 5 (default), block correction off "
         "(default), point Gauss-Seidel (default)\n"
         "  k        relaxation 0.5 (default), sweeps 1 (default), block correction off "
         "(default), second order off (default), point Gauss-Seidel (default)\n"
         "  epsilon  relaxation 0.5 (default), sweeps 1 (default), block correction off "
         "(default), second order off (default), point Gauss-Seidel (default)\n"},
        {"K 3 outside its interval", "K 3 0.7 0.6 0.6 3 0.4 0.05\nK 4 2 1 1 7 1 3\nK 10 N\n",
         "  u        relaxation 0.7 (K 3), sweeps 2 (K 4), block correction off (default), "
         "second order off (default), line solver (K 10)\n"
         "  v        relaxation 0.7 (K 3, that of u), sweeps 1 (K 4), block correction off "
         "(default), second order off (default, that of u), line solver (K 10)\n"
         "  w        relaxation 0.7 (K 3, that of u), sweeps 1 (K 4), block correction off "
         "(default), second order off (default, that of u), line solver (K 10)\n"
         "  p'       relaxation 0.2 (default: K 3 gives 3, outside 0.01..2), sweeps 7 (K 4), "
         "block correction off (default), line solver (K 10)\n"
         "  k        relaxation 0.4 (K 3), sweeps 1 (K 4), block correction off (default), "
         "second order off (default), line solver (K 10)\n"
         "  epsilon  relaxation 0.5 (default: K 3 gives 0.05, outside 0.1..2), sweeps 3 (K 4), "
         "block correction off (default), second order off (default), line solver (K 10)\n"},
        {"K 12", "K 3 2.5 0.7 0.7 3 0.4 0.4\nK 4 2 1 1 7 1 1\nK 12 1 0.02 0.05 0.9\n",
         "  u        relaxation 0.8 (default: K 3 gives 2.5, outside 0.1..2), sweeps 2 (K 4), "
         "block correction off (default), second order off (default), k-line sweeps to 0.05, "
         "relaxed by the convection through the cell (K 12)\n"
         "  v        relaxation 0.8 (default: K 3 gives 2.5 for u, outside 0.1..2), sweeps 1 "
         "(K 4), block correction off (default), second order off (default, that of u), k-line "
         "sweeps to 0.05, relaxed by the convection through the cell (K 12)\n"
         "  w        relaxation 0.8 (default: K 3 gives 2.5 for u, outside 0.1..2), sweeps 1 "
         "(K 4), block correction off (default), second order off (default, that of u), k-line "
         "sweeps to 0.05, relaxed by the convection through the cell (K 12)\n"
         "  p'       relaxation 0.9 (K 12), no sweeps, block correction off (default), "
         "conjugate gradients to 0.02 (K 12)\n"
         "  k        relaxation 0.8 (K 12), sweeps 1 (K 4), block correction off (default), "
         "second order off (default), k-line sweeps to 0.05, relaxed by the convection through "
         "the cell (K 12)\n"
         "  epsilon  relaxation 0.8 (K 12), sweeps 1 (K 4), block correction off (default), "
         "second order off (default), k-line sweeps to 0.05 (K 12)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        copyExample("channel", d.path());
        std::string control = readFile(d.file("control"));
        // The example's own K 3 and K 4 have to go, or the first case could not show defaults and
        // the others would hold two records of a kind.
        for (const char* set : {"K 3 ", "K 4 "}) {
            const std::size_t at = control.find(set);
            ASSERT_NE(at, std::string::npos);
            // The count takes in the newline, so no blank line is left: a record at 100 with its
            // newline at 110 loses 11 characters. The assertion above keeps npos from reaching
            // erase, which would throw.
            control.erase(at, control.find('\n', at) + 1 - at);
        }
        writeFile(d.file("control"), control + c.control);
        const Checked k = check(d);
        ASSERT_EQ(k.rc, 0) << k.out;
        const std::string head =
            "\nThe case would start.\n\nEquations (settings and where they come from):\n";
        const std::size_t at = k.out.find(head);
        ASSERT_NE(at, std::string::npos) << k.out;
        // Compares everything after the heading, not a part of it, so text printed behind the
        // table fails the test as well.
        EXPECT_EQ(k.out.substr(at + head.size()), c.table);
    }
}

TEST(CaseCheck, MissingControlFileReturnsEarly) {
    TempDir d;
    // Calls checkCase directly and not through check, because the message is read from the model
    // afterwards and check keeps its model to itself.
    Model m;
    m.workdir = d.path();
    // The printed text is of no interest here; a temporary file takes it and disappears when it is
    // closed.
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(checkCase(m, out), 1);
    std::fclose(out);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'control' ");
}

TEST(CaseCheck, LeavesTheFilesOfAnEarlierRunAsTheyWere) {
    TempDir d;
    copyExample("channel", d.path());
    const char* const outputs[] = {"result", "residuals.csv", "interres", "loggfil", "flow.vts"};
    // Each file gets a text with its own name in it, so that one emptied, removed, rewritten or
    // exchanged for another shows in the comparison after the check.
    for (const char* name : outputs) writeFile(d.file(name), std::string("earlier ") + name + "\n");
    const Checked c = check(d);
    ASSERT_EQ(c.rc, 0) << c.out;
    for (const char* name : outputs)
        EXPECT_EQ(readFile(d.file(name)), std::string("earlier ") + name + "\n") << name;
}

// Three checks of one directory with the letter R set: without a result, with one from another
// grid, and with one from this case. The first two must end the program with the same exit code
// and differ in the reason logged; the third must return 0.
TEST(CaseCheck, ReadsTheResultALetterRBeforeWWouldRead) {
    TempDir d;
    copyExample("channel", d.path());
    std::string control = readFile(d.file("control"));
    // Six characters for six: the R takes the place of the W, and the W that of the blank behind
    // it, so the record keeps its length and R comes first.
    control.replace(control.find("F 2 W "), 6, "F 2 RW");
    writeFile(d.file("control"), control);
    // Without a result the check ends at the R, as the batch run does.
    EXPECT_EQ(exitCodeOf([&] { check(d); }), code(ExitCode::ResultRefused));
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "Run letter R: cannot open file 'result'\n"));
    // So it does at a result that is no field of this grid.
    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/sandtrap/result"));
    EXPECT_EQ(exitCodeOf([&] { check(d); }), code(ExitCode::ResultRefused));
    EXPECT_TRUE(contains(readFile(d.file("boogie")),
                         "Run letter R: result file refused: line 3, record C 81 11 11: it is of a "
                         "grid of 81 x 11 x 11 nodes, this one has 41 x 11 x 9\n"));

    // Replaces the refused file with the stored result of the same example, whose grid fits.
    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/channel/result"));
    const Checked c = check(d);
    EXPECT_EQ(c.rc, 0) << c.out;
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "Have read result file\n"));
}
