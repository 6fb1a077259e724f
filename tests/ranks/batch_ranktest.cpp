// Whole runs of the program on ranks (mpirun), against the same case on one
// process: the program started as a user starts it, the fields compared
// from the "result" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ranks/mpirun.h"
#include "support/ductcase.h"
#include "support/runbinary.h"
#include "support/testutil.h"

namespace tarno {
namespace {

// The cell records of a result file: i, j, k and the nine columns
// u v w k epsilon f1 f2 f3 p.
struct Field {
    std::map<std::array<int, 3>, std::array<double, 9>> cells;
    int X = 0, Y = 0, Z = 0;
};

Field readResult(const std::string& path) {
    Field f;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "C") s >> f.X >> f.Y >> f.Z;
        if (tag != "D") continue;
        std::array<int, 3> at{};
        std::array<double, 9> v{};
        s >> at[0] >> at[1] >> at[2];
        for (double& x : v) s >> x;
        f.cells[at] = v;
    }
    return f;
}

int iterations(const std::string& boogie) {
    std::ifstream in(boogie);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind("Iter:", 0) == 0) ++n;
    return n;
}

using test::mpirun;

// The field of a run on ranks agrees with one process's within the
// convergence tolerance: velocities within 1e-4 of the largest, the pressure
// drop and every section's discharge within 0.1 %, outer iterations within
// 5 %.
void expectSameField(const Field& one, const Field& ranks, int itOne, int itRanks) {
    ASSERT_FALSE(one.cells.empty());
    ASSERT_EQ(one.cells.size(), ranks.cells.size());
    double largest = 0.0, worst = 0.0;
    std::map<int, double> qOne, qRanks, pOne, pRanks, nOne;
    for (const auto& [at, v] : one.cells) {
        const auto& w = ranks.cells.at(at);
        const bool inside = at[0] >= 2 && at[0] <= one.X && at[1] >= 2 && at[1] <= one.Y &&
                            at[2] >= 2 && at[2] <= one.Z;
        if (!inside) continue;
        for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::fabs(v[c]));
            worst = std::max(worst, std::fabs(v[c] - w[c]));
        }
        qOne[at[0]] += v[5];
        qRanks[at[0]] += w[5];
        pOne[at[0]] += v[8];
        pRanks[at[0]] += w[8];
        nOne[at[0]] += 1.0;
    }
    EXPECT_LT(worst, 1e-4 * largest) << "velocities differ by " << worst << " of " << largest;
    for (const auto& [i, q] : qOne)
        EXPECT_NEAR(qRanks[i], q, 1e-3 * std::fabs(q)) << "discharge of section " << i;
    const int first = qOne.begin()->first, last = qOne.rbegin()->first;
    const double dropOne = (pOne[first] - pOne[last]) / nOne[first];
    const double dropRanks = (pRanks[first] - pRanks[last]) / nOne[first];
    EXPECT_NEAR(dropRanks, dropOne, 1e-3 * std::fabs(dropOne)) << "pressure drop";
    EXPECT_LE(std::abs(itRanks - itOne), std::max(1, itOne / 20)) << itOne << " vs " << itRanks;
}

