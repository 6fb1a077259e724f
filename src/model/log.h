#pragma once
// The run log "boogie". Every routine opens it for appending, writes its lines
// and closes it before it returns, so the file is complete at every moment.

#include <cstdio>
#include <string>

namespace tarno {

struct Model;

class LogFile {
  public:
    enum class Mode { Append, Truncate };

    // Opens "boogie" in the model's folder. On failure the status message of
    // the calling routine is written (when given) and the object is false.
    explicit LogFile(Model& m, const char* failMessage = "cannot open file 'boogie' ",
                     Mode mode = Mode::Append);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    explicit operator bool() const { return fp_ != nullptr; }

    __attribute__((format(printf, 2, 3))) void printf(const char* fmt, ...);
    void close();

    // The block written by the last printf, kept so that a fatal stop can
    // tell the caller its reason.
    const std::string& last() const { return last_; }

  private:
    std::FILE* fp_ = nullptr;
    std::string last_;
};

// Appends one formatted block to "boogie" (open, write, close); does nothing
// when the log cannot be opened.
__attribute__((format(printf, 2, 3))) void logLine(Model& m, const char* fmt, ...);

}  // namespace tarno
