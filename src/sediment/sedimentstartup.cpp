// Sediment start-up: the bed concentration of every class and column from the
// chosen formula, weighted by the bed fractions, spread over the water column
// by a Rouse profile, the inflow profile scaled to the given sediment load,
// and the point sources.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "model/fatal.h"
#include "model/log.h"
#include "sediment/inflowflux.h"
#include "sediment/sediment.h"
#include "sediment/sedimentplanes.h"

namespace tarno {

namespace {

void suspinitLegacy(SedimentState& sed, const GridState& grid, const FlowState& flow,
                    const CaseInput& in, RunTime& rt);

// Slot 0 of every cell holds the sum over the classes. It is rebuilt from
// the classes as they now stand, so a repeated start-up gives the same sum.
void classSums(SedimentState& sed, const GridState& grid, const SedimentPlanes& P) {
    const int L = grid.lnumber;
    const int ni = sed.conc.extent(0), nj = sed.conc.extent(1), nk = sed.conc.extent(2);
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj && P.works(i); ++j)
            for (int k = 0; k < nk; ++k) {
                double* c = &sed.conc(i, j, k, 0);
                double sum = 0.0;
                for (int l = 1; l <= L; ++l) sum += c[l];
                c[0] = sum;
            }
}

const char* formulaLine(char letter) {
    switch (letter) {
        case 'E':
            return "Using Engelund-Hansen's total load formula\n";
        case 'I':
            return "Using Einstein's beload formula\n";
        case 'S':
            return "Using Shen and Hung's formula\n";
        case 'A':
            return "Using Ackers and White's formula\n";
        case 'Y':
            return "Using Yang's streampower formula\n";
        case 'M':
            return "Using Mayer-Peter-Mueller's bedload formula\n";
        default:
            return nullptr;
    }
}

// Point sources: one cell, or a box with inclusive bounds. The cells are
// kept inside the layers the solver reads.
void pointSources(SedimentState& sed, const GridState& grid, const CaseInput& in,
                  const SedimentPlanes& P) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    if (in.i_pointsource <= 0) return;
    const bool box = in.i2_pointsource > 0;
    const int i1 = in.i_pointsource, j1 = in.j_pointsource, k1 = in.k_pointsource;
    const int i2 = box ? in.i2_pointsource : i1, j2 = box ? in.j2_pointsource : j1,
              k2 = box ? in.k2_pointsource : k1;
    for (int i = std::max(i1, 1); i <= std::min(i2, X + 1); ++i)
        for (int j = std::max(j1, 1); j <= std::min(j2, Y + 1) && P.works(i); ++j)
            for (int k = std::max(k1, 1); k <= std::min(k2, Z + 1); ++k)
                for (int l = 1; l <= L; ++l) sed.conc(i, j, k, l) = in.pointsource[l];
}

// The inflow profile of class l, carrying F kg/s, multiplied by r to carry
// the given load (unless none is given), and copied to the layer before it.
void scaleInflow(SedimentState& sed, const GridState& grid, const CaseInput& in, LogFile& log,
                 int l, double F, double r) {
    const int Y = grid.ynumber, Z = grid.znumber;
    const bool given = in.inflow[l] > -1e-10;
    if (in.debugging != 'E') {
        log.printf("Initial bed material load is %e kg/s\n", F);
        log.printf("Corr. between calc. and given inflow of sediments\n");
        // Without a given load the profile stays as computed: the factor
        // shown is the one applied, not the quotient of a load nobody gave.
        log.printf("in upstream profile for l = %d is: %lf\n\n", l, given ? r : 1.0);
    }
    if (given)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) sed.conc(1, j, k, l) *= r;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) sed.conc(0, j, k, l) = sed.conc(1, j, k, l);
}

// The end of both start-ups: the point sources over the profiles, the class
// sums, and the check that the state can be saved.
void finishStartup(SedimentState& sed, const GridState& grid, const CaseInput& in, RunTime& rt,
                   LogFile& log) {
    const SedimentPlanes P(rt, grid);
    pointSources(sed, grid, in, P);
    classSums(sed, grid, P);
    log.close();
    checkSedimentState(sed, grid, rt, "after the sediment start-up");
}

