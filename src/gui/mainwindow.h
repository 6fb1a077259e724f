#pragma once
// The main window: five status lines, eleven command buttons, and a menu
// with the convergence window and Update. It owns no computation: every
// command runs in a worker thread or opens a plot window.
//
// One computation owns the model at a time. A command that writes the model
// (the start-up with the run letters, MB-Flow, Sediment, Read Result, a bed
// change of the 3-D view) starts only on a model at rest; a command that only
// reads it (Write Result, Write XCYC) is refused while a writer runs, and a
// writer while a reader runs. The views draw the model itself while no
// writer runs, otherwise a copy the writer published at a safe point.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "gui/notifier.h"
#include "gui/pictures/views.h"
#include "gui/snapshot.h"
#include "gui/workers.h"
#include "model/model.h"

class QLineEdit;
class QPushButton;
class QMenuBar;

namespace tarno::gui {

class PlotWindow;

// Command ids beyond the buttons: Update again (no button) and the
// convergence window (main-window menu).
constexpr int kCommandShow = 98;
constexpr int kCommandConvergence = 120;

// Dialog units to pixels for the given font: a quarter of the average
// character width across, an eighth of the character height down.
struct DialogUnits {
    double x = 1.5, y = 2.0;
    static DialogUnits forFont(const QFont& f);
    // A rectangle of the dialog (origin lower left, height of the dialog in
    // units) in widget pixels (origin upper left).
    QRect rect(int x, int y, int w, int h, int parentHeight) const;
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(Model& m);
    ~MainWindow() override;

    Model& model() { return m_; }
    ViewGlobals& globals() { return globals_; }
    // What the views show, shared by all of them: started from the case's P
    // data sets when the first view opens (the case has been read by then).
    ViewState& viewState();
    // Set while the view of that kind is open (one of each at a time).
    std::atomic<int> gFlagMap{0}, gFlagLong{0}, gFlagCross{0}, gFlag3D{0}, gFlagAnim{0};
    // Set while the command runs: the flow computation, the sediment, reading
    // "result", writing it, writing the export files. Set when the command
    // starts, cleared when its worker ends, however it ends.
    std::atomic<int> gFlagFlow{0}, gFlagSedim{0}, gFlagRead{0}, gFlagWriteR{0}, gFlagWriteX{0};

    // Acts on a command id as the main window's button table says.
    void command(int id);
    // Moves the grid bed by the computed change (up) or back, in a worker,
    // when the model is at rest; the view is rebuilt when it is done.
    void startBedChange(bool up, PlotWindow* view);
    int workersRunning() const { return workers_.running(); }

    // A computation that writes the model runs.
    bool modelWritten() const;
    // A command that only reads the model (a file it writes) runs.
    bool modelRead() const;
    // Runs draw on the model the views may read now: the model itself while
    // no computation writes it, else the copy of the last safe point. False
    // when there is no copy yet (nothing was drawn).
    bool drawFrom(const std::function<void(Model&)>& draw);
    // Asks the running computation for a fresh copy at its next safe point;
    // the views that wait for one are drawn again when it comes.
    void requestSnapshot() { snapshot_.request(); }
    // Copies of the model taken for the views so far.
    long snapshotsTaken() const { return snapshot_.taken(); }
    // Every open plot window.
    std::vector<PlotWindow*> plotWindows() const;
    // The exit code of the program: 0, or the code of a fatal model error.
    int exitCode() const { return exitCode_; }
    bool started() const { return flagStart_; }
    // Stops the work in progress, closes the views and waits for the
    // workers; afterwards no thread uses the model.
    void shutdown();

  public Q_SLOTS:
    void setStatus(const QString& program, const QString& message, const QString& v1,
                   const QString& v2, const QString& v3);

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    // Asked for from any thread through the notifier; they run in the
    // window's thread and read what they act on there.
    void refreshStatus();       // the status texts changed
    void fatalEnd();            // a worker met a fatal error (fatalCode_)
    void openBedViewOfBatch();  // the batch's last morphology ended
    void snapshotArrived();     // a computation published a copy
    void computationEnded();    // a worker ended

    void refuse();
    void openView(std::atomic<int>& flag, std::unique_ptr<class ViewLogic> logic);
    // Starts a command thread that writes the model or only reads it.
    void startCommand(std::atomic<int>& flag, const char* program, std::function<void(Model&)> body,
                      Workers::Role role);
    // Before a computation that writes the model starts (on a model at
    // rest): the open views keep drawing what they show from a copy.
    void prepareSnapshot();
    void fatal(int code);

    Model& m_;
    ViewGlobals globals_;
    ViewState view_;
    bool viewStarted_ = false;
    ModelSnapshot snapshot_;
    // The 3-D view whose bed change runs; rebuilt when it has ended.
    QPointer<PlotWindow> bedView_;
    Notifier* notifier_ = nullptr;
    std::atomic<int> fatalCode_{0};
    std::atomic<bool> fatalSeen_{false};
    Workers workers_;
    std::array<QLineEdit*, 5> lines_{};
    QMenuBar* menu_ = nullptr;
    std::vector<QPointer<PlotWindow>> views_;
    QPointer<PlotWindow> convergence_;
    bool ready_ = false;
    bool flagStart_ = false;
    bool shutDown_ = false;
    int exitCode_ = 0;
};

// Runs the program with its main window in the model's folder, computing with
// the given number of threads per outer iteration: returns the process exit
// code.
int runMainWindow(int& argc, char** argv, int threads);

}  // namespace tarno::gui
