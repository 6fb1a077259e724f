// Takes the screenshots of the README: opens the main window on the case in
// the current directory, starts the flow computation, opens the convergence
// window and the map with velocity arrows, and saves each window as PNG.
//
//   tarno_screenshots OUTDIR [ITERATIONS [HOLD_MS]]
//
// HOLD_MS keeps the windows open that long after the pictures are saved, so
// that a display server can be looked at meanwhile.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "gui/mainwindow.h"
#include "gui/plotwindow.h"
#include "model/alloc.h"
#include "model/exitcodes.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void settle(int ms) {
    waitFor([] { return false; }, ms);
}

tarno::gui::PlotWindow* windowOf(tarno::gui::MainWindow& w, const char* cls) {
    for (auto* p : w.plotWindows())
        if (p->objectName() == cls) return p;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarno_screenshots OUTDIR [ITERATIONS]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const long iterations = argc > 2 ? std::atol(argv[2]) : 400;
    QApplication app(argc, argv);
    QDir().mkpath(out);
    tarno::Model m;
    int rc = 0;
    {
        tarno::gui::MainWindow w(m);
        w.show();
        if (!waitFor([&] { return m.runtime.gFlagInit == 1; }, 300000)) {
            std::fprintf(stderr, "start-up did not end\n");
            return 1;
        }
        w.command(104);  // MB-Flow
        w.command(tarno::gui::kCommandConvergence);
        waitFor(
            [&] {
                return m.flow.residualHistory.snapshot().size() >= std::size_t(iterations) ||
                       w.gFlagFlow == 0;
            },
            600000);
        w.command(106);  // Map
        tarno::gui::PlotWindow* map = windowOf(w, "Map Graphics");
        tarno::gui::PlotWindow* conv = windowOf(w, "Convergence");
        if (!map || !conv) {
            std::fprintf(stderr, "windows missing\n");
            return 1;
        }
        map->command(701);  // Velocity
        // Lift the plan clear of the title block and stretch it across.
        for (int id : {404, 404, 416, 416, 416, 402, 414, 414}) map->command(id);
        settle(1500);
        conv->rebuild();
        settle(300);
        w.grab().save(out + "/main-window.png");
        map->grab().save(out + "/map-velocity.png");
        conv->grab().save(out + "/convergence.png");
        std::printf("main window: '%s'\nmap: '%s'\nconvergence: '%s'\n",
                    w.windowTitle().toLatin1().constData(),
                    map->windowTitle().toLatin1().constData(),
                    conv->windowTitle().toLatin1().constData());
        if (argc > 3) settle(std::atoi(argv[3]));
        w.close();
        // The flow may still compute when the pictures are taken: its stop
        // is what this tool asks for.
        rc = w.exitCode() == tarno::code(tarno::ExitCode::Closed) ? 0 : w.exitCode();
    }
    if (m.grid.xval.exists()) tarno::tnfree(m);
    return rc;
}
