#include "gui/plotwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>

#include "gui/canvas.h"
#include "gui/mainwindow.h"

namespace tarno::gui {

namespace {

// '~' marks the mnemonic; Qt writes it '&'.
QString qtLabel(const std::string& label) {
    QString s;
    for (char c : label) {
        if (c == '~')
            s += '&';
        else if (c == '&')
            s += "&&";
        else
            s += QChar(c);
    }
    return s;
}

}  // namespace

PlotWindow::PlotWindow(MainWindow& host, std::unique_ptr<ViewLogic> logic)
    : host_(host), logic_(std::move(logic)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QString::fromStdString(logic_->className()));
    setWindowTitle(QString::fromStdString(logic_->title()));
    for (const Menu& menu : logic_->menu()) {
        QMenu* sub = menuBar()->addMenu(qtLabel(menu.title));
        for (const MenuItem& item : menu.items) {
            if (item.id == 0) {
                sub->addSeparator();
                continue;
            }
            QAction* a = sub->addAction(qtLabel(item.label));
            a->setObjectName(QString("command%1").arg(item.id));
            const int id = item.id;
            connect(a, &QAction::triggered, this, [this, id]() { command(id); });
            actions_[id] = a;
        }
    }
    canvas_ = new PictureCanvas(this);
    canvas_->setPicture(&pic_);
    setCentralWidget(canvas_);
    // Room for the whole frame of the picture at 100 plot units to the inch.
    resize(canvas_->sizeHint() + QSize(0, menuBar()->sizeHint().height()));
    // Beside the main window, or offset from it when the screen has no room
    // there, so that it is never covered.
    placeBeside(host_);
    connect(canvas_, &PictureCanvas::painted, this, &PlotWindow::onPainted);
    connect(&timer_, &QTimer::timeout, this, &PlotWindow::onTimer);

    // Creation: the Message line, the view's own start values, the picture
    // (the start values with the first picture that can be drawn).
    Model& m = host_.model();
    m.runtime.mc_message.set(" in create ");
    tarno::show(m);
    rebuild();
    if (logic_->autoTimer() > 0) timer_.start(logic_->autoTimer());
}

PlotWindow::~PlotWindow() {
    timer_.stop();
    if (!closed_)
        if (auto* f = logic_->busyFlag()) *f = 0;
}

void PlotWindow::placeBeside(const QWidget& host) {
    const QRect h = host.frameGeometry();
    QPoint at(h.right() + 8, h.top());
    if (const QScreen* screen = host.screen()) {
        const QRect avail = screen->availableGeometry();
        if (at.x() + width() > avail.right()) at = QPoint(h.left() + 40, h.bottom() + 8);
        if (at.y() + height() > avail.bottom()) at = h.topLeft() + QPoint(40, 40);
    }
    move(at);
}

QAction* PlotWindow::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

std::string PlotWindow::metafilePath() const {
    return host_.model().path(logic_->metafile().c_str());
}

std::string PlotWindow::pngPath() const {
    std::string name = logic_->metafile();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return host_.model().path((name + ".png").c_str());
}

bool PlotWindow::draw() {
    auto build = [this](Model& m) {
        if (!created_) {
            logic_->create(m);
            created_ = true;
        }
        logic_->build(m, pic_);
    };
    if (!logic_->readsArrays())
        build(host_.model());
    else if (!host_.drawFrom(build))
        return false;
    pic_.view = logic_->view();
    ++rebuilds_;
    canvas_->update();
    return true;
}

void PlotWindow::rebuild() {
    if (logic_->readsArrays() && host_.modelWritten()) {
        waiting_ = true;
        host_.requestSnapshot();
    }
    draw();
}

void PlotWindow::redrawIfWaiting() {
    if (!waiting_) return;
    waiting_ = false;
    draw();
}

void PlotWindow::postRebuild() {
    // The rebuild message: the window posts it to itself.
    QMetaObject::invokeMethod(this, &PlotWindow::rebuild, Qt::QueuedConnection);
}

void PlotWindow::command(int id) {
    Model& m = host_.model();
    const Effect effect = logic_->command(id);
    switch (effect) {
        case Effect::None:
            break;
        case Effect::Rebuild:
            postRebuild();
            break;
        case Effect::Repaint:
            pic_.view = logic_->view();
            canvas_->update();
            break;
        case Effect::Save:
            // A failed save is not reported, as for any picture.
            savePictureSvg(pic_, metafilePath(), logic_->title());
            savePicturePng(pic_, pngPath());
            break;
        case Effect::StartTimer:
            timer_.start(logic_->interval());
            break;
        case Effect::StopTimer:
            timer_.stop();
            break;
        case Effect::BedChangeUp:
        case Effect::BedChangeDown:
            // The grid moves in a worker, like every computation that writes
            // the model; the picture follows when it is done.
            host_.startBedChange(effect == Effect::BedChangeUp, this);
            break;
        case Effect::Run:
            rebuild();
            timer_.start(20);
            break;
    }
    // Status texts a command wrote (particle size, Started) reach the window.
    tarno::show(m);
}

void PlotWindow::onTimer() {
    if (logic_->timerRebuilds()) {
        if (logic_->changed()) rebuild();
        return;
    }
    // The particles move through the flow the views may read now; without
    // one they stay where they are.
    bool running = true;
    host_.drawFrom([&](Model& m) { running = logic_->tick(m, pic_); });
    if (!running) timer_.stop();
    canvas_->update();
    tarno::show(host_.model());
}

void PlotWindow::onPainted() {
    const std::string program = logic_->paintProgram();
    if (program.empty()) return;
    Model& m = host_.model();
    if (m.runtime.mc_program.get() != program) {
        m.runtime.mc_program.set("%s", program.c_str());
        tarno::show(m);
    }
}

void PlotWindow::closeEvent(QCloseEvent* e) {
    timer_.stop();
    closed_ = true;
    if (auto* f = logic_->busyFlag()) *f = 0;
    QMainWindow::closeEvent(e);
}

}  // namespace tarno::gui
