// Sediment answers against independent references: a settling basin against
// the turbulent-basin solution with Dobbins-Camp boundary conditions and
// Hazen's ideal basin, a reach in equilibrium, the suspended profile of a
// wide channel against the equilibrium of the model's own diffusivity, the
// mass of the moved bed against the water-side budget, and a restart from
// "result" against the same run in one go.
//
// With TARNO_VALIDATION_OUT set to a folder, each case writes its numbers
// there as CSV for tools/validation-plots.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "run/driver.h"
#include "support/budgetlines.h"
#include "support/runbinary.h"
#include "support/testutil.h"

namespace tarno::test {
namespace {

// A straight rectangular open channel with a flat bed.
struct Channel {
    double length = 60.0, width = 10.0;
    int nx = 60, ny = 6;
    int levels = 9;  // node levels; 17 halves every layer of the 9
    double manning = 50.0, discharge = 6.0, level = 2.0;
    std::vector<double> size{0.00006, 0.0001, 0.00015};  // grain size (m)
    std::vector<double> fall{0.003, 0.008, 0.02};        // fall velocity (m/s)
    std::vector<double> inflow{1.0, 1.0, 1.0};           // kg/s; -1 equilibrium
    bool clean = true;                                   // no bed material
    std::vector<double> bed;                             // bed sample fractions
    std::string run = "WIS";
    int rounds = 2;  // F 4 iterations: rounds + 1 ... kept as the count given
    char formula = 'R';
    std::string options;     // F 7 letters
    bool developed = false;  // enters with the velocities of its own outlet
    double slope = 0.0;      // bed slope along the channel; level is the outlet's
    bool slipSides = false;  // side walls without friction (a wide river's middle)
};

std::vector<double> levelPercents(int levels) {
    // The example channel's distribution, finer towards the bed.
    const std::vector<double> nine{0.00, 5.44, 14.36, 25.33, 37.89, 51.79, 66.85, 82.95, 100.00};
    if (levels == 9) return nine;
    std::vector<double> out;
    for (std::size_t n = 0; n + 1 < nine.size(); ++n) {
        out.push_back(nine[n]);
        out.push_back(0.5 * (nine[n] + nine[n + 1]));
    }
    out.push_back(100.0);
    return out;
}

void writeChannel(const std::string& dir, const Channel& c) {
    char line[256];
    const int L = static_cast<int>(c.size.size());
    const std::vector<double> pct = levelPercents(c.levels);
    std::string s = "T Validation channel\n";
    std::string run = "F 2 " + c.run;
    run.resize(24, ' ');
    s += run + "\n";
    std::snprintf(line, sizeof line, "G 1 %d %d %d %d\nG 3", c.nx + 1, c.ny + 1,
                  static_cast<int>(pct.size()), L);
    s += line;
    for (double p : pct) {
        std::snprintf(line, sizeof line, " %.3f", p);
        s += line;
    }
    s += "\nK 1 4000 9000\nK 2 0 1\nK 3 0.8 0.8 0.8 0.2 0.5 0.5\nK 4 1 1 1 5 1 1\n";
    std::snprintf(line, sizeof line, "W 1 %g %g %g\nW 2 4 1 %d %d %d\n", c.manning, c.discharge,
                  c.level, c.nx / 4 + 1, c.nx / 2 + 1, 3 * c.nx / 4 + 1);
    s += line;
    if (c.slipSides) {
        // Internal-wall records with the value 0 take the wall laws off the
        // two side walls.
        std::snprintf(line, sizeof line, "W 4 2 0 2 2 %d 2 %d\nW 4 2 0 %d 2 %d 2 %d\n", c.nx + 1,
                      c.levels, c.ny + 1, c.nx + 1, c.levels);
        s += line;
    }
    for (int l = 1; l <= L; ++l) {
        std::snprintf(line, sizeof line, "S %d %g %g\nI %d %g\n", l, c.size[l - 1], c.fall[l - 1],
                      l, c.inflow[l - 1]);
        s += line;
    }
    if (!c.clean) {
        for (int l = 1; l <= L; ++l) {
            std::snprintf(line, sizeof line, "N 0 %d %g\n", l, c.bed[l - 1]);
            s += line;
        }
        std::snprintf(line, sizeof line, "B 0 2 %d 2 %d\n", c.nx + 1, c.ny + 1);
        s += line;
    }
    std::snprintf(line, sizeof line, "F 4 0.8 %d 0.02\nF 10 %c\nP 3 %d %d 2 1\n", c.rounds + 1,
                  c.formula, c.nx / 2, c.ny / 2 + 1);
    s += line;
    std::snprintf(line, sizeof line, "F 7 %-8s\n", c.options.c_str());
    s += line;
    writeFile(dir + "/control", s);
    std::ofstream g(dir + "/koordina", std::ios::binary);
    for (int i = 1; i <= c.nx + 1; ++i)
        for (int j = 1; j <= c.ny + 1; ++j) {
            const double x = c.length * (i - 1) / c.nx;
            std::snprintf(line, sizeof line, "%d %d %.4f %.4f %.6f\n", i, j, x,
                          c.width * (j - 1) / c.ny, c.slope * (c.length - x));
            g << line;
        }
}

// A case run in this process, so that the test can read the fields.
struct InProcess {
    TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    int rc = -1;
    std::string log;
};

// "innflow" from the velocities of the last cross-section of a flow run of
// the same channel, so that the flow enters developed, as it would from a
// long approach reach.
void writeDevelopedInflow(const std::string& dir, const Channel& c) {
    TempDir pre;
    Channel flow = c;
    flow.run = "W";
    writeChannel(pre.path(), flow);
    ASSERT_EQ(runTarno(pre.path(), "--batch").code, 0);
    std::istringstream in(readFile(pre.file("result")));
    std::string line, records;
    while (std::getline(in, line)) {
        int i = 0, j = 0, k = 0;
        double u = 0, v = 0, w = 0;
        if (std::sscanf(line.c_str(), "D %d %d %d %lf %lf %lf", &i, &j, &k, &u, &v, &w) == 6 &&
            i == c.nx && j >= 2 && j <= c.ny && k >= 2 && k <= c.levels) {
            char rec[160];
            std::snprintf(rec, sizeof rec, "E %d %d %.9g %.9g %.9g\n", j, k, u, v, 0.0);
            records += rec;
        }
    }
    writeFile(dir + "/innflow", records);
}

std::unique_ptr<InProcess> runChannel(const Channel& c) {
    auto r = std::make_unique<InProcess>();
    writeChannel(r->dir.path(), c);
    if (c.developed) writeDevelopedInflow(r->dir.path(), c);
    r->m->workdir = r->dir.path();
    const int code = exitCodeOf([&] { r->rc = InitialThread(*r->m); });
    if (code != noExit) r->rc = 1000 + code;
    r->log = readFile(r->dir.file("boogie"));
    return r;
}

using Budget = BudgetLine;

void writeOut(const std::string& name, const std::string& text) {
    const char* dir = std::getenv("TARNO_VALIDATION_OUT");
    if (dir && *dir) writeFile(std::string(dir) + "/" + name, text);
}

// Height of cell k's centre above the bed, and the depth, of column (i, j).
double centre(const Model& m, int i, int j, int k) {
    double z = 0.0;
    for (int n = 2; n < k; ++n) z += 2.0 * m.grid.m_dist_z(i, j, n);
    return z + m.grid.m_dist_z(i, j, k);
}
double depth(const Model& m, int i, int j) {
    double H = 0.0;
    for (int k = 2; k <= m.grid.znumber; ++k) H += 2.0 * m.grid.m_dist_z(i, j, k);
    return H;
}

// Linear interpolation in the cell centres of a column, constant beyond.
double profileAt(const std::vector<double>& z, const std::vector<double>& v, double at) {
    if (at <= z.front()) return v.front();
    if (at >= z.back()) return v.back();
    std::size_t n = 1;
    while (z[n] < at) ++n;
    const double t = (at - z[n - 1]) / (z[n] - z[n - 1]);
    return v[n - 1] + t * (v[n] - v[n - 1]);
}

// Trap efficiency of a turbulent basin, Dobbins-Camp boundary conditions:
// u dc/dx = d/dz (e dc/dz) + w dc/dz; at the surface no flux
// (e dc/dz + w c = 0), at the bed no pickup (e dc/dz = 0: what settles,
// w c, stays). Marched in x with implicit steps on a fine vertical grid,
// from the inflow profile c0(z); u(z) and e(z) are the basin's velocity and
// diffusivity.
double dobbinsCamp(const std::vector<double>& zc, const std::vector<double>& u,
                   const std::vector<double>& e, const std::vector<double>& c0, double H, double w,
                   double length) {
    const int N = 400;
    const double dz = H / N;
    std::vector<double> c(N), uu(N), ef(N + 1), a(N), b(N), d(N), r(N);
    for (int n = 0; n < N; ++n) {
        const double z = (n + 0.5) * dz;
        uu[n] = std::max(profileAt(zc, u, z), 1e-6);
        c[n] = profileAt(zc, c0, z);
    }
    for (int n = 0; n <= N; ++n) ef[n] = profileAt(zc, e, n * dz);
    auto flux = [&] {
        double f = 0.0;
        for (int n = 0; n < N; ++n) f += uu[n] * c[n] * dz;
        return f;
    };
    const double f0 = flux();
    const int steps = 4000;
    const double dx = length / steps;
    for (int s = 0; s < steps; ++s) {
        // Face n+1/2 between cells n and n+1: diffusion e/dz, settling w from
        // n+1 into n (upwind). Bed face: settling out of cell 0, no
        // diffusion. Surface face: nothing.
        for (int n = 0; n < N; ++n) {
            const double m = uu[n] * dz / dx;
            double up = 0.0, down = 0.0, diag = m;
            if (n + 1 < N) {
                up = ef[n + 1] / dz + w;  // from n+1
                diag += ef[n + 1] / dz;
            }
            if (n > 0) {
                down = ef[n] / dz;  // from n-1
                diag += ef[n] / dz + w;
            } else {
                diag += w;  // deposition
            }
            a[n] = -down;
            b[n] = diag;
            d[n] = -up;
            r[n] = m * c[n];
        }
        for (int n = 1; n < N; ++n) {
            const double f = a[n] / b[n - 1];
            b[n] -= f * d[n - 1];
            r[n] -= f * r[n - 1];
        }
        c[N - 1] = r[N - 1] / b[N - 1];
        for (int n = N - 2; n >= 0; --n) c[n] = (r[n] - d[n] * c[n + 1]) / b[n];
    }
    return 1.0 - flux() / f0;
}

// The basin's mid column: velocity, diffusivity at the cell centres and the
// inflow profile, and the model's first-round trap efficiency per class.
struct BasinAnswer {
    std::vector<double> model, reference, hazen;
};

BasinAnswer basin(int levels) {
    Channel c;
    c.levels = levels;
    c.rounds = 1;
    // The basin takes its inflow well mixed (option Z), as Hazen's basin
    // and the Dobbins-Camp solution assume.
    c.options = "Z";
    const auto r = runChannel(c);
    EXPECT_EQ(r->rc, 0) << r->log.substr(r->log.size() > 3000 ? r->log.size() - 3000 : 0);
    const Model& m = *r->m;
    const std::vector<Budget> b = budgetLines(r->log);
    const int L = m.grid.lnumber;
    EXPECT_EQ(static_cast<int>(b.size()), L);
    const int i = m.grid.xnumber / 2, j = m.grid.ynumber / 2 + 1;
    const double H = depth(m, i, j);
    std::vector<double> zc{0.0}, u{0.0}, e{m.flow.diff(i, j, 2)};
    for (int k = 2; k <= m.grid.znumber; ++k) {
        zc.push_back(centre(m, i, j, k));
        u.push_back(m.flow.xvel(i, j, k));
        e.push_back(m.flow.diff(i, j, k));
    }
    zc.push_back(H);
    u.push_back(m.flow.xvel(i, j, m.grid.znumber));
    e.push_back(0.0);  // the eddy viscosity vanishes at the free surface
    BasinAnswer a;
    for (int l = 1; l <= L && l <= static_cast<int>(b.size()); ++l) {
        std::vector<double> c0{m.sediment.conc(1, j, 2, l)};
        for (int k = 2; k <= m.grid.znumber; ++k) c0.push_back(m.sediment.conc(1, j, k, l));
        c0.push_back(m.sediment.conc(1, j, m.grid.znumber, l));
        a.model.push_back(b[l - 1].trapped / b[l - 1].in);
        a.reference.push_back(dobbinsCamp(zc, u, e, c0, H, m.input.fallvelo[l], c.length));
        a.hazen.push_back(std::min(1.0, m.input.fallvelo[l] * c.length * c.width / c.discharge));
    }
    return a;
}

TEST(SettlingBasin, TrapEfficiencyOfTheTurbulentBasinAndWithinTheIdealOne) {
    const BasinAnswer nine = basin(9), fine = basin(17);
    ASSERT_EQ(nine.model.size(), 3u);
    ASSERT_EQ(fine.model.size(), 3u);
    std::string csv = "class,levels,model,dobbins_camp,hazen\n";
    char line[160];
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_NEAR(nine.model[l], nine.reference[l], 0.08) << "class " << l + 1;
        EXPECT_NEAR(fine.model[l], fine.reference[l], 0.08) << "class " << l + 1;
        EXPECT_LE(nine.model[l], nine.hazen[l] + 0.05) << "class " << l + 1;
        EXPECT_LE(fine.model[l], fine.hazen[l] + 0.05) << "class " << l + 1;
        EXPECT_NEAR(nine.model[l], fine.model[l], 0.03) << "class " << l + 1;
        std::snprintf(line, sizeof line, "%zu,9,%.6f,%.6f,%.6f\n%zu,17,%.6f,%.6f,%.6f\n", l + 1,
                      nine.model[l], nine.reference[l], nine.hazen[l], l + 1, fine.model[l],
                      fine.reference[l], fine.hazen[l]);
        csv += line;
        std::printf(
            "class %zu: model %.4f / %.4f (9 / 17 levels), Dobbins-Camp %.4f / %.4f, Hazen %.4f\n",
            l + 1, nine.model[l], fine.model[l], nine.reference[l], fine.reference[l],
            nine.hazen[l]);
    }
    writeOut("basin.csv", csv);
}

// Twenty rounds of morphology in the clean basin: the fractions of every
// column that holds a deposit stay within 0..1 and sum to 1, every round
// traps between nothing and everything, and no column gives back more than
// settled on it.
TEST(SettlingBasin, TwentyRoundsKeepFractionsAndBudgetSound) {
    Channel c;
    c.rounds = 20;
    c.options = "Z";
    const auto r = runChannel(c);
    ASSERT_EQ(r->rc, 0);
    const Model& m = *r->m;
    ASSERT_EQ(static_cast<int>(m.sediment.sedimentRounds.size()), 20 * m.grid.lnumber);
    for (const SedimentRound& s : m.sediment.sedimentRounds) {
        ASSERT_GT(s.inflow, 0.0);
        EXPECT_GE(s.trapped / s.inflow, 0.0) << "round " << s.round << " class " << s.l;
        EXPECT_LE(s.trapped / s.inflow, 1.0) << "round " << s.round << " class " << s.l;
    }
    int holding = 0;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j) {
            EXPECT_GE(m.sediment.BedMove(i, j), -1e-12) << i << " " << j;
            double sum = 0.0;
            for (int l = 1; l <= m.grid.lnumber; ++l) {
                EXPECT_GE(m.sediment.bedgrain(i, j, l), 0.0);
                EXPECT_LE(m.sediment.bedgrain(i, j, l), 1.0);
                sum += m.sediment.bedgrain(i, j, l);
            }
            if (m.sediment.BedMove(i, j) > 0.0) {
                ++holding;
                EXPECT_NEAR(sum, 1.0, 1e-9) << i << " " << j;
            }
        }
    EXPECT_GT(holding, 0);
    const SedimentRound& last = m.sediment.sedimentRounds.back();
    std::printf("round %d, class %d: trap efficiency %.4f\n", last.round, last.l,
                last.trapped / last.inflow);
}

