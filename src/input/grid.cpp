#include "input/grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/optionalfiles.h"
#include "model/alloc.h"
#include "model/scanner.h"

namespace tarno {

namespace {

bool hasOption(const Model& m, char letter) {
    for (int c = 1; c <= 8; ++c)
        if (m.input.options[c] == letter) return true;
    return false;
}

// Node (a) becomes a copy of node (b).
void copyNode(Model& m, int ia, int ja, int ib, int jb) {
    m.grid.xval(ia, ja) = m.grid.xval(ib, jb);
    m.grid.yval(ia, ja) = m.grid.yval(ib, jb);
    for (int k = 1; k <= m.grid.znumber; ++k) m.grid.zval(ia, ja, k) = m.grid.zval(ib, jb, k);
}

// Node (a) becomes the mean of nodes (b) and (c).
void meanNode(Model& m, int ia, int ja, int ib, int jb, int ic, int jc) {
    m.grid.xval(ia, ja) = 0.5 * (m.grid.xval(ib, jb) + m.grid.xval(ic, jc));
    m.grid.yval(ia, ja) = 0.5 * (m.grid.yval(ib, jb) + m.grid.yval(ic, jc));
    for (int k = 1; k <= m.grid.znumber; ++k)
        m.grid.zval(ia, ja, k) = 0.5 * (m.grid.zval(ib, jb, k) + m.grid.zval(ic, jc, k));
}

}  // namespace

bool readKoordina(Model& m, LogFile& log) {
    Scanner s;
    if (!loadInputFile(m, s, "koordina")) {
        m.runtime.mc_message.set("cannot open file 'koordina' ");
        return false;
    }
    const bool openChannel = m.input.FlagRoof == 1;
    const long long X = m.grid.xnumber, Y = m.grid.ynumber;
    const long long maxLines = 5 * X * Y;

    // The working water level: an open channel must carry at least 1 cm of
    // water over every bed node, so a node above it lifts it for the rest of
    // the file.
    double W = m.input.level;
    int counted = 0;
    // Every node must come once: a line lost and another doubled would keep
    // the count right and leave a node at the origin.
    std::vector<char> seen(static_cast<std::size_t>((X + 2) * (Y + 2)), 0);
    int repeatI = 0, repeatJ = 0;
    // The largest node numbers of the file: nodes beyond the counts of G 1
    // would be left out or taken for the boundary layer without a word.
    int fileX = 0, fileY = 0;
    for (long long line = 0; line < maxLines; ++line) {
        s.skipSpace();
        if (s.atEnd()) break;
        int i = 0, j = 0;
        double x = 0, y = 0, zb = 0, roof = 0;
        Scan r = s.readInt(i);
        if (r == Scan::Ok && i >= 500) break;  // the end mark of the file
        if (r == Scan::Ok) r = s.readInt(j);
        if (r == Scan::Ok) r = s.readDouble(x);
        if (r == Scan::Ok) r = s.readDouble(y);
        if (r == Scan::Ok) r = s.readDouble(zb);
        if (r == Scan::Ok && !openChannel) r = s.readDouble(roof);
        if (r == Scan::End) break;
        if (r != Scan::Ok) {
            // A line we cannot make sense of is passed over as a whole.
            s.skipLine();
            continue;
        }
        s.skipSpace();
        if (i >= 1 && j >= 1) {
            fileX = std::max(fileX, i);
            fileY = std::max(fileY, j);
        }
        if (i < 1 || i > X + 1 || j < 1 || j > Y + 1) continue;
        double lifted = W;
        if (openChannel && zb > W - 0.01) lifted = zb + 0.01;
        const double top = openChannel ? lifted : roof;
        // Coordinates near the limits of a double would give no usable levels.
        if (!std::isfinite(top - zb) || !std::isfinite(x) || !std::isfinite(y)) continue;
        W = lifted;
        char& once = seen[static_cast<std::size_t>(i * (Y + 2) + j)];
        if (once && repeatI == 0) {
            repeatI = i;
            repeatJ = j;
        }
        once = 1;
        m.grid.xval(i, j) = x;
        m.grid.yval(i, j) = y;
        double* z = m.grid.zval.ptr(i, j);
        for (int k = 1; k <= m.grid.znumber; ++k)
            z[k] = zb + (top - zb) * m.input.zdistrib[k] * 0.01;
        ++counted;
    }

    const bool optD = hasOption(m, 'D');
    const bool optJ = hasOption(m, 'J');
    // With D or J the file gives every second node line, and the lines the
    // spreading overwrites are not looked at.
    const bool moreAlong = !optD && fileX > m.grid.xnumber;
    const bool moreAcross = !optJ && fileY > m.grid.ynumber;
    if (moreAlong || moreAcross) {
        log.printf(
            "Error in reading koordina file\nG 1 gives %d nodes %s, koordina holds %d: the "
            "nodes beyond would be left out. Give G 1 the counts of the grid file\n",
            moreAcross ? m.grid.ynumber : m.grid.xnumber, moreAcross ? "across (j)" : "along (i)",
            moreAcross ? fileY : fileX);
        const std::string why = log.last();
        log.close();
        tnfree(m);
        throw FatalExit(code(ExitCode::Input), why);
    }
    // Options D and J: the file gives every second node line; the others
    // are spread out from the top end down, so no line is overwritten before
    // it has been used.
    if (optD) {
        for (int mm = (m.grid.xnumber + 1) / 2; mm >= 2; --mm)
            for (int j = 1; j <= m.grid.ynumber + 1; ++j) {
                copyNode(m, 2 * mm - 1, j, mm, j);
                meanNode(m, 2 * mm - 2, j, mm, j, mm - 1, j);
            }
    }
    if (optJ) {
        for (int nn = (m.grid.ynumber + 1) / 2; nn >= 2; --nn)
            for (int i = 1; i <= m.grid.xnumber + 1; ++i) {
                copyNode(m, i, 2 * nn - 1, i, nn);
                meanNode(m, i, 2 * nn - 2, i, nn, i, nn - 1);
            }
    }
    // With options D and J the file holds only part of the node lines, so
    // only repeats are checked there.
    int missingI = 0, missingJ = 0;
    if (!optD && !optJ)
        for (int i = 1; i <= X && missingI == 0; ++i)
            for (int j = 1; j <= Y; ++j)
                if (!seen[static_cast<std::size_t>(i * (Y + 2) + j)]) {
                    missingI = i;
                    missingJ = j;
                    break;
                }
    if (repeatI != 0 || missingI != 0) {
        log.printf("Error in reading koordina file\n");
        if (!optD && !optJ && counted < X * Y) {
            log.printf("Have only read %d koordinates in koordina file\n", counted);
            log.printf("Necessary koordinates: %d\n", static_cast<int>(X * Y));
        }
        if (repeatI != 0)
            log.printf("Node i = %d, j = %d appears more than once in koordina file\n", repeatI,
                       repeatJ);
        if (missingI != 0)
            log.printf("Node i = %d, j = %d is missing in koordina file\n", missingI, missingJ);
        const std::string why = log.last();
        log.close();
        tnfree(m);
        throw FatalExit(code(ExitCode::Geometry), why);
    }
    return true;
}

}  // namespace tarno
