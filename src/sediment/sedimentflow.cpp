// The flow as the sediment equations see it, and the bed's store of
// material.
//
// Whether the flow field was just computed or read back from "result", the
// sediment works with one diffusivity and one bed shear, both made here from
// the stored fields: the diffusivity from k and epsilon, the bed shear from
// the depth-averaged speed of each column and the log law.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "input/optionalfiles.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/rankexchange.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

double activeLayer(const GridState& grid, const CaseInput& in, const RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const SedimentPlanes P(rt, grid);
    double hmin = 100000.0;
    for (int i = 2; i <= X; ++i)
        if (P.owns(i))
            for (int j = 2; j <= Y; ++j) {
                double H = 0.0;
                for (int k = 2; k <= Z; ++k) H += grid.m_dist_z(i, j, k);
                hmin = std::min(hmin, 2.0 * H);
            }
    hmin = P.min(hmin);
    double dmax = 0.0;
    for (int l = 1; l <= L; ++l) dmax = std::max(dmax, in.gsize[l]);
    // One grain thick, but thin against the water depth.
    return std::min(dmax, 0.15 * in.MaxBedChange * hmin);
}

void initBedStore(SedimentState& sed, const GridState& grid) {
    const int X = grid.xnumber, Y = grid.ynumber, L = grid.lnumber;
    for (int i = 0; i <= X + 1; ++i)
        for (int j = 0; j <= Y + 1; ++j) {
            double sum = 0.0;
            for (int l = 1; l <= L; ++l) sum += sed.bedgrain(i, j, l);
            sed.BedStore(i, j) = sum > 0.5 ? kErodibleBed : 0.0;
        }
}

double availability(const SedimentState& sed, int i, int j, double delta) {
    const double store = sed.BedStore(i, j);
    if (store >= kErodibleBed) return 1.0;
    if (store <= 0.0) return 0.0;
    return delta > 0.0 ? std::min(1.0, store / delta) : 1.0;
}

namespace {

// Sediment diffusivity: molecular plus the eddy viscosity C_mu k^2 / eps
// over the Schmidt number (m2/s). Returns the Schmidt number taken.
double sedimentDiffusivity(FlowState& flow, const GridState& grid, const CaseInput& in,
                           const SedimentPlanes& P) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const double schmidt = in.Schmidt > 0.0 ? in.Schmidt : 1.0;
    for (int i = 1; i <= X + 1; ++i)
        for (int j = 1; j <= Y + 1 && P.works(i); ++j) {
            const double* kp = flow.kinen.ptr(i, j);
            const double* ep = flow.epsilon.ptr(i, j);
            double* d = flow.diff.ptr(i, j);
            for (int k = 1; k <= Z + 1; ++k) {
                const double kin = std::max(kp[k], 0.0);
                const double nut = ep[k] > 1e-20 ? 0.09 * kin * kin / ep[k] : 0.0;
                d[k] = 1e-6 + nut / schmidt;
            }
        }
    return schmidt;
}

// Bed shear from the column's depth-averaged speed U and the log law
// integrated over the depth: U = (u* / kappa) (ln(30 H / ks) - 1),
// tau = rho u*^2. The depth average does not depend on how finely the
// column is divided, nor on the flow of one cell next to a wall; the log
// factor is kept at 1 or above, as the flow's wall law keeps it. ks0: the
// roughness of a column without one of its own.
void logLawBedShear(SedimentState& sed, const GridState& grid, const FlowState& flow, double ks0,
                    const SedimentPlanes& P) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y && P.works(i); ++j) {
            const double* dz = grid.m_dist_z.ptr(i, j);
            const double* u = flow.xvel.ptr(i, j);
            const double* v = flow.yvel.ptr(i, j);
            double H = 0.0, q = 0.0;
            for (int k = 2; k <= Z; ++k) {
                H += 2.0 * dz[k];
                q += 2.0 * dz[k] * std::hypot(u[k], v[k]);
            }
            const double U = H > 0.0 ? q / H : 0.0;
            const double ks = grid.Xks(i, j) > 0.0 ? grid.Xks(i, j) : ks0;
            const double L = H > 0.0 ? std::max(1.0, std::log(30.0 * H / ks) - 1.0) : 1.0;
            const double us = 0.4 * U / L;
            sed.bedshear(i, j) = 1000.0 * us * us;
        }
    for (int j = 1; j <= Y + 1; ++j) {
        const int jj = std::clamp(j, 2, Y);
        sed.bedshear(1, j) = sed.bedshear(2, jj);
        sed.bedshear(X + 1, j) = sed.bedshear(X, jj);
    }
}

}  // namespace

