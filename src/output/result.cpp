// The result file "result": the flow field written after a computation and
// read back to restart or to skip it. With a file "interpol" present, the
// writer gives vertical profiles at the points listed there instead.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "input/optionalfiles.h"
#include "model/atomicfile.h"
#include "model/log.h"
#include "model/scanner.h"
#include "output/output.h"

namespace tarno {

namespace {

// Reads at most maxBytes of a file into text; longer is set when the file
// holds more. False when the file cannot be opened for reading.
bool loadPrefix(const std::string& path, std::size_t maxBytes, std::string& text, bool& longer) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.clear();
    longer = false;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (text.size() + got > maxBytes) {
            text.append(buf, maxBytes - text.size());
            longer = true;
            break;
        }
        text.append(buf, got);
    }
    return true;
}

void finish(Model& m) {
    m.mc_message.set("have written result file  ");
    show(m);
    m.gFlagWriteR = 0;
}

// The earlier file stays when the new one cannot be written completely; the
// message line says so in the words of a failed open.
bool writeResult(Model& m) {
    const bool ok = writeFileAtomically(m, "result", [&m](std::FILE* fp) {
        std::fprintf(fp, "Resultat fra TARN - flow, iter = %ld\n", m.Iter);
        std::fprintf(fp, "Residualer: %lf %lf %lf %lf %lf %lf\n", m.MaxResidual[1],
                     m.MaxResidual[2], m.MaxResidual[3], m.MaxResidual[4], m.MaxResidual[5],
                     m.MaxResidual[6]);
        std::fprintf(fp, "C %d %d %d\n", m.xnumber, m.ynumber, m.znumber);
        std::fprintf(fp, " i  j  k    u    v    w    k   e   f1   f2   f3   p\n");
        for (int i = 1; i <= m.xnumber + 1; ++i)
            for (int j = 1; j <= m.ynumber + 1; ++j)
                for (int k = 1; k <= m.znumber + 1; ++k) {
                    std::fprintf(fp, "D %2d %2d %2d %14.8e %14.8e %14.8e", i, j, k, m.xvel(i, j, k),
                                 m.yvel(i, j, k), m.zvel(i, j, k));
                    std::fprintf(fp, " %14.8e %14.8e %14.8e", m.kinen(i, j, k), m.epsilon(i, j, k),
                                 m.flow1(i, j, k));
                    std::fprintf(fp, " %14.8e %14.8e %14.8e\n", m.flow2(i, j, k), m.flow3(i, j, k),
                                 m.Pres(i, j, k));
                }
        return true;
    });
    if (!ok) {
        m.mc_message.set("cannot open file 'result' ");
        return false;
    }
    ++m.resultWrites;
    finish(m);
    return true;
}

// Level of the profile line of index k in node column (i, j): the surface
// and the bed for the boundary layers, the cell centre otherwise.
double profileLevel(const Model& m, int i, int j, int k) {
    if (k == m.znumber + 1) return m.zval(i, j, m.znumber);
    if (k == 1) return m.zval(i, j, 1);
    return 0.5 * (m.zval(i, j, k) + m.zval(i, j, k - 1));
}

void writeProfilePoints(Model& m, const std::vector<double>& xint, const std::vector<double>& yint,
                        std::FILE* fp);

bool writeProfiles(Model& m, const std::vector<ProfilePoint>& points) {
    std::vector<double> xint, yint;
    for (const ProfilePoint& p : points) {
        xint.push_back(p.x);
        yint.push_back(p.y);
    }

    const bool ok = writeFileAtomically(m, "interres", [&](std::FILE* fp) {
        writeProfilePoints(m, xint, yint, fp);
        return true;
    });
    if (!ok) {
        m.mc_message.set("cannot open file 'interres' ");
        return false;
    }
    finish(m);
    return true;
}

