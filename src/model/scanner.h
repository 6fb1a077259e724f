#pragma once
// A scanner over the bytes of a text file that follows the C scanf rules the
// input formats rely on: white space skipping, %d, %ld, %lf, %c and "the next
// N characters as they come". It never reads past its buffer and every call
// either consumes input or reports why it could not.

#include <cstddef>
#include <string>

#include "model/inputfile.h"

namespace tarno {

enum class Scan {
    Ok,       // a value was read
    NoMatch,  // the next characters do not form the field; nothing stored
    Range,    // a number was read but it does not fit its type (1e400, 2^31)
    End       // end of input before the field
};

class Scanner {
  public:
    Scanner() = default;
    explicit Scanner(std::string bytes) : buf_(std::move(bytes)) {}

    // Reads a whole input file of at most maxBytes through readInputFile.
    // Anything but Ok leaves the scanner empty: a larger file is not kept,
    // so that a stray huge file ends with a message instead of exhausting
    // memory, and a folder, FIFO or device is not read at all. The status,
    // size and reason go to *report when asked.
    using Load = InputFile::Status;
    Load load(const std::string& path, std::size_t maxBytes, InputFile* report = nullptr);

    static constexpr int kEnd = -1;

    bool atEnd() const { return pos_ >= buf_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t size() const { return buf_.size(); }
    // The line, counted from 1, that byte pos lies on; for messages naming a
    // place in the file.
    std::size_t lineAt(std::size_t pos) const;

    // Next byte as an unsigned char value, or kEnd.
    int get();
    int peek() const;

    // Skips white space as a blank in a scanf format does.
    void skipSpace();
    // Skips to just behind the next line end (or to the end of input).
    void skipLine();

    Scan readInt(int& v);        // "%d"
    Scan readLong(long& v);      // "%ld"
    Scan readDouble(double& v);  // "%lf"
    Scan readChar(char& c);      // "%c": the next byte, white space included
    Scan readCharSkip(char& c);  // " %c"
    // Copies the next n bytes as they come into dst (no terminator); returns
    // how many were there.
    int readRaw(char* dst, int n);

  private:
    Scan readInteger(long long lo, long long hi, long long& v);

    std::string buf_;
    std::size_t pos_ = 0;
};

// The most a grid-sized input file may hold: a generous 512 bytes for every
// node of the allocated grid over a floor of 64 MiB. The files hold a few
// numbers per node or column; anything larger is no input of this grid.
inline std::size_t inputFileLimit(int X, int Y, int Z) {
    const auto nodes = static_cast<std::size_t>(X + 3) * static_cast<std::size_t>(Y + 3) *
                       static_cast<std::size_t>(Z + 3);
    return (std::size_t{64} << 20) + 512 * nodes;
}

// "control" is read before any count is known; it holds some forty data sets.
constexpr std::size_t kControlFileLimit = std::size_t{16} << 20;

}  // namespace tarno
