#pragma once
// The example cases built in code: the parameters their control files give,
// set by hand, and their grid file read by a few lines of test code, so the
// initial-field and bed-change tests do not depend on the control-file reader.
// Header only: the examples folder is known to the test programs, not to the
// support library.

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/alloc.h"
#include "model/model.h"

namespace tarno::test {

// Allocates the arrays for the counts already set in m and fills the grid from
// examples/<name>/koordina as the grid reader does: open channel (FlagRoof 1)
// lines "i j x y bed", the top being the W 1 level (raised to 0.01 above a
// higher bed); closed conduit lines "i j x y bed roof".
inline void loadExampleGrid(Model& m, const std::string& dir, const std::string& name) {
#ifndef TARNO_EXAMPLES
    (void)m;
    (void)dir;
    (void)name;
    throw std::runtime_error("examples folder unknown");
#else
    m.workdir = dir;
    if (tnalloc(m) != 0) throw std::runtime_error("tnalloc failed");
    std::ifstream in(std::string(TARNO_EXAMPLES) + "/" + name + "/koordina");
    if (!in) throw std::runtime_error("cannot read koordina of " + name);
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    double W = m.level;
    int i = 0, j = 0, lines = 0;
    double x = 0, y = 0, zb = 0, top = 0;
    while (in >> i >> j >> x >> y >> zb) {
        if (m.FlagRoof == 0) {
            in >> top;
        } else {
            if (zb > W - 0.01) W = zb + 0.01;
            top = W;
        }
        if (i < 1 || i > X + 1 || j < 1 || j > Y + 1) continue;
        m.xval(i, j) = x;
        m.yval(i, j) = y;
        for (int k = 1; k <= Z; ++k) m.zval(i, j, k) = zb + (top - zb) * m.zdistrib[k] * 0.01;
        ++lines;
    }
    if (lines != X * Y) throw std::runtime_error("incomplete koordina of " + name);
    for (int a = 1; a <= X + 1; ++a)
        for (int b = 1; b <= Y + 1; ++b) {
            m.bedshear(a, b) = -2.0;
            m.MutBlock(a, b) = 1;
            for (int k = 1; k <= Z; ++k) {
                m.Xc(a, b, k) = m.xval(a, b);
                m.Yc(a, b, k) = m.yval(a, b);
            }
        }
#endif
}

// examples/channel: 41 x 11 x 9 nodes, 40 m long, 10 m wide, flat bed,
// W 1 = 50 5 1, W 2 = 1 11 21 31, G 3 of its control file.
inline void makeChannelModel(Model& m, const std::string& dir) {
    m.xnumber = 41;
    m.ynumber = 11;
    m.znumber = 9;
    m.lnumber = 0;
    const double g3[] = {0.00, 5.44, 14.36, 25.33, 37.89, 51.79, 66.85, 82.95, 100.00};
    for (int k = 1; k <= 9; ++k) m.zdistrib[k] = g3[k - 1];
    m.FlagWall = 0;
    m.FlagRoof = 1;
    m.iterGlobalMax = 3000;
    m.manning = 50;
    m.discharge = 5;
    m.level = 1;
    m.initnumber = 4;
    const int w2[] = {1, 11, 21, 31};
    for (int n = 1; n <= 4; ++n) m.initarray[n] = w2[n - 1];
    m.run[0] = 'W';
    loadExampleGrid(m, dir, "channel");
}

// examples/tunnel: 51 x 11 x 11 nodes, 5 m x 5 m conduit, W 1 = 70 25 10,
// FlagRoof 0.
inline void makeTunnelModel(Model& m, const std::string& dir) {
    m.xnumber = 51;
    m.ynumber = 11;
    m.znumber = 11;
    m.lnumber = 0;
    const double g3[] = {0.000,  2.447,  9.549,  20.611, 34.549, 50.000,
                         65.451, 79.389, 90.451, 97.553, 100.000};
    for (int k = 1; k <= 11; ++k) m.zdistrib[k] = g3[k - 1];
    m.FlagWall = 0;
    m.FlagRoof = 0;
    m.iterGlobalMax = 3000;
    m.manning = 70;
    m.discharge = 25;
    m.level = 10;
    m.run[0] = 'W';
    loadExampleGrid(m, dir, "tunnel");
}

// One block of a bed log as the bed change writes it: a record for every
// interior column i = 2..X, j = 2..Y, in that order; values(i, j) gives the
// text behind "a i j" (the move and the fractions, with the blank between).
inline std::string bedLogBlock(const char* time, int X, int Y,
                               const std::function<std::string(int, int)>& values) {
    std::string log = std::string("T  ") + time + " \n\n";
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            char head[32];
            std::snprintf(head, sizeof head, "a %4d %4d ", i, j);
            log += head + values(i, j) + "\n";
        }
    return log + "\n\n";
}

// A bed log as a run leaves it behind ("loggfil.pre"): one entry at the time
// given (as the log writes it) that moves the bed of every interior column
// i = 2..X, j = 2..Y by dz.
inline std::string uniformBedLog(const char* time, int X, int Y, double dz) {
    char move[32];
    std::snprintf(move, sizeof move, "%9.6f ", dz);
    return bedLogBlock(time, X, Y, [&](int, int) { return std::string(move); });
}

// Discharge through every cross-section of a first field: the inflow layer
// i = 1 through its face on node line 1; every cell i = 2..X through the mean
// of its two faces, as the profile scaling pairs them.
inline std::vector<double> sectionDischarges(const Model& m) {
    std::vector<double> q(m.xnumber + 1, 0.0);
    for (int i = 1; i <= m.xnumber; ++i)
        for (int j = 2; j <= m.ynumber; ++j)
            for (int k = 2; k <= m.znumber; ++k) {
                const double a =
                    i == 1 ? m.m_ar_x(1, j, k) : 0.5 * (m.m_ar_x(i - 1, j, k) + m.m_ar_x(i, j, k));
                q[i] += a * m.xvel(i, j, k);
            }
    return q;
}

}  // namespace tarno::test
