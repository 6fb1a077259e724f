#pragma once
// What a numerical stage reports while it works or when something went wrong
// beside the run log: the geometry, the first flow field, the sediment
// computation. The stage sends a note (note(rt, ...), model.h); the run
// layer's status monitor turns it into the status lines of the main window.
// Without a monitor a note does nothing (a test of a stage on its own).

namespace tarno {

enum class Note {
    // The cell geometry (metric).
    MetricStart,     // " Calculating metric ", " In metric "
    MetricInitDone,  // node line 0 set
    MetricError,     // i, j, k: two nodes of a face on the same spot
    MetricLoopDone,  // normals of the vertical faces done

    // The first flow field (initial, initial_tunnel).
    InitialVelocityStart,
    InitialTunnelStart,
    InitialSameSection,    // i: the next section upstream is the same one
    InitialStepFailed,     // two sections on the same spot
    InitialVelocityError,  // a section ran dry or the levels did not converge
    InitialIsland,         // i, j, a = depth: a column without water
    InitialSection,        // i, a = radius, b = velocity, c = correction, k = 1 unless converged
    InitialDone,

    // The sediment computation.
    SedimentInitStart,         // the bed concentrations of the inflow
    CoefficientsStart,         // the metric coefficients of the transport
    CoefficientsFirstLoop,     // i
    CoefficientsSecondLoop,    // i
    CoefficientsBlockLoops,    // the faces of the blocked region
    CoefficientsMetricDone,    // the metric coefficients done
    CoefficientsSetupStart,    // the coefficients of each grain class
    CoefficientsZeroCentre,    // i, j, k, l: a cell without a centre coefficient
    CoefficientsColumn,        // i, l
    CoefficientsDone,          // l = number of classes
    SuspendedStart,            // the suspended load of every class
    SuspendedSolverTDMA,       // the line solver takes the sweeps
    SuspendedSolverElliptic,   // the elliptic solver takes the sweeps
    SuspendedSweep,            // l, i = sweep, a = error
    SuspendedError,            // l, a = error, b = conc(3, 3, 3, l): not converged
    ClassSolved,               // l
    MorphologyStep,            // i = round, a = time step
    BedChanged,                // a = largest change in parts of the limit, b = the limit (F 8)
    ConcentrationFileRefused,  // "conres" could not be written
    SedimentFinished,          // a = sediment time
    SedimentStateRefused,      // a concentration, bed fraction or movement is no number
    BedLogRefused,             // the bed log "loggfil" could not be written
};

// One note and what its text needs; unused fields stay 0.
struct ProgressNote {
    Note what;
    int i = 0, j = 0, k = 0, l = 0;
    double a = 0.0, b = 0.0, c = 0.0;
};

}  // namespace tarno
