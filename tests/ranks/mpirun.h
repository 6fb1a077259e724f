#pragma once
// The command line that starts the program on ranks, for the tests of whole
// runs under mpirun (TARNO_BINARY and TARNO_MPIEXEC are settings of each
// test program).

#include <string>

namespace tarno::test {

// mpirun with the program's arguments on the ranks; it refuses to start as
// root unless told that it may (CI runs as root).
inline std::string mpirun(int ranks, const std::string& extra, const std::string& args) {
    return std::string("OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 '" TARNO_MPIEXEC
                       "' -n ") +
           std::to_string(ranks) + " --oversubscribe " + extra + " '" TARNO_BINARY "' " + args;
}

}  // namespace tarno::test
