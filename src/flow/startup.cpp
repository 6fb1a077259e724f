// Start-up of a flow computation: inflow turbulence, a first field, bed
// roughness, wall flags, relaxation factors, optional inflow velocities and
// velocity boxes, and a hydrostatic pressure start.

#include <algorithm>
#include <cmath>
#include <optional>

#include "flow/flow.h"
#include "input/optionalfiles.h"
#include "model/log.h"

namespace tarno {

namespace {

// Sizes of the fixed tables the counters index.
constexpr int kMaxMInit = 19;
constexpr int kMaxWalls = 29;
constexpr int kMaxJoints = 9;
// Inflow turbulence: a log-law channel profile from the mean velocity and
// hydraulic radius of cross-section 1. The eddy viscosity rises linearly
// from its bed value to nu0 = 0.11 R u* at 30 per cent of the depth and
// stays there; k falls linearly from its bed value tau / (rho 0.3) to half
// of it at the surface; epsilon = C_mu k^2 / nu_t.
void inflowProfile(const GridState& g, const CaseInput& in, FlowState& fl) {
    const int Y = g.ynumber, Z = g.znumber;
    const double U = fl.avvelocity(1), R = fl.radius(1), M = in.manning;
    const double tau = 1000.0 * 9.81 * U * U / (M * M * std::pow(R, 0.3333));
    const double ustar = std::sqrt(tau / 1000.0);
    const double nu0 = 0.11 * R * ustar * in.EddyMult;
    const double kb = tau / 300.0 * std::sqrt(in.EddyMult);
    for (int j = 2; j <= Y; ++j) {
        const double d = 0.5 * ((g.zval(1, j, Z) - g.zval(1, j, 1)) +
                                (g.zval(1, j - 1, Z) - g.zval(1, j - 1, 1)));
        const double y1 = 0.25 * ((g.zval(1, j, 2) - g.zval(1, j, 1)) +
                                  (g.zval(1, j - 1, 2) - g.zval(1, j - 1, 1)));
        // 31622.8 = 1000^1.5
        const double eb = std::pow(tau, 1.5) / (0.4 * y1 * 31622.8);
        const double nub = 0.09 * kb * kb / eb;
        double* kp = fl.kinen.ptr(1, j);
        double* ep = fl.epsilon.ptr(1, j);
        double z = 0.0;
        for (int k = 2; k <= Z; ++k) {
            const double h = 0.25 * ((g.zval(1, j, k) - g.zval(1, j, k - 1)) +
                                     (g.zval(1, j - 1, k) - g.zval(1, j - 1, k - 1)));
            z += h;  // centre of the cell
            double nut = nub + (z - y1) * (nu0 - nub) / (0.3 * d - y1);
            if (nut > nu0) nut = nu0;
            const double kin = kb * (1.0 - 0.5 * (z - y1) / (d - y1));
            kp[k] = kin;
            ep[k] = 0.09 * kin * kin / nut;
            z += h;
        }
    }
}

// A first field: turbulence of the inflow section everywhere, no lateral
// or vertical velocity; u keeps the profile of the initial field.
void firstField(const GridState& g, FlowState& fl) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X + 1; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double* k1 = fl.kinen.ptr(1, j);
            const double* e1 = fl.epsilon.ptr(1, j);
            double* kp = fl.kinen.ptr(i, j);
            double* ep = fl.epsilon.ptr(i, j);
            double* vp = fl.yvel.ptr(i, j);
            double* wp = fl.zvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) {
                kp[k] = k1[k];
                ep[k] = e1[k];
                vp[k] = 0.0;
                wp[k] = 0.0;
            }
        }
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) fl.zvel(1, j, k) = 0.0;
}

// Bed roughness per column from "bedrough": records "B i j ks".
void readBedRoughness(GridState& g, const CaseFolder& folder, RunTime& rt, LogFile& log) {
    const std::optional<BedRoughFile> f = readBedrough(folder, g, rt, log);
    if (!f) {
        log.printf("Could not open file 'bedrough'\n");
        log.printf("Roughness calculated from Manning's coefficient\n");
        return;
    }
    for (const BedRoughRecord& r : f->records) g.Xks(r.i, r.j) = r.ks;
    log.printf("Have read %d rouhness points from file 'bedrough'\n", f->count);
}

