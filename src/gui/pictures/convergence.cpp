// Convergence of the flow computation: the scaled residual of each equation
// against the outer iteration, on a logarithmic axis.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/pictures/common.h"
#include "gui/pictures/views.h"

namespace tarno::gui {

namespace {

// Plot area in plot units, above the title block.
constexpr int kLeft = 110, kRight = 940, kBottom = 130, kTop = 640;
// Largest scaled residual at which the flow computation counts as converged.
constexpr double kConvergedResidual = 0.001;

const char* const kEquationNames[7] = {"", "u", "v", "w", "p", "k", "eps"};
const int kEquationColours[7] = {0, kBlue, kRed, kPink, kGreen, kCyan, kBlack};

bool plottable(double r) {
    return std::isfinite(r) && r > 0;
}

}  // namespace

Segment buildConvergence(const Model& m, const std::vector<ResidualRecord>& history) {
    PictureBuilder b(kSegConvergence);
    b.setCharMode(2);

    // Decades spanned by the residuals (and the convergence limit).
    double lo = std::log10(kConvergedResidual), hi = lo;
    long first = 1, last = 1;
    if (!history.empty()) {
        first = history.front().iter;
        last = history.back().iter;
        for (const auto& r : history)
            for (int n = 1; n <= 6; ++n)
                if (plottable(r.res[n])) {
                    lo = std::min(lo, std::log10(r.res[n]));
                    hi = std::max(hi, std::log10(r.res[n]));
                }
    }
    const int dLo = static_cast<int>(std::floor(std::max(lo, -30.0)));
    int dHi = static_cast<int>(std::ceil(std::min(hi, 30.0)));
    if (dHi <= dLo) dHi = dLo + 1;
    if (last <= first) last = first + 1;
    auto px = [&](long it) {
        return plotUnit(kLeft + double(it - first) / double(last - first) * (kRight - kLeft));
    };
    auto py = [&](double r) {
        return plotUnit(kBottom + (std::log10(r) - dLo) / double(dHi - dLo) * (kTop - kBottom));
    };

    // Axes, decade ticks and labels.
    char buf[32];
    for (int d = dLo; d <= dHi; ++d) {
        const int y = py(std::pow(10.0, d));
        b.setColour(kBlack);
        b.segmentLine({kLeft - 10, y}, {kLeft, y});
        std::snprintf(buf, sizeof buf, "1e%d", d);
        b.charStringAt({kLeft - 70, y - 5}, buf, std::string(buf).size());
    }
    const long span = last - first;
    // Iteration ticks at 1, 2 or 5 times a power of ten, at most about eight.
    long step = 1;
    for (long base = 1; span / step > 8; base *= 10)
        for (long f : {1L, 2L, 5L}) {
            step = base * f;
            if (span / step <= 8) break;
        }
    for (long it = (first + step - 1) / step * step; it <= last; it += step) {
        const int x = px(it);
        b.setColour(kBlack);
        b.segmentLine({x, kBottom}, {x, kBottom - 8});
        std::snprintf(buf, sizeof buf, "%ld", it);
        b.setColour(kBlack);
        b.charStringAt({x - 10, kBottom - 30}, buf, std::string(buf).size());
    }
    b.setColour(kBlack);
    b.move({kLeft, kTop});
    b.polyLine({{kLeft, kBottom}, {kRight, kBottom}});
    b.charStringAt({kRight - 80, kBottom - 55}, "Iteration", 9);
    b.charStringAt({kLeft - 70, kTop + 15}, "Scaled residual", 15);

    // The convergence limit.
    b.setColour(kDarkGrey);
    const int yc = py(kConvergedResidual);
    for (int x = kLeft; x < kRight; x += 20) b.segmentLine({x, yc}, {std::min(x + 10, kRight), yc});

    // One curve per equation; a residual that is not a positive number
    // breaks the curve.
    for (int n = 1; n <= 6; ++n) {
        b.setColour(kEquationColours[n]);
        std::vector<Pt> run;
        auto flush = [&]() {
            if (run.size() >= 2) {
                b.move(run.front());
                b.polyLine(std::vector<Pt>(run.begin() + 1, run.end()));
            } else if (run.size() == 1) {
                b.segmentLine(run.front(), run.front());
            }
            run.clear();
        };
        for (const auto& r : history) {
            if (!plottable(r.res[n])) {
                flush();
                continue;
            }
            run.push_back({px(r.iter), py(r.res[n])});
        }
        flush();
    }

    // Title block: name, case title, the legend and the last iteration.
    b.setColour(kBlack);
    b.charStringAt(plotPt(0.03 * kW, 0.15 * kH), "Convergence", 11);
    b.charStringAt(plotPt(0.4 * kW, 0.15 * kH), titleText(m), 30);
    b.charStringAt(plotPt(0.03 * kW, 0.03 * kH), "TARNO  DKR/DKS - ORVEK", 22);
    for (int n = 1; n <= 6; ++n) {
        b.setColour(kEquationColours[n]);
        const std::string name = kEquationNames[n];
        b.charStringAt(plotPt(0.03 * kW + 45 * (n - 1), 0.09 * kH), name, name.size());
    }
    b.setColour(kBlack);
    if (!history.empty()) {
        const auto& r = history.back();
        double worst = 0;
        for (int n = 1; n <= 6; ++n) worst = std::max(worst, r.res[n]);
        std::snprintf(buf, sizeof buf, "Iter: %ld  ResMax: %8.2e", r.iter, worst);
        b.charStringAt(plotPt(0.4 * kW, 0.09 * kH), buf, std::string(buf).size());
    } else {
        b.charStringAt(plotPt(0.4 * kW, 0.09 * kH), "No flow iterations yet", 22);
    }
    frameBottom(b);
    return b.take();
}

}  // namespace tarno::gui
