// Convergence plot: one curve per equation on a log axis, gaps where a
// residual is not a positive number.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/pictures/pictureutil.h"

namespace tarno::gui {
namespace {

std::vector<ResidualRecord> history(int n) {
    std::vector<ResidualRecord> h;
    for (int it = 1; it <= n; ++it) {
        ResidualRecord r;
        r.iter = it;
        for (int e = 1; e <= 6; ++e) r.res[e] = std::pow(10.0, -double(it) / 10.0) * e;
        h.push_back(r);
    }
    return h;
}

TEST(Convergence, OneCurvePerEquationThroughEveryIteration) {
    Model m;
    ViewState v;
    setDefaults(m);
    const Segment seg = buildConvergence(m, history(40));
    const int colours[] = {kBlue, kRed, kPink, kGreen, kCyan, kBlack};
    for (int e = 0; e < 6; ++e) {
        const auto curves = test::select(seg, [&](const Primitive& p) {
            return p.kind == Prim::Polyline && p.colour == colours[e] && p.pts.size() == 40;
        });
        ASSERT_EQ(curves.size(), 1u) << "equation " << e + 1;
        // Falling residuals: each point lower than the one before, x rising.
        for (std::size_t n = 1; n < 40; ++n) {
            EXPECT_GT(curves[0]->pts[n].x, curves[0]->pts[n - 1].x);
            EXPECT_LT(curves[0]->pts[n].y, curves[0]->pts[n - 1].y);
        }
    }
    EXPECT_TRUE(test::hasText(seg, "Convergence"));
    EXPECT_TRUE(test::hasText(seg, "Iter: 40  ResMax: 6.00e-04"));
    // Decade labels from 1e-4 (the smallest residual) to 1e1 (above 4.8).
    EXPECT_TRUE(test::hasText(seg, "1e-4"));
    EXPECT_FALSE(test::hasText(seg, "1e-5"));
    EXPECT_TRUE(test::hasText(seg, "1e1"));
    EXPECT_FALSE(test::hasText(seg, "1e2"));
}

TEST(Convergence, ResidualsThatAreNotPositiveBreakTheCurve) {
    Model m;
    ViewState v;
    setDefaults(m);
    auto h = history(20);
    h[9].res[1] = std::nan("");
    h[10].res[1] = 0.0;
    const Segment seg = buildConvergence(m, h);
    const auto blue = test::select(
        seg, [](const Primitive& p) { return p.kind == Prim::Polyline && p.colour == kBlue; });
    ASSERT_EQ(blue.size(), 2u);
    EXPECT_EQ(blue[0]->pts.size(), 9u);
    EXPECT_EQ(blue[1]->pts.size(), 9u);
}

TEST(Convergence, EmptyHistorySaysSo) {
    Model m;
    ViewState v;
    setDefaults(m);
    const Segment seg = buildConvergence(m, {});
    EXPECT_TRUE(test::hasText(seg, "No flow iterations yet"));
}

}  // namespace
}  // namespace tarno::gui
