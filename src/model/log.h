#pragma once
// Writing the run log "boogie" through its channel (RunLog): a LogFile opens
// the log for appending, takes the routine's lines and closes it when the
// routine is done, so the file is complete at every moment; in memory mode
// the lines go to the channel's text. A log that cannot be opened or written
// costs its lines, never the work of the routine: the first failure of each
// log file is noted as the run's output failure, so the run ends with exit
// code 4 and says why.

#include <cstdio>
#include <string>

namespace tarno {

struct Model;
class RunLog;
class RunOutcome;

class LogFile {
  public:
    enum class Mode { Append, Truncate };

    // The log "boogie" of the run, for appending (opened at the first line
    // written, or when asked whether it can be) or started afresh (emptied
    // at once). When the file cannot be opened the status message of the
    // calling routine is written (when given), the lost log is noted as the
    // run's failure and the object is false; printf then does nothing.
    explicit LogFile(RunLog& log, const char* failMessage = "cannot open file 'boogie' ",
                     Mode mode = Mode::Append);
    // The log of the model's run.
    explicit LogFile(Model& m, const char* failMessage = "cannot open file 'boogie' ",
                     Mode mode = Mode::Append);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Whether the log takes lines (opens the file if not yet tried).
    explicit operator bool() const;

    __attribute__((format(printf, 2, 3))) void printf(const char* fmt, ...);
    void close();

    // The block written by the last printf, kept so that a fatal stop can
    // tell the caller its reason.
    const std::string& last() const { return last_; }

  private:
    bool open(const char* how) const;
    void write(const char* text, std::size_t n);

    RunLog* log_;
    const char* failMessage_;
    bool memory_ = false;
    mutable bool tried_ = false;  // the file has been opened, or its opening failed
    // Opened lazily, also from the const test of whether the log takes lines.
    mutable std::FILE* fp_ = nullptr;
    std::string last_;
    int error_ = 0;  // the error of the first write that failed
};

// Appends one formatted block to "boogie" (open, write, close); a log that
// cannot be opened or written is noted as for LogFile.
__attribute__((format(printf, 2, 3))) void logLine(Model& m, const char* fmt, ...);
__attribute__((format(printf, 2, 3))) void logLine(RunLog& log, const char* fmt, ...);

// Notes that the log file name ("boogie", "residuals.csv", "sediment.csv")
// lost lines: what failed (e.g. "cannot open") and the system's error. The
// first note of each file is the run's output failure, the others change
// nothing.
void logFileFailed(Model& m, const char* name, const char* what, int error);
void logFileFailed(RunOutcome& outcome, const char* name, const char* what, int error);

}  // namespace tarno
