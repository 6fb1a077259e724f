// The control-file reader: defaults, the first pass over "control" for the
// F, G, I, K, N, P, S, T and W data sets, the opening check, the arrays, the
// second pass for the bed samples B, and the grid file.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "input/datasets.h"
#include "input/grid.h"
#include "input/input.h"
#include "input/optionalfiles.h"
#include "model/alloc.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/scanner.h"

namespace tarno {

namespace {

// Top-level characters looked at by the two passes; characters taken by a
// data set do not count.
constexpr long kFirstPassChars = 30000;
constexpr long kSecondPassChars = 10000;

// The real F data sets whose only check is the range of their one value.
struct RealF {
    int n;
    double CaseInput::*value;
    const char* set;
    const char* name;
    const char* err;
};

const RealF kRealF[] = {
    {8, &CaseInput::MaxBedChange, "F 8", "MaxBedChange", "Error for F 8 in control\n"},
    {9, &CaseInput::EddyMult, "F 9", "EddyMult", "Error for F 9 in control\n"},
    {12, &CaseInput::Schmidt, "F 12", "Schmidt", "Error for F 12 in control\n"},
    {13, &CaseInput::StressDiff, "F 13", "StressDiff", "Error for F 13 in control\n"},
    {14, &CaseInput::ArtDiff, "F 14", "ArtDiff", "Error for F 14 in control\n"},
    {16, &CaseInput::XksWall, "F 16", "XksWall", "Error for F 16 in control\n"},
    {17, &CaseInput::TimeStep, "F 17", "TimeStep", "Error for F 17 in control\n"},
    {18, &CaseInput::SourDens, "F 18", "SourDens", "Error for F 18 in control\n"},
    {19, &CaseInput::InitPres, "F 19", "InitPres", "Error for F 19 in control\n"},
    {21, &CaseInput::RelaxRhieChow, "F 21", "RelaxRhieChow", "Error for F 21 in control\n"},
};

class ControlReader {
  public:
    ControlReader(Model& m, LogFile& log, std::string text, std::vector<ControlSpan>* spans)
        : m_(m), log_(log), text_(std::move(text)), s_(text_), spans_(spans) {}

    void firstPass();
    void secondPass();
    // After the first pass: every grain class has its S data set.
    void checkGrainClasses();
    // After the second pass: the bed samples given to columns sum to 1.
    void checkBedSamples();
    // Empty, or what the run string of F 2 took from the next line.
    const std::string& f2Note() const { return f2Note_; }

  private:
    // ---- reading helpers ------------------------------------------------
    Scan read(int& v) { return s_.readInt(v); }
    Scan read(long& v) { return s_.readLong(v); }
    Scan read(double& v) { return s_.readDouble(v); }

    // One numeric field. A field that cannot be parsed keeps its value; a
    // number that does not fit its type is an error of the data set.
    template <class T>
    Scan field(T& v, const char* err) {
        s_.skipSpace();
        const std::size_t start = s_.pos();
        const Scan r = read(v);
        if (r == Scan::Range) {
            const int len = static_cast<int>(std::min<std::size_t>(s_.pos() - start, 40));
            log_.printf("%s", err);
            log_.printf("Number out of range: %.*s\n", len, text_.data() + start);
            stop(ExitCode::Input);
        }
        return r;
    }

    // The fields of one scan format: reading stops at the first field that
    // cannot be read, the later ones keep their values.
    template <class... T>
    bool group(const char* err, T&... v) {
        bool ok = true;
        ((ok = ok && field(v, err) == Scan::Ok), ...);
        return ok;
    }

    // A value within the limits of its field in the data-set table.
    bool ok(const char* set, const char* name, double v) const {
        return withinLimits(m_, set, name, v);
    }

    // A run string of F 2 that swallowed the start of the next line is named
    // with every error that follows: the data set lost there is often what
    // the error is about.
    [[noreturn]] void stop(ExitCode code) {
        if (f2Note_.empty()) fatal(log_, code);
        log_.printf("%s%s", log_.last().c_str(), f2Note_.c_str());
        fatal(log_, code);
    }
    [[noreturn]] void fail(const char* err) {
        log_.printf("%s", err);
        stop(ExitCode::Input);
    }

    // ---- data sets ------------------------------------------------------
    void readF(int n);
    void readG(int n);
    void readK(int n);
    void readP(int n);
    void readW(int n);
    void readI();
    void readN();
    void readS();
    void readT();
    void readB();
    void options();
    void pointSourceIndex(const char* err, int v, long long count);
    void runStringNote();
    void refuseDropped(long limit, const char* letters);
    // The data set that began at from has been read up to here.
    // Blanks and line ends a reader stepped over after its last field do
    // not belong to it.
    void taken(std::size_t from) {
        if (!spans_) return;
        std::size_t to = std::min(s_.pos(), text_.size());
        while (to > from + 1 && std::strchr(" \t\r\n", text_[to - 1])) --to;
        spans_->push_back({from, to});
    }

