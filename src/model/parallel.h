#pragma once
// Work of one outer iteration shared among a few threads so that the result
// does not depend on how many there are:
//
// - per-cell stages run over slabs of i (each cell is written by exactly one
//   thread and computed from the same inputs as in one thread);
// - sums and maxima are formed per cross-section i first and combined in
//   i order afterwards;
// - Gauss-Seidel sweeps are pipelined: a thread owns a slab of i and works
//   it one column j at a time, starting a column only when the slab before it
//   (forward sweep) or after it (backward sweep) has finished that column.
//   Every cell then sees exactly the old and new neighbours of the one-thread
//   order.
//
// The pool's threads sleep between jobs; waits spin for a bounded moment
// (a fraction of a millisecond, about what a pipeline's turnaround takes)
// and then block, so a loaded machine loses no core to busy-waiting. A
// counter is notified through the system only when a thread sleeps on it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarno {

// A non-owning reference to a callable taking the thread number; unlike
// std::function it never allocates.
class TaskRef {
  public:
    template <class F>
    TaskRef(F& f) : obj_(&f), call_([](void* o, int t) { (*static_cast<F*>(o))(t); }) {}
    void operator()(int t) const { call_(obj_, t); }

  private:
    void* obj_;
    void (*call_)(void*, int);
};

// A counter one thread advances and others wait on, with the number of
// threads asleep on it.
struct alignas(64) Progress {
    std::atomic<int> step{0};
    std::atomic<int> sleepers{0};
};

class ThreadPool {
  public:
    // Starts worker thread t on body; the default makes a std::thread. The
    // tests put in one that fails as the system does when no stack fits.
    using StartThread = std::function<std::thread(int t, std::function<void()> body)>;

    // n threads in all: the calling thread and n - 1 workers. When a worker
    // cannot be started, those already running are stopped and joined and
    // the std::system_error of the failed start is passed on.
    explicit ThreadPool(int n, const StartThread& start = {});
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return size_; }

    // Runs task(t) for t = 0 .. n - 1 (n <= size()), t = 0 on the calling
    // thread, and returns when all have finished. An exception thrown by a
    // task is passed on to the caller once all have finished.
    void run(int n, TaskRef task);
    template <class F>
    void run(int n, F&& f) {
        run(n, TaskRef(f));
    }

    // The pipeline counters, one per thread.
    Progress& progress(int t) { return progress_[static_cast<std::size_t>(t)]; }

  private:
    void worker(int t);
    void stopWorkers();

    int size_;
    std::vector<std::thread> threads_;
    std::unique_ptr<Progress[]> progress_;
    Progress generation_;  // jobs started
    Progress remaining_;   // threads still working the current job
    std::atomic<bool> stop_{false};
    int jobThreads_ = 0;
    TaskRef* task_ = nullptr;
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

// True on a thread while it works a job of a pool.
bool insidePoolJob();

// Waits until the counter has reached at least `step`.
void waitFor(Progress& counter, int step);
// Sets the counter to `step` and wakes whoever sleeps on it.
void publish(Progress& counter, int step);

// The length per thread of a buffer that threads share, cut into runs of n
// doubles: at least one cache line lies between the runs of two threads, so
// that their writes never contend for a line.
inline std::size_t paddedRun(std::size_t n) {
    return (n + 7) / 8 * 8 + 8;
}

// The rows lo..hi cut into n slabs whose sizes differ by at most one; slab t.
inline std::pair<int, int> slabOf(int lo, int hi, int n, int t) {
    const int rows = hi - lo + 1;
    const int base = rows / n, extra = rows % n;
    const int first = lo + t * base + (t < extra ? t : extra);
    return {first, first + base + (t < extra ? 1 : 0) - 1};
}

}  // namespace tarno
