#pragma once
// The scaled residual of every equation per outer iteration of the flow
// computation, as the "Iter:" lines of the run log give them, kept for a
// front end that plots the convergence while the computation runs.

#include <cstddef>
#include <mutex>
#include <vector>

namespace tarno {

struct ResidualRecord {
    long iter = 0;
    double res[7] = {};  // 1 u, 2 v, 3 w, 4 pressure correction, 5 k, 6 epsilon
};

class ResidualHistory {
  public:
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
        ++generation_;
    }
    void add(long iter, const double* maxResidual) {
        ResidualRecord r;
        r.iter = iter;
        for (int n = 1; n <= 6; ++n) r.res[n] = maxResidual[n];
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(r);
    }
    std::vector<ResidualRecord> snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // Changes whenever the history is added to or restarted, so a viewer
    // redraws only when there is something new.
    std::size_t stamp() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.size() + (generation_ << 32);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<ResidualRecord> records_;
    std::size_t generation_ = 0;
};

}  // namespace tarno
