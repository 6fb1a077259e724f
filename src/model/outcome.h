#pragma once
// What a run tells its caller at the end.

#include <mutex>
#include <string>
#include <vector>

#include "model/exitcodes.h"

namespace tarno {

// What a batch run tells its caller at the end. A run letter that could not do
// its work notes it here and the batch goes on; the first failure decides the
// exit code, and every reason is printed on standard error. Every thread may
// note a failure at any time: the members are guarded by one mutex.
class RunOutcome {
  public:
    void fail(ExitCode c, std::string why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (code_ == 0) code_ = code(c);
        reasons_.push_back(std::move(why));
    }
    // As fail, for the first failure of key only: a log that loses every
    // line is one failure, however many routines find it so. False when key
    // had failed before.
    bool failOnce(const std::string& key, ExitCode c, std::string why) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& k : failedKeys_)
            if (k == key) return false;
        failedKeys_.push_back(key);
        if (code_ == 0) code_ = code(c);
        reasons_.push_back(std::move(why));
        return true;
    }
    int exitCode() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return code_;
    }
    // A line for standard error that does not make the run fail.
    void note(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(std::move(line));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        code_ = 0;
        reasons_.clear();
        notes_.clear();
        failedKeys_.clear();
    }
    std::vector<std::string> notes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }
    std::vector<std::string> reasons() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reasons_;
    }

  private:
    mutable std::mutex mutex_;
    int code_ = 0;
    std::vector<std::string> reasons_;
    std::vector<std::string> notes_;
    std::vector<std::string> failedKeys_;
};

}  // namespace tarno