void writeProfilePoints(Model& m, const std::vector<double>& xint, const std::vector<double>& yint,
                        std::FILE* fp) {
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    // Concentrations exist once the sediment start-up has put a bed
    // concentration of class 1 into column (2, 2); without classes there is
    // none to show.
    const bool concentration = m.lnumber >= 1 && !(m.conc(2, 2, 0, 1) < 1e-6);

    for (std::size_t p = 0; p < xint.size(); ++p) {
        const double x = xint[p], y = yint[p];
        double best = 10000.0;
        int ni = 0, nj = 0;
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j) {
                const double dx = m.xval(i, j) - x, dy = m.yval(i, j) - y;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d < best) {
                    best = d;
                    ni = i;
                    nj = j;
                }
            }
        // No node within reach, or the node lies on the boundary lines.
        if (ni == 0 || !(1 < ni && ni < X && 1 < nj && nj < Y)) continue;

        // Inverse-distance weights of the four cells around the node.
        const int ci[4] = {ni, ni + 1, ni, ni + 1};
        const int cj[4] = {nj, nj, nj + 1, nj + 1};
        double w[4], wsum = 0.0;
        for (int c = 0; c < 4; ++c) {
            const int a = ci[c], b = cj[c];
            const double xc =
                0.25 * (m.xval(a - 1, b - 1) + m.xval(a, b - 1) + m.xval(a - 1, b) + m.xval(a, b));
            const double yc =
                0.25 * (m.yval(a - 1, b - 1) + m.yval(a, b - 1) + m.yval(a - 1, b) + m.yval(a, b));
            w[c] = 1.0 / (std::sqrt((xc - x) * (xc - x) + (yc - y) * (yc - y)) + 1e-6);
            wsum += w[c];
        }
        auto weighted = [&](auto value) {
            double v = 0.0;
            for (int c = 0; c < 4; ++c) v += w[c] * value(ci[c], cj[c]);
            return v / wsum;
        };

        if (!concentration) {
            std::fprintf(fp, "M %lf %lf\n", x, y);
            for (int k = Z + 1; k >= 1; --k)
                std::fprintf(fp, "%lf %lf %lf %lf\n", profileLevel(m, ni, nj, k),
                             weighted([&](int a, int b) { return m.xvel(a, b, k); }),
                             weighted([&](int a, int b) { return m.yvel(a, b, k); }),
                             weighted([&](int a, int b) { return m.zvel(a, b, k); }));
        } else {
            for (int l = 0; l <= m.lnumber; ++l) {
                std::fprintf(fp, "C %lf %lf, size = %d\n", x, y, l);
                for (int k = Z + 1; k >= 1; --k)
                    std::fprintf(fp, "%lf %lf\n", profileLevel(m, ni, nj, k),
                                 weighted([&](int a, int b) { return m.conc(a, b, k, l); }));
            }
        }
    }
}

// The indices of a record, scanned as "%d" each in turn.
enum class Indices {
    Ok,
    Outside,     // a number too large for any index
    NoRecord,    // the letter is not followed by a number: running text
    Incomplete,  // the record breaks off after its first index
};

Indices scanIndices(Scanner& s, int* v, int n) {
    for (int q = 0; q < n; ++q) {
        const Scan r = s.readInt(v[q]);
        if (r == Scan::Range) return Indices::Outside;
        if (r != Scan::Ok) return q == 0 ? Indices::NoRecord : Indices::Incomplete;
    }
    return Indices::Ok;
}

bool scanDoubles(Scanner& s, double* v, int n) {
    for (int q = 0; q < n; ++q)
        if (s.readDouble(v[q]) != Scan::Ok) return false;
    return true;
}

}  // namespace

namespace {

// The fields of cells 1..N+1 as a result file gives them, gathered before any
// of them reaches the model: a file that is refused leaves the model as it was.
struct StagedField {
    int X, Y, Z;
    std::vector<double> values;                                 // per cell: u v w k eps f1 f2 f3 p
    std::vector<char> recorded;                                 // 1 where a record set the cell
    std::vector<std::pair<std::pair<int, int>, double>> shear;  // S records in order

    explicit StagedField(const Model& m)
        : X(m.xnumber),
          Y(m.ynumber),
          Z(m.znumber),
          values(static_cast<std::size_t>(X + 1) * (Y + 1) * (Z + 1) * 9),
          recorded(static_cast<std::size_t>(X + 1) * (Y + 1) * (Z + 1), 0) {
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k) {
                    double* v = cell(i, j, k);
                    v[0] = m.xvel(i, j, k);
                    v[1] = m.yvel(i, j, k);
                    v[2] = m.zvel(i, j, k);
                    v[3] = m.kinen(i, j, k);
                    v[4] = m.epsilon(i, j, k);
                    v[5] = m.flow1(i, j, k);
                    v[6] = m.flow2(i, j, k);
                    v[7] = m.flow3(i, j, k);
                    v[8] = m.Pres(i, j, k);
                }
    }
    std::size_t index(int i, int j, int k) const {
        return (static_cast<std::size_t>(i - 1) * (Y + 1) + (j - 1)) * (Z + 1) + (k - 1);
    }
    double* cell(int i, int j, int k) { return &values[index(i, j, k) * 9]; }

