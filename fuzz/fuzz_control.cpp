// The control file: both passes, the opening check, the allocation and the
// grid, with whatever bytes the fuzzer makes.
#include <cstdint>

#include "harness.h"
#include "input/input.h"
#include "model/fatal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarno::fuzz::writeBoxCase(8, 6, 5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarno::fuzz::putFile("control", data, size);
    tarno::Model m;
    m.workdir = tarno::fuzz::scratch();
    m.runtime.memoryCap = 256.0 * 1024 * 1024;
    try {
        tarno::kread(m);
    } catch (const tarno::FatalExit&) {
        // A refused control file ends the run with a code: expected.
    }
    return 0;
}
