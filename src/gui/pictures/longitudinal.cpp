// Longitudinal section along node line j = ynode: cells, bed, surface,
// walls, velocity arrows in the section plane or vertical profile curves.

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

// Draws a section along one grid line and answers the commands for it. buildLongitudinal measures
// the section first, derives scales and reference values, draws the cells, and ends with title and
// frame; the order matters, as the drawing uses the numbers found before it. With table
// coordinates each cell gets an arrow unless the grid is shown, while the general geometry picks
// grid, arrows or profile curves by the graph letter. longCommand changes the state that the next
// build reads, with a separate multiplier for velocity, concentration, diffusivity and k.
void LongState::open(const Model& m) {
    l_movex = m.input.movex;
    fit = m.input.movex == 0.0 && m.input.movey == 0.0;
    l_movey = m.input.movey;
    l_xscale = m.input.xscale;
    l_zscale = m.input.zscale;
    vl_mult_scale = cl_mult_scale = dl_mult_scale = kl_mult_scale = 1.0;
}

namespace {

void longProbe(Model& m, const ViewState& v) {
    const Probe p = probeCell(m, v);
    switch (v.graph) {
        case 'V': {
            // Only the horizontal components count: u = 0.3 and v = 0.4 read 0.5 whatever the
            // vertical velocity is. The local v hides the ViewState, and the braces keep both
            // names inside this case.
            const double u = m.flow.xvel(p.i, p.j, p.k), v = m.flow.yvel(p.i, p.j, p.k);
            m.runtime.mc_v3.set("Velocity(%d,%d,%d) = %7.4lf m/s     ", p.i, p.j, p.k,
                                std::sqrt(u * u + v * v));
            break;
        }
        case 'c':
            m.runtime.mc_v3.set("Concentration(%d,%d,%d,%d)=%8.6lf m3/m3", p.i, p.j, p.k, p.l,
                                m.sediment.conc(p.i, p.j, p.k, p.l));
            break;
        case 'd':
            m.runtime.mc_v3.set("Diffusivity(%d,%d,%d) = %7.5lf m2/s", p.i, p.j, p.k,
                                m.flow.diff(p.i, p.j, p.k));
            break;
        case 'p':
            m.runtime.mc_v3.set("Pressure(%d,%d,%d) = %7.2lf Pa", p.i, p.j, p.k,
                                m.flow.Pres(p.i, p.j, p.k));
            break;
        case 'e':
            m.runtime.mc_v3.set("k(%d,%d,%d) = %e m2/s2   ", p.i, p.j, p.k,
                                m.flow.kinen(p.i, p.j, p.k));
            break;
        default:
            break;  // the buffer as any view last formatted it
    }
}

}  // namespace

