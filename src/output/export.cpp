// The export files for other programs: the grid and solver settings
// ("XCYC.LAS"), bed points, plan-view and cross-section values, a
// longitudinal pressure profile and the blanking polygons of the grid outline
// and of the blocked region.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>

#include "model/atomicfile.h"
#include "model/log.h"
#include "output/output.h"

namespace tarno {

namespace {

// Inflow turbulence profile of section 1 and the node coordinates.
void writeXcycLas(const Model& m, std::FILE* fp) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    std::fprintf(fp, " %3d %3d %3d\n", X, Y, Z);
    std::fprintf(fp, " %6ld %6ld\n", m.input.iterGlobalMax, m.input.IterSurface);
    std::fprintf(fp, " %2d %2d\n", m.input.FlagWall, m.input.FlagRoof);
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, " %4.2lf ", m.input.relax[n]);
    std::fprintf(fp, "\n");
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, " %2d", m.input.sweeps[n]);
    std::fprintf(fp, "\n");
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, " %2d", m.input.blockcorr[n]);
    std::fprintf(fp, "\n");
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, " %2d", m.input.sou[n]);
    std::fprintf(fp, "\n");
    // The reading program takes the blocked region from the first four of
    // K 7's places; the case's own K 7 stays as read.
    int corr[7];
    std::copy(std::begin(m.input.corr), std::end(m.input.corr), corr);
    corr[1] = m.input.iblok1;
    corr[2] = m.input.iblok2;
    corr[3] = m.input.jblok1;
    corr[4] = m.input.jblok2;
    for (int n = 1; n <= 6; ++n) std::fprintf(fp, " %2d", corr[n]);
    std::fprintf(fp, "\n");
    std::fprintf(fp, m.input.conti == 'Y' ? "   1\n" : "   0\n");
    std::fprintf(fp, m.input.simple == 'Y' ? "   2\n" : "   3\n");
    std::fprintf(fp, m.input.lcray == 'Y' ? "   1\n" : "   0\n");
    const double ks = wallRoughness(m.input);
    std::fprintf(fp, " %6.4lf %6.4lf %6.4lf %6.4lf\n", 0.0, ks, ks, ks);

    // Bed shear from Manning's formula at the inflow section, and the largest
    // eddy viscosity of a parabolic profile, 0.11 R u*.
    const double V = m.flow.avvelocity(1), R = m.flow.radius(1);
    const double tau =
        1000.0 * 9.81 * V * V / (m.input.manning * m.input.manning * std::pow(R, 0.3333));
    const double nuMax = 0.11 * R * std::sqrt(tau / 1000.0) * m.input.EddyMult;
    for (int j = 2; j <= Y; ++j) {
        const double D = 0.5 * ((m.grid.zval(1, j - 1, Z) - m.grid.zval(1, j - 1, 1)) +
                                (m.grid.zval(1, j, Z) - m.grid.zval(1, j, 1)));
        const double z1 = 0.5 * ((m.grid.zval(1, j - 1, 2) - m.grid.zval(1, j - 1, 1)) / 2.0 +
                                 (m.grid.zval(1, j, 2) - m.grid.zval(1, j, 1)) / 2.0);
        // Wall-law values at the centre of the bed cell (1000^1.5 = 31622.8).
        const double kb = (tau / 300.0) * std::sqrt(m.input.EddyMult);
        const double eb = std::pow(tau, 1.5) / (0.4 * z1 * 31622.8);
        const double nub = 0.09 * kb * kb / eb;
        double z = 0.0;
        for (int k = 2; k <= Z; ++k) {
            const double h = 0.5 * ((m.grid.zval(1, j - 1, k) - m.grid.zval(1, j - 1, k - 1)) +
                                    (m.grid.zval(1, j, k) - m.grid.zval(1, j, k - 1)));
            z += 0.5 * h;
            double nu = nub + (z - z1) * (nuMax - nub) / (0.3 * D - z1);
            if (nu > nuMax) nu = nuMax;
            const double kt = kb - 0.5 * kb * (z - z1) / (D - z1);
            const double et = 0.09 * kt * kt / nu;
            std::fprintf(fp, " %6.4lf   %6.4lf   %lf   %10.8lf\n", m.flow.xvel(1, j, k),
                         m.flow.yvel(1, j, k), kt, et);
            z += 0.5 * h;
        }
    }

    // Every node column repeats its plan coordinate once per level, eight
    // values to a line.
    auto column = [&](const char* format, auto value) {
        for (int i = 1; i <= X; ++i)
            for (int j = 1; j <= Y; ++j) {
                for (int k = 1; k <= Z; ++k) {
                    std::fprintf(fp, format, value(i, j, k));
                    if (k == 8 || k == 16 || k == 24) std::fprintf(fp, "\n");
                }
                std::fprintf(fp, "\n");
            }
    };
    column(" %8.4lf", [&](int i, int j, int) { return m.grid.xval(i, j); });
    column(" %8.4lf", [&](int i, int j, int) { return m.grid.yval(i, j); });
    column(" %8.5lf", [&](int i, int j, int k) { return m.grid.zval(i, j, k); });
}