void sedimentFlowState(SedimentState& sed, FlowState& flow, GridState& grid, const CaseInput& in,
                       const CaseFolder& folder, RunTime& rt) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber;
    const SedimentPlanes P(rt, grid);
    const double schmidt = sedimentDiffusivity(flow, grid, in, P);

    // Bed roughness as the flow start-up sets it: the wall roughness (F 16)
    // or Strickler's ks = (26 / M)^6, unless "bedrough" gives the column's.
    const double ks0 = wallRoughness(in);
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) grid.Xks(i, j) = ks0;
    if (const std::optional<BedRoughFile> f = readBedrough(folder, grid, rt, log))
        for (const BedRoughRecord& r : f->records) grid.Xks(r.i, r.j) = r.ks;

    logLawBedShear(sed, grid, flow, ks0, P);
    log.printf(
        "Sediment diffusivity = eddy viscosity / %g; bed shear from the depth-averaged log law\n",
        schmidt);
}

}  // namespace tarno

namespace tarno {

void checkSedimentState(const SedimentState& sed, const GridState& grid, RunTime& rt,
                        const char* when) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    // On ranks each rank looks at the planes it owns, and every rank refuses
    // the first bad value in the order of the planes: the message is the
    // one process would give, and the log of rank 0 has it.
    const SedimentPlanes P(rt, grid);
    // The first bad value: what (0 concentration, 1 bed fraction, 2 bed
    // movement), i, j, k, l and the value.
    std::vector<double> bad;
    auto first = [&bad](int what, int i, int j, int k, int l, double v) {
        if (bad.empty()) bad = {1.0 * what, 1.0 * i, 1.0 * j, 1.0 * k, 1.0 * l, v};
    };
    // A volume concentration is a share of the cell: not finite, negative
    // or above 1 is no concentration at all.
    for (int i = 0; i <= X + 1 && bad.empty(); ++i) {
        if (!P.owns(i)) continue;
        for (int j = 1; j <= Y + 1 && bad.empty(); ++j)
            for (int k = 1; k <= Z + 1 && bad.empty(); ++k)
                for (int l = 1; l <= L; ++l) {
                    const double c = sed.conc(i, j, k, l);
                    if (!std::isfinite(c) || c > 1.0 || c < -1e-12) {
                        first(0, i, j, k, l, c);
                        break;
                    }
                }
    }
    for (int i = 1; i <= X + 1 && bad.empty(); ++i) {
        if (!P.owns(i)) continue;
        for (int j = 1; j <= Y + 1; ++j)
            for (int l = 1; l <= L; ++l) {
                const double b = sed.bedgrain(i, j, l);
                if (!std::isfinite(b) || b < -1e-9 || b > 1.0 + 1e-9) first(1, i, j, -1, l, b);
            }
    }
    // The bed movement goes into the bed log and moves the grid nodes.
    for (int i = 2; i <= X && bad.empty(); ++i) {
        if (!P.owns(i)) continue;
        for (int j = 2; j <= Y; ++j)
            if (!std::isfinite(sed.BedMove(i, j))) first(2, i, j, -1, 0, sed.BedMove(i, j));
    }
    // A concentration before a bed fraction before a movement, as one
    // process looks at them.
    const std::vector<double> worst = P.smallest(bad, 6);
    if (worst.empty()) return;
    const int what = static_cast<int>(worst[0]), i = static_cast<int>(worst[1]),
              j = static_cast<int>(worst[2]), k = static_cast<int>(worst[3]),
              l = static_cast<int>(worst[4]);
    const double v = worst[5];
    note(rt, {.what = Note::SedimentStateRefused});
    show(rt);
    LogFile log(rt.log, nullptr);
    if (what == 0)
        fatal(log, ExitCode::SedimentState,
              "Sediment state %s: concentration conc(%d,%d,%d,%d) = %g; nothing of it is written\n",
              when, i, j, k, l, v);
    if (what == 1)
        fatal(log, ExitCode::SedimentState,
              "Sediment state %s: bed fraction bedgrain(%d,%d,%d) = %g; nothing of it is written\n",
              when, i, j, l, v);
    fatal(log, ExitCode::SedimentState,
          "Sediment state %s: bed movement BedMove(%d,%d) = %g; nothing of it is written\n", when,
          i, j, v);
}

}  // namespace tarno
