// Bed morphology: the net exchange of each grain class between the water and
// the bed cell raises or lowers the bed and sorts the fractions of the active
// bed layer. Time advances in steps short enough that no class is eroded
// faster than the active layer can supply it; the concentrations are solved
// once per outer iteration and the bed-cell concentrations follow the new
// fractions after every step.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "model/atomicfile.h"
#include "model/fatal.h"
#include "model/log.h"
#include "sediment/jointcolumns.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

namespace {

constexpr double K = 0.7352941176470588;  // 1/1.36: deposit volume back to grain volume
constexpr double eps = 1e-15;

struct Exchange {
    double in = 0.0, out = 0.0, net = 0.0;
};

// Exchange of class l between the bed cell of column (i, j) and its
// neighbours: what they send in (m3/s of grains), what the bed would send
// out at its full bed concentration, and the net gain for the present bed
// fraction.
Exchange exchange(const SedimentState& sed, const SolverScratch& sc, const FlowState& flow,
                  const JointColumns::Column& cl, int i, int j, int l) {
    auto c = [&](int a, int b, int k) { return sed.conc(a, b, k, l); };
    Exchange e;
    e.in = sc.an(i, j, 2) * c(cl.ni[3], cl.nj[3], 2) + sc.as(i, j, 2) * c(cl.ni[2], cl.nj[2], 2) +
           sc.aw(i, j, 2) * c(cl.ni[1], cl.nj[1], 2) + sc.ae(i, j, 2) * c(cl.ni[0], cl.nj[0], 2) +
           sc.at(i, j, 2, l) * c(i, j, 3);
    if (e.in < eps) e.in = 0.0;
    double back = sc.ab(i, j, 3, l);
    for (int n = 0; n < 4; ++n) back += JointColumns::backCoefficient(sc, flow, cl, n, 2);
    e.out = sed.conc(i, j, 0, l) * back;
    if (e.out < eps) e.out = 0.0;
    const double b = sed.bedgrain(i, j, l);
    e.net = b < eps ? e.in : e.in - b * e.out;
    return e;
}

struct MovementCheck {
    bool stop = false;
    int si = 0, sj = 0;  // the column that went beyond the limit
    double largest = 0.0;
};

// Bed movement of every column against the largest depth of its
// cross-section.
void checkMovement(const GridState& grid, const SedimentState& sed, const CaseInput& in,
                   RunTime& rt, MovementCheck& mc) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    const SedimentPlanes P(rt, grid);
    mc.largest = 0.0;
    for (int i = 2; i <= X; ++i) {
        if (!P.owns(i)) continue;
        double dmax = 0.0;
        for (int j = 1; j <= Y; ++j) dmax = std::max(dmax, grid.zval(i, j, Z) - grid.zval(i, j, 1));
        if (dmax <= 0.0) continue;
        for (int j = 2; j <= Y; ++j) {
            const double ratio = std::fabs(sed.BedMove(i, j)) / dmax;
            mc.largest = std::max(mc.largest, ratio);
            if (ratio > in.MaxBedChange) {
                mc.stop = true;
                mc.si = i;
                mc.sj = j;
            }
        }
    }
    if (P.onRanks()) {
        mc.largest = P.max(mc.largest);
        // The column that went too far: the last in the order of the planes.
        const std::vector<double> far = P.records(
            mc.stop ? std::vector<double>{1.0 * mc.si, 1.0 * mc.sj} : std::vector<double>{});
        mc.stop = far.size() >= 2;
        if (mc.stop) {
            mc.si = static_cast<int>(far[far.size() - 2]);
            mc.sj = static_cast<int>(far.back());
        }
    }
    const double parts = in.MaxBedChange > 0.0 ? mc.largest / in.MaxBedChange : 0.0;
    note(rt, {.what = Note::BedChanged, .a = parts, .b = in.MaxBedChange});
    show(rt);
}

