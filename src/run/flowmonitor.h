#pragma once
// The monitor of a flow computation: what the run layer does with each
// outer iteration's report.

#include "flow/flow.h"
#include "model/model.h"

namespace tarno {

// Writes the report of one outer iteration: the run log's "Iter:" and
// "Cont:" lines, a row of "residuals.csv", the status texts and, when the
// iteration decided the computation's end, its line ("Solution converged",
// "Solution diverged", "Error in continuity").
void writeIterationReport(Model& m, const IterationReport& r);

// Writes how the computation ended where WaterSolve's own lines do not say
// it: the stop of a closing program ("Flow computation stopped at iteration
// ..."), and for a field diverging at the iteration limit "Solution
// diverged" with the reason and the status text. The other ends have their
// line from the last iteration's report, or none.
void writeFlowEnd(Model& m, const FlowEndReport& r);

// Installs the monitor on the model for its lifetime (one flow computation)
// and puts back what was there before.
class FlowMonitorScope {
  public:
    explicit FlowMonitorScope(Model& m);
    ~FlowMonitorScope();
    FlowMonitorScope(const FlowMonitorScope&) = delete;
    FlowMonitorScope& operator=(const FlowMonitorScope&) = delete;

  private:
    Model& m_;
    std::function<void(const IterationReport&)> before_;
};

}  // namespace tarno
