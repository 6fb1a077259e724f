// The menus of the plot windows and the shared selection items.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gui/pictures/views.h"

namespace tarno::gui {

// An empty range, hi below lo, collapses to lo because std::clamp needs ordered bounds:
// clampIndex(70, 1, 0) gives 1.
int clampIndex(int v, int lo, int hi) {
    return std::clamp(v, lo, std::max(lo, hi));
}

namespace {

// Ids must run consecutively from first: pick(712, 709, kZvals) reads index 3 and gives 5. A miss
// gives -1, which no table here holds.
template <std::size_t N>
int pick(int id, int first, const int (&values)[N]) {
    if (id < first || id >= first + static_cast<int>(N)) return -1;
    return values[id - first];
}

// Position ties a value to its menu id, so the entries must keep the order of the labels in
// plotMenu.
constexpr int kZvals[] = {1, 2, 3, 5, 8, 10, 15, 20};
constexpr int kYvals[] = {2, 5, 8, 11, 14, 17, 21, 25, 30};
constexpr int kXvals[] = {2, 5, 8, 11, 14, 17, 21, 25, 30, 40, 50, 60, 70};
constexpr int kTimers[] = {2000, 5000, 10000, 20000, 50000, 100000};

}  // namespace

int timerInterval(int id) {
    // A miss becomes 0 here: 953 gives 10000, 957 gives 0.
    return std::max(0, pick(id, 951, kTimers));
}
int zvalOf(int id) {
    return pick(id, 709, kZvals);
}
int yvalOf(int id) {
    return pick(id, 809, kYvals);
}
int xvalOf(int id) {
    return pick(id, 909, kXvals);
}
// The ids come in two runs because 709 to 716 belong to the Z items: 707 gives 2 and 717 gives 3.
// Zero is a valid result, so callers must test for >= 0.
int lvalOf(int id) {
    if (id >= 705 && id <= 707) return id - 705;
    if (id >= 717 && id <= 723) return id - 714;
    return -1;
}

// The id ranges do not overlap, so the order of the tests does not matter. Each assignment inside
// the braces both stores the number in v and passes it on as the value of the choice, with no
// check against the grid size.
ProbeChoice setProbe(ViewState& v, int id) {
    if (const int n = zvalOf(id); n >= 0) return {ProbeAxis::Z, v.znode = n};
    if (const int n = lvalOf(id); n >= 0) return {ProbeAxis::L, v.lnode = n};
    if (const int n = yvalOf(id); n >= 0) return {ProbeAxis::Y, v.ynode = n};
    if (const int n = xvalOf(id); n >= 0) return {ProbeAxis::X, v.xnode = n};
    return {};
}

// Opposite steps differ in size except for 416 and 417: enlarging and then shrinking leaves 1.2 /
// 1.25 = 0.96 of the scale. Back (409) and the rotations return false and are left to the caller.
bool moveOrScale(int id, double& movex, double& movey, double& h, double& v) {
    switch (id) {
        case 401:
            h /= 1.25;
            v /= 1.25;
            return true;
        case 402:
            h *= 1.2;
            v *= 1.2;
            return true;
        case 403:
            movex += 0.16;
            return true;
        case 408:
            movex -= 0.14;
            return true;
        case 404:
            movey += 0.2;
            return true;
        case 405:
            movey -= 0.21;
            return true;
        case 406:
            h *= 1.2;
            return true;
        case 407:
            h /= 1.25;
            return true;
        case 416:
            v *= 1.25;
            return true;
        case 417:
            v /= 1.25;
            return true;
        default:
            return false;
    }
}

// Built on the first call and shared afterwards, so callers may keep the reference. The value
// items must stay in step with the tables behind zvalOf, yvalOf, xvalOf and timerInterval; an item
// without a table entry would yield -1 or 0.
const std::vector<Menu>& plotMenu() {
    static const std::vector<Menu> menu = {
        {"~Move",
         {{408, "~Left"},
          {403, "~Right"},
          {404, "~Up"},
          {405, "~Down"},
          {0, ""},
          {410, "R~otateLeft"},
          {411, "Ro~tateRight"},
          {412, "Rot~ateUp"},
          {413, "RotateDo~wn"}}},
        {"~Scale",
         {{402, "~Enlarge"},
          {401, "~Shrink"},
          {406, "Th~ick"},
          {407, "~Thin"},
          {416, "~Higher"},
          {417, "~Lower"},
          {409, "~Back"},
          {0, ""},
          {414, "~VarEnlarge"},
          {415, "V~arShrink"}}},
        {"~Graph",
         {{700, "~Concentration"},
          {701, "~Velocity"},
          {702, "~Diffusion"},
          {703, "~Kinetic energy"},
          {930, "~Sed. Samples"},
          {1704, "~Grid"},
          {1703, "~Pressure"},
          {931, "~Bedlayer"}}},
        {"~L-val",
         {{705, "~0"},
          {706, "~1"},
          {707, "~2"},
          {717, "~3"},
          {718, "~4"},
          {719, "~5"},
          {720, "~6"},
          {721, "~7"},
          {722, "~8"},
          {723, "~9"}}},
        {"~Z-val",
         {{709, "~1"},
          {710, "~2"},
          {711, "~3"},
          {712, "~5"},
          {713, "~8"},
          {714, "~10"},
          {715, "~15"},
          {716, "~20"}}},
        {"~Y-val",
         {{809, "~2"},
          {810, "~5"},
          {811, "~8"},
          {812, "11"},
          {813, "14"},
          {814, "17"},
          {815, "21"},
          {816, "25"},
          {817, "30"}}},
        {"~X-val",
         {{909, "~2"},
          {910, "~5"},
          {911, "~8"},
          {912, "11"},
          {913, "14"},
          {914, "17"},
          {915, "21"},
          {916, "25"},
          {917, "30"},
          {918, "40"},
          {919, "50"},
          {920, "60"},
          {921, "70"}}},
        {"~Timer",
         {{951, "~2 S"},
          {952, "~5 S"},
          {953, "~10 S"},
          {954, "2~0 S"},
          {955, "50 S"},
          {956, "100 S"},
          {0, ""},
          {957, "~Start"},
          {958, "~End"}}},
        {"~Bed", {{134, "~BedchangeT+"}, {135, "~BedchangeT-"}}},
        {"~File", {{100, "S~ave"}}},
    };
    return menu;
}

// Actions shared with plotMenu keep their ids, so a number such as 402 means the same in both
// menus.
const std::vector<Menu>& animationMenu() {
    static const std::vector<Menu> menu = {
        {"~View",
         {{402, "~Enlarge"},
          {401, "~Shrink"},
          {406, "Th~ick"},
          {407, "~Thin"},
          {403, "~Right"},
          {408, "~Left"},
          {404, "~Up"},
          {405, "~Down"},
          {409, "~Back"},
          {0, ""},
          {410, "R~otateLeft"},
          {411, "Ro~tateRight"},
          {412, "Rot~ateUp"},
          {413, "RotateDo~wn"}}},
        {"~Particles",
         {{501, "~Run"}, {0, ""}, {502, "~Single"}, {505, "~Horizontal"}, {504, "~Vertical"}}},
        {"Si~ze",
         {{506, "~Water"},
          {507, "~0.1 mm"},
          {508, "0~.2 mm"},
          {509, "0.5 ~mm"},
          {510, "~1.0 mm"},
          {511, "~2.0 mm"},
          {512, "~5.0 mm"}}},
        {"~File", {{100, "~Save"}}},
    };
    return menu;
}

// Takes the decade p first, then tries 5, 2 and 1 times it from the top: 37 has p = 10, 50 is too
// big, and 20 is returned. The negated test also turns NaN away.
double roundDown125(double v) {
    if (!(v > 0) || !std::isfinite(v)) return 0.0;
    const double p = std::pow(10.0, std::floor(std::log10(v)));
    // The small tolerance keeps a quotient that lands just under a step, such as 4.9999999999999
    // for 5, from dropping to 2.
    for (double f : {5.0, 2.0, 1.0})
        if (f * p <= v * (1 + 1e-12)) return f * p;
    return p / 2;  // rounding of log10 just below a power of ten
}

namespace {
std::string lengthLabel(double v, const char* unit) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g %s", v, unit);
    return buf;
}
}  // namespace

