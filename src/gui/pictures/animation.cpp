// Particle paths through the computed flow: the grid in the oblique view and
// particles that move with the local velocity and sink with a fall velocity.

#include <algorithm>
#include <cmath>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

namespace {

Pt project(const AnimState& s, const ViewGlobals& g, double x, double y, double z) {
    return plotPt(s.fitX + double(g.horAdjustA) * s.cgizscale * x + double(s.cgixscale) * y,
                  s.fitY + double(s.cgiyscale) * z - double(g.vertAdjustA) * s.cgizscale * x);
}

// Centre of cell (i, j, k): plan mean of its four corner nodes, level mean of
// its eight corner node levels.
void cellCentre(const Model& m, int i, int j, int k, double c[3]) {
    c[0] = 0.25 * (m.grid.xval(i - 1, j - 1) + m.grid.xval(i - 1, j) + m.grid.xval(i, j - 1) +
                   m.grid.xval(i, j));
    c[1] = 0.25 * (m.grid.yval(i - 1, j - 1) + m.grid.yval(i - 1, j) + m.grid.yval(i, j - 1) +
                   m.grid.yval(i, j));
    c[2] = 0.125 *
           (m.grid.zval(i - 1, j - 1, k) + m.grid.zval(i - 1, j, k) + m.grid.zval(i, j - 1, k) +
            m.grid.zval(i, j, k) + m.grid.zval(i - 1, j - 1, k - 1) + m.grid.zval(i - 1, j, k - 1) +
            m.grid.zval(i, j - 1, k - 1) + m.grid.zval(i, j, k - 1));
}

// The particle whose arrival ends a run: the second of a line of particles,
// the only one of a single release.
int leader(const AnimState& s) {
    return s.count >= 2 ? 1 : 0;
}

void restart(AnimState& s, Picture& pic) {
    for (int p = 0; p < s.count; ++p) {
        s.kplace[p] = s.kplaceorig[p];
        s.place[p] = s.placeorig[p];
        if (Segment* seg = pic.find(kParticleSegments[p])) seg->transform = Transform{};
    }
}

}  // namespace

