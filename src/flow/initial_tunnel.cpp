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
void conduitSections(Model& m, LogFile* log) {
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;
    for (int i = 1; i <= X; ++i) {
        double A = 0.0, P = 0.0;
        for (int j = 1; j <= Y - 1; ++j) {
            const double w = initfield::planDistance(m, i, j, i, j + 1);
            const double H =
                (m.zval(i, j, Z) + m.zval(i, j + 1, Z)) - (m.zval(i, j, 1) + m.zval(i, j + 1, 1));
            const double eb = m.zval(i, j + 1, 1) - m.zval(i, j, 1);
            const double et = m.zval(i, j + 1, Z) - m.zval(i, j, Z);
            A += 0.5 * H * w * m.kblok(i, j + 1) * m.kblok(i + 1, j + 1);
            P += std::sqrt(eb * eb + w * w) + std::sqrt(et * et + w * w);
        }
        m.radius(i) = A / (P + 1e-10);
        m.avvelocity(i) = m.discharge / (A + 1e-10);
        if (log)
            log->printf("i=%d radius=%lf avvvelocity=%lf area=%lf\n", i, m.radius(i),
                        m.avvelocity(i), A);
    }
    m.radius(X + 1) = m.radius(X);
    m.radius(0) = m.radius(1);
    m.avvelocity(X + 1) = m.avvelocity(X);
    m.avvelocity(0) = m.avvelocity(1);
    for (int i = 1; i <= X; ++i) {
        const double R = 0.5 * (m.radius(i - 1) + m.radius(i));
        const double V = 0.5 * (m.avvelocity(i - 1) + m.avvelocity(i));
        m.grade(i) = V * V / (m.manning * m.manning * std::pow(R, 1.333) + 1e-10);
    }
}

}  // namespace

void initial_tunnel(Model& m, const BedLogReplay& replayBedLog) {
    const int X = m.xnumber, Y = m.ynumber, Z = m.znumber;

    LogFile log(m, "cannot open file 'boogie'");
    m.mc_program.set(" Initial - tunnel ");
    m.mc_message.set("Initializing flow parameters");
    show(m);
    log.printf(" In initial - velocity \n\n");

    initfield::setBlockedColumns(m);

    conduitSections(m, &log);

    log.printf("Before calling metric\n");
    log.close();
    // A replayed bed changed the flow areas: the sections are taken anew.
    if (initfield::geometryWithBedLog(m, replayBedLog)) conduitSections(m, nullptr);
    initfield::copyGridEnds(m);
    if (initfield::runReadsResult(m)) return;

    LogFile log2(m, "cannot open file 'boogie'");
    log2.printf("After calling gridchange/metric\n");

    // Cell-centre values between node lines i-1 and i; Manning slope.
    for (int i = X; i >= 1; --i) {
        m.avvelocity(i) = 0.5 * (m.avvelocity(i) + m.avvelocity(i - 1));
        m.radius(i) = 0.5 * (m.radius(i) + m.radius(i - 1));
        const double v = m.avvelocity(i) / (m.manning * std::pow(m.radius(i), 0.6667) + 1e-10);
        m.grade(i) = v * v;
        log2.printf("i=%d V=%lf rad=%lf grad=%e\n", i, m.avvelocity(i), m.radius(i), m.grade(i));
    }
    m.grade(X + 1) = m.grade(X);
    m.grade(0) = m.grade(1);
    log2.printf("After fourth loop\n");

    // Uniform velocity; none in a blocked column nor in the one just
    // upstream of it.
    for (int i = 1; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            const double u0 = m.avvelocity(i) * m.kblok(i, j) * m.kblok(i + 1, j);
            double* u = m.xvel.ptr(i, j);
            for (int k = 2; k <= Z; ++k) u[k] = u0;
        }
    initfield::finishSections(m, log2);

    // Eddy viscosity 0.11 R u*, bed shear rho g R S.
    for (int i = 1; i <= X; ++i) {
        const double ustar = initfield::sectionShearVelocity(m, log2, i);
        for (int j = 2; j <= Y; ++j) {
            double* nu = m.diff.ptr(i, j);
            for (int k = 2; k <= Z; ++k) nu[k] = 0.11 * m.radius(i) * ustar;
            m.bedshear(i, j) = m.radius(i) * m.grade(i) * 9.81 * 1000.0;
        }
    }
    initfield::clearCrossComponents(m);

    log2.printf("End of initial\n\n");
    m.mc_message.set("Initiation terminated o.k");
    log2.close();
}

}  // namespace tarno
