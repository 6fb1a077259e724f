// The main window and the plot windows on Qt's off-screen platform: layout,
// the busy-flag rules of every command, status texts from other threads,
// every view with its menus and metafile, and the program end while a flow
// computation runs.
#include "gui/mainwindow.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QThread>
#include <functional>
#include <thread>

#include "gui/canvas.h"
#include "gui/plotwindow.h"
#include "model/alloc.h"
#include "model/exitcodes.h"
#include "sediment/sediment.h"
#include "support/testutil.h"

namespace tarno::gui {
namespace {

using tarno::test::TempDir;

// Runs the event loop until done() or the generous limit; false at the limit.
bool waitFor(const std::function<bool()>& done, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    return true;
}

// The channel example with its run letters and iteration limit replaced.
void writeCase(const TempDir& d, const std::string& runLetter, int iterations) {
    tarno::test::copyExample("channel", d.path());
    std::string c = tarno::test::readFile(d.file("control"));
    const auto replace = [&c](const std::string& from, const std::string& to) {
        const auto at = c.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        c.replace(at, from.size(), to);
    };
    replace("F 2 W", "F 2 " + runLetter);
    replace("K 1 3000", "K 1 " + std::to_string(iterations));
    tarno::test::writeFile(d.file("control"), c);
}

QString line(MainWindow& w, int item) {
    return w.findChild<QLineEdit*>(QString("item%1").arg(item))->text();
}

QPushButton* button(MainWindow& w, int id) {
    return w.findChild<QPushButton*>(QString("button%1").arg(id));
}

PlotWindow* view(MainWindow& w, const char* cls) {
    for (auto* p : w.plotWindows())
        if (p->objectName() == cls) return p;
    return nullptr;
}

const int kButtons[] = {110, 104, 109, 600, 601, 9120, 106, 107, 301, 108, 105};

TEST(MainWindow, DialogLayoutTitleLabelsAndButtons) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    EXPECT_EQ(w.windowTitle().toStdString(), " Tarno Hydraulic Model - Multiblock v.1.0 ");
    const std::pair<int, const char*> labels[] = {{211, "Program: "}, {213, "Message: "},
                                                  {215, "Variable:"}, {217, "Variable:"},
                                                  {219, "Variable:"}, {9875, " Commands:"}};
    for (const auto& [id, text] : labels) {
        auto* l = w.findChild<QLabel*>(QString("item%1").arg(id));
        ASSERT_NE(l, nullptr) << id;
        EXPECT_EQ(l->text().toStdString(), text);
    }
    for (int id : {212, 214, 216, 218, 220}) {
        auto* e = w.findChild<QLineEdit*>(QString("item%1").arg(id));
        ASSERT_NE(e, nullptr) << id;
        EXPECT_TRUE(e->isReadOnly());
    }
    const std::pair<int, const char*> names[] = {
        {110, "Update"},      {104, "MB-Flow"},       {109, "Sediment"}, {600, "Write XCYC"},
        {601, "Read Result"}, {9120, "Write Result"}, {106, "Map"},      {107, "Longitudinal"},
        {301, "Cross"},       {108, "3-D Bed"},       {105, "Anim"}};
    for (const auto& [id, text] : names) {
        ASSERT_NE(button(w, id), nullptr) << id;
        EXPECT_EQ(button(w, id)->text().toStdString(), text);
    }
    // Dialog units: x a quarter of the average character width, y an eighth
    // of the character height, origin at the lower left of the button area.
    const DialogUnits du = DialogUnits::forFont(w.font());
    EXPECT_EQ(button(w, 104)->geometry(), du.rect(140, 25, 49, 11, 36));
    EXPECT_EQ(button(w, 105)->geometry(), du.rect(207, 1, 34, 11, 36));
    EXPECT_LT(button(w, 110)->y(), button(w, 600)->y());  // Commands row above I/O
    EXPECT_LT(button(w, 600)->y(), button(w, 106)->y());  // I/O row above Graph
    EXPECT_LT(button(w, 106)->x(), button(w, 107)->x());
    // Status lines top to bottom in the order of the buffers.
    int last = -1;
    for (int id : {212, 214, 216, 218, 220}) {
        const int y =
            w.findChild<QLineEdit*>(QString("item%1").arg(id))->mapTo(&w, QPoint(0, 0)).y();
        EXPECT_GT(y, last);
        last = y;
    }
}

TEST(MainWindow, RefusesEveryCommandButUpdateBeforeTheStartUpEnds) {
    TempDir d;
    writeCase(d, " ", 40);
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    // No message handled yet: the batch driver has not started.
    ASSERT_FALSE(w.started());
    for (int id : kButtons) {
        if (id == 110) continue;
        m.runtime.mc_message.set("before");
        w.command(id);
        EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ") << id;
    }
    EXPECT_EQ(w.gFlagFlow + w.gFlagMap + w.gFlagRead + w.gFlagWriteR + w.gFlagWriteX, 0);
    EXPECT_TRUE(w.plotWindows().empty());
    w.close();
}

TEST(MainWindow, CommandsStayRefusedWhenTheGridIsMissing) {
    TempDir d;
    writeCase(d, " ", 40);
    std::remove(d.file("koordina").c_str());
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.started() && w.workersRunning() == 0; }));
    EXPECT_EQ(m.runtime.gFlagInit, 0);
    m.runtime.mc_message.set("x");
    button(w, 106)->click();
    EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ");
    w.close();
}

