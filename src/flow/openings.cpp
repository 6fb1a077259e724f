// Inflow and outflow openings (G 7) and the residual scales.
//
// The openings become fixed boundary values of u, v, w, k and epsilon in the
// boundary layers, or exchange values on a multi-block joint. The residual of
// every equation is divided by a scale made from the discharge and the
// momentum of the openings (or of the inflow face when there are none), so
// that the convergence limit of the SIMPLE loop is dimensionless.

#include <cmath>
#include <limits>

#include "flow/flow.h"
#include "geometry/jointpartners.h"
#include "model/fatal.h"
#include "model/log.h"

namespace tarno {

namespace {

// Sizes of the fixed tables the counters index.
constexpr int kMaxOpenings = 19;
constexpr int kMaxJoints = 9;

// The grid direction an opening's face is normal to.
enum class FaceDir { I, J, K };

// What one cell of an opening needs: the face area, the face vector
// (direction of a normal inflow), the grid-line vector used with paralell 1
// and the boundary cell that receives the values.
struct OpeningCell {
    double area = 0.0;
    double n[3] = {0.0, 0.0, 0.0};
    double t[2] = {0.0, 0.0};
    int i = 0, j = 0, k = 0;
};

bool isJoint(int side) {
    return side > 10;
}

FaceDir faceDir(int side) {
    if (isJoint(side)) return FaceDir::I;
    switch (side < 0 ? -side : side) {
        case 1:
            return FaceDir::I;
        case 2:
            return FaceDir::J;
        default:
            return FaceDir::K;
    }
}

OpeningCell openingCell(const GridState& g, const CaseInput& in, int side, int a, int bb) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    OpeningCell c;
    auto horizontal = [](const Array3d& vec, int p, int q, double* dst) {
        dst[0] = vec(p, q, 0);
        dst[1] = vec(p, q, 1);
    };
    if (isJoint(side)) {
        const int ij = in.MBSkjot[side - 10];
        c.area = g.m_ar_x(ij, a, bb);
        horizontal(g.m_vec_x, ij, a, c.n);
        horizontal(g.m_vec_y, ij, a, c.t);
        return c;
    }
    switch (side) {
        case 1:
            c.area = g.m_ar_x(1, a, bb);
            horizontal(g.m_vec_x, 1, a, c.n);
            horizontal(g.m_vec_y, 2, a, c.t);
            c.i = 1, c.j = a, c.k = bb;
            break;
        case -1:
            c.area = g.m_ar_x(X, a, bb);
            horizontal(g.m_vec_x, X, a, c.n);
            horizontal(g.m_vec_y, X, a, c.t);
            c.i = X + 1, c.j = a, c.k = bb;
            break;
        case 2:
            c.area = g.m_ar_y(a, 1, bb);
            horizontal(g.m_vec_y, a, 1, c.n);
            horizontal(g.m_vec_x, a, 2, c.t);
            c.i = a, c.j = 1, c.k = bb;
            break;
        case -2:
            c.area = g.m_ar_y(a, Y, bb);
            horizontal(g.m_vec_y, a, Y, c.n);
            horizontal(g.m_vec_x, a, 2, c.t);
            c.i = a, c.j = Y + 1, c.k = bb;
            break;
        case 3:
            c.area = g.m_ar_z(a, bb, 1);
            for (int d = 0; d < 3; ++d) c.n[d] = g.m_vec_z(a, bb, 1, d);
            c.i = a, c.j = bb, c.k = 1;
            break;
        default:  // -3, the top face
            c.area = g.m_ar_z(a, bb, Z);
            for (int d = 0; d < 3; ++d) c.n[d] = g.m_vec_z(a, bb, Z, d);
            c.i = a, c.j = bb, c.k = Z + 1;
            break;
    }
    return c;
}

// The opening check of the control-file reader tests the index ranges of
// the plain sides only; an opening on a joint, or a record that reached us
// without that check, must still never address cells outside the grid.
bool openingInGrid(const GridState& g, const CaseInput& in, const FlowState& fl,
                   const IORecord& r) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    int aMax = 0, bMax = 0;
    if (isJoint(r.side)) {
        const int b = r.side - 10;
        if (b > in.MBNo || b > kMaxJoints || !fl.MBFlow.exists()) return false;
        if (jointLine(g, in, b) == 0) return false;
        aMax = Y, bMax = Z;
    } else {
        switch (r.side < 0 ? -r.side : r.side) {
            case 1:
                aMax = Y, bMax = Z;
                break;
            case 2:
                aMax = X, bMax = Z;
                break;
            case 3:
                aMax = X, bMax = Y;
                break;
            default:
                return false;
        }
    }
    return r.a1 >= 2 && r.a1 <= r.a2 && r.a2 <= aMax && r.b1 >= 2 && r.b1 <= r.b2 && r.b2 <= bMax;
}

