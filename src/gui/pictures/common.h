#pragma once
// Pieces the plot-view builders share: the title block frame, the probe
// cell, node-to-plot conversions.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gui/pictures/picture.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

inline Pt plotPt(double x, double y) {
    return {plotUnit(x), plotUnit(y)};
}

// The probe cell, clamped to the arrays so that menu values beyond a small
// grid do not read outside them.
struct Probe {
    int i, j, k, l;
};
inline Probe probeCell(const Model& m, const ViewState& v) {
    return {clampIndex(v.xnode, 0, m.grid.xnumber + 1), clampIndex(v.ynode, 0, m.grid.ynumber + 1),
            clampIndex(v.znode, 0, m.grid.znumber + 1), clampIndex(v.lnode, 0, m.grid.lnumber)};
}

// The frame round the picture and the separator over the bottom title block.
inline void frameBottom(PictureBuilder& b) {
    b.setColour(kBlack);
    b.move(plotPt(0, 0.01 * kH));
    b.polyLine({plotPt(0, 1.7 * kH), plotPt(1.4 * kW, 1.7 * kH), plotPt(1.4 * kW, 0.01 * kH),
                plotPt(0, 0.01 * kH)});
    b.move(plotPt(0, 0.21 * kH));
    b.polyLine({plotPt(1.4 * kW, 0.21 * kH), plotPt(1.4 * kW, 0.01 * kH)});
}

// One cell of a vertical section by its corners: A at (n, k), B at (n - 1, k),
// C at (n - 1, k - 1), E at (n, k - 1), n running across the picture.
struct SectionCell {
    Pt A, B, C, E;
    double centreX() const { return (double(A.x) + B.x + C.x + E.x) / 4.0; }
    double centreY() const { return (double(A.y) + B.y + C.y + E.y) / 4.0; }
};

// Draws the cell: in grid mode only its outline, in black; otherwise its walls
// in red (wallN, wallK: the wall flags of its n and k faces) and the section's
// border in green, the top in blue, leaving the colour green for the arrow.
inline void drawSectionCell(PictureBuilder& b, const SectionCell& q, bool gridOnly, int wallN,
                            int wallK, bool firstN, bool lastN, bool bottom, bool top) {
    if (gridOnly) {
        b.setColour(kBlack);
        b.move(q.E);
        b.polyLine({q.A, q.B, q.C, q.E});
        return;
    }
    auto side = [&](Pt p, Pt r, bool wall, bool edge, int edgeColour) {
        if (wall || edge) {
            b.setColour(wall ? kRed : edgeColour);
            b.segmentLine(p, r);
        }
    };
    side(q.B, q.C, wallN == 1, firstN, kGreen);
    side(q.A, q.E, wallN == -1, lastN, kGreen);
    side(q.C, q.E, wallK == 1, bottom, kGreen);
    side(q.A, q.B, wallK == -1, top, kBlue);
    b.setColour(kGreen);
}

// The title of the control file as the 30 characters of its buffer; the
// reader leaves the first place and those after the text empty, which show
// as blanks.
inline std::string titleText(const Model& m) {
    std::string t(m.input.Title, 30);
    for (char& c : t)
        if (c == '\0') c = ' ';
    return t;
}

// The first character of a number written with "%d".
inline std::string firstDigit(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    return std::string(1, buf[0]);
}

// The extent of the grid's nodes along (x), across (y) and in level (z),
// each the range of its coordinate: the oblique views scale by these, so a
// grid tied to a survey datum or to map coordinates draws as one at the
// origin.
struct GridRanges {
    double x = 0, y = 0, z = 0;
};
inline GridRanges gridRanges(const Model& m) {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j) {
            const double v[3] = {m.grid.xval(i, j), m.grid.yval(i, j), 0};
            for (int c = 0; c < 2; ++c)
                lo[c] = std::min(lo[c], v[c]), hi[c] = std::max(hi[c], v[c]);
            for (int k = 1; k <= m.grid.znumber; ++k)
                lo[2] = std::min(lo[2], m.grid.zval(i, j, k)),
                hi[2] = std::max(hi[2], m.grid.zval(i, j, k));
        }
    auto range = [](double a, double b) { return b > a && std::isfinite(b - a) ? b - a : 0.0; };
    return {range(lo[0], hi[0]), range(lo[1], hi[1]), range(lo[2], hi[2])};
}

}  // namespace tarno::gui
