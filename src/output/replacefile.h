#pragma once
// A file that replaces an earlier one of the same name only when it has been
// written completely: the text goes to a temporary name in the same folder
// and is renamed over the old file at the end. A crash, a full disk or a
// failed write leaves the earlier file as it was.

#include <cstdio>
#include <string>

#include "model/model.h"

namespace tarno {

class ReplacingFile {
  public:
    // Opens the temporary file for name (resolved against the model's
    // folder); binary selects "wb" instead of "w".
    ReplacingFile(const Model& m, const std::string& name, bool binary = false);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    explicit operator bool() const { return fp_ != nullptr; }
    std::FILE* fp() const { return fp_; }

    // Closes the temporary file and renames it over the final name. False
    // when anything written was lost or the rename failed; the temporary
    // file is then removed and the earlier file kept.
    bool commit();

    const std::string& finalPath() const { return final_; }
    const std::string& tempPath() const { return temp_; }

  private:
    std::FILE* fp_ = nullptr;
    std::string final_, temp_;
};

// Reports a file that could not be written: the message line, one line in
// "boogie" and the status shown (the batch mode prints it on standard error).
void reportWriteFailure(Model& m, const char* message, const std::string& name);

}  // namespace tarno
