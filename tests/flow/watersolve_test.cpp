// Whole flow computations on the example cases: convergence, mass balance,
// symmetry, restart from a result file, multi-block discharges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "model/log.h"
#include "run/driver.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::copyExample;
using tarno::test::fileExists;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

// Everything a test looks at once the driver is done. The folder belongs to the Run, so the result
// file is read through r->dir while the Run is still held. Members are destroyed in reverse order,
// so the model goes before the folder it works in.
struct Run {
    TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    // Stays -1 until the driver returns or throws. The driver's own return value is stored as it
    // is, a FatalExit as 1000 plus its code, so code 3 would show as 1003 and can't pass for a
    // normal return.
    int rc = -1;
    std::string log;
};

// Copies a case (and the result file given), lets edit() change its control
// file, runs the batch driver.
std::unique_ptr<Run> runCase(const std::string& name,
                             const std::function<void(std::string&)>& edit = nullptr,
                             const std::string& result = "") {
    auto r = std::make_unique<Run>();
    copyExample(name, r->dir.path());
    // The saved field has to be in place before the driver starts, because a restart reads it
    // during the run.
    if (!result.empty()) writeFile(r->dir.file("result"), result);
    if (edit) {
        std::string control = readFile(r->dir.file("control"));
        edit(control);
        writeFile(r->dir.file("control"), control);
    }
    r->m->workdir = r->dir.path();
    try {
        r->rc = InitialThread(*r->m);
    } catch (const FatalExit& e) {
        // Catching the exit here lets the helper go on to read the log, so a test can still show
        // why the run ended.
        r->rc = 1000 + e.code;
    }
    r->log = readFile(r->dir.file("boogie"));
    return r;
}

// Replaces the first occurrence only. A missing pattern fails the test, but ASSERT_NE returns from
// this helper alone: the text stays unchanged and the caller carries on with the run.
void replace(std::string& s, const std::string& from, const std::string& to) {
    const auto p = s.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    s.replace(p, from.size(), to);
}

// The six residuals of the "Iter:" line of iteration n.
std::vector<double> residualsOf(const std::string& log, long n) {
    // The comma belongs to the key: "Iter: 1," does not match the lines of iterations 10 or 12.
    const std::string key = "Iter: " + std::to_string(n) + ", Resid:";
    const auto p = log.find(key);
    // Callers must check for six entries before they use the values, since std::max_element on an
    // empty vector gives an iterator that may not be dereferenced.
    if (p == std::string::npos) return {};
    std::istringstream in(log.substr(p + key.size()));
    std::vector<double> r(6);
    for (double& v : r) in >> v;
    return r;
}

// Mass flux through the face of node line i, in m3/s.
double sectionDischarge(const Model& m, int i, int j1, int j2) {
    // Cells are numbered from 2 in j and k, and both j1 and j2 are included. The fluxes are summed
    // in kg/s; division by the water density of 1000 kg/m3 gives the discharge, so 5000 kg/s is 5
    // m3/s.
    double q = 0.0;
    for (int j = j1; j <= j2; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) q += m.flow.flow1(i, j, k);
    return q / 1000.0;
}

void expectSectionsCarry(const Model& m, double discharge, double tol) {
    for (int i = 1; i <= m.grid.xnumber; ++i)
        EXPECT_NEAR(sectionDischarge(m, i, 2, m.grid.ynumber), discharge, tol * discharge)
            << "cross-section " << i;
}

// Searches from the end, so the value is that of the last iteration logged. Without such a line
// the result is 1e30, which fails the callers' upper limit instead of looking like a perfect
// balance.
double lastContinuity(const std::string& log) {
    const auto p = log.rfind("Cont: ");
    if (p == std::string::npos) return 1e30;
    return std::atof(log.c_str() + p + 6);
}

// Compares each cell with its mirror image across the channel axis. The streamwise velocity must
// be equal and the lateral one opposite, both within 0.5 % of the mean velocity.
void expectSymmetric(const Model& m, double meanVelocity) {
    const double tol = 0.005 * meanVelocity;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                // Cells run from 2 to ynumber, so the pair sums to ynumber + 2: with ynumber = 11,
                // column 2 mirrors 11 and 3 mirrors 10. A middle column is its own mirror, which
                // forces its lateral velocity to about zero.
                const int jm = m.grid.ynumber + 2 - j;
                ASSERT_NEAR(m.flow.xvel(i, j, k), m.flow.xvel(i, jm, k), tol)
                    << i << " " << j << " " << k;
                ASSERT_NEAR(m.flow.yvel(i, j, k), -m.flow.yvel(i, jm, k), tol)
                    << i << " " << j << " " << k;
            }
}

}  // namespace

