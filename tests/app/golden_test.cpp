// Fresh batch runs of the examples against their checked-in results. The
// fields must agree to 1e-4 of each quantity's largest magnitude: a different
// summation order moves converged fields by far less, a change of the
// discretisation, the wall laws or the coupling by far more. The iteration
// count may move by 2 %, the monitor cell must stay the same.
// tools/regenerate-golden.sh rewrites them when a change of results is meant.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::copyExample;
using tarno::test::readFile;
using tarno::test::TempDir;

namespace {

// Each example is run in a temporary copy. The result file it writes and the last monitor lines of
// its boogie log then go through the same two parsers as the stored result and lastlines. Cells
// are matched by their three indices, not by their order in the file. The scales taken from the
// stored cells serve the monitor velocities as well.
constexpr double kFieldTolerance = 1e-4;  // of the largest magnitude of a quantity
constexpr double kIterTolerance = 0.02;

using Key = std::tuple<int, int, int>;
using Values = std::array<double, 9>;

struct ResultFile {
    // Stays -1 when no header line with an iteration count is found.
    long iter = -1;
    std::map<Key, Values> cells;
};

ResultFile parseResult(const std::string& text) {
    ResultFile r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Resultat fra", 0) == 0) {
            const auto p = line.find("iter =");
            // The 6 skips "iter =" itself; stol passes over blanks before the number.
            if (p != std::string::npos) r.iter = std::stol(line.substr(p + 6));
        } else if (line.rfind("D ", 0) == 0) {
            std::istringstream l(line.substr(2));
            int i = 0, j = 0, k = 0;
            Values v{};
            l >> i >> j >> k;
            for (double& x : v) l >> x;
            // A line without three indices and nine readable values is dropped, which later shows
            // as a different cell count.
            if (l) r.cells[{i, j, k}] = v;
        }
    }
    return r;
}

struct Monitor {
    long iter = -1;
    int i = 0, j = 0, k = 0;
    double u = 0, v = 0, w = 0;
};

Monitor parseLastLines(const std::string& text) {
    Monitor m;
    std::sscanf(text.c_str(), "Iter: %ld", &m.iter);
    const auto p = text.find("U,V,W(");
    if (p != std::string::npos)
        std::sscanf(text.c_str() + p, "U,V,W(%d,%d,%d): %lf %lf %lf", &m.i, &m.j, &m.k, &m.u, &m.v,
                    &m.w);
    return m;
}

// The log may hold many such lines, and each match overwrites the one before, so the last of each
// kind remains. Iter goes first because parseLastLines matches it at the very start of the text.
std::string lastLinesOf(const std::string& log) {
    std::string iter, cont, line;
    std::istringstream in(log);
    while (std::getline(in, line)) {
        if (line.rfind("Iter: ", 0) == 0) iter = line;
        if (line.rfind("Cont: ", 0) == 0) cont = line;
    }
    return iter + "\n" + cont + "\n";
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, FreshRunMatchesTheCheckedInResult) {
    const std::string name = GetParam();
    const std::string golden = std::string(TARNO_GOLDEN) + "/" + name;
    TempDir d;
    copyExample(name, d.path());
    ASSERT_EQ(tarno::test::runTarno(d.path(), "--batch").code, 0) << name;

    const ResultFile want = parseResult(readFile(golden + "/result"));
    const ResultFile got = parseResult(readFile(d.file("result")));
    ASSERT_FALSE(want.cells.empty()) << golden;
    // Equal counts, together with finding each stored key below, mean that both runs have the same
    // set of cells.
    ASSERT_EQ(got.cells.size(), want.cells.size());
    // The extra 1 leaves room for short runs: 200 stored iterations allow 0.02 * 200 + 1 = 5
    // either way.
    EXPECT_NEAR(got.iter, want.iter, kIterTolerance * want.iter + 1);

    Values scale{};
    for (const auto& [key, v] : want.cells)
        for (std::size_t c = 0; c < v.size(); ++c) scale[c] = std::max(scale[c], std::fabs(v[c]));
    int reported = 0;
    for (const auto& [key, v] : want.cells) {
        const auto it = got.cells.find(key);
        ASSERT_NE(it, got.cells.end());
        for (std::size_t c = 0; c < v.size(); ++c) {
            // A quantity whose largest stored magnitude is 2.5 may differ by 2.5e-4; one that is
            // zero throughout keeps a tiny positive tolerance.
            const double tol = kFieldTolerance * scale[c] + 1e-300;
            // The count rises only for values that are off. The first ten get a message, the rest
            // are only counted for the total below.
            if (std::fabs(it->second[c] - v[c]) > tol && reported++ < 10)
                ADD_FAILURE() << name << " cell (" << std::get<0>(key) << "," << std::get<1>(key)
                              << "," << std::get<2>(key) << ") value " << c << ": " << it->second[c]
                              << " against " << v[c];
        }
    }
    EXPECT_EQ(reported, 0) << reported << " values off";

    const Monitor wantM = parseLastLines(readFile(golden + "/lastlines"));
    const Monitor gotM = parseLastLines(lastLinesOf(readFile(d.file("boogie"))));
    EXPECT_NEAR(gotM.iter, wantM.iter, kIterTolerance * wantM.iter + 1);
    EXPECT_EQ(std::make_tuple(gotM.i, gotM.j, gotM.k), std::make_tuple(wantM.i, wantM.j, wantM.k));
    // All three velocity components are judged by the largest first value of the cells, so a small
    // v or w is not held to its own size.
    const double uScale = scale[0];
    EXPECT_NEAR(gotM.u, wantM.u, kFieldTolerance * uScale);
    EXPECT_NEAR(gotM.v, wantM.v, kFieldTolerance * uScale);
    EXPECT_NEAR(gotM.w, wantM.w, kFieldTolerance * uScale);
}

INSTANTIATE_TEST_SUITE_P(Examples, Golden,
                         ::testing::Values("channel", "tunnel", "sandtrap", "multiblock"));

}  // namespace
