#pragma once
#include <string>

#include "model/model.h"

namespace tarno {

// The most node levels the arrays take: the level tables hold Z + 2 <= 99
// entries.
constexpr int kMaxLevels = 97;

// Bytes the arrays may take: the machine's memory, less when the address
// space is limited (RLIMIT_AS) or the process's cgroup has a memory.max.
long double memoryAvailable();

// The most memory this process has held so far (its peak resident set), in
// bytes; 0 where the system does not tell.
double peakMemoryBytes();
// What a cgroup v2 limit leaves, from the text of /proc/self/cgroup and the
// cgroup tree under root; -1 when no group on the path sets a limit.
long double cgroupMemoryLeft(const std::string& root, const std::string& selfCgroup);

// Creates every model array for the counts and options read from the control
// file. 0 = all arrays exist, -1 = out of memory, 1 = the log cannot be opened.
// Ends the run (FatalExit -2) when there are too many node levels.
int tnalloc(Model& m);
// Releases every array tnalloc created.
void tnfree(Model& m);

}  // namespace tarno
