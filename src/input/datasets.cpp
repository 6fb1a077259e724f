/*
 * Describes the control input as two constant tables, one of fields with their units, defaults and
 * limits, the other of data sets with their read formats, refusal messages and exit codes.
 * Defaults go from the field table into a Model, values are checked against limits that may depend
 * on the grid counts of that Model, and the same rows are printed as Markdown table lines, so the
 * checks and the printed text share one set of bounds. Defaults have to be applied before input is
 * stored, because they overwrite, and the grid counts have to be in the Model before a limit built
 * on them is checked. Only the numeric bounds are enforced here; the rule texts are wording for
 * the reader.
 */
#include "input/datasets.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tarno {

namespace {

// The single-precision values of 0.02 and 0.1, the bounds the coefficients
// have always been checked against (so 0.1 itself fails F 9, while 0.02 and
// 0.1 pass F 11).
constexpr double kFloat002 = 0.019999999552965164;
// As a double this lies slightly above 0.1. As the lower bound of EddyMult it therefore refuses
// 0.1, and as the upper bound of shieldscoeff it accepts 0.1. The constant before it lies slightly
// below 0.02, so as a lower bound it lets 0.02 through. Rounding either one to its short decimal
// form would change which inputs pass.
constexpr double kFloat01 = 0.10000000149011612;

// A bound of this kind names a grid count and holds no number of its own. boundValue looks the
// count up in the Model at the moment of the check, so one table row serves a grid of whatever
// size.
constexpr Bound X0 = count(Count::X);
constexpr Bound Y0 = count(Count::Y);
constexpr Bound L0 = count(Count::L);
// Marks a side without a limit. withinLimits then skips the comparison on that side and
// allowedText leaves it out of the text.
constexpr Bound N = noBound();

using K = FieldKind;

// Expands to two initializers, a reader and a writer for one member, which fill the last two
// places of a FieldSpec row. Values travel as double whatever the member's type is, and the writer
// casts back through decltype, so an integer member drops any fraction. A double outside the range
// of the member's type has no defined result in that cast, so check limits before writing.
#define TN_PART_MEMBER(part, member)                                   \
    [](const Model& m) { return static_cast<double>(m.part.member); }, \
        [](Model& m, double v) { m.part.member = static_cast<decltype(m.part.member)>(v); }
// For members kept in the input part of the Model.
#define TN_MEMBER(member) TN_PART_MEMBER(input, member)
// For the four counts of G 1, which live in the grid part. These are the same members boundValue
// reads, so storing a count through its row moves all the limits that refer to it.
#define TN_GRID(member) TN_PART_MEMBER(grid, member)

// Columns are data set, name, kind, unit, default, lower bound, upper bound, rule text, meaning
// and, for fields backed by a single member, the accessors from the macros. A default may lie
// outside its own limits: XksWall starts at -2 although input must be 0 to 10, and TimeStep starts
// at 0 although input must be at least 1e-10. Rows without accessors, such as the arrays, show a
// default that applyDefaults does not store. The table is filled during static initialization, so
// initializers in other source files must not rely on it.
const std::vector<FieldSpec> kFields = {
    // ---- F: run control, sediment and numerical parameters ------------------
    {"F 1", "debugging", K::Letter, "-", "N", N, N, "N, E, D or U; any other letter is kept",
     "log detail: N normal, E fewer log lines and status updates, D detail lines, U no "
     "per-iteration solver status lines",
     TN_MEMBER(debugging)},
    {"F 2", "run", K::Text, "-", "blank", N, N, "the 20 characters after the number, as they come",
     "run letters; the first 10 characters are executed (W, R, M, B, X, I, S)"},
    {"F 3", "convergence", K::Real, "m", "1e-06", N, N, "",
     "convergence limit of the water-level iteration of the first field", TN_MEMBER(convergence)},
    {"F 4", "relax_morph", K::Real, "-", "0.8", N, N, "", "relaxation of the bed morphology loop",
     TN_MEMBER(relax_morph)},
    {"F 4", "iter_morph", K::Integer, "-", "15", N, N, "", "iterations of the bed morphology loop",
     TN_MEMBER(iter_morph)},
    {"F 4", "conv_morph", K::Real, "-", "0.02", N, N, "",
     "convergence limit of the bed morphology loop", TN_MEMBER(conv_morph)},
    {"F 5", "angle of repose", K::Real, "degree", "90", N, N, "",
     "angle of repose of the bed material; stored as its sine SinReposeAngle (default 1.0)"},
    {"F 6", "ConcFormCoeff", K::Real, "-", "0.015", N, N, "",
     "coefficient of the bed-concentration formula", TN_MEMBER(ConcFormCoeff)},
    {"F 6", "ConcFormTstar", K::Real, "-", "1.5", N, N, "",
     "exponent of the transport-stage parameter", TN_MEMBER(ConcFormTstar)},
    {"F 6", "ConcFormDstar", K::Real, "-", "0.3", N, N, "",
     "exponent of the dimensionless grain size", TN_MEMBER(ConcFormDstar)},
    {"F 7", "options", K::Text, "-", "blank", N, N,
     "the 8 characters after the number, as they come", "option letters (table below)"},
    {"F 8", "MaxBedChange", K::Real, "-", "0.1", value(0), value(1), "",
     "largest bed change of a morphology step, relative to the smallest depth",
     TN_MEMBER(MaxBedChange)},
    {"F 9", "EddyMult", K::Real, "-", "1", value(kFloat01), value(10), "",
     "multiplier of the eddy viscosity (0.1 itself is refused)", TN_MEMBER(EddyMult)},
    {"F 10", "SedimentFormula", K::Letter, "-", "R", N, N, "one of R, E, M, Y, S, A, I",
     "bed-concentration or transport formula", TN_MEMBER(SedimentFormula)},
    {"F 11", "density", K::Real, "-", "2.65", excluded(1), value(10), "",
     "relative density s of the sediment; the transport formulas divide by s - 1",
     TN_MEMBER(density)},
    {"F 11", "shieldscoeff", K::Real, "-", "0.047", value(kFloat002), value(kFloat01), "",
     "critical Shields coefficient (0.02 and 0.1 themselves are accepted)",
     TN_MEMBER(shieldscoeff)},
    {"F 12", "Schmidt", K::Real, "-", "1", excluded(0), value(5), "",
     "Schmidt number: sediment diffusivity = eddy viscosity / Schmidt", TN_MEMBER(Schmidt)},
    {"F 13", "StressDiff", K::Real, "-", "0", value(0), value(5), "",
     "added to the weight of the power-law scheme in the momentum equations",
     TN_MEMBER(StressDiff)},
    {"F 14", "ArtDiff", K::Real, "-", "0", value(0), value(5e10), "",
     "artificial viscosity; a non-zero value is reported as a warning", TN_MEMBER(ArtDiff)},
    {"F 15", "FlagWallAll", K::Integer, "-", "1", value(0), value(1), "",
     "1: the wall laws of each wall cell's flagged wall; 0: of every wall of the cell, added up",
     TN_MEMBER(FlagWallAll)},
    {"F 16", "XksWall", K::Real, "m", "-2", value(0), value(10), "",
     "wall roughness; by default (0 or less) derived from the Manning coefficient of W 1",
     TN_MEMBER(XksWall)},
    {"F 17", "TimeStep", K::Real, "s", "0", value(1e-10), N, "",
     "pseudo time step of the flow computation; leave F 17 out for a steady computation",
     TN_MEMBER(TimeStep)},
    {"F 18", "SourDens", K::Real, "-", "0", value(0.0001), value(100), "",
     "density factor of sediment-laden water in the vertical momentum equation",
     TN_MEMBER(SourDens)},
    {"F 19", "InitPres", K::Real, "-", "0", value(0), value(10), "",
     "factor of a hydrostatic pressure start (used above 0.001)", TN_MEMBER(InitPres)},
    {"F 20", "IterF2", K::Integer, "-", "1", value(1), N, "",
     "number of passes over the run letters of F 2", TN_MEMBER(IterF2)},
    {"F 21", "RelaxRhieChow", K::Real, "-", "1", value(0), value(2), "",
     "factor of the pressure term of the face-velocity interpolation", TN_MEMBER(RelaxRhieChow)},

    // ---- G: grid, sources, openings ---------------------------------------
    {"G 1", "xnumber", K::Integer, "-", "", value(4), N, "",
     "grid nodes in the streamwise direction i", TN_GRID(xnumber)},
    {"G 1", "ynumber", K::Integer, "-", "", value(4), N, "",
     "grid nodes in the lateral direction j", TN_GRID(ynumber)},
    {"G 1", "znumber", K::Integer, "-", "", value(4), N, "",
     "grid nodes in the vertical direction k", TN_GRID(znumber)},
    {"G 1", "lnumber", K::Integer, "-", "0", value(0), value(10), "", "grain-size classes",
     TN_GRID(lnumber)},
    {"G 2", "iblok1", K::Integer, "-", "0", value(2), X0, "iblok1 <= iblok2",
     "first cross-section of the blocked region", TN_MEMBER(iblok1)},
    {"G 2", "iblok2", K::Integer, "-", "0", value(2), X0, "",
     "last cross-section of the blocked region", TN_MEMBER(iblok2)},
    {"G 2", "jblok1", K::Integer, "-", "0", value(2), Y0, "jblok1 <= jblok2",
     "first lateral index of the blocked region", TN_MEMBER(jblok1)},
    {"G 2", "jblok2", K::Integer, "-", "0", value(2), Y0, "",
     "last lateral index of the blocked region", TN_MEMBER(jblok2)},
    {"G 3", "zdistrib[1..znumber]", K::Real, "%", "", value(0), value(100),
     "not smaller than the value before; the last equals 100 within 1e-5; at most 97 levels",
     "level of node k in per cent of the local depth, from the bed"},
    {"G 4", "i_pointsource", K::Integer, "-", "0", value(0), count(Count::X, 4),
     "beyond xnumber+2 refused as outside the arrays", "cell of the point source",
     TN_MEMBER(i_pointsource)},
    {"G 4", "j_pointsource", K::Integer, "-", "0", value(0), count(Count::Y, 4),
     "beyond ynumber+2 refused as outside the arrays", "cell of the point source",
     TN_MEMBER(j_pointsource)},
    {"G 4", "k_pointsource", K::Integer, "-", "0", value(0), count(Count::Z, 4),
     "beyond znumber+2 refused as outside the arrays", "cell of the point source",
     TN_MEMBER(k_pointsource)},
    {"G 4", "pointsource[1..lnumber]", K::Real, "-", "0", N, N, "", "strength per grain class"},
    {"G 5", "i_pointsource, j_pointsource, k_pointsource", K::Integer, "-", "0", N, N,
     "each 0 to its count+4, else \"Wrong first indexes\"", "first corner of the source region"},
    {"G 5", "i2_pointsource, j2_pointsource, k2_pointsource", K::Integer, "-", "0", N, N,
     "each 0 to its count+4, else \"Wrong second indexes\"; not below the first corner, else "
     "\"Wrong match beween indexes\"; beyond count+2 refused as outside the arrays",
     "second corner of the source region"},
    {"G 5", "pointsource[1..lnumber]", K::Real, "-", "0", N, N, "", "strength per grain class"},
    {"G 6", "iSurf, jSurf, kSurf", K::Integer, "-", "0", N, N, "",
     "reference column of the free-surface update"},
    {"G 6", "RelaxSurface", K::Real, "-", "1", N, N, "", "relaxation of the free-surface update",
     TN_MEMBER(RelaxSurface)},
    {"G 6", "ConvSurface", K::Real, "-", "0.01", N, N, "clamped into 0.0001..100, never refused",
     "residual below which the free surface is updated", TN_MEMBER(ConvSurface)},
    {"G 7", "type", K::Integer, "-", "", value(0), value(1), "", "0 inflow, 1 outflow"},
    {"G 7", "side", K::Integer, "-", "", N, N,
     "-3..-1 or 1..3 (boundary plane normal to i, j, k; the sign picks the plane), or 11 to "
     "10+MBNo for a multi-block joint",
     "face of the opening"},
    {"G 7", "a1, a2", K::Integer, "-", "", value(2), N,
     "a1 <= a2; a2 at most ynumber (side ±1) or xnumber (side ±2, 3)",
     "first index range on the face: j for side ±1, i for side ±2 and 3"},
    {"G 7", "b1, b2", K::Integer, "-", "", value(2), N,
     "b1 <= b2; b2 at most znumber (side ±1, 2) or ynumber (side ±3)",
     "second index range on the face: k for side ±1 and 2, j for side ±3"},
    {"G 7", "paralell", K::Integer, "-", "", value(0), value(2), "",
     "direction of the velocity: 0 normal to the face, 1 along the grid lines crossing it, 2 along "
     "cx, cy, cz"},
    {"G 7", "update", K::Integer, "-", "", value(0), value(1), "",
     "0 or 1; checked, not used by the flow computation"},
    {"G 7", "discharge", K::Real, "m3/s", "", N, N,
     "inflows and outflows must balance (see the opening check)", "discharge through the opening"},
    {"G 7", "cx, cy, cz", K::Real, "-", "", N, N,
     "with paralell 2 a unit vector within 0.01 (components above 1 are not counted)",
     "flow direction"},
    {"G 8", "i1, i2, j1, j2, k1, k2", K::Integer, "-", "", N, N, "clipped to the interior cells",
     "box of cells"},
    {"G 8", "u, v, w", K::Real, "m/s", "", N, N, "", "first velocities in the box"},
    {"G 9", "SpecEnergy", K::Integer, "-", "0", value(1), X0, "",
     "cross-section of the specific-energy report", TN_MEMBER(SpecEnergy)},
    {"G 10", "i1, j1, k1", K::Integer, "-", "", value(2), N, "", "first corner of the box"},
    {"G 10", "i2, j2, k2", K::Integer, "-", "", N, N,
     "i2 <= xnumber+1, j2 <= ynumber+1, k2 <= znumber+1", "second corner of the box"},
    {"G 10", "coefficient", K::Real, "-", "", N, N, "",
     "quadratic flow resistance of the cells in the box"},

    // ---- K: iteration control ----------------------------------------------
    {"K 1", "iterGlobalMax", K::Integer, "-", "10", N, N,
     "any; below 1 the flow computation does no iteration", "largest number of outer iterations",
     TN_MEMBER(iterGlobalMax)},
    {"K 1", "IterSurface", K::Integer, "-", "9000", N, N, "",
     "the free surface is updated every IterSurface outer iterations", TN_MEMBER(IterSurface)},
    {"K 2", "FlagWall", K::Integer, "-", "0", value(0), value(1), "", "0 or 1",
     TN_MEMBER(FlagWall)},
    {"K 2", "FlagRoof", K::Integer, "-", "1", value(0), value(1), "",
     "1 open channel (koordina gives the bed), 0 closed conduit (bed and roof)",
     TN_MEMBER(FlagRoof)},
    {"K 3", "relax[1..6]", K::Real, "-", "0.8 0.8 0.8 0.2 0.5 0.5", value(0), value(5),
     "checked after each value; the flow solver uses a value only strictly inside its working "
     "interval, else its default",
     "under-relaxation of u, v, w, pressure correction, k, epsilon"},
    {"K 4", "sweeps[1..6]", K::Integer, "-", "1 1 1 5 1 1", value(0), value(20), "",
     "solver sweeps per outer iteration and equation"},
    {"K 5", "blockcorr[1..6]", K::Integer, "-", "0 0 0 0 0 0", value(0), value(1), "",
     "1: block correction for that equation"},
    {"K 6", "sou[1..6]", K::Integer, "-", "0 0 0 0 0 0", value(0), value(1), "",
     "1: second-order upwind scheme for that equation"},
    {"K 7", "corr[1..6]", K::Integer, "-", "0 0 0 0 0 0", value(0), value(1), "",
     "only echoed in the export file"},
    {"K 8", "conti", K::Letter, "-", "N", N, N, "", "only echoed in the export file",
     TN_MEMBER(conti)},
    {"K 9", "simple", K::Letter, "-", "Y", N, N, "", "only echoed in the export file",
     TN_MEMBER(simple)},
    {"K 10", "lcray", K::Letter, "-", "Y", N, N, "",
     "Y: point Gauss-Seidel solver, any other letter: line solver", TN_MEMBER(lcray)},
    // An extension: the fast pressure coupling for large grids.
    {"K 12", "FlagFastCoupling", K::Integer, "-", "0", value(0), value(1), "",
     "1: fast pressure coupling (consistent correction solved by multigrid-preconditioned "
     "conjugate gradients)",
     TN_MEMBER(FlagFastCoupling)},
    {"K 12", "FastTolPressure", K::Real, "-", "0.01", value(1e-8), value(0.5), "",
     "relative residual reduction of the pressure correction in each outer iteration",
     TN_MEMBER(FastTolPressure)},
    {"K 12", "FastTolMomentum", K::Real, "-", "0.1", value(1e-8), value(0.5), "",
     "relative residual reduction of u, v, w, k and epsilon in each outer iteration",
     TN_MEMBER(FastTolMomentum)},
    {"K 12", "FastRelaxPressure", K::Real, "-", "1", value(0.05), value(1), "",
     "pressure relaxation of the consistent correction (in place of K 3's)",
     TN_MEMBER(FastRelaxPressure)},
    {"K 12", "FastRelaxTurbulence", K::Real, "-", "0.8", value(0.05), value(1), "",
     "relaxation of k and epsilon under the consistent correction (in place of K 3's)",
     TN_MEMBER(FastRelaxTurbulence)},
    {"K 12", "FastRelaxMomentum", K::Real, "-", "0", value(0), value(1), "0: K 3's",
     "relaxation of u, v and w under the consistent correction (in place of K 3's when given)",
     TN_MEMBER(FastRelaxMomentum)},

    // ---- W: hydraulics and multi-block grid ----------------------------------
    {"W 1", "manning", K::Real, "m^(1/3)/s", "0", value(1), value(180), "",
     "Manning-Strickler coefficient of the bed", TN_MEMBER(manning)},
    {"W 1", "discharge", K::Real, "m3/s", "0", value(0.0001), value(1e6), "", "water discharge",
     TN_MEMBER(discharge)},
    {"W 1", "level", K::Real, "m", "0", N, value(1000), "",
     "water level at the outlet (open channel)", TN_MEMBER(level)},
    {"W 2", "initnumber", K::Integer, "-", "0", value(0), value(299), "",
     "number of cross-sections of the backwater calculation", TN_MEMBER(initnumber)},
    {"W 2", "initarray[1..initnumber]", K::Integer, "-", "", value(1), X0,
     "not smaller than the entry before", "cross-sections of the backwater calculation"},
    {"W 3", "MBNo", K::Integer, "-", "0", value(1), value(9), "", "number of multi-block joints",
     TN_MEMBER(MBNo)},
    {"W 3", "MBSkjot[b]", K::Integer, "-", "", value(1), X0, "", "node line of joint b"},
    {"W 3", "MBStart[b]", K::Integer, "-", "", count(Count::X, 0, -1), X0, "",
     "first cross-section of the joined block; the sign picks the side (negative: j = ynumber)"},
    {"W 4", "dir", K::Integer, "-", "", value(1), value(3), "",
     "direction of the wall plane: 1 i, 2 j, 3 k"},
    {"W 4", "posneg", K::Integer, "-", "", value(-1), value(1), "",
     "+1 wall towards the lower index, -1 towards the higher, 0 removes a wall"},
    {"W 4", "node", K::Integer, "-", "", value(1), N,
     "at most xnumber, ynumber or znumber for dir 1, 2, 3", "node line or level of the plane"},
    {"W 4", "a1, a2, b1, b2", K::Integer, "-", "", value(1), N,
     "a1 <= a2, b1 <= b2; a2 and b2 at most the counts of the two other directions",
     "index ranges in the plane"},

    // ---- P: plotting ---------------------------------------------------------
    {"P 2", "xscale, yscale, zscale", K::Real, "-", "1 1 1", N, N, "", "plot scale per axis"},
    {"P 2", "movex, movey", K::Real, "-", "0 0", N, N, "", "plot offsets"},
    {"P 3", "xnode", K::Integer, "-", "0", value(1), count(Count::X, 1), "",
     "cross-section shown by the views", TN_MEMBER(xnode)},
    {"P 3", "ynode", K::Integer, "-", "0", value(1), count(Count::Y, 1), "",
     "longitudinal line shown by the views", TN_MEMBER(ynode)},
    {"P 3", "znode", K::Integer, "-", "0", value(1), count(Count::Z, 1), "",
     "level shown by the map view", TN_MEMBER(znode)},
    {"P 3", "lnode", K::Integer, "-", "0", value(0), L0, "", "grain class shown", TN_MEMBER(lnode)},
    {"P 4", "graph", K::Letter, "-", "g", N, N, "", "quantity plotted first", TN_MEMBER(graph)},
    {"P 4", "vgscale, cgscale, dgscale, kgscale", K::Real, "-", "1 1 1 1", N, N, "",
     "scale factors of velocity, concentration, depth and turbulence plots"},
    {"P 7", "VerHorPar", K::Letter, "-", "", N, N, "", "view of the particle animation"},

    // ---- S, I, N: sediment ----------------------------------------------------
    {"S", "class", K::Integer, "-", "", value(0), count(Count::L, 1),
     "every class 1..lnumber needs an S data set", "grain class l"},
    {"S", "gsize[l]", K::Real, "m", "0", excluded(0), value(1e6), "", "grain size of class l"},
    {"S", "fallvelo[l]", K::Real, "m/s", "0", excluded(0), value(1e6), "",
     "fall velocity of class l"},
    {"I", "class", K::Integer, "-", "", value(0), L0, "checked before the value is read",
     "grain class l"},
    {"I", "inflow[l]", K::Real, "kg/s", "0", N, value(1e6), "",
     "sediment inflow load of class l; -1 (any value of -1e-10 or below) keeps the equilibrium "
     "profile of the entrance"},
    {"N", "sample", K::Integer, "-", "", value(0), value(19), "", "bed sample n"},
    {"N", "class", K::Integer, "-", "", value(0), value(19), "", "grain class l"},
    {"N", "SedimentSample[n][l]", K::Real, "-", "0", value(0), value(1),
     "the fractions of classes 1..lnumber of a sample that B gives to columns sum to 1 (or 0)",
     "fraction of class l in bed sample n"},

    // ---- T, B ---------------------------------------------------------------
    {"T", "Title", K::Text, "-", "empty", N, N,
     "up to the first line end or tab, at most 28 characters kept", "plot title"},
    {"B", "sample", K::Integer, "-", "", value(0), value(19), "0 means the whole bed",
     "bed sample n given to the columns"},
    {"B", "i1, i2", K::Integer, "-", "", value(1), count(Count::X, 1),
     "i1 <= xnumber, i2 >= 2, i1 <= i2", "cross-sections of the columns"},
    {"B", "j1, j2", K::Integer, "-", "", value(1), count(Count::Y, 1),
     "j1 <= ynumber, j2 >= 2, j1 <= j2", "lateral indices of the columns"},
};

#undef TN_MEMBER

// Shorthand for the exit code of nearly all rows below; G 7 and G 8 are the two that carry another
// code.
constexpr ExitCode kIn = ExitCode::Input;

// Columns are key, read format, message, exit code and purpose. An empty message marks a data set
// that is not refused; its exit code is then left out of the printed row, so the kIn there only
// fills the place. The format is descriptive text with its own quotes, not a string to hand to
// scanf. Keys must be spelled as dataSetSpec builds them, for instance "G 10" with one space, or a
// bare letter for B, I, N, S and T.
const std::vector<DataSetSpec> kDataSets = {
    {"F 1", "\" %c\"", "", kIn, "debug letter"},
    {"F 2", "20 characters", "", kIn, "run letters"},
    {"F 3", "\"%lf\"", "", kIn, "convergence limit of the first water levels"},
    {"F 4", "\"%lf %d %lf\"", "", kIn, "bed morphology loop"},
    {"F 5", "\"%lf\"", "", kIn, "angle of repose"},
    {"F 6", "\"%lf %lf %lf\"", "", kIn, "bed-concentration formula"},
    {"F 7", "8 characters", "", kIn, "option letters"},
    {"F 8", "\"%lf\"", "Error for F 8 in control", kIn, "largest bed change"},
    {"F 9", "\"%lf\"", "Error for F 9 in control", kIn, "eddy-viscosity multiplier"},
    {"F 10", "\" %c\"", "Error for F 10 in control", kIn, "sediment formula"},
    {"F 11", "\"%lf %lf\"", "Error for F 11 in control", kIn,
     "sediment density and Shields coefficient"},
    {"F 12", "\"%lf\"", "Error for F 12 in control", kIn, "Schmidt number"},
    {"F 13", "\"%lf\"", "Error for F 13 in control", kIn,
     "power-law weight of the momentum equations"},
    {"F 14", "\"%lf\"", "Error for F 14 in control", kIn, "artificial viscosity"},
    {"F 15", "\"%d\"", "Error for F 15 in control", kIn, "wall-law choice"},
    {"F 16", "\"%lf\"", "Error for F 16 in control", kIn, "wall roughness"},
    {"F 17", "\"%lf\"", "Error for F 17 in control", kIn, "time step"},
    {"F 18", "\"%lf\"", "Error for F 18 in control", kIn, "density of sediment-laden water"},
    {"F 19", "\"%lf\"", "Error for F 19 in control", kIn, "hydrostatic pressure start"},
    {"F 20", "\"%d\"", "Error for F 20 in control", kIn, "passes over the run letters"},
    {"F 21", "\"%lf\"", "Error for F 21 in control", kIn, "face-velocity interpolation factor"},
    {"G 1", "\"%d%d%d%d\"", "Input error for G 1 in control", kIn, "grid counts and grain classes"},
    {"G 2", "\"%d%d%d%d\"", "Input error for G 2 in control", kIn, "blocked region"},
    {"G 3", "znumber times \"%lf\"", "Input error for G 3 in control", kIn,
     "vertical node distribution"},
    {"G 4", "\"%d%d%d\", then lnumber times \"%lf\"", "Input error for G 4 in control", kIn,
     "point source in one cell"},
    {"G 5", "\"%d%d%d%d%d%d\", then lnumber times \"%lf\"", "Input error for G 5 in control", kIn,
     "point source over a region"},
    {"G 6", "\"%d %d %d %lf %lf\"", "", kIn, "free-surface update"},
    {"G 7", "8 times \"%d \", then \" %lf %lf %lf %lf\"", "Input error for G 7 in control",
     ExitCode::Geometry, "one inflow or outflow opening (at most 19; a 20th: exit code 1)"},
    {"G 8", "6 times \"%d\", then 3 times \"%lf\"", "Increase array for G 8 and recompile",
     ExitCode::Limits, "one box of first velocities (at most 19)"},
    {"G 9", "\"%d\"", "Error for G 9 in control", kIn, "specific-energy report"},
    {"G 10", "6 times \"%d\", then \"%lf\"", "Input error for G 10 in control", kIn,
     "one box of flow resistance (at most 19)"},
    {"K 1", "\"%ld %ld\"", "", kIn, "outer iterations and free-surface interval"},
    {"K 2", "\"%d %d\"", "Input error for K 2 in control", kIn,
     "wall flag and open channel or conduit"},
    {"K 3", "6 times \"%lf\"", "Input error for K 3 in control", kIn, "relaxation per equation"},
    {"K 4", "6 times \"%d\"", "Input error for K 4 in control", kIn, "solver sweeps per equation"},
    {"K 5", "6 times \"%d\"", "Input error for K 5 in control", kIn,
     "block correction per equation"},
    {"K 6", "6 times \"%d\"", "Input error for K 6 in control", kIn,
     "second-order scheme per equation"},
    {"K 7", "6 times \"%d\"", "Input error for K 7 in control", kIn, "echoed flags"},
    {"K 8", "\"%c\"", "", kIn, "echoed letter"},
    {"K 9", "\"%c\"", "", kIn, "echoed letter"},
    {"K 10", "\"%c\"", "", kIn, "solver choice"},
    {"K 12", "\"%d\", then up to 4 times \"%lf\"", "Input error for K 12 in control", kIn,
     "fast pressure coupling (an extension; fields left out keep their defaults)"},
    {"W 1", "\" %lf %lf %lf\"", "Input error for W 1 in control", kIn,
     "bed roughness, discharge, water level"},
    {"W 2", "\" %d\", then that many \"%d\"", "Input error for W 2 in control", kIn,
     "cross-sections of the backwater calculation"},
    {"W 3", "\" %d\", then that many \"%d %d\"", "Input error for W 3 in control", kIn,
     "multi-block joints"},
    {"W 4", "7 times \"%d\"", "Input error for W 4 in control", kIn,
     "one internal wall (at most 29)"},
    {"P 2", "\"%lf%lf%lf%lf%lf\"", "", kIn, "plot scales and offsets"},
    {"P 3", "\"%d%d%d%d\"", "Input error for P 3 in control", kIn, "what the views show first"},
    {"P 4", "\"%c%lf%lf%lf%lf\"", "", kIn, "plot quantity and scale factors"},
    {"P 7", "\"%c\"", "", kIn, "particle animation view"},
    {"S", "\" %d\", then \" %lf %lf\"", "Input error for S in control", kIn,
     "grain size and fall velocity"},
    {"I", "\" %d\", then \" %lf \"", "Input error for I in control", kIn, "sediment inflow load"},
    {"N", "\" %d %d\", then \" %lf\"", "Input error for N in control", kIn, "bed sample fraction"},
    {"T", "characters to the line end", "", kIn, "title"},
    {"B", "\" %d %d %d %d %d\"", "Input error for B in control", kIn,
     "bed sample of a range of columns (second pass)"},
};

// Gives the shortest decimal text that reads back as the same double, independent of the locale:
// 0.1 becomes "0.1", 5e10 becomes "5e+10", and kFloat01 keeps all its digits as
// "0.10000000149011612".
std::string number(double v) {
    char buf[40];
    // The shortest form of a double needs at most 24 characters, so the 40 here cannot run out and
    // the error code needs no test. to_chars writes no terminating zero, which is why the string
    // is built from the returned end pointer.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    return std::string(buf, r.ptr);
}

// The names are those of the G 1 fields, so a printed limit can be looked up in the same table.
// None yields an empty string, but boundText deals with None before it calls here.
const char* countName(Count c) {
    switch (c) {
        case Count::X:
            return "xnumber";
        case Count::Y:
            return "ynumber";
        case Count::Z:
            return "znumber";
        case Count::L:
            return "lnumber";
        case Count::None:
            break;
    }
    return "";
}

// Writes a bound symbolically, without a Model, so the text holds for all grids. A plain 5 gives
// "5", a count with 4 added gives "xnumber+4", and the negated count of MBStart gives "-xnumber".
std::string boundText(const Bound& b) {
    // Plain numbers have to leave here, because further down an added value of zero is dropped and
    // a limit of 0 would print as nothing.
    if (b.count == Count::None) return number(b.add);
    std::string s;
    if (b.sign < 0) s.push_back('-');
    s.append(countName(b.count));
    // Only a positive addition needs its sign written; a negative one brings its minus from
    // number(), and zero adds no text.
    if (b.add > 0) s.push_back('+');
    if (b.add != 0) s.append(number(b.add));
    return s;
}

bool inLetters(const char* set, const std::string& letters) {
    return letters.find(set[0]) != std::string::npos;
}

// Puts the message in quotes to set it apart from the unquoted words "not refused", which stand
// for an empty message.
std::string messageText(const DataSetSpec& d) {
    return *d.message ? std::string("\"") + d.message + "\"" : std::string("not refused");
}

}  // namespace

