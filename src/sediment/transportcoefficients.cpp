// Coefficients of the steady convection-diffusion equation of suspended
// sediment, by the power-law scheme: per face a diffusion conductance from
// the eddy viscosity (used as the sediment diffusivity), damped by the
// power-law function of the cell Peclet number, plus the upwind part of the
// volume flux. Vertically the flux is the water flux minus the settling of
// the grains.

#include <algorithm>
#include <cmath>

#include "geometry/geometry.h"
#include "model/log.h"
#include "sediment/jointcolumns.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

namespace {

// Coefficients of one face: of the lower-index cell towards the higher and
// of the higher-index cell towards the lower.
struct FacePair {
    double up;    // lower cell's coefficient for the higher one
    double down;  // higher cell's coefficient for the lower one
};

// F: volume flux through the face (m3/s, towards the higher index); d0, d1:
// half lengths of the lower and higher cell; g0, g1: their diffusivities;
// area: face area; diffusion: false where the face passes convection only.
FacePair powerLaw(double F, double d0, double d1, double g0, double g1, double area,
                  bool diffusion) {
    const double gf = (d1 * g0 + d0 * g1) / (d0 + d1);
    const double D = gf * area / (d0 + d1);
    const double P = std::min(std::fabs(F / (D + 1e-20)), 20.0);
    const double A = diffusion ? std::max(0.0, std::pow(1.0 - 0.1 * P, 5)) : 0.0;
    FacePair c{D * A + std::max(-F, 0.0), D * A + std::max(F, 0.0)};
    if (c.up < 1e-25) c.up = 0.0;
    if (c.down < 1e-25) c.down = 0.0;
    return c;
}

inline double single(double v) {
    return static_cast<double>(static_cast<float>(v));
}

void blockedBox(SolverScratch& sc, const GridState& grid, const CaseInput& in) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    // The box bounds come from the control file; keep them on the grid.
    const int i1 = std::max(in.iblok1, 2), i2 = std::min(in.iblok2, X);
    const int j1 = std::max(in.jblok1, 2), j2 = std::min(in.jblok2, Y);
    if (i1 > i2 || j1 > j2) return;
    for (int k = 2; k <= Z; ++k) {
        if (in.iblok1 >= 4)
            for (int j = j1; j <= j2; ++j) sc.aw(i1 - 1, j, k) = sc.ae(i1, j, k) = 0.0;
        if (X - in.iblok2 >= 3)
            for (int j = j1; j <= j2; ++j) sc.ae(i2 + 1, j, k) = sc.aw(i2, j, k) = 0.0;
        if (in.jblok1 >= 4)
            for (int i = i1; i <= i2; ++i) sc.an(i, j1 - 1, k) = sc.as(i, j1, k) = 0.0;
        if (Y - in.jblok2 >= 3)
            for (int i = i1; i <= i2; ++i) sc.as(i, j2 + 1, k) = sc.an(i, j2, k) = 0.0;
    }
}

// Joint faces of a multi-block grid, paired as the water pairs them.
void joints(SolverScratch& sc, const GridState& grid, const FlowState& flow, const CaseInput& in) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const bool diffusion = in.FlagDiffNonVert != 0;
    auto interior = [&](int p, int q) { return p >= 2 && p <= X && q >= 2 && q <= Y; };
    for (int i = 2; i <= X; ++i) {
        const int ia = grid.Pj1MultiBlock(i, 0), ja = grid.Pj1MultiBlock(i, 1);
        if (ia != 0 && interior(ia, ja))
            for (int k = 2; k <= Z; ++k) {
                // Flux positive from the partner into (i, 2).
                const FacePair c = powerLaw(0.001 * flow.flow2(i, 1, k), grid.m_dist_x(ia, ja, k),
                                            grid.m_dist_y(i, 2, k), flow.diff(ia, ja, k),
                                            flow.diff(i, 2, k), grid.m_ar_y(i, 1, k), diffusion);
                sc.ae(ia, ja, k) = single(c.up);
                sc.as(i, 2, k) = single(c.down);
            }
        const int ib = grid.Pj2MultiBlock(i, 0), jb = grid.Pj2MultiBlock(i, 1);
        if (ib != 0 && interior(ib, jb))
            for (int k = 2; k <= Z; ++k) {
                // Flux positive from (i, ynumber) into the partner.
                const FacePair c = powerLaw(0.001 * flow.flow2(i, Y, k), grid.m_dist_y(i, Y, k),
                                            grid.m_dist_x(ib, jb, k), flow.diff(i, Y, k),
                                            flow.diff(ib, jb, k), grid.m_ar_y(i, Y, k), diffusion);
                sc.an(i, Y, k) = single(c.up);
                sc.ae(ib, jb, k) = single(c.down);
            }
    }
    // The joint line closes the main channel: what crosses it leaves upwind.
    for (int b = 1; b <= in.MBNo && b <= 9; ++b) {
        const int s = in.MBSkjot[b];
        if (s < 2 || s > X - 1) continue;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k)
                sc.aw(s, j, k) = single(std::max(-0.001 * flow.flow1(s, j, k), 0.0));
    }
}

}  // namespace

