#include "gui/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "gui/plotwindow.h"
#include "gui/stopsignals.h"
#include "model/alloc.h"
#include "model/exitcodes.h"
#include "run/driver.h"
#include "run/statusmonitor.h"
#include "sediment/sediment.h"

namespace tarno::gui {

DialogUnits DialogUnits::forFont(const QFont& f) {
    const QFontMetrics fm(f);
    const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    DialogUnits du;
    du.x = fm.horizontalAdvance(letters) / 52.0 / 4.0;
    du.y = fm.height() / 8.0;
    return du;
}

QRect DialogUnits::rect(int x, int y, int w, int h, int parentHeight) const {
    const int left = int(x * this->x + 0.5), right = int((x + w) * this->x + 0.5);
    const int top = int((parentHeight - y - h) * this->y + 0.5);
    const int bottom = int((parentHeight - y) * this->y + 0.5);
    return QRect(left, top, right - left, bottom - top);
}

namespace {

// Size of the main dialog in dialog units, and of its button area.
constexpr int kDialogW = 240, kDialogH = 86, kClientW = 242, kClientH = 36;

struct StaticItem {
    int id, x, y, w, h;
    const char* text;
};
constexpr StaticItem kStatics[] = {
    {211, 2, 76, 45, 10, "Program: "}, {213, 2, 66, 45, 10, "Message: "},
    {215, 2, 56, 45, 10, "Variable:"}, {217, 2, 46, 45, 10, "Variable:"},
    {219, 2, 36, 45, 10, "Variable:"}, {9875, 2, 25, 97, 12, " Commands:"},
    {9874, 2, 14, 34, 12, " I/O:"},    {9874, 2, 2, 30, 12, "Graph:"},
};
struct EntryItem {
    int id, x, y, w, h;
};
constexpr EntryItem kEntries[] = {
    {212, 47, 77, 194, 8}, {214, 47, 67, 194, 8}, {216, 47, 57, 194, 8},
    {218, 47, 47, 194, 8}, {220, 47, 37, 194, 8},
};
struct ButtonItem {
    int id, x, y, w, h;
    const char* label;
};
constexpr ButtonItem kButtons[] = {
    {110, 99, 25, 40, 11, "Update"},       {104, 140, 25, 49, 11, "MB-Flow"},
    {109, 190, 25, 51, 11, "Sediment"},    {600, 37, 13, 65, 11, "Write XCYC"},
    {601, 104, 13, 65, 11, "Read Result"}, {9120, 170, 13, 70, 11, "Write Result"},
    {106, 32, 1, 29, 11, "Map"},           {107, 62, 1, 60, 11, "Longitudinal"},
    {301, 124, 1, 35, 11, "Cross"},        {108, 161, 1, 45, 11, "3-D Bed"},
    {105, 207, 1, 34, 11, "Anim"},
};

QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), int(s.size()));
}

// The calls the computation threads ask of the window's thread.
enum Call { kStatusCall, kFatalCall, kBedViewCall, kSnapshotCall, kEndedCall };

}  // namespace

