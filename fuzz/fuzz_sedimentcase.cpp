// Whole sediment runs of a tiny sand trap (5 x 3 x 3 cells, a trench across
// the middle). The input bytes choose the numbers of the sediment data sets
// (S, I, N, F 4 to F 12, B), the grain classes, the run letters and the
// files asked for; the case runs in-process as the batch run does, on the
// flow field computed once at start-up and read back with R. The property:
// a run that ends with exit 0 leaves no value that is not finite in any file
// it wrote, on standard output or in its progress lines.
//
// The input is a fixed list of fields, read from the front; a field past the
// end of the input takes the value of the plain case. A number is one
// selector byte and eight payload bytes: the plain value (selector 0..127),
// a value from a table of awkward ones (0, -0, the 1e6 bounds, the smallest
// subnormal, the largest double ...), the plain value scaled by a power of
// ten, or the payload's bit pattern as a double. A whole number is one
// selector byte and four payload bytes, alike.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/batch.h"
#include "harness.h"
#include "model/exitcodes.h"
#include "model/model.h"
#include "run/driver.h"
#include "run/statusmonitor.h"
#include "support/finiteoutput.h"
#include "support/tinytrap.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxClasses = 4;  // grain classes the input can give
constexpr int kSamples = 3;     // bed samples 0..2
constexpr int kBedSets = 3;     // B data sets

// The plain case: grain size (m) and fall velocity (m/s) per class.
constexpr double kSize[kMaxClasses + 1] = {0, 0.0001, 0.0002, 0.0005, 0.001};
constexpr double kFall[kMaxClasses + 1] = {0, 0.008, 0.022, 0.072, 0.1};

class Fields {
  public:
    Fields(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }

