// Mistakes new users make in a case, run through the program: each ends with
// the exit code it always had (or 1 where the case was taken as something
// else before), and the message points at the line, the value and the cure.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/exitcodes.h"
#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::code;
using tarno::ExitCode;
using tarno::test::contains;
using tarno::test::copyExample;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runTarno;
using tarno::test::setControlLine;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

using Damage = std::function<void(const TempDir&)>;

// Key and line are captured by value because the returned closure runs only later, in the test's
// loop, when the temporary strings made from the row's literals are gone. The second argument is
// the whole new line, key included, so a row can also put a different key there: "W 1" becomes "Q
// 1 50 5 1".
Damage controlLine(const std::string& key, const std::string& line) {
    return [key, line](const TempDir& d) { setControlLine(d.path(), key, line); };
}

Damage addToControl(const std::string& text) {
    return [text](const TempDir& d) {
        writeFile(d.file("control"), readFile(d.file("control")) + text);
    };
}

// Sets the bed level of line n (from 1) of the channel's koordina.
Damage bedOfLine(int n, const std::string& bed) {
    return [n, bed](const TempDir& d) {
        std::string g = readFile(d.file("koordina"));
        std::size_t from = 0;
        for (int k = 1; k < n; ++k) from = g.find('\n', from) + 1;
        const std::size_t end = g.find('\n', from);
        std::string line = g.substr(from, end - from);
        // Only the text after the last blank is exchanged, so the indices and plan coordinates
        // stay as they were. This needs the bed level to be the last field, with no blank after
        // it.
        line = line.substr(0, line.rfind(' ') + 1) + bed;
        // The length is that of the old line without its line end, so the new level may be longer
        // or shorter and the following lines stay intact.
        g.replace(from, end - from, line);
        writeFile(d.file("koordina"), g);
    };
}

// One case of the table, filled by position: the order of the fields is the order of the values in
// each row.
struct Row {
    const char* name;
    // Applied to a fresh copy of the example, before the program starts.
    Damage damage;
    const char* args;
    // The status as the parent process sees it, which holds only the low 8 bits; hence the mask
    // 0xff on the Limits code in the tunnel row.
    int code;
    // Parts match anywhere in the text; a "\n" within one ties it to a line's start or end, or to
    // the line that follows.
    std::vector<std::string> out;   // parts standard output must hold
    std::vector<std::string> err;   // parts standard error must hold
    // The underscore is needed because "not" is a reserved word in C++.
    std::vector<std::string> not_;  // parts neither may hold
    // Stays last, so that rows on the channel can leave it out and take this default.
    const char* example = "channel";
};

