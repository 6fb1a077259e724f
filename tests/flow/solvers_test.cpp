// Point Gauss-Seidel and line solver of the seven-point systems.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "support/boxgeometry.h"
#include "support/fieldloops.h"
#include "support/loglost.h"
#include "support/sevenpoint.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::copyOf;
using test::forAll;
using test::neighbour;
using test::Numbers;
using test::rhs;

// Parameter of the suite below. The value picks both the solver under test and, in the comparison
// test, the written-out reference it is held against, so a new solver needs a branch in each of
// those places. In run, any value other than GaussSeidel goes to WaterTDMA.
enum class Solver { GaussSeidel, TDMA };

void run(Solver s, Model& m) {
    if (s == Solver::GaussSeidel)
        WaterGaussSeidel(m, m.flow.kinen);
    else
        WaterTDMA(m, m.flow.kinen);
}

// The unknowns sit at 2..N in each direction. Index 1 and index N+1 hold boundary values, which
// the solvers read but must not write.
bool interior(const Model& m, int i, int j, int k) {
    return i >= 2 && i <= m.grid.xnumber && j >= 2 && j <= m.grid.ynumber && k >= 2 &&
           k <= m.grid.znumber;
}

// The solvers written out cell by cell, as plainly as possible, to hold the
// fast ones against: the order of the sweeps decides every iterate.
void referenceGaussSeidel(Model& m) {
    // A reference to the same array that rhs reads, so each new value is used at once by the cells
    // after it. Working on a copy would turn this into a Jacobi iteration with different iterates.
    Array3d& f = m.flow.kinen;
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    for (int it = 0; it < m.input.GaussIter; ++it) {
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k)
                    f(i, j, k) = rhs(m, m.flow.kinen, i, j, k) / m.scratch.wap(i, j, k);
        // The return sweep runs all three indices backwards. One pass of the outer loop is
        // therefore two sweeps, and information travels both ways through the box.
        for (int i = X; i >= 2; --i)
            for (int j = Y; j >= 2; --j)
                for (int k = Z; k >= 2; --k)
                    f(i, j, k) = rhs(m, m.flow.kinen, i, j, k) / m.scratch.wap(i, j, k);
    }
}

// One line: cell(n) maps a position to (i, j, k); lo/hi are the coefficient
// arrays along the line, b(n) the off-line terms; first and last the values
// beyond the ends.
template <class Cell, class B>
void referenceLine(Model& m, int N, Cell cell, const Array3d& lo, const Array3d& hi, B b,
                   double first, double last) {
    // Elimination leaves each cell as f(n) = P[n] * f(n+1) + Q[n]. With P[1] = 0 and Q[1] = first,
    // the general formula also serves n = 2 and brings in the value before the line. Example with
    // N = 2, wap = 4, lo = hi = 1, b = 0, first = 2, last = 6: P[2] = 0.25, Q[2] = 0.5, f = 0.25 *
    // 6 + 0.5 = 2, and indeed 4 * 2 = 2 + 6.
    std::vector<double> P(N + 2), Q(N + 2);
    P[1] = 0.0;
    Q[1] = first;
    for (int n = 2; n <= N; ++n) {
        const auto [i, j, k] = cell(n);
        // The 1e-20 keeps an exactly zero pivot from dividing by zero; beside the pivots of order
        // one used here it vanishes in rounding.
        const double d = m.scratch.wap(i, j, k) - lo(i, j, k) * P[n - 1] + 1e-20;
        P[n] = hi(i, j, k) / d;
        // b is evaluated for the whole line before the back substitution writes any cell. A joint
        // partner that lies on the line itself thus still gives its old value.
        Q[n] = (lo(i, j, k) * Q[n - 1] + b(i, j, k)) / d;
    }
    double next = last;
    for (int n = N; n >= 2; --n) {
        const auto [i, j, k] = cell(n);
        next = P[n] * next + Q[n];
        (m.flow.kinen)(i, j, k) = next;
    }
}

// Member order matters: referenceLine unpacks the result by position as i, j, k.
struct Idx {
    int i, j, k;
};