void writeSurfBed(const Model& m, std::FILE* fp) {
    // The bed points lie a single-precision 0.2 below the bed.
    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 1; j <= m.grid.ynumber + 1; ++j)
            std::fprintf(fp, "%lf %lf %lf\n", m.grid.xval(i, j), m.grid.yval(i, j),
                         m.grid.zval(i, j, 1) - 0.20000000298023224);
}

void writeSurfMap(const Model& m, std::FILE* fp) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, jm = Y / 2;
    const double vref = m.flow.avvelocity(3);
    const double uref = m.flow.xvel(3, jm, 2);
    double tauref = 300.0 * m.flow.kinen(1, jm, 2);
    if (!(tauref > 1e-5)) tauref = 1e-5;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double xc = 0.25 * (m.grid.xval(i - 1, j - 1) + m.grid.xval(i, j - 1) +
                                      m.grid.xval(i - 1, j) + m.grid.xval(i, j));
            const double yc = 0.25 * (m.grid.yval(i - 1, j - 1) + m.grid.yval(i, j - 1) +
                                      m.grid.yval(i - 1, j) + m.grid.yval(i, j));
            double sum = 0.0;
            for (int k = 2; k <= Z; ++k)
                sum += std::sqrt(m.flow.xvel(i, j, k) * m.flow.xvel(i, j, k) +
                                 m.flow.yvel(i, j, k) * m.flow.yvel(i, j, k)) *
                       2.0 * m.grid.m_dist_z(i, j, k);
            const double depth = m.grid.zval(i, j, Z) - m.grid.zval(i, j, 1);
            const double bed = std::sqrt(m.flow.xvel(i, j, 2) * m.flow.xvel(i, j, 2) +
                                         m.flow.yvel(i, j, 2) * m.flow.yvel(i, j, 2));
            std::fprintf(fp, "%e %e %e %e %e\n", xc, yc, m.sediment.bedshear(i, j) / tauref,
                         sum / depth / vref, bed / uref);
        }
}

void writeSurfCro(const Model& m, std::FILE* fp, int probeColumn, RunLog& log) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    // The cross-section is a node line; a probe outside the node lines (the
    // reader allows X + 1, the default is 0) would show a layer of zeros.
    int i0 = probeColumn;
    if (i0 < 1 || i0 > X) {
        const int was = i0;
        i0 = std::clamp(i0, 1, X);
        logLine(log, " surfcro.dat: node line %d outside 1 to %d, using %d\n", was, X, i0);
    }
    const double vref = m.flow.avvelocity(3);
    for (int k = 2; k <= Z; ++k)
        for (int j = 2; j <= Y; ++j) {
            const double yc = 0.5 * (m.grid.yval(i0, j) + m.grid.yval(i0, j - 1));
            const double zc = 0.25 * (m.grid.zval(i0, j, k) + m.grid.zval(i0, j - 1, k) +
                                      m.grid.zval(i0, j - 1, k - 1) + m.grid.zval(i0, j, k - 1));
            const double speed = std::sqrt(m.flow.xvel(i0, j, k) * m.flow.xvel(i0, j, k) +
                                           m.flow.yvel(i0, j, k) * m.flow.yvel(i0, j, k));
            std::fprintf(fp, "%lf %lf %lf\n", yc, zc, speed / vref);
        }
}

void writePressure(const Model& m, std::FILE* fp) {
    const int X = m.grid.xnumber, Z = m.grid.znumber, jm = m.grid.ynumber / 2;
    std::fprintf(fp, " dist, Pressure level, surface level,bed level for j=%d\n", jm);
    // Levels relative to the surface at the outflow; pressure as head of
    // water (rho g = 9810 N/m3), relative to the outflow. The pressure is that
    // at the top of the water, extrapolated linearly from the two upper cell
    // centres as the free-surface update does: the layer Z+1 it fills holds
    // nothing when no update ran (a fixed lid, as in the sand trap), which
    // left the column all zeros.
    const auto top = [&m, jm, Z](int i) {
        const double dz = m.grid.m_dist_z(i, jm, Z), dzm = m.grid.m_dist_z(i, jm, Z - 1);
        if (!(dz + dzm > 0.0)) return m.flow.Pres(i, jm, Z);
        const double a = (2.0 * dz + dzm) / (dz + dzm);
        return a * m.flow.Pres(i, jm, Z) + (1.0 - a) * m.flow.Pres(i, jm, Z - 1);
    };
    const double outflow = top(X);
    double s = 0.0;
    for (int i = 2; i <= X; ++i) {
        s += std::hypot(m.grid.xval(i, jm) - m.grid.xval(i - 1, jm),
                        m.grid.yval(i, jm) - m.grid.yval(i - 1, jm));
        std::fprintf(fp, "%lf %lf %lf %lf\n", s, (top(i) - outflow) / 9810.0,
                     m.grid.zval(i, jm, Z) - m.grid.zval(X, jm, Z),
                     m.grid.zval(i, jm, 1) - m.grid.zval(X, jm, Z));
    }
}

