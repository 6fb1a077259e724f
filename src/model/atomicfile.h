#pragma once
// Every file that replaces an earlier one ("result", "interres", "conres",
// the VTK and the export files) is written to a temporary name of its own in
// the same folder, synced to the disk and renamed over the old file only when
// complete; the folder is synced after the rename. A kill, a full disk, a
// file-size limit or an unwritable target then leaves the old file as it was,
// and two runs in one folder never write into each other's temporary file.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tarno {

struct CaseFolder;
struct Model;
struct RunTime;

class AtomicFile {
  public:
    // Creates a temporary file beside target, exclusively and without
    // following a link planted under its name. On failure the object is
    // false and error() says why.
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
    // The temporary file's descriptor and the error of the first write
    // that failed on it: the stream writes through it, so a full disk or a
    // file-size limit is reported with its own words.
    struct Sink {
        int fd = -1;
        int error = 0;
    };

    void discard();
    static ssize_t writeToSink(void* cookie, const char* data, std::size_t n);

    std::string target_;
    std::string temp_;
    Sink sink_;
    std::FILE* fp_ = nullptr;
    std::string error_;
};

// The stage a write failed in, for the status text of the caller.
enum class WriteStage { Open, Write };

// Writes the file name in the case folder through an AtomicFile: body
// writes the contents and returns false when it must give up. A failure is
// logged to the run log "boogie" as " Error in writing file 'NAME': REASON\n"
// followed by a line saying whether an earlier file of that name is kept or
// no file of that name was written, noted as the run's output failure (with
// the same words, for standard error), counted in the run's output failures
// and returned as false; failedAt then tells whether the file could not even
// be opened.
bool writeFileAtomically(const CaseFolder& folder, RunTime& rt, const char* name,
                         const std::function<bool(std::FILE*)>& body,
                         WriteStage* failedAt = nullptr);
// The same in the model's folder, with its run control.
bool writeFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body,
                         WriteStage* failedAt = nullptr);

// On ranks, rank 0 alone writes the case folder's files with the above (the
// others write nothing and return true); this writes on every rank, for a
// file of the rank's own (its piece of a file cut by ranks).
bool writeOwnFileAtomically(const CaseFolder& folder, RunTime& rt, const char* name,
                            const std::function<bool(std::FILE*)>& body,
                            WriteStage* failedAt = nullptr);
bool writeOwnFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body,
                            WriteStage* failedAt = nullptr);

}  // namespace tarno
