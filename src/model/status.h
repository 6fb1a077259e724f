#pragma once
// The five status lines of the main window. Each keeps its fixed size:
// writing truncates, never overflows. Any thread may write or read them.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace tarno {

template <std::size_t Size>
class StatusText {
  public:
    static constexpr std::size_t size = Size;

    __attribute__((format(printf, 2, 3))) void set(const char* fmt, ...) {
        std::lock_guard<std::mutex> lock(mutex_);
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf_, Size, fmt, ap);
        va_end(ap);
    }

    std::string get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::string(buf_);
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        buf_[0] = 0;
    }

  private:
    mutable std::mutex mutex_;
    char buf_[Size] = {};
};

}  // namespace tarno
