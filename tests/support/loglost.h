#pragma once
// The check of a routine run without its log: the work is done, the lines
// are lost, and the lost log is the run's output failure with its reason.

#include <gtest/gtest.h>

#include <string>

#include "model/model.h"

namespace tarno::test {

inline ::testing::AssertionResult logLost(const Model& m, const char* name = "boogie") {
    if (m.runtime.outcome.exitCode() != code(ExitCode::Output))
        return ::testing::AssertionFailure() << "exit code " << m.runtime.outcome.exitCode();
    const std::string head = std::string("cannot write the log '") + name + "': ";
    int found = 0;
    for (const std::string& why : m.runtime.outcome.reasons())
        if (why.rfind(head, 0) == 0) ++found;
    if (found != 1)
        return ::testing::AssertionFailure() << found << " reasons start with \"" << head << '"';
    return ::testing::AssertionSuccess();
}

}  // namespace tarno::test