void writeConres(const SedimentState& sed, const GridState& grid, const CaseFolder& folder,
                 RunTime& rt, LogFile& log) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    // Written under a temporary name, synced and renamed when complete, so a
    // reader never sees half a file and a failed write keeps the earlier one.
    const bool ok = writeFileAtomically(folder, rt, "conres", [&](std::FILE* fp) {
        for (int l = 1; l <= L; ++l)
            for (int i = 1; i <= X + 1; ++i)
                for (int j = 1; j <= Y + 1; ++j)
                    for (int k = 2; k <= Z; ++k)
                        std::fprintf(fp, "%d %d %d %d %e\n", l, i, j, k, sed.conc(i, j, k, l));
        return true;
    });
    if (!ok) {
        note(rt, {.what = Note::ConcentrationFileRefused});
        show(rt);
        return;
    }
    log.printf("Have written concentration to file 'conres'\n");
}

// A stop signal or the closing program ends the run before its next round or
// bed step, where the bed arrays are whole; nothing of the unfinished run is
// written.
// On ranks every rank stops at the same step, whichever got the signal.
bool stopAsked(const RunTime& rt, const GridState& grid) {
    const bool mine = rt.stopSignal.load() != 0 || rt.stopRequested.load() != 0;
    return SedimentPlanes(rt, grid).max(mine ? 1.0 : 0.0) > 0.0;
}

// Start of every morphology run: bed time and movement at zero, the
// composition it starts from, the active layer.
void prepare(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt,
             double& deltaDepth) {
    const int X = grid.xnumber, Y = grid.ynumber, L = grid.lnumber;
    sed.stime = 0.0;
    sed.sedimentRounds.clear();
    LogFile log(rt.log);
    if (!log) show(rt);
    if (L + 1 > 20) {
        fatal(log, ExitCode::Input, "Error- Increase nsm in kvtmorp\n");
    }
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            sed.BedMove(i, j) = 0.0;
            for (int l = 0; l <= L; ++l) sed.BedGrainOriginal(i, j, l) = sed.bedgrain(i, j, l);
        }
    deltaDepth = activeLayer(grid, in, rt);
    log.printf("DeltaDepth = %lf \n", deltaDepth);
    log.printf("\n ***** In morphology **********\n\n");
}

// Share of class l in what crosses the lower boundary of the active layer of
// column (i, j) when the bed moves by (or at the rate) dz: the layer's own mix
// going down as the bed rises, the parent bed coming up as it falls; nothing
// on a deposit thinner than the layer, which is all active. store: the
// column's store before the move; origSum: the sum of its starting
// fractions (0 on a clean floor, which has no parent bed).
double crossingShare(const SedimentState& sed, int i, int j, int l, double dz, double store,
                     double delta, double origSum) {
    if (store < kErodibleBed) return store > delta ? sed.bedgrain(i, j, l) : 0.0;
    return dz >= 0.0 || origSum < 0.5 ? sed.bedgrain(i, j, l) : sed.BedGrainOriginal(i, j, l);
}