TEST(MainWindow, AFatalInputErrorEndsTheProgramWithItsCode) {
    TempDir d;
    writeCase(d, " ", 40);
    std::string c = tarno::test::readFile(d.file("control"));
    c.replace(c.find("G 1 41"), 6, "G 1 -4");
    tarno::test::writeFile(d.file("control"), c);
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.started() && !w.isVisible(); }));
    EXPECT_EQ(w.exitCode(), 1);
    EXPECT_EQ(w.workersRunning(), 0);
    EXPECT_EQ(m.runtime.gFlagInit, 0);
}

TEST(MainWindow, BatchMorphologyOpensTheBedViewOnce) {
    // Letters R, I, S on the channel's converged flow: after the last pass's
    // morphology the 3-D bed view opens by itself.
    TempDir d;
    tarno::test::copyExample("channel-sediment", d.path());
    tarno::test::writeFile(d.file("result"),
                           tarno::test::readFile(std::string(TARNO_GOLDEN) + "/channel/result"));
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    w.show();
    ASSERT_TRUE(waitFor([&] { return view(w, "Graphics window") != nullptr; }, 600000));
    EXPECT_EQ(w.gFlag3D, 1);
    EXPECT_EQ(view(w, "Graphics window")->windowTitle().toStdString(), " 3-D Bed window ");
    ASSERT_TRUE(waitFor([&] { return w.workersRunning() == 0; }));
    EXPECT_EQ(w.plotWindows().size(), 1u);
    EXPECT_TRUE(tarno::test::contains(tarno::test::readFile(d.file("boogie")), "BedMove("));
    // The command is refused while the view is open, accepted after it closed.
    m.runtime.mc_message.set("none");
    button(w, 108)->click();
    EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ");
    view(w, "Graphics window")->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.gFlag3D, 0);
    button(w, 108)->click();
    EXPECT_EQ(w.gFlag3D, 1);
    w.close();
}

TEST(MainWindow, StatusTextsFromAnyThreadReachTheWindow) {
    TempDir d;
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    std::thread t([&m] {
        m.runtime.mc_v2.set("from a worker %d", 7);
        show(m);
    });
    t.join();
    ASSERT_TRUE(waitFor([&] { return line(w, 218) == "from a worker 7"; }, 10000));
    // Update and command 98 copy the buffers again, nothing else.
    m.runtime.mc_v1.set("again");
    button(w, 110)->click();
    ASSERT_TRUE(waitFor([&] { return line(w, 216) == "again"; }, 10000));
    m.runtime.mc_v1.set("menu");
    w.findChild<QAction*>("command98")->trigger();
    ASSERT_TRUE(waitFor([&] { return line(w, 216) == "menu"; }, 10000));
    EXPECT_EQ(w.workersRunning(), 0);
    w.close();
}

