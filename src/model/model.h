#pragma once
// The model: the case as read, the grid, the flow and sediment states, the
// solvers' scratch and the run control, each a part of its own.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/array.h"
#include "model/casefolder.h"
#include "model/exitcodes.h"
#include "model/iterationreport.h"
#include "model/outcome.h"
#include "model/progress.h"
#include "model/ranks.h"
#include "model/residuals.h"
#include "model/runlog.h"
#include "model/status.h"
#include "model/workspace.h"

namespace tarno {

class ThreadPool;
struct Model;
// An inflow or outflow opening (G 7).
struct IORecord {
    int type = 0;  // 0 inflow, 1 outflow
    int side = 0;  // -3..-1, 1..3, or 10 + joint number
    int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    int paralell = 0;  // 0, 1 or 2
    int update = 0;    // 0 or 1
    double discharge = 0.0;
    double cx = 0.0, cy = 0.0, cz = 0.0;
};

// An initial-velocity box (G 8).
struct MInitRecord {
    int i1 = 0, i2 = 0, j1 = 0, j2 = 0, k1 = 0, k2 = 0;
    double u = 0.0, v = 0.0, w = 0.0;
};

// A volume resistance box (G 10).
struct VolSourceRecord {
    int i1 = 0, i2 = 0, j1 = 0, j2 = 0, k1 = 0, k2 = 0;
    double coefficient = 0.0;
};

// Field numbers of an internal wall record (W 4).
enum MWallField { MW_DIR = 0, MW_POSNEG, MW_NODE, MW_A1, MW_A2, MW_B1, MW_B2 };

// One morphology round of one grain class: the budget of its solved
// concentration field (kg/s) and what the bed did during the round.
struct SedimentRound {
    int round = 0, l = 0;
    double inflow = 0.0, outflow = 0.0, side = 0.0, trapped = 0.0;  // kg/s
    double duration = 0.0;                                          // bed time of the round (s)
    double bedVolume = 0.0;      // bed volume change of the class (m3, deposit positive)
    double largestChange = 0.0;  // largest |bed movement| of any column so far (m)
};

// ---- The parts of the model ---------------------------------------------
// Each part has one owner: the stage that fills it, named in its banner. The
// names inside are the program's own (the data sets' and the arrays'), so the
// log and the input description read alongside the code; docs/glossary.md
// says what each legacy name is. Every array of the grid, flow, sediment and
// scratch parts has its row in the table of arrays (model/fields.cpp), which
// gives its extent and has tnalloc create it and tnfree release it.

// The case as read from "control": every parameter and table of the data
// sets, set to its default and then by the reader (kread). The computation
// reads it and never writes it: what a stage derives from it lives in that
// stage's part (the wall law's constants in the flow, the XCYC table's
// flag in the grid). The settings the flow's equations use are resolved
// from it once per computation (resolveEquations in the flow layer).
struct CaseInput {
    // ---- Fixed-size tables ---------------------------------------------
    double relax[7] = {};
    int sweeps[7] = {};
    int blockcorr[7] = {};
    int sou[7] = {};
    int corr[7] = {};
    double gsize[20] = {};
    double fallvelo[20] = {};
    double inflow[20] = {};
    double pointsource[20] = {};
    double SedimentSample[20][20] = {};
    double zdistrib[100] = {};
    int initarray[300] = {};
    IORecord IO[20];
    MInitRecord MInit[20];
    VolSourceRecord VolSource[20];
    int MWall[30][7] = {};
    int MBSkjot[10] = {};
    int MBStart[10] = {};
    char options[20] = {};
    char run[20] = {};
    char Title[32] = {};

