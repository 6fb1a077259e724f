// The batch run's progress on standard error: the time-left estimate and the
// line text on made-up histories, and through the binary the three ways it
// prints (a pipe, --verbose, a terminal).

#include "app/progress.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::iterationsToConverge;
using tarno::ProgressState;
using tarno::ResidualRecord;
using tarno::test::copyExample;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runIn;
using tarno::test::runTarno;
using tarno::test::TempDir;

namespace {

// Records of iterations first..last with the largest residual f(iter) in
// the equation eq and smaller ones elsewhere.
template <class F>
std::vector<ResidualRecord> history(long first, long last, F f, int eq = 4) {
    std::vector<ResidualRecord> h;
    for (long n = first; n <= last; ++n) {
        ResidualRecord r;
        r.iter = n;
        for (int e = 1; e <= 6; ++e) r.res[e] = f(n) * 1e-3;
        r.res[eq] = f(n);
        h.push_back(r);
    }
    return h;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(ProgressEstimate, IterationsLeftFollowTheResidualTrend) {
    // 10 * 0.98^n falls below 1e-3 at n = ln(1e-4) / ln(0.98) = 455.9.
    const auto decay = [](long n) { return 10.0 * std::pow(0.98, static_cast<double>(n)); };
    // The same with every other iteration 30 % above the trend.
    const auto noisy = [&](long n) { return decay(n) * (n % 2 == 0 ? 1.3 : 1.0); };
    struct Row {
        const char* name;
        std::vector<ResidualRecord> h;
        long maxIter;
        std::size_t window;
        double lo, hi;  // the estimate lies in [lo, hi]
    };
    const Row rows[] = {
        {"steady decay", history(1, 100, decay), 3000, 200, 356, 356},
        {"steady decay, in another equation", history(1, 100, decay, 1), 3000, 200, 356, 356},
        {"bounded by the iteration limit", history(1, 100, decay), 250, 200, 150, 150},
        {"at the iteration limit", history(1, 100, decay), 100, 200, 0, 0},
        {"noisy decay", history(1, 100, noisy), 3000, 200, 330, 370},
        {"already below the limit", history(1, 500, decay), 3000, 200, 0, 0},
        {"rising", history(1, 100, [](long n) { return 0.01 * n; }), 3000, 200, -1, -1},
        {"flat", history(1, 100, [](long) { return 0.5; }), 3000, 200, -1, -1},
        {"too few records", history(1, 4, decay), 3000, 200, -1, -1},
        {"no records", {}, 3000, 200, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const long last = r.h.empty() ? 0 : r.h.back().iter;
        const double its = iterationsToConverge(r.h, 1e-3, last, r.maxIter, r.window);
        EXPECT_GE(its, r.lo);
        EXPECT_LE(its, r.hi);
    }
}

TEST(ProgressEstimate, OnlyTheRecentWindowCounts) {
    // Rising for 100 iterations, then the steady decay from iteration 101.
    auto h = history(1, 100, [](long n) { return 0.1 * n; });
    const auto tail = history(101, 150, [](long n) { return 10.0 * std::pow(0.98, n - 100.0); });
    h.insert(h.end(), tail.begin(), tail.end());
    // From iteration 150, 10 * 0.98^50 needs 405.9 more iterations.
    EXPECT_EQ(iterationsToConverge(h, 1e-3, 150, 3000, 50), 406);
    // Taken whole, the history rises.
    EXPECT_EQ(iterationsToConverge(h, 1e-3, 150, 3000, 150), -1);
}

TEST(ProgressEstimate, ResidualsThatAreNoNumberAreLeftOut) {
    auto h = history(1, 100, [](long n) { return 10.0 * std::pow(0.98, static_cast<double>(n)); });
    h[10].res[2] = std::nan("");
    h[20].res[3] = INFINITY;
    for (int e = 1; e <= 6; ++e) h[30].res[e] = 0.0;
    EXPECT_EQ(iterationsToConverge(h, 1e-3, 100, 3000, 200), 356);
}

TEST(ProgressText, Durations) {
    const std::pair<double, const char*> rows[] = {
        {0.0, "0 s"},           {59.4, "59 s"}, {125.0, "2 min 05 s"}, {3599.0, "59 min 59 s"},
        {3725.0, "1 h 02 min"}, {-1.0, "?"},    {INFINITY, "?"},
    };
    for (const auto& [s, text] : rows) EXPECT_EQ(tarno::formatDuration(s), text) << s;
}

TEST(ProgressText, LinesOfEachStage) {
    ProgressState flow;
    flow.stage = "flow";
    flow.unit = "iteration";
    flow.step = 180;
    flow.steps = 3000;
    flow.residual = 0.0321;
    flow.rate = 45.2;
    flow.elapsed = 4.0;
    flow.left = 12.3;
    ProgressState unknown = flow;
    unknown.left = -1.0;
    unknown.rate = 2.25;
    ProgressState starting = flow;
    starting.residual = -1.0;
    starting.rate = -1.0;
    ProgressState morph;
    morph.stage = "morphology";
    morph.unit = "round";
    morph.step = 3;
    morph.steps = 14;
    morph.rate = 0.5;
    morph.elapsed = 130.0;
    morph.left = 22.0;
    ProgressState first;
    first.stage = "first field";
    first.elapsed = 1.0;
    first.left = -2.0;
    const std::pair<ProgressState, const char*> rows[] = {
        {flow,
         "flow: iteration 180 of 3000, residual 3.2e-02 (limit 1e-03), 45 it/s, 4 s elapsed, "
         "about 12 s left"},
        {unknown,
         "flow: iteration 180 of 3000, residual 3.2e-02 (limit 1e-03), 2.2 it/s, 4 s elapsed, "
         "time left ?"},
        {starting, "flow: iteration 180 of 3000, 4 s elapsed, about 12 s left"},
        {morph, "morphology: round 3 of 14, 0.5 rounds/s, 2 min 10 s elapsed, about 22 s left"},
        {first, "first field: 1 s elapsed"},
    };
    for (const auto& [s, text] : rows) EXPECT_EQ(tarno::progressText(s), text);
}

TEST(ProgressText, NoticesAreTheMessagesThatMatter) {
    const std::pair<const char*, bool> rows[] = {
        {"have written result file  ", true},
        {"cannot open file 'conres' ", true},
        {"Solution diverged  ", true},
        {"Solution converged  ", true},
        {"Error in continuity  ", true},
        {"Sediment state refused", true},
        {"bed changed far beyond max. (F 8 = 4.94066e-324)", true},
        {"result file not written: the computation diverged", true},
        {"ap(3,4,5,1) is zero", true},
        {"182 ResMax: 3.20e-02 for eq: 4", false},
        {"i=36,rad= 3.501,v= 0.286", false},
        {"zvel[2][2][2]: 1.00e-03", false},
        {"In coeffe_setup2", false},
        {" TDMA solver ", false},
        {"error=5.463858e-07", false},
        {"Error: 1.000000e-04", false},
        {"TimeStep: 120.000000 iter: 3", false},
    };
    for (const auto& [text, notice] : rows) EXPECT_EQ(tarno::isNotice(text), notice) << text;
}

// A pipe gets a plain line now and then and the notices; every line says
// what it is.
TEST(ProgressBinary, PipedRunPrintsFewPlainLines) {
    TempDir quiet, verbose;
    copyExample("channel", quiet.path());
    copyExample("channel", verbose.path());
    const Outcome q = runTarno(quiet.path(), "--batch");
    const Outcome v = runTarno(verbose.path(), "--batch --verbose");
    ASSERT_EQ(q.code, 0) << q.err;
    ASSERT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(q.err.find('\r'), std::string::npos);
    EXPECT_EQ(q.err.find('\033'), std::string::npos);
    const std::vector<std::string> ql = lines(q.err), vl = lines(v.err);
    EXPECT_LT(ql.size() * 20, vl.size()) << q.err;
    // A progress line: a stage, then its figures, ending in the elapsed
    // time and the estimate ("... 4 s elapsed, about 12 s left").
    auto isProgress = [](const std::string& line) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos || colon == 0) return false;
        for (std::size_t n = 0; n < colon; ++n) {
            const char c = line[n];
            if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '-') return false;
        }
        const auto elapsed = line.find(" s elapsed");
        if (elapsed == std::string::npos || elapsed < colon) return false;
        const std::string tail = line.substr(elapsed + 10);
        return tail.empty() || tail == ", time left ?" ||
               (tail.rfind(", about ", 0) == 0 && tail.size() > 13 &&
                tail.compare(tail.size() - 5, 5, " left") == 0);
    };
    const std::string flowHead = "flow: iteration ", flowOf = " of 3000, residual ";
    int flowLines = 0;
    long lastIteration = 0;
    double lastResidual = 0.0;
    for (const std::string& line : ql) {
        EXPECT_TRUE(isProgress(line) || tarno::isNotice(line)) << line;
        if (line.rfind(flowHead, 0) != 0) continue;
        std::size_t used = 0;
        const long iteration = std::stol(line.substr(flowHead.size()), &used);
        const std::size_t at = flowHead.size() + used;
        if (line.compare(at, flowOf.size(), flowOf) != 0) continue;
        ++flowLines;
        lastIteration = iteration;
        lastResidual = std::stod(line.substr(at + flowOf.size()));
    }
    ASSERT_GE(flowLines, 2) << q.err;
    // The last flow line tells where the computation ended: the iteration
    // of the log's last residual line, converged.
    const std::string log = readFile(quiet.file("boogie"));
    EXPECT_EQ(lastIteration, count(log, "\nIter: ")) << q.err;
    EXPECT_LT(lastResidual, 1e-3) << q.err;
    // The messages a user needs stay whole lines.
    EXPECT_NE(q.err.find("\nhave written result file"), std::string::npos) << q.err;
    EXPECT_EQ(q.err.find("ResMax"), std::string::npos) << q.err;
    // Nothing of the computation changes.
    EXPECT_EQ(readFile(quiet.file("boogie")), readFile(verbose.file("boogie")));
    EXPECT_EQ(readFile(quiet.file("result")), readFile(verbose.file("result")));
}