// A long, wide reach of uniform flow (1 m deep, 1 m/s) on an erodible bed of
// one fine sand, fed with its own equilibrium load; the fall velocity gives
// Rouse number 0.5.
Channel reach(int levels) {
    Channel c;
    c.length = 200.0;
    c.width = 20.0;
    c.nx = 20;
    c.ny = 10;
    c.levels = levels;
    c.discharge = 20.0;
    c.level = 1.0;
    c.size = {0.00015};
    c.fall = {0.0125};
    c.inflow = {-1.0};
    c.clean = false;
    c.bed = {1.0};
    c.rounds = 1;
    c.developed = true;
    // The friction slope of 1 m/s at 1 m depth (Strickler 50, frictionless
    // sides), so that the flow is uniform: on a flat bed the depth would fall
    // along the reach and the bed shear rise with it.
    c.slope = 4.0e-4;
    c.slipSides = true;
    return c;
}

// Less than 2 % deposited on either level count, the outlet loads within 5 %.
void checkReach(const InProcess* const runs[2]) {
    double outlet[2] = {0.0, 0.0};
    std::string csv = "levels,inflow,outflow,trapped\n";
    for (int n = 0; n < 2; ++n) {
        const InProcess* r = runs[n];
        const std::vector<Budget> b = budgetLines(r->log);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_GT(b[0].in, 0.0);
        EXPECT_LT(std::fabs(b[0].trapped) / b[0].in, 0.02) << (n == 0 ? 9 : 17) << " levels";
        outlet[n] = b[0].out;
        char line[120];
        std::snprintf(line, sizeof line, "%d,%.6g,%.6g,%.6g\n", n == 0 ? 9 : 17, b[0].in, b[0].out,
                      b[0].trapped);
        csv += line;
        std::printf("%d levels: inflow %.5g kg/s, outflow %.5g, trapped %.3g (%.2f %%)\n",
                    n == 0 ? 9 : 17, b[0].in, b[0].out, b[0].trapped,
                    100.0 * b[0].trapped / b[0].in);
    }
    EXPECT_LT(std::fabs(outlet[1] / outlet[0] - 1.0), 0.05);
    writeOut("reach.csv", csv);
}

