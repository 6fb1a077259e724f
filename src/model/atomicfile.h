#pragma once
// Files that replace an earlier one ("result", "interres", the exports) are
// written to a temporary name in the same folder, flushed to the disk and
// renamed over the old file only when complete. A kill, a full disk or an
// unwritable target then leaves the old file as it was.

#include <cstdio>
#include <functional>
#include <string>

namespace tarno {

struct Model;

class AtomicFile {
  public:
    // Opens a temporary file beside target for writing. On failure the object
    // is false and error() says why.
    explicit AtomicFile(std::string target);
    ~AtomicFile();  // removes the temporary file when commit() was not reached
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    explicit operator bool() const { return fp_ != nullptr; }
    std::FILE* get() const { return fp_; }

    // Flushes, syncs and closes the temporary file and renames it over the
    // target. False, with error() set and the target untouched, when any of
    // that or any earlier write failed.
    bool commit();

    const std::string& error() const { return error_; }
    const std::string& temporaryPath() const { return temp_; }

  private:
    void discard();

    std::string target_;
    std::string temp_;
    std::FILE* fp_ = nullptr;
    std::string error_;
};

// Writes the file name in the model's folder through an AtomicFile: body
// writes the contents and returns false when it must give up. A failure is
// logged to "boogie" as " Error in writing file 'NAME': REASON\n", noted as
// the run's output failure, and returned as false; the old file stays.
bool writeFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body);

}  // namespace tarno
