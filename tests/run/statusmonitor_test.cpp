// The status monitor: the status lines the notes of the numerical stages
// give, and none without it.
#include "run/statusmonitor.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "geometry/geometry.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::makeBoxModel;
using test::TempDir;

// program, message, v1, v2, v3
using Lines = std::array<std::string, 5>;

// Copies the five texts into strings of their own, so a snapshot taken before a stage can be
// compared with one taken after it.
Lines linesOf(const RunTime& rt) {
    return {rt.mc_program.get(), rt.mc_message.get(), rt.mc_v1.get(), rt.mc_v2.get(),
            rt.mc_v3.get()};
}

TEST(StatusMonitor, AStageWithoutTheMonitorSetsNoText) {
    TempDir d;
    Model m;
    makeBoxModel(m, d.path(), 5, 4, 5, 2.0, 1.0, 0.5);
    // The allocation's own lines.
    const Lines before = linesOf(m.runtime);
    // Counting starts after the box model is built, so the refreshes counted are those of the
    // metric alone. At least one is required, which shows that the stage did reach its display
    // points and the unchanged texts are not the result of nothing having run.
    int shows = 0;
    m.runtime.showHook = [&]() { ++shows; };
    metric(m);
    EXPECT_GT(shows, 0);
    EXPECT_EQ(linesOf(m.runtime), before);
}

TEST(StatusMonitor, TheMetricEndsOnItsMainLoopMessage) {
    TempDir d;
    Model m;
    // Installed before the model is built, so notes from both steps can set texts; the checks see
    // whatever was set last, blanks included.
    installStatusMonitor(m.runtime);
    makeBoxModel(m, d.path(), 5, 4, 5, 2.0, 1.0, 0.5);
    metric(m);
    EXPECT_EQ(m.runtime.mc_program.get(), " In metric ");
    EXPECT_EQ(m.runtime.mc_message.get(), " After main metric loop ");
}

// A note sets the lines it names and leaves the others as they were; an
// empty expected line stands for one the note does not touch.
struct NoteCase {
    const char* name;
    ProgressNote note;
    Lines expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteText : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteText, SetsTheLinesItNames) {
    const NoteCase& c = GetParam();
    Model m;
    // All five lines start with a known text, so a note that cleared a line it should leave alone
    // would fail just like one that wrote a wrong text.
    m.runtime.mc_program.set("earlier");
    m.runtime.mc_message.set("earlier");
    m.runtime.mc_v1.set("earlier");
    m.runtime.mc_v2.set("earlier");
    m.runtime.mc_v3.set("earlier");
    installStatusMonitor(m.runtime);
    note(m, c.note);
    const Lines got = linesOf(m.runtime);
    for (std::size_t n = 0; n < got.size(); ++n)
        EXPECT_EQ(got[n], c.expect[n].empty() ? "earlier" : c.expect[n]) << "line " << n;
}

// With an infinite change the share cannot be given as a number, so the other wording is expected,
// quoting b, the smallest positive double, as 4.94066e-324.
constexpr double kHuge = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// In the first case the text shows a itself, 0.500000, and not a / b, which would be 2.5. In
// InitialSection the fields spread over two lines: c and k go to v1, i, a and b to v2. The last
// argument turns each case name into part of the test name, so names must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteText,
    testing::Values(
        NoteCase{"BedChangeShare",
                 {.what = Note::BedChanged, .a = 0.5, .b = 0.2},
                 {"", "", "", "", "bed changed 0.500000 parts of max."}},
        NoteCase{"BedChangeBeyondAnyShare",
                 {.what = Note::BedChanged, .a = kHuge, .b = kTiny},
                 {"", "", "", "", "bed changed far beyond max. (F 8 = 4.94066e-324)"}},
        NoteCase{"InitialSection",
                 {.what = Note::InitialSection, .i = 7, .k = 1, .a = 0.5, .b = 1.25, .c = 1.5},
                 {"", "", "Korr : 1.500000e+00 n : 1 ", "i=7,rad= 0.500,v= 1.250", ""}},
        NoteCase{"ZeroCentreCoefficient",
                 {.what = Note::CoefficientsZeroCentre, .i = 2, .j = 3, .k = 4, .l = 1},
                 {"", "ap(2,3,4,1) is zero", "", "", ""}},
        NoteCase{"SuspendedSweep",
                 {.what = Note::SuspendedSweep, .i = 5, .l = 2, .a = 0.0},
                 {"", "", "l=2 m=5 ", "error=0.000000e+00", ""}},
        NoteCase{"SedimentInitStart",
                 {.what = Note::SedimentInitStart},
                 {" In suspinit                ", " Initializing sediment conc.", "", "", ""}},
        NoteCase{"MorphologyStep",
                 {.what = Note::MorphologyStep, .i = 3, .a = 120.0},
                 {"", "", "", "", "TimeStep: 120.000000 iter: 3"}}),
    [](const testing::TestParamInfo<NoteCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tarno
