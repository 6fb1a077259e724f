#pragma once
// The fast pressure coupling for large grids (K 12, off unless a control file
// asks for it). It changes three things in the outer iteration and nothing
// in what a converged field satisfies:
//   - the pressure correction is consistent (SIMPLEC): its face coefficients
//     use 1 / (a_P - sum a_nb) of the momentum equation instead of 1 / a_P,
//     which lets the pressure take the whole correction (relaxation near 1);
//   - p' is solved to a relative tolerance every outer iteration by
//     conjugate gradients with a multigrid preconditioner, whose work grows
//     about linearly with the cells, instead of a fixed number of sweeps;
//   - u, v, w, k and epsilon are solved to a relative tolerance by k-line
//     sweeps instead of a fixed number of point sweeps;
//   - u, v, w and k are relaxed by the convection through the cell rather
//     than by the whole centre coefficient (underRelax), so the thin cells,
//     whose a_P is mostly vertical diffusion that the k lines solve whole,
//     do not hold the developing flow back on fine grids.
// The Rhie-Chow face fluxes keep 1 / a_P, so the converged fields are those
// of the default coupling.
//
// On a multi-block grid (W 3) the joints are treated as in the default
// coupling: a line takes the partner cell's value where its neighbour lies
// across a joint (ColumnWalk), its sweeps pipelined with the waits of the
// joint links; the p' system holds the joint couplings as links of the
// multigrid's box, so the conjugate gradients solve the whole operator,
// while the V-cycle that preconditions them sees the blocks as one box
// with the joint faces closed (each link's share kept in the diagonal).

#include <memory>
#include <vector>

#include "flow/equation.h"
#include "flow/multigrid.h"
#include "flow/rankpressure.h"
#include "model/model.h"

namespace tarno {

struct FastCouplingWork {
    SevenPointMultigrid pressure;
#ifdef TARNO_MPI
    std::unique_ptr<RankPressureSolver> rankPressure;  // p' on ranks
#endif
    std::vector<double> lineP, lineQ;  // line-solver work along k, Z + 2 per thread (padded)
    std::vector<double> lineChange;    // per-i parts of a sweep's change
    CellBuffer relaxedU;               // u's relaxed centre coefficient (convective relaxation)
    int pressureIterations = 0;        // of the last p' solve
    double pressureRelative = 0.0;     // residual reduction of the last p' solve
    int lineSweeps = 0;                // of the last fastSolve call
    long totalPressureIterations = 0;  // over the run, for the benchmarks
};

// Makes the work space for the model's grid (once; again after a change of
// the counts), so that no outer iteration allocates.
void fastCouplingPrepare(const RunTime& rt, const GridState& g, SolverScratch& sc);
inline void fastCouplingPrepare(Model& m) {
    fastCouplingPrepare(m.runtime, m.grid, m.scratch);
}

// What WaterSolveStart does for the fast coupling after the start-up: the
// work space and one log line with the settings (the relaxations of
// K 12 in place of those of K 3).
void fastCouplingStart(RunTime& rt, const GridState& g, SolverScratch& sc,
                       const EquationTable& equations);
inline void fastCouplingStart(Model& m, const EquationTable& equations) {
    fastCouplingStart(m.runtime, m.grid, m.scratch, equations);
}

// After the face fluxes of the pressure step: replaces invAP by the
// consistent coefficient 1 / (a_P - sum a_nb) of the u equation, whose
// neighbour coefficients are still in ae .. wab (with the second neighbours
// when u is of the second-order scheme). a_P is 1 / invAP, or with
// `convectiveRelax` the relaxed centre coefficient the relaxation kept in
// the work space (invAP then holds relax / a_P for the face fluxes).
void consistentCoefficients(RunTime& rt, const GridState& g, SolverScratch& sc, bool secondOrder,
                            bool convectiveRelax = false);
inline void consistentCoefficients(Model& m, bool secondOrder, bool convectiveRelax = false) {
    consistentCoefficients(m.runtime, m.grid, m.scratch, secondOrder, convectiveRelax);
}

// Solves the p' equation that pressure_correction set up to the relative
// tolerance of its settings into its field; SimpleCorrections then corrects
// the fluxes, velocities and pressure with it.
void fastPressureSolve(RunTime& rt, const GridState& g, const CaseInput& in, SolverScratch& sc,
                       const Equation& pressure);
inline void fastPressureSolve(Model& m, const Equation& pressure) {
    fastPressureSolve(m.runtime, m.grid, m.input, m.scratch, pressure);
}

// Solves the assembled equation to the relative tolerance of its settings
// by symmetric k-line Gauss-Seidel sweeps, at most ten forward-backward
// pairs per call the equation's sweeps would have made.
void fastSolve(RunTime& rt, const GridState& g, const CaseInput& in, SolverScratch& sc,
               const Equation& eq);
inline void fastSolve(Model& m, const Equation& eq) {
    fastSolve(m.runtime, m.grid, m.input, m.scratch, eq);
}

}  // namespace tarno
