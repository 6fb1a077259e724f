#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "geometry/geometry.h"
#include "model/log.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::countOf;
using tarno::test::makeBoxModel;
using tarno::test::TempDir;

namespace {

struct Node {
    int i, j;
};

// Two blocks: a main channel of node lines 1..J along x, and a branch of
// node lines J+1..X leaving it through its side wall j = 1 (start > 0,
// branch towards -y) or j = Y+1 (start < 0, branch towards +y). Branch node
// (i, j) lies where the wall node of the main channel it faces lies, moved
// out by 1.5 per node line; the levels vary in plan so that every formula
// sees them.
constexpr int kX = 12, kY = 5, kZ = 4, kJ = 7;

void makeSideBranch(Model& m, int start) {
    m.input.MBNo = 1;
    makeBoxModel(m, kX, kY, kZ, 2.0, 1.0, 0.5);
    m.input.MBSkjot[1] = kJ;
    m.input.MBStart[1] = start;
    const int t = std::abs(start);
    for (int i = 1; i <= kX; ++i)
        for (int j = 1; j <= kY; ++j) {
            double x = 2.0 * (i - 1), y = 1.0 * (j - 1), zb = 0.01 * x + 0.02 * y;
            if (i > kJ) {
                const double out = 1.5 * (i - kJ);
                x = start > 0 ? 2.0 * (t + j - 3) : 2.0 * (kY + t - j - 2);
                y = start > 0 ? -out : (kY - 1) + out;
                zb = -0.3 - 0.05 * (i - kJ) + 0.01 * x;
            }
            m.grid.xval(i, j) = x;
            m.grid.yval(i, j) = y;
            for (int k = 1; k <= kZ; ++k)
                m.grid.zval(i, j, k) = zb + (2.0 - zb) * std::pow((k - 1.0) / (kZ - 1), 1.3);
        }
}

// The geometry of one cell with the given four corner columns, computed on
// a grid of its own: ref cell (2, 2) has the corners d = (1, 1), c = (1, 2),
// b = (2, 1), a = (2, 2).
void referenceCell(const Model& m, Node a, Node b, Node c, Node d, Model& ref) {
    makeBoxModel(ref, 2, 2, m.grid.znumber, 1.0, 1.0, 1.0);
    const Node to[4] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}};
    const Node from[4] = {a, b, c, d};
    for (int n = 0; n < 4; ++n) {
        ref.grid.xval(to[n].i, to[n].j) = m.grid.xval(from[n].i, from[n].j);
        ref.grid.yval(to[n].i, to[n].j) = m.grid.yval(from[n].i, from[n].j);
        for (int k = 0; k <= m.grid.znumber + 1; ++k)
            ref.grid.zval(to[n].i, to[n].j, k) = m.grid.zval(from[n].i, from[n].j, k);
    }
    metric(ref);
    smetric(ref);
}

