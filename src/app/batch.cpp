#include "app/batch.h"

#include <signal.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "app/progress.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"
#include "run/check.h"
#include "run/driver.h"
#include "run/statusmonitor.h"

namespace tarno {

namespace {

// The handler only records the signal; the computation looks at the flag
// between two iterations and between run letters, so no file is cut short.
std::atomic<int>* gStopFlag = nullptr;

extern "C" void onStopSignal(int sig) {
    if (gStopFlag) gStopFlag->store(sig);
}

// Installs the handler for SIGINT and SIGTERM for the lifetime of one batch
// run. A second signal of the same kind ends the process at once.
class StopSignals {
  public:
    explicit StopSignals(std::atomic<int>& flag) {
        gStopFlag = &flag;
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        gStopFlag = nullptr;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// The end of a batch that ran its letters: the notes and the reasons of every
// failure go to standard error; the first failure gives the exit code, a
// stop signal 128 + its number.
int finishBatch(Model& m, std::FILE* err) {
    for (const std::string& line : m.runtime.outcome.notes())
        std::fprintf(err, "tarno: %s\n", line.c_str());
    for (const std::string& why : m.runtime.outcome.reasons())
        std::fprintf(err, "tarno: %s\n", why.c_str());
    const int sig = m.runtime.stopSignal.load();
    const int rc = sig != 0 ? signalExitCode(sig) : m.runtime.outcome.exitCode();
    if (rc != 0)
        std::fprintf(err, "tarno: run ended with exit code %d (see the log 'boogie')\n", rc);
    return rc;
}

}  // namespace

int exitCodeOfRun(Model& m, std::FILE* err, const std::function<int(Model&)>& body) {
    try {
        const int rc = body(m);
        if (rc != 0) {
            std::fprintf(err, "tarno: %s\n", m.runtime.mc_message.get().c_str());
            return rc;
        }
        return finishBatch(m, err);
    } catch (const FatalExit& e) {
        std::fprintf(err, "tarno: %s\n", e.what());
        std::fprintf(err, "tarno: run stopped with exit code %d (see the log 'boogie')\n", e.code);
        return e.code;
    } catch (const std::bad_alloc&) {
        logLine(m, "Could not allocate enough memory\n");
        std::fprintf(err, "tarno: out of memory\n");
        return code(ExitCode::OutOfMemory);
    } catch (const std::exception& e) {
        std::fprintf(err, "tarno: internal error: %s\n", e.what());
        return code(ExitCode::Internal);
    } catch (...) {
        std::fprintf(err, "tarno: internal error\n");
        return code(ExitCode::Internal);
    }
}

int runBatch(std::FILE* err, const BatchOptions& options) {
    Model m;
    // On ranks every rank runs the driver; rank 0 keeps the log, the files
    // and the messages, the others keep their log in memory and say nothing.
    m.runtime.slab.ranks = worldRanks();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(nullptr, std::fclose);
    if (!m.runtime.slab.ranks.root()) {
        m.runtime.log.keepInMemory();
        quiet.reset(std::fopen("/dev/null", "w"));
        if (quiet) err = quiet.get();
    }
    m.workdir = options.folder;
    m.runtime.vtkOutput = options.vtk;
    m.runtime.threads = options.threads < 1 ? 1 : options.threads;
    auto progress =
        std::make_shared<ProgressReport>(err, ProgressReport::modeFor(err, options.verbose));
    m.runtime.showHook = [progress, &m]() { (*progress)(m); };
    installStatusMonitor(m.runtime);
    StopSignals signals(m.runtime.stopSignal);
    return exitCodeOfRun(m, err, [&](Model& model) {
        // The redrawn line goes before the closing messages print, however
        // the run ends.
        struct ClearLine {
            ProgressReport& p;
            ~ClearLine() { p.finish(); }
        } clearLine{*progress};
        const int rc = InitialThread(model);
        if (rc != 0) return rc;
        if (options.exportFiles && model.runtime.stopSignal.load() == 0) {
            // The same routine as the window's Write XCYC command.
            WriteThread(model, model.input.xnode);
        }
        if (model.runtime.outputFailures > 0)
            model.runtime.outcome.fail(
                ExitCode::Output, std::to_string(model.runtime.outputFailures) +
                                      " output writes failed (each is named above and in the log "
                                      "'boogie')");
        return 0;
    });
}

int runCheck(std::FILE* out, std::FILE* err, const std::string& folder) {
    // No progress lines: the summary on out says what was found.
    Model m;
    m.workdir = folder;
    // A folder that cannot be written (read-only, another user's) is still
    // checked: its log goes to a fresh temporary folder, which is kept so
    // that the log can be read.
    if (std::FILE* probe = std::fopen(m.path("boogie").c_str(), "a")) {
        std::fclose(probe);
    } else {
        const int error = errno;
        const char* tmp = std::getenv("TMPDIR");
        std::string name =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarno-check-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) {
            std::fprintf(err,
                         "tarno: cannot write the log 'boogie' in the case folder (%s), nor "
                         "make a temporary folder for it (%s)\n",
                         std::strerror(error), std::strerror(errno));
            return code(ExitCode::Output);
        }
        m.logdir = name;
        std::fprintf(out,
                     "Log: 'boogie' cannot be written in the case folder (%s); this check "
                     "logs to %s/boogie\n",
                     std::strerror(error), name.c_str());
    }
    return exitCodeOfRun(m, err, [out](Model& model) { return checkCase(model, out); });
}

}  // namespace tarno