Picture buildAnimation(Model& m, const ViewState& v, AnimState& s, const ViewGlobals& g) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    s.elapsed = 0;
    Picture pic;
    pic.view = s.view;
    PictureBuilder b(kSegAnim);

    // Scales of the coordinates' ranges (a bed at the datum would make the
    // levels' scale infinite), the case's P 2 factors on them.
    const GridRanges r = gridRanges(m);
    s.cgixscale = static_cast<float>(0.5 * kW * m.input.xscale / (1.1 * r.y + 1e-5));
    s.cgiyscale = static_cast<float>(0.5 * kH * m.input.yscale / (1.1 * r.z + 1e-5));
    s.cgizscale = static_cast<float>(0.5 * kH * m.input.zscale / (1.1 * r.x + 1e-5));

    // The grid fitted, the same both ways, left of the titles or above
    // them: the three scales grow together (the particles' steps with them)
    // and the drawing is shifted into the box.
    s.fitX = s.fitY = 0;
    {
        double lx = HUGE_VAL, hx = -HUGE_VAL, ly = HUGE_VAL, hy = -HUGE_VAL;
        for (int level : {1, Z})
            for (int i = 1; i <= X; ++i)
                for (int j = 1; j <= Y; ++j) {
                    const double x = double(g.horAdjustA) * s.cgizscale * m.grid.xval(i, j) +
                                     double(s.cgixscale) * m.grid.yval(i, j);
                    const double y = double(s.cgiyscale) * m.grid.zval(i, j, level) -
                                     double(g.vertAdjustA) * s.cgizscale * m.grid.xval(i, j);
                    lx = std::min(lx, x), hx = std::max(hx, x);
                    ly = std::min(ly, y), hy = std::max(hy, y);
                }
        const Fit fit = fitExtent(lx, hx, ly, hy, {kObliqueLeft, kObliqueTop});
        s.cgixscale = static_cast<float>(s.cgixscale * fit.k);
        s.cgiyscale = static_cast<float>(s.cgiyscale * fit.k);
        s.cgizscale = static_cast<float>(s.cgizscale * fit.k);
        s.fitX = fit.ox;
        s.fitY = fit.oy;
    }

    // Bed grid in green, water-surface grid in blue.
    for (int level : {1, Z}) {
        b.setColour(level == 1 ? kGreen : kBlue);
        for (int i = 1; i <= X - 1; ++i)
            for (int j = 1; j <= Y - 1; ++j) {
                auto P = [&](int a, int c) {
                    return project(s, g, m.grid.xval(a, c), m.grid.yval(a, c),
                                   m.grid.zval(a, c, level));
                };
                b.move(P(i, j));
                b.polyLine({P(i, j + 1), P(i + 1, j + 1), P(i + 1, j), P(i, j)});
            }
    }
    b.setCharMode(2);
    b.setColour(kGreen);
    b.charStringAt(plotPt(0.65 * kW, 0.75 * kH), "Animation", 9);
    b.charStringAt(plotPt(0.65 * kW, 0.9 * kH), "Tarno hydraulic model", 21);
    b.charStringAt(plotPt(0.8 * kW, 0.85 * kH), "Brelund - ORVEK", 15);
    pic.segments.push_back(b.take());

    // Release positions. Cells are kept inside the grid whatever the
    // selection, so a small grid never reads outside the arrays.
    s.count = 0;
    const int kz = clampIndex(v.znode, 2, Z);
    const int jy = clampIndex(v.ynode, 2, Y);
    int colour = kRed;
    auto release = [&](int p, std::array<int, 3> cell, std::array<float, 3> pos) {
        s.kplaceorig[p] = s.kplace[p] = cell;
        s.placeorig[p] = s.place[p] = pos;
        PictureBuilder pb(kParticleSegments[p], true);
        pb.setPattern(kPatternDense);
        pb.setColour(colour);
        pb.move(project(s, g, pos[0], pos[1], pos[2]));
        pb.fullArc(5, true);
        pic.segments.push_back(pb.take());
        s.count = p + 1;
    };
    if (v.VerHorPar == 'H') {
        colour = kRed;
        for (int p = 0; p < kParticles; ++p) {
            const int jp = static_cast<int>((Y - 2) * (p + 1) / 10.0 + 2);
            const float x = static_cast<float>(m.grid.xval(2, 1) +
                                               (m.grid.xval(2, Y) - m.grid.xval(2, 1)) * p / 10);
            const float y = static_cast<float>(m.grid.yval(2, 1) +
                                               (m.grid.yval(2, Y) - m.grid.yval(2, 1)) * p / 10);
            const float z = static_cast<float>(m.grid.zval(2, jp, kz));
            release(p, {2, jp, kz}, {x, y, z});
        }
    } else if (v.VerHorPar == 'V') {
        colour = kGreen;
        for (int p = 0; p < kParticles; ++p) {
            const int k = std::max(2, Z - p);  // a shallow grid stacks the lowest ones
            release(p, {2, jy, k},
                    {static_cast<float>(m.grid.xval(2, jy)), static_cast<float>(m.grid.yval(2, jy)),
                     static_cast<float>(m.grid.zval(2, jy, k))});
        }
    } else if (v.VerHorPar == 'P') {
        // Single: one particle released at the centre of the probe cell.
        colour = kPink;
        const int i = clampIndex(v.xnode, 2, X);
        double c[3];
        cellCentre(m, i, jy, kz, c);
        release(0, {i, jy, kz},
                {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
    }
    return pic;
}

bool animationTick(Model& m, AnimState& s, const ViewGlobals& g, Picture& pic) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    const float dt = static_cast<float>(kParticleStep);
    for (int p = 0; p < s.count; ++p) {
        const auto [i, j, k] = s.kplace[p];
        const float dX = dt * static_cast<float>(m.flow.xvel(i, j, k));
        const float dY = dt * static_cast<float>(m.flow.yvel(i, j, k));
        const float w = std::max(0.0f, g.ParFallVel - static_cast<float>(m.flow.diff(i, j, k)));
        const float dZ = dt * static_cast<float>(m.flow.zvel(i, j, k)) - dt * w;
        s.dXs[p] = dX;
        s.dYs[p] = dY;
        s.dZs[p] = dZ;
        s.place[p][0] += dX;
        s.place[p][1] += dY;
        s.place[p][2] += dZ;
        // The nearest cell centre in the neighbourhood; a later cell wins
        // only when strictly nearer.
        double best = 1e6;
        std::array<int, 3> found = s.kplace[p];
        for (int a = std::max(2, i - 2); a <= std::min(X, i + 3); ++a)
            for (int c = std::max(2, j - 2); c <= std::min(Y, j + 3); ++c)
                for (int e = std::max(2, k - 2); e <= std::min(Z, k + 3); ++e) {
                    double ctr[3];
                    cellCentre(m, a, c, e, ctr);
                    const double d = std::sqrt(std::pow(ctr[0] - s.place[p][0], 2) +
                                               std::pow(ctr[1] - s.place[p][1], 2) +
                                               std::pow(ctr[2] - s.place[p][2], 2));
                    if (d < best) {
                        best = d;
                        found = {a, c, e};
                    }
                }
        s.kplace[p] = found;
    }
    for (int p = 0; p < s.count; ++p) {
        const auto [i, j, k] = s.kplace[p];
        if (i < 2 || i > X || j < 2 || j > Y || k < 2 || k > Z) {
            m.runtime.mc_message.set(" error in timer ");
            return true;
        }
    }
    for (int p = 0; p < s.count; ++p) {
        if (s.kplace[p][2] <= 2) continue;  // the lowest cell layer stays where drawn
        const double along = 1.5 * s.dXs[p] * s.cgizscale;
        // Kept as real plot units: a whole tick often moves less than one
        // unit, and truncating every tick would freeze the particles.
        const double sx = along * g.horAdjustA + 1.5 * s.dYs[p] * s.cgixscale;
        const double sy = 1.5 * s.dZs[p] * s.cgiyscale - along * g.vertAdjustA;
        if (along == 0) m.runtime.mc_message.set(" no movement in streamwise direction ");
        if (Segment* seg = pic.find(kParticleSegments[p]))
            seg->transform = Transform::translate(sx, sy).after(seg->transform);
    }
    const int lead = leader(s);
    bool running = true;
    if (s.count > 0 && (s.kplace[lead][0] >= X || s.kplace[lead][2] < 3)) {
        m.runtime.mc_message.set(" Stopped ");
        restart(s, pic);
        running = false;
    }
    s.elapsed += kParticleStep;
    return running;
}