// Mean k and epsilon of cross-section 1. The divisor is the product of the
// node counts, not the number of cells summed.
void inflowTurbulence(const GridState& g, const FlowState& fl, double& avgK, double& avgE) {
    double sk = 0.0, se = 0.0;
    for (int j = 2; j <= g.ynumber; ++j) {
        const double* kp = fl.kinen.ptr(1, j);
        const double* ep = fl.epsilon.ptr(1, j);
        for (int k = 2; k <= g.znumber; ++k) {
            sk += kp[k];
            se += ep[k];
        }
    }
    const double nodes = static_cast<double>(g.ynumber) * g.znumber;
    avgK = sk / nodes;
    avgE = se / nodes;
}

// The shortest edge between two neighbouring nodes of the grid.
struct CellEdge {
    double length = 0.0;
    const char* direction = "along i";
    int i = 1, j = 1, k = 1;
};

CellEdge smallestCellEdge(const GridState& g) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    CellEdge e;
    e.length = std::numeric_limits<double>::infinity();
    auto take = [&e](double d, const char* direction, int i, int j, int k) {
        if (!(d < e.length)) return;
        e = {d, direction, i, j, k};
    };
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            if (i < X)
                take(std::hypot(g.xval(i + 1, j) - g.xval(i, j), g.yval(i + 1, j) - g.yval(i, j)),
                     "along i", i, j, 1);
            if (j < Y)
                take(std::hypot(g.xval(i, j + 1) - g.xval(i, j), g.yval(i, j + 1) - g.yval(i, j)),
                     "along j", i, j, 1);
            for (int k = 1; k < Z; ++k)
                take(std::fabs(g.zval(i, j, k + 1) - g.zval(i, j, k)), "vertical", i, j, k);
        }
    return e;
}

// No openings: the inflow face i = 1 carries the flow; the scales come from
// its mass and momentum flux.
void scalesFromInflowFace(FlowState& fl, const GridState& g, const CaseInput& in, LogFile& log) {
    log.printf("IONo = 0\n");
    double sf = 0.0, sm = 0.0;
    for (int j = 2; j <= g.ynumber; ++j) {
        const double nx = g.m_vec_x(1, j, 0), ny = g.m_vec_x(1, j, 1);
        const double* ar = g.m_ar_x.ptr(1, j);
        const double* u = fl.xvel.ptr(1, j);
        const double* v = fl.yvel.ptr(1, j);
        for (int k = 2; k <= g.znumber; ++k) {
            sf += std::fabs(ar[k] * (u[k] * nx + v[k] * ny));
            sm += std::fabs(ar[k] * (u[k] * u[k] * nx + v[k] * v[k] * ny));
        }
    }
    sf *= 1000.0;
    sm *= 1000.0;
    double avgK = 0.0, avgE = 0.0;
    inflowTurbulence(g, fl, avgK, avgE);
    // A dead (or undefined) inflow turbulence would give zero scales for k
    // and epsilon; written so that a NaN is caught as well.
    if (!(avgK >= 1e-9) || !(avgE >= 1e-12)) {
        const std::string missing = w1Missing(in) ? std::string(kW1MissingNote) + "\n" : "";
        log.printf("Error in setting of residual (stest)\n");
        if (std::isfinite(avgK) && std::isfinite(avgE)) {
            log.printf("average k, eps = %e %e\n", avgK, avgE);
            log.printf(
                "The inflow section (i = 1) carries too little turbulence to scale the residuals "
                "(k below 1e-9 m2/s2 or epsilon below 1e-12 m2/s3); check the discharge of W 1 "
                "(%g m3/s) and the velocities of 'innflow'\n%s",
                in.discharge, missing.c_str());
        } else {
            // The first field broke down before it reached the inflow
            // turbulence; with cells this small its profiles come out as 0/0.
            const CellEdge e = smallestCellEdge(g);
            log.printf("average k, eps = not a number\n");
            log.printf(
                "The first field gives no finite turbulence at the inflow section (i = 1): the "
                "cells are too small or degenerate for the discharge of %g m3/s; the smallest "
                "cell edge is %g m (%s from node i = %d, j = %d, k = %d); check the coordinates "
                "of 'koordina' (metres) and the levels of G 3\n%s",
                in.discharge, e.length, e.direction, e.i, e.j, e.k, missing.c_str());
        }
        fatal(log, ExitCode::Limits);
    }
    fl.NormResidual[1] = fl.NormResidual[2] = fl.NormResidual[3] = sm;
    fl.NormResidual[4] = sf;
    fl.NormResidual[5] = sf * avgK;
    fl.NormResidual[6] = sf * avgE;
}