// The log lines before the bed concentrations; an unknown letter ends the
// run.
void announce(const CaseInput& in, RunTime& rt, double tauin, bool showShear) {
    const bool quiet = in.debugging == 'E';
    const char letter = in.SedimentFormula;
    std::optional<LogFile> log;
    if (!quiet) {
        log.emplace(rt.log);
        note(rt, {.what = Note::SedimentInitStart});
        log->printf(" In suspinit\n\n");
    }
    if (log && showShear) log->printf("Shear in entrance: %lg \n", tauin);
    if (letter == 'R') {
        if (log) {
            log->printf("Using van Rijn's method ");
            log->printf("with parameters: %f %f %f\n", in.ConcFormCoeff, in.ConcFormTstar,
                        in.ConcFormDstar);
        }
    } else if (const char* line = formulaLine(letter)) {
        if (log) log->printf("%s", line);
    } else {
        // The stop happens with or without the detail log.
        if (!log) log.emplace(rt.log, nullptr);
        fatal(*log, ExitCode::Input, "Error in bed concentration calling - suspinit\n");
    }
}

// Bed concentrations from the formula's equilibrium load, the equilibrium
// profile of every column as the first field, and the inflow profile
// carrying the given load.
void suspinitBalanced(SedimentState& sed, const GridState& grid, const FlowState& flow,
                      const CaseInput& in, RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    announce(in, rt, 0.0, false);
    equilibriumConcentration(sed, grid, flow, in, rt);

    LogFile log(rt.log);
    log.printf("Have calculated bed sediment concentration\n");
    const double delta = activeLayer(grid, in, rt);
    const double rhos = grainDensity(in);
    std::vector<double> shape(static_cast<std::size_t>(Z + 2));
    const SedimentPlanes P(rt, grid);

    for (int l = 1; l <= L; ++l) {
        const bool given = in.inflow[l] > -1e-10;
        for (int j = 2; j <= Y; ++j) sed.bedgrain(1, j, l) = given ? 1.0 : sed.bedgrain(2, j, l);
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y && P.works(i); ++j) {
                // What the bed can give: its fraction of the class, on a thin
                // deposit over a clean floor only the share it covers.
                const double avail = i == 1 ? 1.0 : availability(sed, std::min(i, X), j, delta);
                const double c1 = sed.conc(i, j, 0, l) * sed.bedgrain(i, j, l) * avail;
                sed.conc(i, j, 1, l) = c1;
                if (in.debugging == 'D' && std::fabs(c1) > 1e-15)
                    log.printf("Init: conc(%d,%d,2,%d) = %e\n", i, j, l, c1);
                equilibriumShape(sed, grid, flow, in, i, j, l, shape.data());
                for (int k = 2; k <= Z; ++k) sed.conc(i, j, k, l) = c1 * shape[k];
                sed.conc(i, j, Z + 1, l) = 0.0;
                sed.conc(i, j, Z + 2, l) = 0.0;
            }
    }
    if (L >= 1) log.printf("conc(2,2,2,1)=%e\n", sed.conc(2, 2, 2, 1));

    // The inflow profile carries the given load (kg/s). Where the entrance
    // cannot keep any load in suspension, the load still enters, in the
    // equilibrium profile of the entrance's shear velocity.
    for (int l = 1; l <= L; ++l) {
        double F = rhos * inflowGrainFlux(sed, grid, flow, l, 2);
        if (in.inflow[l] > 0.0 && !(F > 1e-12)) {
            for (int j = 2; j <= Y; ++j) {
                equilibriumShape(sed, grid, flow, in, 1, j, l, shape.data());
                for (int k = 2; k <= Z; ++k) sed.conc(1, j, k, l) = shape[k];
            }
            log.printf(
                "Class %d: the entrance keeps no load in suspension; the given %g kg/s enters "
                "with the equilibrium profile of its shear velocity\n",
                l, in.inflow[l]);
            F = rhos * inflowGrainFlux(sed, grid, flow, l, 2);
        }
        const double r = F > 0.0 ? in.inflow[l] / F : 0.0;
        scaleInflow(sed, grid, in, log, l, F, r);
    }
    finishStartup(sed, grid, in, rt, log);
}

}  // namespace

