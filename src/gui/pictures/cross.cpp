// Cross-section at node line i = xnode: cells, bed, surface, walls, the
// blocked region hatched, and the in-plane (secondary-flow) velocity arrows.

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

// Draws a section across the grid and turns menu commands into changes of that drawing. Opening
// copies the input's shift and scales into the view state, buildCross reads that state with the
// model and returns a finished segment, and crossCommand edits the state and tells the caller
// through an Effect whether to build again. FlagXCYC picks one of two geometry branches, which
// share the arrow scale, the optional fit and the title block. The fit is decided at opening, so
// open has to run before the first build.
void CrossState::open(const Model& m) {
    c_movex = m.input.movex;
    fit = m.input.movex == 0.0 && m.input.movey == 0.0;
    c_movey = m.input.movey;
    c_yscale = m.input.yscale;
    c_zscale = m.input.zscale;
    v_mult_scale = 1.0;
}

Segment buildCross(Model& m, const ViewState& v, const CrossState& s) {
    PictureBuilder b(kSegCross);
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    const int i = clampIndex(v.xnode, 1, m.grid.xnumber);
    const double U = 0.5 * kW / Y;
    const char g = v.graph;

    double umax = 0.0001;
    for (int j = 1; j <= Y; ++j)
        for (int k = 1; k <= Z; ++k)
            umax = std::max({umax, std::fabs(m.flow.yvel(i, j, k)), std::fabs(m.flow.zvel(i, j, k)),
                             std::fabs(m.flow.xvel(i, j, k))});
    // The start value of umax keeps this divisor above zero in still water. At v_mult_scale 1 a
    // component equal to umax gives an arrow of U / 0.3, about 3.3 U; a larger multiplier shortens
    // the arrows.
    const double vref = 0.3 * s.v_mult_scale * umax;

    if (m.grid.FlagXCYC == 0) {
        // General geometry: node lines at their plan distance across.
        double zmin = 10000;
        for (int j = 2; j <= Y; ++j) zmin = std::min(zmin, m.grid.zval(i, j, 2));
        const double D = m.grid.zval(i, 2, Z) - zmin;
        auto plan = [&](int j1, int j2) {
            const double dx = m.grid.xval(i, j2) - m.grid.xval(i, j1),
                         dy = m.grid.yval(i, j2) - m.grid.yval(i, j1);
            return std::sqrt(dx * dx + dy * dy);
        };
        const double B = plan(2, Y);
        // The tighter of the two fits scales both axes, which keeps the section undistorted until
        // c_yscale and c_zscale differ. If the height would allow 6 plot units per metre and the
        // width 2, sc is 2.
        const double sc = std::min(0.7 * kH / D, 0.9 * kW / B);
        const double sy = sc * s.c_yscale, sz = sc * s.c_zscale;
        std::vector<int> x(Y + 2, 0);
        x[1] = plotUnit(kW * s.c_movex + 5);
        for (int j = 1; j <= Y - 1; ++j) x[j + 1] = plotUnit(x[j] + plan(j, j + 1) * sy);
        auto P = [&](int j, int k) {
            return Pt{x[j], plotUnit((m.grid.zval(i, j, k) - zmin) * sz + 5 + kH * s.c_movey)};
        };
        const bool blockedLine = m.input.iblok1 >= 2 && m.input.iblok1 <= i && i <= m.input.iblok2;
        for (int j = 1; j <= Y - 1; ++j)
            for (int k = 1; k <= Z - 1; ++k) {
                const Pt a = P(j, k), bb = P(j, k + 1), c = P(j + 1, k + 1), d = P(j + 1, k);
                const int cj = j + 1, ck = k + 1;
                // Strip j holds cell j + 1, hence the shift by one: jblok1 = 4 and jblok2 = 6
                // hatch strips 3, 4 and 5, which are cells 4, 5 and 6. The test has no k, so the
                // whole height is hatched.
                if (blockedLine && m.input.jblok1 - 1 <= j && j < m.input.jblok2) {
                    b.setColour(kRed);
                    b.setPattern(kPatternDiagonal);
                    b.beginArea();
                    b.move(a);
                    b.polyLine({bb, c, d, a});
                    b.endArea();
                    b.move(a);
                    b.polyLine({bb, c, d, a});
                    continue;
                }
                b.setColour(kBlue);
                if (k == 1) b.segmentLine(P(j, 1), P(j + 1, 1));
                if (k == Z - 1) b.segmentLine(P(j, Z), P(j + 1, Z));
                b.setColour(kRed);
                // The sign of a wall value picks the side: 1 is the side towards the lower index,
                // -1 the side towards the higher one. Wall and flow values are looked up at the
                // cell's upper node (cj, ck).
                if (m.grid.WallJ(i, cj, ck) == 1) b.segmentLine(a, bb);
                if (m.grid.WallJ(i, cj, ck) == -1) b.segmentLine(d, c);
                if (m.grid.WallK(i, cj, ck) == 1) b.segmentLine(a, d);
                if (m.grid.WallK(i, cj, ck) == -1) b.segmentLine(bb, c);
                if (g == 'g') {
                    b.setColour(kBlack);
                    b.move(a);
                    b.polyLine({bb, c, d, a});
                } else {
                    b.setColour(kGreen);
                    const double cx = (double(x[j]) + x[j + 1]) / 2.0;
                    const double cy = (double(a.y) + bb.y + c.y + d.y) / 4.0;
                    const double n0 = m.grid.m_vec_x(i, cj, 0), n1 = m.grid.m_vec_x(i, cj, 1);
                    const double u = m.flow.xvel(i, cj, ck), v = m.flow.yvel(i, cj, ck);
                    const double w = m.flow.zvel(i, cj, ck);
                    // The horizontal velocity is projected on the direction (-n1, n0), a quarter
                    // turn from m_vec_x. With (n0, n1) = (1, 0) this is v itself, with (0, 1) it
                    // is -u.
                    const double av = v * n0 - u * n1;
                    arrow(b, plotPt(cx, cy), plotPt(cx + av / vref * U, cy + w / vref * U));
                }
            }
    } else {
        // Coordinate-table geometry: one scale for both axes.
        double zmin = 10000, D = 0, ymin = 10000, B = 0;
        for (int j = 1; j <= Y; ++j) zmin = std::min(zmin, m.grid.zval(i, j, 1));
        for (int j = 1; j <= Y; ++j) D = std::max(D, m.grid.zval(i, j, Z) - zmin);
        for (int j = 1; j <= Y; ++j)
            for (int k = 1; k <= Z; ++k) ymin = std::min(ymin, m.grid.Yc(i, j, k));
        for (int j = 1; j <= Y; ++j)
            for (int k = 1; k <= Z; ++k) B = std::max(B, m.grid.Yc(i, j, k) - ymin);
        // The geometric mean of the two fits: 4 for the width and 9 for the height give 6.
        // Doubling either user scale therefore enlarges both axes by about 1.41.
        const double sc = std::sqrt((0.9 * kW * s.c_yscale / B) * (0.7 * kH * s.c_zscale / D));
        auto node = [&](int j, int k) {
            return plotPt((m.grid.Yc(i, j, k) - ymin) * sc + kW * s.c_movex,
                          (m.grid.zval(i, j, k) - zmin) * sc + kH * s.c_movey);
        };
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                const SectionCell q{node(j, k), node(j - 1, k), node(j - 1, k - 1), node(j, k - 1)};
                drawSectionCell(b, q, g == 'g', m.grid.WallJ(i, j, k), m.grid.WallK(i, j, k),
                                j == 2, j == Y, k == 2, k == Z);
                if (g == 'g') continue;
                const double cx = q.centreX(), cy = q.centreY();
                arrow(b, plotPt(cx, cy),
                      plotPt(cx + m.flow.yvel(i, j, k) / vref * U,
                             cy + m.flow.zvel(i, j, k) / vref * U));
            }
    }

    // Fitted over the title block while the user has not moved it.
    if (s.fit && s.c_movex == 0.0 && s.c_movey == 0.0)
        b.fitFirst(b.size(), kAreaX0, kAreaY0, kAreaX1, kAreaY1);
    // Title block; the probe line shows the in-plane velocity whatever graph is.
    const Probe p = probeCell(m, v);
    const int pi = clampIndex(p.i, 0, m.grid.xnumber + 1),
              pj = clampIndex(p.j, 0, m.grid.ynumber + 1);
    const double n0 = m.grid.m_vec_x(pi, pj, 0), n1 = m.grid.m_vec_x(pi, pj, 1);
    const double a = m.flow.yvel(p.i, p.j, p.k) * n0 + m.flow.xvel(p.i, p.j, p.k) * n1;
    const double w = m.flow.zvel(p.i, p.j, p.k);
    // The text goes through a buffer in the model that the other views also write, so it must be
    // set before the title block reads it with get.
    m.runtime.mc_v3.set("Velocity(%d,%d,%d) = %7.4lf m/s    ", p.i, p.j, p.k,
                        std::sqrt(a * a + w * w));
    // The title comes after fitFirst, which was given only the size reached by then, so the fit
    // does not reach this text.
    b.setColour(kBlack);
    b.setCharMode(2);
    b.charStringAt(plotPt(0.03 * kW, 0.15 * kH), "Cross-section", 13);
    b.charStringAt(plotPt(0.4 * kW, 0.15 * kH), titleText(m), 30);
    b.charStringAt(plotPt(0.03 * kW, 0.03 * kH), "TARNO  DKR/DKS - ORVEK", 22);
    b.charStringAt(plotPt(0.03 * kW, 0.09 * kH), m.runtime.mc_v3.get(), 35);
    frameBottom(b);
    return b.take();
}