TEST(BatchOnRanks, TheFastDuctGivesTheFieldOfOneProcess) {
    struct Run {
        int ranks;
        const char* extra;
    };
    struct Case {
        const char* what;
        const char* control;  // data sets beside the duct's own
        std::vector<Run> runs;
    };
    // Three ranks once more over TCP alone: nothing may lean on shared memory.
    const Case cases[] = {
        {"duct", "", {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {3, "--mca btl tcp,self"}}},
        {"duct through openings at both ends",
         "G 7 0 1 2 11 2 9 0 0 5 1 0 0\nG 7 1 -1 2 11 2 9 0 0 5 1 0 0\n",
         {{3, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir one;
        test::writeDuctCase(one.path(), 40, 10, 8, true, c.control);
        const test::Outcome ref = test::runTarno(one.path(), "--batch --threads 1");
        ASSERT_EQ(ref.code, 0) << ref.err;
        const Field reference = readResult(one.path() + "/result");
        const int itOne = iterations(one.path() + "/boogie");
        for (const Run& r : c.runs) {
            SCOPED_TRACE(std::to_string(r.ranks) + " ranks " + r.extra);
            test::TempDir d;
            test::writeDuctCase(d.path(), 40, 10, 8, true, c.control);
            const test::Outcome o = test::runIn(d.path(), mpirun(r.ranks, r.extra, "--batch"));
            ASSERT_EQ(o.code, 0) << o.err;
            // One log, written by rank 0, with the cut it made.
            const std::string log = test::readFile(d.path() + "/boogie");
            if (r.ranks > 1) {
                EXPECT_NE(log.find("Ranks: " + std::to_string(r.ranks)), std::string::npos);
            }
            expectSameField(reference, readResult(d.path() + "/result"), itOne,
                            iterations(d.path() + "/boogie"));
            EXPECT_FALSE(test::readFile(d.path() + "/residuals.csv").empty());
        }
    }
}

// The side intake with the fast coupling, on 1 to 4 ranks: its joint links
// sections 12-19 of the channel with section 32, the branch's first, which
// lie on different ranks from 2 ranks on (2-24 | 25-45 and 2-16 | 17-31 |
// 32-45 for 2 and 3). Besides
// the checks of the duct, the split between the blocks: the water through
// the joint within 0.5 % of one process's.
TEST(BatchOnRanks, TheSideIntakeWithItsJointAcrossRanksGivesTheFieldOfOneProcess) {
    auto setUp = [](const std::string& dir) {
        test::copyExample("multiblock", dir);
        std::ofstream(dir + "/control", std::ios::app) << "K 12 1\n";
    };
    auto jointFlux = [](const Field& f) {
        double q = 0.0;
        for (const auto& [at, v] : f.cells)
            if (at[1] == 1 && at[0] >= 2 && at[0] <= f.X && at[2] >= 2 && at[2] <= f.Z) q += v[6];
        return q;
    };
    test::TempDir one;
    setUp(one.path());
    ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
    const Field reference = readResult(one.path() + "/result");
    const double through = jointFlux(reference);
    ASSERT_GT(std::fabs(through), 0.0);
    for (int ranks : {1, 2, 3, 4}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        test::TempDir d;
        setUp(d.path());
        const test::Outcome o = test::runIn(d.path(), mpirun(ranks, "", "--batch"));
        ASSERT_EQ(o.code, 0) << o.err;
        const Field got = readResult(d.path() + "/result");
        expectSameField(reference, got, iterations(one.path() + "/boogie"),
                        iterations(d.path() + "/boogie"));
        EXPECT_NEAR(jointFlux(got), through, 5e-3 * std::fabs(through));
    }
}

// After each stage the ranks exchange the ghost planes of the fields that
// stage changed alone. The check of the exchanges (TARNO_CHECK_EXCHANGES)
// makes the whole exchange after each of them too and counts the ghost
// planes it found stale: none, on the duct, the sand trap (walls, blocked
// cells), the tunnel, the side intake (joints) and the channel with the
// second-order scheme, on 3 ranks.
TEST(BatchOnRanks, EachStageExchangesEveryFieldItChanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sandtrap", "K 12 1\n"},
        {"tunnel", "K 12 1\n"},
        {"multiblock", "K 12 1\n"},
        {"channel", "K 12 1\nK 6 1 1 1 0 0 0\n"},
    };
    for (const auto& [example, extra] : cases) {
        SCOPED_TRACE(example + " " + extra);
        test::TempDir d;
        test::copyExample(example, d.path());
        std::ofstream(d.path() + "/control", std::ios::app) << extra;
        const test::Outcome o =
            test::runIn(d.path(), "TARNO_CHECK_EXCHANGES=1 " +
                                      mpirun(3, "-x TARNO_CHECK_EXCHANGES", "--batch --threads 1"));
        ASSERT_EQ(o.code, 0) << o.err;
        const std::string log = test::readFile(d.path() + "/boogie");
        const std::size_t at = log.find("Exchange check: ");
        ASSERT_NE(at, std::string::npos);
        double checked = 0, ranks = 0, stale = -1;
        ASSERT_EQ(std::sscanf(log.c_str() + at,
                              "Exchange check: %lf exchanges on %lf ranks, %lf ghost planes stale",
                              &checked, &ranks, &stale),
                  3);
        EXPECT_GT(checked, 0.0);
        EXPECT_EQ(ranks, 3.0);
        EXPECT_EQ(stale, 0.0) << log.substr(at, 400);
    }
    test::TempDir duct;
    test::writeDuctCase(duct.path(), 60, 10, 8, true);
    const test::Outcome o =
        test::runIn(duct.path(), "TARNO_CHECK_EXCHANGES=1 " +
                                     mpirun(3, "-x TARNO_CHECK_EXCHANGES", "--batch --threads 1"));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(
        test::readFile(duct.path() + "/boogie").find("exchanges on 3 ranks, 0 ghost planes stale"),
        std::string::npos);
}

// The second-order scheme (K 6) with the fast coupling: each rank sweeps its
// own sections of the thirteen-point system, the neighbours' two planes on
// either side held between the exchanges; the channel on 2 ranks converges
// to the field of one process.
TEST(BatchOnRanks, TheSecondOrderSchemeGivesTheFieldOfOneProcess) {
    test::TempDir one, ranks;
    for (const test::TempDir* d : {&one, &ranks}) {
        test::copyExample("channel", d->path());
        std::ofstream(d->path() + "/control", std::ios::app) << "K 12 1\nK 6 1 1 1 0 0 0\n";
    }
    ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
    const test::Outcome o = test::runIn(ranks.path(), mpirun(2, "", "--batch"));
    ASSERT_EQ(o.code, 0) << o.err;
    expectSameField(readResult(one.path() + "/result"), readResult(ranks.path() + "/result"),
                    iterations(one.path() + "/boogie"), iterations(ranks.path() + "/boogie"));
}

// The share of the model's arrays each rank held, from rank q's line
// "Ranks: rank q held at most A MB, B MB of it in the model's arrays (of C
// MB)" in rank 0's log: B / C per rank, empty when a line is missing. The
// flow writes these lines at its end, the morphology at its end; `last`
// takes the log's last ones.
std::vector<double> arrayShares(const std::string& log, int ranks, bool last = false) {
    std::vector<double> out;
    for (int q = 0; q < ranks; ++q) {
        const std::string head = "Ranks: rank " + std::to_string(q) + " held at most ";
        const std::size_t at = last ? log.rfind(head) : log.find(head);
        if (at == std::string::npos) return {};
        double held = 0, arrays = 0, all = 0;
        if (std::sscanf(log.c_str() + at + head.size(),
                        "%lf MB, %lf MB of it in the model's arrays (of %lf MB)", &held, &arrays,
                        &all) != 3 ||
            all <= 0)
            return {};
        out.push_back(arrays / all);
    }
    return out;
}

// After a run on 3 ranks (the log in dir), each rank past the first holds
// clearly less of the arrays than rank 0, which keeps the whole model.
void expectRanksPastTheFirstHoldLess(const std::string& dir) {
    const std::vector<double> share = arrayShares(test::readFile(dir + "/boogie"), 3, true);
    ASSERT_EQ(share.size(), 3u);
    for (int q = 1; q < 3; ++q) EXPECT_LT(share[q], 0.8 * share[0]) << "rank " << q;
}

// Each rank holds the arrays of its slab alone, rank 0 the whole model (it
// writes the files), and the field is still that of one process. The duct
// of 120 sections on 4 ranks: slabs of 30 sections, which with their ghosts
// and the grid's ends are 44 of the grid's 122 planes (the sediment's
// arrays stay whole).
TEST(BatchOnRanks, EachRankHoldsTheArraysOfItsSlab) {
    test::TempDir one, d;
    test::writeDuctCase(one.path(), 120, 10, 8, true);
    test::writeDuctCase(d.path(), 120, 10, 8, true);
    ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
    const test::Outcome o = test::runIn(d.path(), mpirun(4, "", "--batch"));
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<double> share = arrayShares(test::readFile(d.path() + "/boogie"), 4);
    ASSERT_EQ(share.size(), 4u);
    for (int q = 1; q < 4; ++q) {
        SCOPED_TRACE("rank " + std::to_string(q));
        EXPECT_LT(share[q], 0.6);
        EXPECT_LT(share[q], 0.7 * share[0]);
    }
    expectSameField(readResult(one.path() + "/result"), readResult(d.path() + "/result"),
                    iterations(one.path() + "/boogie"), iterations(d.path() + "/boogie"));
}

// Threads inside the ranks change nothing: 2 ranks of 3 threads write the
// result of 2 ranks of one thread, byte for byte.
TEST(BatchOnRanks, ThreadsInsideTheRanksKeepTheResult) {
    test::TempDir one, three;
    for (const test::TempDir* d : {&one, &three}) test::writeDuctCase(d->path(), 80, 20, 16, true);
    const test::Outcome a = test::runIn(one.path(), mpirun(2, "", "--batch --threads 1"));
    ASSERT_EQ(a.code, 0) << a.err;
    const test::Outcome b = test::runIn(three.path(), mpirun(2, "", "--batch --threads 3"));
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string result = test::readFile(one.path() + "/result");
    EXPECT_FALSE(result.empty());
    EXPECT_EQ(result, test::readFile(three.path() + "/result"));
}

// The rows of "sediment.csv" (after its header), each split at the commas.
std::vector<std::vector<double>> sedimentRows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(test::readFile(path));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
        rows.push_back(row);
    }
    return rows;
}