    double real(double plain) {
        static const double awkward[] = {0.0,
                                         -0.0,
                                         1.0,
                                         -1.0,
                                         0.5,
                                         2.0,
                                         1e-10,
                                         -1e-10,
                                         -1.1e-10,
                                         -0.9e-10,
                                         1e-20,
                                         1e-300,
                                         DBL_TRUE_MIN,
                                         DBL_MIN,
                                         1e6,
                                         std::nextafter(1e6, 2e6),
                                         -1e6,
                                         1e10,
                                         1e300,
                                         -1e300,
                                         DBL_MAX,
                                         -DBL_MAX,
                                         std::nextafter(1.0, 0.0),
                                         std::nextafter(1.0, 2.0),
                                         0.02,
                                         0.1,
                                         0.0999999,
                                         0.0199999,
                                         1e-6,
                                         5.0,
                                         10.0,
                                         90.0};
        const uint8_t sel = byte();
        uint8_t raw[8];
        for (uint8_t& b : raw) b = byte();
        if (sel < 128) return plain;
        if (sel < 192) return awkward[(sel - 128) % std::size(awkward)];
        if (sel < 224) {
            const double base = plain != 0.0 ? plain : 1.0;
            const double scaled = base * std::pow(10.0, static_cast<int8_t>(raw[0]) / 4.0);
            return raw[1] & 1 ? -scaled : scaled;
        }
        double v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

    int integer(int plain) {
        static const int awkward[] = {0, 1,  -1, 2,  3,  4,   5,  6,       7,       8,
                                      9, 10, 19, 20, 21, 100, -2, INT_MAX, INT_MIN, 1000000};
        const uint8_t sel = byte();
        uint8_t raw[4];
        for (uint8_t& b : raw) b = byte();
        if (sel < 128) return plain;
        if (sel < 192) return awkward[(sel - 128) % std::size(awkward)];
        if (sel < 224) return plain + static_cast<int8_t>(raw[0]);
        int32_t v;
        std::memcpy(&v, raw, sizeof v);
        return v;
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string num(int v) {
    return std::to_string(v);
}

struct Case {
    std::string control;
    bool exportFiles = false;
    bool vtk = false;
};

Case decode(const uint8_t* data, size_t size) {
    static const char* const letters[] = {"RIS",     "RISB", "RISBM", "RISM",  "RISBIS",
                                          "RISBRIS", "RSB",  "RIB",   "RIISS", "RISS"};
    Fields f(data, size);
    const uint8_t classByte = f.byte(), letterByte = f.byte(), flags = f.byte(), bedSets = f.byte();
    const int L = classByte < 240 ? 1 + classByte % kMaxClasses : 0;
    Case c;
    c.exportFiles = flags & 1;
    c.vtk = flags & 2;
    std::string text = tarno::test::tinyTrapControl(letters[letterByte % std::size(letters)], L);
    if (flags & 4) text += "F 20 2\n";

    for (int l = 1; l <= kMaxClasses; ++l) {
        const int sClass = f.integer(l);
        const double d = f.real(kSize[l]), w = f.real(kFall[l]);
        const int iClass = f.integer(l);
        const double q = f.real(0.05);
        if (l > L) continue;
        text += "S " + num(sClass) + " " + num(d) + " " + num(w) + "\n";
        text += "I " + num(iClass) + " " + num(q) + "\n";
    }
    for (int n = 0; n < kSamples; ++n)
        for (int l = 1; l <= kMaxClasses; ++l) {
            // Sample 0 is an even mixture, sample 1 all of the first class,
            // sample 2 all of the last.
            const double plain = n == 0   ? 1.0 / std::max(L, 1)
                                 : n == 1 ? (l == 1 ? 1.0 : 0.0)
                                          : (l == L ? 1.0 : 0.0);
            const double fraction = f.real(plain);
            if (l <= L) text += "N " + num(n) + " " + num(l) + " " + num(fraction) + "\n";
        }

    const double relax = f.real(0.8);
    // Every round solves the concentrations anew: the count costs time, not
    // numbers, so it stays small.
    const int rounds = std::clamp(f.integer(3), -2, 6);
    const double conv = f.real(0.02);
    text += "F 4 " + num(relax) + " " + num(rounds) + " " + num(conv) + "\n";
    text += "F 5 " + num(f.real(30.0)) + "\n";
    const double a = f.real(0.015), b = f.real(1.5), e = f.real(0.3);
    text += "F 6 " + num(a) + " " + num(b) + " " + num(e) + "\n";
    // Eight characters after the number: a blank and seven option letters.
    const uint8_t optionBits = f.byte();
    std::string options = " ";
    const char* optionLetters = "NBGZLIA";
    for (int k = 0; k < 7; ++k) options += optionBits & (1 << k) ? optionLetters[k] : '-';
    text += "F 7" + options + "\n";
    text += "F 8 " + num(f.real(0.1)) + "\n";
    text += "F 9 " + num(f.real(1.0)) + "\n";
    static const char formulas[] = "REMYSAIQ";
    text += std::string("F 10 ") + formulas[f.byte() % 8] + "\n";
    const double density = f.real(2.65), shields = f.real(0.047);
    text += "F 11 " + num(density) + " " + num(shields) + "\n";
    text += "F 12 " + num(f.real(1.0)) + "\n";

    static const int plainBed[kBedSets][5] = {{0, 2, 6, 2, 4}, {1, 3, 4, 2, 3}, {2, 5, 6, 3, 4}};
    for (int s = 0; s < kBedSets; ++s) {
        int v[5];
        for (int k = 0; k < 5; ++k) v[k] = f.integer(plainBed[s][k]);
        if (s >= 1 + bedSets % kBedSets) continue;
        text += "B";
        for (int k = 0; k < 5; ++k) text += " " + num(v[k]);
        text += "\n";
    }
    c.control = text;
    return c;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out) std::abort();
}

// A run that broke the property. With FUZZ_SEDIMENTCASE_FINDINGS=<folder>
// the input and the reason are kept there, one pair per kind (the reason
// without its digits), and fuzzing goes on; else the process aborts, as a
// crash does, so that the fuzzer keeps the input.
void finding(const std::string& why, const Case& c, const uint8_t* data, size_t size) {
    std::fprintf(stderr,
                 "\nfuzz_sedimentcase: the run ended with exit code 0 but %s\n"
                 "control file of the run:\n%s\n",
                 why.c_str(), c.control.c_str());
    const char* keep = std::getenv("FUZZ_SEDIMENTCASE_FINDINGS");
    if (!keep) std::abort();
    std::string kind;
    for (char ch : why)
        if (!std::isdigit(static_cast<unsigned char>(ch))) kind += ch;
    const std::string name = std::to_string(std::hash<std::string>{}(kind));
    const fs::path input = fs::path(keep) / ("finding-" + name);
    if (fs::exists(input)) return;
    writeAll(input, std::string(reinterpret_cast<const char*>(data), size));
    writeAll(fs::path(keep) / ("finding-" + name + ".txt"), why + "\n" + c.control);
}

const std::string& flowResult() {
    static const std::string result = readAll(fs::path(tarno::fuzz::scratch()) / "result");
    return result;
}

// Standard output of the run goes to a file of the case folder; the
// fuzzer's own lines go to standard error.
class CaptureStdout {
  public:
    explicit CaptureStdout(const fs::path& file) {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (saved_ < 0 || fd < 0) std::abort();
        dup2(fd, 1);
        close(fd);
    }
    ~CaptureStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

  private:
    int saved_ = -1;
};

// Runs the case in dir as "tarno --batch" does there (with --export and
// --vtk when asked) and returns the exit code; stderr and the progress
// lines land in dir as "stderr".
int runBatch(const fs::path& dir, const Case& c) {
    tarno::Model m;
    m.workdir = dir.string();
    m.runtime.vtkOutput = c.vtk;
    std::FILE* err = std::fopen((dir / "stderr").c_str(), "w");
    if (!err) std::abort();
    // The batch run's progress line: the status texts that changed.
    std::array<std::string, 5> shown;
    m.runtime.showHook = [err, &shown, &model = m]() {
        const std::array<std::string, 5> now = {
            model.runtime.mc_program.get(), model.runtime.mc_message.get(),
            model.runtime.mc_v1.get(), model.runtime.mc_v2.get(), model.runtime.mc_v3.get()};
        for (std::size_t n = 0; n < now.size(); ++n)
            if (now[n] != shown[n]) {
                shown[n] = now[n];
                std::fprintf(err, "%s |", now[n].c_str());
            }
        std::fprintf(err, "\n");
    };
    tarno::installStatusMonitor(m.runtime);
    int rc;
    {
        CaptureStdout capture(dir / "stdout");
        rc = tarno::exitCodeOfRun(m, err, [&](tarno::Model& model) {
            const int r = tarno::InitialThread(model);
            if (r != 0) return r;
            if (c.exportFiles) {
                tarno::WriteThread(model, model.input.xnode);
            }
            if (model.runtime.outputFailures > 0)
                model.runtime.outcome.fail(tarno::ExitCode::Output, "output writes failed");
            return 0;
        });
    }
    std::fclose(err);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The flow of the plain case, once: its "result" is every run's flow field.
    const fs::path dir = tarno::fuzz::scratch();
    writeAll(dir / "koordina", tarno::test::tinyTrapGrid());
    writeAll(dir / "control", tarno::test::tinyTrapControl("W", 0));
    Case flow;
    if (runBatch(dir, flow) != 0 || flowResult().empty()) {
        std::fprintf(stderr, "fuzz_sedimentcase: the flow of the plain case failed\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Case c = decode(data, size);
    const fs::path dir = fs::path(tarno::fuzz::scratch()) / "case";
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeAll(dir / "koordina", tarno::test::tinyTrapGrid());
    writeAll(dir / "result", flowResult());
    writeAll(dir / "control", c.control);

    const int rc = runBatch(dir, c);
    // To see what an input runs: FUZZ_SEDIMENTCASE_SHOW=1 fuzz_sedimentcase input
    if (std::getenv("FUZZ_SEDIMENTCASE_SHOW"))
        std::fprintf(stderr, "%s--- %zu bytes, exit code %d\n%s\n", c.control.c_str(), size, rc,
                     readAll(dir / "stdout").c_str());
    if (rc == tarno::code(tarno::ExitCode::Internal)) {
        std::fprintf(stderr, "\nfuzz_sedimentcase: internal error\n%s\n%s\n", c.control.c_str(),
                     readAll(dir / "stderr").c_str());
        std::abort();
    }
    if (rc == 0) {
        const std::string why = tarno::test::nonFiniteInFolder(dir, {"control", "koordina"});
        if (!why.empty()) finding(why, c, data, size);
    }
    fs::remove_all(dir);
    return 0;
}
