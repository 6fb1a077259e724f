#pragma once
// A sediment case that runs in milliseconds: a straight open channel of
// 6 x 4 x 4 nodes (5 x 3 x 3 cells), 1 m long cells, 2 m wide, with a trench
// 0.3 m deep across node lines 3 and 4; 0.5 m3/s at an outlet level of
// 1.3 m. Header only: the fuzz target of whole sediment cases builds on it
// too.

#include <cstdio>
#include <string>

namespace tarno::test {

constexpr int kTinyTrapX = 6, kTinyTrapY = 4, kTinyTrapZ = 4;

// The grid file "koordina".
inline std::string tinyTrapGrid() {
    std::string text;
    char line[96];
    for (int i = 1; i <= kTinyTrapX; ++i)
        for (int j = 1; j <= kTinyTrapY; ++j) {
            const double bed = i == 3 || i == 4 ? 0.0 : 0.3;
            std::snprintf(line, sizeof line, "%d %d %.3f %.3f %.4f\n", i, j, 1.0 * (i - 1),
                          0.5 * (j - 1), bed);
            text += line;
        }
    return text;
}

// The control file up to the sediment data sets: run letters (at most 9)
// and the number of grain classes; the flow converges in some 40 outer
// iterations.
inline std::string tinyTrapControl(const std::string& letters, int classes) {
    std::string run = letters;
    run.resize(19, ' ');
    return "T tiny trap\nF 2 " + run + "\nG 1 " + std::to_string(kTinyTrapX) + " " +
           std::to_string(kTinyTrapY) + " " + std::to_string(kTinyTrapZ) + " " +
           std::to_string(classes) +
           "\nG 3 0 30 65 100\nK 1 300 9000\nK 2 0 1\nW 1 45 0.5 1.3\nW 2 2 1 6\nP 3 3 2 2 0\n";
}

}  // namespace tarno::test
