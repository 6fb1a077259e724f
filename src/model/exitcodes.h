#pragma once
// Every exit code the program ends with, in one table. The README's table of
// exit codes is checked against this one by a test.

namespace tarno {

enum class ExitCode : int {
    Success = 0,
    Input = 1,       // a file missing, an input range error, unbalanced openings
    Usage = 2,       // unknown command-line option, or no display for the main window
    Internal = 3,    // an unexpected error inside the program
    Output = 4,      // an output file could not be written; the earlier one is kept
    Diverged = 5,    // the flow computation diverged, or was diverging at its iteration limit
    Continuity = 6,  // the flow computation stopped on a continuity error
    // Stops inside the computation: a degenerate wall distance, an unexpected
    // equation number, a residual scale that was never set. Callers used to
    // see 0 here, which a batch script cannot tell from success.
    NumericalStop = 7,
    FirstField = 8,     // the backwater pass of the first field failed
    ResultRefused = 9,  // run letter R refused the result file; the run ends there
    // The sediment computation reached a state that cannot be saved: a
    // concentration that is not finite or above 1 by volume, a bed fraction
    // outside 0..1 or a bed movement that is not finite. Nothing of that
    // state is written.
    SedimentState = 10,
    // The main window was closed while a computation ran; it stopped at its
    // next safe point, unfinished (no "result" or "conres" from it).
    Closed = 11,
    SixthLoop = 24,     // a first-field level at or below the bed
    Interrupted = 130,  // SIGINT: stopped at the next safe point
    Terminated = 143,   // SIGTERM: stopped at the next safe point
    Geometry = -1,      // rejected openings, incomplete grid or multi-block geometry
    Limits = -2,        // array limits, degenerate cell faces, dead inflow turbulence
    OutOfMemory = -3,   // the arrays do not fit into the memory the run may use
    PorosityFlag = -6,  // porous-bed sources without option P
    PorosityFile = -7,  // option P without a readable "POROSITY"
};

constexpr int code(ExitCode c) {
    return static_cast<int>(c);
}

struct ExitCodeRow {
    ExitCode code;
    const char* meaning;
};

// The table as the README shows it; the shell sees a negative code modulo 256.
inline constexpr ExitCodeRow kExitCodeTable[] = {
    {ExitCode::Success,
     "every run letter did its work (a computation that reached its iteration limit without "
     "converging included: it says so on standard error; one that was diverging there ends with "
     "5)"},
    {ExitCode::Input,
     "the control, log or grid file could not be opened, an input range error, unbalanced "
     "openings, an input file larger than the reader holds or not a regular file (a folder, "
     "FIFO or device), an 'interpol' without a point inside the grid, a torn block in "
     "'loggfil.pre', a grid file with nodes beyond the counts of G 1"},
    {ExitCode::Usage,
     "unknown command-line option, or a --threads count that is not a whole number 1..1024, or "
     "no display for the main window"},
    {ExitCode::Internal, "an unexpected error inside the program"},
    {ExitCode::Output,
     "an output file could not be written ('result', 'interres', 'conres', 'loggfil', an "
     "export or VTK file; standard error says whether an earlier file of that name is kept), "
     "or a log ('boogie', 'residuals.csv', 'sediment.csv') lost lines; the computation itself "
     "was done"},
    {ExitCode::Diverged,
     "the flow computation diverged: a residual above 1e10 or not a number, or at the iteration "
     "limit a largest residual above 1e5, or above 100 and 30 times the lowest of the computation; "
     "no result file written, the earlier one kept"},
    {ExitCode::Continuity, "the flow computation stopped on a continuity error (no result file)"},
    {ExitCode::NumericalStop,
     "a numerical stop in the flow computation: degenerate wall distance, unexpected equation "
     "number, residual scale not set"},
    {ExitCode::FirstField, "the first flow field failed (error for v-init)"},
    {ExitCode::ResultRefused,
     "run letter R refused the result file (no C line of this grid, a cell missing or given "
     "twice, a value not finite, k < 0 or epsilon <= 0); the run ends at the R"},
    {ExitCode::SedimentState,
     "the sediment computation reached a concentration that is not finite or above 1 by volume, "
     "a bed fraction outside 0..1 or a bed movement that is not finite; nothing of that state "
     "is written"},
    {ExitCode::Closed,
     "the main window was closed while a computation ran: it stopped unfinished at its next "
     "safe point; the earlier result is kept"},
    {ExitCode::SixthLoop, "a first-field level at or below the bed"},
    {ExitCode::Interrupted, "stopped by SIGINT at the next safe point; the earlier result is kept"},
    {ExitCode::Terminated, "stopped by SIGTERM at the next safe point; the earlier result is kept"},
    {ExitCode::Geometry, "rejected openings, incomplete grid or multi-block geometry"},
    {ExitCode::Limits, "array limits, degenerate cell faces, dead inflow turbulence"},
    {ExitCode::OutOfMemory, "out of memory"},
    {ExitCode::PorosityFlag, "porous-bed sources without option P"},
    {ExitCode::PorosityFile, "option P without a readable 'POROSITY'"},
};

// SIGINT and SIGTERM end the run with 128 + the signal number, as a shell
// reports a process killed by it.
constexpr int signalExitCode(int signal) {
    return 128 + signal;
}
static_assert(signalExitCode(2) == code(ExitCode::Interrupted));
static_assert(signalExitCode(15) == code(ExitCode::Terminated));

}  // namespace tarno
