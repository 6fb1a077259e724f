// tarno grid: a case from surveyed cross-sections, made through the program
// and read back by its own reader (--check); the wetted areas and volumes of
// the grid against the trapezoid rule on the survey itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/runbinary.h"
#include "support/testutil.h"

using tarno::test::fileExists;
using tarno::test::Outcome;
using tarno::test::readFile;
using tarno::test::runIn;
using tarno::test::runTarno;
using tarno::test::TempDir;
using tarno::test::writeFile;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    double offset, level;
};
struct Section {
    double station;
    std::vector<Point> points;
};

// Area below water level w by the trapezoid rule over the surveyed points,
// a segment crossing the water cut where it meets it.
double surveyArea(const Section& s, double w) {
    double a = 0;
    for (std::size_t n = 1; n < s.points.size(); ++n) {
        const double d0 = w - s.points[n - 1].level, d1 = w - s.points[n].level;
        const double b = s.points[n].offset - s.points[n - 1].offset;
        if (d0 >= 0 && d1 >= 0)
            a += 0.5 * (d0 + d1) * b;
        else if (d0 > 0)
            a += 0.5 * d0 * b * d0 / (d0 - d1);
        else if (d1 > 0)
            a += 0.5 * d1 * b * d1 / (d1 - d0);
    }
    return a;
}

double surveyVolume(const std::vector<Section>& s, double w) {
    double v = 0;
    for (std::size_t k = 1; k < s.size(); ++k)
        v += 0.5 * (surveyArea(s[k - 1], w) + surveyArea(s[k], w)) *
             (s[k].station - s[k - 1].station);
    return v;
}

// The grid as written: nodes (i, j) -> x, y, bed.
struct Grid {
    int X = 0, Y = 0;
    std::map<std::pair<int, int>, std::vector<double>> node;
    double water = 0;  // W 1, the case's datum
    const std::vector<double>& at(int i, int j) const { return node.at({i, j}); }
};

Grid readCase(const std::string& dir) {
    Grid g;
    std::istringstream c(readFile(dir + "/control"));
    std::string line;
    while (std::getline(c, line)) {
        std::istringstream l(line);
        std::string a, b;
        l >> a >> b;
        if (a == "G" && b == "1") l >> g.X >> g.Y;
        if (a == "W" && b == "1") {
            double manning = 0, q = 0;
            l >> manning >> q >> g.water;
        }
    }
    std::istringstream k(readFile(dir + "/koordina"));
    int i = 0, j = 0;
    double x = 0, y = 0, z = 0;
    while (k >> i >> j >> x >> y >> z) g.node[{i, j}] = {x, y, z};
    return g;
}

// Wetted area of node line i: depth times plan distance across.
double gridArea(const Grid& g, int i) {
    double a = 0;
    for (int j = 1; j < g.Y; ++j) {
        const auto& p = g.at(i, j);
        const auto& q = g.at(i, j + 1);
        a += 0.5 * (2 * g.water - p[2] - q[2]) * std::hypot(q[0] - p[0], q[1] - p[1]);
    }
    return a;
}

// Water volume of the columns: plan area of each quadrilateral times the
// mean depth of its corners.
double gridVolume(const Grid& g) {
    double v = 0;
    for (int i = 1; i < g.X; ++i)
        for (int j = 1; j < g.Y; ++j) {
            const std::vector<double>* c[4] = {&g.at(i, j), &g.at(i + 1, j), &g.at(i + 1, j + 1),
                                               &g.at(i, j + 1)};
            double area = 0, depth = 0;
            for (int n = 0; n < 4; ++n) {
                const auto& p = *c[n];
                const auto& q = *c[(n + 1) % 4];
                area += 0.5 * (p[0] * q[1] - q[0] * p[1]);
                depth += 0.25 * (g.water - p[2]);
            }
            v += std::fabs(area) * depth;
        }
    return v;
}

// The node line of each section from the summary table.
std::vector<int> sectionLines(const std::string& out) {
    std::vector<int> lines;
    std::istringstream s(out.substr(out.find("area below water")));
    std::string row;
    std::getline(s, row);
    int n = 0, i = 0;
    while (std::getline(s, row) && std::sscanf(row.c_str(), "%d %d", &n, &i) == 2)
        lines.push_back(i);
    return lines;
}

struct Reach {
    const char* name;
    std::vector<Section> sections;
    std::string csv;
    double water;
    std::string options;
};

