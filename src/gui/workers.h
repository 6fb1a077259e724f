#pragma once
// Worker threads of the front end: computations and file work never run in
// the window's thread. At program end every worker is waited for after the
// model has been asked to stop, before the arrays are released.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tarno::gui {

class Workers {
  public:
    using FatalHandler = std::function<void(int code)>;
    // Makes the thread of a worker; the default is a std::thread. The tests
    // put in one that fails as the system does when no stack fits.
    using StartThread = std::function<std::thread(std::function<void()> body)>;

    explicit Workers(FatalHandler onFatal, StartThread start = {})
        : onFatal_(std::move(onFatal)), start_(std::move(start)) {}
    ~Workers() { joinAll(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs body in a thread of its own. A fatal error of the model goes to
    // the handler (called in the worker) with its exit code. When no thread
    // can be started the handler gets the out-of-memory code (in the
    // caller's thread) and start returns false; body never runs.
    bool start(std::function<void()> body);
    // Waits for every worker.
    void joinAll();
    // Workers still running.
    int running() const;

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap();

    FatalHandler onFatal_;
    StartThread start_;
    mutable std::mutex mutex_;
    std::list<Worker> workers_;
};

}  // namespace tarno::gui