    // Values of a cell record in the order of its letter: A u v w p k eps,
    // B u v w k eps f1 f2 f3, D and E u v w k eps f1 f2 f3 p.
    void set(int letter, int i, int j, int k, const double* v) {
        double* c = cell(i, j, k);
        c[0] = v[0];
        c[1] = v[1];
        c[2] = v[2];
        if (letter == 'A') {
            c[8] = v[3];
            c[3] = v[4];
            c[4] = v[5];
        } else {
            c[3] = v[3];
            c[4] = v[4];
            c[5] = v[5];
            c[6] = v[6];
            c[7] = v[7];
            if (letter != 'B') c[8] = v[8];
        }
        recorded[index(i, j, k)] = 1;
    }

    long long recordedCells() const {
        long long n = 0;
        for (char r : recorded) n += r;
        return n;
    }

    // The first cell (lowest i, then j, then k) that no record set.
    bool firstMissing(int& mi, int& mj, int& mk) const {
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k)
                    if (!recorded[index(i, j, k)]) {
                        mi = i;
                        mj = j;
                        mk = k;
                        return true;
                    }
        return false;
    }

    // Every record also sets the kinematic eddy viscosity from its k and
    // epsilon; cells no record touched keep theirs.
    void apply(Model& m) {
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j)
                for (int k = 1; k <= Z + 1; ++k) {
                    const double* v = cell(i, j, k);
                    m.xvel(i, j, k) = v[0];
                    m.yvel(i, j, k) = v[1];
                    m.zvel(i, j, k) = v[2];
                    m.kinen(i, j, k) = v[3];
                    m.epsilon(i, j, k) = v[4];
                    m.flow1(i, j, k) = v[5];
                    m.flow2(i, j, k) = v[6];
                    m.flow3(i, j, k) = v[7];
                    m.Pres(i, j, k) = v[8];
                    if (recorded[index(i, j, k)])
                        m.diff(i, j, k) = 0.09 * v[3] * v[3] / (v[4] * m.Schmidt + 1e-20);
                }
        for (const auto& s : shear) m.bedshear(s.first.first, s.first.second) = s.second;
    }
};

bool allFinite(const double* v, int n) {
    for (int q = 0; q < n; ++q)
        if (!std::isfinite(v[q])) return false;
    return true;
}

}  // namespace

bool sprintflow(Model& m) {
    if (const std::optional<std::vector<ProfilePoint>> points = readInterpol(m))
        return writeProfiles(m, *points);
    return writeResult(m);
}

