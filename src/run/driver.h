#pragma once
#include "flow/flow.h"
#include "model/model.h"

namespace tarno {

// The batch driver: reads the input, builds the first flow field, replays the
// bed log and executes the run letters. Returns 0 when the batch ran to its
// end, 1 when it ended early because a file could not be opened. A fatal
// error inside a routine propagates as FatalExit.
int InitialThread(Model& m);

// True once a stop signal has arrived; the first call logs "stopped by
// signal N" and notes the stop as the run's outcome.
bool stopRequested(Model& m);

// Replays "loggfil.pre" when an earlier run left it; true when it did.
bool replayBedLog(Model& m);

// The first flow field of the case (open channel or conduit), with the bed
// log of an earlier run replayed on it; what a batch run does after reading.
// True when a bed log was replayed.
bool buildFirstField(Model& m);

// Run letter R: reads "result". A refused file ends the run (ExitCode::
// ResultRefused) with the reason naming the record, before any later letter.
void readResultLetter(Model& m);

// The water-flow computation and its result file: "result" is written on
// convergence and at the iteration limit, unless the field is diverging
// there. A diverged, diverging, stopped or mass-error end is noted as the
// run's outcome, and marks the field as one that the run letter M must not
// save.
FlowEnd waterFlow(Model& m);

// Command thread bodies (the main window's buttons start them).
void SpiderThread(Model& m);
void SedimentThread(Model& m);  // start-up and morphology in one go

// The sediment summary on standard output and in the log, the rounds in
// "sediment.csv" (after every morphology run).
void reportSediment(Model& m);
void ReadThread(Model& m);
void WriteResThread(Model& m);
// Write XCYC: the export files (the cross-section at node line probeColumn)
// and the VTK files of the present state; true when every file was written.
bool WriteThread(Model& m, int probeColumn);

// Writes the VTK files when the batch run was asked for them (--vtk). Called
// after every "result" written and after every morphology run.
void writeVtkIfAsked(Model& m);

}  // namespace tarno