// The suspended profile of the reach's middle column against the
// equilibrium of the model's own diffusivity: settling balancing diffusion,
// w c + G dc/dz = 0, solved exactly between every two cell centres with the
// diffusivity the model gives their face (G interpolated to the face), so
// c(k+1) = c(k) exp(-w dz / G_face). And its distance from the Rouse profile
// of the column's shear velocity, both scaled to the same mean over
// 0.1..0.6 of the depth (a comparison of shapes).
void checkProfile(const InProcess* const runs[2]) {
    std::string csv = "levels,z_over_h,model,equilibrium,rouse\n";
    for (int n = 0; n < 2; ++n) {
        const int levels = n == 0 ? 9 : 17;
        const InProcess* r = runs[n];
        const Model& m = *r->m;
        const int i = 3 * m.grid.xnumber / 4, j = m.grid.ynumber / 2 + 1, Z = m.grid.znumber;
        const double H = depth(m, i, j), w = m.input.fallvelo[1];
        const double us = std::sqrt(m.sediment.bedshear(i, j) / 1000.0);
        const double R = w / (0.4 * us);
        EXPECT_NEAR(R, 0.5, 0.05) << "the case is meant for Rouse number 0.5";
        const double c2 = m.sediment.conc(i, j, 2, 1);
        ASSERT_GT(c2, 0.0);
        std::vector<double> z, c, eq, rouse;
        double e = c2;
        for (int k = 2; k <= Z; ++k) {
            if (k > 2) {
                const double d0 = m.grid.m_dist_z(i, j, k - 1), d1 = m.grid.m_dist_z(i, j, k);
                const double g =
                    (d1 * m.flow.diff(i, j, k - 1) + d0 * m.flow.diff(i, j, k)) / (d0 + d1);
                e *= std::exp(-w * (d0 + d1) / g);
            }
            const double zk = centre(m, i, j, k);
            z.push_back(zk);
            c.push_back(m.sediment.conc(i, j, k, 1));
            eq.push_back(e);
            rouse.push_back(std::pow((H - zk) / zk, R));
        }
        double worstEq = 0.0, sumC = 0.0, sumR = 0.0;
        for (std::size_t n = 0; n < z.size(); ++n) {
            worstEq = std::max(worstEq, std::fabs(c[n] / eq[n] - 1.0));
            if (z[n] >= 0.1 * H && z[n] <= 0.6 * H) {
                sumC += c[n];
                sumR += rouse[n];
            }
        }
        ASSERT_GT(sumR, 0.0);
        // Also the distance with the Rouse profile anchored at the bed cell,
        // for the record.
        double anchored = 0.0;
        for (std::size_t n = 0; n < z.size(); ++n)
            if (z[n] >= 0.1 * H && z[n] <= 0.6 * H)
                anchored = std::max(anchored, std::fabs(c[n] / (c2 * rouse[n] / rouse[0]) - 1.0));
        double worstRouse = 0.0;
        for (std::size_t n = 0; n < z.size(); ++n) {
            rouse[n] *= sumC / sumR;
            if (z[n] >= 0.1 * H && z[n] <= 0.6 * H)
                worstRouse = std::max(worstRouse, std::fabs(c[n] / rouse[n] - 1.0));
            char line[160];
            std::snprintf(line, sizeof line, "%d,%.5f,%.6g,%.6g,%.6g\n", levels, z[n] / H, c[n],
                          eq[n], rouse[n]);
            csv += line;
        }
        std::printf(
            "%d levels: Rouse number %.3f, largest distance from the equilibrium of the "
            "diffusivity %.2f %%, from Rouse (0.1..0.6 h) %.1f %% as shapes, %.1f %% "
            "anchored at the bed cell\n",
            levels, R, 100.0 * worstEq, 100.0 * worstRouse, 100.0 * anchored);
        EXPECT_LT(worstEq, 0.03) << levels << " levels";
        EXPECT_LT(worstRouse, 0.20) << levels << " levels";
    }
    writeOut("profile.csv", csv);
}