// The sediment budget of a run on ranks agrees with one process's in every
// morphology round: outflow, side outflow and trapped load per class
// (kg/s, columns 5 to 7 of "sediment.csv") within 0.5 %.
void expectSameSediment(const std::string& one, const std::string& ranks) {
    const auto a = sedimentRows(one + "/sediment.csv");
    const auto b = sedimentRows(ranks + "/sediment.csv");
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(a[r].size(), b[r].size());
        for (std::size_t c = 5; c <= 7; ++c)
            EXPECT_NEAR(b[r][c], a[r][c], 5e-3 * std::fabs(a[r][c]) + 1e-12)
                << "round " << a[r][0] << ", class " << a[r][1] << ", column " << c;
    }
}

// The concentrations of "conres" ("l i j k c" lines): per class, the largest
// difference and the largest value.
std::map<int, std::pair<double, double>> concentrationDifference(const std::string& one,
                                                                 const std::string& ranks) {
    std::istringstream a(test::readFile(one)), b(test::readFile(ranks));
    std::map<int, std::pair<double, double>> out;
    int la = 0, lb = 0, ia = 0, ib = 0, ja = 0, jb = 0, ka = 0, kb = 0;
    double ca = 0, cb = 0;
    while (a >> la >> ia >> ja >> ka >> ca) {
        if (!(b >> lb >> ib >> jb >> kb >> cb) || la != lb || ia != ib || ja != jb || ka != kb) {
            out[-1] = {1.0, 0.0};  // the files do not list the same cells
            break;
        }
        auto& [diff, largest] = out[la];
        diff = std::max(diff, std::fabs(ca - cb));
        largest = std::max(largest, std::fabs(ca));
    }
    return out;
}

