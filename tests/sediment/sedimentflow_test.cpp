// The sediment-state check: a state that cannot be saved ends the run with
// the sediment-state code, one log line naming the value, and the status
// message; it takes the sediment and the grid only, so it runs on a log kept
// in memory.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "model/fatal.h"
#include "run/statusmonitor.h"
#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::makeSedimentBox;

namespace {

struct StateCase {
    const char* name;
    std::function<void(SedimentState&)> spoil;  // nothing: the state is sound
    const char* line;                           // the log line, "" when sound
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class SedimentStateCheck : public ::testing::TestWithParam<StateCase> {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST_P(SedimentStateCheck, RefusesAStateThatCannotBeSaved) {
    const StateCase& c = GetParam();
    Model m;
    installStatusMonitor(m.runtime);
    makeSedimentBox(m);
    tarno::test::clearLog(m);  // the stage's lines only
    if (c.spoil) c.spoil(m.sediment);
    int exit = 0;
    std::string reason;
    try {
        checkSedimentState(m.sediment, m.grid, m.runtime, "in the test");
    } catch (const FatalExit& e) {
        exit = e.code;
        reason = e.what();
    }
    const std::string line = c.line;
    if (line.empty()) {
        EXPECT_EQ(exit, 0);
        EXPECT_EQ(m.runtime.log.text(), "");
        EXPECT_NE(m.runtime.mc_message.get(), "Sediment state refused");
        return;
    }
    EXPECT_EQ(exit, code(ExitCode::SedimentState));
    EXPECT_EQ(m.runtime.log.text(), line + "\n");
    EXPECT_EQ(reason, line);
    EXPECT_EQ(m.runtime.mc_message.get(), "Sediment state refused");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SedimentStateCheck,
    ::testing::Values(
        StateCase{"sound", nullptr, ""},
        StateCase{"concentration_nan", [](SedimentState& s) { s.conc(3, 2, 2, 1) = kNaN; },
                  "Sediment state in the test: concentration conc(3,2,2,1) = nan; nothing of it "
                  "is written"},
        StateCase{"concentration_above_one", [](SedimentState& s) { s.conc(2, 3, 4, 1) = 1.5; },
                  "Sediment state in the test: concentration conc(2,3,4,1) = 1.5; nothing of it "
                  "is written"},
        StateCase{"bed_fraction", [](SedimentState& s) { s.bedgrain(4, 2, 1) = -0.5; },
                  "Sediment state in the test: bed fraction bedgrain(4,2,1) = -0.5; nothing of "
                  "it is written"},
        StateCase{"bed_movement", [](SedimentState& s) { s.BedMove(2, 3) = kInf; },
                  "Sediment state in the test: bed movement BedMove(2,3) = inf; nothing of it "
                  "is written"}));
