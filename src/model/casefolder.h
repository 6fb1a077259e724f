#pragma once
// The case folder: where the files of a case are read and written. A stage
// that opens a case file takes this instead of the whole model.

#include <string>

namespace tarno {

struct CaseFolder {
    // Empty means the current directory.
    std::string dir;
    // The file name resolved against the folder.
    std::string path(const char* name) const {
        return dir.empty() ? std::string(name) : dir + "/" + name;
    }
};

}  // namespace tarno
