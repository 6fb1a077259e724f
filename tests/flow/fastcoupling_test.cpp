// The fast pressure coupling (K 12): whole runs on a duct and on bundled
// examples agree with the default coupling; the consistent coefficient; the
// tolerance-driven solver; the side intake's multi-block grid.

#include "flow/fastcoupling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "model/fatal.h"
#include "model/log.h"
#include "run/driver.h"
#include "support/ductcase.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::copyExample;
using tarno::test::readFile;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

struct Run {
    TempDir dir;
    std::unique_ptr<Model> m = std::make_unique<Model>();
    int rc = -1;
    std::string log;
};

// Runs the case make() wrote into the run's folder.
std::unique_ptr<Run> runIn(const std::function<void(const std::string&)>& make) {
    auto r = std::make_unique<Run>();
    make(r->dir.path());
    r->m->workdir = r->dir.path();
    try {
        r->rc = InitialThread(*r->m);
    } catch (const FatalExit& e) {
        r->rc = 1000 + e.code;
    }
    r->log = readFile(r->dir.file("boogie"));
    return r;
}

// An example with extra data sets put in front of its control file.
std::unique_ptr<Run> runExample(const std::string& name, const std::string& extra) {
    return runIn([&](const std::string& dir) {
        copyExample(name, dir);
        writeFile(dir + "/control", extra + readFile(dir + "/control"));
    });
}

// The converged fields of a run, from its model or from a result file:
// u, v, w, k, epsilon, flow1, flow2, flow3, p per node (i, j, k) for
// i = 1..X+1, j = 1..Y+1, k = 1..Z+1.
struct Fields {
    enum { U, V, W, K, E, F1, F2, F3, P, N };
    int X = 0, Y = 0, Z = 0;
    long iter = 0;
    std::vector<std::array<double, N>> v;
    const std::array<double, N>& at(int i, int j, int k) const {
        return v[(static_cast<std::size_t>(i - 1) * Y + (j - 1)) * Z + (k - 1)];
    }
};

Fields fieldsOf(const Model& m) {
    Fields f;
    f.X = m.grid.xnumber + 1;
    f.Y = m.grid.ynumber + 1;
    f.Z = m.grid.znumber + 1;
    f.iter = m.flow.Iter;
    for (int i = 1; i <= m.grid.xnumber + 1; ++i)
        for (int j = 1; j <= m.grid.ynumber + 1; ++j)
            for (int k = 1; k <= m.grid.znumber + 1; ++k)
                f.v.push_back({m.flow.xvel(i, j, k), m.flow.yvel(i, j, k), m.flow.zvel(i, j, k),
                               m.flow.kinen(i, j, k), m.flow.epsilon(i, j, k),
                               m.flow.flow1(i, j, k), m.flow.flow2(i, j, k), m.flow.flow3(i, j, k),
                               m.flow.Pres(i, j, k)});
    return f;
}

// The checked-in converged result of an example (default coupling).
Fields goldenFields(const std::string& name) {
    std::istringstream in(readFile(std::string(TARNO_GOLDEN) + "/" + name + "/result"));
    Fields f;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Resultat fra", 0) == 0) {
            f.iter = std::atol(line.c_str() + line.find('=') + 1);
        } else if (line.rfind("C ", 0) == 0) {
            std::istringstream c(line.substr(2));
            c >> f.X >> f.Y >> f.Z;
            ++f.X;
            ++f.Y;
            ++f.Z;
        } else if (line.rfind("D ", 0) == 0) {
            std::istringstream d(line.substr(2));
            int i, j, k;
            d >> i >> j >> k;
            std::array<double, Fields::N> row{};
            for (double& x : row) d >> x;
            f.v.push_back(row);
        }
    }
    return f;
}

// Area-weighted mean pressure of the cells next to node line i, with the
// face areas of the model's grid.
double sectionPressure(const Model& m, const Fields& f, int i) {
    double p = 0.0, a = 0.0;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) {
            p += f.at(i, j, k)[Fields::P] * m.grid.m_ar_x(i, j, k);
            a += m.grid.m_ar_x(i, j, k);
        }
    return p / a;
}