MainWindow::MainWindow(Model& m)
    : m_(m),
      workers_([this](int code) { fatal(code); }, [this]() { notifier_->post(kEndedCall); }) {
    // A child made here, not before the members exist: its arrival is an
    // event of this window.
    notifier_ = new Notifier(this);
    notifier_->on(kStatusCall, [this]() { refreshStatus(); });
    notifier_->on(kFatalCall, [this]() { fatalEnd(); });
    notifier_->on(kBedViewCall, [this]() { openBedViewOfBatch(); });
    notifier_->on(kSnapshotCall, [this]() { snapshotArrived(); });
    notifier_->on(kEndedCall, [this]() { computationEnded(); });
    setObjectName("hwndMain");
    setWindowTitle(" Tarno Hydraulic Model - Multiblock v.1.0 ");

    menu_ = new QMenuBar(this);
    QMenu* view = menu_->addMenu("&Window");
    QAction* conv = view->addAction("&Convergence");
    conv->setObjectName(QString("command%1").arg(kCommandConvergence));
    connect(conv, &QAction::triggered, this, [this]() { command(kCommandConvergence); });
    QAction* again = view->addAction("&Update");
    again->setObjectName(QString("command%1").arg(kCommandShow));
    connect(again, &QAction::triggered, this, [this]() { command(kCommandShow); });
    const int top = menu_->sizeHint().height();
    menu_->setGeometry(0, 0, 10000, top);

    const DialogUnits du = DialogUnits::forFont(font());
    QWidget* dialog = new QWidget(this);
    dialog->setObjectName("dialog200");
    dialog->setGeometry(QRect(QPoint(0, top), du.rect(0, 0, kDialogW, kDialogH, kDialogH).size()));
    for (const auto& s : kStatics) {
        auto* l = new QLabel(s.text, dialog);
        l->setObjectName(QString("item%1").arg(s.id));
        l->setGeometry(du.rect(s.x, s.y, s.w, s.h, kDialogH));
    }
    int n = 0;
    for (const auto& e : kEntries) {
        auto* l = new QLineEdit(dialog);
        l->setObjectName(QString("item%1").arg(e.id));
        l->setReadOnly(true);
        l->setFrame(false);
        l->setTextMargins(0, 0, 0, 0);
        l->setGeometry(du.rect(e.x, e.y, e.w, e.h, kDialogH));
        lines_[n++] = l;
    }
    // The client window holding the buttons covers the lower part of the
    // dialog from its origin, so the button coordinates are the dialog's.
    auto* client = new QWidget(dialog);
    client->setObjectName("Client Window");
    client->setGeometry(du.rect(0, 0, kClientW, kClientH, kDialogH));
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(b.label, client);
        button->setObjectName(QString("button%1").arg(b.id));
        button->setGeometry(du.rect(b.x, b.y, b.w, b.h, kClientH));
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id]() { command(id); });
    }
    setFixedSize(dialog->width(), top + dialog->height());

    // Status texts may be written by any thread: the notifier tells this
    // window's thread, which reads the (guarded) texts and only there touches
    // the widgets; it shows the latest.
    m_.runtime.showHook = [this]() { notifier_->post(kStatusCall); };
    // The numerical stages' notes become the status texts it shows.
    installStatusMonitor(m_.runtime);
    // The batch driver opens the 3-D bed view after the last pass's bed
    // morphology. The view opens in this thread.
    m_.runtime.threeDHook = [this]() { notifier_->post(kBedViewCall); };
    // At a safe point of a computation: the copy the views asked for.
    m_.runtime.safePointHook = [this]() {
        if (snapshot_.publish(m_)) notifier_->post(kSnapshotCall);
    };
    // Ctrl-C in the terminal or a SIGTERM: the computations stop at their
    // next safe point and the window closes in order, as a batch run does.
    // The watch is a child of the window and ends with it.
    new StopSignals(
        m_.runtime.stopSignal,
        [this](int sig) {
            if (shutDown_) return;
            exitCode_ = signalExitCode(sig);
            std::fprintf(stderr,
                         "tarno: stopped by signal %d; the computations end at their next safe "
                         "point\n",
                         sig);
            close();
        },
        this);
    ready_ = true;
}

ViewState& MainWindow::viewState() {
    if (!viewStarted_) {
        view_ = ViewState::ofCase(m_.input);
        viewStarted_ = true;
    }
    return view_;
}

void MainWindow::openBedViewOfBatch() {
    if (shutDown_) return;
    for (auto* v : plotWindows())
        if (v->objectName() == "Graphics window") return;  // one is open already
    gFlag3D = 1;
    auto* w = new PlotWindow(*this, makeBedLogic(*this));
    w->show();
    views_.emplace_back(w);
}

MainWindow::~MainWindow() {
    shutdown();
}

bool MainWindow::event(QEvent* e) {
    // The first message the window gets starts the batch driver.
    if (ready_ && !flagStart_ && !shutDown_) {
        flagStart_ = true;
        m_.runtime.mc_program.set(" Initialization ");
        tarno::show(m_);
        // The run letters write the model until the thread ends.
        workers_.start([this]() { InitialThread(m_); }, Workers::Role::Writes);
    }
    return QWidget::event(e);
}