// The reach on 9 and 17 levels: one pair of runs for both checks.
TEST(EquilibriumReach, NeitherGainsNorLosesAndItsProfileIsTheModelsEquilibrium) {
    const auto nine = runChannel(reach(9));
    const auto fine = runChannel(reach(17));
    ASSERT_EQ(nine->rc, 0);
    ASSERT_EQ(fine->rc, 0);
    const InProcess* const runs[2] = {nine.get(), fine.get()};
    checkReach(runs);
    checkProfile(runs);
}

// Bed volume change times the deposit's bulk density against the mass the
// water lost: (inflow - outflows) times the round's duration, for a
// depositing clean basin and an eroding reach fed clear water.
double massRatio(const Channel& c) {
    const auto r = runChannel(c);
    EXPECT_EQ(r->rc, 0);
    const Model& m = *r->m;
    const double area = (c.length / c.nx) * (c.width / c.ny);
    double bedMass = 0.0;
    for (int i = 2; i <= m.grid.xnumber; ++i)
        for (int j = 2; j <= m.grid.ynumber; ++j)
            bedMass += m.sediment.BedMove(i, j) * area * 2650.0 / 1.36;
    double waterMass = 0.0;
    for (const SedimentRound& s : m.sediment.sedimentRounds)
        waterMass += (s.inflow - s.outflow - s.side) * s.duration;
    EXPECT_GT(std::fabs(waterMass), 0.0);
    return bedMass / waterMass;
}