// Pressure drop from the first to the last cross-section of cells, Pa.
double pressureDrop(const Model& m, const Fields& f) {
    return sectionPressure(m, f, 2) - sectionPressure(m, f, m.grid.xnumber);
}

double sectionDischarge(const Model& m, const Fields& f, int i) {
    double q = 0.0;
    for (int j = 2; j <= m.grid.ynumber; ++j)
        for (int k = 2; k <= m.grid.znumber; ++k) q += f.at(i, j, k)[Fields::F1];
    return q / 1000.0;
}

// The fast run converged in fewer iterations than the default one (about as
// many where the case has the block correction) and agrees
// with it in pressure drop and every section discharge within 1 %, and in
// the velocities and k within 1 % of their largest values.
void expectSameFlow(const Fields& ref, const Run& fast) {
    ASSERT_EQ(fast.rc, 0) << fast.log.substr(fast.log.size() > 3000 ? fast.log.size() - 3000 : 0);
    ASSERT_NE(fast.log.find("Solution converged\n"), std::string::npos);
    const Model& m = *fast.m;
    const Fields got = fieldsOf(m);
    ASSERT_EQ(ref.X, got.X);
    ASSERT_EQ(ref.Y, got.Y);
    ASSERT_EQ(ref.Z, got.Z);
    ASSERT_EQ(ref.v.size(), got.v.size());
    const double dp = pressureDrop(m, ref);
    std::printf("iterations default %ld, fast %ld; pressure drop %.4f / %.4f Pa\n", ref.iter,
                m.flow.Iter, dp, pressureDrop(m, got));
    // A case that already carries the block correction of the pressure
    // correction (K 5, the sand trap) converges about as fast by default;
    // there the fast coupling must not lose more than 5 %.
    if (m.input.blockcorr[4] == 1)
        EXPECT_LE(static_cast<double>(m.flow.Iter), 1.05 * static_cast<double>(ref.iter));
    else
        EXPECT_LT(m.flow.Iter, ref.iter);
    EXPECT_GT(std::fabs(dp), 0.0);
    EXPECT_NEAR(pressureDrop(m, got), dp, 0.01 * std::fabs(dp));
    for (int i = 1; i <= m.grid.xnumber; ++i) {
        const double q = sectionDischarge(m, ref, i);
        EXPECT_NEAR(sectionDischarge(m, got, i), q, 0.01 * std::fabs(q)) << "cross-section " << i;
    }
    auto largest = [&](int n) {
        double v = 0.0;
        for (int i = 2; i <= m.grid.xnumber; ++i)
            for (int j = 2; j <= m.grid.ynumber; ++j)
                for (int k = 2; k <= m.grid.znumber; ++k)
                    v = std::max(v, std::fabs(ref.at(i, j, k)[n]));
        return v;
    };
    const double scaleU = largest(Fields::U);
    for (int n : {Fields::U, Fields::V, Fields::W, Fields::K}) {
        const double scale = n == Fields::K ? largest(Fields::K) : scaleU;
        double worst = 0.0;
        for (int i = 2; i <= m.grid.xnumber; ++i)
            for (int j = 2; j <= m.grid.ynumber; ++j)
                for (int k = 2; k <= m.grid.znumber; ++k)
                    worst = std::max(worst, std::fabs(got.at(i, j, k)[n] - ref.at(i, j, k)[n]));
        EXPECT_LT(worst, 0.01 * scale) << "field " << n;
        std::printf("  largest difference %.3f %% of the largest value\n", 100.0 * worst / scale);
    }
}

