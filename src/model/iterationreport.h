#pragma once
// What one outer iteration of the flow computation reports: its residuals,
// the continuity defect it started the pressure correction from, and what
// the iteration decided. The flow layer computes it; the run layer's
// monitor writes it (the run log's "Iter:" and "Cont:" lines, a row of
// "residuals.csv", the status texts).

namespace tarno {

// How an outer iteration ended.
enum class IterationEnd { Continue, Converged, Diverged, MassError };

struct IterationReport {
    long iter = 0;
    double residual[7] = {};  // MaxResidual of the six equations, 1..6
    double resMax = 0.0;      // the largest of them
    int eqMax = 0;            // its equation, 0 when none is above 0
    // Sum and largest absolute value of the cells' mass imbalance (kg/s),
    // the cell of the largest and its velocities.
    double cont = 0.0, defMax = 0.0;
    int i = 2, j = 2, k = 2;
    double u = 0.0, v = 0.0, w = 0.0;
    double zvelProbe = 0.0;  // zvel(2, 2, 2), for the status line
    IterationEnd end = IterationEnd::Continue;
};

}  // namespace tarno
