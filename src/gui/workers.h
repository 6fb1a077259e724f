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
    using EndHandler = std::function<void()>;
    // Makes the thread of a worker; the default is a std::thread. The tests
    // put in one that fails as the system does when no stack fits.
    using StartThread = std::function<std::thread(std::function<void()> body)>;

    // What a worker does to the model: one that writes it owns it alone
    // (the window starts it only when no other worker runs), one that only
    // reads it may run beside other readers.
    enum class Role { Writes, Reads };

    // onFatal: a fatal error (called in the worker, or in the caller when no
    // thread starts); onEnd: a worker has ended, after running() and the
    // counts below no longer count it (called in the worker).
    explicit Workers(FatalHandler onFatal, EndHandler onEnd = {}, StartThread start = {})
        : onFatal_(std::move(onFatal)), onEnd_(std::move(onEnd)), start_(std::move(start)) {}
    ~Workers() { joinAll(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs body in a thread of its own. A fatal error of the model goes to
    // the fatal handler with its exit code. When no thread can be started the
    // handler gets the out-of-memory code (in the caller's thread) and start
    // returns false; body never runs. command: what started it, for
    // runningFor (the command's busy flag, say).
    bool start(std::function<void()> body, Role role = Role::Writes, const void* command = nullptr);
    // Waits for every worker.
    void joinAll();
    // Workers still running: all, those that write the model, those that
    // only read it.
    int running() const;
    int writing() const;
    int reading() const;
    // Workers of the command still running (a busy flag may clear before
    // its routine's last step).
    int runningFor(const void* command) const;

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        Role role;
        const void* command;
    };
    void reap();
    int count(const Role* role, const void* command) const;

    FatalHandler onFatal_;
    EndHandler onEnd_;
    StartThread start_;
    mutable std::mutex mutex_;
    std::list<Worker> workers_;
};

}  // namespace tarno::gui
