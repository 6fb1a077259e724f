#include "run/check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flow/fastcoupling.h"
#include "flow/flow.h"
#include "input/datasets.h"
#include "input/input.h"
#include "input/optionalfiles.h"
#include "model/fatal.h"
#include "model/inputfile.h"
#include "model/log.h"
#include "model/scanner.h"
#include "output/output.h"
#include "run/driver.h"
#include "sediment/sediment.h"

namespace tarno {

namespace {

__attribute__((format(printf, 1, 2))) std::string fmt(const char* format, ...) {
    char buf[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// True when the file can be opened for reading, as the readers test it;
// a FIFO is not waited for.
bool exists(const Model& m, const char* name) {
    return inputFilePresent(m.path(name));
}

// The first number after the text what in the last log line holding it;
// -1 when there is none.
long long numberAfter(const std::vector<std::string>& log, const char* what) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        const auto p = it->find(what);
        if (p == std::string::npos) continue;
        return std::atoll(it->c_str() + p + std::strlen(what));
    }
    return -1;
}

// Log lines of the reading and start-up that did not stop the run but that a
// person preparing a case should see.
bool isWarning(const std::string& line) {
    static const char* const kinds[] = {
        "Warning",
        "kipped",
        "clipped",
        "negative grade",
        "negative radius",
        "taken into",
        "Critical level",
        "Non-convergence",
        "ends after",
        "Error",
        "cannot open file 'XCYC'",
    };
    for (const char* k : kinds)
        if (line.find(k) != std::string::npos) return true;
    return false;
}

// The letters next to each on a keyboard, for the data set a mistyped line
// probably meant.
const char* neighbours(char c) {
    static const char* const near[26] = {
        "qwsz",   "vngh",  "xvdf", "sfercx", "wrsd",  "dgrtcv", "fhtyvb", "gjyubn", "uojk",
        "hkuinm", "jliom", "kop",  "njk",    "bmhj",  "ipkl",   "ol",     "wa",     "etdf",
        "adwezx", "ryfg",  "yihj", "cbfg",   "qeasd", "zcsd",   "tugh",   "asx"};
    return c >= 'a' && c <= 'z' ? near[c - 'a'] : "";
}

// The name of the data set a span starts with, as "W 1" or "S".
std::string spanName(const std::string& text, const ControlSpan& span) {
    const char letter = text[span.from];
    if (!std::strchr("FGKPW", letter)) return std::string(1, letter);
    return std::string(1, letter) + " " + std::to_string(std::atoi(text.c_str() + span.from + 1));
}

// A line of a letter and numbers that no data set took, as a mistyped data
// set would be; the warning for it, empty for any other line.
std::string mistyped(const std::string& line, int lineNumber,
                     const std::vector<std::string>& given) {
    std::istringstream in(line);
    std::string head;
    in >> head;
    if (head.empty() || !std::isalpha(static_cast<unsigned char>(head[0]))) return {};
    std::string rest = head.substr(1);
    if (!rest.empty() && !std::isdigit(static_cast<unsigned char>(rest[0]))) return {};
    std::vector<std::string> words;
    if (!rest.empty()) words.push_back(rest);
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return {};
    for (const std::string& w : words) {
        char* end = nullptr;
        std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0') return {};
    }
    const char letter = head[0];
    int number = 0;
    const bool whole = words[0].find_first_not_of("0123456789") == std::string::npos;
    if (whole) number = std::atoi(words[0].c_str());
    const std::string typed = std::string(1, letter) + (whole ? " " + words[0] : "");
    std::string w = "Warning: control line " + std::to_string(lineNumber) + " (" + typed + " ...) ";
    const auto isGiven = [&given](const std::string& n) {
        return std::find(given.begin(), given.end(), n) != given.end();
    };
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::string meant;
    if (upper != letter && dataSetSpec(upper, number)) {
        meant = std::string(1, upper);
        if (std::strchr("FGKPW", upper)) meant += " " + words[0];
    } else if (upper == letter && std::strchr("FGKPW", letter) && whole) {
        return w + "was not read: there is no data set " + typed;
    } else {
        // A letter next to that of a data set the file does not give.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        for (const char* c = neighbours(lower); *c && meant.empty() && whole; ++c) {
            const char cand = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            if (!std::strchr("FGKPW", cand) || !dataSetSpec(cand, number)) continue;
            const std::string name = std::string(1, cand) + " " + words[0];
            if (!isGiven(name)) meant = name;
        }
    }
    w += "was not read and looks like a mistyped data set";
    if (!meant.empty()) {
        w += ": probably " + meant;
        w += isGiven(meant) ? ", which the file gives on another line as well"
                            : ", which the file does not give";
    }
    return w;
}

// A line of "control" that no data set took, and the warning for it.
struct UnreadLine {
    std::string text, warning;
};

// The lines of "control" that no data set took (comments, or mistakes),
// with their numbers; a line that looks like a mistyped data set gets a
// warning.
std::vector<UnreadLine> unreadLines(const std::string& text,
                                    const std::vector<ControlSpan>& spans) {
    std::vector<std::string> given;
    for (const ControlSpan& s : spans)
        if (s.from < text.size()) given.push_back(spanName(text, s));
    std::vector<UnreadLine> out;
    std::size_t from = 0;
    for (int number = 1; from < text.size(); ++number) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool taken = false;
        for (const ControlSpan& s : spans) {
            // A letter that began no reading (a capital S of a word) takes
            // nothing.
            const std::size_t to = std::min(s.to, text.size());
            const bool used = text.find_first_not_of(" \t\r\n", s.from + 1) < to;
            if (used && s.from <= end && to > from) taken = true;
        }
        if (!taken && line.find_first_not_of(" \t") != std::string::npos) {
            out.push_back(
                {"line " + std::to_string(number) + ": " + line, mistyped(line, number, given)});
        }
        from = end + 1;
    }
    return out;
}

