// Bed morphology: time steps, bed movement, grain sorting and "conres".

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "run/statusmonitor.h"
#include "sediment/sediment.h"
#include "support/sedimentbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::contains;
using tarno::test::countOf;
using tarno::test::exitCodeOf;
using tarno::test::fileExists;
using tarno::test::makeSedimentBox;
using tarno::test::noExit;
using tarno::test::readFile;
using tarno::test::SedimentBox;
using tarno::test::TempDir;

namespace {

// A channel whose inflow carries class 1 at 1e-3 over a bed of equilibrium
// concentration 2e-4 per class; bed fractions as given (one per class). In
// dir when given (the bed morphology writes "conres"); else the log is kept
// in memory.
void makeBed(Model& m, const std::vector<double>& fractions, const std::string& dir = "") {
    SedimentBox b;
    b.X = 10;
    b.L = static_cast<int>(fractions.size());
    if (dir.empty())
        makeSedimentBox(m, b);
    else
        makeSedimentBox(m, dir, b);
    const int L = b.L;
    for (int l = 1; l <= L; ++l) {
        m.input.fallvelo[l] = 0.01 * l;
        m.input.gsize[l] = 0.0002 * l;
    }
    for (int i = 0; i <= m.grid.xnumber + 1; ++i)
        for (int j = 0; j <= m.grid.ynumber + 1; ++j)
            for (int l = 1; l <= L; ++l) {
                m.sediment.bedgrain(i, j, l) = fractions[l - 1];
                m.sediment.conc(i, j, 0, l) = 2e-4;
                m.sediment.conc(i, j, 2, l) = m.sediment.conc(i, j, 1, l) = 2e-4 * fractions[l - 1];
            }
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) m.sediment.conc(1, j, k, 1) = 1e-3;
    coeffe_setup(m);
    coeffe_setup2(m);
}

}  // namespace

TEST(Morphology, OneOuterIterationOnlyWritesTheField) {
    TempDir d;
    Model m;
    makeBed(m, {0.6, 0.4}, d.path());
    m.input.iter_morph = 1;
    m.sediment.BedMove(3, 3) = 5.0;  // left from an earlier call
    morphology(m);
    EXPECT_EQ(m.sediment.stime, 0.0);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            EXPECT_EQ(m.sediment.BedMove(i, j), 0.0);
            EXPECT_EQ(m.sediment.bedlevchange(i, j, 0), 0.0);
            EXPECT_EQ(m.sediment.bedgrain(i, j, 1), 0.6);
        }
    const std::string log = readFile(d.file("boogie"));
    EXPECT_TRUE(contains(log, "DeltaDepth = 0.000400 \n"));
    EXPECT_TRUE(contains(log, "Max bedelvchange not reached\n"));
    EXPECT_TRUE(contains(log, "Have written concentration to file 'conres'\n"));
    EXPECT_FALSE(contains(log, "Trap efficiency"));
    // Every class, column and water level, in this nesting.
    const std::string conres = readFile(d.file("conres"));
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    EXPECT_EQ(countOf(conres, "\n"), 2 * (X + 1) * (Y + 1) * (Z - 1));
    std::istringstream in(conres);
    int l, i, j, k;
    double c;
    in >> l >> i >> j >> k >> c;
    EXPECT_EQ(l, 1);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 1);
    EXPECT_EQ(k, 2);
    EXPECT_TRUE(contains(conres, "1 1 3 2 1.000000e-03\n"));
    EXPECT_TRUE(contains(conres, "2 4 3 2 8.000000e-05\n"));
    EXPECT_DOUBLE_EQ(m.sediment.conc(4, 3, 2, 0), 1.2e-4 + 8e-5);
}

TEST(Morphology, OneClassKeepsItsFractionWhileTheBedMoves) {
    TempDir d;
    Model m;
    makeBed(m, {0.7}, d.path());
    m.input.FlagLegacySediment = 1;  // the held bed cell of the legacy formulation
    m.input.iter_morph = 3;
    morphology(m);
    double moved = 0.0;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            EXPECT_EQ(m.sediment.bedgrain(i, j, 1), 0.7);
            EXPECT_EQ(m.sediment.bedlevchange(i, j, 0), m.sediment.BedMove(i, j));
            moved = std::max(moved, m.sediment.BedMove(i, j));
        }
    // The inflow brings more than the bed keeps in suspension: deposits.
    EXPECT_GT(moved, 0.0);
    EXPECT_GT(m.sediment.stime, 0.0);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_EQ(countOf(log, " l=1: FluxI1: "), 2);
    EXPECT_TRUE(contains(log, "BedMove(2,3) = "));
    EXPECT_TRUE(contains(log, "Global Timestep: "));
}