    Model& m_;
    LogFile& log_;
    std::string text_;
    Scanner s_;
    std::vector<ControlSpan>* spans_;
    std::string f2Note_;
    // Set once a data set has been checked against the counts of G 1; a later
    // G 1 may then no longer change them.
    bool countsUsed_ = false;
    // Class and sample numbers of I, N, S and B: a number that cannot be read
    // keeps the one of the data set before.
    int classI_ = 0, classS_ = 0, sampleN_ = 0, classN_ = 0;
    int sampleB_ = 0, i1B_ = 0, i2B_ = 0, j1B_ = 0, j2B_ = 0;
    // The grain classes an S data set gave values to, and the bed samples a
    // B data set gave to columns.
    bool classGiven_[20] = {};
    bool sampleGiven_[20] = {};
};

// Only the data sets of the table are read; any other number is skipped.
bool known(char letter, int number) {
    return dataSetSpec(letter, number) != nullptr;
}

// The first data set that a pass would take from text, as "G 9" or "B";
// empty when there is none. letters are the data sets of the pass; those
// with a number are F, G, K, P and W.
std::string firstDataSet(const std::string& text, const char* letters) {
    Scanner s(text);
    for (int c; (c = s.get()) != Scanner::kEnd;) {
        int number = 0;
        // The second pass steps over the run and option strings of F 2 and
        // F 7, which may hold a B.
        if (c == 'F' && !std::strchr(letters, 'F')) {
            if (s.readInt(number) == Scan::Ok && (number == 2 || number == 7))
                for (int k = 0; k < 10; ++k) s.get();
            continue;
        }
        if (!std::strchr(letters, c)) continue;
        if (!std::strchr("FGKPW", c)) return std::string(1, static_cast<char>(c));
        if (s.readInt(number) == Scan::Ok && known(static_cast<char>(c), number))
            return std::string(1, static_cast<char>(c)) + " " + std::to_string(number);
    }
    return {};
}

// A pass stops looking after its share of characters. Data sets beyond it
// would silently be left out (a tunnel's roof wall, say), which computes a
// case other than the one written down, so such a file is refused by the
// name of the first data set that would be lost.
void ControlReader::refuseDropped(long limit, const char* letters) {
    const std::string lost = firstDataSet(text_.substr(s_.pos()), letters);
    if (lost.empty()) return;
    log_.printf("Input error in control\n");
    log_.printf(
        "Data set %s lies beyond the first %ld characters that are read; shorten the "
        "text before it\n",
        lost.c_str(), limit);
    stop(ExitCode::Input);
}

void ControlReader::firstPass() {
    for (long n = 0;; ++n) {
        if (n == kFirstPassChars) {
            refuseDropped(kFirstPassChars, "FGKPWINST");
            break;
        }
        const std::size_t at = s_.pos();
        const int c = s_.get();
        if (c == Scanner::kEnd) break;
        int number = 0;
        switch (c) {
            case 'F':
                if (s_.readInt(number) == Scan::Ok && known('F', number)) {
                    readF(number);
                    taken(at);
                }
                break;
            case 'G':
                if (s_.readInt(number) == Scan::Ok && known('G', number)) {
                    readG(number);
                    taken(at);
                }
                break;
            case 'K':
                if (s_.readInt(number) == Scan::Ok && known('K', number)) {
                    s_.skipSpace();
                    readK(number);
                    taken(at);
                }
                break;
            case 'P':
                if (s_.readInt(number) == Scan::Ok && known('P', number)) {
                    s_.skipSpace();
                    readP(number);
                    taken(at);
                }
                break;
            case 'W':
                if (s_.readInt(number) == Scan::Ok && known('W', number)) {
                    s_.skipSpace();
                    readW(number);
                    taken(at);
                }
                break;
            case 'I':
                readI();
                taken(at);
                break;
            case 'N':
                readN();
                taken(at);
                break;
            case 'S':
                readS();
                taken(at);
                break;
            case 'T':
                readT();
                taken(at);
                break;
            default:
                break;
        }
    }
}

void ControlReader::secondPass() {
    for (long n = 0;; ++n) {
        if (n == kSecondPassChars) {
            refuseDropped(kSecondPassChars, "B");
            break;
        }
        const std::size_t at = s_.pos();
        const int c = s_.get();
        if (c == Scanner::kEnd) break;
        if (c == 'F') {
            int number = 0;
            // The run and option strings may hold a B; step over them.
            if (s_.readInt(number) == Scan::Ok && (number == 2 || number == 7))
                for (int k = 0; k < 10; ++k) s_.get();
        } else if (c == 'B') {
            readB();
            taken(at);
        }
    }
}

void ControlReader::readF(int n) {
    char c = 0;
    switch (n) {
        case 1:
            if (s_.readCharSkip(c) == Scan::Ok) m_.input.debugging = c;
            return;
        case 2:
            // Twenty characters as they come: a blank and the run letters.
            std::memset(m_.input.run, 0, sizeof m_.input.run);
            s_.readRaw(m_.input.run, 20);
            runStringNote();
            return;
        case 3:
            field(m_.input.convergence, "Input error for F 3 in control\n");
            return;
        case 4:
            group("Input error for F 4 in control\n", m_.input.relax_morph, m_.input.iter_morph,
                  m_.input.conv_morph);
            return;
        case 5: {
            double angle = 0.0;
            if (field(angle, "Input error for F 5 in control\n") == Scan::Ok)
                m_.input.SinReposeAngle = std::sin(angle * 3.1415926 / 180);
            return;
        }
        case 6:
            group("Input error for F 6 in control\n", m_.input.ConcFormCoeff,
                  m_.input.ConcFormTstar, m_.input.ConcFormDstar);
            return;
        case 7:
            options();
            return;
        case 10: {
            if (s_.readCharSkip(c) == Scan::Ok) m_.input.SedimentFormula = c;
            if (!std::strchr("REMYSAI", m_.input.SedimentFormula) || m_.input.SedimentFormula == 0)
                fail("Error for F 10 in control\n");
            return;
        }
        case 11: {
            const char* err = "Error for F 11 in control\n";
            group(err, m_.input.density, m_.input.shieldscoeff);
            if (!ok("F 11", "density", m_.input.density) ||
                !ok("F 11", "shieldscoeff", m_.input.shieldscoeff))
                fail(err);
            return;
        }
        case 15:
            field(m_.input.FlagWallAll, "Error for F 15 in control\n");
            if (!ok("F 15", "FlagWallAll", m_.input.FlagWallAll))
                fail("Error for F 15 in control\n");
            return;
        case 20:
            field(m_.input.IterF2, "Error for F 20 in control\n");
            if (!ok("F 20", "IterF2", m_.input.IterF2)) fail("Error for F 20 in control\n");
            return;
        default:
            break;
    }
    for (const RealF& f : kRealF) {
        if (f.n != n) continue;
        double& v = m_.input.*f.value;
        field(v, f.err);
        if (!ok(f.set, f.name, v)) fail(f.err);
        return;
    }
    // Any other number is no data set.
}

// The 20 characters of F 2 are taken as they come: an F 2 line shorter than
// that takes the start of the next line, and the data set there is lost.
void ControlReader::runStringNote() {
    const char* end = static_cast<const char*>(std::memchr(m_.input.run, '\n', 20));
    if (!end) return;
    std::string taken(end + 1, static_cast<const char*>(m_.input.run) + 20);
    while (!taken.empty() && (taken.back() == ' ' || taken.back() == '\0')) taken.pop_back();
    for (char& c : taken)
        if (c == '\n' || c == '\r') c = ' ';
    if (taken.find_first_not_of(" \t\r") == std::string::npos) return;
    f2Note_ =
        "F 2 takes the 20 characters after \"F 2\" as they come, line ends included: its line "
        "is shorter, so \"" +
        taken +
        "\" from the lines after it became part of the run letters and is not read. Pad the "
        "F 2 line with blanks to 20 characters after \"F 2\"; the run letters start in "
        "column 5, after \"F 2 \"\n";
    log_.printf("Warning: %s", f2Note_.c_str());
}

void ControlReader::options() {
    // Eight characters as they come, line ends included.
    std::memset(m_.input.options + 1, 0, 8);
    s_.readRaw(m_.input.options + 1, 8);
    for (int c = 1; c <= 8; ++c) {
        switch (m_.input.options[c]) {
            case 'N':
                m_.input.FlagBedGradient = 1;
                break;
            case 'B':
                m_.input.FlagBedslopeCorrection = 1;
                break;
            case 'G':
                m_.input.FlagBlockBorder = 1;
                break;
            case 'V':
                m_.input.FlagPlotVertical = 1;
                break;
            case 'I':
                m_.input.FlagInflowDirection = 1;
                break;
            case 'A':
                m_.input.FlagDiffNonVert = 0;
                break;
            case 'Z':
                m_.input.FlagZ0Small = 1;
                break;
            case 'X':
                m_.input.FlagXCYC = 1;
                break;
            case 'C':
                m_.input.FlagInZero = 0;
                break;
            case 'P':
                m_.input.FlagBedPoros = 1;
                break;
            case 'L':
                m_.input.FlagLegacySediment = 1;
                break;
            default:
                break;  // D and J are looked up by the grid reader
        }
    }
}

// A point-source cell must lie inside the concentration field, which has the
// extra layers 0..count+2.
void ControlReader::pointSourceIndex(const char* err, int v, long long count) {
    if (v > count + 2) {
        log_.printf("%s", err);
        log_.printf("Point source index %d beyond the arrays (at most %lld)\n", v, count + 2);
        stop(ExitCode::Input);
    }
}

void ControlReader::readG(int n) {
    const long long X = m_.grid.xnumber, Y = m_.grid.ynumber, Z = m_.grid.znumber;
    switch (n) {
        case 1: {
            const char* err = "Input error for G 1 in control\n";
            int x = m_.grid.xnumber, y = m_.grid.ynumber, z = m_.grid.znumber, l = m_.grid.lnumber;
            group(err, x, y, z, l);
            if (!ok("G 1", "xnumber", x) || !ok("G 1", "ynumber", y) || !ok("G 1", "znumber", z) ||
                !ok("G 1", "lnumber", l))
                fail(err);
            if (countsUsed_ && (x != m_.grid.xnumber || y != m_.grid.ynumber ||
                                z != m_.grid.znumber || l != m_.grid.lnumber)) {
                log_.printf("%s", err);
                log_.printf("G 1 changes the counts after data sets checked against them\n");
                stop(ExitCode::Input);
            }
            m_.grid.xnumber = x;
            m_.grid.ynumber = y;
            m_.grid.znumber = z;
            m_.grid.lnumber = l;
            return;
        }
        case 2: {
            const char* err = "Input error for G 2 in control\n";
            countsUsed_ = true;
            group(err, m_.input.iblok1, m_.input.iblok2, m_.input.jblok1, m_.input.jblok2);
            if (!ok("G 2", "iblok1", m_.input.iblok1) || !ok("G 2", "iblok2", m_.input.iblok2) ||
                m_.input.iblok1 > m_.input.iblok2 || !ok("G 2", "jblok1", m_.input.jblok1) ||
                !ok("G 2", "jblok2", m_.input.jblok2) || m_.input.jblok1 > m_.input.jblok2)
                fail(err);
            return;
        }
        case 3: {
            const char* err = "Input error for G 3 in control\n";
            countsUsed_ = true;
            // The level tables of the allocation take at most kMaxLevels
            // levels; refusing more here names the data set.
            if (m_.grid.znumber > kMaxLevels) {
                log_.printf("%s", err);
                log_.printf("G 3 for %d levels, at most %d can be given\n", m_.grid.znumber,
                            kMaxLevels);
                stop(ExitCode::Input);
            }
            for (int k = 1; k <= m_.grid.znumber; ++k) {
                field(m_.input.zdistrib[k], err);
                if (!ok("G 3", "zdistrib[1..znumber]", m_.input.zdistrib[k]) ||
                    (k > 1 && !(m_.input.zdistrib[k] >= m_.input.zdistrib[k - 1])))
                    fail(err);
            }
            const double last = m_.input.zdistrib[std::max(m_.grid.znumber, 0)];
            if (!(std::fabs(last - 100.0) < 1e-5)) {
                if (m_.grid.znumber < 1)
                    log_.printf("%sG 3 comes before G 1, which gives the number of levels\n", err);
                else
                    log_.printf(
                        "%sG 3 gives %.9g for level %d, the last of the %d levels of G 1; it "
                        "must be 100. G 3 needs one value per level of G 1\n",
                        err, last, m_.grid.znumber, m_.grid.znumber);
                stop(ExitCode::Input);
            }
            return;
        }
        case 4: {
            const char* err = "Input error for G 4 in control\n";
            countsUsed_ = true;
            group(err, m_.input.i_pointsource, m_.input.j_pointsource, m_.input.k_pointsource);
            if (!ok("G 4", "i_pointsource", m_.input.i_pointsource) ||
                !ok("G 4", "j_pointsource", m_.input.j_pointsource) ||
                !ok("G 4", "k_pointsource", m_.input.k_pointsource))
                fail(err);
            pointSourceIndex(err, m_.input.i_pointsource, X);
            pointSourceIndex(err, m_.input.j_pointsource, Y);
            pointSourceIndex(err, m_.input.k_pointsource, Z);
            for (int l = 1; l <= m_.grid.lnumber; ++l) field(m_.input.pointsource[l], err);
            return;
        }
        case 5: {
            const char* err = "Input error for G 5 in control\n";
            countsUsed_ = true;
            group(err, m_.input.i_pointsource, m_.input.i2_pointsource, m_.input.j_pointsource,
                  m_.input.j2_pointsource, m_.input.k_pointsource, m_.input.k2_pointsource);
            // The corners share the index limits of the single point source.
            if (!ok("G 4", "i_pointsource", m_.input.i_pointsource) ||
                !ok("G 4", "j_pointsource", m_.input.j_pointsource) ||
                !ok("G 4", "k_pointsource", m_.input.k_pointsource)) {
                log_.printf("%s", err);
                log_.printf("Wrong first indexes");
                stop(ExitCode::Input);
            }
            if (!ok("G 4", "i_pointsource", m_.input.i2_pointsource) ||
                !ok("G 4", "j_pointsource", m_.input.j2_pointsource) ||
                !ok("G 4", "k_pointsource", m_.input.k2_pointsource)) {
                log_.printf("%s", err);
                log_.printf("Wrong second indexes");
                stop(ExitCode::Input);
            }
            if (m_.input.i_pointsource > m_.input.i2_pointsource ||
                m_.input.j_pointsource > m_.input.j2_pointsource ||
                m_.input.k_pointsource > m_.input.k2_pointsource) {
                log_.printf("%s", err);
                log_.printf("Wrong match beween indexes");
                stop(ExitCode::Input);
            }
            pointSourceIndex(err, m_.input.i2_pointsource, X);
            pointSourceIndex(err, m_.input.j2_pointsource, Y);
            pointSourceIndex(err, m_.input.k2_pointsource, Z);
            for (int l = 1; l <= m_.grid.lnumber; ++l) field(m_.input.pointsource[l], err);
            return;
        }
        case 6:
            m_.flow.surfaceReferenceGiven = true;
            if (group("Input error for G 6 in control\n", m_.input.iSurf, m_.input.jSurf,
                      m_.input.kSurf, m_.input.RelaxSurface, m_.input.ConvSurface))
                s_.skipSpace();
            if (m_.input.ConvSurface >= 100) m_.input.ConvSurface = 100;
            if (m_.input.ConvSurface <= 0.0001) m_.input.ConvSurface = 0.0001;
            return;
        case 7: {
            const char* err = "Input error for G 7 in control\n";
            if (m_.input.IONo >= 19) {
                log_.printf("%s", err);
                log_.printf("Data sets must not exceed 19\n");
                stop(ExitCode::Input);
            }
            IORecord& r = m_.input.IO[++m_.input.IONo];
            if (group(err, r.type, r.side, r.a1, r.a2, r.b1, r.b2, r.paralell, r.update))
                group(err, r.discharge, r.cx, r.cy, r.cz);
            return;
        }
        case 8: {
            const char* err = "Input error for G 8 in control\n";
            if (m_.input.MInitNo >= 19) {
                log_.printf("Increase array for G 8 and recompile\n");
                stop(ExitCode::Limits);
            }
            MInitRecord& r = m_.input.MInit[++m_.input.MInitNo];
            if (group(err, r.i1, r.i2, r.j1, r.j2, r.k1, r.k2, r.u, r.v, r.w)) s_.skipSpace();
            return;
        }
        case 9:
            countsUsed_ = true;
            field(m_.input.SpecEnergy, "Error for G 9 in control\n");
            if (!ok("G 9", "SpecEnergy", m_.input.SpecEnergy)) fail("Error for G 9 in control\n");
            return;
        case 10: {
            const char* err = "Input error for G 10 in control\n";
            countsUsed_ = true;
            if (m_.input.VolSourceNo >= 19) {
                log_.printf("%s", err);
                log_.printf("Data sets must not exceed 19\n");
                stop(ExitCode::Input);
            }
            VolSourceRecord& r = m_.input.VolSource[++m_.input.VolSourceNo];
            group(err, r.i1, r.i2, r.j1, r.j2, r.k1, r.k2, r.coefficient);
            const char* first = "i1, j1, k1";
            if (!(r.i2 <= X + 1 && r.j2 <= Y + 1 && r.k2 <= Z + 1 && ok("G 10", first, r.i1) &&
                  ok("G 10", first, r.j1) && ok("G 10", first, r.k1)))
                fail(err);
            return;
        }
        default:
            return;
    }
}

void ControlReader::readK(int n) {
    char c = 0;
    switch (n) {
        case 1:
            group("Input error for K 1 in control\n", m_.input.iterGlobalMax, m_.input.IterSurface);
            return;
        case 2: {
            const char* err = "Input error for K 2 in control\n";
            group(err, m_.input.FlagWall, m_.input.FlagRoof);
            if (!ok("K 2", "FlagWall", m_.input.FlagWall) ||
                !ok("K 2", "FlagRoof", m_.input.FlagRoof))
                fail(err);
            return;
        }
        case 3: {
            const char* err = "Input error for K 3 in control\n";
            for (int e = 1; e <= 6; ++e) {
                field(m_.input.relax[e], err);
                if (!ok("K 3", "relax[1..6]", m_.input.relax[e])) fail(err);
            }
            return;
        }
        case 4:
        case 5:
        case 6:
        case 7: {
            static const char* const errs[] = {
                "Input error for K 4 in control\n", "Input error for K 5 in control\n",
                "Input error for K 6 in control\n", "Input error for K 7 in control\n"};
            static const char* const sets[] = {"K 4", "K 5", "K 6", "K 7"};
            static const char* const names[] = {"sweeps[1..6]", "blockcorr[1..6]", "sou[1..6]",
                                                "corr[1..6]"};
            int* table[] = {m_.input.sweeps, m_.input.blockcorr, m_.input.sou, m_.input.corr};
            for (int e = 1; e <= 6; ++e) {
                field(table[n - 4][e], errs[n - 4]);
                if (!ok(sets[n - 4], names[n - 4], table[n - 4][e])) fail(errs[n - 4]);
            }
            return;
        }
        case 8:
            if (s_.readChar(c) == Scan::Ok) m_.input.conti = c;
            return;
        case 9:
            if (s_.readChar(c) == Scan::Ok) m_.input.simple = c;
            return;
        case 10:
            if (s_.readChar(c) == Scan::Ok) m_.input.lcray = c;
            return;
        case 12: {
            // Fast pressure coupling: on/off, then optionally the relative
            // tolerances of p' and of the other equations, the pressure
            // relaxation, that of k and epsilon and that of u, v and w.
            const char* err = "Input error for K 12 in control\n";
            group(err, m_.input.FlagFastCoupling, m_.input.FastTolPressure,
                  m_.input.FastTolMomentum, m_.input.FastRelaxPressure,
                  m_.input.FastRelaxTurbulence, m_.input.FastRelaxMomentum);
            if (!ok("K 12", "FlagFastCoupling", m_.input.FlagFastCoupling) ||
                !ok("K 12", "FastTolPressure", m_.input.FastTolPressure) ||
                !ok("K 12", "FastTolMomentum", m_.input.FastTolMomentum) ||
                !ok("K 12", "FastRelaxPressure", m_.input.FastRelaxPressure) ||
                !ok("K 12", "FastRelaxTurbulence", m_.input.FastRelaxTurbulence) ||
                !ok("K 12", "FastRelaxMomentum", m_.input.FastRelaxMomentum))
                fail(err);
            return;
        }
        default:
            return;
    }
}

void ControlReader::readP(int n) {
    char c = 0;
    switch (n) {
        case 2:
            group("Input error for P 2 in control\n", m_.input.xscale, m_.input.yscale,
                  m_.input.zscale, m_.input.movex, m_.input.movey);
            return;
        case 3: {
            const char* err = "Input error for P 3 in control\n";
            countsUsed_ = true;
            group(err, m_.input.xnode, m_.input.ynode, m_.input.znode, m_.input.lnode);
            if (!ok("P 3", "xnode", m_.input.xnode) || !ok("P 3", "ynode", m_.input.ynode) ||
                !ok("P 3", "znode", m_.input.znode) || !ok("P 3", "lnode", m_.input.lnode))
                fail(err);
            return;
        }
        case 4:
            if (s_.readChar(c) != Scan::Ok) return;
            m_.input.graph = c;
            group("Input error for P 4 in control\n", m_.input.vgscale, m_.input.cgscale,
                  m_.input.dgscale, m_.input.kgscale);
            return;
        case 7:
            if (s_.readChar(c) == Scan::Ok) m_.input.VerHorPar = c;
            return;
        default:
            return;
    }
}

void ControlReader::readW(int n) {
    switch (n) {
        case 1: {
            const char* err = "Input error for W 1 in control\n";
            group(err, m_.input.manning, m_.input.discharge, m_.input.level);
            if (!ok("W 1", "manning", m_.input.manning) ||
                !ok("W 1", "discharge", m_.input.discharge) || !ok("W 1", "level", m_.input.level))
                fail(err);
            return;
        }
        case 2: {
            const char* err = "Input error for W 2 in control\n";
            countsUsed_ = true;
            int count = m_.input.initnumber;
            field(count, err);
            // initarray holds the entries 1..299.
            if (!ok("W 2", "initnumber", count)) {
                log_.printf("%s", err);
                log_.printf("W 2 gives %d cross-sections, at most 299 can be given\n", count);
                stop(ExitCode::Input);
            }
            m_.input.initnumber = count;
            for (int e = 1; e <= count; ++e) {
                field(m_.input.initarray[e], err);
                if (!ok("W 2", "initarray[1..initnumber]", m_.input.initarray[e]) ||
                    (e > 1 && m_.input.initarray[e] < m_.input.initarray[e - 1]))
                    fail(err);
            }
            return;
        }
        case 3: {
            const char* err = "Input error for W 3 in control\n";
            countsUsed_ = true;
            int count = m_.input.MBNo;
            field(count, err);
            if (!ok("W 3", "MBNo", count)) fail(err);
            m_.input.MBNo = count;
            for (int b = 1; b <= count; ++b) {
                group(err, m_.input.MBSkjot[b], m_.input.MBStart[b]);
                if (!ok("W 3", "MBSkjot[b]", m_.input.MBSkjot[b]) ||
                    !ok("W 3", "MBStart[b]", m_.input.MBStart[b]))
                    fail(err);
            }
            return;
        }
        case 4: {
            const char* err = "Input error for W 4 in control\n";
            countsUsed_ = true;
            if (m_.input.MWallNo >= 29) {
                log_.printf("%s", err);
                log_.printf("MWallNo = %d, too large\n", m_.input.MWallNo + 1);
                stop(ExitCode::Input);
            }
            const int no = ++m_.input.MWallNo;
            int* w = m_.input.MWall[no];
            group(err, w[MW_DIR], w[MW_POSNEG], w[MW_NODE], w[MW_A1], w[MW_A2], w[MW_B1], w[MW_B2]);
            const int dir = w[MW_DIR];
            if (!ok("W 4", "dir", dir)) {
                log_.printf("%s", err);
                log_.printf("MWall(%d).dir = %d\n", no, dir);
                stop(ExitCode::Input);
            }
            if (!ok("W 4", "posneg", w[MW_POSNEG])) {
                log_.printf("%s", err);
                log_.printf("MWall(%d).posneg = %d\n", no, w[MW_POSNEG]);
                stop(ExitCode::Input);
            }
            const char* range = "a1, a2, b1, b2";
            if (!ok("W 4", range, w[MW_A1]) || !ok("W 4", range, w[MW_B1]) || w[MW_A2] < w[MW_A1] ||
                w[MW_B2] < w[MW_B1]) {
                log_.printf("%s", err);
                log_.printf("A-MWall(%d)\n", no);
                stop(ExitCode::Input);
            }
            const int nodeMax = dir == 1   ? m_.grid.xnumber
                                : dir == 2 ? m_.grid.ynumber
                                           : m_.grid.znumber;
            if (!ok("W 4", "node", w[MW_NODE]) || w[MW_NODE] > nodeMax) {
                log_.printf("%s", err);
                log_.printf("A-MWall(%d).node = %d\n", no, w[MW_NODE]);
                stop(ExitCode::Input);
            }
            const int aMax = dir == 1 ? m_.grid.ynumber : m_.grid.xnumber;
            const int bMax = dir == 3 ? m_.grid.ynumber : m_.grid.znumber;
            if (w[MW_A2] > aMax || w[MW_B2] > bMax) {
                log_.printf("%s", err);
                log_.printf("B-MWall(%d)\n", no);
                stop(ExitCode::Input);
            }
            return;
        }
        default:
            return;
    }
}

void ControlReader::readI() {
    const char* err = "Input error for I in control\n";
    countsUsed_ = true;
    field(classI_, err);
    if (!ok("I", "class", classI_)) fail(err);
    double& load = m_.input.inflow[classI_];
    if (field(load, err) == Scan::Ok) s_.skipSpace();
    // A load in kg/s; the start-up scales the entrance profile by it, and a
    // load far beyond any river's overflows the concentrations.
    if (!ok("I", "inflow[l]", load)) {
        log_.printf(
            "Input error for I in control: inflow load of grain class %d is %.9g kg/s, "
            "more than 1e6 kg/s\n",
            classI_, load);
        stop(ExitCode::Input);
    }
}

void ControlReader::readN() {
    const char* err = "Input error for N in control\n";
    group(err, sampleN_, classN_);
    if (!ok("N", "sample", sampleN_) || !ok("N", "class", classN_)) fail(err);
    double& v = m_.input.SedimentSample[sampleN_][classN_];
    field(v, err);
    if (!ok("N", "SedimentSample[n][l]", v)) {
        log_.printf(
            "Input error for N in control: bed sample %d, grain class %d: fraction %.9g "
            "lies outside 0 to 1\n",
            sampleN_, classN_, v);
        stop(ExitCode::Input);
    }
}

void ControlReader::readS() {
    const char* err = "Input error for S in control\n";
    countsUsed_ = true;
    field(classS_, err);
    if (!ok("S", "class", classS_)) fail(err);
    const int l = classS_;
    group(err, m_.input.gsize[l], m_.input.fallvelo[l]);
    // The bed-concentration formulas divide by the grain size (through the
    // dimensionless grain size and the critical bed shear), and a class that
    // does not settle (fall velocity 0) never reaches the bed.
    if (!ok("S", "gsize[l]", m_.input.gsize[l]) || !ok("S", "fallvelo[l]", m_.input.fallvelo[l])) {
        log_.printf(
            "Input error for S in control: grain class %d has grain size %.9g m and fall "
            "velocity %.9g m/s; each must be above 0 and at most 1e6\n",
            l, m_.input.gsize[l], m_.input.fallvelo[l]);
        stop(ExitCode::Input);
    }
    classGiven_[l] = true;
}

void ControlReader::checkGrainClasses() {
    for (int l = 1; l <= m_.grid.lnumber; ++l)
        if (!classGiven_[l]) {
            log_.printf("Input error for S in control: no S data set for grain class %d\n", l);
            stop(ExitCode::Input);
        }
}

// The fractions of a bed sample over the classes 1..lnumber sum to 1, or to 0
// for a bare bed that gives nothing. Fractions read from a table with a few
// decimals may miss 1 slightly; a sum within 1 % of 1 is scaled to 1 (in the
// sample and in every column that got it), anything else is a mistake in the
// control file.
void ControlReader::checkBedSamples() {
    constexpr double kExact = 1e-6;     // taken as it is
    constexpr double kScaled = 0.01;    // scaled to 1 with a warning
    constexpr double kWritten = 1e-12;  // lets 0.99 and 1.01 as written pass
    for (int n = 0; n < 20; ++n) {
        if (!sampleGiven_[n]) continue;
        double* f = m_.input.SedimentSample[n];
        double sum = 0.0;
        for (int l = 1; l <= m_.grid.lnumber; ++l) sum += f[l];
        const double off = std::fabs(sum - 1.0);
        if (sum == 0.0 || off <= kExact) continue;
        if (off > kScaled + kWritten) {
            log_.printf(
                "Input error for N in control: bed sample %d: fractions sum to "
                "%.9g, not 1\n",
                n, sum);
            stop(ExitCode::Input);
        }
        log_.printf("Warning: bed sample %d: fractions sum to %.9g; normalised to 1\n", n, sum);
        for (int l = 1; l <= m_.grid.lnumber; ++l) f[l] /= sum;
        // Columns of sample 0 that no B data set reached hold zero fractions
        // and stay so.
        for (int i = 0; i <= m_.grid.xnumber + 1; ++i)
            for (int j = 0; j <= m_.grid.ynumber + 1; ++j) {
                if (m_.sediment.intBedSediment(i, j) != n) continue;
                double* g = m_.sediment.bedgrain.ptr(i, j);
                for (int l = 1; l <= m_.grid.lnumber; ++l) g[l] /= sum;
            }
    }
}

void ControlReader::readT() {
    // The title goes into Title[1..]: up to the first control character or
    // 29 characters, the last place taken then gets a blank. Title[0] stays
    // zero. A later title replaces an earlier one as a whole.
    std::memset(m_.input.Title + 1, 0, sizeof m_.input.Title - 1);
    int n = 1;
    for (;;) {
        const int c = s_.get();
        if (c == Scanner::kEnd || c < 32 || c == 127) break;
        m_.input.Title[n] = static_cast<char>(c);
        if (n == 29) break;
        ++n;
    }
    m_.input.Title[n] = ' ';
}

void ControlReader::readB() {
    const char* err = "Input error for B in control\n";
    group(err, sampleB_, i1B_, i2B_, j1B_, j2B_);
    if (!ok("B", "sample", sampleB_)) fail(err);
    int i1 = i1B_, i2 = i2B_, j1 = j1B_, j2 = j2B_;
    if (sampleB_ == 0) {
        // Sample 0 covers the whole bed.
        i1 = 2;
        i2 = m_.grid.xnumber;
        j1 = 2;
        j2 = m_.grid.ynumber;
    }
    if (!(i1 <= m_.grid.xnumber && i2 >= 2 && j1 <= m_.grid.ynumber && j2 >= 2 && i1 <= i2 &&
          j1 <= j2))
        fail(err);
    if (!ok("B", "i1, i2", i1) || !ok("B", "j1, j2", j1) || !ok("B", "i1, i2", i2) ||
        !ok("B", "j1, j2", j2)) {
        log_.printf("%s", err);
        log_.printf("B range i = %d..%d, j = %d..%d lies outside the grid\n", i1, i2, j1, j2);
        stop(ExitCode::Input);
    }
    for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j) {
            double* g = m_.sediment.bedgrain.ptr(i, j);
            for (int l = 1; l <= m_.grid.lnumber; ++l) g[l] = m_.input.SedimentSample[sampleB_][l];
            m_.sediment.intBedSediment(i, j) = sampleB_;
        }
    sampleGiven_[sampleB_] = true;
}

// The bytes of "control"; false, with the status message, when it cannot be
// opened.
bool loadControl(Model& m, std::string& text) {
    Scanner file;
    if (!loadInputFile(m, file, "control", kControlFileLimit, "a control file may hold")) {
        m.runtime.mc_message.set("cannot open file 'control' ");
        return false;
    }
    text.clear();
    text.reserve(file.size());
    for (int c; (c = file.get()) != Scanner::kEnd;) text.push_back(static_cast<char>(c));
    return true;
}

}  // namespace

