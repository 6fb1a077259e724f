#pragma once
// Calls from the computation threads to the window's thread that go through
// no Qt code in the calling thread: the caller sets the call's bit and writes
// a byte to a pipe; the window's thread, woken by a socket notifier, runs the
// handler of every bit that is set. Nothing travels with a call: its handler
// reads what it acts on from the model (under the model's locks) or from an
// atomic. Calls asked for again before the window's thread has run them run
// once.

#include <QObject>
#include <array>
#include <atomic>
#include <functional>

class QSocketNotifier;

namespace tarno::gui {

// A pipe whose ends are non-blocking and closed on exec, for waking the
// window's thread from another thread or a signal handler. False, with both
// ends -1, when no pipe could be made.
bool openWakePipe(int fds[2]);

class Notifier : public QObject {
  public:
    static constexpr int kCalls = 16;

    explicit Notifier(QObject* parent = nullptr);
    ~Notifier() override;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // The handler of call n (0 .. kCalls - 1); set in the window's thread
    // before any other thread posts.
    void on(int n, std::function<void()> handler);
    // From any thread: asks for call n in the window's thread.
    void post(int n);

  private:
    void run();

    std::array<std::function<void()>, kCalls> handlers_;
    std::atomic<unsigned> pending_{0};
    QSocketNotifier* notifier_ = nullptr;
    int pipe_[2] = {-1, -1};
};

}  // namespace tarno::gui