// The outer iterations both formulations share: the concentrations solved
// once, the round's budget recorded, then subSteps(log, first) moves the bed
// within the round (first: the round's first record) and returns its last
// time step, or nothing when a stop came before one of its steps; the round
// ends early when some column moved too far.
template <class SubSteps>
MorphologyEnd rounds(SedimentState& sed, SolverScratch& sc, const GridState& grid,
                     const FlowState& flow, const CaseInput& in, RunTime& rt, MovementCheck& mc,
                     SubSteps&& subSteps) {
    const int L = grid.lnumber;
    sed.sedimentRounds.reserve(static_cast<std::size_t>(std::max(in.iter_morph, 1) * L));
    auto stopped = [&rt](LogFile& log, int n) {
        log.printf("Bed morphology stopped in round %d: %s; no 'conres' from this run\n", n,
                   rt.stopRequested.load() != 0 ? "program closing" : "stop signal");
        return MorphologyEnd::Stopped;
    };
    for (int n = 1; n < in.iter_morph; ++n) {
        if (stopAsked(rt, grid)) {
            LogFile log(rt.log);
            return stopped(log, n);
        }
        safePoint(rt);
        suspsed(sed, sc, grid, flow, in, rt);
        checkSedimentState(sed, grid, rt, "after the suspended-sediment solution");
        LogFile log(rt.log);
        if (!log) show(rt);
        const std::size_t first = sed.sedimentRounds.size();
        const double start = sed.stime;
        for (int l = 1; l <= L; ++l) {
            SedimentRound b = classBudget(sed, grid, flow, in, rt, l);
            b.round = n;
            sed.sedimentRounds.push_back(b);
        }
        const std::optional<double> step = subSteps(log, first);
        if (!step) return stopped(log, n);
        const double dt = *step;
        for (std::size_t r = first; r < sed.sedimentRounds.size(); ++r)
            sed.sedimentRounds[r].duration = sed.stime - start;
        log.printf("Timestep = %lf\n", dt);
        note(rt, {.what = Note::MorphologyStep, .i = n, .a = dt});
        show(rt);
        mc.stop = false;
        checkMovement(grid, sed, in, rt, mc);
        log.close();
        if (mc.stop) break;
    }
    return MorphologyEnd::Finished;
}

