// The grid file read for a fixed control file.
#include <cstdint>

#include "harness.h"
#include "input/input.h"
#include "model/fatal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs once before the first input, so the control file stays the same while koordina changes.
    tarno::fuzz::writeBoxCase(8, 6, 5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarno::fuzz::putFile("koordina", data, size);
    // A new model per input keeps one grid's state out of the next.
    tarno::Model m;
    m.workdir = tarno::fuzz::scratch();
    try {
        tarno::kread(m);
    } catch (const tarno::FatalExit&) {
    }
    return 0;
}