// The sediment letters on a field read back (R I S), in both formulations
// (the balanced one, and the legacy one of option L): the flow's file as
// it was read, the budget within 0.5 % and every concentration within 0.1 %
// of its class's largest. Each rank solves the concentrations of its
// slab, the neighbours' planes held between two exchanges, so the
// solutions agree within the solver's tolerance rather than bit for bit.
TEST(BatchOnRanks, TheSedimentRunOnAFieldReadBackAgreesWithOneProcess) {
    test::TempDir flow;
    test::copyExample("sandtrap", flow.path());
    ASSERT_EQ(test::runTarno(flow.path(), "--batch --threads 4").code, 0);
    for (const char* options : {"", "F 7 L       \n"}) {
        SCOPED_TRACE(*options ? "legacy formulation" : "balanced formulation");
        test::TempDir one, ranks;
        for (const test::TempDir* d : {&one, &ranks}) {
            test::copyExample("sandtrap-sediment", d->path());
            std::ofstream(d->path() + "/control", std::ios::app) << options;
            std::ofstream(d->path() + "/result", std::ios::binary)
                << test::readFile(flow.path() + "/result");
        }
        ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
        const test::Outcome o = test::runIn(ranks.path(), mpirun(3, "", "--batch"));
        ASSERT_EQ(o.code, 0) << o.err;
        const std::string result = test::readFile(one.path() + "/result");
        EXPECT_FALSE(result.empty());
        EXPECT_EQ(result, test::readFile(ranks.path() + "/result"));
        expectSameSediment(one.path(), ranks.path());
        const auto conc = concentrationDifference(one.path() + "/conres", ranks.path() + "/conres");
        ASSERT_EQ(conc.size(), 3u);
        for (const auto& [l, d] : conc)
            EXPECT_LE(d.first, 1e-3 * d.second) << "class " << l << " differs by " << d.first;
    }
}

