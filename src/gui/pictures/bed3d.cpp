// Bed-level change of every bed cell as coloured patches: an oblique view of
// the bed with a colour legend, or a plan of the grid.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

void BedState::open(const Model& m) {
    // Scales of the coordinates' ranges, not of their values: the levels of
    // a bed at the datum would give an infinite scale, and a grid far from
    // the origin a flat one; the picture is fitted to the window anyway.
    const GridRanges r = gridRanges(m);
    BcgiXscale = static_cast<float>(0.5 * kW / (1.1 * r.y + 1e-5));
    BcgiYscale = static_cast<float>(0.7 * kH / (1.1 * r.z + 1e-5));
    BcgiZscale = static_cast<float>(0.4 * kH / (1.1 * r.x + 1e-5));
    view = Transform{};
}

int bedColour(double r) {
    // Each threshold overrides the one before: erosion below -5 % of the
    // reference depth stays black, deposition above +5 % is red.
    int c = kBlack;
    if (r > -0.05) c = kGreen;
    if (r > -0.01) c = kBlue;
    if (r > -0.005) c = kCyan;
    if (r > 0.005) c = kYellow;
    if (r > 0.01) c = kPink;
    if (r > 0.05) c = kRed;
    return c;
}

Segment buildBed(Model& m, const ViewState& v, BedState& s, const ViewGlobals& g) {
    PictureBuilder b(kSegBed);
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    // Reference depth: the water depth at node (2, 2).
    const double h0 = m.grid.zval(2, 2, Z) - m.grid.zval(2, 2, 1);
    auto rel = [&](int i, int j) { return m.sediment.bedlevchange(i, j, 0) / h0; };

    if (v.graph == 'c') {
        b.setPattern(kPatternDiagonal);
        // The bed is drawn from its lowest node up, its relief stretched to
        // 0.3 H: the level of the bed itself would leave a change of some
        // centimetres on a bed metres above the datum (or an infinite scale
        // on a bed at the datum) and the mesh would show flat.
        double zmin = HUGE_VAL, zmax = -HUGE_VAL;
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                zmin = std::min(zmin, m.grid.zval(i, j, 1));
                zmax = std::max(zmax, m.grid.zval(i, j, 1));
            }
        const double relief = zmax - zmin;
        const double vs = relief > 0 && std::isfinite(relief) ? 0.3 * kH / relief : 0.0;
        if (!std::isfinite(zmin)) zmin = 0.0;
        auto rawX = [&](int i, int j) {
            return double(g.horAdjust) * s.BcgiZscale * m.grid.xval(i, j) +
                   double(s.BcgiXscale) * m.grid.yval(i, j);
        };
        auto rawY = [&](int i, int j) {
            return 0.9 * kH + vs * (m.grid.zval(i, j, 1) - zmin) -
                   double(g.vertAdjust) * s.BcgiZscale * m.grid.xval(i, j);
        };
        // The bed fitted, the same both ways, left of the legend or above
        // the titles, whichever gives it the larger scale.
        double lx = HUGE_VAL, hx = -HUGE_VAL, ly = HUGE_VAL, hy = -HUGE_VAL;
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                lx = std::min(lx, rawX(i, j)), hx = std::max(hx, rawX(i, j));
                ly = std::min(ly, rawY(i, j)), hy = std::max(hy, rawY(i, j));
            }
        const Fit fit = fitExtent(lx, hx, ly, hy, {kObliqueLeft, kObliqueTop});
        auto node = [&](int i, int j) { return plotPt(fit.x(rawX(i, j)), fit.y(rawY(i, j))); };
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                b.setColour(bedColour(rel(i, j)));
                b.beginArea();
                b.move(node(i - 1, j - 1));
                b.polyLine({node(i - 1, j), node(i, j), node(i, j - 1), node(i - 1, j - 1)});
                b.endArea();
            }
        // Legend: a box per colour band, labelled at its top right corner in
        // the colour of the band above.
        struct Band {
            double y0, y1;
            int colour;
            const char* label;
            int labelColour;
        };
        static const Band bands[] = {
            {0.09, 0.18, kBlack, " -5 %", kGreen}, {0.18, 0.27, kGreen, " -1 %", kBlue},
            {0.27, 0.36, kBlue, " -0.5 %", kCyan}, {0.36, 0.45, kCyan, " 0.5 %", kYellow},
            {0.45, 0.54, kYellow, " 1 %", kPink},  {0.54, 0.63, kPink, " 5 %", kRed},
            {0.63, 0.72, kRed, "Increase", kRed},
        };
        b.setPattern(kPatternSolid);
        for (const Band& band : bands) {
            b.setColour(band.colour);
            b.move(plotPt(0.82 * kW, band.y0 * kH));
            b.box(plotPt(0.86 * kW, band.y1 * kH), true);
            b.setColour(band.labelColour);
            const std::string label = band.label;
            b.charStringAt(plotPt(0.86 * kW, band.y1 * kH), label, label.size());
        }
        {
            // What the bands measure: the change in % of the reference depth.
            char head[64];
            std::snprintf(head, sizeof head, "Bed change, %% of %.3g m", h0);
            b.setColour(kBlack);
            b.charStringAt(plotPt(0.82 * kW, 0.76 * kH), head, std::strlen(head));
        }
        if (vs > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Relief %.3g m", relief);
            b.setColour(kBlack);
            b.charStringAt(plotPt(0.82 * kW, 0.03 * kH), buf, std::strlen(buf));
        }
    } else {
        s.BcgiXscale =
            static_cast<float>(0.5 * kW / std::max(m.grid.xval(X, Y), m.grid.xval(X, 1)));
        s.BcgiYscale =
            static_cast<float>(0.9 * kH / std::max(m.grid.yval(1, 1), m.grid.yval(1, Y)));
        double lx = HUGE_VAL, hx = -HUGE_VAL, ly = HUGE_VAL, hy = -HUGE_VAL;
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                lx = std::min(lx, double(s.BcgiXscale) * m.grid.xval(i, j));
                hx = std::max(hx, double(s.BcgiXscale) * m.grid.xval(i, j));
                ly = std::min(ly, double(s.BcgiYscale) * m.grid.yval(i, j));
                hy = std::max(hy, double(s.BcgiYscale) * m.grid.yval(i, j));
            }
        const Fit fit = fitExtent(lx, hx, ly, hy, {kObliqueLeft, kObliqueTop});
        auto node = [&](int i, int j) {
            return plotPt(fit.x(double(s.BcgiXscale) * m.grid.xval(i, j)),
                          fit.y(double(s.BcgiYscale) * m.grid.yval(i, j)));
        };
        b.setColour(kBlack);
        b.setPattern(kPatternDense);
        for (int i = 1; i <= X - 1; ++i)
            for (int j = 1; j <= Y - 1; ++j) {
                b.setColour(bedColour(rel(i + 1, j + 1)));
                b.beginArea();
                b.move(node(i + 1, j));
                b.polyLine({node(i, j), node(i, j + 1), node(i + 1, j + 1), node(i + 1, j)});
                b.endArea();
            }
        // Outline of the domain in the colour last used.
        for (int j : {1, Y}) {
            b.move(node(1, j));
            std::vector<Pt> pts;
            for (int i = 2; i <= X; ++i) pts.push_back(node(i, j));
            b.polyLine(pts);
        }
        for (int i : {1, X}) {
            b.move(node(i, 1));
            std::vector<Pt> pts;
            for (int j = 2; j <= Y; ++j) pts.push_back(node(i, j));
            b.polyLine(pts);
        }
    }

    b.setColour(kBlack);
    b.setCharMode(2);
    b.charStringAt(plotPt(0.65 * kW, 0.75 * kH), "3-D bed", 7);
    b.charStringAt(plotPt(0.65 * kW, 0.9 * kH), "Tarno hydraulic model", 21);
    b.charStringAt(plotPt(0.8 * kW, 0.85 * kH), "Brelund - ORVEK", 15);
    return b.take();
}

