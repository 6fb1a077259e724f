#include "run/flowmonitor.h"

#include <cerrno>
#include <cstdio>

#include "model/log.h"

namespace tarno {

namespace {

// One row of "residuals.csv" per logged iteration, with the numbers of the
// "Iter:" and "Cont:" lines at full precision, so a plotting program can
// follow the run. The file is opened and closed per row like the log, so it
// is complete at every moment; the header goes into an empty file.
void residualRow(Model& m, const IterationReport& r) {
    if (!m.runtime.slab.ranks.root()) return;  // rank 0 writes the files of a run on ranks
    std::FILE* fp = std::fopen(m.path("residuals.csv").c_str(), "a");
    if (!fp) {
        const int error = errno;
        if (r.iter == 1) logLine(m, " cannot open file 'residuals.csv'\n");
        logFileFailed(m, "residuals.csv", "cannot open", error);
        return;
    }
    std::fseek(fp, 0, SEEK_END);
    if (std::ftell(fp) == 0)
        std::fprintf(fp,
                     "iteration,residual_u,residual_v,residual_w,residual_p,residual_k,"
                     "residual_epsilon,continuity,defect_max,monitor_i,monitor_j,monitor_k,"
                     "monitor_u,monitor_v,monitor_w\n");
    std::fprintf(fp, "%ld", r.iter);
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, ",%.17g", r.residual[n]);
    std::fprintf(fp, ",%.17g,%.17g,%d,%d,%d,%.17g,%.17g,%.17g\n", r.cont, r.defMax, r.i, r.j, r.k,
                 r.u, r.v, r.w);
    // The row reaches the file at the close; a full disk shows there.
    const bool written = std::ferror(fp) == 0;
    errno = 0;
    if (std::fclose(fp) != 0 || !written)
        logFileFailed(m, "residuals.csv", "a write failed", errno != 0 ? errno : EIO);
}

}  // namespace

void writeIterationReport(Model& m, const IterationReport& r) {
    // The lines of the iteration go out when the log closes, after a failed
    // "residuals.csv" has said so.
    LogFile log(m);
    log.printf("Iter: %ld, Resid: %8.2e %8.2e %8.2e %8.2e %8.2e %8.2e\n", r.iter, r.residual[1],
               r.residual[2], r.residual[3], r.residual[4], r.residual[5], r.residual[6]);
    log.printf("Cont: %8.2e, DefMax: %8.2e, U,V,W(%d,%d,%d): %8.2e %8.2e %8.2e\n", r.cont, r.defMax,
               r.i, r.j, r.k, r.u, r.v, r.w);
    residualRow(m, r);
    m.runtime.mc_v2.set("zvel[2][2][2]: %8.2e", r.zvelProbe);
    m.runtime.mc_v3.set("%ld ResMax: %8.2e for eq: %d", r.iter, r.resMax, r.eqMax);
    show(m);
    switch (r.end) {
        case IterationEnd::Converged:
            log.printf("Solution converged\n");
            m.runtime.mc_message.set("Solution converged  ");
            break;
        case IterationEnd::Diverged:
            log.printf("Solution diverged\n");
            m.runtime.mc_message.set("Solution diverged  ");
            break;
        case IterationEnd::MassError:
            log.printf("Error in continuity\n");
            m.runtime.mc_message.set("Error in continuity  ");
            break;
        case IterationEnd::Continue:
            break;
    }
}

void writeFlowEnd(Model& m, const FlowEndReport& r) {
    switch (r.end) {
        case FlowEnd::Stopped:
            if (r.closing)
                logLine(m, "Flow computation stopped at iteration %ld: program closing\n", r.iter);
            break;
        case FlowEnd::Diverging: {
            LogFile log(m);
            log.printf("Solution diverged\n");
            log.printf("At the iteration limit: %s\n", r.why.c_str());
            m.runtime.mc_message.set("Solution diverged  ");
            show(m);
            break;
        }
        case FlowEnd::Converged:
        case FlowEnd::IterationLimit:
        case FlowEnd::Diverged:
        case FlowEnd::MassError:
            break;
    }
}

FlowMonitorScope::FlowMonitorScope(Model& m) : m_(m), before_(m.runtime.iterationMonitor) {
    m.runtime.iterationMonitor = [&m](const IterationReport& r) { writeIterationReport(m, r); };
}

FlowMonitorScope::~FlowMonitorScope() {
    m_.runtime.iterationMonitor = before_;
}

}  // namespace tarno