// Compares the repaired partner cell (p, q) with the reference cell.
void expectSameCell(const Model& m, int p, int q, const Model& ref) {
    constexpr double tol = 1e-12;
    SCOPED_TRACE("partner cell " + std::to_string(p) + "," + std::to_string(q));
    EXPECT_NEAR(m.grid.dx1(p, q), ref.grid.dx1(2, 2), tol);
    EXPECT_NEAR(m.grid.dy1(p, q), ref.grid.dy1(2, 2), tol);
    EXPECT_NEAR(m.grid.dx2(p, q), ref.grid.dx2(2, 2), tol);
    EXPECT_NEAR(m.grid.dy2(p, q), ref.grid.dy2(2, 2), tol);
    EXPECT_NEAR(m.grid.m_armap(p, q), ref.grid.m_armap(2, 2), tol);
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(m.grid.m_vec_y(p, q, c), ref.grid.m_vec_y(2, 2, c), tol);
        EXPECT_NEAR(m.grid.m_vec_y(p, q - 1, c), ref.grid.m_vec_y(2, 1, c), tol);
    }
    for (int k = 2; k <= m.grid.znumber; ++k) {
        EXPECT_NEAR(m.grid.dz1(p, q, k), ref.grid.dz1(2, 2, k), tol);
        EXPECT_NEAR(m.grid.dz2(p, q, k), ref.grid.dz2(2, 2, k), tol);
        EXPECT_NEAR(m.grid.dz3(p, q, k), ref.grid.dz3(2, 2, k), tol);
        EXPECT_NEAR(m.grid.m_dist_x(p, q, k), ref.grid.m_dist_x(2, 2, k), tol);
        EXPECT_NEAR(m.grid.m_dist_y(p, q, k), ref.grid.m_dist_y(2, 2, k), tol);
        EXPECT_NEAR(m.grid.m_dist_z(p, q, k), ref.grid.m_dist_z(2, 2, k), tol);
        EXPECT_NEAR(m.grid.m_ar_y(p, q, k), ref.grid.m_ar_y(2, 2, k), tol);
        EXPECT_NEAR(m.grid.m_ar_y(p, q - 1, k), ref.grid.m_ar_y(2, 1, k), tol);
    }
    for (int k = 1; k <= m.grid.znumber; ++k) {
        EXPECT_NEAR(m.grid.m_ar_z(p, q, k), ref.grid.m_ar_z(2, 2, k), tol);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.grid.m_vec_z(p, q, k, c), ref.grid.m_vec_z(2, 2, k, c), tol);
    }
}

// Checks every partner cell of a multi-block model against its reference.
void expectRepairedPartners(const Model& m) {
    const int Y = m.grid.ynumber;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int side = 1; side <= 2; ++side) {
            const auto& pj = side == 1 ? m.grid.Pj1MultiBlock : m.grid.Pj2MultiBlock;
            const int p = pj(i, 0), q = pj(i, 1);
            if (p == 0) continue;
            const Node c = side == 1 ? Node{i, 1} : Node{i - 1, Y};
            const Node dd = side == 1 ? Node{i - 1, 1} : Node{i, Y};
            Model ref;
            referenceCell(m, Node{p, q}, Node{p, q - 1}, c, dd, ref);
            expectSameCell(m, p, q, ref);
        }
}

}  // namespace

TEST(Smetric, RectangularGrid) {
    Model m;
    makeBoxModel(m, 5, 4, 5, 2.0, 1.0, 0.5);
    // Without joints the partner tables are not looked at.
    m.grid.Pj1MultiBlock(3, 0) = 4;
    m.grid.Pj1MultiBlock(3, 1) = 3;
    metric(m);
    const std::string before = m.runtime.log.text();
    smetric(m);
    EXPECT_EQ(m.runtime.log.text(), before);
    for (int i = 2; i <= 5; ++i)
        for (int j = 2; j <= 4; ++j) {
            EXPECT_DOUBLE_EQ(m.grid.dx1(i, j), 2.0);
            EXPECT_DOUBLE_EQ(m.grid.dy1(i, j), 0.0);
            EXPECT_DOUBLE_EQ(m.grid.dx2(i, j), 0.0);
            EXPECT_DOUBLE_EQ(m.grid.dy2(i, j), 1.0);
            EXPECT_DOUBLE_EQ(m.grid.m_armap(i, j), 2.0);
            for (int k = 2; k <= 5; ++k) {
                EXPECT_DOUBLE_EQ(m.grid.dz1(i, j, k), 0.0);
                EXPECT_DOUBLE_EQ(m.grid.dz2(i, j, k), 0.0);
                EXPECT_DOUBLE_EQ(m.grid.dz3(i, j, k), 0.5);
            }
        }
}

TEST(Smetric, LevelsRisingAlongI) {
    Model m;
    makeBoxModel(m, 6, 4, 5, 2.0, 1.0, 0.5);
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 5; ++j)
            for (int k = 1; k <= 6; ++k) m.grid.zval(i, j, k) += 0.2 * (i - 1);
    smetric(m);
    for (int i = 2; i <= 6; ++i)
        for (int j = 2; j <= 4; ++j)
            for (int k = 2; k <= 5; ++k) {
                EXPECT_NEAR(m.grid.dz1(i, j, k), 0.2, 1e-12);
                EXPECT_NEAR(m.grid.dz2(i, j, k), 0.0, 1e-12);
                EXPECT_NEAR(m.grid.dz3(i, j, k), 0.5, 1e-12);
            }
}

