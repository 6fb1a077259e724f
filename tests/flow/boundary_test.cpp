// Boundary update and effective viscosity on a 6 x 5 x 5 box grid (x faces
// of 0.5 m2).

#include <gtest/gtest.h>

#include <string>

#include "flow/flow.h"
#include "support/loglost.h"
#include "support/startupbox.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::exitCodeOf;
using tarno::test::noExit;

namespace {

namespace box = tarno::test::startupbox;
// Cells run from index 2 up to X, Y and Z, so a cross-section has 4 x 4 = 16 cells and carries 16
// * 0.5 = 8 m3/s at 1 m/s. Index 1 and the indices X + 1, Y + 1 and Z + 1 are the boundary layers
// around them.
constexpr int X = box::kX, Y = box::kY, Z = box::kZ;

struct Box : box::Box {
    using box::Box::Box;
    // Inflow u, the last cells' u, v, w, k and epsilon.
    void flow(double uin, double uout) {
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                // Index 1 is the inflow end and X the last real cell. The outflow layer X + 1 is
                // left alone, because filling it is the work of boundary().
                m.flow.xvel(1, j, k) = uin;
                m.flow.xvel(X, j, k) = uout;
                m.flow.yvel(X, j, k) = 0.1;
                m.flow.zvel(X, j, k) = 0.05;
                m.flow.kinen(X, j, k) = 0.003;
                m.flow.epsilon(X, j, k) = 0.0004;
            }
    }
    // Discharge in m3/s after boundary() has run. The last face takes its area from index X but
    // its velocity from X + 1, one index further on.
    double outflow() const {
        double q = 0.0;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) q += m.grid.m_ar_x(X, j, k) * m.flow.xvel(X + 1, j, k);
        return q;
    }
};

}  // namespace

TEST(Boundary, OutflowEndExtrapolatedAndScaledToTheInflow) {
    struct Case {
        double uin;
        bool logged;
    };
    // u = 1 in the last cells: inflow 2 doubles the outflow and is logged,
    // 1.05 is within 10 per cent and is not.
    const Case cases[] = {{2.0, true}, {1.05, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uin);
        Box b;
        Model& m = b.m;
        m.input.FlagRoof = 0;
        b.flow(c.uin, 1.0);
        boundary(m);
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                // The last cell's u = 1 is copied out and multiplied by inflow over outflow: 16 /
                // 8 = 2 in the first case, 8.4 / 8 = 1.05 in the second. The correction is thus
                // made even when it is too small to be logged.
                EXPECT_DOUBLE_EQ(m.flow.xvel(X + 1, j, k), c.uin);
                EXPECT_DOUBLE_EQ(m.flow.yvel(X + 1, j, k), 0.1 * c.uin);
                EXPECT_DOUBLE_EQ(m.flow.zvel(X + 1, j, k), 0.05);  // not scaled
                EXPECT_DOUBLE_EQ(m.flow.kinen(X + 1, j, k), 0.003);
                EXPECT_DOUBLE_EQ(m.flow.epsilon(X + 1, j, k), 0.0004);
            }
        const std::string log = b.log();
        EXPECT_EQ(log.find("Utvel:") != std::string::npos, c.logged);
        if (c.logged) {
            // The Utvel line shows u and v after the scaling, while FluxUt is the outflow before
            // it. Comparing the whole log also proves that the lines are written once, not once
            // per cell.
            EXPECT_EQ(log,
                      "Utvel:2.000000 0.200000\n"
                      "FluxUt:8.000000 FluxInn:16.000000 \n");
        }
    }
}

TEST(Boundary, BackflowCellsGetNoOutflowAndTheDischargeIsKept) {
    Box b;
    Model& m = b.m;
    b.flow(1.0, 1.0);
    // Two of the 16 outflow cells now point upstream, at different speeds.
    m.flow.xvel(X, 3, 3) = -0.5;
    m.flow.xvel(X, 4, 2) = -0.1;
    boundary(m);
    EXPECT_EQ(m.flow.xvel(X + 1, 3, 3), 0.0);
    EXPECT_EQ(m.flow.xvel(X + 1, 4, 2), 0.0);
    // The 14 remaining cells carry 7 m3/s and must pass 8, hence 16 / 14. Subtracting the backflow
    // from the outflow instead would give 16 / 13.4.
    EXPECT_DOUBLE_EQ(m.flow.xvel(X + 1, 2, 2), 16.0 / 14.0);
    EXPECT_NEAR(b.outflow(), 8.0, 1e-12);  // 16 cells * 0.5 m2 * 1 m/s
}