// Saved metafile: a valid SVG that holds the texts and at least as many
// drawn lines as the picture has line primitives.
void expectMetafile(const PlotWindow& v, const std::string& file, const std::string& text) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(tarno::test::fileExists(file));
    QSvgRenderer svg(QString::fromStdString(file));
    EXPECT_TRUE(svg.isValid());
    const std::string body = tarno::test::readFile(file);
    EXPECT_TRUE(tarno::test::contains(body, "<svg"));
    EXPECT_TRUE(tarno::test::contains(body, text)) << text;
    int shapes = 0;
    for (const auto& s : v.picture().segments)
        for (const auto& p : s.prims) shapes += p.kind != Prim::Text;
    int drawn = 0;
    for (const char* e : {"<polyline", "<path", "<polygon", "<rect", "<ellipse", "<circle"})
        drawn += tarno::test::countOf(body, e);
    EXPECT_GE(drawn, shapes);
    EXPECT_GT(shapes, 0);
}

TEST(MainWindow, CommandsViewsMenusAndMetafilesAfterTheStartUp) {
    TempDir d;
    writeCase(d, " ", 30);
    Model m;
    m.workdir = d.path();
    MainWindow w(m);
    w.show();
    ASSERT_TRUE(waitFor([&] { return m.runtime.gFlagInit == 1 && w.workersRunning() == 0; }));
    EXPECT_TRUE(waitFor([&] { return line(w, 212).size() > 0; }, 10000));

    // Flow: accepted once, refused while it runs, and Sediment with it.
    button(w, 104)->click();
    EXPECT_EQ(w.gFlagFlow, 1);
    button(w, 109)->click();
    EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ");
    EXPECT_EQ(w.gFlagSedim, 0);
    // The next command starts once the thread has ended, not when its flag
    // has cleared.
    ASSERT_TRUE(waitFor([&] { return w.gFlagFlow == 0 && w.workersRunning() == 0; }));
    EXPECT_TRUE(tarno::test::contains(tarno::test::readFile(d.file("boogie")), "Iter: 30,"));
    EXPECT_EQ(m.flow.residualHistory.snapshot().size(), 30u);

    // The file commands and Sediment run and clear their flags.
    for (int id : {9120, 601, 600, 109}) {
        m.runtime.mc_message.set("none");
        button(w, id)->click();
        EXPECT_NE(m.runtime.mc_message.get(), " Model cannot start now ") << id;
        ASSERT_TRUE(waitFor([&] {
            return w.gFlagWriteR == 0 && w.gFlagRead == 0 && w.gFlagWriteX == 0 &&
                   w.gFlagSedim == 0 && w.workersRunning() == 0;
        })) << id;
    }
    EXPECT_TRUE(tarno::test::fileExists(d.file("result")));

    // Every view, once each; a second press is refused.
    struct ViewCase {
        int id;
        const char* cls;
        const char* title;
        std::atomic<int>* flag;
    };
    const ViewCase views[] = {{106, "Map Graphics", " Map Graphics ", &w.gFlagMap},
                              {107, "Longitudinal", " Longitudinal ", &w.gFlagLong},
                              {301, "Cross-section", " Cross-section ", &w.gFlagCross},
                              {108, "Graphics window", " 3-D Bed window ", &w.gFlag3D},
                              {105, "Animation", " Animation window ", &w.gFlagAnim}};
    for (const auto& v : views) {
        button(w, v.id)->click();
        EXPECT_EQ(*v.flag, 1) << v.cls;
        PlotWindow* p = view(w, v.cls);
        ASSERT_NE(p, nullptr) << v.cls;
        EXPECT_EQ(p->windowTitle().toStdString(), v.title);
        // The view does not cover the main window: beside it, or offset.
        const QRect mine = p->frameGeometry(), host = w.frameGeometry();
        EXPECT_TRUE(!mine.intersects(host) ||
                    (mine.left() >= host.left() + 40 && mine.top() >= host.top() + 40))
            << v.cls << " at " << mine.x() << "," << mine.y() << " host " << host.x() << ","
            << host.y() << " " << host.width() << "x" << host.height();
        m.runtime.mc_message.set("none");
        button(w, v.id)->click();
        EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ") << v.cls;
    }
    EXPECT_EQ(w.plotWindows().size(), 5u);
    w.findChild<QAction*>(QString("command%1").arg(kCommandConvergence))->trigger();
    ASSERT_NE(view(w, "Convergence"), nullptr);
    EXPECT_EQ(w.plotWindows().size(), 6u);

    // Map: change graph, level and scale through the menu; each rebuilds.
    PlotWindow* map = view(w, "Map Graphics");
    int before = map->rebuilds();
    for (int id : {701, 710, 402}) map->action(id)->trigger();
    ASSERT_TRUE(waitFor([&] { return map->rebuilds() == before + 3; }, 10000));
    EXPECT_EQ(w.viewState().graph, 'V');
    EXPECT_EQ(w.viewState().znode, 2);
    // L-val 3 waits for the next rebuild.
    before = map->rebuilds();
    map->action(717)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(map->rebuilds(), before);
    // The timer redraws.
    map->action(951)->trigger();
    map->action(957)->trigger();
    EXPECT_TRUE(map->timerActive());
    ASSERT_TRUE(waitFor([&] { return map->rebuilds() > before; }, 20000));
    map->action(958)->trigger();
    EXPECT_FALSE(map->timerActive());
    EXPECT_TRUE(waitFor([&] { return line(w, 220).startsWith("Velocity("); }, 10000));

    // Longitudinal and cross-section: graph and scale.
    PlotWindow* lon = view(w, "Longitudinal");
    lon->action(702)->trigger();
    lon->action(416)->trigger();
    PlotWindow* cro = view(w, "Cross-section");
    cro->action(1704)->trigger();
    cro->action(401)->trigger();
    QCoreApplication::processEvents();

    // 3-D bed: the bed-change items move the grid and back.
    PlotWindow* bed = view(w, "Graphics window");
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) m.sediment.bedlevchange(i, j, 0) = 0.1;
    const double z0 = m.grid.zval(5, 5, 1);
    before = bed->rebuilds();
    bed->action(134)->trigger();
    ASSERT_TRUE(waitFor([&] { return bed->rebuilds() > before && w.workersRunning() == 0; }));
    EXPECT_NEAR(m.grid.zval(5, 5, 1), z0 + 0.1, 1e-9);
    EXPECT_TRUE(tarno::test::fileExists(d.file("loggfil")));
    before = bed->rebuilds();
    bed->action(135)->trigger();
    ASSERT_TRUE(waitFor([&] { return bed->rebuilds() > before && w.workersRunning() == 0; }));
    EXPECT_NEAR(m.grid.zval(5, 5, 1), z0, 1e-9);
    bed->action(402)->trigger();  // a repaint through the view transform
    w.viewState().graph = 'c';
    bed->action(410)->trigger();  // rotate: rebuilt as the oblique view

    // Animation: particles released in a vertical line move on the timer.
    PlotWindow* anim = view(w, "Animation");
    anim->action(504)->trigger();
    anim->action(507)->trigger();
    anim->action(501)->trigger();
    EXPECT_TRUE(anim->timerActive());
    ASSERT_TRUE(waitFor(
        [&] {
            const Segment* s = anim->picture().find(kParticleSegments[0]);
            return s && !s->transform.identity();
        },
        20000));
    EXPECT_EQ(m.runtime.mc_v1.get(), " part: 0.1 mm.");

    // Save every picture.
    const std::pair<const char*, const char*> saves[] = {{"Map Graphics", "Map"},
                                                         {"Longitudinal", "Longitudinal"},
                                                         {"Cross-section", "Cross-section"},
                                                         {"Graphics window", "3-D bed"},
                                                         {"Animation", "Animation"},
                                                         {"Convergence", "Convergence"}};
    for (const auto& [cls, text] : saves) {
        PlotWindow* p = view(w, cls);
        p->action(100)->trigger();
        expectMetafile(*p, p->metafilePath(), text);
        // And the same picture as an image beside it.
        const std::string png = p->pngPath();
        EXPECT_EQ(png.substr(png.size() - 4), ".png");
        QImage image(QString::fromStdString(png));
        ASSERT_FALSE(image.isNull()) << png;
        EXPECT_EQ(image.size(), QSize(1960, 1360));
        int dark = 0;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) dark += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(dark, 20) << png;  // a blank image has none
    }
    EXPECT_TRUE(tarno::test::fileExists(d.file("mapfile.png")));
    for (const char* f :
         {"mapfile.met", "longfile.met", "crosfil.met", "bedfile.met", "anifile.met"})
        EXPECT_TRUE(tarno::test::fileExists(d.file(f))) << f;

    // Closing a view clears its flag, so it can open again.
    map->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.gFlagMap, 0);
    button(w, 106)->click();
    EXPECT_EQ(w.gFlagMap, 1);
    // Nothing runs: closing ends the program as a complete run.
    w.close();
    EXPECT_EQ(w.workersRunning(), 0);
    EXPECT_EQ(w.exitCode(), 0);
}