bool runHas(const Model& m, char letter) {
    for (int c = 0; c < 10; ++c)
        if (m.input.run[c] == letter) return true;
    return false;
}

std::string runLetters(const Model& m) {
    std::string s;
    for (int c = 0; c < 10; ++c)
        if (m.input.run[c] > ' ' && m.input.run[c] < 127) s.push_back(m.input.run[c]);
    return s;
}

// What became of one optional file.
struct FileState {
    const char* name;
    std::string text;
};

// Reads the optional files with the readers the run uses, at least where the
// run would read them, so that a file the run would refuse ends the check in
// the same way. The stages that read them log what they skip.
std::vector<FileState> optionalFiles(Model& m, bool flow, bool replayed,
                                     std::vector<std::string>& notes) {
    std::vector<FileState> files;
    LogFile log(m);
    auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };

    std::string t = "not found";
    if (!exists(m, "innflow"))
        t = "not found";
    else if (!flow)
        t = "found, not read: no W among the run letters";
    else if (const auto f = readInnflow(m, log))
        t = "found, " + count(f->records.size(), "records used") + " of " +
            std::to_string(f->count);
    files.push_back({"innflow", t});

    if (!exists(m, "bedrough"))
        t = "not found: roughness from the Manning coefficient";
    else if (!flow)
        t = "found, not read: no W among the run letters";
    else if (const auto f = readBedrough(m, log))
        t = "found, " + count(f->records.size(), "records used") + " of " +
            std::to_string(f->count);
    files.push_back({"bedrough", t});

    if (m.input.FlagBedPoros != 1)
        t = exists(m, "POROSITY") ? "found, not used: no option P" : "not found, not needed";
    else if (!flow)
        t = "not read: no W among the run letters";
    else if (const auto f = readPorosity(m, log))
        t = "found, " + count(f->size(), "records used (option P)");
    else
        fatal(log, ExitCode::PorosityFile, "Error, cannot open file 'POROSITY' ");
    files.push_back({"POROSITY", t});

    if (m.input.FlagXCYC == 1 || runHas(m, 'X')) {
        if (const auto f = readXcycFile(m))
            t = "found, " + std::to_string(f->got) + " of " + std::to_string(f->values.size()) +
                " values" +
                (m.input.FlagXCYC == 1 ? ", used (option X)" : ", read by run letter X");
        else
            t = "not found: the coordinates of koordina stay";
    } else {
        t = exists(m, "XCYC") ? "found, not used" : "not found, not needed";
    }
    files.push_back({"XCYC", t});

    if (const auto blocks = readBedLog(m)) {
        std::size_t entries = 0;
        for (const BedLogBlock& b : *blocks) entries += b.entries.size();
        t = "found, replayed: " + count(blocks->size(), "blocks") + ", " +
            count(entries, "records") + (replayed ? "" : " (after the first field)");
    } else {
        t = "not found: the bed of koordina";
    }
    files.push_back({"loggfil.pre", t});

    if (!exists(m, "interpol")) {
        t = "not found";
    } else if (runHas(m, 'W') || runHas(m, 'M')) {
        // The case reading has refused a file without a point inside the grid.
        const auto points = readInterpol(m);
        std::size_t inside = 0;
        int i = 0, j = 0;
        if (points)
            for (const ProfilePoint& p : *points) inside += profileNode(m, p, i, j) ? 1 : 0;
        t = "found, " + count(points ? points->size() : 0, "points") + ", " +
            std::to_string(inside) + " inside the grid";
        notes.push_back(
            "'interpol' exists: the result is written as profiles to 'interres', not to "
            "'result'");
    } else {
        t = "found, not used: no W or M among the run letters";
    }
    files.push_back({"interpol", t});
    return files;
}