    // ---- Run and iteration control -------------------------------------
    int IterF2 = {};
    char debugging = {};
    long iterGlobalMax = {};
    long IterSurface = {};
    double convergence = {};
    int GaussIter = {};
    char conti = {};
    char simple = {};
    char lcray = {};
    double RelaxRhieChow = {};
    double TimeStep = {};
    double InitPres = {};
    double ArtDiff = {};
    double StressDiff = {};
    double EddyMult = {};
    double Schmidt = {};
    int iSurf = {}, jSurf = {}, kSurf = {};
    double RelaxSurface = {};
    double ConvSurface = {};
    // Fast pressure coupling for large grids (K 12, an extension; off by
    // default): a consistent pressure correction solved to a relative
    // tolerance, momentum and turbulence solved to a tolerance as well.
    int FlagFastCoupling = {};
    double FastTolPressure = {};      // relative residual reduction of p'
    double FastTolMomentum = {};      // relative residual reduction of u, v, w, k, epsilon
    double FastRelaxPressure = {};    // pressure relaxation of the consistent correction
    double FastRelaxTurbulence = {};  // relaxation of k and epsilon with it
    double FastRelaxMomentum = {};    // of u, v and w with it; 0: K 3's

    // ---- Geometry and hydraulics ---------------------------------------
    int FlagRoof = {};
    int FlagWall = {};
    int FlagWallAll = {};
    double XksWall = {};
    double manning = {};
    double discharge = {};
    double level = {};
    int initnumber = {};
    int SpecEnergy = {};
    int iblok1 = {}, iblok2 = {}, jblok1 = {}, jblok2 = {};
    double SourDens = {};
    int IONo = {};
    int MInitNo = {};
    int VolSourceNo = {};
    int MBNo = {};
    int MWallNo = {};
    double Xkappa = {};

    // ---- Sediment -------------------------------------------------------
    char SedimentFormula = {};
    double density = {};
    double shieldscoeff = {};
    double ConcFormCoeff = {}, ConcFormTstar = {}, ConcFormDstar = {};
    double SinReposeAngle = {};
    double MaxBedChange = {};
    double relax_morph = {};
    int iter_morph = {};
    double conv_morph = {};
    int i_pointsource = {}, j_pointsource = {}, k_pointsource = {};
    int i2_pointsource = {}, j2_pointsource = {}, k2_pointsource = {};
    int FlagBedslopeCorrection = {}, FlagBedGradient = {}, FlagBedPoros = {}, FlagBlockBorder = {};
    int FlagInflowDirection = {}, FlagZ0Small = {}, FlagXCYC = {}, FlagPlotVertical = {};
    // Option L of F 7: the sediment formulation of earlier studies, kept so
    // that they can be reproduced (docs/validation.md says what differs).
    int FlagLegacySediment = {};
    int FlagDiffNonVert = {}, FlagInZero = {};

    // ---- Plotting (P data sets) ----------------------------------------
    // Where the plot views start: their scales and shifts, the quantity and
    // the probe cell. The window's views start from these and keep their
    // own current values; the export's probe column in batch mode is xnode.
    char graph = {};
    double vgscale = {}, cgscale = {}, dgscale = {}, kgscale = {};
    double xscale = {}, yscale = {}, zscale = {};
    double movex = {}, movey = {};
    int xnode = {}, ynode = {}, znode = {}, lnode = {};
    char VerHorPar = {};

    // True when some sou[1..6] is 1: the fields carry the extra layer in
    // every direction and the second-neighbour coefficients exist.
    bool secondOrder() const {
        for (int n = 1; n <= 6; ++n)
            if (sou[n] == 1) return true;
        return false;
    }
};

// The wall roughness of F 16, or Strickler's ks = (26 / M)^6 from the
// Manning number when F 16 gives none (0 or less).
inline double wallRoughness(const CaseInput& in) {
    return in.XksWall > 0.0 ? in.XksWall : std::pow(26.0 / in.manning, 6);
}

// The grid: the counts of G 1, the node coordinates of "koordina", and what
// the geometry layer derives from them (cell sizes, face areas and normals,
// wall flags, the multi-block joints). The geometry layer and the grid
// reader write it; the bed morphology moves the bed nodes.
struct GridState {
    int xnumber = 0, ynumber = 0, znumber = 0, lnumber = 0;

