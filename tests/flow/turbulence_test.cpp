#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "flow/flow.h"
#include "model/log.h"
#include "support/boxgeometry.h"
#include "support/fieldloops.h"
#include "support/loglost.h"
#include "support/testutil.h"

namespace tarno {
namespace {

constexpr double kDx = 2.0, kDy = 1.0, kDz = 0.5;
constexpr double kVol = kDx * kDy * kDz;  // 2 * m_armap * m_dist_z of the box

class TurbulenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::makeBoxModel(m, folder, 6, 5, 6, kDx, kDy, kDz);
        test::setBoxGeometry(m, kDx, kDy, kDz);
        // A viscosity that differs from cell to cell, so that the production
        // must take each cell's own.
        for (int i = 0; i <= m.grid.xnumber + 1; ++i)
            for (int j = 0; j <= m.grid.ynumber + 1; ++j)
                for (int k = 0; k <= m.grid.znumber + 1; ++k)
                    m.grid.gama(i, j, k) = 0.001 + 0.01 * i + 0.002 * j + 0.003 * k;
        m.flow.kinen.fill(0.02);
        m.flow.epsilon.fill(0.005);
    }

    // Graded cell sizes on every index; the centres follow from them.
    void grade() {
        hx.resize(m.grid.xnumber + 2);
        hy.resize(m.grid.ynumber + 2);
        hz.resize(m.grid.znumber + 2);
        for (std::size_t n = 0; n < hx.size(); ++n) hx[n] = 1.5 + 0.25 * n;
        for (std::size_t n = 0; n < hy.size(); ++n) hy[n] = 0.8 + 0.15 * (n % 3);
        for (std::size_t n = 0; n < hz.size(); ++n) hz[n] = 0.6 - 0.05 * n;
        test::setBoxGeometry(m, hx, hy, hz);
    }
    // Centre coordinates of the indices of a direction with sizes h.
    static std::vector<double> centres(const std::vector<double>& h) {
        std::vector<double> c(h.size());
        c[0] = 0.5 * h[0];
        for (std::size_t n = 1; n < h.size(); ++n) c[n] = c[n - 1] + 0.5 * (h[n - 1] + h[n]);
        return c;
    }
    double volume(int i, int j, int k) const { return hx.empty() ? kVol : hx[i] * hy[j] * hz[k]; }

    // Sets u, v, w at every index from the cell-centre coordinates, where
    // the interpolation weights place the centres.
    void setVelocity(
        const std::function<void(double, double, double, double&, double&, double&)>& fn) {
        std::vector<double> hxu = hx, hyu = hy, hzu = hz;
        if (hx.empty()) {
            hxu.assign(m.grid.xnumber + 2, kDx);
            hyu.assign(m.grid.ynumber + 2, kDy);
            hzu.assign(m.grid.znumber + 2, kDz);
        }
        const auto cx = centres(hxu), cy = centres(hyu), cz = centres(hzu);
        for (int i = 0; i < m.flow.xvel.extent(0); ++i)
            for (int j = 0; j < m.flow.xvel.extent(1); ++j)
                for (int k = 0; k < m.flow.xvel.extent(2); ++k)
                    fn(cx[i], cy[j], cz[k], m.flow.xvel(i, j, k), m.flow.yvel(i, j, k),
                       m.flow.zvel(i, j, k));
    }

    std::string folder;  // the case folder; empty keeps the log in memory
    Model m;
    std::vector<double> hx, hy, hz;  // empty: the uniform box
};

// The same box in a case folder, for the test of the log file.
using TurbulenceFileTest = test::InFolder<TurbulenceTest>;

TEST_F(TurbulenceTest, UniformVelocityProducesNothing) {
    setVelocity([](double, double, double, double& u, double& v, double& w) {
        u = 1.3;
        v = -0.4;
        w = 0.05;
    });
    m.scratch.source.fill(7.0);
    turbulence(m, EquationKind::K);
    test::forInterior(
        m, [&](int i, int j, int k) { EXPECT_EQ(m.scratch.source(i, j, k), 0.0) << i << j << k; });
}

