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
// higher bed); closed conduit lines "i j x y bed roof". The model works in
// dir; an empty dir means no folder: the log is kept in memory
// (m.runtime.log.text()).
inline void loadExampleGrid(Model& m, const std::string& dir, const std::string& name) {
#ifndef TARNO_EXAMPLES
    (void)m;
    (void)dir;
    (void)name;
    throw std::runtime_error("examples folder unknown");
#else
    if (dir.empty()) m.runtime.log.keepInMemory();
    m.workdir = dir;
    if (tnalloc(m) != 0) throw std::runtime_error("tnalloc failed");
    std::ifstream in(std::string(TARNO_EXAMPLES) + "/" + name + "/koordina");
    if (!in) throw std::runtime_error("cannot read koordina of " + name);
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    double W = m.input.level;
    int i = 0, j = 0, lines = 0;
    double x = 0, y = 0, zb = 0, top = 0;
    while (in >> i >> j >> x >> y >> zb) {
        if (m.input.FlagRoof == 0) {
            in >> top;
        } else {
            if (zb > W - 0.01) W = zb + 0.01;
            top = W;
        }
        if (i < 1 || i > X + 1 || j < 1 || j > Y + 1) continue;
        m.grid.xval(i, j) = x;
        m.grid.yval(i, j) = y;
        for (int k = 1; k <= Z; ++k)
            m.grid.zval(i, j, k) = zb + (top - zb) * m.input.zdistrib[k] * 0.01;
        ++lines;
    }
    if (lines != X * Y) throw std::runtime_error("incomplete koordina of " + name);
    for (int a = 1; a <= X + 1; ++a)
        for (int b = 1; b <= Y + 1; ++b) {
            m.sediment.bedshear(a, b) = -2.0;
            m.grid.MutBlock(a, b) = 1;
            for (int k = 1; k <= Z; ++k) {
                m.grid.Xc(a, b, k) = m.grid.xval(a, b);
                m.grid.Yc(a, b, k) = m.grid.yval(a, b);
            }
        }
#endif
}

// examples/channel: 41 x 11 x 9 nodes, 40 m long, 10 m wide, flat bed,
// W 1 = 50 5 1, W 2 = 1 11 21 31, G 3 of its control file; in dir as for
// loadExampleGrid.
inline void makeChannelModel(Model& m, const std::string& dir = "") {
    m.grid.xnumber = 41;
    m.grid.ynumber = 11;
    m.grid.znumber = 9;
    m.grid.lnumber = 0;
    const double g3[] = {0.00, 5.44, 14.36, 25.33, 37.89, 51.79, 66.85, 82.95, 100.00};
    for (int k = 1; k <= 9; ++k) m.input.zdistrib[k] = g3[k - 1];
    m.input.FlagWall = 0;
    m.input.FlagRoof = 1;
    m.input.iterGlobalMax = 3000;
    m.input.manning = 50;
    m.input.discharge = 5;
    m.input.level = 1;
    m.input.initnumber = 4;
    const int w2[] = {1, 11, 21, 31};
    for (int n = 1; n <= 4; ++n) m.input.initarray[n] = w2[n - 1];
    m.input.run[0] = 'W';
    loadExampleGrid(m, dir, "channel");
}

// examples/tunnel: 51 x 11 x 11 nodes, 5 m x 5 m conduit, W 1 = 70 25 10,
// FlagRoof 0; in dir as for loadExampleGrid.
inline void makeTunnelModel(Model& m, const std::string& dir = "") {
    m.grid.xnumber = 51;
    m.grid.ynumber = 11;
    m.grid.znumber = 11;
    m.grid.lnumber = 0;
    const double g3[] = {0.000,  2.447,  9.549,  20.611, 34.549, 50.000,
                         65.451, 79.389, 90.451, 97.553, 100.000};
    for (int k = 1; k <= 11; ++k) m.input.zdistrib[k] = g3[k - 1];
    m.input.FlagWall = 0;
    m.input.FlagRoof = 0;
    m.input.iterGlobalMax = 3000;
    m.input.manning = 70;
    m.input.discharge = 25;
    m.input.level = 10;
    m.input.run[0] = 'W';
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
    std::vector<double> q(m.grid.xnumber + 1, 0.0);
    for (int i = 1; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            for (int k = 2; k <= m.grid.znumber; ++k) {
                const double a = i == 1
                                     ? m.grid.m_ar_x(1, j, k)
                                     : 0.5 * (m.grid.m_ar_x(i - 1, j, k) + m.grid.m_ar_x(i, j, k));
                q[i] += a * m.flow.xvel(i, j, k);
            }
    return q;
}

}  // namespace tarno::test