void point(std::FILE* fp, const Model& m, int i, int j) {
    std::fprintf(fp, "%lf %lf\n", m.grid.xval(i, j), m.grid.yval(i, j));
}

void writeContour(const Model& m, std::FILE* fp) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber;
    std::fprintf(fp, "%d 0\n", 2 * (X + Y) - 3);
    for (int j = 1; j <= Y - 1; ++j) point(fp, m, 1, j);
    for (int i = 1; i <= X - 1; ++i) point(fp, m, i, Y);
    for (int j = Y; j >= 2; --j) point(fp, m, X, j);
    for (int i = X; i >= 1; --i) point(fp, m, i, 1);
}

void writeBlock(const Model& m, std::FILE* fp) {
    const int i1 = m.input.iblok1, i2 = m.input.iblok2, j1 = m.input.jblok1, j2 = m.input.jblok2;
    std::fprintf(fp, "%d 1\n", 2 * (i2 + j2 - i1 - j1 + 2) + 1);
    for (int j = j1 - 1; j <= j2 - 1; ++j) point(fp, m, i1 - 1, j);
    for (int i = i1 - 1; i <= i2 - 1; ++i) point(fp, m, i, j2);
    for (int j = j2; j >= j1; --j) point(fp, m, i2, j);
    for (int i = i2; i >= i1 - 1; --i) point(fp, m, i, j1 - 1);
}

// The blocked region's nodes must lie on the grid, or its polygon would be
// read from outside the node tables.
bool blockInside(const Model& m) {
    return m.input.iblok1 >= 2 && m.input.iblok2 >= m.input.iblok1 &&
           m.input.iblok2 <= m.grid.xnumber + 1 && m.input.jblok1 >= 2 &&
           m.input.jblok2 >= m.input.jblok1 && m.input.jblok2 <= m.grid.ynumber + 1;
}

struct ExportFile {
    const char* name;
    const char* openFailure;
    std::function<void(const Model&, std::FILE*)> write;
    bool block = false;  // the outline of the blocked region, when there is one
};

}  // namespace

bool writespider(Model& m, int probeColumn) {
    m.runtime.mc_program.set(" In writespider             ");
    show(m);

    const ExportFile files[] = {
        {"XCYC.LAS", " cannot open file xcyc.las", writeXcycLas},
        {"surfbed.dat", "cannot open file 'surfbed.dat' ", writeSurfBed},
        {"surfmap.dat", "cannot open file 'surfmap.dat' ", writeSurfMap},
        {"surfcro.dat", "cannot open file 'surfcro.dat' ",
         [probeColumn, &log = m.runtime.log](const Model& mm, std::FILE* fp) {
             writeSurfCro(mm, fp, probeColumn, log);
         }},
        {"pressure.dat", "cannot open file 'pressure.dat' ", writePressure},
        {"contour.bln", "cannot open file 'contour.bln' ", writeContour},
        {"block.bln", "cannot open file 'block.bln' ", writeBlock, true},
    };
    // One file that cannot be written does not keep the others from being
    // written; the message line then keeps the failure instead of reporting
    // success.
    bool failed = false;
    for (const ExportFile& f : files) {
        if (f.block) {
            if (m.input.iblok1 <= 1) continue;  // no blocked region
            if (!blockInside(m)) {
                logLine(m, " block.bln: blocked region %d %d %d %d lies outside the grid\n",
                        m.input.iblok1, m.input.iblok2, m.input.jblok1, m.input.jblok2);
                continue;
            }
        }
        WriteStage stage = WriteStage::Open;
        if (!writeFileAtomically(
                m, f.name,
                [&](std::FILE* fp) {
                    f.write(m, fp);
                    return true;
                },
                &stage)) {
            if (stage == WriteStage::Open)
                m.runtime.mc_message.set("%s", f.openFailure);
            else
                m.runtime.mc_message.set("cannot write file '%s' ", f.name);
            show(m);
            failed = true;
        }
    }
    if (!failed) m.runtime.mc_message.set(" Have written griddata ");
    show(m);
    return !failed;
}

}  // namespace tarno
