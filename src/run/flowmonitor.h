#pragma once
// The monitor of a flow computation: what the run layer does with each
// outer iteration's report.

#include "model/model.h"

namespace tarno {

// Writes the report of one outer iteration: the run log's "Iter:" and
// "Cont:" lines, a row of "residuals.csv", the status texts and, when the
// iteration decided the computation's end, its line ("Solution converged",
// "Solution diverged", "Error in continuity").
void writeIterationReport(Model& m, const IterationReport& r);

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
