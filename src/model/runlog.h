#pragma once
// The channel of the run log "boogie": where the stages' log lines go. By
// default the file in the case folder, opened at a block's first line and
// closed after the block, so the file is complete at every moment; a test of a numerical
// stage keeps it in memory and needs no folder. A log that cannot be written
// costs its lines, never the work: the first failure is noted as the run's
// output failure (exit code 4).

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "model/outcome.h"
#include "model/status.h"

namespace tarno {

class RunLog {
  public:
    RunLog(RunOutcome& outcome, StatusText<72>& message) : outcome_(outcome), message_(message) {}
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // The path of the log file, asked for each time a block is written (the
    // model's folder may change before a run).
    void setPath(std::function<std::string()> path) { path_ = std::move(path); }
    std::string path() const { return path_ ? path_() : std::string("boogie"); }

    // From now on the log is kept in memory, not in the file.
    void keepInMemory() {
        std::lock_guard<std::mutex> lock(mutex_);
        memory_ = true;
    }
    bool inMemory() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return memory_;
    }
    // What the memory log holds (empty when the log goes to the file).
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

    // For the writers of blocks (LogFile, logLine): appends to the memory
    // log, or empties it first (a log started afresh).
    void appendToMemory(std::string_view block, bool truncate) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (truncate) text_.clear();
        text_.append(block);
    }
    // Notes that the log file lost lines (what failed and the system's
    // error); the first note is the run's output failure.
    void failed(const char* what, int error);
    // The status message of a routine whose log could not be opened.
    void setMessage(const char* text) { message_.set("%s", text); }
    RunOutcome& outcome() { return outcome_; }

  private:
    RunOutcome& outcome_;
    StatusText<72>& message_;
    std::function<std::string()> path_;
    mutable std::mutex mutex_;
    bool memory_ = false;
    std::string text_;
};

}  // namespace tarno
