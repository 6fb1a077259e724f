/*
 * Turns drawing calls into the primitive list of one segment. Each primitive copies the attributes
 * it needs when it is appended, so later setter calls leave it alone. Between beginArea and
 * endArea, moves and lines collect a boundary instead, which becomes an Area primitive when the
 * figure closes. At the end, take hands the segment over and leaves an empty one with the same id.
 */
#include "gui/pictures/picture.h"

#include <algorithm>
#include <cmath>

namespace tarno::gui {

int plotUnit(double v) {
    // A million plot units is 10 000 inches: far beyond any window, well
    // inside int, so pinned points still draw as lines leaving the picture.
    constexpr double kFar = 1.0e6;
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v > kFar) return static_cast<int>(kFar);
    if (v < -kFar) return -static_cast<int>(kFar);
    return static_cast<int>(v);  // truncates toward zero
}

PictureBuilder::PictureBuilder(int segmentId, bool dynamic) {
    seg_.id = segmentId;
    seg_.dynamic = dynamic;
}

// Inside an area, a figure of fewer than three points is dropped. A closed one gets the colour and
// pattern in force now, not those set when it began.
void PictureBuilder::move(Pt p) {
    pos_ = p;
    if (inArea_) {
        // A move inside an area closes the figure so far and starts another.
        if (area_.size() > 2) {
            Primitive a;
            a.kind = Prim::Area;
            a.colour = colour_;
            a.pattern = pattern_;
            a.pts = area_;
            seg_.prims.push_back(std::move(a));
        }
        area_.assign(1, p);
    }
}

void PictureBuilder::line(Pt p) {
    if (inArea_) {
        // Without a move since beginArea, the position held before it becomes the first corner.
        if (area_.empty()) area_.push_back(pos_);
        area_.push_back(p);
    } else {
        Primitive l;
        l.kind = Prim::Line;
        l.colour = colour_;
        l.pts = {pos_, p};
        seg_.prims.push_back(std::move(l));
    }
    pos_ = p;
}

void PictureBuilder::polyLine(const std::vector<Pt>& pts) {
    // The pts.back() below needs at least one point.
    if (pts.empty()) return;
    if (inArea_) {
        if (area_.empty()) area_.push_back(pos_);
        area_.insert(area_.end(), pts.begin(), pts.end());
    } else {
        Primitive l;
        l.kind = Prim::Polyline;
        l.colour = colour_;
        l.pts.reserve(pts.size() + 1);
        l.pts.push_back(pos_);
        l.pts.insert(l.pts.end(), pts.begin(), pts.end());
        seg_.prims.push_back(std::move(l));
    }
    pos_ = pts.back();
}

void PictureBuilder::box(Pt corner, bool filled) {
    Primitive b;
    b.kind = Prim::Box;
    b.colour = colour_;
    b.pattern = pattern_;
    b.filled = filled;
    b.pts = {pos_, corner};
    seg_.prims.push_back(std::move(b));
    pos_ = corner;
}

void PictureBuilder::beginArea() {
    inArea_ = true;
    area_.clear();
}

void PictureBuilder::endArea() {
    if (area_.size() > 2) {
        Primitive a;
        a.kind = Prim::Area;
        a.colour = colour_;
        a.pattern = pattern_;
        a.pts = area_;
        seg_.prims.push_back(std::move(a));
    }
    area_.clear();
    inArea_ = false;
}

void PictureBuilder::fullArc(int multiplier, bool filled) {
    Primitive a;
    a.kind = Prim::Arc;
    a.colour = colour_;
    a.pattern = pattern_;
    a.filled = filled;
    a.radius = multiplier;
    a.pts = {pos_};
    seg_.prims.push_back(std::move(a));
}

void PictureBuilder::charStringAt(Pt p, const std::string& s, std::size_t count) {
    Primitive t;
    t.kind = Prim::Text;
    t.colour = colour_;
    t.pts = {p};
    t.text = s.substr(0, std::min(count, s.size()));
    t.direction = direction_;
    t.charMode = charMode_;
    t.font = font_;
    seg_.prims.push_back(std::move(t));
    // The position stays at the start of the text, not at its end.
    pos_ = p;
}

double PictureBuilder::fitFirst(std::size_t n, double x0, double y0, double x1, double y1) {
    n = std::min(n, seg_.prims.size());
    double lx = HUGE_VAL, hx = -HUGE_VAL, ly = HUGE_VAL, hy = -HUGE_VAL;
    for (std::size_t q = 0; q < n; ++q) {
        // Text does not count towards the extent, yet its start point moves with the rest below.
        if (seg_.prims[q].kind == Prim::Text) continue;
        for (const Pt& p : seg_.prims[q].pts) {
            lx = std::min(lx, double(p.x));
            hx = std::max(hx, double(p.x));
            ly = std::min(ly, double(p.y));
            hy = std::max(hy, double(p.y));
        }
    }
    // With no points found the limits are still crossed, so this also catches an empty drawing.
    // One of zero width or height stays unchanged.
    if (!(hx > lx) || !(hy > ly)) return 1.0;
    const double k = std::min((x1 - x0) / (hx - lx), (y1 - y0) / (hy - ly));
    const double ox = x0 + 0.5 * (x1 - x0 - k * (hx - lx)) - k * lx;
    const double oy = y0 + 0.5 * (y1 - y0 - k * (hy - ly)) - k * ly;
    for (std::size_t q = 0; q < n; ++q) {
        Primitive& pr = seg_.prims[q];
        for (Pt& p : pr.pts) p = {plotUnit(k * p.x + ox), plotUnit(k * p.y + oy)};
        if (pr.kind == Prim::Arc) pr.radius = std::max(1, plotUnit(k * pr.radius));
    }
    return k;
}

Segment PictureBuilder::take() {
    // An open figure must be closed first, or it would be missing from the segment.
    if (inArea_) endArea();
    Segment out = std::move(seg_);
    seg_ = Segment{};
    seg_.id = out.id;
    seg_.dynamic = out.dynamic;
    return out;
}

// Each barb ends 3/8 of the shaft back from the tip and 1/8 of its length to the side: (0, 0) to
// (80, 0) gives (50, 10) and (50, -10). Each halving truncates, so merging them could shift the
// points.
std::pair<Pt, Pt> arrowBarbs(Pt c, Pt e) {
    const int cx = c.x, cy = c.y, ex = e.x, ey = e.y;
    Pt b1{(((cy + ex - ey + cx) / 2 + cx) / 2 + ex) / 2,
          (((ex + ey - cx + cy) / 2 + cy) / 2 + ey) / 2};
    Pt b2{(((ex + ey - cy + cx) / 2 + cx) / 2 + ex) / 2,
          (((cx + ey - ex + cy) / 2 + cy) / 2 + ey) / 2};
    return {b1, b2};
}

void arrow(PictureBuilder& b, Pt c, Pt e) {
    const auto [b1, b2] = arrowBarbs(c, e);
    b.move(c);
    b.line(e);
    b.line(b1);
    b.move(b2);
    b.line(e);
}

}  // namespace tarno::gui
