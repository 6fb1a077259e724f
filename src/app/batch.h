#pragma once
#include <cstdio>

namespace tarno {

// Runs the batch driver in the current directory with a progress line on
// err; returns the process exit code.
int runBatch(std::FILE* err);

}  // namespace tarno