void MainWindow::setStatus(const QString& program, const QString& message, const QString& v1,
                           const QString& v2, const QString& v3) {
    const QString texts[5] = {program, message, v1, v2, v3};
    for (int n = 0; n < 5; ++n)
        if (lines_[n]->text() != texts[n]) {
            lines_[n]->setText(texts[n]);
            lines_[n]->setCursorPosition(0);
        }
}

void MainWindow::refreshStatus() {
    setStatus(latin1(m_.runtime.mc_program.get()), latin1(m_.runtime.mc_message.get()),
              latin1(m_.runtime.mc_v1.get()), latin1(m_.runtime.mc_v2.get()),
              latin1(m_.runtime.mc_v3.get()));
}

void MainWindow::refuse() {
    m_.runtime.mc_message.set(" Model cannot start now ");
    tarno::show(m_);
}

// Counted until the thread has ended: a busy flag may clear before its
// routine's last step.
bool MainWindow::modelWritten() const {
    return workers_.writing() > 0;
}

bool MainWindow::modelRead() const {
    return workers_.reading() > 0;
}

bool MainWindow::drawFrom(const std::function<void(Model&)>& draw) {
    // Only this thread starts a computation, so none begins meanwhile.
    if (!modelWritten()) {
        draw(m_);
        return true;
    }
    return snapshot_.use(m_, draw);
}

void MainWindow::prepareSnapshot() {
    bool viewOpen = false;
    for (const auto& v : views_) viewOpen = viewOpen || v;
    if (viewOpen)
        snapshot_.take(m_);
    else
        snapshot_.invalidate();  // a view opened later asks for a copy
}

void MainWindow::startCommand(std::atomic<int>& flag, const char* program,
                              std::function<void(Model&)> body, Workers::Role role) {
    if (role == Workers::Role::Writes) prepareSnapshot();
    flag = 1;
    m_.runtime.mc_program.set("%s", program);
    tarno::show(m_);
    auto run = [this, &flag, body = std::move(body)]() {
        struct Clear {
            std::atomic<int>& flag;
            ~Clear() { flag = 0; }
        } clear{flag};
        body(m_);
    };
    if (!workers_.start(std::move(run), role, &flag)) {
        flag = 0;
        return;
    }
    tarno::show(m_);
}

void MainWindow::startBedChange(bool up, PlotWindow* view) {
    if (shutDown_) return;
    if (m_.runtime.gFlagInit != 1 || modelWritten() || modelRead()) return refuse();
    prepareSnapshot();
    bedView_ = view;
    workers_.start(
        [this, up]() {
            if (up)
                bedchange(m_);
            else
                nbedchange(m_);
        },
        Workers::Role::Writes);
}

void MainWindow::snapshotArrived() {
    for (auto* v : plotWindows()) v->redrawIfWaiting();
}

void MainWindow::computationEnded() {
    if (modelWritten()) return;
    // The 3-D view follows its bed change (it may have closed meanwhile);
    // views that waited for a copy draw the model itself now.
    if (bedView_) bedView_->rebuild();
    bedView_ = nullptr;
    snapshotArrived();
}

void MainWindow::openView(std::atomic<int>& flag, std::unique_ptr<ViewLogic> logic) {
    if (m_.runtime.gFlagInit != 1 || flag == 1) {
        refuse();
        return;
    }
    flag = 1;
    auto* w = new PlotWindow(*this, std::move(logic));
    w->show();
    views_.emplace_back(w);
}

