#pragma once
// Every exit code the program ends with, in one table. The README's table of
// exit codes is checked against this one by a test.

namespace tarno {

enum class ExitCode : int {
    Success = 0,
    // Stops inside the computation that end with status 0: a degenerate wall
    // distance, an unexpected equation number, a failed first field, a
    // residual scale that was never set.
    NumericalStop = 0,
    Input = 1,          // a file missing, an input range error, unbalanced openings
    Usage = 2,          // unknown command-line option, or no display for the main window
    Internal = 3,       // an unexpected error inside the program
    Output = 4,         // an export or VTK file could not be written (--export, --vtk)
    SixthLoop = 24,     // a first-field level at or below the bed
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
     "the batch ran to its end; also the numerical stops of the flow computation (degenerate "
     "wall distance, unexpected equation number, failed first field, residual scale not set)"},
    {ExitCode::Input,
     "the control, log or grid file could not be opened, an input range error, unbalanced "
     "openings, an input file larger than the reader holds"},
    {ExitCode::Usage,
     "unknown command-line option, or a --threads count that is not a whole number 1..1024, or "
     "no display for the main window"},
    {ExitCode::Internal, "an unexpected error inside the program"},
    {ExitCode::Output,
     "an export or VTK file could not be written (--export, --vtk); an earlier file of that "
     "name is kept"},
    {ExitCode::SixthLoop, "a first-field level at or below the bed"},
    {ExitCode::Geometry, "rejected openings, incomplete grid or multi-block geometry"},
    {ExitCode::Limits, "array limits, degenerate cell faces, dead inflow turbulence"},
    {ExitCode::OutOfMemory, "out of memory"},
    {ExitCode::PorosityFlag, "porous-bed sources without option P"},
    {ExitCode::PorosityFile, "option P without a readable 'POROSITY'"},
};

}  // namespace tarno