Effect crossCommand(Model& m, ViewState& v, CrossState& s, int id) {
    if (const int n = timerInterval(id); n > 0) {
        s.interval = n;
        return Effect::None;
    }
    // The section moves with X-val; the rest shows at the next rebuild.
    if (const ProbeChoice c = setProbe(v, id); c.axis != ProbeAxis::None)
        return c.axis == ProbeAxis::X ? Effect::Rebuild : Effect::None;
    if (moveOrScale(id, s.c_movex, s.c_movey, s.c_yscale, s.c_zscale)) return Effect::Rebuild;
    switch (id) {
        case 409:
            // The shift goes back to zero, not to the input's value, and v_mult_scale stays as it
            // is. A view opened with fit set is fitted again from here.
            s.c_movex = s.c_movey = 0;
            s.c_yscale = m.input.yscale;
            s.c_zscale = m.input.zscale;
            return Effect::Rebuild;
        case 414:
            // The multiplier sits in the divisor, so halving it doubles the arrows. One step each
            // way gives 0.5 * 2.1 = 1.05, not quite the starting length.
            s.v_mult_scale *= 0.5;
            return Effect::Rebuild;
        case 415:
            s.v_mult_scale *= 2.1;
            return Effect::Rebuild;
        case 701:
            v.graph = 'V';
            return Effect::Rebuild;
        case 1704:
            v.graph = 'g';
            return Effect::Rebuild;
        case 700:
            // Every letter but 'g' draws the same arrows here, so these choices only store the
            // letter in the view state and ask for no rebuild.
            v.graph = 'c';
            return Effect::None;
        case 702:
            v.graph = 'd';
            return Effect::None;
        case 703:
            v.graph = 'e';
            return Effect::None;
        case 1703:
            v.graph = 'p';
            return Effect::None;
        case 957:
            return Effect::StartTimer;
        case 958:
            return Effect::StopTimer;
        case 100:
            return Effect::Save;
        default:
            return Effect::None;
    }
}

}  // namespace tarno::gui
