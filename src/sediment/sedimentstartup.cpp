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

namespace tarno {

namespace {

void suspinitLegacy(Model& m);

// Slot 0 of every cell holds the sum over the classes. It is rebuilt from
// the classes as they now stand, so a repeated start-up gives the same sum.
void classSums(Model& m) {
    const int L = m.grid.lnumber;
    const int ni = m.sediment.conc.extent(0), nj = m.sediment.conc.extent(1),
              nk = m.sediment.conc.extent(2);
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
            for (int k = 0; k < nk; ++k) {
                double* c = &m.sediment.conc(i, j, k, 0);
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
void pointSources(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
    if (m.input.i_pointsource <= 0) return;
    const bool box = m.input.i2_pointsource > 0;
    const int i1 = m.input.i_pointsource, j1 = m.input.j_pointsource, k1 = m.input.k_pointsource;
    const int i2 = box ? m.input.i2_pointsource : i1, j2 = box ? m.input.j2_pointsource : j1,
              k2 = box ? m.input.k2_pointsource : k1;
    for (int i = std::max(i1, 1); i <= std::min(i2, X + 1); ++i)
        for (int j = std::max(j1, 1); j <= std::min(j2, Y + 1); ++j)
            for (int k = std::max(k1, 1); k <= std::min(k2, Z + 1); ++k)
                for (int l = 1; l <= L; ++l) m.sediment.conc(i, j, k, l) = m.input.pointsource[l];
}

// The inflow profile of class l, carrying F kg/s, multiplied by r to carry
// the given load (unless none is given), and copied to the layer before it.
void scaleInflow(Model& m, LogFile& log, int l, double F, double r) {
    const int Y = m.grid.ynumber, Z = m.grid.znumber;
    const bool given = m.input.inflow[l] > -1e-10;
    if (m.input.debugging != 'E') {
        log.printf("Initial bed material load is %e kg/s\n", F);
        log.printf("Corr. between calc. and given inflow of sediments\n");
        // Without a given load the profile stays as computed: the factor
        // shown is the one applied, not the quotient of a load nobody gave.
        log.printf("in upstream profile for l = %d is: %lf\n\n", l, given ? r : 1.0);
    }
    if (given)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k) m.sediment.conc(1, j, k, l) *= r;
    for (int j = 2; j <= Y; ++j)
        for (int k = 2; k <= Z; ++k) m.sediment.conc(0, j, k, l) = m.sediment.conc(1, j, k, l);
}

// The end of both start-ups: the point sources over the profiles, the class
// sums, and the check that the state can be saved.
void finishStartup(Model& m, LogFile& log) {
    pointSources(m);
    classSums(m);
    log.close();
    checkSedimentState(m, "after the sediment start-up");
}

// The log lines before the bed concentrations; an unknown letter ends the
// run.
void announce(Model& m, double tauin, bool showShear) {
    const bool quiet = m.input.debugging == 'E';
    const char letter = m.input.SedimentFormula;
    std::optional<LogFile> log;
    if (!quiet) {
        log.emplace(m);
        m.runtime.mc_message.set(" Initializing sediment conc.");
        m.runtime.mc_program.set(" In suspinit                ");
        log->printf(" In suspinit\n\n");
    }
    if (log && showShear) log->printf("Shear in entrance: %lg \n", tauin);
    if (letter == 'R') {
        if (log) {
            log->printf("Using van Rijn's method ");
            log->printf("with parameters: %f %f %f\n", m.input.ConcFormCoeff, m.input.ConcFormTstar,
                        m.input.ConcFormDstar);
        }
    } else if (const char* line = formulaLine(letter)) {
        if (log) log->printf("%s", line);
    } else {
        // The stop happens with or without the detail log.
        if (!log) log.emplace(m, nullptr);
        fatal(*log, ExitCode::Input, "Error in bed concentration calling - suspinit\n");
    }
}

// Bed concentrations from the formula's equilibrium load, the equilibrium
// profile of every column as the first field, and the inflow profile
// carrying the given load.
void suspinitBalanced(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
    announce(m, 0.0, false);
    equilibriumConcentration(m);

    LogFile log(m);
    log.printf("Have calculated bed sediment concentration\n");
    const double delta = activeLayer(m);
    const double rhos = grainDensity(m);
    std::vector<double> shape(static_cast<std::size_t>(Z + 2));

    for (int l = 1; l <= L; ++l) {
        const bool given = m.input.inflow[l] > -1e-10;
        for (int j = 2; j <= Y; ++j)
            m.sediment.bedgrain(1, j, l) = given ? 1.0 : m.sediment.bedgrain(2, j, l);
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y; ++j) {
                // What the bed can give: its fraction of the class, on a thin
                // deposit over a clean floor only the share it covers.
                const double avail = i == 1 ? 1.0 : availability(m, std::min(i, X), j, delta);
                const double c1 =
                    m.sediment.conc(i, j, 0, l) * m.sediment.bedgrain(i, j, l) * avail;
                m.sediment.conc(i, j, 1, l) = c1;
                if (m.input.debugging == 'D' && std::fabs(c1) > 1e-15)
                    log.printf("Init: conc(%d,%d,2,%d) = %e\n", i, j, l, c1);
                equilibriumShape(m, i, j, l, shape.data());
                for (int k = 2; k <= Z; ++k) m.sediment.conc(i, j, k, l) = c1 * shape[k];
                m.sediment.conc(i, j, Z + 1, l) = 0.0;
                m.sediment.conc(i, j, Z + 2, l) = 0.0;
            }
    }
    if (L >= 1) log.printf("conc(2,2,2,1)=%e\n", m.sediment.conc(2, 2, 2, 1));

    // The inflow profile carries the given load (kg/s). Where the entrance
    // cannot keep any load in suspension, the load still enters, in the
    // equilibrium profile of the entrance's shear velocity.
    for (int l = 1; l <= L; ++l) {
        double F = rhos * inflowGrainFlux(m, l, 2);
        if (m.input.inflow[l] > 0.0 && !(F > 1e-12)) {
            for (int j = 2; j <= Y; ++j) {
                equilibriumShape(m, 1, j, l, shape.data());
                for (int k = 2; k <= Z; ++k) m.sediment.conc(1, j, k, l) = shape[k];
            }
            log.printf(
                "Class %d: the entrance keeps no load in suspension; the given %g kg/s enters "
                "with the equilibrium profile of its shear velocity\n",
                l, m.input.inflow[l]);
            F = rhos * inflowGrainFlux(m, l, 2);
        }
        const double r = F > 0.0 ? m.input.inflow[l] / F : 0.0;
        scaleInflow(m, log, l, F, r);
    }
    finishStartup(m, log);
}

}  // namespace

void suspinit(Model& m) {
    if (m.input.FlagLegacySediment)
        suspinitLegacy(m);
    else
        suspinitBalanced(m);
}

namespace {

void suspinitLegacy(Model& m) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber, L = m.grid.lnumber;
    const char letter = m.input.SedimentFormula;
    // Shear stress at the entrance from Strickler's formula and the mean
    // flow of the inflow section; it keeps the ends from being starved.
    const double tauin = 9810.0 * std::pow(m.flow.avvelocity(1) / m.input.manning, 2.0) /
                         std::pow(m.flow.radius(1), 0.3333);
    announce(m, tauin, true);
    for (int j = 1; j <= Y; ++j) {
        m.sediment.bedshear(1, j) = std::max(tauin, m.sediment.bedshear(2, j));
        m.sediment.bedshear(X + 1, j) = std::max(tauin, m.sediment.bedshear(X, j));
    }
    if (letter == 'R')
        concRijn(m);
    else
        concEngelund(m);

