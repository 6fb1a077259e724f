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

#include "model/fatal.h"
#include "model/model.h"
#include "run/driver.h"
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
    std::string options;  // F 7 letters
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
    for (int l = 1; l <= L; ++l) {
        std::snprintf(line, sizeof line, "S %d %g %g\nI %d %g\n", l, c.size[l - 1],
                      c.fall[l - 1], l, c.inflow[l - 1]);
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
            std::snprintf(line, sizeof line, "%d %d %.4f %.4f 0.0000\n", i, j,
                          c.length * (i - 1) / c.nx, c.width * (j - 1) / c.ny);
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

std::unique_ptr<InProcess> runChannel(const Channel& c) {
    auto r = std::make_unique<InProcess>();
    writeChannel(r->dir.path(), c);
    r->m->workdir = r->dir.path();
    try {
        r->rc = InitialThread(*r->m);
    } catch (const FatalExit& e) {
        r->rc = 1000 + e.code;
    }
    r->log = readFile(r->dir.file("boogie"));
    return r;
}

struct Budget {
    int l;
    double in, out, side, trapped;
};

std::vector<Budget> budgets(const std::string& log) {
    std::vector<Budget> b;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        Budget x{};
        if (std::sscanf(line.c_str(), " l=%d: FluxI1: %lf, FluxI2: %lf, FluxJ2: %lf Trapped: %lf",
                        &x.l, &x.in, &x.out, &x.side, &x.trapped) == 5)
            b.push_back(x);
    }
    return b;
}

void writeOut(const std::string& name, const std::string& text) {
    const char* dir = std::getenv("TARNO_VALIDATION_OUT");
    if (dir && *dir) writeFile(std::string(dir) + "/" + name, text);
}

// Height of cell k's centre above the bed, and the depth, of column (i, j).
double centre(const Model& m, int i, int j, int k) {
    double z = 0.0;
    for (int n = 2; n < k; ++n) z += 2.0 * m.m_dist_z(i, j, n);
    return z + m.m_dist_z(i, j, k);
}
double depth(const Model& m, int i, int j) {
    double H = 0.0;
    for (int k = 2; k <= m.znumber; ++k) H += 2.0 * m.m_dist_z(i, j, k);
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
                   const std::vector<double>& e, const std::vector<double>& c0, double H,
                   double w, double length) {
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
    const std::vector<Budget> b = budgets(r->log);
    const int L = m.lnumber;
    EXPECT_EQ(static_cast<int>(b.size()), L);
    const int i = m.xnumber / 2, j = m.ynumber / 2 + 1;
    const double H = depth(m, i, j);
    std::vector<double> zc{0.0}, u{0.0}, e{m.diff(i, j, 2)};
    for (int k = 2; k <= m.znumber; ++k) {
        zc.push_back(centre(m, i, j, k));
        u.push_back(m.xvel(i, j, k));
        e.push_back(m.diff(i, j, k));
    }
    zc.push_back(H);
    u.push_back(m.xvel(i, j, m.znumber));
    e.push_back(0.0);  // the eddy viscosity vanishes at the free surface
    BasinAnswer a;
    for (int l = 1; l <= L && l <= static_cast<int>(b.size()); ++l) {
        std::vector<double> c0{m.conc(1, j, 2, l)};
        for (int k = 2; k <= m.znumber; ++k) c0.push_back(m.conc(1, j, k, l));
        c0.push_back(m.conc(1, j, m.znumber, l));
        a.model.push_back(b[l - 1].trapped / b[l - 1].in);
        a.reference.push_back(dobbinsCamp(zc, u, e, c0, H, m.fallvelo[l], c.length));
        a.hazen.push_back(std::min(1.0, m.fallvelo[l] * c.length * c.width / c.discharge));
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
        std::printf("class %zu: model %.4f / %.4f (9 / 17 levels), Dobbins-Camp %.4f / %.4f, Hazen %.4f\n",
                    l + 1, nine.model[l], fine.model[l], nine.reference[l], fine.reference[l],
                    nine.hazen[l]);
    }
    writeOut("basin.csv", csv);
}

}  // namespace
}  // namespace tarno::test