TEST(MainWindow, ClosingWhileTheFlowComputesStopsItBeforeTheArraysGo) {
    TempDir d;
    writeCase(d, "W", 3000);
    Model m;
    m.workdir = d.path();
    {
        MainWindow w(m);
        w.show();
        // The batch driver computes the flow of its run letter W.
        ASSERT_TRUE(waitFor([&] {
            return m.runtime.gFlagInit == 1 && m.flow.residualHistory.snapshot().size() >= 3;
        }));
        m.runtime.mc_message.set("none");
        button(w, 104)->click();
        EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ");
        button(w, 106)->click();
        button(w, 105)->click();
        view(w, "Map Graphics")->action(951)->trigger();
        view(w, "Map Graphics")->action(957)->trigger();
        view(w, "Animation")->action(504)->trigger();
        view(w, "Animation")->action(501)->trigger();
        w.findChild<QAction*>(QString("command%1").arg(kCommandConvergence))->trigger();
        waitFor([] { return false; }, 300);
        // The start-up's W still computes in its worker.
        ASSERT_EQ(w.workersRunning(), 1);
        w.close();
        EXPECT_EQ(w.workersRunning(), 0);
        EXPECT_TRUE(w.plotWindows().empty());
        EXPECT_EQ(w.gFlagMap + w.gFlagAnim, 0);
        // The computation stopped unfinished: the exit code says so.
        EXPECT_EQ(w.exitCode(), code(ExitCode::Closed));
    }
    EXPECT_TRUE(tarno::test::contains(tarno::test::readFile(d.file("boogie")),
                                      "Flow computation stopped at iteration"));
    EXPECT_FALSE(tarno::test::fileExists(d.file("result")));
    tnfree(m);
}