// A bend of 60 degrees around a centre line of radius 40 m: the points in
// plan on the radial lines, trapezoidal sections deepening downstream, the
// levels below the benchmark (the datum must be moved).
Reach curvedReach() {
    Reach r{"curved reach",
            {},
            "station,offset,level,x,y\n",
            0.3,
            "--datum auto --along 37 --across 21 --levels 7"};
    for (int k = 0; k <= 6; ++k) {
        const double theta = k * 10 * kPi / 180, bed = -0.5 - 0.1 * k, bottom = 3 + 0.5 * k;
        Section s{40 * theta, {}};
        const double side = 2 * (1.0 - bed);
        s.points = {{0, 1.0}, {side, bed}, {side + bottom, bed}, {2 * side + bottom, 1.0}};
        const double width = 2 * side + bottom;
        for (const auto& p : s.points) {
            const double rad = 40 - width / 2 + p.offset;
            char buf[160];
            std::snprintf(buf, sizeof buf, "%.6f,%.6f,%.6f,%.6f,%.6f\n", s.station, p.offset,
                          p.level, rad * std::cos(theta), rad * std::sin(theta));
            r.csv += buf;
        }
        r.sections.push_back(s);
    }
    return r;
}

// A settling basin with vertical walls: an inlet channel, a ramp down into
// the basin, its floor, a ramp up to the outlet; levels on a datum of 100 m
// moved by a given shift.
Reach basinWithRamp() {
    Reach r{"basin with a ramp",
            {},
            "# basin\nstation,offset,level\n",
            103.0,
            "--datum 95 --along 41 --across 21 --levels 9 --grade 1.2"};
    const double st[] = {0, 10, 20, 45, 60, 70};
    const double bed[] = {101.5, 100.2, 100.0, 100.0, 100.6, 101.5};
    const double width[] = {4, 6, 8, 8, 6, 4};
    for (int k = 0; k < 6; ++k) {
        Section s{st[k], {{0, 104}, {0, bed[k]}, {width[k], bed[k]}, {width[k], 104}}};
        for (const auto& p : s.points)
            r.csv += std::to_string(s.station) + ", " + std::to_string(p.offset) + ", " +
                     std::to_string(p.level) + "\n";
        r.sections.push_back(s);
    }
    return r;
}

}  // namespace

// The bank nodes stand where the water is 0.05 m deep: the slivers beyond
// them stay below 0.5 % of an area (0.3 % in the bend). The node lines
// between the sections of the bend are chords of it, which costs the volume
// about 0.9 %; 1.5 % is allowed.
TEST(GridMaker, GridHoldsTheSurveyedAreasAndVolumes) {
    for (const Reach& r : {curvedReach(), basinWithRamp()}) {
        SCOPED_TRACE(r.name);
        TempDir d;
        writeFile(d.path() + "/sections.csv", r.csv);
        char water[32];
        std::snprintf(water, sizeof water, "%g", r.water);
        const Outcome made =
            runTarno(d.path(), "grid sections.csv --water-level " + std::string(water) +
                                   " --discharge 4 " + r.options);
        ASSERT_EQ(made.code, 0) << made.err;
        const Outcome check = runTarno(d.path(), "--check");
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("The case would start."), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("Warnings: 0"), std::string::npos) << check.out;

        const Grid g = readCase(d.path());
        ASSERT_EQ(static_cast<int>(g.node.size()), g.X * g.Y);
        const auto lines = sectionLines(made.out);
        ASSERT_EQ(lines.size(), r.sections.size()) << made.out;
        EXPECT_EQ(lines.front(), 1);
        EXPECT_EQ(lines.back(), g.X);
        for (std::size_t s = 0; s < lines.size(); ++s) {
            const double want = surveyArea(r.sections[s], r.water);
            EXPECT_NEAR(gridArea(g, lines[s]), want, 0.005 * want) << "section " << s + 1;
        }
        const double want = surveyVolume(r.sections, r.water);
        EXPECT_NEAR(gridVolume(g), want, 0.015 * want);
    }
}