// Hands out the table itself and not a copy, so references to its rows stay valid for as long as
// the program runs normally. Row order is the order in which fieldRows prints.
const std::vector<FieldSpec>& fieldTable() {
    return kFields;
}

const std::vector<DataSetSpec>& dataSetTable() {
    return kDataSets;
}

const FieldSpec& fieldSpec(const char* set, const char* name) {
    for (const FieldSpec& f : kFields)
        if (std::strcmp(f.set, set) == 0 && std::strcmp(f.name, name) == 0) return f;
    // A missing row is a mistake in the calling code and not in the user's input, hence
    // logic_error and no null result as in dataSetSpec.
    throw std::logic_error(std::string("no field ") + name + " in data set " + set);
}

// Rebuilds the table key from the letter and number and searches for it. An unknown combination is
// an ordinary outcome here: ('K', 11) has no row and returns null, so test the result before using
// it.
const DataSetSpec* dataSetSpec(char letter, int number) {
    // The longest key is a letter, a space, an int of up to 11 characters with its sign, and the
    // terminating zero, 14 in all.
    char set[16];
    // These five data sets have no number in their key, so the number argument is ignored for
    // them: ('S', 3) finds the row "S". strchr also matches the terminating zero, so a zero letter
    // takes this branch too; it gives an empty key, which no row has.
    if (std::strchr("BINST", letter))
        std::snprintf(set, sizeof set, "%c", letter);
    else
        std::snprintf(set, sizeof set, "%c %d", letter, number);
    for (const DataSetSpec& d : kDataSets)
        if (std::strcmp(d.set, set) == 0) return &d;
    // Reached for a data set without a row, leaving it to the caller how to treat it.
    return nullptr;
}