// Closing the window during the bed morphology: it stops between two bed
// steps, soon, without writing "conres", and the program ends with the code
// of an unfinished run.
TEST(MainWindow, ClosingDuringTheMorphologyStopsItWithoutConres) {
    TempDir d;
    tarno::test::copyExample("sandtrap-sediment", d.path());
    tarno::test::writeFile(d.file("result"),
                           tarno::test::readFile(std::string(TARNO_GOLDEN) + "/sandtrap/result"));
    std::string c = tarno::test::readFile(d.file("control"));
    c.replace(c.find("F 4 0.8 15 0.02"), 15, "F 4 0.8 5000 0.02\nF 8 1");
    tarno::test::writeFile(d.file("control"), c);
    const std::string earlier = "an earlier conres the run must keep\n";
    tarno::test::writeFile(d.file("conres"), earlier);
    Model m;
    m.workdir = d.path();
    {
        MainWindow w(m);
        w.show();
        // The start-up reads the sand trap and sets up three classes first,
        // which takes minutes under the thread sanitizer on a busy machine.
        ASSERT_TRUE(waitFor(
            [&] {
                return tarno::test::countOf(tarno::test::readFile(d.file("boogie")),
                                            "Trap efficiency calculation") >= 2;
            },
            600000));
        w.close();
        EXPECT_EQ(w.workersRunning(), 0);
        EXPECT_EQ(w.exitCode(), code(ExitCode::Closed));
    }
    const std::string log = tarno::test::readFile(d.file("boogie"));
    EXPECT_TRUE(tarno::test::contains(log, "Bed morphology stopped in round "));
    EXPECT_TRUE(tarno::test::contains(log, ": program closing; no 'conres' from this run\n"));
    EXPECT_FALSE(tarno::test::contains(log, "Have written concentration"));
    EXPECT_TRUE(tarno::test::readFile(d.file("conres")) == earlier) << "'conres' was replaced";
    tnfree(m);
}