// Rounds of the legacy formulation: the bed cell held at the bed
// concentration, its exchange with the neighbours as the bed's budget.
MorphologyEnd legacyRounds(SedimentState& sed, SolverScratch& sc, const GridState& grid,
                           const FlowState& flow, const CaseInput& in, RunTime& rt,
                           double deltaDepth, MovementCheck& mc) {
    const int Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const bool detail = in.debugging == 'D';
    const int substeps = L == 1 ? 60 : 6;
    const JointColumns cols(grid, in);
    const SedimentPlanes P(rt, grid);
    std::vector<Exchange> ex(static_cast<std::size_t>(L + 1));
    std::vector<int> state(static_cast<std::size_t>(L + 1));
    std::vector<double> parts(static_cast<std::size_t>(2 * (L + 1)));
    const auto subSteps = [&](LogFile& log, std::size_t) -> std::optional<double> {
        double dt = 0.0;
        for (int s = 1; s <= substeps - 1; ++s) {
            if (stopAsked(rt, grid)) return std::nullopt;
            safePoint(rt);
            // Time step: no class may lose more than the active layer holds.
            dt = 5000.0;
            int li = 0, lj = 0, ll = 0;
            double lb = 0.0, lout = 0.0, lin = 0.0, lr = 0.0;
            for (int i = P.first(); i <= P.last(); ++i)
                for (int j = 2; j <= Y; ++j) {
                    const JointColumns::Column& cl = cols(i, j);
                    double sum = 0.0;
                    for (int l = 1; l <= L; ++l) {
                        sum += sed.bedlevchange(i, j, l);
                        sed.BedGrainTop(i, j, l) = sed.bedgrain(i, j, l);
                    }
                    sed.bedlevchange(i, j, 0) = sum;
                    for (int l = 1; l <= L; ++l) {
                        const double b = sed.bedgrain(i, j, l);
                        if (b <= 0.0001) continue;
                        const Exchange e = exchange(sed, sc, flow, cl, i, j, l);
                        const double A = b * deltaDepth * grid.m_ar_z(i, j, 2) *
                                         std::fabs(grid.m_vec_z(i, j, 2, 2));
                        const double r = b < 0.1 ? 0.8 : in.relax_morph;
                        double cand = dt;
                        if (e.out > eps) cand = std::min(cand, r * A / (b * e.out * K + 1e-20));
                        if (e.in > e.out) cand = std::min(cand, A / (e.in * K + 1e-20));
                        if (cand < dt) {
                            dt = cand;
                            li = i;
                            lj = j;
                            ll = l;
                            lb = b;
                            lout = e.out;
                            lin = e.in;
                            lr = r;
                        }
                    }
                }
            if (P.onRanks()) {
                // The shortest step of every rank; the column that sets it
                // is the first in the order of the planes.
                const std::vector<double> r =
                    P.smallest({dt, 1.0 * li, 1.0 * lj, 1.0 * ll, lb, lout, lin, lr}, 8);
                dt = r[0];
                li = static_cast<int>(r[1]);
                lj = static_cast<int>(r[2]);
                ll = static_cast<int>(r[3]);
                lb = r[4];
                lout = r[5];
                lin = r[6];
                lr = r[7];
            }
            if (detail && ll > 0) {
                log.printf("Time = %e for i,j,l,Iter = %d %d %d %d, ", dt, li, lj, ll, s);
                log.printf("Bedgrain = %e\n", lb);
                log.printf("Outflow,Inflow,Relax = %e %e %e\n", lout, lin, lr);
                log.printf("Maximum available = %e\n\n", lb * deltaDepth);
            }
            sed.stime += dt;

            PlaneLog lines(P, log);
            for (int i = P.first(); i <= P.last(); ++i)
                for (int j = 2; j <= Y; ++j) {
                    const JointColumns::Column& cl = cols(i, j);
                    const double area = grid.m_ar_z(i, j, Z);
                    double sum = 0.0;
                    for (int l = 1; l <= L; ++l) {
                        ex[l] = exchange(sed, sc, flow, cl, i, j, l);
                        sum += ex[l].net;
                    }
                    const double dz = std::fabs(sum) < eps ? 0.0 : sum * dt * K / area;
                    double total = 0.0;
                    bool odd = false;
                    for (int l = 1; l <= L; ++l) {
                        double& b = sed.bedgrain(i, j, l);
                        const double A = b * deltaDepth * area;
                        const double E = b * ex[l].out * K;
                        const double dzl = ex[l].net * dt * K / area;
                        sed.BedMove(i, j) += dzl;
                        double p1 = 0.0, p2 = 0.0;
                        state[l] = 3;
                        if (L == 1) {
                            // one class: the composition cannot change
                        } else if (E * dt > A) {
                            lines.printf("Small bedgrain(%d,%d,%d) = %e, Outflow = %e\n", i, j, l,
                                         b, ex[l].out);
                            b = 0.0;
                            state[l] = 0;
                        } else if (deltaDepth <= 0.0) {
                            // no active layer to sort
                        } else if (sum <= 0.0) {
                            // the column erodes: the layer loses what left it
                            p1 = deltaDepth * b + dzl;
                            p2 = deltaDepth + dz;
                            b = p2 != 0.0 ? p1 / p2 : b;
                            state[l] = 2;
                        } else {
                            // the column fills: what is left of the layer
                            // plus the new deposit in its composition
                            p1 = b * std::max(deltaDepth - dz, 0.0);
                            p2 = (ex[l].net / sum) * std::max(dz, 0.0);
                            b = (p1 + p2) / deltaDepth;
                            if (std::fabs(b) < 1e-20) b = 0.0;
                            state[l] = 1;
                        }
                        parts[2 * l] = p1;
                        parts[2 * l + 1] = p2;
                        if (b > 1.0 || b < 0.0) odd = true;
                        total += b;
                    }
                    const double f = total != 0.0 ? 1.0 / total : 0.0;
                    if (total != 0.0 && std::fabs(f - 1.0) < 0.2)
                        for (int l = 1; l <= L; ++l) sed.bedgrain(i, j, l) *= f;
                    if (detail && L > 0 && (odd || (std::fabs(f - 1.0) > 1e-5 && state[L] != 0))) {
                        lines.printf("Sumgrain = %e for i,j,Iter,Tilf = %d %d %d %d\n", f, i, j, s,
                                     state[L]);
                        lines.printf("DeltaSum, LocBedMove, TotBedMove = %e %e %e\n", sum,
                                     ex[L].net * dt * K / area, dz);
                        for (int l = 1; l <= L; ++l) {
                            lines.printf(" bedgrain, orig = %e %e\n", sed.bedgrain(i, j, l),
                                         sed.BedGrainOriginal(i, j, l));
                            lines.printf(" Inflow, Outflow, conc0 = %e %e %e\n", ex[l].in,
                                         ex[l].out, sed.conc(i, j, 0, l));
                            lines.printf(" Delta = %e \n", ex[l].net);
                            lines.printf(" bgdummy,1,2 = %e %e %e\n", sed.bedgrain(i, j, l),
                                         parts[2 * l], parts[2 * l + 1]);
                        }
                    }
                }
            lines.flush();

            mc.stop = false;
            checkMovement(grid, sed, in, rt, mc);

            // Bed-cell concentrations of the new composition; the next step's
            // exchange reads those of the neighbour columns.
            for (int i = P.first(); i <= P.last(); ++i)
                for (int j = 2; j <= Y; ++j)
                    for (int l = 1; l <= L; ++l) {
                        double c2 = sed.conc(i, j, 0, l) * sed.bedgrain(i, j, l);
                        if (!in.FlagBedGradient) c2 = std::max(c2, sed.conc(i, j, 3, l));
                        sed.conc(i, j, 2, l) = c2;
                        sed.conc(i, j, 1, l) = c2;
                    }
            exchangeSlabEdges(rt, sed.conc);
            if (mc.stop) break;
        }
        return dt;
    };
    return rounds(sed, sc, grid, flow, in, rt, mc, subSteps);
}

