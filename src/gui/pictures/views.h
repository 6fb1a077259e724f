#pragma once
// Picture builders and menu logic of the plot windows, free of any window
// system. Each view keeps its own state here; `graph`, the probe cell, the
// level and the class live in the ViewState every view shares; the scale
// factors of the P data sets are read from the case.

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui/pictures/picture.h"
#include "model/model.h"

namespace tarno::gui {

// Plot area of every view: W by H plot units.
constexpr double kW = 700.0;
constexpr double kH = 400.0;

// Retained segment ids.
constexpr int kSegMap = 132, kSegLong = 120, kSegCross = 133, kSegBed = 121, kSegAnim = 119;
constexpr int kSegConvergence = 140;
// Timer ids.
constexpr int kTimerMap = 982, kTimerLong = 980, kTimerCross = 983, kTimerAnim = 800;
// The message a view posts to itself to rebuild its picture.
constexpr int kRebuildMessage = 999;

// What a menu command asks of the window.
enum class Effect {
    None,        // state changed (or nothing): seen at the next rebuild
    Rebuild,     // delete the segment, invalidate, post the rebuild message
    Repaint,     // the view transform changed: paint the kept segments again
    Save,        // write the metafile
    StartTimer,  // (re)start the view's timer with its interval
    StopTimer,
    BedChangeUp,    // move the grid bed by the computed change, then rebuild
    BedChangeDown,  // move it back, then rebuild
    Run,            // animation: start the ticks and rebuild
};

// What every view shows and its menus change: the quantity (Graph), the
// probe cell and level (X-, Y-, Z-val), the grain class (L-val) and the
// particles' release. The main window owns it; it starts from the case's P
// data sets, and every view shares and changes it. No computation reads it.
struct ViewState {
    char graph = {};
    int xnode = {}, ynode = {}, znode = {}, lnode = {};
    char VerHorPar = {};
    static ViewState ofCase(const CaseInput& in) {
        return {in.graph, in.xnode, in.ynode, in.znode, in.lnode, in.VerHorPar};
    }
};

// Program-lifetime values of the oblique views and the particles (kept
// between windows).
struct ViewGlobals {
    float horAdjust = 1.0f, vertAdjust = 1.0f;    // 3-D bed view
    float horAdjustA = 1.0f, vertAdjustA = 1.0f;  // animation
    float ParFallVel = 0.0f;
};

// Clamps a shared selection index into [lo, hi] for reading the arrays; the
// menus offer node numbers up to 70, which small grids do not have.
int clampIndex(int v, int lo, int hi);

// Timer intervals of the Timer menu items 951..956, in ms; 0 for other ids.
int timerInterval(int id);
// Shared menu choices of the Z-, Y-, X- and L-val items: the value for an id,
// or -1 when the id is not one of them.
int zvalOf(int id);
int yvalOf(int id);
int xvalOf(int id);
int lvalOf(int id);

// The probe items every view shares (Z-, L-, Y- and X-val): sets the value
// an id chose in v and says which it was; None (and v unchanged) for any
// other id. Each view decides what a change means for its picture.
enum class ProbeAxis { None, Z, L, Y, X };
struct ProbeChoice {
    ProbeAxis axis = ProbeAxis::None;
    int value = -1;
};
ProbeChoice setProbe(ViewState& v, int id);

// The Move and Scale items every flat view shares (401 to 408, 416, 417):
// moves the picture or scales it horizontally (h), vertically (v) or both;
// false for any other id.
bool moveOrScale(int id, double& movex, double& movey, double& h, double& v);

// The drawing area of the flat views: the frame above the title block.
constexpr double kAreaX0 = 0.02 * kW, kAreaX1 = 1.38 * kW;
constexpr double kAreaY0 = 0.23 * kH, kAreaY1 = 1.68 * kH;

// The largest 1, 2 or 5 times a power of ten not above v (v > 0), for the
// lengths of scale bars and the speeds of legend arrows; 0 for v <= 0.
double roundDown125(double v);

// A metre scale: a bar of a round length of at most maxUnits plot units at
// unitsPerMetre, from `at` to the right, with its length in metres below.
// Returns the length in metres (0 when nothing was drawn).
// With `down` the bar runs from `at` downwards and its label, turned, lies
// to its left: the page of the vertical layout is read turned a quarter.
double scaleBar(PictureBuilder& b, Pt at, double unitsPerMetre, double maxUnits, bool down = false);
// A velocity legend: an arrow of a round speed of at most maxUnits plot units
// at unitsPerMs, with its speed in m/s below. Returns the speed (0: none).
double arrowLegend(PictureBuilder& b, Pt at, double unitsPerMs, double maxUnits, bool down = false);
// The legend of the map's bars: a thin green box of a round value of at most
// maxUnits plot units at unitsPerValue, upwards from `at`, with the value and
// its unit to its right. Returns the value (0: none).
double barLegend(PictureBuilder& b, Pt at, double unitsPerValue, double maxUnits, const char* unit);

// A uniform fit of a drawing's extent (lx..hx, ly..hy in plot units) into the
// largest-scale box of a list, centred in it: x' = k x + ox, y' = k y + oy.
// The identity when the extent is empty or not finite.
struct FitBox {
    double x0, y0, x1, y1;
};
struct Fit {
    double k = 1, ox = 0, oy = 0;
    double x(double v) const { return k * v + ox; }
    double y(double v) const { return k * v + oy; }
};
Fit fitExtent(double lx, double hx, double ly, double hy, std::initializer_list<FitBox> boxes);
// The boxes the oblique views fit into: left of their title texts (and the
// bed view's legend) or above them.
constexpr FitBox kObliqueLeft{0.02 * kW, 0.02 * kH, 0.63 * kW, 1.68 * kH};
constexpr FitBox kObliqueTop{0.02 * kW, 0.95 * kH, 1.38 * kW, 1.68 * kH};

// ---- Map --------------------------------------------------------------
struct MapState {
    double m_xscale = 1, m_yscale = 1, m_movex = 0, m_movey = 0;
    // With no shift of the case's own the drawing is fitted to the area over
    // the title block; the scales and shifts of the menu then act relative to
    // the values the window opened with.
    bool fit = false;
    double baseXscale = 1, baseYscale = 1;
    double var_mult_scale = 1;
    int interval = 5000;
    void open(const Model& m);  // the window opens: control-file scales and shifts
};
Segment buildMap(Model& m, const ViewState& v, const MapState& s);
Effect mapCommand(Model& m, ViewState& v, MapState& s, int id);

// ---- Longitudinal profile ---------------------------------------------
struct LongState {
    bool fit = false;  // no shift of the case's own: fitted over the title block
    double l_movex = 0, l_movey = 0, l_xscale = 1, l_zscale = 1;
    double vl_mult_scale = 1, cl_mult_scale = 1, dl_mult_scale = 1, kl_mult_scale = 1;
    int interval = 5000;
    void open(const Model& m);
};
Segment buildLongitudinal(Model& m, const ViewState& v, const LongState& s);
Effect longCommand(Model& m, ViewState& v, LongState& s, int id);

// ---- Cross-section ----------------------------------------------------
struct CrossState {
    bool fit = false;  // no shift of the case's own: fitted over the title block
    double c_movex = 0, c_movey = 0, c_yscale = 1, c_zscale = 1;
    double v_mult_scale = 1;
    int interval = 5000;
    void open(const Model& m);
};
Segment buildCross(Model& m, const ViewState& v, const CrossState& s);
Effect crossCommand(Model& m, ViewState& v, CrossState& s, int id);

// ---- 3-D bed ------------------------------------------------------------
struct BedState {
    float BcgiXscale = 1, BcgiYscale = 1, BcgiZscale = 1;
    Transform view;
    void open(const Model& m);  // the oblique scales and an identity view
};
// Colour index of a bed patch for the relative bed change r.
int bedColour(double r);
Segment buildBed(Model& m, const ViewState& v, BedState& s, const ViewGlobals& g);
Effect bedCommand(ViewState& v, BedState& s, ViewGlobals& g, int id);

// ---- Particle animation -------------------------------------------------
constexpr int kParticles = 10;
constexpr double kParticleStep = 0.25;  // s of flow per timer tick
constexpr std::array<int, kParticles> kParticleSegments = {131, 122, 123, 124, 125,
                                                           126, 127, 128, 129, 130};
struct AnimState {
    std::array<std::array<float, 3>, kParticles> place{}, placeorig{};
    std::array<std::array<int, 3>, kParticles> kplace{}, kplaceorig{};
    std::array<float, kParticles> dXs{}, dYs{}, dZs{};
    int count = 0;              // particles released by the last build
    double fitX = 0, fitY = 0;  // shift of the fitted drawing, plot units
    float cgixscale = 1, cgiyscale = 1, cgizscale = 1;
    double elapsed = 0;
    Transform view;
    bool running = false;
};
// Builds the grid segment and one dynamic segment per released particle.
Picture buildAnimation(Model& m, const ViewState& v, AnimState& s, const ViewGlobals& g);
// One tick of the particle tracking; moves the particle segments of pic.
// Returns false when the run stopped at this tick.
bool animationTick(Model& m, AnimState& s, const ViewGlobals& g, Picture& pic);
Effect animCommand(Model& m, ViewState& v, AnimState& s, ViewGlobals& g, int id);

// ---- Convergence of the flow computation ---------------------------------
Segment buildConvergence(const Model& m, const std::vector<ResidualRecord>& history);

// ---- Menus ------------------------------------------------------------------
struct MenuItem {
    int id = 0;         // 0: a separator
    std::string label;  // '~' marks the mnemonic
};
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};
// Menu resource 2 (map, longitudinal, cross-section, 3-D bed) and 499 (animation).
const std::vector<Menu>& plotMenu();
const std::vector<Menu>& animationMenu();

}  // namespace tarno::gui
