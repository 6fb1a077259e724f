#pragma once
// Finds what no finished run may write: a number that is not finite. In text
// every number is read as strtod reads it and every word "nan", "inf" or
// "infinity" (any case, any sign) counts; in a VTK file the Float64 arrays of
// its raw appended block are read as well. Header only: the fuzz target of
// whole sediment cases uses it too.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarno::test {

// "line n: <the line>" of the byte at `at` in text.
inline std::string lineAt(const std::string& text, std::size_t at) {
    const std::size_t b = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const std::size_t start = b == std::string::npos ? 0 : b + 1;
    const std::size_t e = std::min(text.find('\n', at), std::min(text.size(), start + 200));
    const long line =
        1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n');
    return "line " + std::to_string(line) + ": " + text.substr(start, e - start);
}

// Where the text holds a number that is not finite; empty when it holds none.
inline std::string nonFiniteInText(const std::string& text) {
    const std::size_t n = text.size();
    auto alnum = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
    auto alpha = [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    for (std::size_t i = 0; i < n;) {
        // Numbers and words start after a character that is neither.
        if (i > 0 && (alnum(text[i - 1]) || text[i - 1] == '.')) {
            ++i;
            continue;
        }
        if (alpha(text[i])) {
            std::size_t e = i;
            std::string word;
            while (e < n && alpha(text[e]))
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[e++])));
            if (word == "nan" || word == "inf" || word == "infinity")
                return "the word '" + text.substr(i, e - i) + "' in " + lineAt(text, i);
            i = e;
            continue;
        }
        const char c0 = text[i], c1 = i + 1 < n ? text[i + 1] : 0, c2 = i + 2 < n ? text[i + 2] : 0;
        const bool number = digit(c0) || (c0 == '.' && digit(c1)) ||
                            ((c0 == '-' || c0 == '+') && (digit(c1) || (c1 == '.' && digit(c2))));
        if (!number) {
            ++i;
            continue;
        }
        const std::string rest = text.substr(i, 64);
        char* end = nullptr;
        const double v = std::strtod(rest.c_str(), &end);
        const std::size_t used = static_cast<std::size_t>(end - rest.c_str());
        if (!std::isfinite(v))
            return "the number '" + rest.substr(0, used) + "' in " + lineAt(text, i);
        i += std::max<std::size_t>(1, used);
    }
    return {};
}

// The same for a VTK XML file whose arrays follow in a raw appended block.
inline std::string nonFiniteInVtk(const std::string& bytes) {
    const std::string mark = "<AppendedData encoding=\"raw\">";
    const std::size_t at = bytes.find(mark);
    if (at == std::string::npos) return nonFiniteInText(bytes);
    const std::size_t base = bytes.find('_', at + mark.size());
    if (base == std::string::npos) return "an appended block without data";
    const std::string head = bytes.substr(0, at);
    if (std::string why = nonFiniteInText(head); !why.empty()) return why;
    for (std::size_t p = head.find("<DataArray"); p != std::string::npos;
         p = head.find("<DataArray", p + 1)) {
        const std::string tag = head.substr(p, head.find('>', p) - p);
        const std::size_t off = tag.find("offset=\"");
        if (off == std::string::npos) continue;
        const std::size_t start = base + 1 + std::strtoull(tag.c_str() + off + 8, nullptr, 10);
        std::uint64_t count = 0;
        if (start > bytes.size() || bytes.size() - start < sizeof count)
            return "an array beyond the end of the file";
        std::memcpy(&count, bytes.data() + start, sizeof count);
        if (count > bytes.size() - start - sizeof count) return "an array beyond the end";
        if (tag.find("type=\"Float64\"") == std::string::npos) continue;
        for (std::uint64_t b = 0; b + sizeof(double) <= count; b += sizeof(double)) {
            double v;
            std::memcpy(&v, bytes.data() + start + sizeof count + b, sizeof v);
            if (!std::isfinite(v)) return "a value of " + tag + " that is not finite";
        }
    }
    return {};
}

// The first file of dir (but those named in skip) that holds a number that
// is not finite, as "'name': where"; empty when there is none.
inline std::string nonFiniteInFolder(const std::string& dir,
                                     const std::vector<std::string>& skip = {}) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& p : files) {
        const std::string name = p.filename().string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
        std::ifstream in(p, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        const bool vtk = p.extension() == ".vts" || p.extension() == ".vtm";
        const std::string why = vtk ? nonFiniteInVtk(bytes) : nonFiniteInText(bytes);
        if (!why.empty()) return "'" + name + "': " + why;
    }
    return {};
}

}  // namespace tarno::test
