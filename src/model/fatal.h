#pragma once
// The one way a routine ends the run: it writes its log lines, then calls
// fatal(), which closes the log and throws FatalExit. Only the thread bodies
// and the program entry catch it and turn it into the process exit code.

#include <exception>
#include <string>

#include "model/exitcodes.h"
#include "model/log.h"

namespace tarno {

class FatalExit : public std::exception {
  public:
    FatalExit(int exitCode, std::string why) : code(exitCode), reason_(std::move(why)) {}
    const char* what() const noexcept override { return reason_.c_str(); }

    int code;  // the exit code as the model gives it (negative codes included)

  private:
    std::string reason_;
};

// Closes the log and ends the run with code. The reason shown to the caller is
// the last block written to the log.
[[noreturn]] void fatal(LogFile& log, ExitCode code);

// Writes one more log block, then ends the run as above.
[[noreturn]] __attribute__((format(printf, 3, 4))) void fatal(LogFile& log, ExitCode code,
                                                              const char* fmt, ...);

// For routines that hold no log open: appends the block to "boogie" and ends
// the run.
[[noreturn]] __attribute__((format(printf, 3, 4))) void fatal(Model& m, ExitCode code,
                                                              const char* fmt, ...);

}  // namespace tarno
