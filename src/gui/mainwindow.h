#pragma once
// The main window: five status lines, eleven command buttons, and a menu
// with the convergence window and Update. It owns no computation: every
// command runs in a worker thread or opens a plot window.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "gui/pictures/views.h"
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

    // Acts on a command id as the main window's button table says.
    void command(int id);
    // Starts work in a worker thread.
    void startWork(std::function<void()> body) { workers_.start(std::move(body)); }
    int workersRunning() const { return workers_.running(); }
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
    void refuse();
    void openBedViewOfBatch();
    void openView(std::atomic<int>& flag, std::unique_ptr<class ViewLogic> logic);
    void startCommand(std::atomic<int>& flag, const char* program, void (*body)(Model&));
    void fatal(int code);

    Model& m_;
    ViewGlobals globals_;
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