// Simple shear and stretching flows with a velocity gradient c: production
// is mu_eff * 2 S_ij S_ij * V, which is mu c^2 V for a shear and twice that
// for a stretch.
struct Flow {
    const char* name;
    void (*velocity)(double x, double y, double z, double c, double& u, double& v, double& w);
    double factor;
};

const Flow kFlows[] = {
    {"u = c z",
     [](double, double, double z, double c, double& u, double& v, double& w) {
         u = c * z, v = 0.0, w = 0.0;
     },
     1.0},
    {"v = c x",
     [](double x, double, double, double c, double& u, double& v, double& w) {
         u = 0.0, v = c * x, w = 0.0;
     },
     1.0},
    {"w = c y",
     [](double, double y, double, double c, double& u, double& v, double& w) {
         u = 0.0, v = 0.0, w = c * y;
     },
     1.0},
    {"u = c x",
     [](double x, double, double, double c, double& u, double& v, double& w) {
         u = c * x, v = 0.0, w = 0.0;
     },
     2.0},
    {"u = c y + 1",
     [](double, double y, double, double c, double& u, double& v, double& w) {
         u = c * y + 1.0, v = 0.0, w = 0.0;
     },
     1.0},
};

TEST_F(TurbulenceTest, ShearFlowProduction) {
    grade();
    const double c = 0.7;
    for (const Flow& flow : kFlows) {
        SCOPED_TRACE(flow.name);
        setVelocity([&](double x, double y, double z, double& u, double& v, double& w) {
            flow.velocity(x, y, z, c, u, v, w);
        });
        turbulence(m, EquationKind::K);
        test::forInterior(m, [&](int i, int j, int k) {
            const double expected = flow.factor * m.grid.gama(i, j, k) * c * c * volume(i, j, k);
            ASSERT_NEAR(m.scratch.source(i, j, k), expected, 1e-12 * expected) << i << j << k;
            ASSERT_NEAR(m.scratch.wap(i, j, k), 1000.0 * volume(i, j, k) * 0.005 / 0.02, 1e-9)
                << i << j << k;
        });
    }
}

TEST_F(TurbulenceTest, EpsilonEquationScalesProductionAndDissipation) {
    const double c = 0.7;
    setVelocity([&](double, double, double z, double& u, double& v, double& w) {
        u = c * z;
        v = w = 0.0;
    });
    // k and epsilon that vary, so that each cell's own ratio is used.
    test::forInterior(m, [&](int i, int j, int k) {
        m.flow.kinen(i, j, k) = 0.01 * (i + j);
        m.flow.epsilon(i, j, k) = 0.001 * k;
    });
    turbulence(m, EquationKind::Epsilon);
    test::forInterior(m, [&](int i, int j, int k) {
        const double ratio = m.flow.epsilon(i, j, k) / m.flow.kinen(i, j, k);
        const double production = m.grid.gama(i, j, k) * c * c * kVol;
        EXPECT_NEAR(m.scratch.source(i, j, k), 1.44 * 1.3 * production * ratio, 1e-12);
        EXPECT_NEAR(m.scratch.wap(i, j, k), 1920.0 * kVol * ratio, 1e-9);
    });
}

TEST_F(TurbulenceTest, NoDissipationWithoutEpsilon) {
    setVelocity([](double, double, double z, double& u, double& v, double& w) {
        u = 2.0 * z;
        v = w = 0.0;
    });
    m.flow.epsilon.fill(0.0);
    for (int eq : {5, 6}) {
        m.scratch.wap.fill(3.0);
        turbulence(m, static_cast<EquationKind>(eq));
        test::forInterior(m, [&](int i, int j, int k) {
            ASSERT_EQ(m.scratch.wap(i, j, k), 0.0);
            if (eq == 6)
                ASSERT_EQ(m.scratch.source(i, j, k), 0.0);
            else
                ASSERT_GT(m.scratch.source(i, j, k), 0.0);
        });
    }
}

