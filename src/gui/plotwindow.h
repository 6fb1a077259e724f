#pragma once
// A plot window: frame, menu, timer, the kept picture and the rebuild
// message, around the Qt-free logic of one view.

#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "gui/pictures/views.h"

class QAction;

namespace tarno::gui {

class MainWindow;
class PictureCanvas;

// What distinguishes one view from another. create, build and tick get the
// model to draw: the model itself at rest, a copy of it while a computation
// writes it (MainWindow::drawFrom); commands change only the view's state and
// the window's choices in the model itself.
class ViewLogic {
  public:
    virtual ~ViewLogic() = default;
    virtual std::string title() const = 0;      // window title
    virtual std::string className() const = 0;  // the window's class name
    virtual const std::vector<Menu>& menu() const { return plotMenu(); }
    virtual std::string metafile() const = 0;
    virtual std::atomic<int>* busyFlag() = 0;        // cleared when the window closes
    virtual void create(Model& m) = 0;               // state at window creation
    virtual void build(Model& m, Picture& pic) = 0;  // the rebuild message
    virtual Effect command(int id) = 0;
    virtual Transform view() const { return {}; }
    virtual int interval() const { return 5000; }
    // Text of the Program line set on paint, empty for none.
    virtual std::string paintProgram() const { return {}; }
    // Animation ticks; false when the run has stopped.
    virtual bool tick(Model&, Picture&) { return false; }
    // True when the picture should be rebuilt on a timer tick.
    virtual bool timerRebuilds() const { return true; }
    // Convergence window: rebuild only when something new is there.
    virtual bool changed() const { return true; }
    // Interval of a timer that runs from creation (ms), 0 for none.
    virtual int autoTimer() const { return 0; }
    // False for a view that reads no model array (the convergence plot reads
    // the guarded residual history): it always draws from the model itself.
    virtual bool readsArrays() const { return true; }
};

class PlotWindow : public QMainWindow {
    Q_OBJECT
  public:
    PlotWindow(MainWindow& host, std::unique_ptr<ViewLogic> logic);
    ~PlotWindow() override;

    // Acts on a menu command as the view's table says.
    void command(int id);
    const Picture& picture() const { return pic_; }
    ViewLogic& logic() { return *logic_; }
    bool timerActive() const { return timer_.isActive(); }
    int rebuilds() const { return rebuilds_; }
    QAction* action(int id) const;
    std::string metafilePath() const;
    // The image saved beside the metafile: its name with ".png".
    std::string pngPath() const;

    // Draws again when a rebuild waited for a copy of the model: one has
    // come, or the computation ended.
    void redrawIfWaiting();

  public Q_SLOTS:
    // The rebuild message. While a computation writes the model the picture
    // comes from the last copy at once and again from a fresh one.
    void rebuild();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void placeBeside(const QWidget& host);
    void postRebuild();
    void onTimer();
    void onPainted();
    // Builds the picture from the model the views may read now; false when
    // there was none.
    bool draw();

    MainWindow& host_;
    std::unique_ptr<ViewLogic> logic_;
    Picture pic_;
    PictureCanvas* canvas_ = nullptr;
    QTimer timer_;
    std::map<int, QAction*> actions_;
    int rebuilds_ = 0;
    bool closed_ = false;
    bool created_ = false;  // the view's start values are set
    bool waiting_ = false;  // a rebuild waits for a copy of the model
};

// The views, for the main window's commands.
std::unique_ptr<ViewLogic> makeMapLogic(MainWindow& host);
std::unique_ptr<ViewLogic> makeLongLogic(MainWindow& host);
std::unique_ptr<ViewLogic> makeCrossLogic(MainWindow& host);
std::unique_ptr<ViewLogic> makeBedLogic(MainWindow& host);
std::unique_ptr<ViewLogic> makeAnimLogic(MainWindow& host);
std::unique_ptr<ViewLogic> makeConvergenceLogic(MainWindow& host);

}  // namespace tarno::gui