// Solves all i lines, then all j lines, then all k lines, each line from the newest values around
// it. The lambdas read the field through f while referenceLine writes it through m; both are the
// same array, so each line sees the lines solved before it.
void referenceTDMA(Model& m) {
    const Array3d& f = m.flow.kinen;
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    auto jm = [&](int i, int j, int k) { return neighbour(m, m.flow.kinen, i, j, k, 0, -1, 0); };
    auto jp = [&](int i, int j, int k) { return neighbour(m, m.flow.kinen, i, j, k, 0, 1, 0); };
    auto im = [&](int i, int j, int k) { return neighbour(m, m.flow.kinen, i, j, k, -1, 0, 0); };
    // Within an i line the lower neighbour is the grid cell n - 1, even where Pi1MultiBlock names
    // a partner. That partner enters through im when the j and k lines are solved.
    auto iLine = [&](int j, int k) {
        referenceLine(
            m, X,
            [&](int n) {
                return Idx{n, j, k};
            },
            m.scratch.ae, m.scratch.aw,
            [&](int i, int jj, int kk) {
                return m.scratch.as(i, jj, kk) * jm(i, jj, kk) +
                       m.scratch.an(i, jj, kk) * jp(i, jj, kk) +
                       m.scratch.wab(i, jj, kk) * f(i, jj, kk - 1) +
                       m.scratch.wat(i, jj, kk) * f(i, jj, kk + 1) + m.scratch.source(i, jj, kk);
            },
            f(1, j, k), f(X + 1, j, k));
    };
    auto jLine = [&](int i, int k) {
        // A joint at the far side replaces the value beyond the end of the line. The near end
        // keeps the layer j = 1; a partner there comes in through jm on the i and k lines.
        double last = f(i, Y + 1, k);
        if (m.input.MBNo > 0 && m.grid.Pj2MultiBlock(i, 0) != 0)
            last = f(m.grid.Pj2MultiBlock(i, 0), m.grid.Pj2MultiBlock(i, 1), k);
        referenceLine(
            m, Y,
            [&](int n) {
                return Idx{i, n, k};
            },
            m.scratch.as, m.scratch.an,
            [&](int ii, int jj, int kk) {
                return m.scratch.ae(ii, jj, kk) * im(ii, jj, kk) +
                       m.scratch.aw(ii, jj, kk) * f(ii + 1, jj, kk) +
                       m.scratch.wab(ii, jj, kk) * f(ii, jj, kk - 1) +
                       m.scratch.wat(ii, jj, kk) * f(ii, jj, kk + 1) + m.scratch.source(ii, jj, kk);
            },
            f(i, 1, k), last);
    };
    auto kLine = [&](int i, int j) {
        referenceLine(
            m, Z,
            [&](int n) {
                return Idx{i, j, n};
            },
            m.scratch.wab, m.scratch.wat,
            [&](int ii, int jj, int kk) {
                return m.scratch.ae(ii, jj, kk) * im(ii, jj, kk) +
                       m.scratch.aw(ii, jj, kk) * f(ii + 1, jj, kk) +
                       m.scratch.as(ii, jj, kk) * jm(ii, jj, kk) +
                       m.scratch.an(ii, jj, kk) * jp(ii, jj, kk) + m.scratch.source(ii, jj, kk);
            },
            f(i, j, 1), f(i, j, Z + 1));
    };
    // The way back starts at Y - 1 because line Y has just been solved. Planes with a higher k
    // still hold their old values at this point.
    for (int k = 2; k <= Z; ++k) {
        for (int j = 2; j <= Y; ++j) iLine(j, k);
        for (int j = Y - 1; j >= 2; --j) iLine(j, k);
    }
    for (int k = 2; k <= Z; ++k) {
        for (int i = 2; i <= X; ++i) jLine(i, k);
        for (int i = X - 1; i >= 2; --i) jLine(i, k);
    }
    // The k lines come last, and their off-line terms use im, jm and jp, so the final value of a
    // cell takes in the partners on all three kinds of joint.
    for (int i = 2; i <= X; ++i) {
        for (int j = 2; j <= Y; ++j) kLine(i, j);
        for (int j = Y - 1; j >= 2; --j) kLine(i, j);
    }
}

// Each test runs once per solver on a fresh model. There is no SetUp: a test calls build first,
// after setting folder if it wants one, and then fillSystem.
class SolverTest : public ::testing::TestWithParam<Solver> {
  protected:
    // Unequal counts, so that a mix-up of directions shows.
    void build(int mbNo = 0) {
        m.input.MBNo = mbNo;
        test::makeBoxModel(m, folder, 6, 5, 7, 1.0, 1.0, 1.0);
    }