TEST(Mass, MovedBedHoldsWhatTheWaterLostOrGained) {
    Channel deposit;  // the clean basin, one round
    deposit.rounds = 1;
    Channel deposit1 = deposit;
    deposit1.size = {0.0001};
    deposit1.fall = {0.008};
    deposit1.inflow = {1.0};
    Channel erode = reach(9);
    erode.inflow = {0.0};
    Channel erode3 = erode;
    erode3.size = {0.00015, 0.0003, 0.0006};
    erode3.fall = {0.0125, 0.04, 0.08};
    erode3.inflow = {0.0, 0.0, 0.0};
    erode3.bed = {0.3, 0.4, 0.3};
    const struct {
        const char* name;
        Channel c;
    } cases[] = {{"deposition, one class", deposit1},
                 {"deposition, three classes", deposit},
                 {"erosion, one class", erode},
                 {"erosion, three classes", erode3}};
    for (const auto& k : cases) {
        const double ratio = massRatio(k.c);
        std::printf("%s: bed mass / water-side mass = %.5f\n", k.name, ratio);
        EXPECT_NEAR(ratio, 1.0, 0.01) << k.name;
    }
}

// The same flow gives the same sediment answer, computed in the run or read
// back from its "result".
TEST(Restart, FlowComputedOrReadBackGivesTheSameBudget) {
    Channel c = reach(9);
    c.rounds = 2;
    TempDir one, two;
    c.run = "WIS";
    writeChannel(one.path(), c);
    ASSERT_EQ(runTarno(one.path(), "--batch").code, 0);
    c.run = "W";
    writeChannel(two.path(), c);
    ASSERT_EQ(runTarno(two.path(), "--batch").code, 0);
    c.run = "RIS";
    writeChannel(two.path(), c);
    ASSERT_EQ(runTarno(two.path(), "--batch").code, 0);
    const std::vector<Budget> a = budgetLines(readFile(one.file("boogie")));
    const std::vector<Budget> b = budgetLines(readFile(two.file("boogie")));
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), a.size());
    auto same = [](double x, double y) {
        return std::fabs(x - y) <= 1e-6 * std::max(std::fabs(x), 1e-12);
    };
    for (std::size_t n = 0; n < a.size(); ++n) {
        EXPECT_TRUE(same(a[n].in, b[n].in)) << a[n].in << " " << b[n].in;
        EXPECT_TRUE(same(a[n].out, b[n].out)) << a[n].out << " " << b[n].out;
        EXPECT_TRUE(same(a[n].trapped, b[n].trapped)) << a[n].trapped << " " << b[n].trapped;
    }
}

// A load the flow cannot carry (above 1 by volume) ends the run with its own
// exit code, and nothing of that state reaches a file.
TEST(SedimentState, ImpossibleConcentrationEndsTheRunAndWritesNothing) {
    Channel c = reach(9);
    c.inflow = {900000.0};
    c.run = "WISB";
    TempDir d;
    writeChannel(d.path(), c);
    const Outcome o = runTarno(d.path(), "--batch --export");
    EXPECT_EQ(o.code, 10) << o.err;
    EXPECT_NE(o.err.find("Sediment state"), std::string::npos) << o.err;
    for (const char* f : {"conres", "loggfil", "XCYC.LAS", "bed.vts", "sediment.csv"})
        EXPECT_FALSE(fileExists(d.file(f))) << f;
    EXPECT_TRUE(fileExists(d.file("result")));  // the flow before it is kept
}

}  // namespace
}  // namespace tarno::test
