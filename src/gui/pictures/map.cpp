// Plan map of one node level: domain outline, walls, grid or one quantity per
// cell (velocity arrows, bars, digits), title block and probe line.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

// Draws the plan of one grid level and handles the commands that change it. buildMap scans the
// level for extremes, settles scale and origin, draws outline, grid and walls, and then fills the
// cells with the chosen quantity before it adds title, legends and frame. Cell corners pass
// through one node function, so scale and origin must be final before the first cell is drawn.
// Opening records the starting scales as the base for later zooming, and mapCommand edits the
// state and reports whether a rebuild is needed.
void MapState::open(const Model& m) {
    m_xscale = m.input.xscale;
    m_yscale = m.input.yscale;
    m_movex = m.input.movex;
    m_movey = m.input.movey;
    var_mult_scale = 1.0;
    fit = m.input.movex == 0.0 && m.input.movey == 0.0;
    // The base makes zoom relative: buildMap divides the current scale by it, so a fitted map
    // starts at factor 1 whatever nonzero scale the input holds.
    baseXscale = m_xscale;
    baseYscale = m_yscale;
}

namespace {

// Writes the line for the current graph letter at the given place. Quantities go through the
// model's text buffer, fixed captions are drawn directly and return early without touching it, and
// an unknown letter draws nothing.
void probeText(Model& m, const ViewState& v, PictureBuilder& b, Pt at) {
    const Probe p = probeCell(m, v);
    std::size_t count = 30;
    switch (v.graph) {
        case 'V': {
            const double u = m.flow.xvel(p.i, p.j, p.k), v = m.flow.yvel(p.i, p.j, p.k);
            m.runtime.mc_v3.set("Velocity(%d,%d,%d)=%7.4lf m/s           ", p.i, p.j, p.k,
                                std::sqrt(u * u + v * v));
            count = 35;
            break;
        }
        case 'c':
            m.runtime.mc_v3.set("Conc.(%d,%d,%d,%d)=%e m3/m3 ", p.i, p.j, p.k, p.l,
                                m.sediment.conc(p.i, p.j, p.k, p.l));
            count = 40;
            break;
        case 'd':
            m.runtime.mc_v3.set("Diffusivity(%d,%d,%d) = %7.5lf m2/s     ", p.i, p.j, p.k,
                                m.flow.diff(p.i, p.j, p.k));
            count = 40;
            break;
        case 'e':
            m.runtime.mc_v3.set("k(%d,%d,%d) = %e m2/s2    ", p.i, p.j, p.k,
                                m.flow.kinen(p.i, p.j, p.k));
            count = 40;
            break;
        case 'p':
            m.runtime.mc_v3.set("Pressure(%d,%d,%d) = %7.2lf Pa       ", p.i, p.j, p.k,
                                m.flow.Pres(p.i, p.j, p.k));
            count = 40;
            break;
        case 'g':
            b.charStringAt(at, "Grid                         ", 30);
            return;
        case 's':
            b.charStringAt(at, "Bed sediment distribution    ", 30);
            return;
        case 'b':
            b.charStringAt(at, "Max. grainsize               ", 30);
            return;
        default:
            return;
    }
    b.charStringAt(at, m.runtime.mc_v3.get(), count);
}

// The bar of a round value of the quantity drawn as bars; each is scaled to
// the value of cell (3, 3) of the level (pressures to a quarter of the
// largest), as the bars themselves.
void mapBarLegend(const Model& m, const ViewState& v, PictureBuilder& b, Pt at, double U,
                  double pref) {
    const int k = clampIndex(v.znode, 0, m.grid.znumber + 1);
    const int l = clampIndex(v.lnode, 0, m.grid.lnumber);
    // Bars are drawn only when the grid has a cell at index 2 both ways; then xnumber + 1 and
    // ynumber + 1 are at least 3, and both minimums give cell (3, 3). On smaller grids the limit
    // keeps the lookup within one past the last node.
    const int i = std::min(3, m.grid.xnumber + 1), j = std::min(3, m.grid.ynumber + 1);
    const double max = 0.15 * kH;
    switch (v.graph) {
        case 'c':
            // The factor is plot units per unit of the quantity, the same as for the bars in
            // buildMap, so change both together. The 1e-5 keeps the divisor from zero when the
            // cell holds none.
            barLegend(b, at, U * m.input.cgscale / (m.sediment.conc(i, j, k, l) + 1e-5), max,
                      "m3/m3");
            break;
        case 'd':
            barLegend(b, at, U * m.input.dgscale / (m.flow.diff(i, j, k) + 1e-5), max, "m2/s");
            break;
        case 'e':
            barLegend(b, at, U / (m.flow.kinen(i, j, k) + 1e-5), max, "m2/s2");
            break;
        case 'p':
            barLegend(b, at, U / (pref + 1e-5), max, "Pa");
            break;
        default:
            break;
    }
}

// What the colours of the lines mean: a short filled box of each with its
// name.
void colourKey(const ViewState& v, PictureBuilder& b, Pt at) {
    struct Entry {
        int colour;
        const char* name;
    };
    std::vector<Entry> keys = {{kRed, "wall"}, {kBlue, "edge"}};
    if (v.graph == 'p') {
        keys.push_back({kGreen, "p > 0"});
        keys.push_back({kPink, "p < 0"});
    }
    const int old = b.colour();
    int x = at.x;
    for (const Entry& e : keys) {
        // Boxes, not lines: the lines of the picture are its drawing.
        b.setColour(e.colour);
        b.setPattern(kPatternSolid);
        b.move({x, at.y + 2});
        b.box({x + 20, at.y + 7}, true);
        b.setColour(kBlack);
        const std::string name = e.name;
        b.charStringAt({x + 25, at.y}, name, name.size());
        // Each entry takes 75 units, with the box from 0 to 20 and the name from 25, so four
        // entries start at 0, 75, 150 and 225.
        x += 75;
    }
    b.setColour(old);
}

}  // namespace

