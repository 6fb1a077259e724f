// The README's table of exit codes is the program's own table.

#include "model/exitcodes.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/testutil.h"

using tarno::test::readFile;

namespace {

// The rows of the table that follows the exit-code marker in the README.
std::set<std::string> readmeRows() {
    const std::string text = readFile(std::string(TARNO_SOURCE) + "/README.md");
    const auto start = text.find("<!-- exit codes:");
    std::set<std::string> rows;
    if (start == std::string::npos) return rows;
    std::istringstream in(text.substr(start));
    std::string line;
    std::getline(in, line);  // the marker
    std::getline(in, line);  // the heading
    std::getline(in, line);  // the rule
    while (std::getline(in, line) && !line.empty() && line[0] == '|') rows.insert(line);
    return rows;
}

}  // namespace

TEST(ExitCodes, ReadmeTableIsTheProgramsTable) {
    std::set<std::string> expected;
    std::set<int> codes;
    for (const tarno::ExitCodeRow& r : tarno::kExitCodeTable) {
        const int c = tarno::code(r.code);
        EXPECT_TRUE(codes.insert(c).second) << "code " << c << " twice in the table";
        expected.insert("| " + std::to_string(c) + " | " + std::to_string((c % 256 + 256) % 256) +
                        " | " + r.meaning + " |");
    }
    EXPECT_EQ(readmeRows(), expected);
}
