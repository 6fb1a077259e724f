#include "app/batch.h"

#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"
#include "run/check.h"
#include "run/driver.h"

namespace tarno {

namespace {

// Prints the status lines that changed since the last call as one line, so a
// person sees the program working.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* err) : err_(err) {}

    void operator()(Model& m) {
        const std::array<std::string, 5> now = {m.mc_program.get(), m.mc_message.get(),
                                                m.mc_v1.get(), m.mc_v2.get(), m.mc_v3.get()};
        std::lock_guard<std::mutex> lock(mutex_);
        std::string line;
        for (std::size_t n = 0; n < now.size(); ++n) {
            if (now[n] == last_[n]) continue;
            last_[n] = now[n];
            if (now[n].empty()) continue;
            if (!line.empty()) line += " |";
            line += now[n];
        }
        if (!line.empty()) {
            std::fprintf(err_, "%s\n", line.c_str());
            std::fflush(err_);
        }
    }

  private:
    std::FILE* err_;
    std::mutex mutex_;
    std::array<std::string, 5> last_;
};

}  // namespace

int exitCodeOfRun(Model& m, std::FILE* err, const std::function<int(Model&)>& body) {
    try {
        const int rc = body(m);
        if (rc != 0) std::fprintf(err, "tarno: %s\n", m.mc_message.get().c_str());
        return rc;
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
    m.vtkOutput = options.vtk;
    m.threads = options.threads < 1 ? 1 : options.threads;
    auto progress = std::make_shared<ProgressLine>(err);
    m.showHook = [progress](Model& model) { (*progress)(model); };
    return exitCodeOfRun(m, err, [&](Model& model) {
        const int rc = InitialThread(model);
        if (rc != 0) return rc;
        if (options.exportFiles) {
            // The same routine as the window's Write XCYC command.
            model.gFlagWriteX = 1;
            WriteThread(model);
        }
        if (model.outputFailures > 0) {
            std::fprintf(err,
                         "tarno: %d output writes failed, earlier files kept (see the log "
                         "'boogie')\n",
                         model.outputFailures);
            return code(ExitCode::Output);
        }
        return 0;
    });
}

int runCheck(std::FILE* out, std::FILE* err) {
    // No progress lines: the summary on out says what was found.
    Model m;
    return exitCodeOfRun(m, err, [out](Model& model) { return checkCase(model, out); });
}

}  // namespace tarno
