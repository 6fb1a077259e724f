/*
 * Turns the words of the grid command into a GridRequest, builds the whole case in memory from the
 * survey file, and only then writes to the target folder. The helpers parse single values strictly
 * and report a failed write; runGrid strings the steps together and stops at the first one that
 * fails. Bad arguments, an unusable survey or a case already in place return 2, and a failed write
 * returns 4. The summary is printed last, so it appears only when both files were written.
 */
#include "app/gridcommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/gridmaker.h"
#include "model/atomicfile.h"
#include "model/inputfile.h"

namespace tarno {

namespace {

// Goes to out for --help and to err after a bad command line. The defaults are literal text here,
// so a changed default in GridRequest needs a change here too.
void gridUsage(std::FILE* f) {
    std::fprintf(
        f,
        "usage: tarno grid SECTIONS.csv --water-level Z --discharge Q [options]\n"
        "  writes 'control' and 'koordina' of an open channel from surveyed sections:\n"
        "  one CSV row per point, station, offset, level (or station, offset, level,\n"
        "  x, y for a curved reach), the points of a section together from the left\n"
        "  bank, the sections in increasing station\n"
        "  --water-level Z  water level at the outlet, in the survey's datum\n"
        "  --discharge Q    discharge in m3/s\n"
        "  --along N        node lines along the reach (default 41, at least the sections)\n"
        "  --across M       nodes across (default 11)\n"
        "  --levels K       node levels (default 9)\n"
        "  --grade R        each width across R times the one nearer the bank (1..3)\n"
        "  --datum auto|D   subtract D from every level (auto: the lowest level minus 1 m,\n"
        "                   rounded down); needed when a level is negative\n"
        "  --manning N      Manning-Strickler coefficient of the bed (default 50)\n"
        "  --bank-depth H   water depth at the banks of the grid (default 0.05 m)\n"
        "  --title TEXT     title of the case\n"
        "  --out DIR        write the case there (default: the current directory)\n"
        "  --force          replace a 'control' or 'koordina' already there\n");
}

// Accepts a value only if strtod uses up the whole string: "1.5" passes, "1.5m" does not. errno is
// cleared first because strtod sets it only on a range error, and isfinite turns away "inf" and
// "nan", which strtod itself accepts. v may be overwritten even when the result is false.
bool number(const char* s, double& v) {
    if (s == nullptr || *s == '\0') return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

// Parses as a double, so "1e2" counts as 100 while "2.5" is refused. The range 1 to 100000 is
// checked before the cast, which therefore fits an int; on failure v keeps its earlier value.
bool count(const char* s, int& v) {
    double d = 0;
    if (!number(s, d) || d != std::floor(d) || d < 1 || d > 100000) return false;
    v = static_cast<int>(d);
    return true;
}

// True for an entry of any kind, a folder included, not just for a regular file.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The order of the tests matters: commit() is reached only when the file opened and fwrite took
// every byte.
bool write(const std::string& path, const std::string& text, std::FILE* err) {
    AtomicFile f(path);
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || !f.commit()) {
        std::fprintf(err, "tarno grid: cannot write '%s': %s\n", path.c_str(), f.error().c_str());
        return false;
    }
    return true;
}

}  // namespace

int runGrid(int argc, char** args, std::FILE* out, std::FILE* err) {
    std::string csv, dir = ".";
    bool force = false, haveWater = false, haveQ = false;
    GridRequest rq;
    for (int n = 0; n < argc; ++n) {
        const std::string a = args[n];
        // Null at the last word. The branch that tests for this stands before those of the options
        // with a value, so they can use v unchecked.
        const char* v = n + 1 < argc ? args[n + 1] : nullptr;
        bool ok = true;
        if (a == "--help") {
            gridUsage(out);
            return 0;
        } else if (a == "--force") {
            force = true;
            continue;
        } else if (a.rfind("--", 0) != 0) {
            if (!csv.empty()) ok = false;
            csv = a;
            // A first path takes no value, so it skips the extra step at the loop's end; a second
            // path falls through to the error message.
            if (ok) continue;
        } else if (v == nullptr) {
            ok = false;
        } else if (a == "--along") {
            ok = count(v, rq.along);
        } else if (a == "--across") {
            ok = count(v, rq.across);
        } else if (a == "--levels") {
            ok = count(v, rq.levels);
        } else if (a == "--grade") {
            ok = number(v, rq.grade);
        } else if (a == "--datum") {
            if (std::strcmp(v, "auto") == 0)
                rq.datumAuto = true;
            else
                ok = rq.datumGiven = number(v, rq.datum);
        } else if (a == "--water-level") {
            // The flag follows the latest parse and is what the check after the loop looks at,
            // since 0 is a valid level and cannot stand for "not given".
            ok = haveWater = number(v, rq.waterLevel);
        } else if (a == "--discharge") {
            ok = haveQ = number(v, rq.discharge);
        } else if (a == "--manning") {
            ok = number(v, rq.manning);
        } else if (a == "--bank-depth") {
            ok = number(v, rq.bankDepth);
        } else if (a == "--title") {
            rq.title = v;
        } else if (a == "--out") {
            dir = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(err, "tarno grid: cannot use '%s%s%s'\n", a.c_str(), v ? " " : "",
                         v ? v : "");
            gridUsage(err);
            return 2;
        }
        // Because the value is stepped over without being looked at as an option, a negative
        // number such as "--datum -3" works.
        ++n;  // the option's value
    }
    if (csv.empty() || !haveWater || !haveQ) {
        std::fprintf(err, "tarno grid: %s\n",
                     csv.empty()  ? "no sections file given"
                     : !haveWater ? "no --water-level given"
                                  : "no --discharge given");
        gridUsage(err);
        return 2;
    }
    // A survey of many thousand points is a few megabytes.
    constexpr std::size_t kMaxBytes = 64u << 20;
    // The limit is 64 * 1048576 = 67108864 bytes.
    const InputFile in = readInputFile(csv, kMaxBytes);
    if (in.status != InputFile::Status::Ok) {
        std::fprintf(err, "tarno grid: %s\n",
                     inputFileProblem(in, csv, kMaxBytes, "a sections file may hold").c_str());
        return 2;
    }
    const std::string& text = in.bytes;
    MadeCase mc;
    try {
        // Parsing and grid making share one handler, and both finish before any output file is
        // opened, so a refused survey leaves an existing case as it was.
        mc = makeGrid(parseSurvey(text), rq);
    } catch (const SurveyError& e) {
        std::fprintf(err, "tarno grid: %s: %s\n", csv.c_str(), e.what());
        return 2;
    }
    const std::string control = dir + "/control", koordina = dir + "/koordina";
    // Either file alone is enough to refuse, so a folder holding half a case is not mixed with the
    // new one.
    if (!force && (exists(control) || exists(koordina))) {
        std::fprintf(err,
                     "tarno grid: '%s' already holds a case; give --force to replace its "
                     "control and koordina\n",
                     dir.c_str());
        return 2;
    }
    // control is written only after koordina succeeded; if koordina fails, control is not touched.
    if (!write(koordina, mc.koordina, err) || !write(control, mc.control, err)) return 4;

    std::fprintf(out, "grid of %d x %d x %d nodes from %zu sections\n", mc.along, mc.across,
                 mc.levels, mc.area.size());
    // mc.datum is the amount subtracted from the surveyed levels, hence the minus sign: a datum of
    // 120 prints a shift of -120 and names 120 as level 0.
    if (mc.datum != 0)
        std::fprintf(out,
                     "datum: levels shifted by %+g m; level 0 of the case is %g in the survey's "
                     "datum\n",
                     -mc.datum, mc.datum);
    else
        std::fprintf(out, "datum: levels as surveyed\n");
    if (mc.turned != 0)
        std::fprintf(out,
                     "plan turned by %.2f degrees about (%g, %g) so that the water leaves "
                     "towards +x, as the program needs\n",
                     mc.turned, mc.turnX, mc.turnY);
    // The request keeps the surveyed level, so the datum is taken off here: 123.5 with a datum of
    // 120 prints as 3.5000.
    std::fprintf(out, "water level %.4f in the case (%g surveyed), discharge %g m3/s\n",
                 rq.waterLevel - mc.datum, rq.waterLevel, rq.discharge);
    std::fprintf(out, "section  node line  wet width (m)  area below water (m2)\n");
    // sectionLines and wetWidth are read with the index of area, so all three need one entry per
    // section in the same order. Sections are numbered from 1 in the table.
    for (std::size_t s = 0; s < mc.area.size(); ++s)
        std::fprintf(out, "%7zu  %9d  %13.3f  %21.3f\n", s + 1, mc.sectionLines[s], mc.wetWidth[s],
                     mc.area[s]);
    std::fprintf(out, "water volume between the first and last section: %.3f m3\n", mc.volume);
    std::fprintf(out, "wrote %s and %s\n", control.c_str(), koordina.c_str());
    return 0;
}

}  // namespace tarno
