// What an engineer reads at the end of a sediment run: the budget of every
// class in the first and the last morphology round, on standard output and
// in the log, and every round in "sediment.csv".

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "model/log.h"
#include "run/driver.h"
#include "sediment/sediment.h"

namespace tarno {

namespace {

// Trapped over inflow; none where the inflow is zero or so small against
// the trapped load that the quotient is no number.
std::optional<double> trapEfficiency(const SedimentRound& r) {
    if (!(std::fabs(r.inflow) > 0.0)) return std::nullopt;
    const double eff = r.trapped / r.inflow;
    if (!std::isfinite(eff)) return std::nullopt;
    return eff;
}

std::string efficiency(const SedimentRound& r) {
    const std::optional<double> eff = trapEfficiency(r);
    if (!eff || !std::isfinite(100.0 * *eff)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 100.0 * *eff);
    return buf;
}

// Bulk density of the deposit (kg/m3): a volume of grains fills 1.36 times
// its volume as bed.
double bulkDensity(const Model& m) {
    return grainDensity(m) / 1.36;
}

void appendCsv(Model& m) {
    if (!m.runtime.slab.ranks.root()) return;  // rank 0 writes the files of a run on ranks
    const std::string path = m.path("sediment.csv");
    std::FILE* fp = std::fopen(path.c_str(), "a");
    if (!fp) {
        const int error = errno;
        logLine(m, " cannot open file 'sediment.csv'\n");
        logFileFailed(m, "sediment.csv", "cannot open", error);
        return;
    }
    std::string rows;
    if (std::ftell(fp) == 0)
        rows =
            "round,class,grain_size,fall_velocity,inflow,outflow,side_outflow,trapped,"
            "trap_efficiency,duration,bed_volume_change,deposit_mass,largest_bed_change\n";
    const double rhob = bulkDensity(m);
    char line[512];
    for (const SedimentRound& r : m.sediment.sedimentRounds) {
        const double eff = trapEfficiency(r).value_or(0.0);
        std::snprintf(line, sizeof line,
                      "%d,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", r.round,
                      r.l, m.input.gsize[r.l], m.input.fallvelo[r.l], r.inflow, r.outflow, r.side,
                      r.trapped, eff, r.duration, r.bedVolume, r.bedVolume * rhob, r.largestChange);
        rows += line;
    }
    // One write per morphology run, so a row is never split.
    const bool ok = std::fwrite(rows.data(), 1, rows.size(), fp) == rows.size();
    int error = errno;
    errno = 0;
    const bool closed = std::fclose(fp) == 0;
    if (ok) error = errno;
    if (!closed || !ok) {
        logLine(m, " cannot write file 'sediment.csv'\n");
        logFileFailed(m, "sediment.csv", "a write failed", error != 0 ? error : EIO);
    }
}

}  // namespace

void reportSediment(Model& m) {
    std::string text;
    char line[256];
    const int L = m.grid.lnumber;
    if (m.sediment.sedimentRounds.empty()) {
        std::snprintf(line, sizeof line,
                      "Sediment summary: no morphology round was computed (F 4 gives %d "
                      "iterations)\n",
                      m.input.iter_morph);
        text = line;
    } else {
        const int last = m.sediment.sedimentRounds.back().round;
        text =
            "Sediment summary (kg/s)\n"
            " class  size mm  fall m/s  round      inflow     outflow  side outflow     "
            "trapped  trap eff. %\n";
        for (int l = 1; l <= L; ++l)
            for (const SedimentRound& r : m.sediment.sedimentRounds) {
                if (r.l != l || (r.round != 1 && r.round != last)) continue;
                std::snprintf(line, sizeof line,
                              " %5d  %7.3f  %8.4f  %5d  %10.4g  %10.4g  %12.4g  %10.4g  %11s\n", l,
                              1000.0 * m.input.gsize[l], m.input.fallvelo[l], r.round, r.inflow,
                              r.outflow, r.side, r.trapped, efficiency(r).c_str());
                text += line;
            }
        std::snprintf(line, sizeof line,
                      "Deposit bulk density %.1f kg/m3 (porosity %.3f); bed time %g s\n",
                      bulkDensity(m), 1.0 - 1.0 / 1.36, m.sediment.stime);
        text += line;
        appendCsv(m);
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    logLine(m, "%s", text.c_str());
}

}  // namespace tarno
