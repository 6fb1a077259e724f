// Whole flow computations on several threads: the result file and the
// residual lines of the run log are the same byte for byte for every thread
// count, on single-block, multi-block, closed-conduit, second-order and
// block-corrected cases and the fast coupling. ThreadSanitizer runs these as well.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model/fatal.h"
#include "model/model.h"
#include "run/driver.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::copyExample;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

struct Case {
    const char* label;    // the name of the test case
    const char* name;     // the example
    const char* limitAt;  // the K 1 data set of its control file
    const char* extra;    // data sets appended to the control file
    int iterations;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.label;
}

struct Outcome {
    int rc = -1;
    std::string result;
    std::string residuals;  // the Iter: and Cont: lines
};

// Runs the case for the given number of iterations on n threads, every
// thread taking a share however small the grid.
Outcome runOn(const Case& c, int n) {
    TempDir d;
    copyExample(c.name, d.path());
    std::string control = readFile(d.file("control"));
    const std::string k1 = c.limitAt;
    const auto p = control.find(k1);
    EXPECT_NE(p, std::string::npos) << c;
    if (p != std::string::npos)
        control.replace(p, k1.size(), "K 1 " + std::to_string(c.iterations));
    control += c.extra;
    writeFile(d.file("control"), control);

    Model m;
    m.workdir = d.path();
    m.runtime.threads = n;
    m.runtime.threadGrain = 1;
    Outcome o;
    try {
        o.rc = InitialThread(m);
    } catch (const FatalExit& e) {
        o.rc = 1000 + e.code;
    }
    o.result = readFile(d.file("result"));
    std::istringstream log(readFile(d.file("boogie")));
    for (std::string line; std::getline(log, line);)
        if (line.rfind("Iter:", 0) == 0 || line.rfind("Cont:", 0) == 0) o.residuals += line + "\n";
    return o;
}

class SameForEveryThreadCount : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SameForEveryThreadCount, ResultAndResidualLines) {
    const Case c = GetParam();
    const Outcome one = runOn(c, 1);
    ASSERT_EQ(one.rc, 0) << c;
    ASSERT_FALSE(one.result.empty()) << c;
    ASSERT_NE(one.residuals.find("Iter: " + std::to_string(c.iterations) + ","), std::string::npos)
        << c;
    for (int n : {2, 3, 8}) {
        const Outcome many = runOn(c, n);
        EXPECT_EQ(many.rc, 0) << c << ", " << n << " threads";
        EXPECT_TRUE(many.result == one.result) << c << ", " << n << " threads: result differs";
        EXPECT_EQ(many.residuals, one.residuals) << c << ", " << n << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SameForEveryThreadCount,
    ::testing::Values(Case{"sandtrap", "sandtrap", "K 1 4000", "", 20},
                      Case{"sideintake", "multiblock", "K 1 4000", "", 30},
                      Case{"tunnel", "tunnel", "K 1 3000", "", 20},
                      // Second-order scheme: the thirteen-point sweep.
                      Case{"channelSecondOrder", "channel", "K 1 3000", "K 6 1 1 1 0 0 0\n", 6},
                      // Block correction of the pressure correction, and the
                      // line solver instead of the point solver.
                      Case{"channelBlockCorrectionLines", "channel", "K 1 3000",
                           "K 5 0 0 0 1 0 0\nK 10 N\n", 15},
                      // The fast coupling: multigrid-preconditioned conjugate
                      // gradients for p', k-line sweeps for the others.
                      Case{"channelFastCoupling", "channel", "K 1 3000", "K 12 1\n", 20},
                      Case{"sandtrapFastCoupling", "sandtrap", "K 1 4000", "K 12 1\n", 20},
                      // and across the side intake's joint.
                      Case{"sideintakeFastCoupling", "multiblock", "K 1 4000", "K 12 1\n", 30}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });
