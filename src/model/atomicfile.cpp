#include "model/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "model/log.h"
#include "model/model.h"

namespace tarno {

namespace {

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Two threads may write the same file at once (the batch driver and the
// Write Result command), and two runs may share a folder, so every temporary
// name carries the process and a counter; a name that is taken, by a left-over
// file or a link planted there, is passed over for the next one.
std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".tmp." + std::to_string(static_cast<long>(getpid())) + "." +
           std::to_string(counter.fetch_add(1));
}
constexpr int kNameAttempts = 100;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// The stream's write function: every byte reaches the descriptor, or the
// first error is kept for the message.
ssize_t AtomicFile::writeToSink(void* cookie, const char* data, std::size_t n) {
    Sink& sink = *static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(sink.fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (sink.error == 0) sink.error = w < 0 ? errno : EIO;
            return 0;  // an error for the stream
        }
        done += static_cast<std::size_t>(w);
    }
    return static_cast<ssize_t>(done);
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
    // A file the user made read-only is kept: replacing it by a rename would
    // pass over the protection that the permission bits express.
    // Checked on the mode bits as well, since a superuser may write anything.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0)) {
        error_ = "the file is read-only";
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(target_, ec)) {
        error_ = "a folder of that name is in the way";
        return;
    }
    // Always a new file: O_EXCL refuses a name that exists, a link included,
    // so nothing is ever written through a link to somewhere else.
    for (int attempt = 0; attempt < kNameAttempts && sink_.fd < 0; ++attempt) {
        temp_ = temporaryName(target_);
        sink_.fd =
            ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (sink_.fd < 0 && errno != EEXIST) break;
    }
    if (sink_.fd < 0) {
        error_ = systemError("cannot create a temporary file");
        temp_.clear();
        return;
    }
    cookie_io_functions_t io{};
    io.write = writeToSink;  // no close function: the descriptor is closed after its sync
    fp_ = fopencookie(&sink_, "w", io);
    if (!fp_) {
        error_ = systemError("cannot create a temporary file");
        discard();
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    if (sink_.fd >= 0) ::close(sink_.fd);
    sink_.fd = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool AtomicFile::commit() {
    if (!fp_) {
        if (error_.empty()) error_ = "the file was not opened";
        return false;
    }
    bool ok = true;
    if (std::fflush(fp_) != 0 || std::ferror(fp_) != 0) {
        errno = sink_.error;
        error_ = sink_.error != 0 ? systemError("cannot write") : "a write failed";
        ok = false;
    }
    std::fclose(fp_);  // only the stream: the descriptor stays for the sync
    fp_ = nullptr;
    if (ok && fsync(sink_.fd) != 0) {
        error_ = systemError("cannot sync to disk");
        ok = false;
    }
    const int closed = ::close(sink_.fd);
    sink_.fd = -1;
    if (ok && closed != 0) {
        error_ = systemError("cannot close");
        ok = false;
    }
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = systemError("cannot rename over the old file");
        ok = false;
    }
    if (!ok) {
        discard();
        return false;
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder's entry.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFileAtomically(const CaseFolder& folder, RunTime& rt, const char* name,
                         const std::function<bool(std::FILE*)>& body, WriteStage* failedAt) {
    // On ranks, rank 0 writes the case folder's files; it holds the whole
    // model when they are written.
    if (!rt.slab.ranks.root()) return true;
    return writeOwnFileAtomically(folder, rt, name, body, failedAt);
}

bool writeOwnFileAtomically(const CaseFolder& folder, RunTime& rt, const char* name,
                            const std::function<bool(std::FILE*)>& body, WriteStage* failedAt) {
    const std::string target = folder.path(name);
    AtomicFile file(target);
    const bool opened = static_cast<bool>(file);
    bool ok = opened;
    if (ok) {
        const bool given = body(file.get());
        // A body that stopped on a failed write gets the write's reason.
        ok = (given || std::ferror(file.get()) != 0) && file.commit() && given;
    }
    if (ok) return true;
    if (failedAt) *failedAt = opened ? WriteStage::Write : WriteStage::Open;
    const std::string why =
        file.error().empty() ? std::string("the write was given up") : file.error();
    // Nothing but the rename touches the target, so whatever stands there
    // now stood there before.
    struct stat st {};
    const bool kept = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const char* what =
        kept ? "an earlier file of that name is kept" : "no file of that name was written";
    logLine(rt.log, " Error in writing file '%s': %s\n %s\n", name, why.c_str(), what);
    ++rt.outputFailures;
    rt.outcome.fail(ExitCode::Output,
                    std::string("cannot write file '") + name + "': " + why + "; " + what);
    return false;
}

bool writeFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body,
                         WriteStage* failedAt) {
    return writeFileAtomically(m.folder(), m.runtime, name, body, failedAt);
}

bool writeOwnFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body,
                            WriteStage* failedAt) {
    return writeOwnFileAtomically(m.folder(), m.runtime, name, body, failedAt);
}

}  // namespace tarno
