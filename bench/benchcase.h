#pragma once
// Case folders of the benchmarks: a fresh temporary folder, or one holding a
// copy of a bundled example.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarno::bench {

inline std::string tempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarno-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    return tmpl;
}

inline std::string copyCase(const char* name) {
    namespace fs = std::filesystem;
    const std::string dir = tempFolder();
    for (const auto& e : fs::directory_iterator(fs::path(TARNO_EXAMPLES) / name))
        fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
    return dir;
}

}  // namespace tarno::bench