TEST(FastCoupling, DuctAgreesWithTheDefaultCoupling) {
    auto slow = runIn([](const std::string& d) { tarno::test::writeDuctCase(d, 20, 5, 6, false); });
    auto fast = runIn([](const std::string& d) { tarno::test::writeDuctCase(d, 20, 5, 6, true); });
    ASSERT_EQ(slow->rc, 0);
    ASSERT_NE(slow->log.find("Solution converged\n"), std::string::npos);
    expectSameFlow(fieldsOf(*slow->m), *fast);
    // The fast coupling is switched on and its work space made once.
    EXPECT_EQ(fast->m->input.FlagFastCoupling, 1);
    ASSERT_TRUE(fast->m->scratch.fastWork);
    EXPECT_GT(fast->m->scratch.fastWork->totalPressureIterations, 0);
    EXPECT_FALSE(slow->m->scratch.fastWork);
    // The settings are logged once; the default run has no such line.
    EXPECT_EQ(tarno::test::countOf(fast->log,
                                   "Fast pressure coupling: tolerances 1.000000e-02 "
                                   "1.000000e-01, pressure relaxation 1.000000, k and "
                                   "epsilon relaxation 0.800000\n"),
              1);
    EXPECT_EQ(slow->log.find("Fast pressure coupling"), std::string::npos);
    EXPECT_EQ(resolveEquations(fast->m->input)[EquationKind::PressureCorrection].relax, 1.0);
    EXPECT_EQ(resolveEquations(slow->m->input)[EquationKind::PressureCorrection].relax, 0.2);
    EXPECT_EQ(resolveEquations(fast->m->input)[EquationKind::K].relax, 0.8);
    EXPECT_EQ(resolveEquations(fast->m->input)[EquationKind::Epsilon].relax, 0.8);
    EXPECT_EQ(resolveEquations(slow->m->input)[EquationKind::K].relax, 0.5);
}

// A bundled closed conduit, an open channel and the sand trap, against the checked-in
// converged results of the default coupling.
class FastCouplingExample : public ::testing::TestWithParam<const char*> {};

TEST_P(FastCouplingExample, AgreesWithTheDefaultCoupling) {
    const Fields golden = goldenFields(GetParam());
    ASSERT_FALSE(golden.v.empty());
    auto fast = runExample(GetParam(), "K 12 1\n");
    expectSameFlow(golden, *fast);
}

