// What an engineer reads at the end of a sediment run: the summary on
// standard output and in the log, and one row per round and class in
// "sediment.csv", consistent with the budget lines of the log.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/budgetlines.h"
#include "support/runbinary.h"
#include "support/testutil.h"

namespace tarno::test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(SedimentReport, SummaryAndRoundsOfTheSandTrap) {
    TempDir d;
    copyExample("sandtrap-sediment", d.path());
    writeFile(d.file("result"), readFile(std::string(TARNO_GOLDEN) + "/sandtrap/result"));
    const Outcome o = runTarno(d.path(), "--batch");
    ASSERT_EQ(o.code, 0) << o.err;

    // The log's budget lines, in order: round after round, class after class.
    const std::vector<BudgetLine> log = budgetLines(readFile(d.file("boogie")));
    ASSERT_EQ(log.size() % 3, 0u);
    const int rounds = static_cast<int>(log.size() / 3);
    ASSERT_GT(rounds, 1);

    // sediment.csv: a heading, then one row per round and class.
    const std::vector<std::string> csv = lines(readFile(d.file("sediment.csv")));
    ASSERT_EQ(csv.size(), log.size() + 1);
    EXPECT_EQ(csv[0].rfind("round,class,grain_size,fall_velocity,inflow,outflow,side_outflow,"
                           "trapped,trap_efficiency,duration,bed_volume_change,deposit_mass,"
                           "largest_bed_change",
                           0),
              0u);
    for (std::size_t n = 0; n < log.size(); ++n) {
        int round = 0, l = 0;
        double d50 = 0, w = 0, in = 0, out = 0, side = 0, trapped = 0, eff = 0, dur = 0, vol = 0,
               mass = 0, largest = 0;
        ASSERT_EQ(std::sscanf(csv[n + 1].c_str(),
                              "%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &round, &l, &d50,
                              &w, &in, &out, &side, &trapped, &eff, &dur, &vol, &mass, &largest),
                  13)
            << csv[n + 1];
        EXPECT_EQ(round, static_cast<int>(n / 3) + 1);
        EXPECT_EQ(l, log[n].l);
        EXPECT_NEAR(in, log[n].in, 1e-5 * std::fabs(log[n].in) + 1e-12);
        EXPECT_NEAR(trapped, log[n].trapped, 1e-5 * std::fabs(log[n].trapped) + 1e-12);
        EXPECT_NEAR(eff, trapped / in, 1e-7);
        EXPECT_GT(dur, 0.0);
        // The bed takes, over the round, what the budget says it traps.
        EXPECT_NEAR(mass, trapped * dur, 1e-6 * std::fabs(trapped * dur) + 1e-9);
        EXPECT_NEAR(mass, vol * 2650.0 / 1.36, 1e-6 * std::fabs(mass) + 1e-9);
    }

    // The summary: the first and the last round of each class, on standard
    // output and in the log.
    for (const std::string& text : {o.out, readFile(d.file("boogie"))}) {
        ASSERT_TRUE(contains(text, "Sediment summary (kg/s)")) << text;
        ASSERT_TRUE(contains(text, "Deposit bulk density 1948.5 kg/m3 (porosity 0.265)"));
    }
    int rows = 0;
    for (const std::string& s : lines(o.out)) {
        int l = 0, round = 0;
        double size = 0, fall = 0, in = 0, out = 0, side = 0, trapped = 0, eff = 0;
        if (std::sscanf(s.c_str(), " %d %lf %lf %d %lf %lf %lf %lf %lf", &l, &size, &fall, &round,
                        &in, &out, &side, &trapped, &eff) != 9)
            continue;
        ++rows;
        EXPECT_TRUE(round == 1 || round == rounds) << s;
        const BudgetLine& b = log[static_cast<std::size_t>((round - 1) * 3 + (l - 1))];
        EXPECT_NEAR(trapped, b.trapped, 1e-3 * std::fabs(b.trapped) + 1e-9) << s;
        EXPECT_NEAR(eff, 100.0 * b.trapped / b.in, 0.01) << s;
    }
    EXPECT_EQ(rows, 6);
}

}  // namespace
}  // namespace tarno::test