// Rounds of the balanced formulation. Each round solves the concentrations
// once; the exchange of every class with the bed, deposition w c of the bed
// cell minus pickup w c_eq, then stays as it was solved while the sub-steps
// move the bed and sort its active layer. A clean floor gives back no more
// than settled on it.
MorphologyEnd balancedRounds(SedimentState& sed, SolverScratch& sc, const GridState& grid,
                             const FlowState& flow, const CaseInput& in, RunTime& rt, double delta,
                             MovementCheck& mc) {
    const int Y = grid.ynumber, L = grid.lnumber;
    const bool detail = in.debugging == 'D';
    const int substeps = L == 1 ? 60 : 6;
    // F 4's relaxation is a share of the active layer a step may take; a
    // value outside (0, 1] would stall the bed or run it backwards.
    const double relax = in.relax_morph > 0.0 && in.relax_morph <= 1.0 ? in.relax_morph : 0.8;
    const SedimentPlanes P(rt, grid);
    std::vector<double> content(static_cast<std::size_t>(L + 1));
    std::vector<double> volume(static_cast<std::size_t>(L + 1));
    const auto subSteps = [&](LogFile& log, std::size_t first) -> std::optional<double> {
        double dt = 0.0;
        std::fill(volume.begin(), volume.end(), 0.0);
        for (int s = 1; s <= substeps - 1; ++s) {
            if (stopAsked(rt, grid)) return std::nullopt;
            safePoint(rt);
            // Time step: no class may lose more than the active layer holds
            // of it, no column take more than one active layer.
            dt = 5000.0;
            int li = 0, lj = 0, ll = 0;
            PlaneLog lines(P, log);
            for (int i = P.first(); i <= P.last(); ++i)
                for (int j = 2; j <= Y; ++j) {
                    if (grid.kblok(i, j) == 0) continue;
                    const double store = sed.BedStore(i, j);
                    const bool erodible = store >= kErodibleBed;
                    const double da = erodible ? delta : std::min(delta, store);
                    double total = 0.0, origSum = 0.0;
                    for (int l = 1; l <= L; ++l) {
                        double& rate = sed.bedlevchange(i, j, l);
                        // A class worn out of the layer gives nothing more
                        // this round.
                        if (rate < 0.0 && !(sed.bedgrain(i, j, l) * da > 1e-12 * delta)) {
                            if (detail)
                                lines.printf("Small bedgrain(%d,%d,%d) = %e, Outflow = %e\n", i, j,
                                             l, sed.bedgrain(i, j, l), -rate);
                            rate = 0.0;
                        }
                        total += rate;
                        origSum += sed.BedGrainOriginal(i, j, l);
                    }
                    sed.bedlevchange(i, j, 0) = total;
                    for (int l = 1; l <= L; ++l) {
                        const double b = sed.bedgrain(i, j, l);
                        // How fast the class's content of the layer changes:
                        // its own exchange and what crosses the layer's
                        // lower boundary (as the bed update below has it).
                        const double change =
                            sed.bedlevchange(i, j, l) -
                            crossingShare(sed, i, j, l, total, store, delta, origSum) * total;
                        if (change < 0.0) {
                            const double r = b < 0.1 ? 0.8 : relax;
                            const double cand = r * b * da / -change;
                            if (cand < dt) {
                                dt = cand;
                                li = i;
                                lj = j;
                                ll = l;
                            }
                        }
                    }
                    if (total > 0.0 && delta > 0.0 && delta / total < dt) {
                        dt = delta / total;
                        li = i;
                        lj = j;
                        ll = 0;
                    }
                    if (!erodible && total < 0.0 && relax * store / -total < dt) {
                        dt = relax * store / -total;
                        li = i;
                        lj = j;
                        ll = 0;
                    }
                }
            lines.flush();
            if (P.onRanks()) {
                // The shortest step of every rank; the column that sets it
                // is the first in the order of the planes.
                const std::vector<double> r = P.smallest({dt, 1.0 * li, 1.0 * lj, 1.0 * ll}, 4);
                dt = r[0];
                li = static_cast<int>(r[1]);
                lj = static_cast<int>(r[2]);
                ll = static_cast<int>(r[3]);
            }
            if (detail && (li > 0))
                log.printf("Time = %e for i,j,l,Iter = %d %d %d %d\n", dt, li, lj, ll, s);
            sed.stime += dt;

            for (int i = P.first(); i <= P.last(); ++i)
                for (int j = 2; j <= Y; ++j) {
                    if (grid.kblok(i, j) == 0) continue;
                    const double area = columnArea(grid, i, j);
                    double dz = 0.0;
                    for (int l = 1; l <= L; ++l) {
                        const double dzl = sed.bedlevchange(i, j, l) * dt;
                        dz += dzl;
                        volume[l] += dzl * area;
                    }
                    sed.BedMove(i, j) += dz;
                    const double store = sed.BedStore(i, j);
                    const bool erodible = store >= kErodibleBed;
                    const double after = erodible ? store : std::max(0.0, store + dz);
                    if (!erodible) sed.BedStore(i, j) = after;
                    if (!erodible && after <= 1e-12) {
                        // Everything that settled here has gone again.
                        for (int l = 1; l <= L; ++l) sed.bedgrain(i, j, l) = 0.0;
                        continue;
                    }
                    // The active layer: what it held, what came and went, and
                    // what crossed its lower boundary.
                    double origSum = 0.0;
                    for (int l = 1; l <= L; ++l) origSum += sed.BedGrainOriginal(i, j, l);
                    const double da = erodible ? delta : std::min(delta, store);
                    double sum = 0.0;
                    for (int l = 1; l <= L; ++l) {
                        const double b = sed.bedgrain(i, j, l);
                        const double dzl = sed.bedlevchange(i, j, l) * dt;
                        const double crossing =
                            crossingShare(sed, i, j, l, dz, store, delta, origSum) * dz;
                        content[l] = std::max(0.0, b * da + dzl - crossing);
                        sum += content[l];
                    }
                    if (sum > 0.0)
                        for (int l = 1; l <= L; ++l) sed.bedgrain(i, j, l) = content[l] / sum;
                }
            checkSedimentState(sed, grid, rt, "after a bed step");
            mc.stop = false;
            checkMovement(grid, sed, in, rt, mc);
            if (mc.stop) break;
        }
        // The pickup of the next solution follows the new composition.
        for (int i = P.first(); i <= P.last(); ++i)
            for (int j = 2; j <= Y; ++j) {
                const double avail = availability(sed, i, j, delta);
                for (int l = 1; l <= L; ++l)
                    sed.conc(i, j, 1, l) = sed.conc(i, j, 0, l) * sed.bedgrain(i, j, l) * avail;
            }
        double largest = 0.0;
        for (int i = P.first(); i <= P.last(); ++i)
            for (int j = 2; j <= Y; ++j) largest = std::max(largest, std::fabs(sed.BedMove(i, j)));
        largest = P.max(largest);
        P.sum(volume);
        for (int l = 1; l <= L; ++l) {
            SedimentRound& r = sed.sedimentRounds[first + static_cast<std::size_t>(l - 1)];
            r.bedVolume = volume[l];
            r.largestChange = largest;
        }
        return dt;
    };
    return rounds(sed, sc, grid, flow, in, rt, mc, subSteps);
}

