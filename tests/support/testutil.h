#pragma once
// Shared helpers of the tests: a temporary folder per test, file and text
// helpers, the exit code a routine ends the run with and a small rectangular
// grid built in code.

#include <string>

#include "model/fatal.h"
#include "model/log.h"
#include "model/model.h"

namespace tarno::test {

// A fresh folder under the system's temporary directory, removed with all
// its files when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Fixture F in a case folder of its own, for its tests of the log file: F
// builds its model in its member `folder` (empty keeps the log in memory),
// set here to dir before F's SetUp.
template <class F>
class InFolder : public F {
  protected:
    void SetUp() override {
        this->folder = dir.path();
        F::SetUp();
    }
    TempDir dir;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Copies the control and grid file (and whatever else) of examples/<name>.
void copyExample(const std::string& name, const std::string& dir);
// Replaces the line of dir/control that starts with key and a blank (e.g.
// "K 1"); a control file without such a line fails the test.
void setControlLine(const std::string& dir, const std::string& key, const std::string& line);

// The run log of m: what the memory log holds, or the log file's contents.
std::string logText(const Model& m);
// Starts the log of m afresh: an empty log file, or an empty memory log.
void clearLog(Model& m);

// True when text holds part somewhere.
bool contains(const std::string& text, const std::string& part);
// How often what stands in text (overlapping places counted).
int countOf(const std::string& text, const std::string& what);

// Runs fn and returns the exit code it ended the run with, or noExit when
// it returned normally.
constexpr int noExit = 424242;
template <class Fn>
int exitCodeOf(Fn fn) {
    try {
        fn();
    } catch (const FatalExit& e) {
        return e.code;
    }
    return noExit;
}

// Sets the counts, allocates every array in dir (the log goes there) and
// fills a rectangular grid: node (i, j, k) at ((i-1) dx, (j-1) dy, (k-1) dz).
// zdistrib is set to even steps. The flow fields stay zero. An empty dir
// means no folder: the log is kept in memory (m.runtime.log.text()).
void makeBoxModel(Model& m, const std::string& dir, int X, int Y, int Z, double dx, double dy,
                  double dz, int L = 0);
// The same without a folder.
void makeBoxModel(Model& m, int X, int Y, int Z, double dx, double dy, double dz, int L = 0);

}  // namespace tarno::test
