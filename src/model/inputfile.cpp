#include "model/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarno {

namespace {

// O_NONBLOCK makes the open of a FIFO without a writer return at once; a
// regular file reads the same with it.
int openForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

InputFile readInputFile(const std::string& path, std::size_t maxBytes) {
    InputFile f;
    const Descriptor fd(openForReading(path));
    if (fd.get() < 0) {
        f.status = InputFile::Status::CannotOpen;
        f.error = std::strerror(errno);
        return f;
    }
    // Asked of the descriptor, not of the name: what was opened is what is
    // read, whatever the name points to by now.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        f.status = InputFile::Status::ReadError;
        f.error = std::strerror(errno);
        return f;
    }
    if (!S_ISREG(st.st_mode)) {
        f.status = InputFile::Status::NotRegular;
        f.kind = kindOf(st.st_mode);
        return f;
    }

    // One byte past the bound tells a file of exactly the bound from a
    // longer one. The size the folder gives only reserves the buffer: a
    // file that grows while it is read still stops at the bound.
    const std::size_t want = maxBytes + (maxBytes < SIZE_MAX ? 1 : 0);
    const auto reported = static_cast<unsigned long long>(st.st_size > 0 ? st.st_size : 0);
    f.bytes.reserve(static_cast<std::size_t>(std::min<unsigned long long>(reported, want)));
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::size_t got = 0;
    while (got < want) {
        const std::size_t piece = std::min(kPiece, want - got);
        f.bytes.resize(got + piece);
        const ssize_t n = ::read(fd.get(), f.bytes.data() + got, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            f.status = InputFile::Status::ReadError;
            f.error = std::strerror(errno);
            f.bytes.clear();
            f.bytes.shrink_to_fit();
            return f;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    f.bytes.resize(got);
    if (got > maxBytes) {
        f.status = InputFile::Status::TooLarge;
        f.size = std::max<unsigned long long>(reported, got);
        f.bytes.resize(maxBytes);
        return f;
    }
    f.status = InputFile::Status::Ok;
    f.bytes.shrink_to_fit();
    return f;
}

bool inputFilePresent(const std::string& path) {
    const Descriptor fd(openForReading(path));
    return fd.get() >= 0;
}

std::string inputFileProblem(const InputFile& f, const std::string& name, std::size_t maxBytes,
                             const char* limitWhat) {
    const std::string file = "file '" + name + "'";
    switch (f.status) {
        case InputFile::Status::Ok:
            return file + " was read";
        case InputFile::Status::CannotOpen:
            return "cannot open " + file + ": " + f.error;
        case InputFile::Status::NotRegular:
            return file + " is not a regular file (a folder, FIFO or device): it is " + f.kind;
        case InputFile::Status::TooLarge:
            return file + " holds " + std::to_string(f.size) + " bytes, more than the " +
                   std::to_string(maxBytes) + " bytes " + limitWhat;
        case InputFile::Status::ReadError:
            return file + " could not be read: " + f.error;
    }
    return file + " cannot be used";
}

}  // namespace tarno
