#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "model/model.h"

namespace tarno {

// What the batch run writes beside its own files.
struct BatchOptions {
    bool exportFiles = false;  // --export: the export files after the last pass
    bool vtk = false;          // --vtk: VTK files after every result and morphology
    int threads = 1;           // --threads: threads of one outer iteration
    std::string folder;        // the case folder; empty: the current directory
    bool verbose = false;      // --verbose: every change of the status texts as a line
};

// Runs the batch driver in the case folder with its progress on err (see
// ProgressReport); returns the process exit code.
int runBatch(std::FILE* err, const BatchOptions& options = {});

// Reads and checks the case in folder (empty: the current directory) without
// computing and prints its summary on out; the exit code is the one a batch
// run would end with before its first computation, 0 when it would start.
// The log goes to 'boogie' in the folder, or, when that cannot be written, to
// a temporary folder named on out: the check never needs to write the case.
int runCheck(std::FILE* out, std::FILE* err, const std::string& folder = {});

// Runs body on m and turns whatever ends it into the exit code, with the
// reason on err: a fatal stop gives its code, running out of memory the
// out-of-memory code, anything else the internal-error code.
int exitCodeOfRun(Model& m, std::FILE* err, const std::function<int(Model&)>& body);

}  // namespace tarno