TEST(WaterSolve, ChannelConvergesCarriesDischargeAndIsSymmetric) {
    auto r = runCase("channel");
    // On failure the last 2000 characters of the log are shown; the size test keeps the unsigned
    // subtraction from wrapping on a shorter log.
    ASSERT_EQ(r->rc, 0) << r->log.substr(r->log.size() > 2000 ? r->log.size() - 2000 : 0);
    ASSERT_NE(r->log.find("Solution converged\n"), std::string::npos);
    EXPECT_TRUE(fileExists(r->dir.file("result")));
    std::printf("channel converged after %ld iterations\n", r->m->flow.Iter);
    expectSectionsCarry(*r->m, 5.0, 0.005);
    EXPECT_LT(std::fabs(lastContinuity(r->log)), 0.01);
    // Mean velocity is discharge over flow area, 5 / (10 * 1) = 0.5 m/s, which makes the symmetry
    // tolerance 0.0025 m/s.
    expectSymmetric(*r->m, 5.0 / (10.0 * 1.0));
}

TEST(WaterSolve, TunnelConvergesAndCarriesDischarge) {
    auto r = runCase("tunnel");
    ASSERT_EQ(r->rc, 0);
    ASSERT_NE(r->log.find("Solution converged\n"), std::string::npos);
    std::printf("tunnel converged after %ld iterations\n", r->m->flow.Iter);
    expectSectionsCarry(*r->m, 25.0, 0.005);
    EXPECT_LT(std::fabs(lastContinuity(r->log)), 0.01);
    expectSymmetric(*r->m, 25.0 / (5.0 * 5.0));
}

// The discharge may deviate by 1 % here, 0.06 m3/s, twice the relative tolerance of the channel
// and the tunnel.
TEST(WaterSolve, SandTrapConverges) {
    auto r = runCase("sandtrap");
    ASSERT_EQ(r->rc, 0);
    EXPECT_NE(r->log.find("Solution converged\n"), std::string::npos);
    std::printf("sandtrap converged after %ld iterations\n", r->m->flow.Iter);
    expectSectionsCarry(*r->m, 6.0, 0.01);
}

TEST(WaterSolve, RestartContinuesFromTheSavedField) {
    auto fresh = runCase("channel");
    ASSERT_TRUE(fileExists(fresh->dir.file("result")));
    const std::vector<double> first = residualsOf(fresh->log, 1);
    ASSERT_EQ(first.size(), 6u);

    auto restart = runCase(
        "channel", [](std::string& c) { replace(c, "F 2 W ", "F 2 RW"); },
        readFile(fresh->dir.file("result")));
    ASSERT_EQ(restart->rc, 0);
    const std::vector<double> again = residualsOf(restart->log, 1);
    ASSERT_EQ(again.size(), 6u);
    // Starting from the solved field, the worst residual of iteration 1 must be below that of the
    // fresh run; a restart that ignored the file would begin just as badly.
    EXPECT_LT(*std::max_element(again.begin(), again.end()),
              *std::max_element(first.begin(), first.end()));
    EXPECT_NE(restart->log.find("Solution converged\n"), std::string::npos);
}

// Convergence is not required, only that no divergence or continuity error is logged. The
// discharges must split as 8 = 5 + 3 m3/s, each within 2 %.
TEST(WaterSolve, MultiBlockKeepsTheDischargesOfItsBranches) {
    auto r = runCase("multiblock");
    ASSERT_EQ(r->rc, 0);
    EXPECT_EQ(r->log.find("Solution diverged"), std::string::npos);
    EXPECT_EQ(r->log.find("Error in continuity"), std::string::npos);
    const Model& m = *r->m;
    std::printf("multiblock stopped after %ld iterations, residuals %g %g %g %g %g %g\n",
                m.flow.Iter, m.flow.MaxResidual[1], m.flow.MaxResidual[2], m.flow.MaxResidual[3],
                m.flow.MaxResidual[4], m.flow.MaxResidual[5], m.flow.MaxResidual[6]);
    // River upstream of the intake: node lines 1..11; downstream of it
    // 19..30; the intake 32..46.
    for (int i = 1; i <= 11; ++i)
        EXPECT_NEAR(sectionDischarge(m, i, 2, m.grid.ynumber), 8.0, 0.16) << "river " << i;
    for (int i = 19; i <= 30; ++i)
        EXPECT_NEAR(sectionDischarge(m, i, 2, m.grid.ynumber), 5.0, 0.10) << "river " << i;
    for (int i = 32; i <= 46; ++i)
        EXPECT_NEAR(sectionDischarge(m, i, 2, m.grid.ynumber), 3.0, 0.06) << "intake " << i;
}

TEST(WaterSolve, ZeroIterationsOnlyWritesTheResult) {
    // Setting the middle number to 0 leaves no iterations to run, so the log has no "Iter: " line,
    // yet the result file must still be written.
    auto r = runCase("channel", [](std::string& c) { replace(c, "K 1 3000 9000", "K 1 0 9000"); });
    ASSERT_EQ(r->rc, 0);
    EXPECT_EQ(r->log.find("Iter: "), std::string::npos);
    EXPECT_TRUE(fileExists(r->dir.file("result")));
}

