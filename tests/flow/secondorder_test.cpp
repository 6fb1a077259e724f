// Second-order upwind coefficients and their thirteen-point solver.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "model/log.h"
#include "support/boxgeometry.h"
#include "support/fieldloops.h"
#include "support/loglost.h"
#include "support/testutil.h"

namespace tarno {
namespace {

using test::copyOf;
using test::forAll;
using test::forInterior;
using test::Numbers;

class SecondOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m.input.sou[1] = 1;  // the fields get their extra layer, aee .. abb exist
        test::makeBoxModel(m, folder, 7, 6, 6, 1.0, 1.0, 1.0);
    }

    std::vector<Array3d*> coefficients() {
        return {&m.scratch.ae,  &m.scratch.aw,  &m.scratch.as,  &m.scratch.an,
                &m.scratch.wab, &m.scratch.wat, &m.scratch.aee, &m.scratch.aww,
                &m.scratch.ass, &m.scratch.ann, &m.scratch.abb, &m.scratch.att};
    }

    // The centre coefficient as the driver forms it.
    void centreFromNeighbours(double relax) {
        forInterior(m, [&](int i, int j, int k) {
            double s = 0.0;
            for (Array3d* a : coefficients()) s += (*a)(i, j, k);
            m.scratch.wap(i, j, k) = s / relax;
        });
    }

    // Sum of the twelve neighbour terms of a cell minus its centre term.
    double imbalance(const Array3d& f, int i, int j, int k) {
        return m.scratch.ae(i, j, k) * f(i - 1, j, k) + m.scratch.aw(i, j, k) * f(i + 1, j, k) +
               m.scratch.aee(i, j, k) * f(i - 2, j, k) + m.scratch.aww(i, j, k) * f(i + 2, j, k) +
               m.scratch.as(i, j, k) * f(i, j - 1, k) + m.scratch.an(i, j, k) * f(i, j + 1, k) +
               m.scratch.ass(i, j, k) * f(i, j - 2, k) + m.scratch.ann(i, j, k) * f(i, j + 2, k) +
               m.scratch.wab(i, j, k) * f(i, j, k - 1) + m.scratch.wat(i, j, k) * f(i, j, k + 1) +
               m.scratch.abb(i, j, k) * f(i, j, k - 2) + m.scratch.att(i, j, k) * f(i, j, k + 2) -
               m.scratch.wap(i, j, k) * f(i, j, k);
    }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
};

// The same box in a case folder, for the test of the log file.
using SecondOrderFileTest = test::InFolder<SecondOrderTest>;

// Uniform grid (r = 1.5 on every interior face), flow +3 kg/s along i, -2
// along j, none along k, constant viscosity.
TEST_F(SecondOrderTest, CoefficientsOfAUniformFlow) {
    const double dx = 2.0, dy = 1.0, dz = 0.5, gama = 0.01, Fi = 3.0, Fj = -2.0;
    test::setBoxGeometry(m, dx, dy, dz);
    m.grid.gama.fill(gama);
    m.flow.flow1.fill(Fi);
    m.flow.flow2.fill(Fj);
    m.flow.flow3.fill(0.0);
    for (Array3d* a : coefficients()) a->fill(7.0);
    coeffe_SOU(m);

    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    const double Di = gama * dy * dz / dx, Dj = gama * dx * dz / dy, Dk = gama * dx * dy / dz;
    const double r = 1.5, Fjm = -Fj;
    forInterior(m, [&](int i, int j, int k) {
        SCOPED_TRACE(::testing::Message() << i << " " << j << " " << k);
        // Along i, downstream is +i: the face value comes from i and i-1.
        const double ae = i == 2 ? Fi : Di + r * Fi + (i < X ? (r - 1.0) * Fi : 0.0);
        EXPECT_DOUBLE_EQ(m.scratch.ae(i, j, k), ae);
        EXPECT_DOUBLE_EQ(m.scratch.aee(i, j, k), i == 2 ? 0.0 : -(r - 1.0) * Fi);
        EXPECT_DOUBLE_EQ(m.scratch.aw(i, j, k), i == X ? 0.0 : Di);
        EXPECT_EQ(m.scratch.aww(i, j, k), 0.0);
        // Along j the flow runs towards -j: the mirror image.
        const double an = j == Y ? Fjm : Dj + r * Fjm + (j > 2 ? (r - 1.0) * Fjm : 0.0);
        EXPECT_DOUBLE_EQ(m.scratch.an(i, j, k), an);
        EXPECT_DOUBLE_EQ(m.scratch.ann(i, j, k), j == Y ? 0.0 : -(r - 1.0) * Fjm);
        EXPECT_DOUBLE_EQ(m.scratch.as(i, j, k), j == 2 ? 0.0 : Dj);
        EXPECT_EQ(m.scratch.ass(i, j, k), 0.0);
        // No flow along k: diffusion on interior faces, nothing on the
        // boundary faces, no second neighbours.
        EXPECT_DOUBLE_EQ(m.scratch.wab(i, j, k), k == 2 ? 0.0 : Dk);
        EXPECT_DOUBLE_EQ(m.scratch.wat(i, j, k), k == Z ? 0.0 : Dk);
        EXPECT_EQ(m.scratch.abb(i, j, k), 0.0);
        EXPECT_EQ(m.scratch.att(i, j, k), 0.0);
    });
    // Cleared over 1..N, the layers 0 and N+1 are left alone.
    EXPECT_EQ(m.scratch.ae(1, 3, 3), 0.0);
    EXPECT_EQ(m.scratch.aww(3, 1, 3), 0.0);
    EXPECT_EQ(m.scratch.att(3, 3, 1), 0.0);
    EXPECT_EQ(m.scratch.ae(0, 3, 3), 7.0);
    EXPECT_EQ(m.scratch.an(3, Y + 1, 3), 7.0);
}