VerticalFace verticalFace(const GridState& grid, const FlowState& flow, int i, int j, int k,
                          double w, double q3) {
    const int Z = grid.znumber;
    const double d0 = grid.m_dist_z(i, j, k), d1 = grid.m_dist_z(i, j, k + 1);
    const double g0 = flow.diff(i, j, k), g1 = flow.diff(i, j, k + 1);
    const double gf = (d1 * g0 + d0 * g1) / (d0 + d1);
    // The vertical part of the face normal; a block whose plan runs
    // clockwise has its normals pointing down, and the grains still settle
    // downwards.
    const double nz = std::fabs(grid.m_vec_z(i, j, k, 2)), ar = grid.m_ar_z(i, j, k);
    const float D = static_cast<float>(nz * gf * ar / (d0 + d1));
    // Water flux up through the face minus the grains settling.
    const float F = static_cast<float>(q3 - ar * nz * w);
    const float P = std::min(std::fabs(F / (D + 1e-20f)), 20.0f);
    float A = std::max(0.0f, std::pow(1.0f - 0.1f * P, 5.0f));
    if (k == Z) A = 0.0f;
    return {D * A + std::max(-F, 0.0f), D * A + std::max(F, 0.0f)};
}

void coeffe_setup(SolverScratch& sc, GridState& grid, const FlowState& flow, const CaseInput& in,
                  RunTime& rt) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const bool quiet = in.debugging == 'E';
    if (!quiet) {
        log.printf("In the beginning of coeff-generator\n");
        note(rt, {.what = Note::CoefficientsStart});
        show(rt);
    }
    const bool diffusion = in.FlagDiffNonVert != 0;
    // On ranks, the cells of the planes this rank works and the faces on
    // either side of them.
    const SedimentPlanes P(rt, grid);
    for (int i = 1; i <= X; ++i) {
        if (!P.works(i) && !P.works(i + 1)) continue;
        const bool d = diffusion && i != 1 && i != X;
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) {
                const FacePair c = powerLaw(0.001 * flow.flow1(i, j, k), grid.m_dist_x(i, j, k),
                                            grid.m_dist_x(i + 1, j, k), flow.diff(i, j, k),
                                            flow.diff(i + 1, j, k), grid.m_ar_x(i, j, k), d);
                sc.aw(i, j, k) = single(c.up);
                sc.ae(i + 1, j, k) = single(c.down);
            }
        if (!quiet) note(rt, {.what = Note::CoefficientsFirstLoop, .i = i});
    }
    for (int i = 2; i <= X; ++i) {
        if (!P.works(i)) continue;
        for (int j = 1; j <= Y; ++j) {
            const bool d = diffusion && j != 1 && j != Y;
            for (int k = 2; k <= Z; ++k) {
                const FacePair c = powerLaw(0.001 * flow.flow2(i, j, k), grid.m_dist_y(i, j, k),
                                            grid.m_dist_y(i, j + 1, k), flow.diff(i, j, k),
                                            flow.diff(i, j + 1, k), grid.m_ar_y(i, j, k), d);
                sc.an(i, j, k) = single(c.up);
                sc.as(i, j + 1, k) = single(c.down);
            }
        }
        if (!quiet) note(rt, {.what = Note::CoefficientsSecondLoop, .i = i});
    }
    if (in.iblok1 > 0) {
        if (!quiet) note(rt, {.what = Note::CoefficientsBlockLoops});
        blockedBox(sc, grid, in);
    }
    if (in.MBNo > 0) {
        log.printf("Multi-block module invoked for coefficient calculation\n");
        // A flow field read back from "result" comes without the partner
        // tables the flow computation builds; they follow from the joints.
        log.close();
        MultiBlockInit(grid, in, rt);
        joints(sc, grid, flow, in);
    }
    if (!quiet) {
        note(rt, {.what = Note::CoefficientsMetricDone});
        show(rt);
    }
}

