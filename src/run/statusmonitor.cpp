// The status lines of the numerical stages' notes, with the texts the stages
// have always shown.

#include "run/statusmonitor.h"

#include <cmath>

namespace tarno {

// Turns one progress note into text on the status lines held in rt: mc_program, mc_message and
// mc_v1 to mc_v3. The switch picks the lines by n.what and fills them from the note's numbers,
// whose meaning depends on the kind of note. Lines a case does not set keep their earlier text, so
// the display builds up over several notes. Nothing is drawn here: the sender calls show()
// afterwards, as bedchange does after its BedLogRefused note.
void writeStatus(RunTime& rt, const ProgressNote& n) {
    switch (n.what) {
        case Note::MetricStart:
            rt.mc_message.set(" Calculating metric ");
            rt.mc_program.set(" In metric ");
            break;
        case Note::MetricInitDone:
            rt.mc_message.set(" After initiation loop ");
            break;
        // Only mc_v1 changes, so the phase text set by the notes before it stays visible beside
        // the failing cell.
        case Note::MetricError:
            rt.mc_v1.set(" Error for i=%d j=%d k=%d", n.i, n.j, n.k);
            break;
        case Note::MetricLoopDone:
            rt.mc_message.set(" After main metric loop ");
            break;

        case Note::InitialVelocityStart:
            rt.mc_program.set(" Initial - velocity ");
            rt.mc_message.set("Initializing flow parameters");
            break;
        case Note::InitialTunnelStart:
            rt.mc_program.set(" Initial - tunnel ");
            rt.mc_message.set("Initializing flow parameters");
            break;
        case Note::InitialSameSection:
            rt.mc_message.set(" Crossnr=crossfor for i=%d", n.i);
            break;
        case Note::InitialStepFailed:
            rt.mc_message.set(" Feil i initiering av hast.");
            break;
        case Note::InitialVelocityError:
            rt.mc_message.set("Error for v-init     ");
            break;
        // The depth is left-aligned with two decimals: i=3, j=4, a=0.5 gives " i=3, j=4,
        // depth=0.50".
        case Note::InitialIsland:
            rt.mc_message.set(" Error in geometry, island");
            rt.mc_v1.set(" i=%d, j=%d, depth=%-4.2f", n.i, n.j, n.a);
            break;
        // Here k is no grid index but the number printed after "n :", and a, b and c fill rad, v
        // and Korr.
        case Note::InitialSection:
            rt.mc_v2.set("i=%d,rad=%6.3f,v=%6.3f", n.i, n.a, n.b);
            rt.mc_v1.set("Korr : %e n : %d ", n.c, n.k);
            break;
        case Note::InitialDone:
            rt.mc_message.set("Initiation terminated o.k");
            break;

        case Note::SedimentInitStart:
            rt.mc_message.set(" Initializing sediment conc.");
            rt.mc_program.set(" In suspinit                ");
            break;
        case Note::CoefficientsStart:
            rt.mc_program.set("In coeff-generator ");
            break;
        case Note::CoefficientsFirstLoop:
            rt.mc_v1.set("First loop, i = %d ", n.i);
            break;
        case Note::CoefficientsSecondLoop:
            rt.mc_v1.set("Second loop, i = %d ", n.i);
            break;
        case Note::CoefficientsBlockLoops:
            rt.mc_v1.set("Block loops");
            break;
        case Note::CoefficientsMetricDone:
            rt.mc_message.set("Have generated metric coeff.");
            break;
        case Note::CoefficientsSetupStart:
            rt.mc_message.set("In coeffe_setup2");
            break;
        // All four indices are needed, since l tells for which size class the coefficient at that
        // cell is zero.
        case Note::CoefficientsZeroCentre:
            rt.mc_message.set("ap(%d,%d,%d,%d) is zero", n.i, n.j, n.k, n.l);
            break;
        case Note::CoefficientsColumn:
            rt.mc_message.set("In coeffe-setup2, i = %d, l = %d", n.i, n.l);
            break;
        case Note::CoefficientsDone:
            rt.mc_message.set("Have generated coeff. for size %d", n.l);
            break;
        case Note::SuspendedStart:
            rt.mc_message.set("In suspended load calculation");
            break;
        case Note::SuspendedSolverTDMA:
            rt.mc_program.set(" TDMA solver ");
            break;
        case Note::SuspendedSolverElliptic:
            rt.mc_program.set(" Elliptic solver ");
            break;
        // The number shown as m travels in n.i, so i is not a grid index in this note.
        case Note::SuspendedSweep:
            rt.mc_v1.set("l=%d m=%d ", n.l, n.i);
            rt.mc_v2.set("error=%e", n.a);
            break;
        // The cell (3,3,3) is fixed text and only the class varies, so the sender must put that
        // cell's concentration in n.b.
        case Note::SuspendedError:
            rt.mc_v1.set("Error: %e", n.a);
            rt.mc_v2.set("conc(3,3,3,%d): %e", n.l, n.b);
            break;
        case Note::ClassSolved:
            rt.mc_message.set("After sol. of diff-conv eq., l=%d ", n.l);
            break;
        case Note::MorphologyStep:
            rt.mc_v3.set("TimeStep: %lf iter: %d", n.a, n.i);
            break;
        // A finite share such as 0.5 reads "bed changed 0.500000 parts of max."; infinity or NaN
        // shows the limit in n.b instead.
        case Note::BedChanged:
            // A limit of a few subnormals makes the share overflow.
            if (std::isfinite(n.a))
                rt.mc_v3.set("bed changed %lf parts of max.", n.a);
            else
                rt.mc_v3.set("bed changed far beyond max. (F 8 = %g)", n.b);
            break;
        case Note::ConcentrationFileRefused:
            rt.mc_message.set("cannot open file 'conres' ");
            break;
        case Note::SedimentFinished:
            rt.mc_v2.set("Max timestep %lf sec.", n.a);
            rt.mc_message.set("Sediment calculation finished");
            break;
        case Note::SedimentStateRefused:
            rt.mc_message.set("Sediment state refused");
            break;
        // Shares mc_message with the metric notes, so it has to be sent after the geometry is
        // recomputed or their texts would replace it.
        case Note::BedLogRefused:
            rt.mc_message.set("cannot open file 'loggfil' ");
            break;
    }
}

void installStatusMonitor(RunTime& rt) {
    // The callback is stored in rt and also refers to rt, so a copy of rt made afterwards would
    // still write to the status lines of the original.
    rt.progressMonitor = [&rt](const ProgressNote& n) { writeStatus(rt, n); };
}

}  // namespace tarno