Effect bedCommand(ViewState& v, BedState& s, ViewGlobals& g, int id) {
    auto add = [&](const Transform& t) {
        s.view = t.after(s.view);
        return Effect::Repaint;
    };
    switch (id) {
        case 402:
            return add(Transform::scale(1.3125, 1.3125));
        case 401:
            return add(Transform::scale(0.58203125, 0.58203125));
        case 406:
            return add(Transform::scale(1.1875, 1));
        case 407:
            return add(Transform::scale(0.58203125, 1));
        case 403:
            return add(Transform::translate(200, 0));
        case 408:
            return add(Transform::translate(-200, 0));
        case 404:
            return add(Transform::translate(0, 200));
        case 405:
            return add(Transform::translate(0, -200));
        case 409:
            s.view = Transform{};
            return Effect::Repaint;
        case 410:
            g.horAdjust *= 0.6f;
            return Effect::Rebuild;
        case 411:
            g.horAdjust *= 1.5f;
            return Effect::Rebuild;
        case 412:
            g.vertAdjust *= 0.6f;
            return Effect::Rebuild;
        case 413:
            g.vertAdjust *= 1.5f;
            return Effect::Rebuild;
        case 134:
            return Effect::BedChangeUp;
        case 135:
            return Effect::BedChangeDown;
        case 700:
            v.graph = 'c';
            return Effect::None;
        case 701:
            v.graph = 'V';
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
        case 1704:
            v.graph = 'g';
            return Effect::None;
        case 100:
            return Effect::Save;
        default:
            break;
    }
    setProbe(v, id);
    return Effect::None;
}

}  // namespace tarno::gui
