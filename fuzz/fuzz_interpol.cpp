// The reader of "interpol" and its check at case reading, on a small model
// read once.
#include <unistd.h>

#include <cstdint>

#include "harness.h"
#include "input/optionalfiles.h"
#include "model/fatal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarno::Model& m = tarno::fuzz::boxModel();
    unlink((tarno::fuzz::scratch() + "/boogie").c_str());
    m.runtime.outcome.clear();
    tarno::fuzz::putFile("interpol", data, size);
    try {
        tarno::LogFile log(m);
        (void)log;
        tarno::readInterpol(m);
    } catch (const tarno::FatalExit&) {
        // A file beyond the reader's bound is refused with a code: expected.
    }
    try {
        tarno::checkInterpol(m);
    } catch (const tarno::FatalExit&) {
        // A file without a point inside the grid is refused: expected.
    }
    return 0;
}