void suspinit(SedimentState& sed, const GridState& grid, const FlowState& flow, const CaseInput& in,
              RunTime& rt) {
    if (in.FlagLegacySediment)
        suspinitLegacy(sed, grid, flow, in, rt);
    else
        suspinitBalanced(sed, grid, flow, in, rt);
}

namespace {

void suspinitLegacy(SedimentState& sed, const GridState& grid, const FlowState& flow,
                    const CaseInput& in, RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber, L = grid.lnumber;
    const char letter = in.SedimentFormula;
    // Shear stress at the entrance from Strickler's formula and the mean
    // flow of the inflow section; it keeps the ends from being starved.
    const double tauin =
        9810.0 * std::pow(flow.avvelocity(1) / in.manning, 2.0) / std::pow(flow.radius(1), 0.3333);
    announce(in, rt, tauin, true);
    for (int j = 1; j <= Y; ++j) {
        sed.bedshear(1, j) = std::max(tauin, sed.bedshear(2, j));
        sed.bedshear(X + 1, j) = std::max(tauin, sed.bedshear(X, j));
    }
    if (letter == 'R')
        concRijn(sed, grid, in, rt);
    else
        concEngelund(sed, grid, in, rt);

    LogFile log(rt.log);
    log.printf("Have calculated bed sediment concentration\n");

    for (int l = 1; l <= L; ++l)
        for (int j = 2; j <= Y; ++j)
            sed.bedgrain(1, j, l) = in.inflow[l] > -1e-10 ? 1.0 : sed.bedgrain(2, j, l);

    // Rouse profiles above the bed cell.
    const SedimentPlanes P(rt, grid);
    for (int l = 1; l <= L; ++l)
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y && P.works(i); ++j) {
                const double c2 = sed.conc(i, j, 0, l) * sed.bedgrain(i, j, l);
                sed.conc(i, j, 2, l) = c2;
                sed.conc(i, j, 1, l) = c2;
                if (in.debugging == 'D' && std::fabs(c2) > 1e-15)
                    log.printf("Init: conc(%d,%d,2,%d) = %e\n", i, j, l, c2);
                const double us = std::sqrt(std::max(sed.bedshear(i, j), 0.0001) / 1000.0);
                double R = in.fallvelo[l] / (0.4 * us);
                if (i == 1 && in.FlagZ0Small == 1) R = 0.2;
                if (R > 10.0) {
                    for (int k = 3; k <= Z; ++k) sed.conc(i, j, k, l) = 0.0;
                } else {
                    const double* dz = grid.m_dist_z.ptr(i, j);
                    const double a = grid.blevel(i, j);
                    double D = dz[2];
                    for (int k = 3; k <= Z; ++k) D += 2.0 * dz[k];
                    double z = 0.0;
                    for (int k = 3; k <= Z; ++k) {
                        z += dz[k - 1] + dz[k];
                        sed.conc(i, j, k, l) = c2 * std::pow(a * (D - z) / (z * (D - a)), R);
                    }
                }
                sed.conc(i, j, Z + 1, l) = 0.0;
                sed.conc(i, j, Z + 2, l) = 0.0;
            }
    if (L >= 1) log.printf("conc(2,2,2,1)=%e\n", sed.conc(2, 2, 2, 1));

    // Scale the inflow profile to the given load.
    for (int l = 1; l <= L; ++l) {
        const double F = 2650.0 * inflowGrainFlux(sed, grid, flow, l, 2);  // kg/s
        const double r = in.inflow[l] / (F + 1e-10);
        scaleInflow(sed, grid, in, log, l, F, r);
    }
    finishStartup(sed, grid, in, rt, log);
}

}  // namespace

}  // namespace tarno