    Array2d xval, yval;
    Array3d zval;
    Array3d Xc, Yc;
    Array3d PorosityBed, LevPorosBed;  // only with FlagBedPoros = 1
    Array3d m_ar_x, m_ar_y, m_ar_z;
    Array3d m_dist_x, m_dist_y, m_dist_z;
    Array3d m_vec_x, m_vec_y;
    Array4d m_vec_z;
    Array2d m_armap;
    Array2d blevel;  // bed level of each column, from its nodes
    Array1d xdistance;
    Array2i kblok;
    Array2d dx1, dx2, dy1, dy2;
    Array3d dz1, dz2, dz3;
    Array3d gama;
    Array2d Xks;
    Array3i WallI, WallJ, WallK, Wall;
    Array3i Pi1MultiBlock;
    Array2i Pj1MultiBlock, Pj2MultiBlock;
    Array2i MutBlock;
    Array1i ISkjotMB;
    // 1 once "XCYC" has been read over Xc, Yc and zval (F 7 X or run
    // letter X); the cross-section view then draws the table's points.
    int FlagXCYC = 0;
};

// The flow: velocities, turbulence, pressure, face fluxes and the sections'
// hydraulics. The flow layer computes it; R reads it from "result".
struct FlowState {
    Array3d xvel, yvel, zvel, kinen, epsilon;
    Array3d pcorr;  // the pressure correction
    Array3d diff;
    Array3d flow1, flow2, flow3;
    Array1d avvelocity, radius, grade;
    Array3d Pres;
    Array4d MBFlow;  // only when MBNo > 0
    Array2d psc;

    long Iter = 0;
    int FlagInitialized = 0;
    // Per equation: the residual scale (NormResidual) and the last outer
    // iteration's summed imbalance over that scale (MaxResidual).
    double NormResidual[7] = {};
    double MaxResidual[7] = {};
    // A G 6 data set was read; without one the free-surface update is left
    // out (logged once).
    bool surfaceReferenceGiven = false;
    bool surfaceSkipLogged = false;
    // The wall law's constants, set by the start-up: von Karman's constant
    // and the wall roughness (wallRoughness of the case).
    double Xkappa = 0.0;
    double XksWall = 0.0;
    // The level index of the G 6 reference node as the surface update holds
    // it (the surface nodes, Z + 1); 0 until the first update has checked
    // the one of the control file.
    int surfaceRefK = 0;
    // Scaled residuals of the flow computation's iterations, for the
    // convergence plot.
    ResidualHistory residualHistory;
};

// The sediment: concentrations of every grain class, the bed's grains and
// levels, and the budget of the last morphology run. The sediment layer
// computes it; "loggfil.pre" replays bed changes into it.
struct SedimentState {
    Array4d conc;
    Array3d k_diff;
    Array3d bedgrain, bedlevchange, BedGrainOriginal, BedGrainTop, BedSource;
    Array2d bedshear, mass, BedMove, bedslope_correction, BedChangeTotal;
    // Thickness of bed material above a fixed floor (m of bed): 0 on a clean
    // (bare) bed, which can only give back what settled on it; a very large
    // value on an erodible bed. Set once from the bed samples, grows and
    // shrinks with the bed movement of every morphology run.
    Array2d BedStore;
    Array2i intBedSediment;

    double stime = 0.0;
    int indexl = 0;  // grain class the suspended-sediment solver works on
    // Budget of every morphology round and class of the last morphology run
    // (filled by the bed morphology, written by the run layer into
    // "sediment.csv" and the sediment summary).
    std::vector<SedimentRound> sedimentRounds;
};

// Scratch of the solvers: the coefficients of the equation being solved, its
// source, the point solver's work arrays and the buffers of the threads and
// of the fast coupling. Nothing in it outlives one solve.
struct SolverScratch {
    Array3d ae, aw, an, as;
    Array4d at, ab, ap;
    Array3d aee, ann, aww, ass, att, abb;  // only when some sou[n] = 1
    Array3d source;
    Array3d invAP;
    Array3d wap, wat, wab;
    Array1d pt, qt;
    // Work space of the fast pressure coupling (multigrid levels and the
    // conjugate-gradient vectors), made once per grid size by the flow solver.
    std::shared_ptr<struct FastCouplingWork> fastWork;
    // Solver scratch, allocated once and reused by every outer iteration.
    Workspace work;
};

// Run control: threads, the outcome of the run, stop requests, the busy
// flags of the commands, the status texts, the hooks of the front end and
// the counts of the files written.
struct RunTime {
    StatusText<72> mc_program;
    StatusText<72> mc_message;
    StatusText<72> mc_v1;
    StatusText<70> mc_v2;
    StatusText<72> mc_v3;