void MainWindow::command(int id) {
    if (shutDown_) return;
    const bool init = m_.runtime.gFlagInit == 1;
    // A writer starts on a model at rest; a reader while no writer runs.
    const bool atRest = !modelWritten() && !modelRead();
    switch (id) {
        case 110:
        case kCommandShow:
            tarno::show(m_);
            return;
        case 104:
            if (!init || !atRest) return refuse();
            return startCommand(gFlagFlow, " Water flow calculation ", SpiderThread,
                                Workers::Role::Writes);
        case 109:
            if (!init || !atRest) return refuse();
            return startCommand(gFlagSedim, " Suspended Sediments ", SedimentThread,
                                Workers::Role::Writes);
        case 600:
            if (!init || gFlagWriteX == 1 || workers_.runningFor(&gFlagWriteX) || modelWritten())
                return refuse();
            return startCommand(
                gFlagWriteX, " Writing XCYC file ",
                [probe = viewState().xnode](Model& mm) { WriteThread(mm, probe); },
                Workers::Role::Reads);
        case 601:
            if (!init || !atRest) return refuse();
            return startCommand(gFlagRead, " Reading result file ", ReadThread,
                                Workers::Role::Writes);
        case 9120:
            if (!init || gFlagWriteR == 1 || workers_.runningFor(&gFlagWriteR) || modelWritten())
                return refuse();
            return startCommand(gFlagWriteR, " Writing result file ", WriteResThread,
                                Workers::Role::Reads);
        case 106:
            return openView(gFlagMap, makeMapLogic(*this));
        case 107:
            return openView(gFlagLong, makeLongLogic(*this));
        case 301:
            return openView(gFlagCross, makeCrossLogic(*this));
        case 108:
            return openView(gFlag3D, makeBedLogic(*this));
        case 105:
            return openView(gFlagAnim, makeAnimLogic(*this));
        case kCommandConvergence:
            // Only reads the residual history, so it may open at any time.
            if (convergence_) {
                convergence_->raise();
                convergence_->activateWindow();
                return;
            }
            convergence_ = new PlotWindow(*this, makeConvergenceLogic(*this));
            convergence_->show();
            return;
        default:
            return;
    }
}

std::vector<PlotWindow*> MainWindow::plotWindows() const {
    std::vector<PlotWindow*> out;
    for (const auto& v : views_)
        if (v) out.push_back(v.data());
    if (convergence_) out.push_back(convergence_.data());
    return out;
}

void MainWindow::fatal(int code) {
    // Called in the worker that met the error (or in this thread when no
    // worker could start): the window ends the program from its own thread,
    // as the batch run would end the process. The first error gives the code.
    if (fatalSeen_.exchange(true)) return;
    fatalCode_ = code;
    notifier_->post(kFatalCall);
}

void MainWindow::fatalEnd() {
    if (shutDown_) return;
    exitCode_ = fatalCode_;
    std::fprintf(stderr, "tarno: run stopped with exit code %d (see the log 'boogie')\n",
                 exitCode_);
    close();
}

void MainWindow::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    m_.runtime.stopRequested = 1;
    for (auto& v : views_)
        if (v) v->close();
    if (convergence_) convergence_->close();
    // Views close at once; computations stop at their next outer iteration
    // or bed step and file work runs to its end. Then no thread uses the
    // arrays.
    workers_.joinAll();
    m_.runtime.showHook = nullptr;
    m_.runtime.threeDHook = nullptr;
    m_.runtime.safePointHook = nullptr;
    // A computation the closing stopped did not finish: the caller must not
    // take the end for a complete run. A stop signal keeps its own code.
    if (exitCode_ == 0 && m_.runtime.closedUnfinished) {
        exitCode_ = code(ExitCode::Closed);
        std::fprintf(stderr,
                     "tarno: the window was closed while a computation ran; it stopped "
                     "unfinished (exit code %d, see the log 'boogie')\n",
                     exitCode_);
    }
    for (auto& v : views_)
        if (v) delete v.data();
    if (convergence_) delete convergence_.data();
    views_.clear();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    shutdown();
    e->accept();
    QCoreApplication::exit(exitCode_);
}

int runMainWindow(int& argc, char** argv, int threads) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tarno: no display for the main window; use 'tarno --batch'\n");
        return code(ExitCode::Usage);
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Model m;
    m.runtime.threads = threads < 1 ? 1 : threads;  // the batch run's default
    int rc = 0;
    {
        MainWindow w(m);
        w.show();
        app.exec();
        w.shutdown();
        rc = w.exitCode();
    }
    // Every worker has ended: the arrays can go.
    if (m.grid.xval.exists()) tnfree(m);
    return rc;
}

}  // namespace tarno::gui