// A profile that is linear along the flow is carried exactly: on any spacing
// the extrapolated face values are the true ones and the diffusive fluxes of
// the two faces cancel, so the discrete equation of a cell away from the
// ends gives exactly the convective flux difference F (phi_out - phi_in).
struct LinearCase {
    int dir;
    double F;
};

// Printed into the test names, which must not depend on padding bytes.
void PrintTo(const LinearCase& c, std::ostream* os) {
    *os << "dir=" << c.dir << " F=" << c.F;
}

class LinearProfileTest : public SecondOrderTest,
                          public ::testing::WithParamInterface<LinearCase> {};

TEST_P(LinearProfileTest, IsCarriedExactly) {
    const LinearCase c = GetParam();
    Numbers rnd(7 + c.dir);
    std::vector<double> h[3];
    const int n[3] = {m.grid.xnumber, m.grid.ynumber, m.grid.znumber};
    for (int d = 0; d < 3; ++d)
        for (int q = 0; q <= n[d] + 1; ++q) h[d].push_back(rnd.next(0.5, 2.0));
    test::setBoxGeometry(m, h[0], h[1], h[2]);
    m.grid.gama.fill(0.05);
    Array3d* flows[3] = {&m.flow.flow1, &m.flow.flow2, &m.flow.flow3};
    for (int d = 0; d < 3; ++d) flows[d]->fill(d == c.dir ? c.F : 0.0);
    coeffe_SOU(m);
    centreFromNeighbours(1.0);

    // Cell centres along the flow direction, boundary layers included.
    std::vector<double> x(n[c.dir] + 3, 0.0);
    for (int q = 1; q <= n[c.dir] + 2; ++q)
        x[q] = x[q - 1] + 0.5 * (h[c.dir][q - 1] + (q <= n[c.dir] + 1 ? h[c.dir][q] : 0.0));
    const double slope = 0.7;
    Array3d& f = m.flow.xvel;
    forAll(f, [&](int i, int j, int k) {
        const int q[3] = {i, j, k};
        f(i, j, k) = 4.0 + slope * x[std::min(q[c.dir], n[c.dir] + 2)];
    });
    int checked = 0;
    forInterior(m, [&](int i, int j, int k) {
        const int q[3] = {i, j, k};
        if (q[c.dir] < 3 || q[c.dir] > n[c.dir] - 1) return;  // first-order end closures
        const double flux = c.F * slope * h[c.dir][q[c.dir]];
        EXPECT_NEAR(imbalance(f, i, j, k), -flux, 1e-12 * std::fabs(flux) + 1e-13)
            << i << " " << j << " " << k;
        ++checked;
    });
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, LinearProfileTest,
                         ::testing::Values(LinearCase{0, 2.5}, LinearCase{0, -2.5},
                                           LinearCase{1, 1.5}, LinearCase{1, -1.5},
                                           LinearCase{2, 0.8}, LinearCase{2, -0.8}),
                         [](const auto& info) {
                             return std::string("ijk").substr(info.param.dir, 1) +
                                    (info.param.F > 0 ? "Up" : "Down");
                         });