// The boundary cells an opening lies in.
std::string sideName(int side) {
    switch (side) {
        case 1:
            return "i = 1";
        case -1:
            return "i = xnumber+1";
        case 2:
            return "j = 1";
        case -2:
            return "j = ynumber+1";
        case 3:
            return "k = 1";
        case -3:
            return "k = znumber+1";
        default:
            return "joint " + std::to_string(side - 10);
    }
}

// The equations numbered 1..6 whose flag is set, by name.
std::string equations(const int* flags) {
    static const char* const names[7] = {"", "u", "v", "w", "p'", "k", "epsilon"};
    std::string s;
    for (int n = 1; n <= 6; ++n) {
        if (flags[n] != 1) continue;
        if (!s.empty()) s += ' ';
        s += names[n];
    }
    return s.empty() ? "none" : s;
}

// What the flow computation will do: the iteration limit, the solver, the
// relaxation the start-up settled on, and the options of K 5, K 6 and K 12.
void printSolver(Model& m, std::FILE* out, bool flowStarted) {
    std::fprintf(out, "\nFlow solver: at most %ld outer iterations, %s\n", m.input.iterGlobalMax,
                 m.input.lcray == 'Y' ? "point Gauss-Seidel (K 10 Y)" : "line solver (K 10)");
    std::fprintf(out, "  sweeps (K 4): %d %d %d %d %d %d\n", m.input.sweeps[1], m.input.sweeps[2],
                 m.input.sweeps[3], m.input.sweeps[4], m.input.sweeps[5], m.input.sweeps[6]);
    if (flowStarted) {
        const EquationTable eq = resolveEquations(m.input);
        std::fprintf(out, "  relaxation: velocity %g, pressure %g, k %g, epsilon %g%s\n",
                     eq[EquationKind::U].relax, eq[EquationKind::PressureCorrection].relax,
                     eq[EquationKind::K].relax, eq[EquationKind::Epsilon].relax,
                     !eq.fastCoupling ? ""
                     : eq[EquationKind::U].relaxOrigin == RelaxOrigin::K12
                         ? " (all from K 12)"
                         : " (pressure, k and epsilon from K 12)");
    }
    std::fprintf(out, "  block correction (K 5): %s\n", equations(m.input.blockcorr).c_str());
    std::fprintf(out, "  second-order scheme (K 6): %s\n", equations(m.input.sou).c_str());
    if (m.input.FlagFastCoupling == 1)
        std::fprintf(out, "  fast pressure coupling (K 12): on, tolerances %g and %g\n",
                     m.input.FastTolPressure, m.input.FastTolMomentum);
    else
        std::fprintf(out, "  fast pressure coupling (K 12): off\n");
}

// Where a setting of data set name came from: the file, or the reader's
// default.
const char* origin(const std::vector<std::string>& given, const char* name) {
    return std::find(given.begin(), given.end(), name) != given.end() ? name : "default";
}

std::string onOff(bool on) {
    return on ? "on" : "off";
}