TEST(GridMaker, DatumGradingAndOrientation) {
    {
        // The basin's wall node at the inlet: surveyed 101.5, the case 95 lower.
        const Reach r = basinWithRamp();
        TempDir d;
        writeFile(d.path() + "/sections.csv", r.csv);
        const Outcome made =
            runTarno(d.path(), "grid sections.csv --water-level 103 --discharge 4 " + r.options);
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_NE(made.out.find("levels shifted by -95 m"), std::string::npos) << made.out;
        const Grid g = readCase(d.path());
        EXPECT_DOUBLE_EQ(g.water, 8.0);
        EXPECT_NEAR(g.at(1, 1)[2], 6.5, 1e-9);
        // Every node line between two sections lies at a station (x) between
        // theirs, the lines of one reach evenly spaced, its wall node at the
        // bed level interpolated linearly along the station.
        const auto& secs = r.sections;
        std::size_t reach = 0;
        double spacing = 0;
        for (int i = 1; i <= g.X; ++i) {
            const double x = g.at(i, 1)[0];
            while (reach + 2 < secs.size() && x >= secs[reach + 1].station - 1e-9) {
                ++reach;
                spacing = 0;
            }
            const Section& a = secs[reach];
            const Section& b = secs[reach + 1];
            ASSERT_GE(x, a.station - 1e-9);
            ASSERT_LE(x, b.station + 1e-9);
            const double t = (x - a.station) / (b.station - a.station);
            EXPECT_NEAR(g.at(i, 1)[2],
                        a.points[1].level + t * (b.points[1].level - a.points[1].level) - 95, 1e-3)
                << "i = " << i;
            if (i < g.X && x < b.station - 1e-9) {
                const double dx = g.at(i + 1, 1)[0] - x;
                if (spacing > 0) {
                    EXPECT_NEAR(dx, spacing, 1e-3) << "i = " << i;
                }
                spacing = dx;
            }
        }
        // Widths across grow by 1.2 from each wall towards the middle.
        const double w1 = g.at(1, 2)[1] - g.at(1, 1)[1], w2 = g.at(1, 3)[1] - g.at(1, 2)[1];
        const double wn = g.at(1, 21)[1] - g.at(1, 20)[1];
        EXPECT_NEAR(w2 / w1, 1.2, 5e-3);
        EXPECT_NEAR(wn, w1, 2e-4);
    }
    {
        // The bend turns left while its offsets run outwards: the grid is
        // numbered from the outer bank so that j lies anticlockwise of i.
        const Reach r = curvedReach();
        TempDir d;
        writeFile(d.path() + "/sections.csv", r.csv);
        const Outcome made =
            runTarno(d.path(), "grid sections.csv --water-level 0.3 --discharge 4 " + r.options);
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_NE(made.out.find("levels shifted by +3 m"), std::string::npos) << made.out;
        const Grid g = readCase(d.path());
        const auto& o = g.at(1, 1);
        const auto& i2 = g.at(2, 1);
        const auto& j2 = g.at(1, 2);
        EXPECT_GT((i2[0] - o[0]) * (j2[1] - o[1]) - (i2[1] - o[1]) * (j2[0] - o[0]), 0);
        const auto& outer = g.at(g.X, 1);
        const auto& inner0 = g.at(1, g.Y);
        const auto& inner = g.at(g.X, g.Y);
        EXPECT_GT(std::hypot(outer[0] - o[0], outer[1] - o[1]),
                  std::hypot(inner[0] - inner0[0], inner[1] - inner0[1]) + 5);
        // Its outlet points against +x: the plan is turned until the water
        // leaves towards +x.
        EXPECT_NE(made.out.find("plan turned by"), std::string::npos) << made.out;
        double ox = 0, oy = 0;
        for (int j = 1; j <= g.Y; ++j) {
            ox += g.at(g.X, j)[0] - g.at(g.X - 1, j)[0];
            oy += g.at(g.X, j)[1] - g.at(g.X - 1, j)[1];
        }
        EXPECT_GT(ox, 0);
        EXPECT_NEAR(oy / ox, 0, 1e-3);
        EXPECT_NEAR(g.water, 3.3, 1e-9);
    }
}

