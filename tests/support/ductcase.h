#pragma once
// The closed rectangular duct (40 m x 10 m x 2 m, 5 m3/s, rough walls
// ks 0.07 m, the roof a wall) on nx x ny x nz uniform cells, written as
// "control" and "koordina" into a folder; the same case as tools/mkduct.sh.
// Header only, so that the benchmarks can use it without the test library.

#include <cstdio>
#include <fstream>
#include <string>

namespace tarno::test {

inline void writeDuctCase(const std::string& dir, int nx, int ny, int nz, bool fast,
                          const std::string& extra = "") {
    char line[256];
    std::string c = "T Duct\nF 2 W                  \n";
    std::snprintf(line, sizeof line, "G 1 %d %d %d 0\nG 3", nx + 1, ny + 1, nz + 1);
    c += line;
    for (int k = 0; k <= nz; ++k) {
        std::snprintf(line, sizeof line, " %.4f", 100.0 * k / nz);
        c += line;
    }
    c += "\nK 1 5000 9000\nK 2 0 0\n";
    if (fast) c += "K 12 1\n";
    c += extra;
    std::snprintf(line, sizeof line,
                  "F 16 0.07\nW 1 40.5 5 10\nW 4 3 -1 %d 2 %d 2 %d\nP 3 %d %d %d 0\n", nz + 1,
                  nx + 1, ny + 1, nx / 2, ny / 2 + 1, nz / 2 + 1);
    c += line;
    std::ofstream(dir + "/control", std::ios::binary) << c;
    std::ofstream g(dir + "/koordina", std::ios::binary);
    for (int i = 1; i <= nx + 1; ++i)
        for (int j = 1; j <= ny + 1; ++j) {
            std::snprintf(line, sizeof line, "%d %d %.4f %.4f 0.0000 2.0000\n", i, j,
                          40.0 * (i - 1) / nx, 10.0 * (j - 1) / ny);
            g << line;
        }
}

}  // namespace tarno::test