// The settings of every equation as the flow computation resolves them from
// the control file, one line each, with the data set each came from.
void printEquations(const Model& m, std::FILE* out, const std::vector<std::string>& given) {
    const EquationTable table = resolveEquations(m.input);
    std::fprintf(out, "\nEquations (settings and where they come from):\n");
    for (EquationKind e : kEquations) {
        const EquationSettings& s = table[e];
        const int n = number(e);
        const bool shared = isMomentum(e) && e != EquationKind::U;  // v and w: as u
        std::string line = "relaxation " + fmt("%g", s.relax) + " (";
        switch (s.relaxOrigin) {
            case RelaxOrigin::K3:
                line += origin(given, "K 3");
                if (shared) line += ", that of u";
                break;
            case RelaxOrigin::K3Replaced:
                line += fmt("default: K 3 gives %g%s, outside %g..%g", s.relaxGiven,
                            shared ? " for u" : "", s.relaxRule.low, s.relaxRule.high);
                break;
            case RelaxOrigin::K12:
                line += "K 12";
                break;
        }
        line += ")";
        if (s.solver == SolverKind::FastPressure)
            line += ", no sweeps";
        else
            line += fmt(", sweeps %d (%s)", s.sweeps, origin(given, "K 4"));
        line += ", block correction " + onOff(s.blockCorrection) + " (" + origin(given, "K 5");
        if (m.input.blockcorr[n] == 1 && !s.blockCorrection)
            line += s.solver == SolverKind::FastPressure ? ", not with K 12" : ", not with K 6";
        line += ")";
        if (e != EquationKind::PressureCorrection) {
            line += ", second order " + onOff(s.secondOrder) + " (" + origin(given, "K 6");
            if (shared) line += ", that of u";
            if (s.centreSecondOrder != s.secondOrder)
                line += ", centre coefficient " + onOff(s.centreSecondOrder);
            line += ")";
        }
        switch (s.solver) {
            case SolverKind::PointGaussSeidel:
                line += fmt(", point Gauss-Seidel (%s)", origin(given, "K 10"));
                break;
            case SolverKind::Lines:
                line += fmt(", line solver (%s)", origin(given, "K 10"));
                break;
            case SolverKind::SecondOrderPoint:
                line += ", second-order point sweeps (K 6)";
                break;
            case SolverKind::FastLines:
                line += fmt(", k-line sweeps to %g", s.tolerance);
                if (s.convectiveRelax) line += ", relaxed by the convection through the cell";
                line += " (K 12)";
                break;
            case SolverKind::FastPressure:
                line += fmt(", conjugate gradients to %g (K 12)", s.tolerance);
                break;
        }
        std::fprintf(out, "  %-8s %s\n", equationName(e), line.c_str());
    }
}

// Hydraulic radius A / P of node line i as the grid stands: the flow area
// between bed and top over the wetted perimeter, bed and both side walls, and
// the roof too in a closed conduit. (The first field's own radius leaves the
// side walls out, which makes it about the depth of a wide section.)
double hydraulicRadius(const Model& m, int i) {
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    double A = 0.0, P = 0.0;
    for (int j = 1; j < Y; ++j) {
        const double dx = m.grid.xval(i, j + 1) - m.grid.xval(i, j),
                     dy = m.grid.yval(i, j + 1) - m.grid.yval(i, j);
        const double w = std::sqrt(dx * dx + dy * dy);
        const double d0 = std::max(0.0, m.grid.zval(i, j, Z) - m.grid.zval(i, j, 1));
        const double d1 = std::max(0.0, m.grid.zval(i, j + 1, Z) - m.grid.zval(i, j + 1, 1));
        A += 0.5 * (d0 + d1) * w;
        const double eb = m.grid.zval(i, j + 1, 1) - m.grid.zval(i, j, 1);
        P += std::sqrt(w * w + eb * eb);
        if (m.input.FlagRoof == 0) {
            const double et = m.grid.zval(i, j + 1, Z) - m.grid.zval(i, j, Z);
            P += std::sqrt(w * w + et * et);
        }
    }
    P += std::max(0.0, m.grid.zval(i, 1, Z) - m.grid.zval(i, 1, 1)) +
         std::max(0.0, m.grid.zval(i, Y, Z) - m.grid.zval(i, Y, 1));
    return P > 0.0 ? A / P : 0.0;
}

// An open channel's bed node above the water level of W 1: the grid reader
// then lifts the water level to 1 cm above it for the rest of the file, so
// the case is computed with another water level than the one written down.
std::string nodeAboveWater(const Model& m) {
    if (m.input.FlagRoof != 1) return {};
    int hi = 0, hj = 0, above = 0;
    // The bed nodes as koordina gives them; the levels of each lie between
    // the bed and the working water level.
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j) {
            const double zb = m.grid.zval(i, j, 1);
            if (!(zb > m.input.level - 0.01)) continue;
            ++above;
            if (hi == 0 || zb > m.grid.zval(hi, hj, 1)) {
                hi = i;
                hj = j;
            }
        }
    if (above == 0) return {};
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "Warning: grid node i = %d, j = %d of koordina lies at %g m, above the water "
                  "level of W 1, %g m (%d node(s) lie at or above the level less 1 cm); from "
                  "such a node on in the file the grid's water level is raised to 1 cm above "
                  "it. Check the bed levels or the level of W 1",
                  hi, hj, m.grid.zval(hi, hj, 1), m.input.level, above);
    return buf;
}

