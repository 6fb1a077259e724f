/*
 * Turns the bytes of one loaded file into typed values by moving a single cursor, pos_, through
 * buf_. The typed reads share that cursor, so calls must follow the order of the fields in the
 * file. The numeric reads first skip white space, then scan ahead with a local index and store it
 * back on success and failure alike, so a refused field is not offered again. The caller's
 * variable is written only when the result is Ok.
 */
#include "model/scanner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tarno {

Scanner::Load Scanner::load(const std::string& path, std::size_t maxBytes, InputFile* report) {
    InputFile f = readInputFile(path, maxBytes);
    buf_.clear();
    pos_ = 0;
    if (f.status == Load::Ok) buf_ = std::move(f.bytes);
    // A moved-from string has unspecified contents, and a failed read may have left bytes here.
    // Emptying it keeps file contents out of the report.
    f.bytes.clear();
    f.bytes.shrink_to_fit();
    const Load status = f.status;
    if (report) *report = std::move(f);
    return status;
}

int Scanner::get() {
    if (pos_ >= buf_.size()) return kEnd;
    // Without the cast, byte 0xFF could come back as -1 and be taken for kEnd.
    return static_cast<unsigned char>(buf_[pos_++]);
}

int Scanner::peek() const {
    if (pos_ >= buf_.size()) return kEnd;
    return static_cast<unsigned char>(buf_[pos_]);
}

// Counts the line ends before pos, so a line end belongs to the line it closes: in "a\nb", pos 1
// gives 1 and pos 2 gives 2. Each call counts from the start of the buffer.
std::size_t Scanner::lineAt(std::size_t pos) const {
    const auto end = buf_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, buf_.size()));
    return 1 + static_cast<std::size_t>(std::count(buf_.begin(), end, '\n'));
}

void Scanner::skipSpace() {
    while (pos_ < buf_.size() && std::isspace(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
}

void Scanner::skipLine() {
    while (pos_ < buf_.size()) {
        if (buf_[pos_++] == '\n') return;
    }
}

static bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

Scan Scanner::readInteger(long long lo, long long hi, long long& v) {
    skipSpace();
    if (atEnd()) return Scan::End;
    std::size_t p = pos_;
    bool neg = false;
    if (buf_[p] == '+' || buf_[p] == '-') {
        neg = buf_[p] == '-';
        ++p;
    }
    if (p >= buf_.size() || !isDigit(static_cast<unsigned char>(buf_[p]))) {
        // A lone sign is consumed, as scanf does; the field does not match.
        pos_ = p;
        return Scan::NoMatch;
    }
    // Accumulate as a negative number so that the lowest value fits.
    long long acc = 0;
    bool overflow = false;
    while (p < buf_.size() && isDigit(static_cast<unsigned char>(buf_[p]))) {
        int d = buf_[p] - '0';
        if (!overflow) {
            // Tests before multiplying, since signed overflow is undefined. The division truncates
            // toward zero: with acc at -922337203685477580, a digit 8 still fits and gives
            // LLONG_MIN, while 9 sets overflow.
            if (acc < (LLONG_MIN + d) / 10)
                overflow = true;
            else
                acc = acc * 10 - d;
        }
        // Digits are consumed even after overflow, so the next read starts behind the whole
        // number.
        ++p;
    }
    pos_ = p;
    if (overflow) return Scan::Range;
    if (!neg) {
        // LLONG_MIN has no positive counterpart, so negating it would overflow.
        if (acc == LLONG_MIN) return Scan::Range;
        acc = -acc;
    }
    if (acc < lo || acc > hi) return Scan::Range;
    v = acc;
    return Scan::Ok;
}

Scan Scanner::readInt(int& v) {
    long long t = 0;
    Scan s = readInteger(INT_MIN, INT_MAX, t);
    if (s == Scan::Ok) v = static_cast<int>(t);
    return s;
}

Scan Scanner::readLong(long& v) {
    long long t = 0;
    Scan s = readInteger(LONG_MIN, LONG_MAX, t);
    if (s == Scan::Ok) v = static_cast<long>(t);
    return s;
}

Scan Scanner::readDouble(double& v) {
    skipSpace();
    if (atEnd()) return Scan::End;
    std::size_t p = pos_;
    const std::size_t n = buf_.size();
    auto digitAt = [&](std::size_t q) {
        return q < n && isDigit(static_cast<unsigned char>(buf_[q]));
    };
    if (buf_[p] == '+' || buf_[p] == '-') ++p;
    // "%lf" takes "inf", "infinity" and "nan" in any case; no field of any
    // file may hold them, so they are refused like a number too large for a
    // double.
    auto wordAt = [&](std::size_t q, const char* w) {
        // Setting bit 0x20 lowers an ASCII letter, so w must be given in lower case.
        for (; *w; ++w, ++q)
            if (q >= n || (buf_[q] | 0x20) != *w) return false;
        return true;
    };
    const bool nan = wordAt(p, "nan");
    if (nan || wordAt(p, "inf")) {
        p += wordAt(p, "infinity") ? 8 : 3;
        // A "nan(...)" suffix is taken only when its closing bracket is found; otherwise the
        // cursor stops at the opening one.
        if (nan && p < n && buf_[p] == '(') {
            std::size_t q = p + 1;
            while (q < n && (isDigit(static_cast<unsigned char>(buf_[q])) ||
                             std::isalpha(static_cast<unsigned char>(buf_[q])) || buf_[q] == '_'))
                ++q;
            if (q < n && buf_[q] == ')') p = q + 1;
        }
        pos_ = p;
        return Scan::Range;
    }
    std::size_t digits = 0;
    while (digitAt(p)) {
        ++p;
        ++digits;
    }
    if (p < n && buf_[p] == '.') {
        ++p;
        while (digitAt(p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) {
        pos_ = p;
        return Scan::NoMatch;
    }
    // The exponent counts only if a digit follows: "2.5e+x" reads 2.5 and leaves "e+x".
    if (p < n && (buf_[p] == 'e' || buf_[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (buf_[q] == '+' || buf_[q] == '-')) ++q;
        if (digitAt(q)) {
            while (digitAt(q)) ++q;
            p = q;
        }
    }
    // strtod sees only the characters accepted above, so "0x10" reads as 0 and leaves "x10".
    std::string text = buf_.substr(pos_, p - pos_);
    pos_ = p;
    errno = 0;
    double d = std::strtod(text.c_str(), nullptr);
    // ERANGE can also report underflow. The size test lets a tiny result such as that of 1e-400
    // pass, while 1e400 becomes infinite and is refused.
    if (!std::isfinite(d) || (errno == ERANGE && std::fabs(d) > 1.0)) return Scan::Range;
    v = d;
    return Scan::Ok;
}

Scan Scanner::readChar(char& c) {
    if (atEnd()) return Scan::End;
    c = buf_[pos_++];
    return Scan::Ok;
}

Scan Scanner::readCharSkip(char& c) {
    skipSpace();
    return readChar(c);
}

// A result below n means the input ended early; the rest of dst is left untouched.
int Scanner::readRaw(char* dst, int n) {
    int got = 0;
    while (got < n && pos_ < buf_.size()) dst[got++] = buf_[pos_++];
    return got;
}

}  // namespace tarno
