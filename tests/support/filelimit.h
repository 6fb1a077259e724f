#pragma once
// A file-size limit for the test process, as a full disk: every write that
// would grow a file beyond it fails with EFBIG (the signal the kernel sends
// with it is ignored while the limit holds, as the program itself ignores it).

#include <sys/resource.h>

#include <csignal>

namespace tarno::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit old_ {};
    void (*oldSignal_)(int) = SIG_DFL;
};

}  // namespace tarno::test