// What the control file gave, printed before the first field is built so
// that a case the start-up refuses still shows the lines that were not read.
void printHead(const Model& m, std::FILE* out, const std::vector<UnreadLine>& unread,
               const std::string& above) {
    std::fprintf(out, "Case check of '%s'\n", m.workdir.empty() ? "." : m.workdir.c_str());
    std::string title(m.input.Title + 1);
    while (!title.empty() && title.front() == ' ') title.erase(title.begin());
    while (!title.empty() && title.back() == ' ') title.pop_back();
    std::fprintf(out, "Title: %s\n", title.c_str());
    std::fprintf(out, "Run letters: \"%s\", %d pass(es); %s\n", runLetters(m).c_str(),
                 m.input.IterF2, m.input.FlagRoof == 0 ? "closed conduit" : "open channel");

    std::fprintf(out, "\nLines not read as data sets (comments): %zu\n", unread.size());
    for (const UnreadLine& l : unread) std::fprintf(out, "  %s\n", l.text.c_str());
    for (const UnreadLine& l : unread)
        if (!l.warning.empty()) std::fprintf(out, "%s\n", l.warning.c_str());
    if (!above.empty()) std::fprintf(out, "%s\n", above.c_str());
    std::fflush(out);
}

void printSummary(Model& m, std::FILE* out, bool flowStarted, const std::vector<FileState>& files,
                  std::vector<std::string> notes, const std::vector<std::string>& given) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
    const std::vector<std::string> log = lines(readText(m.logPath()));

    std::fprintf(out, "\nGrid: %d x %d x %d nodes, %lld interior cells", X, Y, Z,
                 static_cast<long long>(X - 1) * (Y - 1) * (Z - 1));
    std::fprintf(out, " (%lld cells with the boundary layers)\n",
                 static_cast<long long>(X + 1) * (Y + 1) * (Z + 1));
    const long long bytes = numberAfter(log, "Have allocated ");
    if (bytes >= 0)
        std::fprintf(out, "Memory: %lld bytes (%.1f MiB) for the arrays\n", bytes,
                     static_cast<double>(bytes) / (1024.0 * 1024.0));

    if (m.input.MBNo == 0)
        std::fprintf(out, "Blocks: one block, no joints\n");
    else {
        std::fprintf(out, "Blocks: %d, joints: %d\n", m.input.MBNo + 1, m.input.MBNo);
        for (int b = 1; b <= m.input.MBNo; ++b)
            std::fprintf(
                out,
                "  joint %d: node line %d, joined block from cross-section %d on the %s side\n", b,
                m.input.MBSkjot[b], std::abs(m.input.MBStart[b]),
                m.input.MBStart[b] < 0 ? "j = ynumber" : "j = 1");
    }
    if (m.input.iblok1 > 1)
        std::fprintf(out, "Blocked region: i = %d..%d, j = %d..%d\n", m.input.iblok1,
                     m.input.iblok2, m.input.jblok1, m.input.jblok2);
    if (m.input.MWallNo > 0) std::fprintf(out, "Internal walls: %d\n", m.input.MWallNo);

    printSolver(m, out, flowStarted);

    std::fprintf(out, "\nOpenings: %d\n", m.input.IONo);
    if (m.input.IONo == 0) {
        std::fprintf(out,
                     "  none: the discharge of W 1, %g m3/s, enters at i = 1 and leaves at "
                     "i = xnumber+1\n",
                     m.input.discharge);
    } else {
        double in = 0.0, outQ = 0.0;
        for (int n = 1; n <= m.input.IONo && n <= 19; ++n) {
            const IORecord& r = m.input.IO[n];
            std::fprintf(out, "  %2d %-7s side %3d (%s) a %d..%d b %d..%d  %g m3/s\n", n,
                         r.type == 1 ? "outflow" : "inflow", r.side, sideName(r.side).c_str(), r.a1,
                         r.a2, r.b1, r.b2, r.discharge);
            (r.type == 1 ? outQ : in) += std::fabs(r.discharge);
        }
        std::fprintf(out, "  inflow %g m3/s, outflow %g m3/s, balance %g m3/s\n", in, outQ,
                     in - outQ);
    }

    std::fprintf(out, "\nFirst field (%s):\n",
                 flowStarted ? "with the flow start-up" : "sections only");
    std::fprintf(out, "     i  bed (m)  top (m)  mean velocity (m/s)  hydraulic radius (m)\n");
    for (int i = 1; i <= X; ++i) {
        double bed = m.grid.zval(i, 1, 1), top = m.grid.zval(i, 1, Z);
        for (int j = 1; j <= Y; ++j) {
            bed = std::min(bed, m.grid.zval(i, j, 1));
            top = std::max(top, m.grid.zval(i, j, Z));
        }
        std::fprintf(out, "  %4d %8.3f %8.3f %20.4f %21.4f\n", i, bed, top, m.flow.avvelocity(i),
                     hydraulicRadius(m, i));
    }

    std::fprintf(out, "\nGrain classes: %d\n", L);
    for (int l = 1; l <= L; ++l) {
        std::fprintf(out, "  %2d size %g m, fall velocity %g m/s, ", l, m.input.gsize[l],
                     m.input.fallvelo[l]);
        // I gives a load; -1 (any value of -1e-10 or below) gives none.
        if (m.input.inflow[l] > -1e-10)
            std::fprintf(out, "inflow load %g kg/s\n", m.input.inflow[l]);
        else
            std::fprintf(out, "inflow as the equilibrium profile\n");
    }

    std::fprintf(out, "\nOptional files:\n");
    for (const FileState& f : files) std::fprintf(out, "  %-12s %s\n", f.name, f.text.c_str());

    if (!flowStarted)
        notes.push_back(
            "no W among the run letters: the flow start-up (openings, roughness, "
            "inflow profiles) was not checked");
    for (const std::string& l : log)
        // The check reads some files a second time; each line is named once.
        if (isWarning(l) && std::find(notes.begin(), notes.end(), l) == notes.end())
            notes.push_back(l);
    std::fprintf(out, "\nWarnings: %zu\n", notes.size());
    for (const std::string& n : notes) std::fprintf(out, "  %s\n", n.c_str());

    std::fprintf(out, "\nThe case would start.\n");
    printEquations(m, out, given);
}

}  // namespace