INSTANTIATE_TEST_SUITE_P(Examples, FastCouplingExample,
                         ::testing::Values("tunnel", "channel", "sandtrap"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

// The side intake (one joint): the fast coupling converges to the default
// coupling's field, the independent reference here, in at least five times
// fewer outer iterations: velocities within 0.1 % of the largest velocity,
// every section's discharge, the discharge across the joint and the outflow
// of each block within 0.5 %.
TEST(FastCoupling, MultiBlockAgreesWithTheDefaultCoupling) {
    auto slow = runExample("multiblock", "");
    auto fast = runExample("multiblock", "K 12 1\n");
    for (const ::Run* r : {slow.get(), fast.get()}) {
        ASSERT_EQ(r->rc, 0) << r->log.substr(r->log.size() > 3000 ? r->log.size() - 3000 : 0);
        ASSERT_NE(r->log.find("Solution converged\n"), std::string::npos);
    }
    const Model& m = *fast->m;
    ASSERT_GT(m.input.MBNo, 0);
    const Fields ref = fieldsOf(*slow->m), got = fieldsOf(m);
    std::printf("iterations default %ld, fast %ld\n", ref.iter, got.iter);
    EXPECT_LE(5 * got.iter, ref.iter);

    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    double largest = 0.0, worst = 0.0;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j)
            for (int k = 2; k <= Z; ++k)
                for (int n : {Fields::U, Fields::V, Fields::W}) {
                    largest = std::max(largest, std::fabs(ref.at(i, j, k)[n]));
                    worst = std::max(worst, std::fabs(got.at(i, j, k)[n] - ref.at(i, j, k)[n]));
                }
    EXPECT_GT(largest, 0.0);
    EXPECT_LT(worst, 0.001 * largest);
    std::printf("  largest velocity difference %.4f %% of the largest velocity\n",
                100.0 * worst / largest);

    auto near = [](double a, double b, const std::string& what) {
        EXPECT_GT(std::fabs(b), 0.0) << what;
        EXPECT_NEAR(a, b, 0.005 * std::fabs(b)) << what;
    };
    for (int i = 1; i <= X; ++i) {
        const double q = sectionDischarge(m, ref, i);
        if (q != 0.0) near(sectionDischarge(m, got, i), q, "cross-section " + std::to_string(i));
    }
    // The split between the blocks: what crosses the joint (the side wall
    // j = 1 of the cells whose partner is in the branch) and what leaves
    // each block at its end.
    auto acrossJoint = [&](const Fields& f) {
        double q = 0.0;
        for (int i = 2; i <= X; ++i)
            if (m.grid.Pj1MultiBlock(i, 0) != 0)
                for (int k = 2; k <= Z; ++k) q += f.at(i, 1, k)[Fields::F2];
        return q / 1000.0;
    };
    near(acrossJoint(got), acrossJoint(ref), "across the joint");
    const int line = m.input.MBSkjot[1];
    near(sectionDischarge(m, got, line), sectionDischarge(m, ref, line), "main channel outflow");
    near(sectionDischarge(m, got, X), sectionDischarge(m, ref, X), "branch outflow");
}

// The convective relaxation: the pseudo time step's share of the centre
// coefficient is (1 - relax) / relax times half the sum of |F| over the
// faces, between a quarter of the plain share and the whole of it; u keeps
// relax / a_P for the face fluxes and its relaxed a_P for the consistent
// correction; imposed cells and the plain form relax a_P whole.
TEST(FastCoupling, ConvectiveRelaxation) {
    Model m;
    tarno::test::makeBoxModel(m, 4, 4, 4, 1.0, 1.0, 1.0);
    struct Row {
        double flux;    // |F| on each of the six faces of every cell
        double centre;  // wap before the relaxation (walls, sources)
        bool convective;
        double step;  // the expected share: wap = a + step, source += step * phi
    };
    // Six neighbours of 1 and relax 0.5: a = 6 + centre, the plain share is
    // a, the floor a / 4, the convection 3 |F|.
    const Row rows[] = {
        {0.2, 0.0, true, 1.5},   // convection 0.6: the floor
        {1.5, 0.0, true, 4.5},   // convection 4.5
        {3.0, 0.0, true, 6.0},   // convection 9: the plain share at most
        {1.5, 1e16, true, 0.0},  // imposed: the plain form
        {1.5, 0.0, false, 0.0},  // the plain form
    };
    const double phi = 2.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "flux " << r.flux << ", centre " << r.centre
                                        << (r.convective ? ", convective" : ", plain"));
        for (Array3d* a : {&m.scratch.ae, &m.scratch.aw, &m.scratch.an, &m.scratch.as,
                           &m.scratch.wat, &m.scratch.wab})
            a->fill(1.0);
        m.scratch.wap.fill(r.centre);
        m.scratch.source.fill(1.0);
        m.scratch.invAP.fill(0.0);
        for (Array3d* f : {&m.flow.flow1, &m.flow.flow2, &m.flow.flow3}) f->fill(r.flux);
        m.flow.xvel.fill(phi);
        EquationSettings s;
        s.kind = EquationKind::U;
        s.relax = 0.5;
        s.convectiveRelax = r.convective;
        underRelax(m.scratch, m.grid, m.flow, m.runtime, {EquationKind::U, m.flow.xvel, s});
        const double a = 6.0 + r.centre;
        const bool plain = !r.convective || r.centre >= 1e15;
        const double wap = plain ? a / 0.5 : a + r.step;
        for (const std::array<int, 3>& c : {std::array<int, 3>{2, 2, 2}, {4, 3, 4}, {3, 4, 2}}) {
            const int i = c[0], j = c[1], k = c[2];
            EXPECT_DOUBLE_EQ(m.scratch.wap(i, j, k), wap);
            EXPECT_DOUBLE_EQ(m.scratch.source(i, j, k), 1.0 + (wap - a) * phi);
            if (!r.convective) continue;
            EXPECT_DOUBLE_EQ(m.scratch.invAP(i, j, k),
                             plain ? 1.0 / m.scratch.wap(i, j, k) : 0.5 / a);
            const double* relaxed = m.scratch.fastWork->relaxedU.data();
            EXPECT_DOUBLE_EQ(relaxed[m.scratch.wap.ptr(i, j) - m.scratch.wap.ptr(0, 0) + k], wap);
        }
    }
}

