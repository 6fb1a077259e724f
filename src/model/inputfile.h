#pragma once
// The one way an input file is read. The file is opened without blocking and
// taken only when the open descriptor is a regular file: a FIFO would wait
// for a writer that never comes (and no signal ends a blocked read), a
// device such as /dev/zero never ends, and a folder reads as an empty file.
// The bytes are read up to a bound; the size the folder reports is used for
// the message only, never trusted to end the reading.

#include <cstddef>
#include <string>

namespace tarno {

struct InputFile {
    enum class Status {
        Ok,          // bytes holds the whole file
        CannotOpen,  // nothing of that name could be opened for reading
        NotRegular,  // a folder, FIFO, socket or device; nothing was read
        TooLarge,    // more than the bound; bytes holds the first maxBytes of it
        ReadError,   // it was opened, but a read failed
    };
    Status status = Status::CannotOpen;
    std::string bytes;
    // TooLarge: the size of the file, at least the bound + 1 (the size the
    // folder gives when that is larger).
    unsigned long long size = 0;
    std::string kind;   // NotRegular: what it is, "a folder", "a FIFO" ...
    std::string error;  // CannotOpen, ReadError: the system's reason
};

// Reads the file at path, at most maxBytes of it (maxBytes + 1 are read to
// tell a file of exactly the bound from a longer one).
InputFile readInputFile(const std::string& path, std::size_t maxBytes);

// True when something of that name can be opened for reading, whatever it
// is: the readers then take it or refuse it with a reason. Never blocks.
bool inputFilePresent(const std::string& path);

// The reason a file that is not Ok cannot be used, in one sentence naming
// it: "file 'bedrough' is not a regular file (a folder, FIFO or device): it
// is a FIFO". limitWhat ends the sentence of a file beyond its bound
// ("... more than the 16777216 bytes a control file may hold").
std::string inputFileProblem(const InputFile& f, const std::string& name, std::size_t maxBytes,
                             const char* limitWhat = "the reader holds");

}  // namespace tarno