TEST_F(TurbulenceTest, OtherEquationEndsTheProgram) {
    for (int eq : {0, 1, 4, 7}) {
        m.scratch.source.fill(5.0);
        int code = 99;
        try {
            turbulence(m, static_cast<EquationKind>(eq));
        } catch (const FatalExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, tarno::code(ExitCode::NumericalStop)) << eq;
        const std::string line =
            "Error in turbulence calc., Equation = " + std::to_string(eq) + "\n";
        EXPECT_NE(m.runtime.log.text().find(line), std::string::npos) << eq;
        EXPECT_EQ(m.scratch.source(3, 3, 3), 5.0);
    }
}

// Without the log the sources are computed as with it.
TEST_F(TurbulenceFileTest, WorkDoneWithoutTheLog) {
    setVelocity([](double, double, double z, double& u, double& v, double& w) {
        u = z;
        v = w = 0.0;
    });
    double with[2] = {};
    for (const bool logged : {true, false}) {
        if (!logged) {
            // A folder in the place of the log cannot be appended to.
            std::filesystem::remove(dir.file("boogie"));
            std::filesystem::create_directory(dir.file("boogie"));
        }
        m.scratch.source.fill(5.0);
        m.scratch.wap.fill(6.0);
        turbulence(m, EquationKind::K);
        if (logged) {
            with[0] = m.scratch.source(3, 3, 3);
            with[1] = m.scratch.wap(3, 3, 3);
        }
    }
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.scratch.wap(3, 3, 3), 6.0);
    EXPECT_EQ(m.scratch.source(3, 3, 3), with[0]);
    EXPECT_EQ(m.scratch.wap(3, 3, 3), with[1]);
    EXPECT_FALSE(test::logLost(m));
}

// Across a joint the wall cell of the main channel takes the branch cell as
// its j-1 neighbour and the branch cell takes the wall cell as its i-1
// neighbour, each with the other's half size along the joint; the cell
// before the joint line takes the production of the one upstream.
TEST_F(TurbulenceTest, JointNeighboursAndJointLine) {
    m.input.MBNo = 1;
    m.input.MBSkjot[1] = 4;
    m.grid.Pj1MultiBlock(2, 0) = 5;  // wall cell (2, 2) faces branch cell (5, 3)
    m.grid.Pj1MultiBlock(2, 1) = 3;
    // The wall cell's bottom face slopes: its production takes the volume
    // from that face, its dissipation the plain volume.
    for (int k = 0; k <= m.grid.znumber + 1; ++k) m.grid.m_vec_z(2, 2, k, 2) = 0.8;
    const double U = 1.5;
    m.flow.xvel.fill(0.0);
    for (int k = 0; k < m.flow.xvel.extent(2); ++k) m.flow.xvel(5, 3, k) = U;
    turbulence(m, EquationKind::K);

    const double ay = kDx * kDz, ax = kDy * kDz;
    for (int k = 2; k <= m.grid.znumber; ++k) {
        // Wall cell: delta_j u = -a U with a = (dy/2) / (dy/2 + dx/2).
        const double a = kDy / (kDy + kDx);
        const double gUy = ay * a * U;
        const double vWall = 2.0 * (kDx * kDy) * 0.8 * (0.5 * kDz);
        EXPECT_NEAR(m.scratch.source(2, 2, k), m.grid.gama(2, 2, k) * gUy * gUy / vWall, 1e-12)
            << k;
        EXPECT_NEAR(m.scratch.wap(2, 2, k), 1000.0 * kVol * 0.005 / 0.02, 1e-9);
        // Branch cell: delta_i u = (aL - aU) U with aL = (dx/2) / (dx/2 + dy/2), aU = 1/2.
        const double di = (kDx / (kDx + kDy) - 0.5) * U;
        const double gUx = ax * di;
        EXPECT_NEAR(m.scratch.source(5, 3, k), m.grid.gama(5, 3, k) * 2.0 * gUx * gUx / kVol, 1e-12)
            << k;
        // Joint line 4: cell (4, 3) lies next to the branch cell but takes
        // the production of cell (3, 3).
        for (int j = 2; j <= m.grid.ynumber; ++j)
            EXPECT_EQ(m.scratch.source(4, j, k), m.scratch.source(3, j, k));
    }
    EXPECT_EQ(m.scratch.source(4, 3, 3), 0.0);
}

}  // namespace
}  // namespace tarno