// The side intake's sediment (W I S with the fast coupling) on 2, 3 and 4
// ranks, the joint across a rank boundary: the budget per class, and the
// load through the joint into the branch, within 0.5 %.
TEST(BatchOnRanks, TheSideIntakeSedimentCrossesTheJointAsOnOneProcess) {
    auto setUp = [](const std::string& dir) {
        test::copyExample("multiblock", dir);
        std::string control = test::readFile(dir + "/control");
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"G 1 46 9 8 0", "G 1 46 9 8 3"},
              {"F 2 W  ", "F 2 WIS"}}) {
            const std::size_t at = control.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            control.replace(at, from.size(), to);
        }
        std::ofstream(dir + "/control", std::ios::binary)
            << control
            << "K 12 1\nS 1 0.0001 0.008\nS 2 0.0002 0.022\nS 3 0.0005 0.072\nI 1 0.3\n"
               "I 2 0.3\nI 3 0.3\nN 1 1 0.3\nN 1 2 0.4\nN 1 3 0.3\nB 1 2 46 2 9\n"
               "F 4 0.8 15 0.02\n";
    };
    // The log's "l=L: out through joint 1: Q kg/s" lines, in order.
    auto throughJoint = [](const std::string& dir) {
        std::vector<double> q;
        std::istringstream in(test::readFile(dir + "/boogie"));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("out through joint 1: ");
            if (at != std::string::npos) q.push_back(std::stod(line.substr(at + 21)));
        }
        return q;
    };
    test::TempDir one;
    setUp(one.path());
    ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
    const std::vector<double> joint = throughJoint(one.path());
    ASSERT_FALSE(joint.empty());
    ASSERT_GT(joint[0], 1e-4);  // the finest class goes into the branch
    for (int ranks : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        test::TempDir d;
        setUp(d.path());
        const test::Outcome o = test::runIn(d.path(), mpirun(ranks, "", "--batch"));
        ASSERT_EQ(o.code, 0) << o.err;
        expectSameSediment(one.path(), d.path());
        const std::vector<double> got = throughJoint(d.path());
        ASSERT_EQ(got.size(), joint.size());
        for (std::size_t n = 0; n < joint.size(); ++n)
            EXPECT_NEAR(got[n], joint[n], 5e-3 * joint[n] + 1e-12) << "line " << n;
    }
}

// The sand trap's sediment case with the run letters `letters` in place of
// its R I S and the fast coupling, run on one process in `one` and on 3
// ranks in `ranks`.
void runSandTrap(const std::string& letters, const test::TempDir& one, const test::TempDir& ranks) {
    for (const test::TempDir* d : {&one, &ranks}) {
        test::copyExample("sandtrap-sediment", d->path());
        std::string control = test::readFile(d->path() + "/control");
        const std::size_t at = control.find("F 2 RIS");
        ASSERT_NE(at, std::string::npos);
        std::string run = "F 2 " + letters;
        run.resize(std::max<std::size_t>(run.size(), 7), ' ');
        control.replace(at, 7, run);
        std::ofstream(d->path() + "/control", std::ios::binary) << control << "K 12 1\n";
    }
    ASSERT_EQ(test::runTarno(one.path(), "--batch --threads 1").code, 0);
    const test::Outcome o = test::runIn(ranks.path(), mpirun(3, "", "--batch"));
    ASSERT_EQ(o.code, 0) << o.err;
}