TEST(Morphology, SortingKeepsFractionsBetweenZeroAndOne) {
    TempDir d;
    Model m;
    makeBed(m, {0.5, 0.3, 0.2}, d.path());
    m.input.iter_morph = 4;
    morphology(m);
    bool changed = false;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            double sum = 0.0;
            for (int l = 1; l <= 3; ++l) {
                const double b = m.sediment.bedgrain(i, j, l);
                EXPECT_GE(b, 0.0);
                EXPECT_LE(b, 1.0);
                sum += b;
            }
            EXPECT_NEAR(sum, 1.0, 1e-9);
            if (std::fabs(m.sediment.bedgrain(i, j, 1) - 0.5) > 1e-6) changed = true;
        }
    // The fine class arriving from upstream enriches the bed.
    EXPECT_TRUE(changed);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k)
                ASSERT_DOUBLE_EQ(m.sediment.conc(i, j, k, 0), m.sediment.conc(i, j, k, 1) +
                                                                  m.sediment.conc(i, j, k, 2) +
                                                                  m.sediment.conc(i, j, k, 3));
}

TEST(Morphology, MovementLimitEndsTheRunAndNamesTheColumn) {
    TempDir d;
    Model m;
    makeBed(m, {1.0}, d.path());
    m.input.iter_morph = 15;
    m.input.MaxBedChange = 1e-7;
    morphology(m);
    const std::string log = readFile(d.file("boogie"));
    EXPECT_EQ(countOf(log, " l=1: FluxI1: "), 1);
    EXPECT_TRUE(contains(log, "Max bedlevchange = "));
    EXPECT_TRUE(contains(log, "for i= "));
    EXPECT_FALSE(contains(log, "Max bedelvchange not reached"));
}

TEST(Morphology, FailuresOfFilesAndClassCount) {
    {
        TempDir d;
        Model m;
        installStatusMonitor(m.runtime);
        makeBed(m, {1.0}, d.path());
        m.input.iter_morph = 1;
        std::filesystem::create_directory(d.file("conres"));
        std::filesystem::create_directory(d.file("conres.tmp"));
        morphology(m);
        EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'conres' ");
        EXPECT_FALSE(contains(readFile(d.file("boogie")), "Have written concentration"));
        // The batch learns of it: the run's output failure, with the reason.
        EXPECT_TRUE(contains(readFile(d.file("boogie")),
                             " Error in writing file 'conres': a folder of that name is in the "
                             "way\n"));
        EXPECT_EQ(m.runtime.outcome.exitCode(), code(ExitCode::Output));
    }
    {
        Model m;
        installStatusMonitor(m.runtime);
        makeBed(m, {1.0});
        m.grid.lnumber = 20;  // refused before any array is touched
        EXPECT_EQ(exitCodeOf([&] { morphology(m); }), 1);
        EXPECT_TRUE(contains(m.runtime.log.text(), "Error- Increase nsm in kvtmorp\n"));
    }
}

// A stop signal or the closing program, noticed between two bed steps: the
// run ends at the next step, inside its first round, and writes neither
// "conres" nor the end of the run to the log; in both formulations.
TEST(Morphology, AStopEndsTheRunBetweenTwoBedSteps) {
    struct Case {
        const char* name;
        int legacy;
        bool closing;
        const char* why;
    };
    const Case cases[] = {{"balanced, signal", 0, false, "stop signal"},
                          {"balanced, closing", 0, true, "program closing"},
                          {"legacy, signal", 1, false, "stop signal"},
                          {"legacy, closing", 1, true, "program closing"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        makeBed(m, {0.6, 0.4}, d.path());
        m.input.FlagLegacySediment = c.legacy;
        m.input.iter_morph = 10;
        // Safe points: the start of round 1, then its bed steps 1, 2, ...;
        // the stop comes during the second step.
        int points = 0;
        m.runtime.safePointHook = [&, &mm = m]() {
            if (++points < 3) return;
            if (c.closing)
                mm.runtime.stopRequested = 1;
            else
                mm.runtime.stopSignal = 15;
        };
        EXPECT_EQ(morphology(m), MorphologyEnd::Stopped);
        EXPECT_EQ(points, 3);
        EXPECT_GT(m.sediment.stime, 0.0);  // two steps were taken
        const std::string log = readFile(d.file("boogie"));
        EXPECT_TRUE(contains(log, std::string("Bed morphology stopped in round 1: ") + c.why +
                                      "; no 'conres' from this run\n"))
            << log;
        EXPECT_FALSE(contains(log, "Timestep = "));  // the round did not end
        EXPECT_FALSE(contains(log, "Global Timestep"));
        EXPECT_FALSE(fileExists(d.file("conres")));
    }
    // Without a stop the same run goes through all its rounds.
    TempDir d;
    Model m;
    makeBed(m, {0.6, 0.4}, d.path());
    m.input.iter_morph = 10;
    EXPECT_EQ(morphology(m), MorphologyEnd::Finished);
    EXPECT_TRUE(fileExists(d.file("conres")));
}
