/*
 * Runs each job in a thread of its own and keeps that thread in a list until it is joined. start()
 * wraps the job so that exceptions become calls of onFatal_, then stores the thread with a done
 * flag that the thread sets itself. The counts go by this flag and not by the length of the list,
 * because a finished thread stays listed until the next start() or joinAll(). The mutex guards the
 * list; the flags are atomic and are set without it.
 */
#include "gui/workers.h"

#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "model/exitcodes.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno::gui {

bool Workers::start(std::function<void()> body, Role role, const void* command) {
    reap();
    // Shared by the closure and the list entry: the thread may finish before its entry exists, and
    // the flag must outlive both.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> run([body = std::move(body), done, this]() {
        // A fatal error ends the program, as in the batch run; the window
        // does that from its own thread.
        bool fatal = true;
        // An exception that left the thread function would end the process through std::terminate,
        // before onFatal_ could pass on an exit code.
        try {
            body();
            fatal = false;
        } catch (const FatalExit& e) {
            std::fprintf(stderr, "tarno: %s\n", e.what());
            if (onFatal_) onFatal_(e.code);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "tarno: out of memory\n");
            if (onFatal_) onFatal_(code(ExitCode::OutOfMemory));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarno: internal error: %s\n", e.what());
            if (onFatal_) onFatal_(code(ExitCode::Internal));
        } catch (...) {
            std::fprintf(stderr, "tarno: internal error\n");
            if (onFatal_) onFatal_(code(ExitCode::Internal));
        }
        *done = true;
        if (!fatal && onEnd_) onEnd_();
    });
    std::thread t;
    try {
        t = start_ ? start_(std::move(run)) : std::thread(std::move(run));
    } catch (const std::system_error& e) {
        // A thread needs a stack of its own; where the address space is
        // limited, that is the memory that runs out.
        std::fprintf(stderr, "tarno: could not start a thread (%s): out of memory\n", e.what());
        if (onFatal_) onFatal_(code(ExitCode::OutOfMemory));
        return false;
    }
    // Counted from here on, before the caller goes on.
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.push_back({std::move(t), done, role, command});
    return true;
}

void Workers::reap() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->done) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Workers::joinAll() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are joined from a private list with the mutex free, so an onEnd_ that calls
        // running() can still finish.
        all.swap(workers_);
    }
    for (auto& w : all)
        if (w.thread.joinable()) w.thread.join();
}

int Workers::count(const Role* role, const void* command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& w : workers_)
        if (!*w.done && (!role || w.role == *role) && (!command || w.command == command)) ++n;
    return n;
}

int Workers::running() const {
    return count(nullptr, nullptr);
}

int Workers::writing() const {
    const Role r = Role::Writes;
    return count(&r, nullptr);
}

int Workers::reading() const {
    const Role r = Role::Reads;
    return count(&r, nullptr);
}

int Workers::runningFor(const void* command) const {
    // count() takes a null command as no filter, which would count every running worker here.
    return command ? count(nullptr, command) : 0;
}

}  // namespace tarno::gui
