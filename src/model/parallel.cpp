#include "model/parallel.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarno {

namespace {

// How long a wait spins before it blocks. A pipelined sweep's threads drift
// apart by a few column steps, and a thread turning from the forward to the
// backward half-sweep waits for the wave to come back, some tens of
// microseconds on large grids; the pool's workers wait this long for the next
// job. Sleeping and being woken costs as much again on a virtual machine, and
// a blocked thread never takes a core from others.
constexpr std::chrono::microseconds kSpinTime{200};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until ready() or kSpinTime has passed; true when ready.
template <class Ready>
bool spinUntil(Ready ready) {
    for (int n = 0; n < 64; ++n) {
        if (ready()) return true;
        relax();
    }
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int n = 0; n < 64; ++n) {
            if (ready()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

// Blocks until done(value of the counter). The sleeper is counted before the
// counter is read again (both sequentially consistent, as in wake()), so a
// change made after that read is always followed by a notification.
template <class Done>
void sleepUntil(Progress& p, Done done) {
    p.sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const int v = p.step.load(std::memory_order_seq_cst);
        if (done(v)) break;
        p.step.wait(v, std::memory_order_acquire);
    }
    p.sleepers.fetch_sub(1, std::memory_order_release);
}

// Wakes the threads asleep on the counter, after it has changed.
void wake(Progress& p) {
    if (p.sleepers.load(std::memory_order_seq_cst) != 0) p.step.notify_all();
}

// Waits until the value differs from `old`.
void waitChange(Progress& p, int old) {
    auto changed = [old](int v) { return v != old; };
    if (spinUntil([&] { return changed(p.step.load(std::memory_order_acquire)); })) return;
    sleepUntil(p, changed);
}

thread_local bool tInsideJob = false;

// Marks the thread as working a job for as long as the task runs.
struct JobScope {
    JobScope() { tInsideJob = true; }
    ~JobScope() { tInsideJob = false; }
};

}  // namespace

bool insidePoolJob() {
    return tInsideJob;
}

void waitFor(Progress& counter, int step) {
    auto reached = [step](int v) { return v >= step; };
    if (spinUntil([&] { return reached(counter.step.load(std::memory_order_acquire)); })) return;
    sleepUntil(counter, reached);
}

void publish(Progress& counter, int step) {
    counter.step.store(step, std::memory_order_seq_cst);
    wake(counter);
}

ThreadPool::ThreadPool(int n, const StartThread& start)
    : size_(n < 1 ? 1 : n), progress_(new Progress[static_cast<std::size_t>(size_)]) {
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    try {
        for (int t = 1; t < size_; ++t) {
            if (start)
                threads_.push_back(start(t, [this, t] { worker(t); }));
            else
                threads_.emplace_back([this, t] { worker(t); });
        }
    } catch (...) {
        // A std::thread still joinable when destroyed ends the process.
        stopWorkers();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    stopWorkers();
}

void ThreadPool::stopWorkers() {
    stop_.store(true, std::memory_order_release);
    generation_.step.fetch_add(1, std::memory_order_seq_cst);
    wake(generation_);
    for (std::thread& th : threads_)
        if (th.joinable()) th.join();
    threads_.clear();
}

void ThreadPool::run(int n, TaskRef task) {
    if (n > size_) n = size_;
    if (n <= 1) {
        task(0);
        return;
    }
    task_ = &task;
    jobThreads_ = n;
    error_ = nullptr;
    remaining_.step.store(size_ - 1, std::memory_order_relaxed);
    generation_.step.fetch_add(1, std::memory_order_seq_cst);
    wake(generation_);
    try {
        JobScope scope;
        task(0);
    } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex_);
        if (!error_) error_ = std::current_exception();
    }
    for (;;) {
        const int left = remaining_.step.load(std::memory_order_acquire);
        if (left == 0) break;
        waitChange(remaining_, left);
    }
    task_ = nullptr;
    if (error_) std::rethrow_exception(error_);
}

void ThreadPool::worker(int t) {
    int seen = 0;
    for (;;) {
        waitChange(generation_, seen);
        seen = generation_.step.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_acquire)) return;
        if (t < jobThreads_) {
            try {
                JobScope scope;
                (*task_)(t);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex_);
                if (!error_) error_ = std::current_exception();
            }
        }
        if (remaining_.step.fetch_sub(1, std::memory_order_seq_cst) == 1) wake(remaining_);
    }
}

}  // namespace tarno