TEST(WaterSolve, SecondOrderSchemeConvergesOnTheChannel) {
    auto r = runCase("channel", [](std::string& c) { c += "K 6 1 1 1 0 0 0\n"; });
    ASSERT_EQ(r->rc, 0);
    ASSERT_NE(r->log.find("Solution converged\n"), std::string::npos);
    std::printf("second-order channel converged after %ld iterations\n", r->m->flow.Iter);
    expectSectionsCarry(*r->m, 5.0, 0.005);
}

TEST(WaterSolve, FreeSurfaceFollowsThePressure) {
    // The sand trap, with a surface update every 20 iterations once the
    // largest residual is below 1, and the outlet surface node held.
    auto r = runCase("sandtrap", [](std::string& c) { c += "K 1 300 20\nG 6 81 6 12 0.5 1.0\n"; });
    ASSERT_EQ(r->rc, 0);
    EXPECT_NE(r->log.find("Surface updated, Convergence = "), std::string::npos);
    EXPECT_EQ(r->log.find("Solution diverged"), std::string::npos);
    const Model& m = *r->m;
    // The held node keeps the outlet level; upstream the surface stands higher.
    EXPECT_NEAR(m.grid.zval(81, 6, m.grid.znumber), 11.5, 1e-6);
    EXPECT_GT(m.grid.zval(2, 6, m.grid.znumber), m.grid.zval(81, 6, m.grid.znumber));
}

// A program closing during a computation stops it before the next outer
// iteration: the run log says at which one, no result file is written and
// the run ends unfinished.
TEST(WaterSolve, ClosingProgramStopsBeforeTheNextIteration) {
    // The driver is called directly instead of through runCase, because the hook has to be set on
    // the model before the run starts.
    TempDir dir;
    copyExample("channel", dir.path());
    Model m;
    m.workdir = dir.path();
    // The close arrives during iteration 2, at its safe point.
    m.runtime.safePointHook = [&m] {
        // The letter check limits the request to the flow computation. Iteration 2 still finishes
        // and logs its residuals; the request takes effect before iteration 3.
        if (m.runtime.runLetter == 'W' && m.flow.Iter == 2) m.runtime.stopRequested = 1;
    };
    // A stopped run also returns 0, so closedUnfinished is what tells it from a completed one.
    EXPECT_EQ(InitialThread(m), 0);
    const std::string log = readFile(dir.file("boogie"));
    EXPECT_NE(log.find("Iter: 2, Resid:"), std::string::npos);
    EXPECT_EQ(log.find("Iter: 3, Resid:"), std::string::npos);
    const std::string line = "Flow computation stopped at iteration 3: program closing\n";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // Searching on from just past the first match proves that the line is logged only once.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos);
    EXPECT_FALSE(fileExists(dir.file("result")));
    EXPECT_TRUE(m.runtime.closedUnfinished);
    EXPECT_EQ(m.runtime.fieldUnsaved.get(), "the flow computation was stopped");
}

// The judgement at the iteration limit on residual histories made up for
// it: largest residual per iteration, the others smaller.
TEST(WaterSolve, DivergenceAtTheIterationLimit) {
    // The largest value moves to another equation each iteration, and the others get a quarter of
    // it. For {5e3, 20, 620}, iteration 3 puts 620 in equation 3 and 155 elsewhere, so a judgement
    // that looked at one fixed equation would miss it.
    auto history = [](std::vector<double> largest) {
        std::vector<ResidualRecord> h;
        for (std::size_t n = 0; n < largest.size(); ++n) {
            ResidualRecord r;
            r.iter = static_cast<long>(n) + 1;
            for (int e = 1; e <= 6; ++e)
                r.res[e] = largest[n] * (static_cast<std::size_t>(e) == 1 + n % 6 ? 1.0 : 0.25);
            h.push_back(r);
        }
        return h;
    };
    const double nan = std::nan("");
    // The rows bracket each limit: 1e5 itself passes and 2e5 does not; 580 / 20 = 29 passes and
    // 620 / 20 = 31 does not. The bump to 0.9 is 450 times the lowest value but passes because it
    // is small in absolute terms.
    struct Row {
        const char* name;
        std::vector<double> largest;
        const char* why;  // the start of the reason; "" for a field merely not converged
    } rows[] = {
        {"no iteration", {}, ""},
        {"falling", {50, 20, 5, 0.9}, ""},
        {"one iteration far from a solution",
         {2e5},
         "largest residual 2.00e+05 in iteration 1, above 1e+05"},
        {"at the far limit", {1e5}, ""},
        {"falling from far above",
         {9e5, 4e5, 3e5},
         "largest residual 3.00e+05 in iteration 3, above 1e+05"},
        {"31 times the lowest",
         {5e3, 20, 620},
         "largest residual 6.20e+02 in iteration 3, 31 times the lowest of the computation "
         "(2.00e+01 in iteration 2)"},
        {"29 times the lowest", {5e3, 20, 580}, ""},
        // A free-surface update near convergence bumps the residuals.
        {"a bump below 100", {5, 0.002, 0.9}, ""},
        {"not finite", {5, 3, nan}, "a residual of iteration 3 is not finite"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(divergenceAtLimit(history(row.largest)), row.why);
    }
}