void coeffe_setup2(SolverScratch& sc, const GridState& grid, const FlowState& flow,
                   const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const bool quiet = in.debugging == 'E';
    if (!quiet) {
        note(rt, {.what = Note::CoefficientsSetupStart});
        show(rt);
    }
    const JointColumns cols(grid, in);
    const SedimentPlanes P(rt, grid);
    for (int l = 1; l <= L; ++l) {
        const double w = in.fallvelo[l];
        // The vertical and central coefficients are read in the cells they
        // belong to alone: on ranks, those of the rank's own sections.
        for (int i = 2; i <= X; ++i) {
            if (!P.owns(i)) continue;
            for (int j = 2; j <= Y; ++j) {
                for (int k = 2; k <= Z; ++k) {
                    const VerticalFace f =
                        verticalFace(grid, flow, i, j, k, w, 0.001 * flow.flow3(i, j, k));
                    sc.at(i, j, k, l) = f.up;
                    sc.ab(i, j, k + 1, l) = f.down;
                }
                // Nothing passes the bed or the surface by exchange.
                sc.ab(i, j, 2, l) = 0.0;
                sc.ab(i, j, Z + 1, l) = 0.0;
                for (int k = 2; k <= Z + 1; ++k) {
                    if (sc.at(i, j, k, l) < 1e-25) sc.at(i, j, k, l) = 0.0;
                    if (sc.ab(i, j, k, l) < 1e-25) sc.ab(i, j, k, l) = 0.0;
                }
            }
            for (int j = 2; j <= Y; ++j) {
                const JointColumns::Column& c = cols(i, j);
                for (int k = 2; k <= Z; ++k) {
                    double& ap = sc.ap(i, j, k, l);
                    const bool blocked = grid.kblok(i, j) == 0;
                    ap = blocked ? 1e25
                                 : sc.an(i, j, k) + sc.as(i, j, k) + sc.ae(i, j, k) +
                                       sc.aw(i, j, k) + sc.at(i, j, k, l) + sc.ab(i, j, k, l);
                    if (ap < 1e-8 && !quiet) {
                        log.printf("Error, ap(%d,%d,%d,%d) = %g\n", i, j, k, l, ap);
                        note(
                            rt,
                            {.what = Note::CoefficientsZeroCentre, .i = i, .j = j, .k = k, .l = l});
                        log.close();
                        return;
                    }
                    if (blocked || k == 2) continue;
                    // What the neighbours pass into this cell must balance
                    // what it passes on when the water field is continuous.
                    float sum = 0.0f;
                    for (int n = 0; n < 4; ++n)
                        sum += static_cast<float>(JointColumns::backCoefficient(sc, flow, c, n, k));
                    sum += static_cast<float>(sc.ab(i, j, k + 1, l) + sc.at(i, j, k - 1, l));
                    const double sumNb = sum;
                    if (std::fabs(sumNb / ap - 1.0) > 0.01) {
                        log.printf("Error, W.Cont, ap(%d,%d,%d,%d)/sum_nb = %g\n", i, j, k, l,
                                   ap / sumNb);
                        log.printf("ap, sum_nb = %g %g\n", ap, sumNb);
                        log.printf("at, flow3, ab+ = %e %g %e\n", sc.at(i, j, k, l),
                                   flow.flow3(i, j, k), sc.ab(i, j, k + 1, l));
                        log.printf("ab, flow3, at- = %e %g %e\n", sc.ab(i, j, k, l),
                                   flow.flow3(i, j, k - 1), sc.at(i, j, k - 1, l));
                        log.printf("an, flow2, as+ = %e %g %e\n", sc.an(i, j, k),
                                   flow.flow2(i, j, k), sc.as(i, j + 1, k));
                        log.printf("as, flow2, an- = %e %g %e\n", sc.as(i, j, k),
                                   flow.flow2(i, j - 1, k), sc.an(i, j - 1, k));
                        log.printf("aw, flow1, ae+ = %e %g %e\n", sc.aw(i, j, k),
                                   flow.flow1(i, j, k), sc.ae(i + 1, j, k));
                        log.printf("ae, flow1, aw- = %e %g %e\n", sc.ae(i, j, k),
                                   flow.flow1(i - 1, j, k), sc.aw(i - 1, j, k));
                    }
                }
            }
            if (!in.FlagLegacySediment)
                // The bed cell is solved: it passes what settles through its
                // top face on to the bed (the settling part of its central
                // coefficient) and receives the pickup w c_eq through ab,
                // which is therefore kept out of ap.
                for (int j = 2; j <= Y; ++j)
                    sc.ab(i, j, 2, l) = grid.kblok(i, j) == 0 ? 0.0 : bedSettling(grid, i, j, w);
            if (!quiet) {
                note(rt, {.what = Note::CoefficientsColumn, .i = i, .l = l});
                show(rt);
            }
        }
    }
    if (!quiet) {
        note(rt, {.what = Note::CoefficientsDone, .l = L});
        show(rt);
    }
    log.close();
}

}  // namespace tarno
