// First flow field of a closed conduit: the grid's top is the roof, so the
// sections are taken as they stand and carry the discharge at a uniform
// velocity.

#include <cmath>

#include "flow/flow.h"
#include "flow/initial_common.h"
#include "model/log.h"

namespace tarno {

namespace {

// Section values of the conduit as the grid stands: flow area between bed and
// roof and the perimeter of both (no side walls). The strip between nodes j
// and j+1 of node line i is the face shared by cells (i, j+1) and (i+1, j+1);
// it carries water only when neither of them is blocked. Then the Manning
// slope of each cell between node lines i-1 and i.
void conduitSections(const CaseInput& in, const GridState& g, FlowState& fl, LogFile* log) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    for (int i = 1; i <= X; ++i) {
        double A = 0.0, P = 0.0;
        for (int j = 1; j <= Y - 1; ++j) {
            const double w = initfield::planDistance(g, i, j, i, j + 1);
            const double H =
                (g.zval(i, j, Z) + g.zval(i, j + 1, Z)) - (g.zval(i, j, 1) + g.zval(i, j + 1, 1));
            const double eb = g.zval(i, j + 1, 1) - g.zval(i, j, 1);
            const double et = g.zval(i, j + 1, Z) - g.zval(i, j, Z);
            A += 0.5 * H * w * g.kblok(i, j + 1) * g.kblok(i + 1, j + 1);
            P += std::sqrt(eb * eb + w * w) + std::sqrt(et * et + w * w);
        }
        fl.radius(i) = A / (P + 1e-10);
        fl.avvelocity(i) = in.discharge / (A + 1e-10);
        if (log)
            log->printf("i=%d radius=%lf avvvelocity=%lf area=%lf\n", i, fl.radius(i),
                        fl.avvelocity(i), A);
    }
    fl.radius(X + 1) = fl.radius(X);
    fl.radius(0) = fl.radius(1);
    fl.avvelocity(X + 1) = fl.avvelocity(X);
    fl.avvelocity(0) = fl.avvelocity(1);
    for (int i = 1; i <= X; ++i) {
        const double R = 0.5 * (fl.radius(i - 1) + fl.radius(i));
        const double V = 0.5 * (fl.avvelocity(i - 1) + fl.avvelocity(i));
        fl.grade(i) = V * V / (in.manning * in.manning * std::pow(R, 1.333) + 1e-10);
    }
}

}  // namespace

void initial_tunnel(FlowState& fl, GridState& g, SedimentState& sed, const CaseInput& in,
                    RunTime& rt, const BedLogReplay& replayBedLog) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;

    LogFile log(rt.log, "cannot open file 'boogie'");
    note(rt, {.what = Note::InitialTunnelStart});
    show(rt);
    log.printf(" In initial - velocity \n\n");

    initfield::setBlockedColumns(in, g);

    conduitSections(in, g, fl, &log);

    log.printf("Before calling metric\n");
    log.close();
    // A replayed bed changed the flow areas: the sections are taken anew.
    if (initfield::geometryWithBedLog(g, in, rt, replayBedLog)) conduitSections(in, g, fl, nullptr);
    initfield::copyGridEnds(g);
    if (initfield::runReadsResult(in)) return;

    LogFile log2(rt.log, "cannot open file 'boogie'");
    log2.printf("After calling gridchange/metric\n");

    // Cell-centre values between node lines i-1 and i; Manning slope.
    for (int i = X; i >= 1; --i) {
        fl.avvelocity(i) = 0.5 * (fl.avvelocity(i) + fl.avvelocity(i - 1));
        fl.radius(i) = 0.5 * (fl.radius(i) + fl.radius(i - 1));
        const double v = fl.avvelocity(i) / (in.manning * std::pow(fl.radius(i), 0.6667) + 1e-10);
        fl.grade(i) = v * v;
        log2.printf("i=%d V=%lf rad=%lf grad=%e\n", i, fl.avvelocity(i), fl.radius(i), fl.grade(i));
    }
    fl.grade(X + 1) = fl.grade(X);
    fl.grade(0) = fl.grade(1);
    log2.printf("After fourth loop\n");

    // Uniform velocity; none in a blocked column nor in the one just
    // upstream of it.
    for (int i = 1; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double u0 = fl.avvelocity(i) * g.kblok(i, j) * g.kblok(i + 1, j);
            double* u = fl.xvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) u[k] = u0;
        }
    initfield::finishSections(in, g, fl, log2);

    // Eddy viscosity 0.11 R u*, bed shear rho g R S.
    for (int i = 1; i <= X; ++i) {
        const double ustar = initfield::sectionShearVelocity(fl, log2, i);
        for (int j = 2; j <= Y; ++j) {
            double* nu = fl.diff.ptr(i, j);
            for (int k = 2; k <= Z; ++k) nu[k] = 0.11 * fl.radius(i) * ustar;
            sed.bedshear(i, j) = fl.radius(i) * fl.grade(i) * 9.81 * 1000.0;
        }
    }
    initfield::clearCrossComponents(in, g, fl);

    log2.printf("End of initial\n\n");
    note(rt, {.what = Note::InitialDone});
    log2.close();
}

}  // namespace tarno