Segment buildMap(Model& m, const ViewState& v, const MapState& s) {
    PictureBuilder b(kSegMap);
    const int X = m.grid.xnumber, Y = m.grid.ynumber;
    const int k = clampIndex(v.znode, 0, m.grid.znumber + 1);
    const int l = clampIndex(v.lnode, 0, m.grid.lnumber);

    // 1. Extremes of the level.
    double maxX = 0.1, maxY = 0.1, umax = 0.1, pmax = 0.0;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            maxX = std::max(maxX, std::fabs(m.grid.Xc(i, j, k)));
            maxY = std::max(maxY, std::fabs(m.grid.Yc(i, j, k)));
            umax =
                std::max({umax, std::fabs(m.flow.xvel(i, j, k)), std::fabs(m.flow.yvel(i, j, k))});
            // pmax may stay 0, since its users add 1e-5 before dividing. The other three extremes
            // are divided by directly and therefore start above zero.
            pmax = std::max(pmax, std::fabs(m.flow.Pres(i, j, k)));
        }
    // 2., 3. Scales, unit length of arrows and bars.
    double sc = std::min(kW / maxX, kH / maxY);
    double sx = sc * s.m_xscale, sy = sc * s.m_yscale;
    double ox = kW * s.m_movex, oy = kH * s.m_movey;
    if (s.fit) {
        // The extent of the level's nodes, fitted to the drawing area with
        // metres of the same length both ways and centred in it.
        double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                x0 = std::min(x0, m.grid.Xc(i, j, k));
                x1 = std::max(x1, m.grid.Xc(i, j, k));
                y0 = std::min(y0, m.grid.Yc(i, j, k));
                y1 = std::max(y1, m.grid.Yc(i, j, k));
            }
        // A level without extent (level 0 lies at the origin) keeps the
        // plain scales.
        // The vertical layout has its title block as a column at the left.
        const bool vertical = m.input.FlagPlotVertical != 0;
        const double ax0 = vertical ? 0.16 * kW : kAreaX0, ax1 = kAreaX1;
        const double ay0 = vertical ? 0.02 * kH : kAreaY0, ay1 = kAreaY1;
        const double w = x1 - x0, h = y1 - y0;
        if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) {
            sc = std::min((ax1 - ax0) / w, (ay1 - ay0) / h);
            // Only the change since opening zooms the fitted map: a scale taken from 2 to 3 gives
            // 1.5. A base of zero cannot be divided by, so the scale itself is used.
            const double rx = s.baseXscale != 0 ? s.m_xscale / s.baseXscale : s.m_xscale;
            const double ry = s.baseYscale != 0 ? s.m_yscale / s.baseYscale : s.m_yscale;
            sx = sc * rx;
            sy = sc * ry;
            // Half the spare width goes on each side. In an area from 100 to 900 with w = 200 and
            // sc = 3, the spare is 200 and the map runs from 200 to 800. The spare is worked out
            // with sc, not sx, so on zooming the low edge stays put and the map grows from there.
            // The user's shift is added on top and, unlike in the sections, does not switch the
            // fit off.
            ox = ax0 + 0.5 * (ax1 - ax0 - w * sc) - x0 * sx + kW * s.m_movex;
            oy = ay0 + 0.5 * (ay1 - ay0 - h * sc) - y0 * sy + kH * s.m_movey;
        }
    }
    // Here the multiplier lengthens the marks directly, the reverse of the reference multipliers
    // in the sections.
    const double U = 0.5 * kW * s.var_mult_scale / (X + 1);
    // With a quarter of pmax as reference, the largest pressure gives a bar of about 4 U.
    const double pref = 0.25 * pmax;
    auto node = [&](int i, int j) {
        return plotPt(sx * m.grid.Xc(i, j, k) + ox, sy * m.grid.Yc(i, j, k) + oy);
    };

    struct Corners {
        Pt p1, p2, p3, p4;
        bool partner;
    };
    // Corners go round the cell from (i - 1, j - 1), so consecutive points are its sides. At a
    // multi-block joint the low-i side, p1 to p2, is moved onto an edge of the partner cell.
    auto corners = [&](int i, int j) {
        Corners c{node(i - 1, j - 1), node(i - 1, j), node(i, j), node(i, j - 1), false};
        if (m.input.MBNo > 0) {
            // The table gives the partner's i and j, with i = 0 for none. The limits below leave
            // room for the ip - 1 and jp - 1 lookups, which then go no lower than 0.
            const int ip = m.grid.Pi1MultiBlock(i, j, 0), jp = m.grid.Pi1MultiBlock(i, j, 1);
            // A partner outside the node table cannot come from a sound
            // joint; such a cell keeps its own corners.
            if (ip != 0 && ip >= 1 && ip <= X + 1 && jp >= 1 && jp <= Y + 1) {
                c.partner = true;
                // A partner in the last row is joined along its high-j side, others along their
                // low-j side, and the two ends swap between the cases. With ip = 5, jp = Y puts p1
                // at (5, Y) and p2 at (4, Y), while a jp of 2 below Y puts p1 at (4, 1) and p2 at
                // (5, 1).
                if (jp == Y) {
                    c.p1 = node(ip, jp);
                    c.p2 = node(ip - 1, jp);
                } else {
                    c.p1 = node(ip - 1, jp - 1);
                    c.p2 = node(ip, jp - 1);
                }
            }
        }
        return c;
    };

    // 5. Outline, grid and walls.
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const Corners c = corners(i, j);
            // A cell with a partner gets no blue line on any side, as its joint lies inside the
            // domain and is not an edge.
            if (!c.partner) {
                b.setColour(kBlue);
                if (i == 2) b.segmentLine(c.p1, c.p2);
                if (i == X) b.segmentLine(c.p3, c.p4);
                if (j == 2) b.segmentLine(c.p1, c.p4);
                if (j == Y) b.segmentLine(c.p2, c.p3);
            }
            if (v.graph == 'g') {
                b.setColour(kBlack);
                b.move(c.p4);
                b.polyLine({c.p1, c.p2, c.p3, c.p4});
            }
            b.setColour(kRed);
            if (m.grid.WallI(i, j, k) == 1) b.segmentLine(c.p1, c.p2);
            if (m.grid.WallI(i, j, k) == -1) b.segmentLine(c.p3, c.p4);
            if (m.grid.WallJ(i, j, k) == 1) b.segmentLine(c.p1, c.p4);
            if (m.grid.WallJ(i, j, k) == -1) b.segmentLine(c.p2, c.p3);
        }

    // 6. One quantity per cell.
    if (v.graph != 'g') {
        b.setColour(kGreen);
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                const Corners c = corners(i, j);
                const double cxd = (double(c.p1.x) + c.p2.x + c.p3.x + c.p4.x) / 4.0;
                const double cyd = (double(c.p1.y) + c.p2.y + c.p3.y + c.p4.y) / 4.0;
                const Pt C = plotPt(cxd, cyd);
                auto bar = [&](double dy, int colour) {
                    b.setColour(colour);
                    // Bars lean by a tenth of their length, and negative values point the other
                    // way: dy = 50 ends 5 across and 50 up, dy = -40 ends 4 back and 40 down.
                    b.segmentLine(C, plotPt(C.x + 0.1 * dy, C.y + dy));
                };
                switch (v.graph) {
                    case 'V': {
                        // Both components are divided by the same umax, which keeps the arrow's
                        // direction. The fastest component in the level becomes U * vgscale long,
                        // or shorter if it is below the start value 0.1.
                        const double dx = (m.flow.xvel(i, j, k) / umax) * U * m.input.vgscale;
                        const double dy = (m.flow.yvel(i, j, k) / umax) * U * m.input.vgscale;
                        if (C.x > 0 && C.x < 900 && C.y > 0 && C.y < 650) {
                            b.setColour(kGreen);
                            arrow(b, C, plotPt(C.x + dx, C.y + dy));
                        }
                        break;
                    }
                    case 'c':
                        // Lengths are relative to cell (3, 3) of the level: a cell with twice its
                        // concentration gets about twice its bar.
                        bar(m.sediment.conc(i, j, k, l) / (m.sediment.conc(3, 3, k, l) + 1e-5) * U *
                                m.input.cgscale,
                            kGreen);
                        break;
                    case 'd':
                        bar(m.flow.diff(i, j, k) / (m.flow.diff(3, 3, k) + 1e-5) * U *
                                m.input.dgscale,
                            kGreen);
                        break;
                    case 'e':
                        bar(m.flow.kinen(i, j, k) / (m.flow.kinen(3, 3, k) + 1e-5) * U, kGreen);
                        break;
                    case 'p': {
                        const double dy = m.flow.Pres(i, j, k) / (pref + 1e-5) * U;
                        bar(dy, dy < 0 ? kPink : kGreen);
                        break;
                    }
                    case 's':
                        b.setColour(kGreen);
                        b.charStringAt(C, firstDigit(m.sediment.intBedSediment(i, j)), 1);
                        break;
                    case 'b': {
                        if (m.grid.lnumber < 1) break;  // no grain classes, no digit
                        // The class with the largest bedgrain is kept, and the strict comparison
                        // leaves the lower class in place on a tie: 0.2, 0.5, 0.5 gives class 2.
                        int best = 1;
                        for (int c2 = 2; c2 <= m.grid.lnumber; ++c2)
                            if (m.sediment.bedgrain(i, j, c2) > m.sediment.bedgrain(i, j, best))
                                best = c2;
                        b.setColour(kGreen);
                        b.charStringAt(C, firstDigit(best), 1);
                        break;
                    }
                    default:
                        break;
                }
            }
    }

    // 7. Title block.
    b.setColour(kBlack);
    b.setFont(Font::Courier);
    b.setCharMode(3);
    const bool vertical = m.input.FlagPlotVertical != 0;
    // The vertical layout turns its text. Direction and font are set back after the probe line, so
    // the legends do not inherit them.
    b.setCharDirection(0, vertical ? -1 : 0);
    b.charStringAt(vertical ? plotPt(0.1 * kW, 1.65 * kH) : plotPt(0.03 * kW, 0.15 * kH), "Map", 3);
    b.charStringAt(vertical ? plotPt(0.1 * kW, 1.4 * kH) : plotPt(0.1 * kW, 0.15 * kH),
                   titleText(m), 30);
    b.charStringAt(vertical ? plotPt(0.02 * kW, 1.65 * kH) : plotPt(0.03 * kW, 0.03 * kH),
                   "TARNO  DKR/DKS - ORVEK", 22);
    probeText(m, v, b, vertical ? plotPt(0.06 * kW, 1.65 * kH) : plotPt(0.03 * kW, 0.09 * kH));
    b.setCharDirection(0, 0);
    b.setFont(Font::Default);
    if (!vertical) {
        // Metre scale and, for arrows, the length of a round speed; for
        // bars, the value of a round bar.
        scaleBar(b, plotPt(0.92 * kW, 0.15 * kH), std::fabs(sx), 0.18 * kW);
        // The arrow legend gets plot units per m/s, the same factor that sizes the arrows in the
        // cells.
        if (v.graph == 'V')
            arrowLegend(b, plotPt(1.2 * kW, 0.15 * kH), U * m.input.vgscale / umax, 0.15 * kW);
        else
            mapBarLegend(m, v, b, plotPt(1.2 * kW, 0.04 * kH), U, pref);
        colourKey(v, b, plotPt(0.92 * kW, 0.04 * kH));
    } else {
        // In the column below the title, read turned like the title.
        scaleBar(b, plotPt(0.125 * kW, 0.45 * kH), std::fabs(sy), 0.15 * kW, true);
        if (v.graph == 'V')
            arrowLegend(b, plotPt(0.125 * kW, 0.2 * kH), U * m.input.vgscale / umax, 0.12 * kW,
                        true);
    }

    // 8. Frame and the separator of the title block.
    if (vertical) {
        // The vertical layout has a frame of its own, 1.4 kW wide and reaching to 1.7 kH. Its
        // separator at 0.14 kW sets off the title column, and a fitted map starts just beyond it
        // at 0.16 kW.
        b.setColour(kBlack);
        b.move(plotPt(0, 0.01 * kH));
        b.polyLine({plotPt(0, 1.7 * kH), plotPt(1.4 * kW, 1.7 * kH), plotPt(1.4 * kW, 0.01 * kH),
                    plotPt(0, 0.01 * kH)});
        b.segmentLine(plotPt(0.14 * kW, 0.01 * kH), plotPt(0.14 * kW, 1.7 * kH));
    } else {
        frameBottom(b);
    }
    return b.take();
}