int kread(Model& m, std::vector<ControlSpan>* spans) {
    std::string text;
    if (!loadControl(m, text)) return 1;
    LogFile log(m, "cannot open file 'boogie' ", LogFile::Mode::Truncate);
    if (!log) return 1;
    m.runtime.mc_message.set(" Reading data file    ");
    m.runtime.mc_program.set(" In kread         ");
    log.printf(" Multi-block version of TARNO \n");
    log.printf(" In kread \n\n");

    setDefaults(m);
    applyDefaults(m);

    {
        ControlReader first(m, log, std::move(text), spans);
        first.firstPass();
        first.checkGrainClasses();
        // Without G 1 there is no grid to size the arrays by.
        if (m.grid.xnumber < 4 || m.grid.ynumber < 4 || m.grid.znumber < 4) {
            log.printf("Input error for G 1 in control\n");
            log.printf("G 1 is missing\n%s", first.f2Note().c_str());
            fatal(log, ExitCode::Input);
        }
    }

    log.printf("In kvtio1: IONo = %d\n", m.input.IONo);
    log.close();
    if (m.input.IONo > 0) checkIO(m);

    if (tnalloc(m) != 0) {
        fatal(m, ExitCode::OutOfMemory, "Could not allocate enough memory\n");
    }

    LogFile log2(m);
    if (!log2) return 1;
    if (m.input.IONo < 0) {
        log2.printf("Input error for G 7 in control\n");
        log2.printf("Error = %d\n", m.input.IONo);
        fatal(log2, ExitCode::Geometry);
    }
    if (std::fabs(m.input.ArtDiff) > 1e-20)
        log2.printf("Warning: using artificial viscosity of %e\n", m.input.ArtDiff);

    for (int i = 0; i <= m.grid.xnumber; ++i) m.grid.ISkjotMB(i) = 0;
    for (int b = 1; b <= m.input.MBNo; ++b) m.grid.ISkjotMB(m.input.MBSkjot[b]) = 1;

    // Second pass: the bed samples, now that bedgrain exists.
    {
        if (!loadControl(m, text)) return 1;
        ControlReader second(m, log2, std::move(text), spans);
        second.secondPass();
        second.checkBedSamples();
    }

    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 1; j <= m.grid.ynumber + 1; ++j) {
            m.sediment.bedshear(i, j) = -2.0;
            m.grid.MutBlock(i, j) = 1;
        }

    if (!readKoordina(m, log2)) return 1;

    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j)
            if (m.grid.zval(i, j, 2) < 0) {
                log2.printf(
                    "Error, negative levels for i = %d j = %d\nThe node's first level above "
                    "the bed lies at %g m; koordina needs levels of at least 0. Shift the "
                    "levels of the whole grid up by the same amount, or make the grid with "
                    "'tarno grid ... --datum auto', which does so\n",
                    i, j, m.grid.zval(i, j, 2));
                fatal(log2, ExitCode::Input);
            }
    log2.close();

    // The plan coordinates of every level start as those of the grid file,
    // so that they stay sound where an XCYC file is missing or short.
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 1; j <= m.grid.ynumber; ++j) {
            double* xc = m.grid.Xc.ptr(i, j);
            double* yc = m.grid.Yc.ptr(i, j);
            for (int k = 1; k <= m.grid.znumber; ++k) {
                xc[k] = m.grid.xval(i, j);
                yc[k] = m.grid.yval(i, j);
            }
        }
    if (m.input.FlagXCYC == 1) ReadXCYC(m);
    // The profile points are read against the grid now: a file that gives
    // none would otherwise be found only when the computation has ended,
    // and its field would be written nowhere.
    checkInterpol(m);
    m.runtime.mc_message.set(" Have read data file    ");
    return 0;
}

}  // namespace tarno