// --verbose prints every status change: one ResMax line per outer iteration
// of the log.
TEST(ProgressBinary, VerboseKeepsEveryStatusLine) {
    TempDir d;
    copyExample("channel", d.path());
    const Outcome v = runTarno(d.path(), "--batch --verbose");
    ASSERT_EQ(v.code, 0) << v.err;
    const std::string log = readFile(d.file("boogie"));
    EXPECT_GT(count(log, "\nIter: "), 10);
    EXPECT_EQ(count(v.err, " ResMax: "), count(log, "\nIter: "));
    EXPECT_NE(v.err.find("1 ResMax: "), std::string::npos);
    EXPECT_NE(v.err.find(" Have read data file "), std::string::npos);
    EXPECT_EQ(v.err.find("s elapsed"), std::string::npos);
}

// Under a pseudo-terminal the line redraws in place and the notices stand
// on lines of their own.
TEST(ProgressBinary, TerminalRedrawsOneLine) {
    if (runIn("/", "command -v script").code != 0) GTEST_SKIP() << "no script(1)";
    TempDir d;
    copyExample("channel", d.path());
    const Outcome t = runIn(d.path(), "script -qec \"'" TARNO_BINARY "' --batch\" /dev/null");
    ASSERT_EQ(t.code, 0) << t.err;
    // script(1) gives the terminal's output on its standard output.
    const std::string& s = t.out;
    EXPECT_GE(count(s, "\rflow: iteration "), 1) << s;
    EXPECT_GE(count(s, "\033[K"), 2) << s;
    // A notice clears the line first and ends with a new line.
    EXPECT_NE(s.find("\r\033[Khave written result file"), std::string::npos) << s;
    // A progress text is always overdrawn or cleared, the last one too,
    // before anything else is printed.
    int texts = 0;
    for (std::size_t at = s.find("\033[K"); at != std::string::npos;
         at = s.find("\033[K", at + 1)) {
        if (at > 0 && s[at - 1] == '\r') continue;  // a clearing
        ++texts;
        EXPECT_EQ(s.substr(at + 3, 1), "\r") << s.substr(at > 80 ? at - 80 : 0, 120);
    }
    EXPECT_GE(texts, 2);
    EXPECT_EQ(s.find("ResMax"), std::string::npos);
}

// Two flow computations in a row are two stages on a pipe: each has its first
// line and a last one at its iteration limit.
TEST(ProgressBinary, EachFlowComputationHasItsFirstAndLastLine) {
    TempDir d;
    copyExample("channel", d.path());
    std::string control = readFile(d.file("control"));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\nF 2 W ", "\nF 2 WW"},
                                   {"\nK 1 3000 9000", "\nK 1 40 9000"}}) {
        const auto at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, from.size(), to);
    }
    tarno::test::writeFile(d.file("control"), control);
    const Outcome o = runTarno(d.path(), "--batch");
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(count(readFile(d.file("boogie")), "\nIter: 40,"), 2);
    EXPECT_EQ(count(o.err, "\nflow: iteration 1 of 40, residual "), 2) << o.err;
    EXPECT_EQ(count(o.err, "\nflow: iteration 40 of 40, residual "), 2) << o.err;
    EXPECT_EQ(count(o.err, "tarno: not converged after 40 iterations"), 2) << o.err;
}
