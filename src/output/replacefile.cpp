#include "output/replacefile.h"

#include <cstdio>

#include "model/log.h"

namespace tarno {

namespace {

// The temporary name is hidden and carries the final name, so a left-over
// one (after a power cut) says what it was.
std::string tempName(const Model& m, const std::string& name) {
    const std::string hidden = "." + name + ".tmp";
    return m.workdir.empty() ? hidden : m.workdir + "/" + hidden;
}

}  // namespace

ReplacingFile::ReplacingFile(const Model& m, const std::string& name, bool binary)
    : final_(m.path(name.c_str())), temp_(tempName(m, name)) {
    fp_ = std::fopen(temp_.c_str(), binary ? "wb" : "w");
}

ReplacingFile::~ReplacingFile() {
    if (fp_) {
        std::fclose(fp_);
        std::remove(temp_.c_str());
    }
}

bool ReplacingFile::commit() {
    if (!fp_) return false;
    const bool written = std::ferror(fp_) == 0;
    const bool closed = std::fclose(fp_) == 0;
    fp_ = nullptr;
    if (!written || !closed || std::rename(temp_.c_str(), final_.c_str()) != 0) {
        std::remove(temp_.c_str());
        return false;
    }
    return true;
}

void reportWriteFailure(Model& m, const char* message, const std::string& name) {
    m.mc_message.set("%s", message);
    logLine(m, " Error in writing file '%s', an earlier file of that name is kept\n", name.c_str());
    show(m);
}

}  // namespace tarno
