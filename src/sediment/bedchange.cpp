// Moves the grid nodes by the bed movement of the morphology, keeps the
// history of the moves in "loggfil", and replays an earlier history from
// "loggfil.pre" when a model starts.

#include <cmath>
#include <cstdio>

#include "geometry/geometry.h"
#include "model/log.h"
#include "model/scanner.h"
#include "sediment/sediment.h"

namespace tarno {

namespace {

// Moves every interior node by the weighted mean of the movement of its four
// bed columns (sign +1 raises by the stored movement, -1 undoes it) and
// spreads the levels of the node column between the new bed and the surface
// by the vertical distribution. The columns are weighted by 1/sqrt of their
// plan area: it does not change when nodes move vertically, so a move and its
// undo, and a history replayed in one go, use the very same weights.
void moveNodes(Model& m, double sign) {
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    for (int i = 2; i <= X - 1; ++i)
        for (int j = 2; j <= Y - 1; ++j) {
            const int ci[4] = {i, i + 1, i + 1, i};
            const int cj[4] = {j, j, j + 1, j + 1};
            double sw = 0.0, swd = 0.0;
            int open = 1;
            for (int n = 0; n < 4; ++n) {
                const double w = 1.0 / std::sqrt(m.m_armap(ci[n], cj[n]));
                sw += w;
                swd += w * m.bedlevchange(ci[n], cj[n], 0);
                open *= m.kblok(ci[n], cj[n]);
            }
            double d = swd / sw;
            // A node on the border of an outblocked region stays put.
            if (!m.FlagBlockBorder) d *= open;
            double* z = m.zval.ptr(i, j);
            const double top = z[Z];
            const double zb = z[1] + sign * d;
            for (int k = 1; k <= Z; ++k) z[k] = zb + (top - zb) * m.zdistrib[k] * 0.01;
        }
}

// Skips blanks up to the next field of the current line; false at the line
// end or the end of the input, where the field is missing.
bool toField(Scanner& sc) {
    for (;;) {
        const int c = sc.peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            sc.get();
            continue;
        }
        return c != '\n' && c != Scanner::kEnd;
    }
}

bool lineInt(Scanner& sc, int& v) {
    return toField(sc) && sc.readInt(v) == Scan::Ok;
}
bool lineDouble(Scanner& sc, double& v) {
    return toField(sc) && sc.readDouble(v) == Scan::Ok;
}

// One record "a i j move fractions..." behind its letter. A record of a
// column outside the interior is read and dropped; a number that cannot be
// read ends the record, and the rest of its line is skipped.
void readRecord(Model& m, Scanner& sc) {
    int i = 0, j = 0;
    double v = 0.0;
    if (lineInt(sc, i) && lineInt(sc, j) && lineDouble(sc, v)) {
        const bool inside = i >= 2 && i <= m.xnumber && j >= 2 && j <= m.ynumber;
        if (inside) m.bedlevchange(i, j, 0) = v;
        for (int l = 1; l <= m.lnumber; ++l) {
            if (!lineDouble(sc, v)) break;
            if (inside) m.bedgrain(i, j, l) = v;
        }
    }
    sc.skipLine();
    sc.skipSpace();
}

}  // namespace

void bedchange(Model& m) {
    const int X = m.xnumber, Y = m.ynumber, L = m.lnumber;
    moveNodes(m, 1.0);
    std::FILE* fp = std::fopen(m.path("loggfil").c_str(), "a");
    const bool logged = fp != nullptr;
    if (logged) {
        std::fprintf(fp, "T  %lf \n\n", m.stime);
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                std::fprintf(fp, "a %4d %4d %9.6f ", i, j, m.bedlevchange(i, j, 0));
                for (int l = 1; l <= L; ++l) std::fprintf(fp, "%5.3f ", m.bedgrain(i, j, l));
                std::fprintf(fp, "\n");
            }
        std::fprintf(fp, "\n\n");
        std::fclose(fp);
    }
    // Without the log the history misses this move, but the grid has moved
    // and its geometry must follow all the same; the message comes last so
    // that the geometry's status lines do not hide it.
    metric(m);
    smetric(m);
    if (!logged) {
        m.mc_message.set("cannot open file 'loggfil' ");
        show(m);
    }
}

void nbedchange(Model& m) {
    moveNodes(m, -1.0);
    metric(m);
    smetric(m);
}

void bed_logg(Model& m) {
    LogFile log(m);
    if (!log) {
        show(m);
        return;
    }
    Scanner sc;
    if (!sc.load(m.path("loggfil.pre"))) {
        m.mc_message.set("cannot open file 'loggfil.pre' ");
        log.printf("\nNo loggfile observed\n\n");
        log.close();
        show(m);
        return;
    }
    const long maxRecords = 2L * m.xnumber * m.ynumber - 1;
    int c = 0;  // the character last read
    for (int attempt = 0; attempt < 499; ++attempt) {
        if (c != 'T') {
            c = sc.get();
            if (c == Scanner::kEnd) break;
            if (c != 'T') continue;
        }
        // Block header "T  time": a time that cannot be read keeps the
        // earlier one; the records of the block still count.
        double t = 0.0;
        if (lineDouble(sc, t)) m.stime = t;
        sc.skipLine();
        sc.skipSpace();
        log.printf("\nLoggfile, time = %lf \n\n", m.stime);
        c = 0;
        for (long rec = 0; rec < maxRecords; ++rec) {
            c = sc.get();
            if (c == 'a')
                readRecord(m, sc);
            else if (c == 'T' || c == Scanner::kEnd)
                break;
        }
        moveNodes(m, 1.0);
    }
    log.close();
}

}  // namespace tarno
