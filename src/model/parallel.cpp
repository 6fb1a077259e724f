#include "model/parallel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarno {

namespace {

// Checks made before a wait blocks (some tens of microseconds): long enough
// to bridge the few microseconds by which the threads of a pipeline drift
// apart, short enough not to take a core from others when the machine is
// loaded and the thread waited for is not running.
constexpr int kSpins = 1000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Waits until the value differs from `old`.
void waitChange(const std::atomic<int>& a, int old) {
    for (int n = 0; n < kSpins; ++n) {
        if (a.load(std::memory_order_acquire) != old) return;
        relax();
    }
    while (a.load(std::memory_order_acquire) == old) a.wait(old, std::memory_order_acquire);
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

void waitFor(const std::atomic<int>& counter, int step) {
    for (int n = 0; n < kSpins; ++n) {
        if (counter.load(std::memory_order_acquire) >= step) return;
        relax();
    }
    for (;;) {
        const int v = counter.load(std::memory_order_acquire);
        if (v >= step) return;
        counter.wait(v, std::memory_order_acquire);
    }
}

void publish(std::atomic<int>& counter, int step) {
    counter.store(step, std::memory_order_release);
    counter.notify_all();
}

ThreadPool::ThreadPool(int n)
    : size_(n < 1 ? 1 : n), progress_(new Progress[static_cast<std::size_t>(size_)]) {
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    for (int t = 1; t < size_; ++t) threads_.emplace_back([this, t] { worker(t); });
}

ThreadPool::~ThreadPool() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (std::thread& th : threads_) th.join();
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
    remaining_.store(size_ - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    try {
        JobScope scope;
        task(0);
    } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex_);
        if (!error_) error_ = std::current_exception();
    }
    for (;;) {
        const int left = remaining_.load(std::memory_order_acquire);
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
        seen = generation_.load(std::memory_order_acquire);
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
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) remaining_.notify_all();
    }
}

}  // namespace tarno