class SmetricSideBranch : public ::testing::TestWithParam<int> {};

TEST_P(SmetricSideBranch, PartnerCellsTakeTheWallColumns) {
    const int start = GetParam();
    Model m;
    makeSideBranch(m, start);
    metric(m);
    MultiBlockInit(m);
    const int p = kJ + 1;
    const double plainArmap = m.grid.m_armap(p, 3);
    smetric(m);

    const std::string log = m.runtime.log.text();
    const char* side = start > 0 ? "MB setup for right side, Pj1(" : "MB setup for left side, Pj2(";
    EXPECT_EQ(countOf(log, side), kY - 1);
    const int t = std::abs(start);
    const std::string first = start > 0
                                  ? "MB setup for right side, Pj1(" + std::to_string(t) +
                                        ")=" + std::to_string(p) + ",2\n"
                                  : "MB setup for left side, Pj2(" + std::to_string(t) +
                                        ")=" + std::to_string(p) + "," + std::to_string(kY) + "\n";
    EXPECT_NE(log.find(first), std::string::npos);

    expectRepairedPartners(m);
    // The plain numbering gave the cell a corner on the far node line of the
    // main channel; the repair brings it back to a 2 x 1.5 cell in plan.
    EXPECT_GT(std::fabs(plainArmap - 3.0), 0.1);
    for (int q = 2; q <= kY; ++q) EXPECT_NEAR(m.grid.m_armap(p, q), 3.0, 1e-12);
    // The cells further down the branch keep their plain geometry.
    EXPECT_NEAR(m.grid.m_armap(p + 1, 3), 3.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(BothSides, SmetricSideBranch, ::testing::Values(3, -4));

// A side branch whose node (8, 3) lies on top of the wall node (4, 1) that
// replaces its upstream neighbour: a wall segment too short to repair.
static void shortWallSegment(Model& m) {
    makeSideBranch(m, 3);
    metric(m);
    MultiBlockInit(m);
    m.grid.xval(kJ + 1, 3) = m.grid.xval(4, 1);
    m.grid.yval(kJ + 1, 3) = m.grid.yval(4, 1);
}

TEST(Smetric, ShortWallSegmentEndsProcess) {
    Model m;
    shortWallSegment(m);
    ASSERT_EQ(tarno::test::exitCodeOf([&] { smetric(m); }), -1);
    EXPECT_FALSE(m.grid.xval.exists());
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find(" MB-met-Error for i=4 j=3 k=2\nEnd of tnfree - arrays\n"),
              std::string::npos);
}

// On the parts, the same stop leaves the arrays to the caller: only the
// caller holding the whole model releases them.
TEST(Smetric, StopOnThePartsLeavesTheArrays) {
    Model m;
    shortWallSegment(m);
    bool stopped = false;
    try {
        smetric(m.grid, m.input, m.runtime);
    } catch (const JointRepairStop& e) {
        stopped = true;
        EXPECT_EQ(e.code, -1);
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(m.grid.xval.exists());
    EXPECT_EQ(m.runtime.log.text().find("End of tnfree"), std::string::npos);
    tnfree(m);
}

TEST(Smetric, DegenerateRepairedFaceEndsProcess) {
    Model m;
    makeSideBranch(m, -4);
    metric(m);
    MultiBlockInit(m);
    // Branch node (8, 2) on top of wall node (6, 5), the column c of its
    // partner cell: one diagonal of the repaired faces vanishes. Cross-section
    // 7 faces cell (8, 2); its own segment to c stays long enough.
    const int i = kY + 4 - 2;  // 7
    m.grid.xval(kJ + 1, 1) = m.grid.xval(i - 1, kY);
    m.grid.yval(kJ + 1, 1) = m.grid.yval(i - 1, kY);
    for (int k = 0; k <= kZ + 1; ++k) m.grid.zval(kJ + 1, 1, k) = m.grid.zval(i - 1, kY, k);
    ASSERT_EQ(tarno::test::exitCodeOf([&] { smetric(m); }), -1);
    EXPECT_FALSE(m.grid.xval.exists());
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find("MultiBlock error for left side\ni=7 k=1\nia=8 ja=2\nib=8 jb=1\n"
                       "ic=6 jc=5\nid=7 jd=5\nEnd of tnfree - arrays\n"),
              std::string::npos);
}

// Without the log the base vectors are computed as with it.
TEST(Smetric, ComputedWithoutTheLog) {
    TempDir d;
    Model m, with;
    makeBoxModel(m, d.path(), 5, 4, 5, 2.0, 1.0, 0.5);
    makeBoxModel(with, 5, 4, 5, 2.0, 1.0, 0.5);
    m.workdir = d.file("missing-folder");
    smetric(m);
    smetric(with);
    // Nothing to log: the stage does not open the log, so nothing is lost.
    EXPECT_NE(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
    EXPECT_NE(m.grid.dx1(3, 3), 0.0);
    EXPECT_EQ(m.grid.dx1(3, 3), with.grid.dx1(3, 3));
    EXPECT_FALSE(tarno::test::logLost(m));
}

// The side intake of the examples: main channel of node lines 1..31, branch
// 32..46 leaving through the wall j = 1 at cross-sections 12..19. The grid
// file is read here with the few lines it needs.
TEST(Smetric, SideIntakeExample) {
    Model m;
    const int X = 46, Y = 9, Z = 8;
    m.input.MBNo = 1;
    makeBoxModel(m, X, Y, Z, 1.0, 1.0, 1.0);
    m.input.MBSkjot[1] = 31;
    m.input.MBStart[1] = 12;
    const double zdistrib[9] = {0, 0.00, 6.56, 17.31, 30.54, 45.68, 62.43, 80.59, 100.00};
    std::ifstream in(std::string(TARNO_EXAMPLES) + "/multiblock/koordina");
    ASSERT_TRUE(in);
    double level = 2.0;  // water level of the control file
    int i, j, lines = 0;
    double x, y, zb;
    while (in >> i >> j >> x >> y >> zb && i < 500) {
        ASSERT_TRUE(i >= 1 && i <= X && j >= 1 && j <= Y);
        if (zb > level - 0.01) level = zb + 0.01;
        m.grid.xval(i, j) = x;
        m.grid.yval(i, j) = y;
        for (int k = 1; k <= Z; ++k) m.grid.zval(i, j, k) = zb + (level - zb) * zdistrib[k] * 0.01;
        ++lines;
    }
    ASSERT_EQ(lines, X * Y);

    metric(m);
    MultiBlockInit(m);
    smetric(m);
    const std::string log = m.runtime.log.text();
    EXPECT_EQ(countOf(log, "MB setup for right side, Pj1("), Y - 1);
    EXPECT_NE(log.find("MB setup for right side, Pj1(12)=32,2\n"), std::string::npos);
    EXPECT_NE(log.find("MB setup for right side, Pj1(19)=32,9\n"), std::string::npos);
    EXPECT_EQ(log.find("MB setup for left side"), std::string::npos);
    expectRepairedPartners(m);
    // The branch's first cells are 2 m squares between the wall of the main
    // channel (bed 0) and node line 32 (bed -0.5).
    for (int q = 2; q <= Y; ++q) {
        EXPECT_NEAR(m.grid.m_armap(32, q), 4.0, 1e-9);
        EXPECT_NEAR(m.grid.dx1(32, q), 0.0, 1e-12);
        EXPECT_NEAR(m.grid.dy1(32, q), -2.0, 1e-12);
        EXPECT_NEAR(m.grid.dx2(32, q), 2.0, 1e-12);
        EXPECT_NEAR(m.grid.m_vec_y(32, q, 0), 1.0, 1e-12);
        for (int k = 2; k <= Z; ++k) {
            EXPECT_GT(m.grid.m_dist_x(32, q, k), 1.0);
            EXPECT_NEAR(m.grid.m_dist_y(32, q, k), 1.0, 1e-12);
        }
    }
}
