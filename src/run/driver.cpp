#include "run/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "flow/flow.h"
#include "input/input.h"
#include "model/fatal.h"
#include "model/log.h"
#include "model/rankexchange.h"
#include "output/output.h"
#include "run/flowmonitor.h"
#include "sediment/sediment.h"

namespace tarno {

namespace {

// The sediment equations are built on the face fluxes and eddy viscosity of
// a flow field computed (W) or read back (R); the first field has neither.
void requireFlowField(Model& m, char letter) {
    if (m.flow.FlagInitialized != 0) return;
    m.runtime.mc_message.set("No flow field for the sediment computation");
    show(m);
    fatal(m, ExitCode::Input,
          "Run letter %c: no flow field; compute it (W) or read a result (R) first\n", letter);
}

// Sediment start-up: bed-slope factors, transport coefficients, bed
// concentrations and profiles.
void sedimentStartup(Model& m) {
    // One diffusivity and one bed shear, whether the flow was computed or
    // read back; the legacy formulation takes them as the flow left them.
    if (!m.input.FlagLegacySediment) sedimentFlowState(m);
    bedslope_corr(m);
    coeffe_setup(m);
    show(m);
    safePoint(m);
    coeffe_setup2(m);
    show(m);
    safePoint(m);
    suspinit(m);
    show(m);
    // On ranks rank 0 (or every rank, where every rank keeps the whole
    // model) holds the whole start state.
    gatherSedimentPlanes(m);
}

// A computation that a stop signal or the closing program ended early: the
// signal is logged once, and a closing program learns that the run did not
// finish.
void noteStop(Model& m) {
    stopRequested(m);
    if (m.runtime.stopRequested) m.runtime.closedUnfinished = true;
}

// The bed morphology and, when it ran to its end, the sediment summary; false
// when it was stopped.
bool morphologyRun(Model& m) {
    if (morphology(m) == MorphologyEnd::Stopped) {
        noteStop(m);
        return false;
    }
    reportSediment(m);
    return true;
}

// True when a letter that does work is still to come from letter c of pass
// `pass` on.
bool lettersLeft(const Model& m, int pass, int c) {
    for (int p = pass; p <= m.input.IterF2; ++p)
        for (int n = p == pass ? c : 0; n < 10; ++n)
            if (m.input.run[n] != '\0' && std::strchr("BMRWXIS", m.input.run[n]) != nullptr)
                return true;
    return false;
}

// M after a computation that did not end well would replace a good result
// file with a diverged or half-built field.
void writeLetter(Model& m) {
    if (!m.runtime.fieldUnsaved.get().empty()) {
        logLine(m, "Run letter M: result file not written, %s; the earlier file is kept\n",
                m.runtime.fieldUnsaved.get().c_str());
        return;
    }
    const long before = m.runtime.resultWrites;
    sprintflow(m);
    if (m.runtime.resultWrites != before) writeVtkIfAsked(m);
}

void runLetter(Model& m, char letter, bool lastPass) {
    switch (letter) {
        case 'B':
            bedchange(m);
            break;
        case 'M':
            writeLetter(m);
            break;
        case 'R':
            readResultLetter(m);
            break;
        case 'W':
            waterFlow(m);
            break;
        case 'X':
            ReadXCYC(m);
            break;
        case 'I':
            requireFlowField(m, letter);
            sedimentStartup(m);
            break;
        case 'S': {
            requireFlowField(m, letter);
            // A stopped run leaves its bed and concentrations unsaved; the
            // driver ends before the next letter.
            if (!morphologyRun(m)) break;
            logRankMemory(m);
            // The morphology has moved the bed and renewed the concentrations.
            writeVtkIfAsked(m);
            // The 3-D bed view opens after the last pass's morphology when
            // a front end provides one.
            if (lastPass && m.runtime.threeDHook) m.runtime.threeDHook();
            break;
        }
        default:
            break;  // blanks, lower case and other characters do nothing
    }
}

}  // namespace

void readResultLetter(Model& m) {
    std::string why;
    bool read = false;
    // The file's fields are read whole.
    onWholeGrid(m, [&] { read = readres(m, &why); });
    if (read) {
        m.runtime.fieldUnsaved.clear();
        return;
    }
    // The letters after R were to work on the field of the file; without it
    // they would fail for another reason or work on the first field.
    fatal(m, ExitCode::ResultRefused, "Run letter R: %s\n", why.c_str());
}

void writeVtkIfAsked(Model& m) {
    // Each file that cannot be written is counted where it fails.
    if (m.runtime.vtkOutput) writeVtk(m);
}

int InitialThread(Model& m) {
    if (kread(m) != 0) {
        show(m);
        return 1;
    }
    // The convergence history and the sediment rounds start afresh with
    // the log.
    std::remove(m.path("residuals.csv").c_str());
    std::remove(m.path("sediment.csv").c_str());
    // On ranks every rank builds the whole first field, the ranks of a
    // machine in turns as its memory allows, and keeps the planes of its
    // slab.
    onWholeGrid(m, [&m] {
        initBedStore(m);
        show(m);
        buildFirstField(m);
        cutIntoRankSlabs(m);
    });
    m.runtime.gFlagInit = 1;

    for (int pass = 1; pass <= m.input.IterF2; ++pass)
        for (int c = 0; c < 10; ++c) {
            if (m.runtime.stopRequested) {
                // The program is closing: the letters still to come are not
                // done.
                if (lettersLeft(m, pass, c)) m.runtime.closedUnfinished = true;
                return 0;
            }
            if (stopRequested(m)) return 0;
            safePoint(m);
            m.runtime.runLetter = m.input.run[c];
            runLetter(m, m.input.run[c], pass == m.input.IterF2);
            m.runtime.runLetter = 0;
        }
    stopRequested(m);
    return 0;
}

bool stopRequested(Model& m) {
    const int sig = m.runtime.stopSignal.load();
    if (sig == 0) return false;
    if (!m.runtime.stopLogged.exchange(true)) {
        logLine(m, "stopped by signal %d\n", sig);
        m.runtime.outcome.fail(sig == 2    ? ExitCode::Interrupted
                               : sig == 15 ? ExitCode::Terminated
                                           : ExitCode::Terminated,
                               "stopped by signal " + std::to_string(sig));
    }
    return true;
}

bool replayBedLog(Model& m) {
    std::error_code ec;
    if (!std::filesystem::exists(m.path("loggfil.pre"), ec)) return false;
    bed_logg(m);
    return true;
}

bool buildFirstField(Model& m) {
    // An earlier run's bed log is replayed once, by the first-field routine
    // as soon as the cell geometry exists, so that the sections are computed
    // on the moved bed. Without the file the replay only reports that there
    // is none, after the first field.
    bool replayed = false;
    const BedLogReplay replay = [&m, &replayed] {
        replayed = replayBedLog(m);
        return replayed;
    };
    if (m.input.FlagRoof == 0)
        initial_tunnel(m, replay);
    else
        initial(m, replay);
    show(m);
    if (!replayed) bed_logg(m);
    return replayed;
}

FlowEnd waterFlow(Model& m) {
    const FlowEndReport report = [&m] {
        // The iterations report; this layer writes their lines.
        const FlowMonitorScope monitor(m);
        return WaterSolve(m);
    }();
    // And how the computation ended.
    writeFlowEnd(m, report);
    const FlowEnd end = report.end;
    switch (end) {
        case FlowEnd::Converged:
            m.runtime.fieldUnsaved.clear();
            break;
        case FlowEnd::IterationLimit: {
            // Reaching the limit is a normal end, but the caller must learn
            // that the field is not a converged one.
            double resMax = 0.0;
            for (int n = 1; n <= 6; ++n) resMax = std::max(resMax, m.flow.MaxResidual[n]);
            char line[120];
            std::snprintf(line, sizeof line,
                          "not converged after %ld iterations, largest residual %8.2e",
                          m.input.iterGlobalMax, resMax);
            logLine(m, "%s\n", line);
            m.runtime.outcome.note(line);
            m.runtime.fieldUnsaved.clear();
            break;
        }
        case FlowEnd::Diverged:
            m.runtime.fieldUnsaved.set("%s", "the flow computation diverged");
            m.runtime.outcome.fail(ExitCode::Diverged,
                                   "the flow computation diverged (Solution diverged)");
            break;
        case FlowEnd::Diverging:
            m.runtime.fieldUnsaved.set("%s", "the flow computation diverged");
            m.runtime.outcome.fail(
                ExitCode::Diverged,
                "the flow computation diverged (Solution diverged) at its iteration "
                "limit: " +
                    report.why + "; no result file written, the earlier one kept");
            break;
        case FlowEnd::MassError:
            m.runtime.fieldUnsaved.set("%s", "the flow computation stopped on a continuity error");
            m.runtime.outcome.fail(
                ExitCode::Continuity,
                "the flow computation stopped on a continuity error (Error in continuity)");
            break;
        case FlowEnd::Stopped:
            m.runtime.fieldUnsaved.set("%s", "the flow computation was stopped");
            noteStop(m);
            break;
    }
    if (flowResultIsWritten(end)) {
        // With a file "interpol" the writer gives profiles instead of "result".
        const long before = m.runtime.resultWrites;
        sprintflow(m);
        if (m.runtime.resultWrites != before) writeVtkIfAsked(m);
    }
    return end;
}

void SpiderThread(Model& m) {
    m.runtime.mc_program.set(" Spider ");
    show(m);
    waterFlow(m);
}

void SedimentThread(Model& m) {
    // A command refused for want of a flow field leaves the program running.
    if (m.flow.FlagInitialized == 0) {
        logLine(m, "Sediment command: no flow field; compute it or read a result first\n");
        m.runtime.mc_message.set("No flow field for the sediment computation");
        show(m);
        return;
    }
    sedimentStartup(m);
    morphologyRun(m);
    show(m);
}

// A refused file leaves the field in memory as it was and the program
// running; the message lines say why.
void ReadThread(Model& m) {
    // A field read whole may be saved again, whatever the one before was.
    if (readres(m)) m.runtime.fieldUnsaved.clear();
}

bool WriteThread(Model& m, int probeColumn) {
    const bool exported = writespider(m, probeColumn);
    // The command writes the VTK files of the same moment beside the export
    // files, whether or not the batch run writes them after every result.
    const bool vtk = writeVtk(m);
    return exported && vtk;
}

void WriteResThread(Model& m) {
    // The command keeps a good file as the letter M does.
    if (!m.runtime.fieldUnsaved.get().empty()) {
        logLine(m, "Write Result: result file not written, %s; the earlier file is kept\n",
                m.runtime.fieldUnsaved.get().c_str());
        m.runtime.mc_message.set("result file not written: %s",
                                 m.runtime.fieldUnsaved.get().c_str());
        show(m);
        return;
    }
    sprintflow(m);
}

}  // namespace tarno
