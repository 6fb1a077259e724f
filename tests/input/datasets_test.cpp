// The data-set table: its defaults are the model's, the reader refuses
// exactly what it says, and docs/input-files.md shows the same rows.
//
// TARNO_WRITE_TABLES=1 build/datasets_test rewrites the tables of the
// document from the program's table.

#include "input/datasets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/inputcase.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::boxKoordina;
using tarno::test::contains;
using tarno::test::KreadOutcome;
using tarno::test::readFile;
using tarno::test::runKread;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// The path comes from a macro the build has to define, so the test reads the document in the
// source tree, and rewrite mode changes that same file in place.
const std::string kDoc = std::string(TARNO_SOURCE) + "/docs/input-files.md";

// Heading row and separator row in one string. Both begin with '|', so a later pass drops them
// along with the old rows and writes them again.
const char* const kDataSetHeading =
    "| data set | read as | refused with | exit code | what it does |\n|---|---|---|---|---|\n";
const char* const kFieldHeading =
    "| data set | field | unit | default | allowed | meaning |\n|---|---|---|---|---|---|\n";

// The document with every generated table replaced by the rows of the
// program's table. A table follows its marker line
// "<!-- data sets: LETTERS -->" or "<!-- fields: LETTERS -->" and ends at the
// first line that does not begin with '|'.
std::string regenerate(const std::string& doc, int& markers) {
    std::istringstream in(doc);
    std::string out, line;
    markers = 0;
    bool skipping = false;
    while (std::getline(in, line)) {
        // Old rows after a marker are dropped here. The first line without a leading '|' ends the
        // table and falls through, so it is kept and may itself be the next marker.
        if (skipping) {
            if (!line.empty() && line[0] == '|') continue;
            skipping = false;
        }
        // getline strips the line end and one is always put back, so a document whose last line
        // has no newline would come out one character longer and fail the comparison.
        out += line + "\n";
        const bool sets = line.rfind("<!-- data sets: ", 0) == 0;
        const bool fields = line.rfind("<!-- fields: ", 0) == 0;
        if (!sets && !fields) continue;
        // For "<!-- fields: F -->" the colon is at 11 and " -->" at 14, so one character is taken
        // from 13: "F". Without a closing " -->" the rest of the line would be taken.
        const auto colon = line.find(": ");
        const std::string letters = line.substr(colon + 2, line.find(" -->") - colon - 2);
        out += sets ? kDataSetHeading : kFieldHeading;
        for (const std::string& r : sets ? dataSetRows(letters) : fieldRows(letters))
            out += r + "\n";
        skipping = true;
        ++markers;
    }
    return out;
}

}  // namespace

TEST(DataSets, DocumentTablesAreTheProgramsTable) {
    const std::string doc = readFile(kDoc);
    // Stops here when the document is missing or empty, before rewrite mode could overwrite it
    // with nothing.
    ASSERT_FALSE(doc.empty()) << kDoc;
    int markers = 0;
    const std::string fresh = regenerate(doc, markers);
    // Only the exact value "1" switches to rewriting. The skip then leaves the test, so a rewrite
    // is not reported as a passed comparison.
    if (const char* w = std::getenv("TARNO_WRITE_TABLES"); w && std::strcmp(w, "1") == 0) {
        writeFile(kDoc, fresh);
        GTEST_SKIP() << "tables of " << kDoc << " rewritten";
    }
    // A document that lost its markers would come back from regenerate unchanged and compare
    // equal, so the number of tables found is checked as well.
    EXPECT_GE(markers, 2);
    EXPECT_EQ(fresh, doc) << "run TARNO_WRITE_TABLES=1 build/datasets_test to regenerate";
}

TEST(DataSets, EveryDataSetAndFieldIsInTheDocument) {
    const std::string doc = readFile(kDoc);
    std::set<std::string> sets;
    for (const DataSetSpec& d : dataSetTable()) {
        // insert reports false in second when the name is already there, which catches a data set
        // listed twice. The filled set then serves the two loops below.
        EXPECT_TRUE(sets.insert(d.set).second) << d.set << " twice";
        // The leading newline ties the match to the start of a table row, so a mention inside
        // running text does not count.
        EXPECT_TRUE(contains(doc, std::string("\n| ") + d.set + " | ")) << d.set;
    }
    for (const FieldSpec& f : fieldTable()) {
        EXPECT_TRUE(sets.count(f.set)) << f.name << " of unknown data set " << f.set;
        EXPECT_TRUE(contains(doc, std::string("\n| ") + f.set + " | `" + f.name + "` |")) << f.name;
    }
    // Every data set has at least one field row.
    for (const std::string& s : sets) {
        bool found = false;
        for (const FieldSpec& f : fieldTable()) found = found || s == f.set;
        EXPECT_TRUE(found) << s;
    }
}