    // Bytes the arrays may take at most beside the machine's own limits;
    // 0 = no further bound. The fuzzing harness keeps its runs small with it.
    double memoryCap = 0.0;
    // Bytes of the model's arrays, as the allocation counted them.
    double arrayBytes = 0.0;

    // Threads of one outer iteration (set by the program entry); the results
    // are the same for every count. The pool is made on first use.
    int threads = 1;
    // Cells a thread takes at least in a per-cell stage (an eighth of it per
    // column step of a pipelined sweep): below that, waking and joining the
    // threads costs more than they gain, so small grids use fewer threads.
    // The tests set 1 to spread even a tiny grid over every thread.
    int threadGrain = 4096;
    std::shared_ptr<ThreadPool> pool;

    // The ranks of the run and this rank's slab of cross-sections. While a
    // computation runs on several ranks (`active`), the per-cell stages
    // (forEachI) work the planes lo..hi alone, every rank keeps the ghost
    // planes its stencils read current (model/rankexchange.h), and sums
    // over the cells are formed over the ranks in a fixed order. One rank:
    // never active, and nothing changes.
    struct RankSlab {
        Ranks ranks;
        bool active = false;
        int lo = 0, hi = -1;       // the planes this rank computes (boundary planes included)
        int first = 0, last = -1;  // its cross-sections of cells
        std::vector<int> firsts;   // every rank's first section, in rank order
        // The sections on either side of a multi-block joint (the cells and
        // their partners), which every rank keeps current: the joints'
        // stages work them on every rank.
        std::vector<int> jointPlanes;
        // Whether this rank keeps every plane of the model. Rank 0 does (it
        // writes the files of the whole field), and so does every rank of a
        // run that moves the free surface; the others keep their slab,
        // its ghosts, the grid's ends and the joint planes, and give the
        // memory of the rest back once the start-up is done.
        bool whole = true;
        // Whether every rank keeps it (whole is then true on every rank).
        bool allWhole = false;
        // The check of the exchanges after the stages (exchangeFields): on
        // while the environment sets TARNO_CHECK_EXCHANGES; the exchanges
        // checked and the ghost planes a stage's exchange left stale.
        bool checkExchanges = false;
        long exchangesChecked = 0, planesMissed = 0;
        int xnumber = 0;  // the grid's node lines in i, when cut
        bool cut() const { return !firsts.empty(); }
        // Whether plane i is among those this rank keeps.
        bool keeps(int i) const { return whole || keptBeside(lo, hi, i); }
        // Whether plane i is among those a rank that keeps only its slab
        // keeps (keeps(i) on such a rank): those the computations on the
        // slab read and write, on rank 0 too, which keeps every plane.
        bool near(int i) const { return keptBeside(lo, hi, i); }
        // Whether rank q keeps plane i (keeps(i) on that rank), once cut.
        bool keepsOf(int q, int i) const {
            if (q == 0 || allWhole) return true;
            const int n = static_cast<int>(firsts.size());
            return keptBeside(firsts[static_cast<std::size_t>(q)],
                              q + 1 < n ? firsts[static_cast<std::size_t>(q) + 1] - 1 : xnumber + 8,
                              i);
        }
        int owner(int i) const {
            int r = 0;
            while (r + 1 < static_cast<int>(firsts.size()) && i >= firsts[r + 1]) ++r;
            return r;
        }

      private:
        // The planes a rank computing planes lo_ .. hi_ keeps: those, three
        // on either side, the grid's ends and the joint planes.
        bool keptBeside(int lo_, int hi_, int i) const {
            if ((i >= lo_ - 3 && i <= hi_ + 3) || i <= 3 || i >= xnumber - 1) return true;
            return std::find(jointPlanes.begin(), jointPlanes.end(), i) != jointPlanes.end();
        }
    } slab;

    // 1 once the start-up's run letters are done. (Which commands run and
    // which plot views are open is the window's own state.)
    std::atomic<int> gFlagInit{0};
    // The run letter the batch driver is doing, 0 before the first and after
    // the last; a progress display reads the stage from it.
    std::atomic<char> runLetter{0};

