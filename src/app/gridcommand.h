#pragma once
// "tarno grid sections.csv [options]": a case from surveyed cross-sections.

#include <cstdio>

namespace tarno {

// args are the words after "grid". Writes "control" and "koordina" (in the
// current directory or the one of --out) and a summary on out; a refusal goes
// to err with exit code 2.
int runGrid(int argc, char** args, std::FILE* out, std::FILE* err);

}  // namespace tarno