    // A diagonally dominant system with positive neighbour coefficients, or a
    // purely diagonal one; every element of f (boundary layers included) gets
    // a value of its own.
    void fillSystem(bool coupled, unsigned seed) {
        Numbers rnd(seed);
        Array3d* nb[] = {&m.scratch.ae, &m.scratch.aw,  &m.scratch.as,
                         &m.scratch.an, &m.scratch.wab, &m.scratch.wat};
        forAll(m.scratch.wap, [&](int i, int j, int k) {
            double sum = 0.0;
            for (Array3d* a : nb) {
                (*a)(i, j, k) = coupled ? rnd.next(0.1, 1.0) : 0.0;
                sum += (*a)(i, j, k);
            }
            // The centre exceeds the neighbour sum by at least a quarter plus 0.5, which makes the
            // sweeps converge. Six neighbours of 0.5 give 3.75 plus 0.5 to 1.5, against a sum of
            // 3. Without coupling the sum is 0 and the centre still stays clear of zero.
            m.scratch.wap(i, j, k) = 1.25 * sum + rnd.next(0.5, 1.5);
            m.scratch.source(i, j, k) = rnd.next(-2.0, 2.0);
        });
        forAll(m.flow.kinen,
               [&](int i, int j, int k) { (m.flow.kinen)(i, j, k) = rnd.next(-3.0, 3.0); });
    }

    void expectOutsideUnchanged(const std::vector<double>& before) {
        const Array3d& f = m.flow.kinen;
        int changed = 0;
        forAll(f, [&](int i, int j, int k) {
            if (interior(m, i, j, k)) return;
            // The distance from data() is the element's place in the copy, whatever the index
            // order of the array.
            const std::size_t o = static_cast<std::size_t>(&f(i, j, k) - f.data());
            if (f(i, j, k) != before[o]) ++changed;
        });
        EXPECT_EQ(changed, 0);
    }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
};

TEST_P(SolverTest, DiagonalSystemIsSolvedInOneCall) {
    build();
    fillSystem(false, 1);
    const std::vector<double> before = copyOf(m.flow.kinen);
    run(GetParam(), m);
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k)
                EXPECT_DOUBLE_EQ((m.flow.kinen)(i, j, k),
                                 m.scratch.source(i, j, k) / m.scratch.wap(i, j, k))
                    << i << " " << j << " " << k;
    expectOutsideUnchanged(before);
}

TEST_P(SolverTest, CoupledSystemLeavesBoundaryLayersUntouched) {
    build();
    fillSystem(true, 2);
    const std::vector<double> before = copyOf(m.flow.kinen);
    run(GetParam(), m);
    expectOutsideUnchanged(before);
    EXPECT_NE((m.flow.kinen)(3, 3, 3),
              before[static_cast<std::size_t>(&(m.flow.kinen)(3, 3, 3) - m.flow.kinen.data())]);
}

// A field fixed in advance; the source is made so that it solves the system
// exactly, with the boundary layers holding its boundary values.
TEST_P(SolverTest, ConvergesToTheKnownSolution) {
    build();
    fillSystem(true, 3);
    Array3d& f = m.flow.kinen;
    std::vector<double> exact = copyOf(f);
    auto at = [&](int i, int j, int k) {
        return exact[static_cast<std::size_t>(&f(i, j, k) - f.data())];
    };
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                // Built from the saved copy, not from f, because this same loop sets f to zero
                // cell by cell and would otherwise mix zeros into the source.
                m.scratch.source(i, j, k) = m.scratch.wap(i, j, k) * at(i, j, k) -
                                            m.scratch.ae(i, j, k) * at(i - 1, j, k) -
                                            m.scratch.aw(i, j, k) * at(i + 1, j, k) -
                                            m.scratch.as(i, j, k) * at(i, j - 1, k) -
                                            m.scratch.an(i, j, k) * at(i, j + 1, k) -
                                            m.scratch.wab(i, j, k) * at(i, j, k - 1) -
                                            m.scratch.wat(i, j, k) * at(i, j, k + 1);
                f(i, j, k) = 0.0;
            }
    double first = 0.0;
    for (int call = 0; call < 20; ++call) {
        run(GetParam(), m);
        double err = 0.0;
        // Boundary layers are included, so a solver that altered them would fail here too.
        forAll(f, [&](int i, int j, int k) {
            err = std::max(err, std::fabs(f(i, j, k) - at(i, j, k)));
        });
        if (call == 0) first = err;
        if (err < 1e-12) break;
    }
    double err = 0.0;
    forAll(f,
           [&](int i, int j, int k) { err = std::max(err, std::fabs(f(i, j, k) - at(i, j, k))); });
    EXPECT_LT(err, 1e-12);
    EXPECT_GT(first, 0.0);  // one call is not the whole solution
}