// The consistent coefficient 1 / (a_P - sum a_nb), never more than ten times
// 1 / a_P.
TEST(FastCoupling, ConsistentCoefficient) {
    Model m;
    tarno::test::makeBoxModel(m, 4, 4, 4, 1.0, 1.0, 1.0);
    struct Row {
        double ap, each, expected;
    };
    const Row rows[] = {
        {10.0, 1.0, 1.0 / 4.0},  // a_P - 6 = 4
        {6.0, 1.0, 1.0 / 0.6},   // a_P - 6 = 0: capped at 10 / a_P
        {7.0, 1.0, 1.0 / 1.0},   // a_P - 6 = 1
        {5.0, 1.0, 1.0 / 0.5},   // negative: capped
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ap);
        for (Array3d* a : {&m.scratch.ae, &m.scratch.aw, &m.scratch.an, &m.scratch.as,
                           &m.scratch.wat, &m.scratch.wab})
            a->fill(r.each);
        m.scratch.invAP.fill(1.0 / r.ap);
        consistentCoefficients(m, resolveEquations(m.input)[EquationKind::U].secondOrder);
        EXPECT_DOUBLE_EQ(m.scratch.invAP(3, 3, 3), r.expected);
        EXPECT_DOUBLE_EQ(m.scratch.invAP(2, 4, 2), r.expected);
        EXPECT_DOUBLE_EQ(m.scratch.invAP(1, 3, 3), 1.0 / r.ap);  // boundary layer untouched
    }
}

// The tolerance-driven solver stops early on an easy system and stays
// within the work one default call would have had.
TEST(FastCoupling, SolverStopsAtItsTolerance) {
    Model m;
    tarno::test::makeBoxModel(m, 6, 5, 7, 1.0, 1.0, 1.0);
    fastCouplingPrepare(m);
    auto setUp = [&](double centre) {
        for (Array3d* a : {&m.scratch.ae, &m.scratch.aw, &m.scratch.an, &m.scratch.as,
                           &m.scratch.wat, &m.scratch.wab})
            a->fill(1.0);
        m.scratch.wap.fill(centre);
        m.scratch.source.fill(1.0);
        m.flow.xvel.fill(0.0);
    };
    // The u equation on xvel with the settings of the case as it stands.
    m.input.FlagFastCoupling = 1;
    auto solveU = [&] {
        const EquationTable equations = resolveEquations(m.input);
        fastSolve(m, {EquationKind::U, m.flow.xvel, equations[EquationKind::U]});
    };
    m.input.sweeps[1] = 1;
    m.input.FastTolMomentum = 0.1;
    setUp(60.0);  // strongly diagonal: a few sweeps
    solveU();
    const int easy = m.scratch.fastWork->lineSweeps;
    EXPECT_GE(easy, 2);
    EXPECT_LE(easy, 5);
    // The field is close to the solution source / (a_P - 6) inside.
    EXPECT_NEAR(m.flow.xvel(4, 3, 4), 1.0 / 54.0, 0.1 / 54.0);
    setUp(6.0);  // a tolerance out of reach: the sweep limit
    m.input.FastTolMomentum = 1e-8;
    solveU();
    EXPECT_EQ(m.scratch.fastWork->lineSweeps, 20);  // ten forward-backward pairs
    m.input.sweeps[1] = 0;                          // no sweeps asked: the field stays
    m.flow.xvel.fill(0.5);
    solveU();
    EXPECT_EQ(m.flow.xvel(3, 3, 3), 0.5);
}

}  // namespace
