#pragma once
// SIGINT and SIGTERM while the main window runs. The handler records the
// signal in the model's stop flag, so that a flow computation ends between
// two outer iterations as in a batch run (no "result" from an unfinished
// field), and wakes the window's thread through a pipe; there the window is
// told and closes in order with the exit code 128 + the signal number. A
// second signal of the same kind ends the process at once.

#include <QObject>
#include <atomic>
#include <functional>

class QSocketNotifier;

namespace tarno::gui {

class StopSignals : public QObject {
  public:
    // One at a time: the handler has a single flag and pipe.
    StopSignals(std::atomic<int>& flag, std::function<void(int)> onSignal,
                QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe could not be made; the signals then keep their
    // default action.
    bool active() const { return notifier_ != nullptr; }

  private:
    std::atomic<int>& flag_;
    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    int pipe_[2] = {-1, -1};
};

}  // namespace tarno::gui