TEST(GridMaker, RefusesWhatCannotMakeAGrid) {
    const std::string two = "station,offset,level\n0,0,2\n0,5,0\n0,10,2\n10,0,2\n10,5,0\n10,10,2\n";
    struct Case {
        const char* what;
        std::string csv, options, message;
    };
    const std::vector<Case> cases = {
        {"no sections", "station,offset,level\n# nothing surveyed\n", "", "no sections"},
        {"one section", "0,0,2\n0,5,0\n0,10,2\n", "", "only one section (station 0)"},
        {"unsorted stations", "0,0,2\n0,5,0\n10,0,2\n10,5,0\n5,0,2\n5,5,0\n", "",
         "line 5: station 5 comes after station 10"},
        {"a section of one point", "0,0,2\n0,5,0\n10,3,0\n20,0,2\n20,5,0\n", "",
         "line 3: the section at station 10 has only one point"},
        {"the last section of one point", "0,0,2\n0,5,0\n10,3,0\n", "",
         "line 3: the section at station 10 has only one point"},
        {"offsets going back", "0,0,2\n0,5,0\n0,4,2\n10,0,2\n10,5,0\n", "",
         "line 3: offset 4 after offset 5"},
        {"a word for a level", "station,offset,level\n0,0,2\n0,5,low\n", "",
         "line 3: the level 'low' is not a number"},
        {"a row of four columns", "0,0,2\n0,5,0,7\n", "", "line 2: 4 columns"},
        {"rows of different widths", "0,0,2,0,0\n0,5,0\n", "", "line 2: 3 columns where"},
        {"too few node lines", two, "--along 3", "--along 3: at least 4 nodes"},
        {"fewer node lines than sections",
         "0,0,2\n0,5,0\n1,0,2\n1,5,0\n2,0,2\n2,5,0\n3,0,2\n3,5,0\n4,0,2\n4,5,0\n", "--along 4",
         "--along 4: at least 5 nodes"},
        {"too few nodes across", two, "--across 3", "--across 3: at least 4 nodes"},
        {"too few levels", two, "--levels 2", "--levels 2: at least 4 nodes"},
        {"a level below zero", "0,0,2\n0,5,-1\n0,10,2\n10,0,2\n10,5,0\n10,10,2\n", "",
         "line 2: level -1 lies below the datum 0"},
        {"an island between the banks",
         "0,0,2\n0,3,0\n0,5,1.5\n0,7,0\n0,10,2\n10,0,2\n10,5,0\n10,10,2\n", "",
         "line 1: the section at station 0 rises to 1.5 at offset 5"},
        {"a dry section", "0,0,2\n0,5,0\n0,10,2\n10,0,2\n10,5,1.2\n10,10,2\n", "",
         "line 4: the section at station 10 is not 0.05 m deep anywhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        writeFile(d.path() + "/sections.csv", c.csv);
        const Outcome o =
            runTarno(d.path(), "grid sections.csv --water-level 1.2 --discharge 2 " + c.options);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find("sections.csv: " + c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fileExists(d.path() + "/control"));
        EXPECT_FALSE(fileExists(d.path() + "/koordina"));
    }
}

TEST(GridMaker, OptionsAndAnEarlierCase) {
    TempDir d;
    writeFile(d.path() + "/sections.csv", "0,0,2\n0,5,0\n0,10,2\n10,0,2\n10,5,0\n10,10,2\n");
    const Outcome noWater = runTarno(d.path(), "grid sections.csv --discharge 2");
    EXPECT_EQ(noWater.code, 2);
    EXPECT_NE(noWater.err.find("no --water-level given"), std::string::npos) << noWater.err;
    const Outcome badCount =
        runTarno(d.path(), "grid sections.csv --water-level 1 --discharge 2 --along 2.5");
    EXPECT_EQ(badCount.code, 2);
    EXPECT_NE(badCount.err.find("cannot use '--along 2.5'"), std::string::npos) << badCount.err;
    const Outcome missing = runTarno(d.path(), "grid nothing.csv --water-level 1 --discharge 2");
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("nothing.csv"), std::string::npos) << missing.err;

    // A case already there is kept unless --force is given.
    writeFile(d.path() + "/control", "T mine\n");
    const Outcome kept = runTarno(d.path(), "grid sections.csv --water-level 1 --discharge 2");
    EXPECT_EQ(kept.code, 2);
    EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
    EXPECT_EQ(readFile(d.path() + "/control"), "T mine\n");
    const Outcome forced =
        runTarno(d.path(), "grid sections.csv --water-level 1 --discharge 2 --force");
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(readFile(d.path() + "/control").find("W 1 50 2 1"), std::string::npos);
    EXPECT_EQ(runTarno(d.path(), "--check").code, 0);
}

// The grid and check commands of docs/first-case.md, run as written from a
// folder beside the examples.
TEST(GridMaker, TutorialCommandsRun) {
    TempDir d;
    runIn(d.path(), "mkdir -p examples/survey && cp '" TARNO_EXAMPLES
                    "/survey/sections.csv' examples/survey/");
    std::istringstream doc(readFile(TARNO_SOURCE "/docs/first-case.md"));
    std::string line;
    int ran = 0;
    std::string dir = d.path();
    while (std::getline(doc, line)) {
        if (line.rfind("    cd ", 0) == 0) {
            const std::string to = line.substr(7);
            if (to == "..")
                dir = dir.substr(0, dir.rfind('/'));
            else
                dir += "/" + to;
        }
        const bool grid = line.rfind("    tarno grid ", 0) == 0;
        const bool check = line == "    tarno --check";
        if (!grid && !check) continue;
        SCOPED_TRACE(line);
        runIn(d.path(), "mkdir -p '" + dir + "'");
        const Outcome o = runTarno(dir, line.substr(10));
        EXPECT_EQ(o.code, 0) << o.out << o.err;
        ++ran;
    }
    EXPECT_EQ(ran, 5);
}