// The last line says which end carries the fault and what to check: the
// outlet when water comes in, the inflow when it points upstream.
TEST(Boundary, NoOutflowEndsTheRun) {
    struct Case {
        double uin, uout;
        const char* why;
    };
    // The first two rows show that a standing and a reversed outlet read the same while the inflow
    // is sound. Rows two to four keep the outlet at -0.3 or change only the inflow, which takes
    // the blame as soon as it is not positive: -1 m/s over 16 * 0.5 m2 gives the 8 m3/s reported.
    const Case cases[] = {
        {1.0, 0.0,
         "No water leaves at the outflow end (i = 7): no velocity of cross-section 6 points "
         "downstream; check the water level of W 1 and the bed near the outlet, or give the "
         "outflow as a G 7 opening\n"},
        {1.0, -0.3,
         "No water leaves at the outflow end (i = 7): no velocity of cross-section 6 points "
         "downstream; check the water level of W 1 and the bed near the outlet, or give the "
         "outflow as a G 7 opening\n"},
        {-1.0, -0.3,
         "The inflow at i = 1 (the discharge of W 1) carries 8 m3/s out of the domain: water "
         "leaves where it should enter, through 16 of its 16 cells (the first at j = 2, k = 2); "
         "check that the node lines of 'koordina' are numbered from the inflow end (i = 1) to "
         "the outflow end\n"},
        {0.0, -0.3,
         "The inflow at i = 1 (the discharge of W 1) carries no water into the domain; check "
         "that the node lines of 'koordina' are numbered from the inflow end (i = 1) to the "
         "outflow end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uin);
        SCOPED_TRACE(c.uout);
        Box b;
        b.flow(c.uin, c.uout);
        EXPECT_EQ(exitCodeOf([&] { boundary(b.m); }), 1);
        // Velocity-out reads 0 for u even where -0.3 was set, so backflow is cleared before the
        // fluxes are compared; v keeps its unscaled 0.1.
        EXPECT_EQ(b.log(), std::string("sbound: Error, zero flux out !\n"
                                       "This error may be corrected with the use of G 7 data sets\n"
                                       "A,vec(xnu,2,2)= 5.000000e-01 1.000000e+00 0.000000e+00\n"
                                       "Velocity-out:0.000000 0.100000\n") +
                               c.why);
    }
}

TEST(Boundary, OpeningsKeepTheOutflowEnd) {
    Box b;
    Model& m = b.m;
    m.input.IONo = 1;
    b.flow(1.0, 0.0);  // would be a zero outflow without openings
    // A marker in the outflow layer: any extrapolation from the last cell would overwrite it with
    // 0.
    m.flow.xvel(X + 1, 3, 3) = 0.42;
    EXPECT_EQ(exitCodeOf([&] { boundary(m); }), noExit);
    EXPECT_EQ(m.flow.xvel(X + 1, 3, 3), 0.42);
    EXPECT_EQ(b.log(), "");
}

TEST(Boundary, SurfaceLayerOfAnOpenChannelOnly) {
    for (int roof : {1, 0}) {
        SCOPED_TRACE(roof);
        Box b;
        Model& m = b.m;
        m.input.FlagRoof = roof;
        // With an opening counted the outflow end is left alone, so these fields need no balanced
        // inflow and outflow.
        m.input.IONo = 1;
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                m.flow.xvel(i, j, Z) = 1.0;
                m.flow.yvel(i, j, Z) = 0.5;
                m.flow.epsilon(i, j, Z) = 0.002;
                // Markers in the layer above the surface, to tell a value that was written from
                // one that was left.
                m.flow.kinen(i, j, Z + 1) = 0.7;
                m.flow.zvel(i, j, Z + 1) = 0.7;
            }
        // A surface that rises in i and j at this column.
        m.grid.m_vec_z(3, 4, Z, 0) = -0.36;
        m.grid.m_vec_z(3, 4, Z, 1) = -0.48;
        m.grid.m_vec_z(3, 4, Z, 2) = 0.8;
        boundary(m);
        if (roof == 1) {
            EXPECT_EQ(m.flow.xvel(3, 4, Z + 1), 1.0);
            EXPECT_EQ(m.flow.yvel(3, 4, Z + 1), 0.5);
            // No flow crosses the surface: w = -(u nx + v ny) / nz = (1 * 0.36 + 0.5 * 0.48) / 0.8
            // = 0.75. At (2, 2), where no slope was set, the same rule gives 0.
            EXPECT_DOUBLE_EQ(m.flow.zvel(3, 4, Z + 1), (0.36 + 0.24) / 0.8);
            EXPECT_EQ(m.flow.zvel(2, 2, Z + 1), 0.0);
            EXPECT_EQ(m.flow.kinen(3, 4, Z + 1), 0.0);
            EXPECT_EQ(m.flow.epsilon(3, 4, Z + 1), 0.002);
        } else {
            EXPECT_EQ(m.flow.xvel(3, 4, Z + 1), 0.0);
            EXPECT_EQ(m.flow.zvel(3, 4, Z + 1), 0.7);
            EXPECT_EQ(m.flow.kinen(3, 4, Z + 1), 0.7);
        }
    }
}

