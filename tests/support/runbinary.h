#pragma once
// Runs a command or the program itself in a case folder, as a user's shell
// would. Header only: the program's path (TARNO_BINARY) is a setting of each
// test program.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/testutil.h"

namespace tarno::test {

struct Outcome {
    int code;  // the exit code, -1000 when the command did not exit normally
    std::string out, err;
};

// Runs the shell command in dir; standard output and error are caught in two
// hidden files there, removed again before the caller looks at the folder.
inline Outcome runIn(const std::string& dir, const std::string& command) {
    const std::string outFile = dir + "/.stdout";
    const std::string errFile = dir + "/.stderr";
    const std::string cmd =
        "cd '" + dir + "' && " + command + " >'" + outFile + "' 2>'" + errFile + "'";
    const int status = std::system(cmd.c_str());
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1000, readFile(outFile),
              readFile(errFile)};
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return o;
}

#ifdef TARNO_BINARY
// The program with the arguments, after the environment settings env (for
// env(1), e.g. "-u DISPLAY").
inline Outcome runTarno(const std::string& dir, const std::string& args,
                        const std::string& env = "") {
    return runIn(dir, "env " + env + " '" TARNO_BINARY "' " + args);
}
#endif

}  // namespace tarno::test