// Turns a bound into a number for the grid of this Model. With xnumber 20, the count plus 4 gives
// 24 and the negated count gives -20. The counts are read on each call, so a check made before G 1
// is stored would use whatever the Model holds at that time.
double boundValue(const Model& m, const Bound& b) {
    double c = 0.0;
    switch (b.count) {
        case Count::X:
            c = m.grid.xnumber;
            break;
        case Count::Y:
            c = m.grid.ynumber;
            break;
        case Count::Z:
            c = m.grid.znumber;
            break;
        case Count::L:
            c = m.grid.lnumber;
            break;
        case Count::None:
            break;
    }
    // Without a count, c is still 0 and the result is just the added number, which matches what
    // boundText prints for such a bound.
    return b.sign * c + b.add;
}

// Tests a value against the two bounds of a row. The sediment density, above 1 and at most 10,
// refuses 1 and accepts 2.65 and 10. The rule text is not evaluated, so conditions such as iblok1
// <= iblok2, or the largest usable index of G 4, need a check of their own by the caller.
bool withinLimits(const Model& m, const FieldSpec& f, double v) {
    // Needed for fields without bounds, where no comparison would follow and a NaN would otherwise
    // be accepted.
    if (std::isnan(v)) return false;
    if (f.lo.on) {
        const double lo = boundValue(m, f.lo);
        // An exclusive bound refuses the limit itself, an inclusive one accepts it. This decides
        // whether a Schmidt number of 0 may reach a division.
        if (f.lo.exclusive ? !(v > lo) : !(v >= lo)) return false;
    }
    if (f.hi.on) {
        const double hi = boundValue(m, f.hi);
        if (f.hi.exclusive ? !(v < hi) : !(v <= hi)) return false;
    }
    return true;
}

