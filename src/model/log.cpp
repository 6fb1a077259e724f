#include "model/log.h"

#include <cstdarg>
#include <string>

#include "model/fatal.h"
#include "model/model.h"

namespace tarno {

LogFile::LogFile(Model& m, const char* failMessage, Mode mode) {
    fp_ = std::fopen(m.path("boogie").c_str(), mode == Mode::Append ? "a" : "w");
    if (!fp_ && failMessage) m.mc_message.set("%s", failMessage);
}

LogFile::~LogFile() {
    close();
}

void LogFile::printf(const char* fmt, ...) {
    if (!fp_) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        std::fwrite(buf, 1, static_cast<std::size_t>(n), fp_);
        last_.assign(buf, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.pop_back();
    std::fwrite(big.data(), 1, big.size(), fp_);
    last_ = std::move(big);
}

void LogFile::close() {
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
}

void logLine(Model& m, const char* fmt, ...) {
    std::FILE* fp = std::fopen(m.path("boogie").c_str(), "a");
    if (!fp) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(fp, fmt, ap);
    va_end(ap);
    std::fclose(fp);
}

namespace {

// The reason a caller sees: the last log block without its line ends.
std::string reasonOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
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
    log.printf("%s", buf);
    fatal(log, code);
}

void fatal(Model& m, ExitCode code, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    LogFile log(m, nullptr);
    log.printf("%s", buf);
    std::string why = reasonOf(buf);
    log.close();
    throw FatalExit(static_cast<int>(code), std::move(why));
}

void show(Model& m) {
    if (m.showHook) m.showHook(m);
}

void safePoint(Model& m) {
    if (m.safePointHook) m.safePointHook(m);
}

}  // namespace tarno
