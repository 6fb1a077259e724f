#include "gui/notifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace tarno::gui {

bool openWakePipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        fds[0] = fds[1] = -1;
        return false;
    }
    for (int n = 0; n < 2; ++n) {
        ::fcntl(fds[n], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[n], F_SETFL, ::fcntl(fds[n], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

Notifier::Notifier(QObject* parent) : QObject(parent) {
    if (!openWakePipe(pipe_)) return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() { run(); });
}

Notifier::~Notifier() {
    if (!notifier_) return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void Notifier::on(int n, std::function<void()> handler) {
    handlers_[static_cast<std::size_t>(n)] = std::move(handler);
}

void Notifier::post(int n) {
    const unsigned bit = 1u << n;
    // Already asked for and not yet run: that run covers this call.
    if (pending_.fetch_or(bit) & bit) return;
    if (notifier_) {
        const unsigned char b = 1;
        const ssize_t written = ::write(pipe_[1], &b, 1);
        (void)written;  // a full pipe has a wake-up on its way already
        return;
    }
    // Without a pipe (no file descriptor left) the call goes through Qt's
    // queue of the window's thread.
    QMetaObject::invokeMethod(
        this, [this]() { run(); }, Qt::QueuedConnection);
}

void Notifier::run() {
    if (notifier_) {
        unsigned char b[64];
        while (::read(pipe_[0], b, sizeof b) > 0) {
        }
    }
    const unsigned calls = pending_.exchange(0);
    for (int n = 0; n < kCalls; ++n)
        if ((calls & (1u << n)) && handlers_[static_cast<std::size_t>(n)])
            handlers_[static_cast<std::size_t>(n)]();
}

}  // namespace tarno::gui
