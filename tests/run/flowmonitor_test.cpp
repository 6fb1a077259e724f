// The flow computation's monitor: what it writes for one outer iteration's
// report, in the run log, "residuals.csv" and the status texts.
#include "run/flowmonitor.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

namespace tarno {
namespace {

using test::readFile;
using test::TempDir;

// Builds one fixed report, varied only by iteration number and end, so the expected texts below
// can be written out literally. The residuals run from 0.5 for n = 1 to 3.0 for n = 6, which is
// why resMax is 3.0 and eqMax is 6; change the loop and those two must change with it.
IterationReport report(long iter, IterationEnd end) {
    IterationReport r;
    r.iter = iter;
    for (int n = 1; n <= 6; ++n) r.residual[n] = 0.5 * n;
    r.resMax = 3.0;
    r.eqMax = 6;
    r.cont = -2.5e-3;
    r.defMax = 1.25e-3;
    r.i = 4, r.j = 3, r.k = 2;
    r.u = 0.5, r.v = -0.125, r.w = 0.0;
    r.zvelProbe = 1e-4;
    r.end = end;
    return r;
}

// Two reports go to the same model, so the test also covers what accumulates: the log holds the
// lines of both, while the status texts show the later one.
TEST(FlowMonitor, WritesTheLinesTheRowAndTheStatusOfAReport) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    m.runtime.log.keepInMemory();
    writeIterationReport(m, report(1, IterationEnd::Continue));
    writeIterationReport(m, report(2, IterationEnd::Converged));
    EXPECT_EQ(m.runtime.log.text(),
              "Iter: 1, Resid: 5.00e-01 1.00e+00 1.50e+00 2.00e+00 2.50e+00 3.00e+00\n"
              "Cont: -2.50e-03, DefMax: 1.25e-03, U,V,W(4,3,2): 5.00e-01 -1.25e-01 0.00e+00\n"
              "Iter: 2, Resid: 5.00e-01 1.00e+00 1.50e+00 2.00e+00 2.50e+00 3.00e+00\n"
              "Cont: -2.50e-03, DefMax: 1.25e-03, U,V,W(4,3,2): 5.00e-01 -1.25e-01 0.00e+00\n"
              "Solution converged\n");
    // The number in front is the iteration, here 2, because the second report replaced the text of
    // the first.
    EXPECT_EQ(m.runtime.mc_v3.get(), "2 ResMax: 3.00e+00 for eq: 6");
    EXPECT_EQ(m.runtime.mc_v2.get(), "zvel[2][2][2]: 1.00e-04");
    EXPECT_EQ(m.runtime.mc_message.get(), "Solution converged  ");
    const std::string rows = readFile(d.file("residuals.csv"));
    EXPECT_EQ(rows.substr(0, rows.find('\n')),
              "iteration,residual_u,residual_v,residual_w,residual_p,residual_k,"
              "residual_epsilon,continuity,defect_max,monitor_i,monitor_j,monitor_k,"
              "monitor_u,monitor_v,monitor_w");
    // The newlines at both ends of the pattern make it match a whole row. The continuity -2.5e-3
    // has no exact binary form and appears with 17 significant digits, unlike the log's three; 0.5
    // and -0.125 are exact and stay short.
    EXPECT_NE(
        rows.find("\n2,0.5,1,1.5,2,2.5,3,-0.0025000000000000001,0.00125,4,3,2,0.5,-0.125,0\n"),
        std::string::npos)
        << rows;
}

TEST(FlowMonitor, EachEndHasItsLineAndMessage) {
    const struct {
        IterationEnd end;
        const char* line;
        const char* message;
    } rows[] = {
        {IterationEnd::Diverged, "Solution diverged\n", "Solution diverged  "},
        {IterationEnd::MassError, "Error in continuity\n", "Error in continuity  "},
    };
    for (const auto& row : rows) {
        TempDir d;
        Model m;
        // A report also writes "residuals.csv", so each case needs its own working directory even
        // though only the log and the message are checked.
        m.workdir = d.path();
        m.runtime.log.keepInMemory();
        writeIterationReport(m, report(7, row.end));
        const std::string log = m.runtime.log.text();
        // Only the tail is compared, since the Iter and Cont lines of the report come before the
        // line that names the end.
        EXPECT_EQ(log.substr(log.size() - std::string(row.line).size()), row.line);
        EXPECT_EQ(m.runtime.mc_message.get(), row.message);
    }
}

// How a computation ended, where the iterations' lines do not say it: the
// stop of a closing program and the field diverging at the limit have their
// lines (and the latter its status text); the other ends add nothing.
TEST(FlowMonitor, EndsTheIterationsDoNotReport) {
    const struct {
        FlowEnd end;
        bool closing;
        const char* log;
        const char* message;
    } rows[] = {
        {FlowEnd::Stopped, true, "Flow computation stopped at iteration 7: program closing\n", ""},
        {FlowEnd::Stopped, false, "", ""},
        {FlowEnd::Diverging, false, "Solution diverged\nAt the iteration limit: the reason given\n",
         "Solution diverged  "},
        {FlowEnd::Converged, false, "", ""},
        {FlowEnd::IterationLimit, false, "", ""},
        {FlowEnd::Diverged, false, "", ""},
        {FlowEnd::MassError, false, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        Model m;
        m.runtime.log.keepInMemory();
        int shown = 0;
        // The hook counts display refreshes, so a row can require that an end without a message
        // causes none.
        m.runtime.showHook = [&shown] { ++shown; };
        FlowEndReport r;
        r.end = row.end;
        r.iter = 7;
        r.closing = row.closing;
        // The reason is given only for the end whose log line quotes it after "At the iteration
        // limit: ".
        if (row.end == FlowEnd::Diverging) r.why = "the reason given";
        writeFlowEnd(m, r);
        EXPECT_EQ(m.runtime.log.text(), row.log);
        EXPECT_EQ(m.runtime.mc_message.get(), row.message);
        // A non-empty message must be shown exactly once; an empty one must trigger no refresh.
        EXPECT_EQ(shown, *row.message ? 1 : 0);
    }
}

// The scope installs the monitor for one computation and puts back the one
// before.
TEST(FlowMonitor, ScopeInstallsAndRestores) {
    Model m;
    int calls = 0;
    m.runtime.iterationMonitor = [&](const IterationReport&) { ++calls; };
    {
        // The scope has to be a named object: a temporary would be destroyed at the end of this
        // statement and the earlier monitor would already be back for the call below.
        const FlowMonitorScope scope(m);
        m.runtime.log.keepInMemory();
        TempDir d;
        // Set before the monitor is called, because the installed monitor writes its residual row
        // into the working directory.
        m.workdir = d.path();
        m.runtime.iterationMonitor(report(1, IterationEnd::Continue));
        // Still zero: the scope's monitor replaces the counting one for its lifetime and does not
        // pass reports on to it.
        EXPECT_EQ(calls, 0);
        EXPECT_NE(m.runtime.log.text().find("Iter: 1,"), std::string::npos);
    }
    // The block has closed, so this call reaches the counting lambda again and the count goes from
    // 0 to 1.
    m.runtime.iterationMonitor(report(1, IterationEnd::Continue));
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tarno