// End of every morphology run: the movement for the bed change, class sums
// for the views, the log lines, "conres".
MorphologyEnd finish(SedimentState& sed, const GridState& grid, const CaseInput& in,
                     const CaseFolder& folder, RunTime& rt, const MovementCheck& mc,
                     const std::function<void()>& gatherState) {
    const int X = grid.xnumber, Y = grid.ynumber, L = grid.lnumber;
    const bool quiet = in.debugging == 'E';
    const SedimentPlanes P(rt, grid);
    LogFile log(rt.log);
    if (!log) show(rt);
    log.printf("\n\n****** after solution of equations ****************\n\n");
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y && P.works(i); ++j) sed.bedlevchange(i, j, 0) = sed.BedMove(i, j);
    // Class sums of every cell for the views.
    const int ni = sed.conc.extent(0), nj = sed.conc.extent(1), nk = sed.conc.extent(2);
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj && P.works(i); ++j)
            for (int k = 0; k < nk; ++k) {
                double sum = 0.0;
                for (int l = 1; l <= L; ++l) sum += sed.conc(i, j, k, l);
                sed.conc(i, j, k, 0) = sum;
            }
    // On ranks the state of every rank's sections to rank 0, which writes
    // it (to every rank where every rank keeps the whole model).
    if (gatherState) gatherState();
    if (!quiet) {
        note(rt, {.what = Note::SedimentFinished, .a = sed.stime});
        show(rt);
        for (int i = 2; i <= X; ++i)
            for (int j = 2; j <= Y; ++j)
                if (std::fabs(sed.BedMove(i, j)) > 1e-5)
                    log.printf("BedMove(%d,%d) = %e\n", i, j, sed.BedMove(i, j));
        if (!mc.stop) {
            log.printf("Max bedelvchange not reached\n");
        } else {
            log.printf("Max bedlevchange = %lf meter\n", sed.bedlevchange(mc.si, mc.sj, 0));
            log.printf("for i= %d j=%d \n", mc.si, mc.sj);
        }
        log.printf("Global Timestep: %lf \n", sed.stime);
    }
    checkSedimentState(sed, grid, rt, "at the end of the bed morphology");
    writeConres(sed, grid, folder, rt, log);
    log.close();
    return MorphologyEnd::Finished;
}

}  // namespace

MorphologyEnd morphology(SedimentState& sed, SolverScratch& sc, const GridState& grid,
                         const FlowState& flow, const CaseInput& in, const CaseFolder& folder,
                         RunTime& rt, const std::function<void()>& gatherState) {
    double deltaDepth = 0.0;
    prepare(sed, grid, in, rt, deltaDepth);
    MovementCheck mc;
    const MorphologyEnd end = in.FlagLegacySediment
                                  ? legacyRounds(sed, sc, grid, flow, in, rt, deltaDepth, mc)
                                  : balancedRounds(sed, sc, grid, flow, in, rt, deltaDepth, mc);
    return end == MorphologyEnd::Finished ? finish(sed, grid, in, folder, rt, mc, gatherState)
                                          : end;
}

}  // namespace tarno
