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
// Write Result command), so every temporary name is unique in the process.
std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".tmp." + std::to_string(static_cast<long>(getpid())) + "." +
           std::to_string(counter.fetch_add(1));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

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
    temp_ = temporaryName(target_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = systemError("cannot create a temporary file");
        temp_.clear();
        return;
    }
    fp_ = fdopen(fd, "w");
    if (!fp_) {
        error_ = systemError("cannot create a temporary file");
        ::close(fd);
        discard();
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool AtomicFile::commit() {
    if (!fp_) {
        if (error_.empty()) error_ = "the file was not opened";
        return false;
    }
    bool ok = true;
    if (std::ferror(fp_) != 0) {
        error_ = "a write failed (disk full?)";
        ok = false;
    } else if (std::fflush(fp_) != 0) {
        error_ = systemError("cannot write");
        ok = false;
    } else if (fsync(fileno(fp_)) != 0) {
        error_ = systemError("cannot sync to disk");
        ok = false;
    }
    const int closed = std::fclose(fp_);
    fp_ = nullptr;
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

bool writeFileAtomically(Model& m, const char* name, const std::function<bool(std::FILE*)>& body) {
    AtomicFile file(m.path(name));
    bool ok = static_cast<bool>(file);
    if (ok && !body(file.get())) {
        ok = false;
    }
    if (ok) ok = file.commit();
    if (ok) return true;
    const std::string why =
        file.error().empty() ? std::string("the write was given up") : file.error();
    logLine(m, " Error in writing file '%s': %s\n", name, why.c_str());
    m.outcome.fail(ExitCode::Output, std::string("cannot write file '") + name + "': " + why);
    return false;
}

}  // namespace tarno