// One opening: boundary values (or joint exchange values) and its share of
// the momentum scale.
void applyOpening(const CaseInput& in, const GridState& g, FlowState& fl, LogFile& log, int no,
                  double avgK, double avgE, double& impTot) {
    const IORecord& r = in.IO[no];
    const int side = r.side;
    const FaceDir dir = faceDir(side);
    const double Q = r.discharge;
    const double comp[3] = {r.cx, r.cy, r.cz};

    // Effective area: with given components the area projected normal to
    // the flow direction.
    double A = 0.0;
    for (int bb = r.b1; bb <= r.b2; ++bb)
        for (int a = r.a1; a <= r.a2; ++a) {
            const OpeningCell c = openingCell(g, in, side, a, bb);
            double w = 1.0;
            if (r.paralell == 2) {
                w = c.n[0] * comp[0] + c.n[1] * comp[1];
                if (dir == FaceDir::K) w += c.n[2] * comp[2];
            }
            A += c.area * w;
        }
    log.printf("Effective area: l=%d, = %e\n", no, A);
    // A face without area (or flow components along it) would give infinite
    // velocities in the whole computation.
    if (!(std::fabs(A) > 1e-20)) {
        log.printf("Error in G 7: for wall no: %d\n", no);
        log.printf("Effective area of the opening is zero\n");
        fatal(log, ExitCode::Geometry);
    }

    const double V = Q / A;
    const double q = std::fabs(Q) / A;
    // Turbulence of the opening: at the inflow end from the velocity
    // (k = 0.0025 q^2, i.e. 5 per cent intensity), elsewhere scaled with the
    // inflow section's mean values by the ratio of velocities.
    double kin = 0.0, eps = 0.0;
    if (side == 1) {
        kin = 0.0025 * q * q;
        eps = avgE * kin / avgK;
    } else {
        const double ratio = q / fl.avvelocity(1);
        kin = ratio * ratio * avgK;
        eps = ratio * avgE;
    }
    const bool lowFace = side >= 1 && side <= 3;
    const bool highFace = side <= -1 && side >= -3;
    const bool flip = (lowFace && r.type == 1) || (highFace && r.type == 0);
    const int normal = dir == FaceDir::I ? 0 : dir == FaceDir::J ? 1 : 2;

    for (int bb = r.b1; bb <= r.b2; ++bb)
        for (int a = r.a1; a <= r.a2; ++a) {
            const OpeningCell c = openingCell(g, in, side, a, bb);
            double vel[3] = {0.0, 0.0, 0.0};
            if (!isJoint(side)) {
                vel[0] = fl.xvel(c.i, c.j, c.k);
                vel[1] = fl.yvel(c.i, c.j, c.k);
                vel[2] = fl.zvel(c.i, c.j, c.k);
            }
            vel[normal] = V;
            if (dir != FaceDir::K) vel[2] = 0.0;
            switch (r.paralell) {
                case 0:
                    vel[0] = V * c.n[0];
                    vel[1] = V * c.n[1];
                    if (dir == FaceDir::K) vel[2] = V * c.n[2];
                    break;
                case 1:
                    if (dir == FaceDir::I) {
                        vel[0] = V * c.t[1];
                        vel[1] = -V * c.t[0];
                    } else if (dir == FaceDir::J) {
                        vel[0] = -V * c.t[1];
                        vel[1] = V * c.t[0];
                    } else {
                        vel[0] = vel[1] = 0.0;
                        vel[2] = V;
                    }
                    break;
                case 2:
                    // A component above 1 switches that velocity component
                    // off (it still took part in the effective area).
                    for (int d = 0; d < 3; ++d) vel[d] = comp[d] > 1.0 ? 0.0 : V * comp[d];
                    break;
                default:
                    break;
            }
            if (isJoint(side)) {
                const int b = side - 10;
                const int ij = in.MBSkjot[b];
                const double F = 1000.0 * Q * g.m_ar_x(ij, a, bb) / A;
                double slot[7] = {};
                if (r.type == 0) {
                    slot[0] = -F;
                    slot[1] = -F * vel[0];
                    slot[2] = -F * vel[1];
                    slot[3] = F * vel[2];
                    slot[5] = F * kin;
                    slot[6] = F * eps;
                } else {
                    slot[0] = F;
                }
                for (int s = 0; s <= 6; ++s) fl.MBFlow(b, s, a, bb) = slot[s];
                continue;
            }
            if (flip)
                for (double& x : vel) x = -x;
            fl.xvel(c.i, c.j, c.k) = vel[0];
            fl.yvel(c.i, c.j, c.k) = vel[1];
            fl.zvel(c.i, c.j, c.k) = vel[2];
            fl.kinen(c.i, c.j, c.k) = kin;
            fl.epsilon(c.i, c.j, c.k) = eps;
        }
    impTot += 500.0 * Q * Q / A;
}