double scaleBar(PictureBuilder& b, Pt at, double unitsPerMetre, double maxUnits, bool down) {
    // Rounding is done in metres and only then turned into plot units: at 3 units per metre and a
    // limit of 100, 33.3 m becomes 20 m, a bar of 60 units.
    const double metres = roundDown125(maxUnits / unitsPerMetre);
    if (metres <= 0) return 0.0;
    const int len = plotUnit(metres * unitsPerMetre);
    const int old = b.colour();
    b.setColour(kBlack);
    const std::string label = lengthLabel(metres, "m");
    if (down) {
        b.segmentLine(at, {at.x, at.y - len});
        b.segmentLine({at.x - 5, at.y}, {at.x + 5, at.y});
        b.segmentLine({at.x - 5, at.y - len}, {at.x + 5, at.y - len});
        b.setCharDirection(0, -1);
        b.charStringAt({at.x - 25, at.y}, label, label.size());
        // The direction returns to the default, not to an earlier setting; only the colour is
        // saved.
        b.setCharDirection(0, 0);
    } else {
        b.segmentLine(at, {at.x + len, at.y});
        b.segmentLine({at.x, at.y - 5}, {at.x, at.y + 5});
        b.segmentLine({at.x + len, at.y - 5}, {at.x + len, at.y + 5});
        b.charStringAt({at.x, at.y - 25}, label, label.size());
    }
    b.setColour(old);
    return metres;
}

