#include "model/log.h"

#include <cstdarg>

#include "model/model.h"

namespace tarno {

LogFile::LogFile(Model& m, const char* failMessage, Mode mode) {
    fp_ = std::fopen(m.path("boogie").c_str(), mode == Mode::Append ? "a" : "w");
    if (!fp_ && failMessage) m.mc_message.set("%s", failMessage);
}

LogFile::~LogFile() { close(); }

void LogFile::printf(const char* fmt, ...) {
    if (!fp_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(fp_, fmt, ap);
    va_end(ap);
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

void show(Model& m) {
    if (m.showHook) m.showHook(m);
}

}  // namespace tarno
