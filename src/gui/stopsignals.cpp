/*
 * Carries a stop signal out of the handler, where little may be called, into the event loop. The
 * handler stores the number in the flag and writes it as one byte to a pipe; the notifier on the
 * read end then runs the callback.
 */
#include "gui/stopsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "gui/notifier.h"

namespace tarno::gui {

namespace {

std::atomic<int>* gFlag = nullptr;
int gWakeFd = -1;
struct sigaction gOldInt {};
struct sigaction gOldTerm {};

// Only async-signal-safe work here: an atomic store and a write.
extern "C" void onWindowStopSignal(int sig) {
    if (gFlag) gFlag->store(sig);
    if (gWakeFd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        const ssize_t n = ::write(gWakeFd, &b, 1);
        (void)n;
    }
}

}  // namespace

StopSignals::StopSignals(std::atomic<int>& flag, std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), flag_(flag), onSignal_(std::move(onSignal)) {
    if (gFlag != nullptr || !openWakePipe(pipe_)) return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        unsigned char b = 0;
        // The last byte read wins: SIGINT (2) followed by SIGTERM (15) before the loop runs gives
        // one callback with 15.
        int sig = 0;
        while (::read(pipe_[0], &b, 1) == 1) sig = b;
        if (sig != 0 && onSignal_) onSignal_(sig);
    });
    // Set before the handlers are installed, so that the first signal already finds its flag and
    // pipe.
    gFlag = &flag_;
    gWakeFd = pipe_[1];
    struct sigaction sa {};
    sa.sa_handler = onWindowStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, &gOldInt);
    sigaction(SIGTERM, &sa, &gOldTerm);
}

StopSignals::~StopSignals() {
    // Without a notifier this object installed nothing, and the globals may belong to another one.
    if (!notifier_) return;
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    gFlag = nullptr;
    gWakeFd = -1;
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace tarno::gui