double arrowLegend(PictureBuilder& b, Pt at, double unitsPerMs, double maxUnits, bool down) {
    const double speed = roundDown125(maxUnits / unitsPerMs);
    if (speed <= 0) return 0.0;
    const int old = b.colour();
    const int len = plotUnit(speed * unitsPerMs);
    b.setColour(kGreen);
    arrow(b, at, down ? Pt{at.x, at.y - len} : Pt{at.x + len, at.y});
    b.setColour(kBlack);
    const std::string label = lengthLabel(speed, "m/s");
    if (down) {
        b.setCharDirection(0, -1);
        b.charStringAt({at.x - 25, at.y}, label, label.size());
        b.setCharDirection(0, 0);
    } else {
        b.charStringAt({at.x, at.y - 25}, label, label.size());
    }
    b.setColour(old);
    return speed;
}

double barLegend(PictureBuilder& b, Pt at, double unitsPerValue, double maxUnits,
                 const char* unit) {
    if (!(unitsPerValue > 0) || !std::isfinite(unitsPerValue)) return 0.0;
    const double value = roundDown125(maxUnits / unitsPerValue);
    if (value <= 0) return 0.0;
    const int old = b.colour();
    // A thin filled box, so that the legend is not taken for one of the bars.
    b.setColour(kGreen);
    // The solid pattern stays set after the return, unlike the colour.
    b.setPattern(kPatternSolid);
    b.move(at);
    b.box({at.x + 3, at.y + plotUnit(value * unitsPerValue)}, true);
    b.setColour(kBlack);
    const std::string label = lengthLabel(value, unit);
    b.charStringAt({at.x + 8, at.y}, label, label.size());
    b.setColour(old);
    return value;
}

// The smaller of the two ratios is the largest uniform scale that fits a box both ways. The box
// with the largest such scale wins, and the strict comparison keeps the earlier one on a tie.
Fit fitExtent(double lx, double hx, double ly, double hy, std::initializer_list<FitBox> boxes) {
    Fit best;
    const double w = hx - lx, h = hy - ly;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return best;
    double kBest = -1;
    for (const FitBox& f : boxes) {
        const double k = std::min((f.x1 - f.x0) / w, (f.y1 - f.y0) / h);
        if (k > kBest) {
            kBest = k;
            // Half the unused room centres the drawing, and -k * lx brings its low edge to zero
            // first. A 100 by 50 extent from lx = 10 in a 300 by 100 box at the origin gets k = 2
            // and ox = 50 - 20 = 30, so x runs from 50 to 250.
            best = {k, f.x0 + 0.5 * (f.x1 - f.x0 - k * w) - k * lx,
                    f.y0 + 0.5 * (f.y1 - f.y0 - k * h) - k * ly};
        }
    }
    return best;
}

}  // namespace tarno::gui
