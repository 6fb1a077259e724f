/*
 * Appends formatted text to the run log, in the file at the channel's path or in the channel's
 * memory, and ends a run by exception when a stage cannot go on. A LogFile keeps the file open
 * from its first line until close, while logLine opens and closes it around one block. Failed
 * opens and writes go through RunLog::failed to logFileFailed, which notes them in the run's
 * outcome, and the caller carries on. The fatal functions write their block, close the log and
 * throw FatalExit, so they never return.
 */
#include "model/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "model/fatal.h"
#include "model/model.h"

namespace tarno {

LogFile::LogFile(RunLog& log, const char* failMessage, Mode mode)
    : log_(&log), failMessage_(failMessage) {
    if (log.inMemory()) {
        memory_ = true;
        if (mode == Mode::Truncate) log.appendToMemory({}, true);
        return;
    }
    // A log started afresh is emptied at once; one appended to is opened
    // when the routine first has a line for it, so a routine that has
    // nothing to say costs no file operation.
    if (mode == Mode::Truncate) open("w");
}

bool LogFile::open(const char* how) const {
    tried_ = true;
    fp_ = std::fopen(log_->path().c_str(), how);
    if (fp_) return true;
    // Taken before setMessage runs, since a library call in between may change errno.
    const int error = errno;
    if (failMessage_) log_->setMessage(failMessage_);
    log_->failed("cannot open", error);
    return false;
}

LogFile::operator bool() const {
    if (memory_) return true;
    if (!tried_) open("a");
    return fp_ != nullptr;
}

LogFile::LogFile(Model& m, const char* failMessage, Mode mode)
    : LogFile(m.runtime.log, failMessage, mode) {}

LogFile::~LogFile() {
    close();
}

void LogFile::write(const char* text, std::size_t n) {
    // Only the first error is kept, for close to report; EIO stands in when errno gives no reason.
    if (std::fwrite(text, 1, n, fp_) != n && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

namespace {

// Formats into out, whatever the length; false on a format error.
bool format(std::string& out, const char* fmt, va_list ap) {
    char buf[512];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and ap stays fresh for
    // the second pass.
    va_copy(copy, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    if (n < 0) return false;
    // n leaves out the terminator: 511 characters still fit buf, while 512 take the other branch,
    // which makes room for 513 and then drops the terminator.
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.assign(buf, static_cast<std::size_t>(n));
    } else {
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), fmt, ap);
        out.pop_back();
    }
    return true;
}

}  // namespace

void LogFile::printf(const char* fmt, ...) {
    // Formatted even without the file: a fatal stop still tells its reason.
    va_list ap;
    va_start(ap, fmt);
    const bool ok = format(last_, fmt, ap);
    va_end(ap);
    if (!ok) return;
    if (memory_) {
        log_->appendToMemory(last_, false);
        return;
    }
    // One attempt is final: tried_ stays set after a failed open and after close, so later lines
    // reach last_ but not the file.
    if (!tried_) open("a");
    if (fp_) write(last_.data(), last_.size());
}

void LogFile::close() {
    if (!fp_) return;
    // A full disk shows at the latest when the buffer goes out.
    const bool failed = error_ != 0 || std::ferror(fp_) != 0;
    // Cleared so that an error left by an earlier call is not reported as the reason fclose
    // failed.
    errno = 0;
    const bool closed = std::fclose(fp_) == 0;
    fp_ = nullptr;
    if (failed)
        log_->failed("a write failed", error_ != 0 ? error_ : EIO);
    else if (!closed)
        log_->failed("a write failed", errno != 0 ? errno : EIO);
    error_ = 0;
}

namespace {

void vlogLine(RunLog& log, const char* fmt, va_list ap) {
    if (log.inMemory()) {
        std::string text;
        if (format(text, fmt, ap)) log.appendToMemory(text, false);
        return;
    }
    std::FILE* fp = std::fopen(log.path().c_str(), "a");
    if (!fp) {
        log.failed("cannot open", errno);
        return;
    }
    const bool written = std::vfprintf(fp, fmt, ap) >= 0;
    // Saved before fclose, which can overwrite the reason of the failed write.
    const int error = errno;
    errno = 0;
    const bool closed = std::fclose(fp) == 0;
    if (!written)
        log.failed("a write failed", error != 0 ? error : EIO);
    else if (!closed)
        log.failed("a write failed", errno != 0 ? errno : EIO);
}

}  // namespace

void logLine(RunLog& log, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlogLine(log, fmt, ap);
    va_end(ap);
}

void logLine(Model& m, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlogLine(m.runtime.log, fmt, ap);
    va_end(ap);
}

void RunLog::failed(const char* what, int error) {
    logFileFailed(outcome_, "boogie", what, error);
}

void logFileFailed(Model& m, const char* name, const char* what, int error) {
    logFileFailed(m.runtime.outcome, name, what, error);
}

void logFileFailed(RunOutcome& outcome, const char* name, const char* what, int error) {
    // The key holds the file's name, so "log:boogie" and "log:residuals.csv" are noted
    // independently of each other.
    outcome.failOnce(std::string("log:") + name, ExitCode::Output,
                     std::string("cannot write the log '") + name + "': " + what + ": " +
                         std::strerror(error) + "; lines of it are lost");
}

namespace {

// The reason a caller sees: the last log block without its line ends.
std::string reasonOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // Line ends inside the block become spaces, so "a\nb \n" gives the one-line reason "a b".
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? std::string("see the log 'boogie'") : text;
}

}  // namespace

void fatal(LogFile& log, ExitCode code) {
    std::string why = reasonOf(log.last());
    log.close();
    throw FatalExit(static_cast<int>(code), std::move(why));
}

void fatal(LogFile& log, ExitCode code, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Passed through "%s" because buf is already formatted; a percent sign in it would otherwise
    // be read as a conversion.
    log.printf("%s", buf);
    fatal(log, code);
}

void fatal(Model& m, ExitCode code, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // With a null failMessage, a log that cannot be opened leaves the status message as it was.
    LogFile log(m, nullptr);
    log.printf("%s", buf);
    std::string why = reasonOf(buf);
    log.close();
    throw FatalExit(static_cast<int>(code), std::move(why));
}

void show(RunTime& rt) {
    if (rt.showHook) rt.showHook();
}

void safePoint(RunTime& rt) {
    if (rt.safePointHook) rt.safePointHook();
}

}  // namespace tarno