// One call against the solver written out cell by cell: the same number of
// sweeps in the same order, partners across joints included.
TEST_P(SolverTest, OneCallMatchesTheSweepsWrittenOut) {
    build(1);
    fillSystem(true, 4);
    // Cell (5, 3) now has (2, 4) as its i-1 neighbour, (4, 2) has (6, 3) below it, and (3, Y) has
    // (2, 2) above it.
    m.grid.Pi1MultiBlock(5, 3, 0) = 2;
    m.grid.Pi1MultiBlock(5, 3, 1) = 4;
    m.grid.Pj1MultiBlock(4, 0) = 6;
    m.grid.Pj1MultiBlock(4, 1) = 3;
    m.grid.Pj2MultiBlock(3, 0) = 2;
    m.grid.Pj2MultiBlock(3, 1) = 2;
    const std::vector<double> start = copyOf(m.flow.kinen);
    if (GetParam() == Solver::GaussSeidel)
        referenceGaussSeidel(m);
    else
        referenceTDMA(m);
    const std::vector<double> expected = copyOf(m.flow.kinen);
    // The reference has overwritten the field, and both must start from the same values for their
    // iterates to agree.
    std::copy(start.begin(), start.end(), m.flow.kinen.data());
    run(GetParam(), m);
    for (std::size_t n = 0; n < expected.size(); ++n)
        ASSERT_NEAR(m.flow.kinen.data()[n], expected[n], 1e-13 * (1.0 + std::fabs(expected[n])))
            << n;
}

// A cell coupled to one neighbour only takes the partner's value where a
// joint replaces that neighbour, not the grid neighbour's.
TEST_P(SolverTest, JointNeighboursArePartnerCells) {
    build(1);
    fillSystem(false, 5);
    Array3d& f = m.flow.kinen;
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    forAll(m.scratch.wap, [&](int i, int j, int k) {
        m.scratch.wap(i, j, k) = 1.0;
        // Each uncoupled cell solves to a number that spells its indices: (2, 4, 5) gives 245.
        // Cell (4, 3, 5) must then take 245 from its partner, where the grid neighbour (3, 3, 5)
        // would give 335.
        m.scratch.source(i, j, k) = 100.0 * i + 10.0 * j + k;
    });
    struct Case {
        int i, j;
        Array3d* coefficient;
        int pi, pj;
    } cases[] = {
        {4, 3, &m.scratch.ae, 2, 4},  // across the upstream face
        {5, 2, &m.scratch.as, 4, 4},  // across side j = 1
        {3, Y, &m.scratch.an, 6, 3},  // across side j = Y+1
    };
    for (const Case& c : cases)
        for (int k = 2; k <= Z; ++k) {
            (*c.coefficient)(c.i, c.j, k) = 1.0;
            // With no source of its own, the cell equals the neighbour it is coupled to.
            m.scratch.source(c.i, c.j, k) = 0.0;
        }
    m.grid.Pi1MultiBlock(4, 3, 0) = 2;
    m.grid.Pi1MultiBlock(4, 3, 1) = 4;
    m.grid.Pj1MultiBlock(5, 0) = 4;
    m.grid.Pj1MultiBlock(5, 1) = 4;
    m.grid.Pj2MultiBlock(3, 0) = 6;
    m.grid.Pj2MultiBlock(3, 1) = 3;
    run(GetParam(), m);
    for (const Case& c : cases)
        for (int k = 2; k <= Z; ++k)
            EXPECT_DOUBLE_EQ(f(c.i, c.j, k), 100.0 * c.pi + 10.0 * c.pj + k)
                << c.i << " " << c.j << " " << k;
}

// Without the log the sweeps solve as with it.
TEST_P(SolverTest, WithoutTheLogTheSweepsAreDone) {
    test::TempDir dir;
    folder = dir.path();
    build();
    fillSystem(true, 6);
    const std::vector<double> before = copyOf(m.flow.kinen);
    run(GetParam(), m);
    const std::vector<double> with = copyOf(m.flow.kinen);
    // Guards the comparison at the end: had the first run changed nothing, two idle runs would
    // also match.
    ASSERT_FALSE(with == before);
    fillSystem(true, 6);
    // The same seed must rebuild the same start, or the exact comparison of the two runs would
    // mean nothing.
    ASSERT_TRUE(copyOf(m.flow.kinen) == before);
    m.workdir = dir.file("missing");
    run(GetParam(), m);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_TRUE(copyOf(m.flow.kinen) == with);
    EXPECT_FALSE(test::logLost(m));
}

INSTANTIATE_TEST_SUITE_P(Solvers, SolverTest, ::testing::Values(Solver::GaussSeidel, Solver::TDMA),
                         [](const auto& info) {
                             // The text becomes part of the test name, so it must be unique for
                             // each value and made of letters, digits or underscores.
                             return std::string(info.param == Solver::GaussSeidel ? "GaussSeidel"
                                                                                  : "TDMA");
                         });

}  // namespace
}  // namespace tarno