// The bed moved on ranks (W I S B W): the bed log "loggfil" is written once,
// by rank 0, its moves within 0.5 % of the largest and its fractions as
// printed (three decimals) within one in the last place of one process's,
// and the flow on the moved bed that of one process. Every rank moves the
// planes it keeps: at the end a rank past the first still holds clearly
// less of the arrays than rank 0.
TEST(BatchOnRanks, TheBedMovedOnRanksIsLoggedOnceAndCarriesTheFlow) {
    test::TempDir one, ranks;
    ASSERT_NO_FATAL_FAILURE(runSandTrap("WISBW", one, ranks));
    ASSERT_NO_FATAL_FAILURE(expectRanksPastTheFirstHoldLess(ranks.path()));
    // The "a i j dz fractions..." records of the bed log.
    auto moves = [](const std::string& dir) {
        std::vector<std::vector<double>> out;
        std::istringstream in(test::readFile(dir + "/loggfil"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("a ", 0) != 0) continue;
            std::istringstream cells(line.substr(2));
            std::vector<double> row;
            for (double v = 0; cells >> v;) row.push_back(v);
            out.push_back(row);
        }
        return out;
    };
    const auto a = moves(one.path()), b = moves(ranks.path());
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    double largest = 0.0;
    for (const auto& r : a) largest = std::max(largest, std::fabs(r.at(2)));
    ASSERT_GT(largest, 0.0);
    for (std::size_t n = 0; n < a.size(); ++n) {
        ASSERT_EQ(a[n].size(), b[n].size());
        EXPECT_EQ(a[n][0], b[n][0]);
        EXPECT_EQ(a[n][1], b[n][1]);
        EXPECT_NEAR(b[n][2], a[n][2], 5e-3 * largest) << "column " << a[n][0] << " " << a[n][1];
        for (std::size_t c = 3; c < a[n].size(); ++c) EXPECT_NEAR(b[n][c], a[n][c], 1.5e-3);
    }
    expectSameField(readResult(one.path() + "/result"), readResult(ranks.path() + "/result"),
                    iterations(one.path() + "/boogie"), iterations(ranks.path() + "/boogie"));
}

// The flow on ranks and the sediment after it in the same run (W I S): the
// sand trap's load per class, trapped and passed, within 0.5 % of one
// process's in every morphology round.
TEST(BatchOnRanks, TheSedimentAfterTheFlowOnRanksTrapsWhatOneProcessTraps) {
    test::TempDir one, ranks;
    ASSERT_NO_FATAL_FAILURE(runSandTrap("WIS", one, ranks));
    // The sediment letters work each rank's slab.
    ASSERT_NO_FATAL_FAILURE(expectRanksPastTheFirstHoldLess(ranks.path()));
    expectSameSediment(one.path(), ranks.path());
}

// A rank killed in the middle of the outer iterations ends the run, and the
// result file of an earlier run stays as it was.
TEST(BatchOnRanks, ARankThatDiesEndsTheRunAndKeepsTheResult) {
    test::TempDir d;
    test::writeDuctCase(d.path(), 160, 40, 32, true);
    const std::string before = "the result of an earlier run\n";
    std::ofstream(d.path() + "/result", std::ios::binary) << before;
    // Rank 1 is killed three seconds into the run: after the start-up, some
    // seconds before the outer iterations converge.
    std::ofstream(d.path() + "/die.sh")
        << "if [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then (sleep 3; kill -9 $$) & fi\n"
           "exec '" TARNO_BINARY "' --batch --threads 1\n";
    const test::Outcome o = test::runIn(
        d.path(), "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 '" TARNO_MPIEXEC
                  "' -n 2 --oversubscribe sh die.sh");
    EXPECT_NE(o.code, 0);
    EXPECT_NE(test::readFile(d.path() + "/boogie").find("Iter: 1,"), std::string::npos);
    EXPECT_EQ(test::readFile(d.path() + "/result"), before);
}

TEST(BatchOnRanks, RefusesWhatDoesNotRunOnRanks) {
    struct Case {
        const char* what;
        int nx;
        bool fast;
        const char* args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"default coupling", 40, false, "--batch", 1,
         "On 2 ranks the flow needs the fast pressure coupling (K 12 1)"},
        {"too few sections", 12, true, "--batch", 1,
         "Too many ranks for the grid: 4 ranks need at least 16 cross-sections of cells (4 "
         "each); the grid has 12"},
        {"the window", 40, true, "", 2, "on MPI ranks the program runs with --batch only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir d;
        test::writeDuctCase(d.path(), c.nx, 10, 8, c.fast);
        const int ranks = c.nx == 12 ? 4 : 2;
        const test::Outcome o = test::runIn(d.path(), mpirun(ranks, "", c.args));
        EXPECT_EQ(o.code, c.code) << o.err;
        const std::string said = o.err + test::readFile(d.path() + "/boogie");
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(test::fileExists(d.path() + "/result"));
    }
}

}  // namespace
}  // namespace tarno