int checkCase(Model& m, std::FILE* out) {
    std::vector<ControlSpan> spans;
    if (kread(m, &spans) != 0) {
        show(m);
        return 1;
    }
    show(m);
    const std::string control = readText(m.path("control"));
    const std::vector<UnreadLine> unread = unreadLines(control, spans);
    // The data sets the file gives, as "K 3".
    std::vector<std::string> given;
    for (const ControlSpan& s : spans)
        if (s.from < control.size()) given.push_back(spanName(control, s));
    const std::string above = nodeAboveWater(m);
    printHead(m, out, unread, above);
    // The first field as the batch run builds it, the bed log included.
    const bool replayed = buildFirstField(m);

    // The flow computation's start: joint tables, base vectors, roughness,
    // inflow profiles, openings and their balance. Only a run that computes
    // the flow meets it.
    const bool flow = runHas(m, 'W');
    std::vector<std::string> notes;
    for (const UnreadLine& l : unread)
        if (!l.warning.empty()) notes.push_back(l.warning);
    if (!above.empty()) notes.push_back(above);
    if (flow) {
        // The letters before the first W shape the field that computation
        // starts from: R and X only read and are done as the run does them;
        // B and M would write files and are left out.
        for (int c = 0; c < 10 && m.input.run[c] != 'W'; ++c) {
            if (m.input.run[c] == 'R') {
                readResultLetter(m);
            } else if (m.input.run[c] == 'X') {
                ReadXCYC(m);
            } else if (m.input.run[c] == 'B' || m.input.run[c] == 'M') {
                notes.push_back(std::string("run letter ") + m.input.run[c] +
                                " before the first W was not done by the check");
            }
        }
        WaterSolveStart(m);
    }
    // Read before the summary so that it lists what the readers skipped.
    const std::vector<FileState> files = optionalFiles(m, flow, replayed, notes);
    printSummary(m, out, flow, files, notes, given);
    return 0;
}

}  // namespace tarno