// Looks the row up by name on each call and then applies the same test. A misspelled set or name
// ends in the logic_error of fieldSpec and not in a false result.
bool withinLimits(const Model& m, const char* set, const char* name, double v) {
    return withinLimits(m, fieldSpec(set, name), v);
}

// Stores the defaults of the fields that have a writer, replacing what the Model held, so it
// belongs before the input is read. The limits are not consulted, which lets defaults such as -2
// for XksWall mean "not given". Array fields like relax[1..6] have no writer and stay untouched
// here.
void applyDefaults(Model& m) {
    for (const FieldSpec& f : kFields) {
        // The first test skips rows that only document a field. The second skips fields without a
        // default, such as xnumber, which keep their present value.
        if (!f.put || !*f.deflt) continue;
        // A letter is stored as its character code, since strtod would turn "N" into 0. The cast
        // to unsigned char keeps the code from being negative. Integers and reals both go through
        // strtod, and the writer casts them to the type of the member: "9000" becomes 9000.0 and
        // then the integer 9000.
        if (f.kind == FieldKind::Letter)
            f.put(m, static_cast<unsigned char>(f.deflt[0]));
        else
            f.put(m, std::strtod(f.deflt, nullptr));
    }
}

// Words the limits for the printed table. With two inclusive bounds it gives "0 to 5", with an
// exclusive one "above 1, at most 10", with one side "at least 1e-10", and with neither bound nor
// rule "any".
std::string allowedText(const FieldSpec& f) {
    std::string s;
    // Both phrases are built even when a side has no limit; the tests on the on flags below decide
    // whether they are used.
    const std::string lo = (f.lo.exclusive ? "above " : "at least ") + boundText(f.lo);
    const std::string hi = (f.hi.exclusive ? "below " : "at most ") + boundText(f.hi);
    // The short "a to b" form reads as including both ends, so it is kept for two inclusive
    // bounds. As soon as one end is excluded, both are spelled out.
    if (f.lo.on && f.hi.on)
        s = f.lo.exclusive || f.hi.exclusive ? lo + ", " + hi
                                             : boundText(f.lo) + " to " + boundText(f.hi);
    else if (f.lo.on)
        s = lo;
    else if (f.hi.on)
        s = hi;
    // The rule follows the bounds after a semicolon, or stands alone if there are none: the first
    // index of G 2 gives "2 to xnumber; iblok1 <= iblok2".
    if (*f.rule) {
        if (!s.empty()) s.append("; ");
        s.append(f.rule);
    }
    return s.empty() ? "any" : s;
}