void applyOpenings(FlowState& fl, const GridState& g, const CaseInput& in, LogFile& log) {
    const int X = g.xnumber, Y = g.ynumber, Z = g.znumber;
    const int count = in.IONo < kMaxOpenings ? in.IONo : kMaxOpenings;
    log.printf("IONo = %d\n", in.IONo);

    bool outside = false;
    for (int n = 1; n <= count; ++n) {
        const IORecord& r = in.IO[n];
        if (openingInGrid(g, in, fl, r)) continue;
        log.printf("Error in G 7: for wall no: %d\n", n);
        log.printf("Opening outside the grid: side %d, a1..a2 = %d..%d, b1..b2 = %d..%d\n", r.side,
                   r.a1, r.a2, r.b1, r.b2);
        outside = true;
    }
    if (outside) {
        fatal(log, ExitCode::Geometry);
    }

    // Option C: the default inflow and outflow ends carry nothing, all
    // water passes the openings.
    if (in.FlagInZero == 0 && fl.FlagInitialized == 0) {
        for (int i : {1, X + 1})
            for (int j = 2; j <= Y; ++j)
                for (int k = 2; k <= Z; ++k)
                    fl.xvel(i, j, k) = fl.yvel(i, j, k) = fl.zvel(i, j, k) = 0.0;
        log.printf("Default inflow and outflow set to zero\n");
    }

    // What goes out must come in (mass fluxes in kg/s).
    double ft = 0.0, fu = 0.0;
    for (int n = 1; n <= count; ++n) {
        const double flux = std::fabs(1000.0 * in.IO[n].discharge);
        if (in.IO[n].type == 1)
            ft += flux;
        else
            fu += flux;
    }
    if (std::fabs(fu - ft) / (fu + ft + 1e-6) > 1e-6) {
        log.printf("Error in continuity, IO\n");
        log.printf("FluxUt = %lf, FluxTot = %lf\n", fu, ft);
        fatal(log, ExitCode::Input);
    }
    log.printf("stest-01, xvel[1][2][2]=%e\n", fl.xvel(1, 2, 2));

    double avgK = 0.0, avgE = 0.0;
    inflowTurbulence(g, fl, avgK, avgE);
    if (!(avgK > 0.001)) avgK = 0.001;
    if (!(avgE > 0.0001)) avgE = 0.0001;

    double impTot = 0.0;
    for (int n = 1; n <= count; ++n) applyOpening(in, g, fl, log, n, avgK, avgE, impTot);

    // Scales: momentum flux for the velocities, mass flux for the pressure
    // correction; k and epsilon from a velocity scale W, 5 per cent
    // turbulence intensity and a length scale from the opening area.
    double* nr = fl.NormResidual;
    nr[1] = nr[2] = nr[3] = impTot;
    nr[4] = ft;
    const double W = impTot / (ft + 1e-5);
    const double aEff = 0.001 * ft / W;
    double kS = (0.05 * W) * (0.05 * W);
    if (!(kS > 0.001)) kS = 0.001;
    nr[5] = kS * ft;
    double eS = 0.8 * kS * std::sqrt(kS / aEff);
    if (!(eS > 1e-5)) eS = 1e-5;
    nr[6] = ft * eS;
    log.printf("ImpTot = %lf, FluxTot = %lf, avgK = %lf, avgE = %lf\n", impTot, ft, avgK, avgE);
    for (int n = 0; n <= 6; ++n) log.printf("NormResidual(%d) = %lf\n", n, nr[n]);
}

}  // namespace

void openings(FlowState& flow, const GridState& grid, const CaseInput& in, RunTime& rt) {
    LogFile log(rt.log);
    if (in.IONo <= 0)
        scalesFromInflowFace(flow, grid, in, log);
    else
        applyOpenings(flow, grid, in, log);
}

}  // namespace tarno
