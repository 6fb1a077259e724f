#pragma once
// The sediment budget lines of a log, " l=N: FluxI1: .., FluxI2: ..,
// FluxJ2: .. Trapped: ..", in the order they were written (round after
// round, class after class).

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace tarno::test {

struct BudgetLine {
    int l;
    double in, out, side, trapped;  // kg/s
};

inline std::vector<BudgetLine> budgetLines(const std::string& log) {
    std::vector<BudgetLine> b;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        BudgetLine x{};
        if (std::sscanf(line.c_str(), " l=%d: FluxI1: %lf, FluxI2: %lf, FluxJ2: %lf Trapped: %lf",
                        &x.l, &x.in, &x.out, &x.side, &x.trapped) == 5)
            b.push_back(x);
    }
    return b;
}

}  // namespace tarno::test