    LogFile log(m);
    log.printf("Have calculated bed sediment concentration\n");

    for (int l = 1; l <= L; ++l)
        for (int j = 2; j <= Y; ++j)
            m.sediment.bedgrain(1, j, l) =
                m.input.inflow[l] > -1e-10 ? 1.0 : m.sediment.bedgrain(2, j, l);

    // Rouse profiles above the bed cell.
    for (int l = 1; l <= L; ++l)
        for (int i = 1; i <= X + 1; ++i)
            for (int j = 2; j <= Y; ++j) {
                const double c2 = m.sediment.conc(i, j, 0, l) * m.sediment.bedgrain(i, j, l);
                m.sediment.conc(i, j, 2, l) = c2;
                m.sediment.conc(i, j, 1, l) = c2;
                if (m.input.debugging == 'D' && std::fabs(c2) > 1e-15)
                    log.printf("Init: conc(%d,%d,2,%d) = %e\n", i, j, l, c2);
                const double us = std::sqrt(std::max(m.sediment.bedshear(i, j), 0.0001) / 1000.0);
                double R = m.input.fallvelo[l] / (0.4 * us);
                if (i == 1 && m.input.FlagZ0Small == 1) R = 0.2;
                if (R > 10.0) {
                    for (int k = 3; k <= Z; ++k) m.sediment.conc(i, j, k, l) = 0.0;
                } else {
                    const double* dz = m.grid.m_dist_z.ptr(i, j);
                    const double a = m.grid.blevel(i, j);
                    double D = dz[2];
                    for (int k = 3; k <= Z; ++k) D += 2.0 * dz[k];
                    double z = 0.0;
                    for (int k = 3; k <= Z; ++k) {
                        z += dz[k - 1] + dz[k];
                        m.sediment.conc(i, j, k, l) = c2 * std::pow(a * (D - z) / (z * (D - a)), R);
                    }
                }
                m.sediment.conc(i, j, Z + 1, l) = 0.0;
                m.sediment.conc(i, j, Z + 2, l) = 0.0;
            }
    if (L >= 1) log.printf("conc(2,2,2,1)=%e\n", m.sediment.conc(2, 2, 2, 1));

    // Scale the inflow profile to the given load.
    for (int l = 1; l <= L; ++l) {
        const double F = 2650.0 * inflowGrainFlux(m, l, 2);  // kg/s
        const double r = m.input.inflow[l] / (F + 1e-10);
        scaleInflow(m, log, l, F, r);
    }
    finishStartup(m, log);
}

}  // namespace

}  // namespace tarno