Effect mapCommand(Model& m, ViewState& v, MapState& s, int id) {
    if (const int n = timerInterval(id); n > 0) {
        s.interval = n;
        return Effect::None;
    }
    // A new level rebuilds, as do the first three classes; the probe cell
    // shows at the next rebuild.
    if (const ProbeChoice c = setProbe(v, id); c.axis != ProbeAxis::None)
        return c.axis == ProbeAxis::Z || (c.axis == ProbeAxis::L && c.value <= 2) ? Effect::Rebuild
                                                                                  : Effect::None;
    if (moveOrScale(id, s.m_movex, s.m_movey, s.m_xscale, s.m_yscale)) return Effect::Rebuild;
    switch (id) {
        case 409: {
            // Opening again resets shift, scales, multiplier, fit and base together; the timer
            // interval is carried across.
            const int interval = s.interval;
            s.open(m);
            s.interval = interval;
            return Effect::Rebuild;
        }
        case 414:
            // This multiplier lengthens the marks, so 414 makes arrows longer in all three views
            // although the sections halve theirs.
            s.var_mult_scale *= 2.1;
            return Effect::Rebuild;
        case 415:
            s.var_mult_scale *= 0.5;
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
        case 930:
            v.graph = 's';
            return Effect::Rebuild;
        case 1704:
            v.graph = 'g';
            return Effect::Rebuild;
        case 1703:
            v.graph = 'p';
            return Effect::Rebuild;
        case 931:
            v.graph = 'b';
            return Effect::Rebuild;
        case 957:
            return Effect::StartTimer;
        case 958:
            return Effect::StopTimer;
        case 100:
            return Effect::Save;
        default:
            return Effect::None;  // rotate and bed-change items: nothing here
    }
}

}  // namespace tarno::gui
