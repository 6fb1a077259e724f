/*
 * Gives tests their folders, file and log access, and a grid built in code. Files are read and
 * written in binary mode, so text comes back byte for byte. The log helpers work the same whether
 * the log is in memory or in a file.
 */
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/alloc.h"

namespace fs = std::filesystem;

namespace tarno::test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarno-test-XXXXXX").string();
    // mkdtemp replaces the X's in place and returns a pointer into tmpl, so the buffer must be
    // writable and the name is copied to path_.
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("cannot create a temporary folder");
    path_ = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With ec a failed removal is ignored; an exception leaving the destructor would end the test
    // program.
    fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file; fileExists tells
// them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    return fs::exists(path);
}

std::string logText(const Model& m) {
    return m.runtime.log.inMemory() ? m.runtime.log.text() : readFile(m.logPath());
}

void clearLog(Model& m) {
    LogFile log(m, nullptr, LogFile::Mode::Truncate);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // Stepping by one finds overlaps: "aa" occurs twice in "aaa".
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

void copyExample(const std::string& name, const std::string& dir) {
#ifdef TARNO_EXAMPLES
    // Only the top level is walked, and copy_file throws on a subfolder.
    for (const auto& e : fs::directory_iterator(fs::path(TARNO_EXAMPLES) / name))
        fs::copy_file(e.path(), fs::path(dir) / e.path().filename(),
                      fs::copy_options::overwrite_existing);
#else
    (void)name;
    (void)dir;
    throw std::runtime_error("examples folder unknown");
#endif
}

void setControlLine(const std::string& dir, const std::string& key, const std::string& line) {
    std::istringstream in(readFile(dir + "/control"));
    std::string out, l;
    bool found = false;
    while (std::getline(in, l)) {
        // The blank keeps "K 1" from matching "K 10"; each line that matches is replaced.
        if (l.rfind(key + " ", 0) == 0) {
            l = line;
            found = true;
        }
        out += l + "\n";
    }
    // A failed assertion returns from this function only: the file stays unchanged and the caller
    // runs on.
    ASSERT_TRUE(found) << key;
    writeFile(dir + "/control", out);
}

void makeBoxModel(Model& m, const std::string& dir, int X, int Y, int Z, double dx, double dy,
                  double dz, int L) {
    if (dir.empty()) m.runtime.log.keepInMemory();
    m.workdir = dir;
    m.grid.xnumber = X;
    m.grid.ynumber = Y;
    m.grid.znumber = Z;
    m.grid.lnumber = L;
    // The allocation needs the counts set above.
    ASSERT_EQ(tnalloc(m), 0);
    // Percent of the depth: Z = 5 gives 0, 25, 50, 75, 100. Z must be at least 2.
    for (int k = 1; k <= Z; ++k) m.input.zdistrib[k] = 100.0 * (k - 1) / (Z - 1);
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1; ++j) {
            m.grid.xval(i, j) = (i - 1) * dx;
            m.grid.yval(i, j) = (j - 1) * dy;
            for (int k = 1; k <= Z + 1; ++k) {
                m.grid.zval(i, j, k) = (k - 1) * dz;
                m.grid.Xc(i, j, k) = m.grid.xval(i, j);
                m.grid.Yc(i, j, k) = m.grid.yval(i, j);
            }
        }
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j) {
            m.grid.kblok(i, j) = 1;
            m.grid.MutBlock(i, j) = 1;
            m.sediment.bedshear(i, j) = -2.0;
        }
}

void makeBoxModel(Model& m, int X, int Y, int Z, double dx, double dy, double dz, int L) {
    makeBoxModel(m, "", X, Y, Z, dx, dy, dz, L);
}

}  // namespace tarno::test