Effect animCommand(Model& m, ViewState& v, AnimState& s, ViewGlobals& g, int id) {
    auto add = [&](const Transform& t) {
        s.view = t.after(s.view);
        return Effect::Repaint;
    };
    auto size = [&](float v, const char* text) {
        g.ParFallVel = v;
        m.runtime.mc_v1.set("%s", text);
        return Effect::None;
    };
    switch (id) {
        case 402:
            return add(Transform::scale(1.1875, 1.1875));
        case 401:
            return add(Transform::scale(0.58203125, 0.58203125));
        case 406:
            return add(Transform::scale(1.0625, 1));
        case 407:
            return add(Transform::scale(0.58203125, 1));
        case 403:
            return add(Transform::translate(150, 0));
        case 408:
            return add(Transform::translate(-150, 0));
        case 404:
            return add(Transform::translate(0, 150));
        case 405:
            return add(Transform::translate(0, -150));
        case 409:
            s.view = Transform{};
            return Effect::Repaint;
        case 410:
            g.horAdjustA *= 1.5f;
            return Effect::Rebuild;
        case 411:
            g.horAdjustA *= 0.6f;
            return Effect::Rebuild;
        case 412:
            g.vertAdjustA *= 0.6f;
            return Effect::Rebuild;
        case 413:
            g.vertAdjustA *= 1.5f;
            return Effect::Rebuild;
        case 501:
            m.runtime.mc_message.set(" Started ");
            return Effect::Run;
        case 502:
            v.VerHorPar = 'P';
            return Effect::None;
        case 505:
            v.VerHorPar = 'H';
            return Effect::Rebuild;
        case 504:
            v.VerHorPar = 'V';
            return Effect::Rebuild;
        case 506:
            return size(0.0f, " water part.");
        case 507:
            return size(0.008f, " part: 0.1 mm.");
        case 508:
            return size(0.022f, " part: 0.2 mm.");
        case 509:
            return size(0.072f, " part: 0.5 mm.");
        case 510:
            return size(0.14f, " part: 1.0 mm.");
        case 511:
            return size(0.25f, " part: 2.0 mm.");
        case 512:
            return size(0.5f, " part: 5.0 mm.");
        case 100:
            return Effect::Save;
        default:
            return Effect::None;
    }
}

}  // namespace tarno::gui