// Builds one Markdown line of five cells per selected data set, in table order: key, format,
// message, exit code and purpose. The heading lines are left to the caller. Cell text is not
// escaped, so a bar character in a table entry would split its cell.
std::vector<std::string> dataSetRows(const std::string& letters) {
    std::vector<std::string> rows;
    for (const DataSetSpec& d : kDataSets) {
        if (!inLetters(d.set, letters)) continue;
        std::string row = "| ";
        row.append(d.set).append(" | ").append(d.format).append(" | ").append(messageText(d));
        // The exit code appears only beside a message. For a data set that is not refused the cell
        // stays empty but is still written, which keeps the columns aligned.
        row.append(" | ").append(*d.message ? std::to_string(code(d.code)) : std::string());
        row.append(" | ").append(d.does).append(" |");
        rows.push_back(row);
    }
    return rows;
}

// The counterpart for fields, with six cells: key, name as code, unit, default, allowed values and
// meaning. A data set with several fields gives several lines, so G 1 yields four. As in
// dataSetRows, a new column has to be matched in the caller's heading.
std::vector<std::string> fieldRows(const std::string& letters) {
    std::vector<std::string> rows;
    for (const FieldSpec& f : kFields) {
        if (!inLetters(f.set, letters)) continue;
        std::string row = "| ";
        row.append(f.set).append(" | `").append(f.name).append("` | ").append(f.unit);
        // An empty default prints as "none", meaning applyDefaults supplies no value for it. Words
        // such as "blank" or "empty" in the table are printed as they stand; they belong to text
        // fields, which have no writer.
        row.append(" | ").append(*f.deflt ? f.deflt : "none").append(" | ").append(allowedText(f));
        row.append(" | ").append(f.meaning).append(" |");
        rows.push_back(row);
    }
    return rows;
}

}  // namespace tarno
