// The five plot views and the convergence window: their titles, classes,
// metafiles, busy flags and the builders they call.

#include "gui/mainwindow.h"
#include "gui/plotwindow.h"

namespace tarno::gui {

namespace {

// Keeps two models apart: build and create draw from the m they are given, which may be the copy,
// while commands and status texts go to the live m_. The references mean that the host must
// outlive the logic.
class MapLogic : public ViewLogic {
  public:
    explicit MapLogic(MainWindow& h) : h_(h), m_(h.model()), v_(h.viewState()) {}
    std::string title() const override { return " Map Graphics "; }
    std::string className() const override { return "Map Graphics"; }
    std::string metafile() const override { return "mapfile.met"; }
    std::atomic<int>* busyFlag() override { return &h_.gFlagMap; }
    // PlotWindow::draw calls this once, just before the first build and with the same model. When
    // no model can be drawn yet, it waits for the first draw that has one.
    void create(Model& m) override { s_.open(m); }
    void build(Model& m, Picture& pic) override {
        pic.segments.clear();
        pic.segments.push_back(buildMap(m, v_, s_));
        tarno::show(m_);  // the probe text also shows in the third Variable line
    }
    Effect command(int id) override { return mapCommand(m_, v_, s_, id); }
    // Takes effect when a command returns StartTimer. As timerRebuilds and changed keep their
    // defaults here, each tick then rebuilds the picture.
    int interval() const override { return s_.interval; }
    std::string paintProgram() const override { return " Map "; }

  private:
    MainWindow& h_;
    Model& m_;
    ViewState& v_;
    // Belongs to this window alone, unlike v_, which refers to the host's view state.
    MapState s_;
};

class LongLogic : public ViewLogic {
  public:
    explicit LongLogic(MainWindow& h) : h_(h), m_(h.model()), v_(h.viewState()) {}
    std::string title() const override { return " Longitudinal "; }
    std::string className() const override { return "Longitudinal"; }
    std::string metafile() const override { return "longfile.met"; }
    std::atomic<int>* busyFlag() override { return &h_.gFlagLong; }
    void create(Model& m) override { s_.open(m); }
    void build(Model& m, Picture& pic) override {
        pic.segments.clear();
        // The list was just emptied, so a rebuild replaces the old picture instead of drawing over
        // it.
        pic.segments.push_back(buildLongitudinal(m, v_, s_));
        tarno::show(m_);
    }
    // Only changes state; the returned Effect tells PlotWindow::command whether to rebuild,
    // repaint, save or switch the timer.
    Effect command(int id) override { return longCommand(m_, v_, s_, id); }
    int interval() const override { return s_.interval; }
    std::string paintProgram() const override { return " Longitudinal profile "; }

  private:
    MainWindow& h_;
    Model& m_;
    ViewState& v_;
    LongState s_;
};

class CrossLogic : public ViewLogic {
  public:
    explicit CrossLogic(MainWindow& h) : h_(h), m_(h.model()), v_(h.viewState()) {}
    std::string title() const override { return " Cross-section "; }
    std::string className() const override { return "Cross-section"; }
    std::string metafile() const override { return "crosfil.met"; }
    std::atomic<int>* busyFlag() override { return &h_.gFlagCross; }
    void create(Model& m) override { s_.open(m); }
    void build(Model& m, Picture& pic) override {
        pic.segments.clear();
        pic.segments.push_back(buildCross(m, v_, s_));
        tarno::show(m_);
    }
    Effect command(int id) override { return crossCommand(m_, v_, s_, id); }
    int interval() const override { return s_.interval; }
    // onPainted compares this with the Program line, spaces included, and sets the line only when
    // they differ, so repeated paints cost no update.
    std::string paintProgram() const override { return " Cross-section profile "; }

  private:
    MainWindow& h_;
    Model& m_;
    ViewState& v_;
    CrossState s_;
};

// Has no interval of its own, so a timer started by StartTimer ticks every 5000 ms, the default.
class BedLogic : public ViewLogic {
  public:
    explicit BedLogic(MainWindow& h) : h_(h), m_(h.model()), v_(h.viewState()), g_(h.globals()) {}
    std::string title() const override { return " 3-D Bed window "; }
    std::string className() const override { return "Graphics window"; }
    std::string metafile() const override { return "bedfile.met"; }
    std::atomic<int>* busyFlag() override { return &h_.gFlag3D; }
    void create(Model& m) override { s_.open(m); }
    void build(Model& m, Picture& pic) override {
        pic.segments.clear();
        pic.segments.push_back(buildBed(m, v_, s_, g_));
    }
    Effect command(int id) override { return bedCommand(v_, s_, g_, id); }
    // Copied into the picture after each build, and again on Repaint, which lets a command change
    // the view without building the segments anew.
    Transform view() const override { return s_.view; }
    std::string paintProgram() const override { return " 3 - D Bed "; }