    // ---- Output beside the program's own files -------------------------
    // VTK files each time "result" is written and after each morphology run
    // (tarno --batch --vtk).
    bool vtkOutput = false;
    // Counts the "result" files written, so a caller sees whether a
    // computation ended with one.
    std::atomic<long> resultWrites{0};
    // Output files of the run that could not be written, one count per file
    // and attempt (replaced files, the bed log "loggfil", VTK files asked
    // for on a grid too small for them).
    std::atomic<int> outputFailures{0};
    // Failures of run letters that do not end the process.
    RunOutcome outcome;
    // The run log "boogie": where every stage's log lines go (the file in
    // the case folder, or memory for a test of a numerical stage).
    RunLog log{outcome, mc_message};

    // Why the flow field in memory must not be saved: set when a computation
    // diverged or stopped, or a result file was refused; empty while the field
    // is a converged, limit-reached or read-back one.
    // Guarded: a command thread's computation and the batch driver's M may
    // run side by side.
    StatusText<120> fieldUnsaved;

    // Set by the batch entry's signal handler (SIGINT, SIGTERM); the outer
    // iteration and the driver stop at the next safe point, never inside a
    // file write.
    std::atomic<int> stopSignal{0};
    std::atomic<bool> stopLogged{false};

    // Set when the program is closing: long computations stop at their next
    // outer iteration or bed step so the arrays can be released safely.
    std::atomic<int> stopRequested{0};
    // Set by a computation that stopped unfinished because the program is
    // closing; the window then ends with ExitCode::Closed.
    std::atomic<bool> closedUnfinished{false};

    // Installed by the front end: the window posts the status texts, the
    // batch mode prints a progress line.
    std::function<void()> showHook;

    // Installed by the run layer for a flow computation: writes each outer
    // iteration's report (the run log's "Iter:" and "Cont:" lines, the row
    // of "residuals.csv", the status texts and the verdict). Called in the
    // computation's thread, before the iteration's free-surface update.
    // Without one the iterations report nothing (a benchmark's loop).
    std::function<void(const IterationReport&)> iterationMonitor;

    // Installed by the front end (through the run layer's status monitor):
    // turns the notes of the numerical stages into the status texts, in the
    // stage's own thread. Without one a note sets no text.
    std::function<void(const ProgressNote&)> progressMonitor;

    // Installed by a front end that draws the model while a computation
    // writes it: called by the computation at its safe points (before an
    // outer iteration, a morphology round or bed step, a run letter), where
    // every array is whole, in the computation's own thread.
    std::function<void()> safePointHook;

    // Installed by a front end with a 3-D bed view: called by the batch
    // driver after the last pass's bed morphology, to open the view. Batch
    // mode installs none.
    std::function<void()> threeDHook;
};

// The whole model: the case folder and its parts. Threads share the one
// instance the program creates; each stage reads and writes the parts its
// signature names.
struct Model {
    Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Folder every file name is resolved against; empty means the current
    // directory.
    std::string workdir;
    CaseFolder folder() const { return {workdir}; }
    std::string path(const char* name) const { return folder().path(name); }
    // Folder of the run log "boogie" when it is not the case folder (a check
    // of a folder that cannot be written); empty means workdir.
    std::string logdir;
    std::string logPath() const { return logdir.empty() ? path("boogie") : logdir + "/boogie"; }

    CaseInput input;
    GridState grid;
    FlowState flow;
    SedimentState sediment;
    SolverScratch scratch;
    RunTime runtime;
};

// Sets every parameter and fixed table to its default (the counts to 0).
void setDefaults(Model& m);

// Passes the status texts to the front end.
void show(RunTime& rt);
inline void show(Model& m) {
    show(m.runtime);
}

// A numerical stage reports what it does (progress.h).
inline void note(RunTime& rt, const ProgressNote& n) {
    if (rt.progressMonitor) rt.progressMonitor(n);
}
inline void note(Model& m, const ProgressNote& n) {
    note(m.runtime, n);
}

// A computation is at a safe point: tells the front end (safePointHook).
void safePoint(RunTime& rt);
inline void safePoint(Model& m) {
    safePoint(m.runtime);
}

}  // namespace tarno