TEST(GammaCalc, MolecularPlusTurbulentViscosity) {
    for (int equation : {1, 5, 6}) {
        SCOPED_TRACE(equation);
        Box b;
        Model& m = b.m;
        m.flow.kinen.fill(0.1);
        m.flow.epsilon.fill(0.01);
        // Without turbulent energy only the molecular 0.001 is left in this cell.
        m.flow.kinen(3, 3, 3) = 0.0;
        GammaCalc(m, static_cast<EquationKind>(equation));
        // Of the three equations tried only epsilon (6) has its viscosity reduced.
        const double factor = equation == 6 ? 0.7692 : 1.0;
        // 90 = rho C_mu: 0.001 + 90 * 0.01 / 0.01.
        EXPECT_DOUBLE_EQ(m.grid.gama(2, 2, 2), 90.001 * factor);
        EXPECT_DOUBLE_EQ(m.grid.gama(X, Y, Z + 1), 90.001 * factor);  // the surface layer
        EXPECT_DOUBLE_EQ(m.grid.gama(3, 3, 3), 0.001 * factor);
        // The ends, side and bed stay at the bare molecular value, without the epsilon factor,
        // although k and epsilon were filled there too. Only the surface layer is treated like the
        // cells.
        for (int i : {1, X + 1}) EXPECT_EQ(m.grid.gama(i, 3, 3), 0.001);
        EXPECT_EQ(m.grid.gama(3, 1, 3), 0.001);
        EXPECT_EQ(m.grid.gama(3, 3, 1), 0.001);
        EXPECT_EQ(m.grid.gama(0, 3, 3), 0.0);  // index 0 carries nothing
        // The diffusivity is 0.001 times gama, in the boundary layers as well: 0.001 * 0.001 =
        // 1e-6.
        EXPECT_DOUBLE_EQ(m.flow.diff(2, 2, 2), 0.001 * 90.001 * factor);
        EXPECT_DOUBLE_EQ(m.flow.diff(1, 3, 3), 1e-6);
    }
}

// Without the log both routines do their work as with it.
TEST(BoundaryAndGammaCalc, WorkDoneWithoutTheLog) {
    tarno::test::TempDir d;
    Box b(0, d.path()), with;
    for (Box* x : {&b, &with}) {
        // An inflow of twice the outflow forces a log message, so the unwritable log is really put
        // to use.
        x->flow(1.0, 0.5);
        x->m.grid.gama.fill(5.0);
    }
    Model& m = b.m;
    // Set only after the box is built: the folder does not exist, so the log cannot be opened from
    // here on.
    m.workdir = d.file("missing");
    EXPECT_EQ(exitCodeOf([&] { boundary(m); }), noExit);
    boundary(with.m);
    GammaCalc(m, EquationKind::U);
    GammaCalc(with.m, EquationKind::U);
    // Equal results alone would also pass if neither run did anything; the start value 5 must be
    // gone, and likewise the outflow velocity must not be 0.
    EXPECT_NE(m.grid.gama(2, 2, 2), 5.0);
    EXPECT_EQ(m.grid.gama(2, 2, 2), with.m.grid.gama(2, 2, 2));
    EXPECT_EQ(m.flow.xvel(X + 1, 3, 3), with.m.flow.xvel(X + 1, 3, 3));
    EXPECT_NE(m.flow.xvel(X + 1, 3, 3), 0.0);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_TRUE(tarno::test::logLost(m));
}
