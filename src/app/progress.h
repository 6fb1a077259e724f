#pragma once
// The batch run's progress on standard error: on a terminal one line that
// redraws in place, elsewhere (a pipe, a job scheduler) a plain line every few
// seconds, with --verbose every change of the status texts as a line. The
// messages that matter print as whole lines in every mode.

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "model/model.h"

namespace tarno {

// The largest scaled residual the flow computation counts as converged.
constexpr double kProgressConverged = 0.001;

// What one progress line shows. A negative number is not known yet.
struct ProgressState {
    std::string stage;           // "flow", "morphology", ...
    const char* unit = nullptr;  // "iteration", "round"; nullptr: no count
    long step = 0, steps = 0;    // step N of the limit
    double residual = -1.0;      // largest residual of the last iteration
    double limit = kProgressConverged;
    double rate = -1.0;    // steps per second
    double elapsed = 0.0;  // seconds in the stage
    double left = -1.0;    // seconds left; -1: unknown, -2: not shown
};

// Outer iterations the residual still needs to fall below limit, from the
// trend of log(residual) against iteration over the last `window` records
// of history (the largest residual of each), bounded by the iterations left
// to maxIter after lastIter. -1 when the trend does not fall or there are
// too few records to tell.
double iterationsToConverge(const std::vector<ResidualRecord>& history, double limit, long lastIter,
                            long maxIter, std::size_t window = 200);

// "4 s", "2 min 05 s", "1 h 03 min".
std::string formatDuration(double seconds);

// The progress line of state, e.g. "flow: iteration 180 of 3000, residual
// 3.2e-02 (limit 1e-03), 45 it/s, 4 s elapsed, about 12 s left".
std::string progressText(const ProgressState& state);

// True for a status text the user should see as a line of its own: errors,
// warnings, refusals, the end of a computation, a file read or written.
bool isNotice(const std::string& text);

// Prints the progress of one batch run; fed by the model's show hook, which
// runs in the computation's thread, and told of the end before the run's
// closing messages print.
class ProgressReport {
  public:
    enum class Mode { Terminal, Plain, Verbose };

    ProgressReport(std::FILE* err, Mode mode);
    // The mode for err: Verbose when asked for, Terminal when err is a
    // terminal, Plain otherwise.
    static Mode modeFor(std::FILE* err, bool verbose);

    void operator()(Model& m);
    // Clears the redrawn line, or on a plain stream gives the end of the last
    // stage; nothing is printed after it.
    void finish();

  private:
    void verbose(const std::array<std::string, 5>& now);
    // The state of the stage of run letter `letter` at now.
    ProgressState state(const Model& m, char letter, std::chrono::steady_clock::time_point now);
    void remember(const Model& m, char letter, std::chrono::steady_clock::time_point now);
    void endLine();
    void clearLine();

    std::FILE* err_;
    Mode mode_;
    std::mutex mutex_;
    std::array<std::string, 5> last_;
    std::string stage_;
    std::size_t generation_ = 0;  // of the residual history at the last call
    double stime_ = 0.0;          // bed time at the last call
    std::chrono::steady_clock::time_point stageStart_{}, lastDraw_{};
    long lastStep_ = -1;  // the step of the last line printed
    ProgressState end_;   // where the stage stood at the last call
    bool haveEnd_ = false;
    bool drawn_ = false;    // a redrawn line stands on the terminal
    bool pending_ = false;  // draw at the next call: a stage began, a notice was printed
    bool finished_ = false;
};

}  // namespace tarno