// Inflow velocities of cells (1, j, k) from "innflow": records "E j k u v w".
void readInflowVelocities(FlowState& fl, const GridState& g, const CaseFolder& folder, RunTime& rt,
                          LogFile& log) {
    if (!inflowFileExists(folder)) {
        log.printf("Could not open file 'innflow'\n");
        return;
    }
    if (fl.FlagInitialized != 0) return;
    const std::optional<InflowFile> f = readInnflow(folder, g, rt, log);
    if (!f) return;
    for (const InflowRecord& r : f->records) {
        fl.xvel(1, r.j, r.k) = r.u;
        fl.yvel(1, r.j, r.k) = r.v;
        fl.zvel(1, r.j, r.k) = r.w;
    }
    log.printf("Have read %d velocity data sets from file 'innflow'\n", f->count);
}

// The boundary layers of a first field: nothing moves at the bed and the
// side walls; the surface layer has no k and a small epsilon.
void clearBoundaryLayers(const GridState& g, FlowState& fl) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    Array3d* fields[5] = {&fl.xvel, &fl.yvel, &fl.zvel, &fl.kinen, &fl.epsilon};
    for (int i = 2; i <= X; ++i) {
        for (int j = 2; j <= Y; ++j) {
            for (Array3d* a : fields) (*a)(i, j, 1) = 0.0;
            fl.kinen(i, j, Z + 1) = 0.0;
            fl.epsilon(i, j, Z + 1) = 0.0001;
        }
        for (int k = 2; k <= Z; ++k)
            for (Array3d* a : fields) (*a)(i, 1, k) = (*a)(i, Y + 1, k) = 0.0;
    }
}

// The cross-sections s..s+span of the main channel that a joint's branch
// faces, kept to the interior cross-sections; the joint data only promise
// |MBStart| <= xnumber.
bool jointRange(const CaseInput& in, const GridState& g, LogFile& log, int b, int span, int& first,
                int& last) {
    const int s = std::abs(in.MBStart[b]);
    first = std::max(s, 2);
    last = std::min(s + span, g.xnumber);
    if (first != s || last != s + span)
        log.printf("Joint %d: cross-sections %d..%d clipped to %d..%d\n", b, s, s + span, first,
                   last);
    return first <= last;
}

void setWallFlags(const CaseInput& in, GridState& g, LogFile& log) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            int* w = g.Wall.ptr(i, j);
            for (int k = 2; k <= Z; ++k) w[k] = 0;
            g.WallK(i, j, 2) = 1;  // the bed under every bottom cell
        }
    for (int i = 2; i <= X; ++i)
        for (int k = 2; k <= Z; ++k) {
            g.WallJ(i, 2, k) = 1;
            g.WallJ(i, Y, k) = -1;
        }
    // Where a branch joins the main channel its side wall is open.
    const int joints = std::min(in.MBNo, kMaxJoints);
    for (int b = 1; b <= joints; ++b) {
        int first = 0, last = 0;
        if (!jointRange(in, g, log, b, Y - 2, first, last)) continue;
        const int j = in.MBStart[b] < 0 ? Y : 2;
        for (int i = first; i <= last; ++i)
            for (int k = 2; k <= Z; ++k) g.WallJ(i, j, k) = 0;
    }
    // Internal walls (W 4).
    const int walls = std::min(in.MWallNo, kMaxWalls);
    for (int w = 1; w <= walls; ++w) {
        const int* r = in.MWall[w];
        const int dir = r[MW_DIR], value = r[MW_POSNEG], p = r[MW_NODE];
        if (value < -1 || value > 1) continue;
        // The control-file reader checks these ranges; a record that comes
        // in any other way must not write outside the grid either.
        const int counts[3] = {X, Y, Z};
        const int pc = dir == 1 ? 0 : dir == 2 ? 1 : 2;
        const int ac = dir == 1 ? 1 : 0;
        const int bc = dir == 3 ? 1 : 2;
        if (dir < 1 || dir > 3 || p < 1 || p > counts[pc] || r[MW_A1] < 1 ||
            r[MW_A2] > counts[ac] || r[MW_B1] < 1 || r[MW_B2] > counts[bc]) {
            log.printf("Internal wall %d lies outside the grid, skipped\n", w);
            continue;
        }
        for (int a = r[MW_A1]; a <= r[MW_A2]; ++a)
            for (int bb = r[MW_B1]; bb <= r[MW_B2]; ++bb) {
                if (dir == 1)
                    g.WallI(p, a, bb) = value;
                else if (dir == 2)
                    g.WallJ(a, p, bb) = value;
                else
                    g.WallK(a, bb, p) = value;
            }
    }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const int* wi = g.WallI.ptr(i, j);
            const int* wj = g.WallJ.ptr(i, j);
            const int* wk = g.WallK.ptr(i, j);
            int* w = g.Wall.ptr(i, j);
            for (int k = 2; k <= Z; ++k)
                if (wi[k] != 0 || wj[k] != 0 || wk[k] != 0) w[k] = 1;
        }
}