TEST_F(SecondOrderTest, DiagonalSystemIsSolvedInOneCallAndTheLayersKept) {
    Numbers rnd(11);
    for (Array3d* a : coefficients()) a->fill(0.0);
    forAll(m.scratch.wap, [&](int i, int j, int k) {
        m.scratch.wap(i, j, k) = rnd.next(0.5, 2.0);
        m.scratch.source(i, j, k) = rnd.next(-1.0, 1.0);
    });
    Array3d& f = m.flow.kinen;
    forAll(f, [&](int i, int j, int k) { f(i, j, k) = rnd.next(-1.0, 1.0); });
    const std::vector<double> before = copyOf(f);
    WaterGaussSOU(m, f);
    int changedOutside = 0;
    forAll(f, [&](int i, int j, int k) {
        const bool inside = i >= 2 && i <= m.grid.xnumber && j >= 2 && j <= m.grid.ynumber &&
                            k >= 2 && k <= m.grid.znumber;
        if (inside)
            EXPECT_DOUBLE_EQ(f(i, j, k), m.scratch.source(i, j, k) / m.scratch.wap(i, j, k));
        else if (f(i, j, k) != before[static_cast<std::size_t>(&f(i, j, k) - f.data())])
            ++changedOutside;
    });
    EXPECT_EQ(changedOutside, 0);
}

// The assembled second-order system of a strongly convective flow (cell
// Peclet numbers near 10, negative far-upstream weights) with the driver's
// under-relaxed centre coefficient: the solver reaches a field fixed in
// advance, boundary values and the extra outer layer untouched.
TEST_F(SecondOrderTest, SolverReachesTheSolutionOfTheAssembledSystem) {
    test::setBoxGeometry(m, 1.0, 0.8, 0.5);
    m.grid.gama.fill(0.1);
    m.flow.flow1.fill(2.0);
    m.flow.flow2.fill(-0.6);
    m.flow.flow3.fill(0.3);
    coeffe_SOU(m);
    centreFromNeighbours(0.8);

    Numbers rnd(12);
    Array3d& f = m.flow.yvel;
    forAll(f, [&](int i, int j, int k) { f(i, j, k) = rnd.next(-1.0, 1.0); });
    const std::vector<double> exact = copyOf(f);
    auto at = [&](int i, int j, int k) {
        return exact[static_cast<std::size_t>(&f(i, j, k) - f.data())];
    };
    forInterior(m,
                [&](int i, int j, int k) { m.scratch.source(i, j, k) = -imbalance(f, i, j, k); });
    forInterior(m, [&](int i, int j, int k) { f(i, j, k) = 0.0; });
    for (int call = 0; call < 3; ++call) WaterGaussSOU(m, f);
    double err = 0.0;
    forAll(f,
           [&](int i, int j, int k) { err = std::max(err, std::fabs(f(i, j, k) - at(i, j, k))); });
    EXPECT_LT(err, 1e-10);
}

TEST_F(SecondOrderTest, MultiBlockGridEndsTheProgram) {
    test::setBoxGeometry(m, 1.0, 1.0, 1.0);
    m.input.MBNo = 1;
    ASSERT_EQ(test::exitCodeOf([&] { coeffe_SOU(m); }), 1);
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find("Error, multi-block module for SOU scheme not implemented\n"),
              std::string::npos);
}

// Without the log both routines do their work as with it.
TEST_F(SecondOrderFileTest, WithoutTheLogTheWorkIsDone) {
    test::setBoxGeometry(m, 1.0, 0.8, 0.5);
    std::vector<double> without, with;
    for (const bool logged : {false, true}) {
        m.workdir = logged ? dir.path() : dir.file("missing");
        m.grid.gama.fill(0.1);
        m.flow.flow1.fill(2.0);
        m.flow.flow2.fill(-0.6);
        m.flow.flow3.fill(0.3);
        for (Array3d* a : coefficients()) a->fill(3.0);
        coeffe_SOU(m);
        centreFromNeighbours(0.8);
        std::vector<double>& got = logged ? with : without;
        for (Array3d* a : coefficients()) got.push_back((*a)(3, 3, 3));
        m.scratch.source.fill(1.0);
        m.flow.xvel.fill(0.5);
        WaterGaussSOU(m, m.flow.xvel);
        got.push_back(m.flow.xvel(3, 3, 3));
        if (!logged) {
            EXPECT_FALSE(test::logLost(m));
        }
    }
    EXPECT_EQ(without, with);
    EXPECT_NE(without.front(), 3.0);
    EXPECT_NE(without.back(), 0.5);
}

}  // namespace
}  // namespace tarno