TEST(DataSets, DefaultsAreTheModelsDefaults) {
    Model m;
    setDefaults(m);
    int checked = 0;
    for (const FieldSpec& f : fieldTable()) {
        // Fields without a getter or with an empty default text have nothing to compare and are
        // passed over.
        if (!f.get || !*f.deflt) continue;
        SCOPED_TRACE(std::string(f.set) + " " + f.name);
        // A letter default is compared by its character code, 'Y' as 89; other defaults are parsed
        // as numbers.
        const double expected = f.kind == FieldKind::Letter ? static_cast<unsigned char>(f.deflt[0])
                                                            : std::strtod(f.deflt, nullptr);
        EXPECT_EQ(f.get(m), expected);
        ++checked;
    }
    // Guards against the skip above passing over so many fields that the loop proves little.
    EXPECT_GT(checked, 40);

    // applyDefaults brings a changed model back.
    m.input.EddyMult = 3;
    m.input.lcray = 'N';
    m.input.IterSurface = 5;
    applyDefaults(m);
    EXPECT_EQ(m.input.EddyMult, 1.0);
    EXPECT_EQ(m.input.lcray, 'Y');
    EXPECT_EQ(m.input.IterSurface, 9000);
}

TEST(DataSets, BoundsFollowTheGridCounts) {
    Model m;
    m.grid.xnumber = 41;
    m.grid.ynumber = 11;
    m.grid.znumber = 9;
    m.grid.lnumber = 2;
    struct Row {
        const char* set;
        const char* name;
        const char* text;
        double lo, hi;  // the bounds for the counts above
    };
    const Row rows[] = {
        {"F 9", "EddyMult", "0.10000000149011612 to 10", 0.10000000149011612, 10},
        {"P 3", "xnode", "1 to xnumber+1", 1, 42},
        {"W 3", "MBStart[b]", "-xnumber to xnumber", -41, 41},
        {"S", "class", "0 to lnumber+1; every class 1..lnumber needs an S data set", 0, 3},
        {"G 4", "k_pointsource", "0 to znumber+4; beyond znumber+2 refused as outside the arrays",
         0, 13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const FieldSpec& f = fieldSpec(r.set, r.name);
        EXPECT_EQ(allowedText(f), r.text);
        EXPECT_TRUE(withinLimits(m, f, r.lo));
        EXPECT_TRUE(withinLimits(m, f, r.hi));
        // nextafter moves by a single representable double, so this shows that the bound itself is
        // the last value taken.
        EXPECT_FALSE(withinLimits(m, f, std::nextafter(r.lo, -1e300)));
        EXPECT_FALSE(withinLimits(m, f, std::nextafter(r.hi, 1e300)));
        // Comparisons with NaN are false, so a check that only asked "below lo or above hi" would
        // let it through.
        EXPECT_FALSE(withinLimits(m, f, std::nan("")));
    }
    // Ends that are themselves refused: a divisor, a size.
    const Row open[] = {
        {"F 11", "density", "above 1, at most 10", 1, 10},
        {"F 12", "Schmidt", "above 0, at most 5", 0, 5},
        {"S", "gsize[l]", "above 0, at most 1e+06", 0, 1e6},
        {"S", "fallvelo[l]", "above 0, at most 1e+06", 0, 1e6},
    };
    for (const Row& r : open) {
        SCOPED_TRACE(r.name);
        const FieldSpec& f = fieldSpec(r.set, r.name);
        EXPECT_EQ(allowedText(f), r.text);
        // Here the lower end itself is refused and the next double above it is taken, while the
        // upper end stays inclusive.
        EXPECT_FALSE(withinLimits(m, f, r.lo));
        EXPECT_TRUE(withinLimits(m, f, std::nextafter(r.lo, 1e300)));
        EXPECT_TRUE(withinLimits(m, f, r.hi));
        EXPECT_FALSE(withinLimits(m, f, std::nextafter(r.hi, 1e300)));
    }
    // An upper end refused in the same way (no row of the table has one yet).
    const FieldSpec below{"F 99", "probe", FieldKind::Real, "-", "", value(0), excluded(1), "", ""};
    EXPECT_EQ(allowedText(below), "at least 0, below 1");
    EXPECT_TRUE(withinLimits(m, below, 0.0));
    EXPECT_TRUE(withinLimits(m, below, std::nextafter(1.0, 0.0)));
    EXPECT_FALSE(withinLimits(m, below, 1.0));
    EXPECT_EQ(allowedText(fieldSpec("F 17", "TimeStep")), "at least 1e-10");
    EXPECT_EQ(allowedText(fieldSpec("W 1", "level")), "at most 1000");
    EXPECT_EQ(allowedText(fieldSpec("F 3", "convergence")), "any");
    // An unknown field name throws, whereas an unknown data set number gives a null pointer that
    // the caller has to test.
    EXPECT_THROW(fieldSpec("F 8", "NoSuchField"), std::logic_error);
    EXPECT_EQ(dataSetSpec('F', 22), nullptr);
    // The table lists this set as plain "S", and the lookup still finds it with a number given.
    EXPECT_NE(dataSetSpec('S', 7), nullptr);
}

// The reader refuses a single-value F data set just beyond either bound of
// its table row and takes the bound itself (for a bound that is itself
// refused: refuses the bound and takes the value just inside), with the
// message of the table.
TEST(DataSets, ReaderChecksTheTableBounds) {
    const std::string base = "G 1 5 5 5 0\nG 3 0 25 50 75 100\nW 1 50 1 1\n";
    const std::string grid = boxKoordina(5, 5, 1.0, 1.0, 0.0);
    const char* const sets[] = {"F 8",  "F 9",  "F 12", "F 13", "F 14",
                                "F 16", "F 17", "F 18", "F 19", "F 21"};
    int checked = 0;
    for (const char* set : sets) {
        for (const FieldSpec& f : fieldTable()) {
            if (std::strcmp(f.set, set) != 0) continue;
            // Skips the letter and the blank: "F 12" gives 12.
            const DataSetSpec* d = dataSetSpec('F', std::atoi(set + 2));
            ASSERT_NE(d, nullptr);
            Model probe;
            for (const Bound* b : {&f.lo, &f.hi}) {
                if (!b->on) continue;
                // The probe model has read no grid, so a bound tied to grid counts would be worked
                // out from its own counts, not from the 5 x 5 x 5 case in base.
                const double at = boundValue(probe, *b);
                const double out = b == &f.lo ? -1e300 : 1e300;
                // -out points back into the range. For F 12, above 0 and at most 5, the lower end
                // gives beyond = 0 and inside = the smallest positive double; the upper end gives
                // inside = 5 and beyond = the next double after 5.
                const double inside = b->exclusive ? std::nextafter(at, -out) : at;
                const double beyond = b->exclusive ? at : std::nextafter(at, out);
                for (const double v : {inside, beyond}) {
                    SCOPED_TRACE(std::string(set) + " " + std::to_string(v));
                    char line[64];
                    // Seventeen significant digits bring a double back unchanged from text; with
                    // fewer, inside and beyond could be read as the same number.
                    std::snprintf(line, sizeof line, "%s %.17g\n", set, v);
                    TempDir dir;
                    Model m;
                    // Each value gets its own folder and model, so nothing from a refused run
                    // carries over into the next.
                    const KreadOutcome o = runKread(m, dir, base + line, &grid);
                    const bool refused = v == beyond;
                    EXPECT_EQ(o.fatal, refused);
                    if (refused) {
                        EXPECT_EQ(o.code, code(d->code));
                        EXPECT_TRUE(contains(o.log, std::string(d->message) + "\n"));
                    }
                    ++checked;
                }
            }
        }
    }
    // Each bound present gives two runs, so 38 stands for 19 bounds. Adding or removing a bound in
    // one of the listed data sets changes this number.
    EXPECT_EQ(checked, 38);
}