// Two blocks: a small start velocity in the branch and a lateral velocity
// along the main channel's cells that feed it.
void twoBlockGuess(const CaseInput& in, const GridState& g, FlowState& fl, LogFile& log) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = std::max(in.MBSkjot[1] + 1, 2); i <= X; ++i)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z + 1; ++k)
                fl.xvel(i, j, k) = fl.yvel(i, j, k) = 0.1 * fl.xvel(1, j, k);
    int first = 0, last = 0;
    if (!jointRange(in, g, log, 1, Y - 3, first, last)) return;
    for (int i = first; i <= last; ++i)
        for (int k = 2; k <= Z + 1; ++k) fl.yvel(i, Y, k) = 1.0;
}

void velocityBoxes(const CaseInput& in, const GridState& g, FlowState& fl) {
    const int count = std::min(in.MInitNo, kMaxMInit);
    for (int r = 1; r <= count; ++r) {
        const MInitRecord& b = in.MInit[r];
        for (int i = std::max(b.i1, 2); i <= std::min(b.i2, g.xnumber); ++i)
            for (int j = std::max(b.j1, 2); j <= std::min(b.j2, g.ynumber); ++j)
                for (int k = std::max(b.k1, 2); k <= std::min(b.k2, g.znumber); ++k) {
                    fl.xvel(i, j, k) = b.u;
                    fl.yvel(i, j, k) = b.v;
                    fl.zvel(i, j, k) = b.w;
                }
    }
}

// Hydrostatic pressure start: rho g times the height of each column's
// surface above the surface at the middle of the outflow cross-section,
// scaled by InitPres.
void pressureStart(const CaseInput& in, const GridState& g, FlowState& fl) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const double zr = g.zval(X, (Y + 1) / 2, Z);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double p = (g.zval(i, j, Z) - zr) * in.InitPres * 1000.0 * 9.81;
            double* pp = fl.Pres.ptr(i, j);
            for (int k = 2; k <= Z; ++k) pp[k] = p;
        }
}

}  // namespace

void startup(FlowState& fl, GridState& g, SedimentState& sed, SolverScratch& sc,
             const CaseInput& in, const CaseFolder& folder, RunTime& rt) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const bool first = fl.FlagInitialized == 0;
    {
        LogFile log(rt.log);

        inflowProfile(g, in, fl);
        if (first) firstField(g, fl);

        // Roughness: Strickler's relation ks = (26 / M)^6 unless given.
        fl.Xkappa = 0.4;
        fl.XksWall = wallRoughness(in);
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j) {
                g.Xks(i, j) = fl.XksWall;
                sed.conc(i, j, 2, 0) = 0.0;
            }
        readBedRoughness(g, folder, rt, log);
        if (first) clearBoundaryLayers(g, fl);
    }
    // The openings write into the log themselves and may end the process;
    // our lines are on disk before theirs.
    openings(fl, g, in, rt);

    // Reopened without a status message: it was available a moment ago,
    // and the work below does not depend on it.
    LogFile log(rt.log, nullptr);
    setWallFlags(in, g, log);

    // The factors of K 3 by their working intervals (those of the fast
    // coupling are logged when it starts).
    const EquationTable eq = resolveEquations(in);
    log.printf("Relaxation: %lf %lf %lf %lf\n", eq[EquationKind::U].relaxK3,
               eq[EquationKind::PressureCorrection].relaxK3, eq[EquationKind::K].relaxK3,
               eq[EquationKind::Epsilon].relaxK3);

    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            double* p = sc.invAP.ptr(i, j);
            for (int k = 2; k <= Z; ++k) p[k] = 0.0;
        }
    if (first)
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 1; j <= Y + 1; ++j) {
                double* p = fl.Pres.ptr(i, j);
                for (int k = 1; k <= Z + 1; ++k) p[k] = 0.0;
            }
    if (in.MBNo == 1 && first) twoBlockGuess(in, g, fl, log);
    readInflowVelocities(fl, g, folder, rt, log);
    if (in.MInitNo > 0 && first) velocityBoxes(in, g, fl);
    if (in.InitPres > 0.001) pressureStart(in, g, fl);
}

}  // namespace tarno
