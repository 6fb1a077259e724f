/*
 * Gives fuzz targets a folder per process and fills it with input bytes or a generated case. Every
 * file goes through scratch(), which makes the folder on first use and registers its removal. A
 * failed open, a short write or a failed model read aborts the process.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "input/input.h"
#include "model/fatal.h"

namespace tarno::fuzz {

const std::string& scratch() {
    static const std::string dir = [] {
        const std::string base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::string(P_tmpdir);
        std::string d = base + "/tarno-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    // Removed when the process ends normally; after a crash it stays for a
    // look. Registered after dir is built, so it runs before dir goes.
    static const bool removeAtExit = [] {
        // The handler calls scratch() again; by then both statics are built, so it only returns
        // dir.
        return std::atexit([] { std::filesystem::remove_all(scratch()); }) == 0;
    }();
    (void)removeAtExit;
    return dir;
}

void putFile(const char* name, const uint8_t* data, size_t size) {
    std::FILE* fp = std::fopen((scratch() + "/" + name).c_str(), "wb");
    if (!fp) std::abort();
    // Empty input skips fwrite, so data may be null then, and still leaves an empty file.
    if (size > 0 && std::fwrite(data, 1, size, fp) != size) std::abort();
    std::fclose(fp);
}

void writeBoxCase(int X, int Y, int Z) {
    std::string grid;
    char line[96];
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            // The bed drops 0.001 per step in i and reaches 0 at i = X: with X = 8, from 0.0070 to
            // 0.0000.
            std::snprintf(line, sizeof line, "%d %d %.3f %.3f %.4f\n", i, j, 1.0 * (i - 1),
                          0.5 * (j - 1), 0.001 * (X - i));
            grid += line;
        }
    std::string control = "T Box\nF 2 W                   \nG 1 " + std::to_string(X) + " " +
                          std::to_string(Y) + " " + std::to_string(Z) + " 0\nG 3";
    for (int k = 1; k <= Z; ++k) {
        // Spreads the levels evenly from 0 to 100, so Z must be at least 2; Z = 5 gives 0, 25, 50,
        // 75, 100.
        std::snprintf(line, sizeof line, " %.3f", 100.0 * (k - 1) / (Z - 1));
        control += line;
    }
    control += "\nK 1 5 9000\nW 1 50 5 1\nW 2 2 1 " + std::to_string(X) + "\nP 3 4 3 2 0\n";
    putFile("control", reinterpret_cast<const uint8_t*>(control.data()), control.size());
    putFile("koordina", reinterpret_cast<const uint8_t*>(grid.data()), grid.size());
}

Model& boxModel() {
    static Model* m = [] {
        writeBoxCase(8, 6, 5);
        // Never deleted: all callers share this one model, including changes they make to it.
        auto* model = new Model;
        model->workdir = scratch();
        if (kread(*model) != 0) std::abort();
        return model;
    }();
    return *m;
}

}  // namespace tarno::fuzz