Segment buildLongitudinal(Model& m, const ViewState& v, const LongState& s) {
    PictureBuilder b(kSegLong);
    const int X = m.grid.xnumber, Z = m.grid.znumber;
    const int j = clampIndex(v.ynode, 1, m.grid.ynumber);
    const int l = clampIndex(v.lnode, 0, m.grid.lnumber);
    const char g = v.graph;

    // 1. Extents of the section.
    double zmin = 10000, D = 0, L = 0, xmin = 10000;
    for (int i = 1; i <= X; ++i) zmin = std::min(zmin, m.grid.zval(i, j, 1));
    for (int i = 1; i <= X; ++i) D = std::max(D, m.grid.zval(i, j, Z) - zmin);
    // planStep[i] is the plan distance from node i to i + 1. It sums to the length L here and
    // places the columns in the general geometry later.
    std::vector<double> planStep(X + 2, 0.0);
    for (int i = 1; i <= X - 1; ++i) {
        const double dx = m.grid.xval(i + 1, j) - m.grid.xval(i, j),
                     dy = m.grid.yval(i + 1, j) - m.grid.yval(i, j);
        planStep[i] = std::sqrt(dx * dx + dy * dy);
        L += planStep[i];
    }
    const bool table = m.grid.FlagXCYC == 1;
    if (table)
        for (int i = 1; i <= X; ++i) xmin = std::min(xmin, m.grid.Xc(i, j, 1));

    // 2. Scales.
    const double sc = std::min(kW / L, kH / D);
    // One common scale, set by the tighter direction, comes before the user's factors. With L =
    // 500 and D = 5 the length decides on any page less than 100 times as wide as it is high, and
    // the section comes out flat; l_zscale then stretches the height alone.
    const double sx = sc * s.l_xscale, sz = sc * s.l_zscale;
    const double U = 0.5 * kW / X;
    auto levelY = [&](double z) { return (z - zmin) * sz + kH * s.l_movey; };

    // 3. Reference values.
    double umax = 0.01, kmax = 1e-7, pmax = 0.001, dmax = 1e-6, cmax = 1e-8;
    // The small start values keep the divisors below above zero when a field is zero throughout.
    // Concentration is scanned only when it is shown.
    for (int i = 2; i <= X; ++i)
        for (int k = 2; k <= Z; ++k) {
            umax =
                std::max({umax, std::fabs(m.flow.xvel(i, j, k)), std::fabs(m.flow.yvel(i, j, k))});
            kmax = std::max(kmax, m.flow.kinen(i, j, k));
            pmax = std::max(pmax, std::fabs(m.flow.Pres(i, j, k)));
            dmax = std::max(dmax, m.flow.diff(i, j, k));
            if (g == 'c') cmax = std::max(cmax, m.sediment.conc(i, j, k, l));
        }
    // Velocity has the extra factor 0.3, so its largest component reaches U / 0.3, about 3.3 U,
    // before vgscale. The other curves peak at U times their own scale while their multiplier is
    // 1. Pressure has no multiplier, which matches longCommand finding none for it.
    const double vref = 0.3 * umax * s.vl_mult_scale, cref = cmax * s.cl_mult_scale;
    const double dref = dmax * s.dl_mult_scale, kref = kmax * s.kl_mult_scale, pref = pmax;

    if (table) {
        // 4. Coordinate-table geometry.
        auto node = [&](int i, int k) {
            return plotPt((m.grid.Xc(i, j, k) - xmin) * sx + kW * s.l_movex,
                          levelY(m.grid.zval(i, j, k)));
        };
        for (int i = 2; i <= X; ++i)
            for (int k = 2; k <= Z; ++k) {
                const SectionCell q{node(i, k), node(i - 1, k), node(i - 1, k - 1), node(i, k - 1)};
                drawSectionCell(b, q, g == 'g', m.grid.WallI(i, j, k), m.grid.WallK(i, j, k),
                                i == 2, i == X, k == 2, k == Z);
                if (g == 'g') continue;
                const double cx = q.centreX(), cy = q.centreY();
                const double f = U * m.input.vgscale / vref;
                arrow(b, plotPt(cx, cy),
                      plotPt(cx + m.flow.xvel(i, j, k) * f, cy + m.flow.zvel(i, j, k) * f));
            }
    } else {
        // 5. General geometry: columns at their distance along the line.
        std::vector<int> x(X + 2, 0);
        x[1] = plotUnit(kW * s.l_movex);
        // Each column starts from the whole-number position of the one before, so neighbouring
        // cells share their edge exactly. Rounding can add up along the line.
        for (int i = 1; i <= X - 1; ++i) x[i + 1] = plotUnit(x[i] + planStep[i] * sx);
        auto y = [&](int i, int k) { return plotUnit(levelY(m.grid.zval(i, j, k))); };
        b.setColour(kBlack);
        for (int i = 1; i <= X - 1; ++i) {
            if (!(x[i] > 0)) continue;
            for (int k = 1; k <= Z - 1; ++k) {
                const Pt P4{x[i], y(i, k)}, P1{x[i], y(i, k + 1)};
                const Pt P2{x[i + 1], y(i + 1, k + 1)}, P3{x[i + 1], y(i + 1, k)};
                const int ci = i + 1, ck = k + 1;
                if (g == 'g') {
                    b.setColour(kBlack);
                    b.move(P4);
                    b.polyLine({P1, P2, P3, P4});
                }
                b.setColour(kBlue);
                if (k == 1) b.segmentLine(P4, P3);
                if (k == Z - 1) b.segmentLine(P1, P2);
                // Red follows blue, as a wall can lie on the same edge as the bed or surface line.
                // Value 1 marks the lower-index side, -1 the higher one.
                b.setColour(kRed);
                if (m.grid.WallI(ci, j, ck) == 1) b.segmentLine(P4, P1);
                if (m.grid.WallI(ci, j, ck) == -1) b.segmentLine(P3, P2);
                if (m.grid.WallK(ci, j, ck) == 1) b.segmentLine(P4, P3);
                if (m.grid.WallK(ci, j, ck) == -1) b.segmentLine(P1, P2);
                if (g == 'V') {
                    b.setColour(kGreen);
                    const double cx = (double(x[i]) + x[i + 1]) / 2.0;
                    const double cy = (double(P1.y) + P2.y + P3.y + P4.y) / 4.0;
                    if (cx > 0 && cx < 950) {
                        const double n0 = m.grid.m_vec_y(ci, j, 0), n1 = m.grid.m_vec_y(ci, j, 1);
                        const double u = m.flow.xvel(ci, j, ck), v = m.flow.yvel(ci, j, ck);
                        const double w = m.flow.zvel(ci, j, ck);
                        // The horizontal velocity is projected on (n1, -n0), a quarter turn from
                        // m_vec_y: (n0, n1) = (0, 1) gives u, and (1, 0) gives -v.
                        const double a = u * n1 - v * n0;
                        const double f = U * m.input.vgscale / vref;
                        arrow(b, plotPt(cx, cy), plotPt(cx + a * f, cy + w * f));
                    }
                }
                b.setColour(kBlack);
            }
        }

        // 6. Vertical profile curves.
        if (g == 'c' || g == 'd' || g == 'e' || g == 'p' || g == 'v') {
            b.setColour(kGreen);
            // Long grids get every second curve: X = 25 draws i = 2 to 25, while X = 26 draws 2, 4
            // and so on to 26.
            const int step = X <= 25 ? 1 : 2;
            for (int i = 2; i <= X; i += step) {
                const double xm = (double(x[i]) + x[i - 1]) / 2.0;
                if (!(xm > 0)) continue;
                // Horizontal offset of the curve from the cell's middle line, in plot units. The
                // default case serves 'v' and gives the velocity along m_vec_x.
                auto f = [&](int k) {
                    switch (g) {
                        case 'c':
                            return m.sediment.conc(i, j, k, l) / cref * U * m.input.cgscale;
                        case 'd':
                            return m.flow.diff(i, j, k) / dref * U * m.input.dgscale;
                        case 'e':
                            return m.flow.kinen(i, j, k) / kref * U * m.input.kgscale;
                        case 'p':
                            return m.flow.Pres(i, j, k) / pref * U;
                        default: {
                            const double n0 = m.grid.m_vec_x(i, j, 0), n1 = m.grid.m_vec_x(i, j, 1);
                            return (n0 * m.flow.xvel(i, j, k) + n1 * m.flow.yvel(i, j, k)) / vref *
                                   U * m.input.vgscale;
                        }
                    }
                };
                // Height of the mean of the cell's four corners above zmin. Corners at 1, 1, 3 and
                // 3 with zmin 1 give 0.25 * (8 - 4) = 1, which sz turns into plot units.
                auto yc = [&](int k) {
                    return kH * s.l_movey +
                           0.25 * sz *
                               (m.grid.zval(i - 1, j, k) + m.grid.zval(i, j, k) +
                                m.grid.zval(i, j, k - 1) + m.grid.zval(i - 1, j, k - 1) - 4 * zmin);
                };
                const Pt first = plotPt(xm + f(2), yc(2));
                // With Z = 2 the loop does not run, so last must already hold a point for the
                // closing lines.
                Pt last = first;
                b.move(first);
                for (int k = 2; k <= Z - 1; ++k) {
                    last = plotPt(xm + f(k + 1), yc(k + 1));
                    b.line(last);
                }
                const double ys = (m.grid.zval(i, j, Z) - zmin) * sz + kH * s.l_movey;
                double xs = xm;
                // Concentration and k take their surface value from layer Z + 1, so both arrays
                // must reach that far. Pressure and velocity carry the top cell's value straight
                // up, and diffusivity returns to the middle line.
                if (g == 'c' || g == 'e') xs = xm + f(Z + 1);
                if (g == 'p' || g == 'v') xs = last.x;
                b.line(plotPt(xs, ys));
                // The closing path runs from the curve across the surface to the middle line, down
                // to the bed and back to the first point, so the curve becomes a closed outline.
                b.line(plotPt(xm, ys));
                const double yb =
                    kH * s.l_movey +
                    0.5 * sz * (m.grid.zval(i, j, 1) + m.grid.zval(i - 1, j, 1) - 2 * zmin);
                b.line(plotPt(xm, yb));
                // Velocity skips this corner and slants from zero at the bed to the first point;
                // the other curves keep their lowest cell's value down to the bed.
                if (g != 'v') b.line(Pt{first.x, plotUnit(yb)});
                b.line(Pt{first.x, plotUnit(yc(2))});
            }
        }
    }

    // Fitted over the title block while the user has not moved it.
    if (s.fit && s.l_movex == 0.0 && s.l_movey == 0.0)
        b.fitFirst(b.size(), kAreaX0, kAreaY0, kAreaX1, kAreaY1);
    // 7. Title block.
    b.setColour(kBlack);
    b.setCharMode(2);
    b.charStringAt(plotPt(0.03 * kW, 0.15 * kH), "Longitudinal", 12);
    b.charStringAt(plotPt(0.4 * kW, 0.15 * kH), titleText(m), 30);
    b.charStringAt(plotPt(0.03 * kW, 0.03 * kH), "TARNO  DKR/DKS - ORVEK", 22);
    longProbe(m, v);
    b.charStringAt(plotPt(0.03 * kW, 0.09 * kH), m.runtime.mc_v3.get(), 40);

    // 8. Frame.
    frameBottom(b);
    return b.take();
}