// One computation owns the model: while MB-Flow runs, every other command
// that writes the model (Read Result, Sediment, a bed change) and those that
// read it for a file wait; the views draw a copy the flow publishes between
// two iterations, never the arrays it writes.
TEST(MainWindow, WhileTheFlowRunsOtherCommandsWaitAndViewsDrawACopy) {
    TempDir d;
    tarno::test::copyExample("sandtrap", d.path());
    std::string c = tarno::test::readFile(d.file("control"));
    c.replace(c.find("F 2 W"), 5, "F 2  ");
    tarno::test::writeFile(d.file("control"), c);
    Model m;
    m.workdir = d.path();
    {
        MainWindow w(m);
        w.show();
        ASSERT_TRUE(waitFor([&] { return m.runtime.gFlagInit == 1 && w.workersRunning() == 0; }));
        // At rest the views draw the model itself.
        const Model* drawn = nullptr;
        EXPECT_TRUE(w.drawFrom([&](Model& vm) { drawn = &vm; }));
        EXPECT_EQ(drawn, &m);
        button(w, 106)->click();
        PlotWindow* map = view(w, "Map Graphics");
        ASSERT_NE(map, nullptr);
        map->action(701)->trigger();  // velocity arrows
        const long copies = w.snapshotsTaken();

        button(w, 104)->click();
        ASSERT_EQ(w.gFlagFlow, 1);
        // The open map keeps what it shows: a copy taken before the start.
        EXPECT_EQ(w.snapshotsTaken(), copies + 1);
        ASSERT_TRUE(waitFor([&] { return m.flow.residualHistory.snapshot().size() >= 2; }));
        for (int id : {601, 109, 9120, 600}) {
            m.runtime.mc_message.set("none");
            button(w, id)->click();
            EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ") << id;
        }
        EXPECT_EQ(w.gFlagRead + w.gFlagSedim + w.gFlagWriteR + w.gFlagWriteX, 0);
        button(w, 108)->click();
        ASSERT_NE(view(w, "Graphics window"), nullptr);
        m.runtime.mc_message.set("none");
        view(w, "Graphics window")->action(134)->trigger();  // BedchangeT+
        EXPECT_EQ(m.runtime.mc_message.get(), " Model cannot start now ");
        EXPECT_EQ(w.workersRunning(), 1);

        // A rebuild draws the copy at once and again the fresh one the flow
        // publishes at its next iteration.
        drawn = nullptr;
        EXPECT_TRUE(w.drawFrom([&](Model& vm) { drawn = &vm; }));
        EXPECT_NE(drawn, &m);
        const int before = map->rebuilds();
        map->action(402)->trigger();  // Enlarge
        ASSERT_TRUE(waitFor(
            [&] { return w.snapshotsTaken() > copies + 1 && map->rebuilds() >= before + 2; }));
        ASSERT_EQ(w.gFlagFlow, 1) << "the flow ended before the test was done";
        int arrows = 0;
        for (const auto& p : map->picture().segments.at(0).prims)
            arrows += p.colour == kGreen && p.kind == Prim::Line;
        EXPECT_GT(arrows, 100);
        // The particles move on the copy as well.
        button(w, 105)->click();
        PlotWindow* anim = view(w, "Animation");
        ASSERT_NE(anim, nullptr);
        anim->action(504)->trigger();
        anim->action(501)->trigger();
        waitFor([] { return false; }, 300);

        w.close();
        EXPECT_EQ(w.workersRunning(), 0);
        EXPECT_EQ(w.exitCode(), code(ExitCode::Closed));
    }
    EXPECT_FALSE(tarno::test::fileExists(d.file("result")));
    tnfree(m);
}

// SIGINT or SIGTERM in the terminal: the flow computation stops between two
// iterations, the window closes in order with 128 + the signal number, and
// the signals get their former handling back with the window.
TEST(MainWindow, AStopSignalEndsTheFlowAndClosesTheWindowWithItsCode) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir d;
        writeCase(d, "W", 3000);
        Model m;
        m.workdir = d.path();
        {
            MainWindow w(m);
            w.show();
            ASSERT_TRUE(waitFor([&] {
                return m.runtime.gFlagInit == 1 && m.flow.residualHistory.snapshot().size() >= 3;
            }));
            ASSERT_EQ(::raise(sig), 0);
            ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
            EXPECT_EQ(w.exitCode(), 128 + sig);
            EXPECT_EQ(w.workersRunning(), 0);
            EXPECT_EQ(m.runtime.stopSignal.load(), sig);
        }
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
        const std::string log = tarno::test::readFile(d.file("boogie"));
        EXPECT_TRUE(tarno::test::contains(log, "stopped by signal " + std::to_string(sig)))
            << log.substr(log.size() > 400 ? log.size() - 400 : 0);
        EXPECT_FALSE(tarno::test::fileExists(d.file("result")));
        tnfree(m);
    }
}

}  // namespace
}  // namespace tarno::gui

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