bool readres(Model& m) {
    LogFile log(m);
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    const long long cells = (X + 1LL) * (Y + 1LL) * (Z + 1LL);
    // A file written by the program holds some 160 bytes per cell; one far
    // longer than that belongs to no grid of these dimensions.
    const std::size_t maxBytes =
        static_cast<std::size_t>(1000LL * (X + 2LL) * (Y + 2LL) * (Z + 2LL) + 1000000LL);

    // Ends the read without touching the model: the reason goes to the
    // message line, the log and the run's outcome.
    auto refuse = [&](const std::string& why) {
        m.mc_message.set(" Error in reading result file");
        log.printf(" Error in reading result file: %s\n", why.c_str());
        log.close();
        show(m);
        m.outcome.fail(ExitCode::ResultRefused, "result file refused: " + why);
        return false;
    };

    std::string text;
    bool longer = false;
    if (!loadPrefix(m.path("result"), maxBytes, text, longer)) {
        m.mc_message.set("cannot open file 'result' ");
        log.printf(" cannot open file 'result' ");
        log.close();
        show(m);
        m.outcome.fail(ExitCode::ResultRefused, "cannot open file 'result'");
        return false;
    }
    m.mc_program.set(" Readres-reading results ");
    log.printf(" In readres \n\n");
    show(m);
    if (longer)
        return refuse("more than " + std::to_string(maxBytes) + " bytes, too long for this grid");

    Scanner s(std::move(text));
    StagedField staged(m);
    const long long budget = (1LL * X * Y + 1LL * X * Y * Z) * 20;
    long long used = 0, outside = 0, incomplete = 0;
    auto inGrid = [&](int i, int j, int k) {
        return i >= 1 && i <= X + 1 && j >= 1 && j <= Y + 1 && k >= 1 && k <= Z + 1;
    };
    // Counts a record that was there but cannot be used.
    auto skipped = [&](Indices r) {
        if (r == Indices::Outside) ++outside;
        if (r == Indices::Incomplete) ++incomplete;
    };

    while (used < budget) {
        const int c = s.get();
        if (c == Scanner::kEnd) break;
        ++used;
        if (c == 'C') {
            int dims[3];
            const Indices r = scanIndices(s, dims, 3);
            if (r == Indices::NoRecord || r == Indices::Incomplete) continue;
            if (r == Indices::Outside || dims[0] != X || dims[1] != Y || dims[2] != Z) {
                char why[160];
                if (r == Indices::Outside)
                    std::snprintf(why, sizeof why, "its grid dimensions are out of range");
                else
                    std::snprintf(
                        why, sizeof why,
                        "it is of a grid of %d x %d x %d nodes, this one has %d x %d x %d", dims[0],
                        dims[1], dims[2], X, Y, Z);
                return refuse(why);
            }
        } else if (c == 'S') {
            int ij[2];
            double tau = 0.0;
            const Indices r = scanIndices(s, ij, 2);
            if (r != Indices::Ok) {
                skipped(r);
            } else if (!scanDoubles(s, &tau, 1)) {
                ++incomplete;
            } else if (ij[0] < 2 || ij[0] > X || ij[1] < 1 || ij[1] > Y) {
                ++outside;  // column i = 1 takes no bed shear from the file
            } else if (!std::isfinite(tau)) {
                return refuse("bed shear record S " + std::to_string(ij[0]) + " " +
                              std::to_string(ij[1]) + " holds a value that is not finite");
            } else {
                staged.shear.push_back({{ij[0], ij[1]}, tau});
            }
        } else if (c == 'A' || c == 'B' || c == 'D' || c == 'E') {
            const int nValues = c == 'A' ? 6 : c == 'B' ? 8 : 9;
            int idx[3];
            double v[9];
            const Indices r = scanIndices(s, idx, 3);
            if (r != Indices::Ok) {
                skipped(r);
            } else if (!scanDoubles(s, v, nValues)) {
                ++incomplete;
            } else if (!inGrid(idx[0], idx[1], idx[2])) {
                ++outside;
            } else if (!allFinite(v, nValues)) {
                char why[160];
                std::snprintf(why, sizeof why,
                              "record %c %d %d %d holds a value that is not finite", c, idx[0],
                              idx[1], idx[2]);
                return refuse(why);
            } else {
                staged.set(c, idx[0], idx[1], idx[2], v);
            }
        }
    }

    // A field with holes would restart the computation from a mix of two
    // fields: every cell must come from the file.
    int mi = 0, mj = 0, mk = 0;
    if (staged.firstMissing(mi, mj, mk)) {
        char why[200];
        std::snprintf(why, sizeof why,
                      "it gave %lld of %lld cell records; the first missing is cell (%d, %d, %d)",
                      staged.recordedCells(), cells, mi, mj, mk);
        return refuse(why);
    }
    staged.apply(m);

    // Bed shear from the turbulence of the bed cell, tau = rho k C_mu^0.5.
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 2; j <= Y; ++j) m.bedshear(i, j) = 300.0 * m.kinen(i, j, 2);

    if (outside > 0 || incomplete > 0)
        log.printf(
            "Warning: 'result' skipped %lld records with indices outside the grid and %lld "
            "incomplete\n",
            outside, incomplete);
    log.printf("Have read result file\n");
    log.close();
    m.FlagInitialized = 1;
    m.mc_message.set(" Have finished reading 'result'");
    show(m);
    m.gFlagRead = 0;
    return true;
}

}  // namespace tarno