Effect longCommand(Model& m, ViewState& v, LongState& s, int id) {
    if (const int n = timerInterval(id); n > 0) {
        s.interval = n;
        return Effect::None;
    }
    // A new class rebuilds, as does a line up to 21; Z- and X-val change the
    // probe line only, at the next rebuild.
    if (const ProbeChoice c = setProbe(v, id); c.axis != ProbeAxis::None)
        return c.axis == ProbeAxis::L || (c.axis == ProbeAxis::Y && c.value <= 21) ? Effect::Rebuild
                                                                                   : Effect::None;
    // Finds the multiplier of the quantity on show. Pressure and grid have none, so 414 and 415
    // then change nothing but still rebuild.
    auto multiplier = [&]() -> double* {
        switch (v.graph) {
            case 'V':
            case 'v':
                return &s.vl_mult_scale;
            case 'c':
                return &s.cl_mult_scale;
            case 'd':
                return &s.dl_mult_scale;
            case 'e':
                return &s.kl_mult_scale;
            default:
                return nullptr;
        }
    };
    if (moveOrScale(id, s.l_movex, s.l_movey, s.l_xscale, s.l_zscale)) return Effect::Rebuild;
    switch (id) {
        case 409:
            // Unlike in the cross-section, the shift returns to the input's values. The
            // multipliers keep their state.
            s.l_movex = m.input.movex;
            s.l_movey = m.input.movey;
            s.l_xscale = m.input.xscale;
            s.l_zscale = m.input.zscale;
            return Effect::Rebuild;
        case 414:
            // These multipliers divide the drawn values, so 0.5 doubles the lengths and 2.1
            // shrinks them to about 48 percent.
            if (double* p = multiplier()) *p *= 0.5;
            return Effect::Rebuild;
        case 415:
            if (double* p = multiplier()) *p *= 2.1;
            return Effect::Rebuild;
        case 700:
            v.graph = 'c';
            return Effect::Rebuild;
        case 701:
            v.graph = 'V';
            return Effect::Rebuild;
        case 702:
            v.graph = 'd';
            return Effect::Rebuild;
        case 703:
            v.graph = 'e';
            return Effect::Rebuild;
        case 1703:
            v.graph = 'p';
            return Effect::Rebuild;
        case 1704:
            v.graph = 'g';
            return Effect::Rebuild;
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