TEST(Messages, PointAtTheMistake) {
    const int firstField = code(ExitCode::FirstField);
    const int input = code(ExitCode::Input);
    // The mistyped W 1 stands here twice, since --check warns of the line on standard output,
    // while --batch is held only to what standard error says.
    const Row rows[] = {
        {"W 1 typed as Q 1, checked",
         controlLine("W 1", "Q 1 50 5 1"),
         "--check",
         firstField,
         {"Lines not read as data sets (comments): 1\n  line 9: Q 1 50 5 1\n",
          "Warning: control line 9 (Q 1 ...) was not read and looks like a mistyped data set: "
          "probably W 1, which the file does not give\n"},
         {"W 1 (the Manning coefficient, the discharge and the water level at the outlet) is "
          "not given in 'control'"},
         {}},
        {"W 1 typed as Q 1, run",
         controlLine("W 1", "Q 1 50 5 1"),
         "--batch",
         firstField,
         {},
         {"Cross-section 31 is dry",
          "W 1 (the Manning coefficient, the discharge and the water "
          "level at the outlet) is not given in 'control'"},
         {}},
        {"W 1 missing in a tunnel",
         [](const TempDir& d) {
             std::string c = readFile(d.file("control"));
             // The leading line end makes the key match only at the start of a line, and + 1 steps
             // over it so that the line before keeps its end.
             const auto at = c.find("\nW 1 ") + 1;
             // The count includes the line's own end, so no empty line is left behind: a line from
             // 20 with its end at 30 loses 11 characters.
             c.erase(at, c.find('\n', at) + 1 - at);
             writeFile(d.file("control"), c);
         },
         "--batch",
         code(ExitCode::Limits) & 0xff,
         {},
         {"the discharge of 0 m3/s",
          "W 1 (the Manning coefficient, the discharge and the water "
          "level at the outlet) is not given in 'control'"},
         {},
         "tunnel"},
        {"lower-case k 1",
         controlLine("K 1", "k 1 3000 9000"),
         "--check",
         0,
         {"  line 5: k 1 3000 9000\n",
          "Warning: control line 5 (k 1 ...) was not read and looks like a mistyped data set: "
          "probably K 1, which the file does not give\n",
          "Flow solver: at most 10 outer iterations"},
         {},
         {}},
        {"a data-set number the reader does not know",
         addToControl("K 99 1 2\n"),
         "--check",
         0,
         {"  line 12: K 99 1 2\n",
          "Warning: control line 12 (K 99 ...) was not read: there is no data set K 99\n"},
         {},
         {}},
        {"a comment is listed, not warned of",
         addToControl("comment without capitals 12\n"),
         "--check",
         0,
         {"Lines not read as data sets (comments): 1\n  line 12: comment without capitals 12\n",
          "\nWarnings: 0\n"},
         {},
         {"mistyped"}},
        {"a comment after the last field of I",
         [](const TempDir& d) {
             std::string c = readFile(d.file("control"));
             // The inner search finds the start of the I 1 line, the outer one its end, and + 1
             // puts the note on a line of its own directly below.
             c.insert(c.find('\n', c.find("\nI 1 ") + 1) + 1, "note after the inflow load\n");
             writeFile(d.file("control"), c);
         },
         "--check",
         0,
         {"Lines not read as data sets (comments): 1\n  line 13: note after the inflow load\n"},
         {},
         {},
         "channel-sediment"},
        {"water level below the bed everywhere",
         controlLine("W 1", "W 1 50 5 -1"),
         "--batch",
         firstField,
         {},
         {"Cross-section 31 is dry: the water level given to it, -1 m, lies at or below its "
          "bed, whose lowest node lies at 0 m",
          "raise the level of W 1"},
         {"is not given"}},
        {"water level between the lowest and the highest bed",
         controlLine("W 1", "W 1 45 6 9.5"),
         "--batch",
         firstField,
         {},
         {"Cross-section 11 is dry: the backwater step found no finite water level for it "
          "(-inf), so it lies at or below its bed, whose lowest node lies at 10 m"},
         {"given to it, -inf"},
         "sandtrap"},
        {"G 1 with a node less across",
         controlLine("G 1", "G 1 41 10 9 0"),
         "--batch",
         input,
         {},
         {"tarno: Error in reading koordina file\nG 1 gives 10 nodes across (j), koordina "
          "holds 11: the nodes beyond would be left out. Give G 1 the counts of the grid file\n"},
         {}},
        {"G 1 with a node less along",
         controlLine("G 1", "G 1 40 11 9 0"),
         "--batch",
         input,
         {},
         {"G 1 gives 40 nodes along (i), koordina holds 41"},
         {}},
        {"G 1 with a level less than G 3",
         controlLine("G 1", "G 1 41 11 8 0"),
         "--batch",
         input,
         {},
         {"tarno: Input error for G 3 in control G 3 gives 82.95 for level 8, the last of the 8 "
          "levels of G 1; it must be 100"},
         {}},
        {"negative level",
         bedOfLine(1, "-3"),
         "--batch",
         input,
         {},
         {"tarno: Error, negative levels for i = 1 j = 1 The node's first level above the bed "
          "lies at -2.7824 m; koordina needs levels of at least 0",
          "'tarno grid ... --datum auto'"},
         {}},
        {"F 2 not padded",
         controlLine("F 2", "F 2 W"),
         "--batch",
         input,
         {},
         {"tarno: Input error for W 2 in control F 2 takes the 20 characters after \"F 2\" as "
          "they come, line ends included: its line is shorter, so \"G 1 41 11 9 0 G 3\" from "
          "the lines after it became part of the run letters and is not read. Pad the F 2 line "
          "with blanks to 20 characters after \"F 2\"; the run letters start in column 5"},
         {}},
        {"bed node above the water level",
         bedOfLine(100, "1.5"),
         "--check",
         0,
         {"Warning: grid node i = 10, j = 1 of koordina lies at 1.5 m, above the water level of "
          "W 1, 1 m (1 node(s)"},
         {},
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new folder for each row, so neither the damage nor the output files of one case reach
        // the next.
        TempDir d;
        copyExample(r.example, d.path());
        r.damage(d);
        const Outcome o = runTarno(d.path(), r.args);
        // Not fatal, so the text checks and the remaining rows still run after a wrong code.
        EXPECT_EQ(o.code, r.code) << o.err;
        for (const std::string& part : r.out) EXPECT_TRUE(contains(o.out, part)) << o.out;
        for (const std::string& part : r.err) EXPECT_TRUE(contains(o.err, part)) << o.err;
        // A forbidden part must be missing from both streams, whichever one the program chose for
        // its messages.
        for (const std::string& part : r.not_) {
            EXPECT_FALSE(contains(o.out, part)) << o.out;
            EXPECT_FALSE(contains(o.err, part)) << o.err;
        }
    }
}

// No earlier bed log is the normal start: a line in the log, nothing on
// standard error.
TEST(Messages, MissingBedLogIsALogLine) {
    TempDir d;
    copyExample("channel", d.path());
    // Two outer iterations are enough, as only the start of the run matters here; stopping at the
    // limit still ends with code 0.
    setControlLine(d.path(), "K 1", "K 1 2 9000");
    const Outcome o = runTarno(d.path(), "--batch");
    ASSERT_EQ(o.code, 0) << o.err;
    // The line ends on both sides require the message to be a whole line of the log.
    EXPECT_TRUE(contains(readFile(d.file("boogie")), "\nNo loggfile observed\n"));
    EXPECT_FALSE(contains(o.err, "loggfil.pre")) << o.err;
}

}  // namespace