  private:
    MainWindow& h_;
    Model& m_;
    ViewState& v_;
    ViewGlobals& g_;
    BedState s_;
};

// Its timer moves the picture on instead of rebuilding it: after Effect::Run the window rebuilds
// once and then calls tick every 20 ms, at most 50 times a second.
class AnimLogic : public ViewLogic {
  public:
    explicit AnimLogic(MainWindow& h) : h_(h), m_(h.model()), v_(h.viewState()), g_(h.globals()) {}
    std::string title() const override { return " Animation window "; }
    std::string className() const override { return "Animation"; }
    const std::vector<Menu>& menu() const override { return animationMenu(); }
    std::string metafile() const override { return "anifile.met"; }
    std::atomic<int>* busyFlag() override { return &h_.gFlagAnim; }
    void create(Model&) override {
        // Written to the live model, not to the one passed in: ModelSnapshot::use hands back only
        // mc_v1, mc_v3 and mc_message, so a Program text set in a copy would be lost. With
        // paintProgram left empty, painting does not set it again.
        m_.runtime.mc_program.set(" Animation ");
        tarno::show(m_);
    }
    // Replaces the whole picture, its view included; PlotWindow::draw sets the view from s_
    // afterwards.
    void build(Model& m, Picture& pic) override { pic = buildAnimation(m, v_, s_, g_); }
    Effect command(int id) override { return animCommand(m_, v_, s_, g_, id); }
    Transform view() const override { return s_.view; }
    // Changes the picture in place; a false result makes onTimer stop the timer.
    bool tick(Model& m, Picture& pic) override { return animationTick(m, s_, g_, pic); }
    bool timerRebuilds() const override { return false; }

  private:
    MainWindow& h_;
    Model& m_;
    ViewState& v_;
    ViewGlobals& g_;
    AnimState s_;
};

class ConvergenceLogic : public ViewLogic {
  public:
    explicit ConvergenceLogic(MainWindow& h) : m_(h.model()) {}
    std::string title() const override { return " Convergence "; }
    std::string className() const override { return "Convergence"; }
    const std::vector<Menu>& menu() const override {
        // Static because menu returns a reference that must stay valid after the call. The id must
        // not be 0, which the window takes for a separator; "S~ave" becomes "S&ave", with A as the
        // mnemonic.
        static const std::vector<Menu> menu = {{"~File", {{100, "S~ave"}}}};
        return menu;
    }
    std::string metafile() const override { return "convfile.met"; }
    // No flag to clear: the window tests for null both on closing and in its destructor.
    std::atomic<int>* busyFlag() override { return nullptr; }
    void create(Model&) override {}
    void build(Model&, Picture& pic) override {
        // The stamp is read before the history. If it is 7 here and an iteration makes it 8 before
        // the snapshot, the next tick sees 8 against 7 and draws once more; in the other order
        // that iteration could stay missing until a later one.
        stamp_ = m_.flow.residualHistory.stamp();
        pic.segments.clear();
        pic.segments.push_back(buildConvergence(m_, m_.flow.residualHistory.snapshot()));
    }
    Effect command(int id) override { return id == 100 ? Effect::Save : Effect::None; }
    bool changed() const override { return m_.flow.residualHistory.stamp() != stamp_; }
    // Looks for new iterations once a second while the window is open.
    int autoTimer() const override { return 1000; }
    // Makes the window skip the snapshot request and the wait, and build from the live model at
    // once.
    bool readsArrays() const override { return false; }

  private:
    Model& m_;
    // The start value is not compared with anything: the window's constructor builds the picture,
    // and so sets the stamp, before a tick can ask for changes.
    std::size_t stamp_ = 0;
};

}  // namespace

std::unique_ptr<ViewLogic> makeMapLogic(MainWindow& h) {
    return std::make_unique<MapLogic>(h);
}
std::unique_ptr<ViewLogic> makeLongLogic(MainWindow& h) {
    return std::make_unique<LongLogic>(h);
}
std::unique_ptr<ViewLogic> makeCrossLogic(MainWindow& h) {
    return std::make_unique<CrossLogic>(h);
}
std::unique_ptr<ViewLogic> makeBedLogic(MainWindow& h) {
    return std::make_unique<BedLogic>(h);
}
std::unique_ptr<ViewLogic> makeAnimLogic(MainWindow& h) {
    return std::make_unique<AnimLogic>(h);
}
std::unique_ptr<ViewLogic> makeConvergenceLogic(MainWindow& h) {
    return std::make_unique<ConvergenceLogic>(h);
}

}  // namespace tarno::gui
