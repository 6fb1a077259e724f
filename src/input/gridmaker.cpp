/*
 * Turns surveyed cross-sections into the text of a node file and a control file. parseSurvey reads
 * the comma-separated rows into sections in order of increasing station, stopping at the first row
 * it cannot accept. makeGrid checks the request, cuts each section to its wetted part, places
 * nodes across it by fractions of the width and interpolates node lines between neighbouring
 * sections. It then fixes the numbering and the direction of the outlet and writes both texts.
 * Survey levels stay as surveyed throughout, and the datum comes off only as numbers are written.
 * Refused input ends in a SurveyError, which names the survey line where one can be given.
 */
#include "input/gridmaker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tarno {

namespace {

// The reader takes at most this many levels (G 3) and a level of the water
// surface (W 1) of at most this.
constexpr int kMaxLevels = 97;
constexpr double kMaxWaterLevel = 1000;
// The reader lifts the water above a node shallower than 0.01 m; the edge
// nodes keep a little more than that.
constexpr double kMinBankDepth = 0.02;

std::string format(const char* fmt, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

// Gives six significant digits, so 1234567 becomes 1.23457e+06. That suits messages; the node
// coordinates are printed with their own format.
std::string num(double v) {
    return format("%g", v);
}

[[noreturn]] void refuse(int line, const std::string& what) {
    throw SurveyError("line " + std::to_string(line) + ": " + what);
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Accepts a field only when the whole of it is one finite number. On failure v may already have
// been overwritten.
bool toNumber(const std::string& field, double& v) {
    // strtod reads nothing from an empty field but leaves end at the terminator, so without this
    // test an empty column would pass as 0.
    if (field.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    v = std::strtod(field.c_str(), &end);
    // strtod also takes words such as "inf" and "nan"; the finite test keeps them out of the
    // comparisons of station and offset.
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        // At the last field comma is npos, and substr cuts the oversized length at the end of the
        // line. A trailing comma therefore gives one more, empty field, which counts as a column.
        fields.push_back(trim(line.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// A point of the wetted part of a section: its distance across from the
// section's first point, the bed level and its place in plan.
struct Node {
    double offset, level, x, y;
};

// Linear in all four values at once, so offset, level and plan position stay on the same point of
// the segment; t = 0 gives a.
Node between(const Node& a, const Node& b, double t) {
    return {a.offset + t * (b.offset - a.offset), a.level + t * (b.level - a.level),
            a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

// The wetted part of a section: from the first place where the water is
// bankDepth deep to the last, with the surveyed points in between.
std::vector<Node> wetPart(const SurveySection& s, double water, double bankDepth) {
    std::vector<Node> p;
    for (const auto& q : s.points) p.push_back({q.offset, q.level, q.x, q.y});
    const double edge = water - bankDepth;
    // p.size() stands for "none found" until a point at or below the edge level turns up.
    std::size_t first = p.size(), last = p.size();
    for (std::size_t n = 0; n < p.size(); ++n)
        if (p[n].level <= edge) {
            if (first == p.size()) first = n;
            last = n;
        }
    if (first == p.size())
        throw SurveyError(
            "line " + std::to_string(s.line) + ": the section at station " + num(s.station) +
            " is not " + num(bankDepth) + " m deep anywhere at the water level " + num(water) +
            " (its lowest point is at " +
            num(std::min_element(p.begin(), p.end(),
                                 [](const Node& a, const Node& b) { return a.level < b.level; })
                    ->level) +
            ")");
    std::vector<Node> wet;
    // A first deep point with a neighbour outside it has that neighbour above the edge level, so
    // the divisor cannot be zero. With water at 10 and a bank depth of 0.5 the edge is 9.5; points
    // at 10.5 and 8.5 give t = 0.5. When the first surveyed point is already deep enough, it is
    // the bank itself.
    if (first > 0) {
        const Node& a = p[first - 1];
        const Node& b = p[first];
        wet.push_back(between(a, b, (edge - a.level) / (b.level - a.level)));
    }
    for (std::size_t n = first; n <= last; ++n) {
        // Points between the banks may be shallower than bankDepth but must keep kMinBankDepth of
        // water. An island or bar rising higher would put nodes on dry ground inside the grid, so
        // the section is refused.
        if (p[n].level > water - kMinBankDepth)
            throw SurveyError(
                "line " + std::to_string(s.line) + ": the section at station " + num(s.station) +
                " rises to " + num(p[n].level) + " at offset " + num(p[n].offset) + ", less than " +
                num(kMinBankDepth) +
                " m below the water level, between its wet banks; give a higher water level "
                "or survey the two channels as reaches of their own");
        wet.push_back(p[n]);
    }
    if (last + 1 < p.size()) {
        const Node& a = p[last];
        const Node& b = p[last + 1];
        wet.push_back(between(a, b, (edge - a.level) / (b.level - a.level)));
    }
    if (wet.back().offset - wet.front().offset <= 0)
        throw SurveyError("line " + std::to_string(s.line) + ": the section at station " +
                          num(s.station) + " has no width below the water level");
    return wet;
}

// The wetted part at a fraction f (0..1) of its width.
Node atFraction(const std::vector<Node>& wet, double f) {
    const double o = wet.front().offset + f * (wet.back().offset - wet.front().offset);
    // Segments without width, as at a vertical wall, are passed over, which also avoids dividing
    // by zero. A node falling on a wall at either bank takes the wall's inner end. The clamp
    // absorbs rounding at the ends.
    for (std::size_t n = 1; n < wet.size(); ++n) {
        const Node& a = wet[n - 1];
        const Node& b = wet[n];
        if (o <= b.offset && b.offset > a.offset)
            return between(a, b, std::clamp((o - a.offset) / (b.offset - a.offset), 0.0, 1.0));
    }
    return wet.back();
}

// Node fractions across: widths grow by the ratio r from each bank to the
// middle.
std::vector<double> acrossFractions(int m, double r) {
    std::vector<double> width(static_cast<std::size_t>(m - 1));
    for (int k = 0; k < m - 1; ++k)
        width[static_cast<std::size_t>(k)] = std::pow(r, std::min(k, m - 2 - k));
    double total = 0;
    for (double w : width) total += w;
    std::vector<double> f{0};
    double sum = 0;
    for (double w : width) {
        sum += w;
        f.push_back(sum / total);
    }
    // The running sum may miss 1 by rounding; the last node must sit on the bank.
    f.back() = 1;
    return f;
}

// Node lines per reach between two sections, at least one each, in
// proportion to the reach lengths (largest remainders first).
std::vector<int> reachIntervals(const std::vector<double>& length, int intervals) {
    double total = 0;
    for (double l : length) total += l;
    const int n = static_cast<int>(length.size());
    std::vector<int> c(length.size(), 1);
    std::vector<double> rest(length.size());
    int given = n;
    for (int k = 0; k < n; ++k) {
        const double share = length[static_cast<std::size_t>(k)] / total * (intervals - n);
        const int whole = static_cast<int>(std::floor(share));
        c[static_cast<std::size_t>(k)] += whole;
        rest[static_cast<std::size_t>(k)] = share - whole;
        given += whole;
    }
    while (given < intervals) {
        const auto k =
            static_cast<std::size_t>(std::max_element(rest.begin(), rest.end()) - rest.begin());
        ++c[k];
        // Takes the reach out of the running, so no reach gets a second extra interval; of equal
        // remainders the first one wins.
        rest[k] = -1;
        ++given;
    }
    return c;
}

// Sees the count after the defaults are filled in, so a request of 0 or less does not fail here
// but has already been replaced.
void checkCount(const char* option, int value, int least) {
    if (value < least)
        throw SurveyError(std::string(option) + " " + std::to_string(value) + ": at least " +
                          std::to_string(least) + " nodes are needed");
}

}  // namespace

// Rows are grouped into sections while they are read: a change of station closes one section and
// opens the next. The result has at least two sections, stations strictly increasing, and at least
// two points in each with offsets that never decrease. Blank rows and rows starting with # are
// skipped but still counted, so line numbers match the file.
Survey parseSurvey(const std::string& text) {
    Survey s;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    std::size_t columns = 0;
    bool first = true;
    while (std::getline(in, raw)) {
        ++line;
        // getline leaves the carriage return of a Windows line end, which would make the last
        // field fail as a number.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string row = trim(raw);
        if (row.empty() || row[0] == '#') continue;
        const auto fields = splitFields(row);
        double probe = 0;
        // Only the first row that is neither blank nor a comment may be a header, and only if its
        // first field is no number. A later row of words is refused.
        if (first && !toNumber(fields[0], probe)) {
            first = false;  // the header
            continue;
        }
        first = false;
        if (fields.size() != 3 && fields.size() != 5)
            refuse(line, std::to_string(fields.size()) +
                             " columns; a row is station, offset, level or station, offset, "
                             "level, x, y");
        if (columns == 0) {
            columns = fields.size();
            s.plan = columns == 5;
        } else if (fields.size() != columns) {
            refuse(line, std::to_string(fields.size()) + " columns where the rows before have " +
                             std::to_string(columns));
        }
        double v[5] = {0, 0, 0, 0, 0};
        static const char* names[5] = {"station", "offset", "level", "x", "y"};
        for (std::size_t c = 0; c < fields.size(); ++c)
            if (!toNumber(fields[c], v[c]))
                refuse(line,
                       std::string("the ") + names[c] + " '" + fields[c] + "' is not a number");
        // Without plan columns the station serves as x and the offset as y, which lays the reach
        // out straight along x.
        SurveyPoint p{v[1], v[2], s.plan ? v[3] : v[0], s.plan ? v[4] : v[1], line};
        if (s.sections.empty() || v[0] != s.sections.back().station) {
            if (!s.sections.empty() && v[0] < s.sections.back().station)
                refuse(line, "station " + num(v[0]) + " comes after station " +
                                 num(s.sections.back().station) +
                                 "; the sections must come in increasing station, the points "
                                 "of one section together");
            if (!s.sections.empty() && s.sections.back().points.size() < 2)
                refuse(s.sections.back().line,
                       "the section at station " + num(s.sections.back().station) +
                           " has only one point; a section needs at least 2");
            // The section keeps the line of its first row, so that later messages about the whole
            // section can point to it.
            s.sections.push_back({v[0], line, {}});
        } else if (v[1] < s.sections.back().points.back().offset) {
            refuse(line, "offset " + num(v[1]) + " after offset " +
                             num(s.sections.back().points.back().offset) +
                             " in the section at station " + num(v[0]) +
                             "; the points go from the left bank (offset 0) across");
        }
        s.sections.back().points.push_back(p);
    }
    if (s.sections.empty()) throw SurveyError("no sections: the file has no row of numbers");
    // The check inside the loop runs when a following section begins, so the last section needs
    // its own.
    if (s.sections.back().points.size() < 2)
        refuse(s.sections.back().line, "the section at station " + num(s.sections.back().station) +
                                           " has only one point; a section needs at least 2");
    if (s.sections.size() < 2)
        throw SurveyError("only one section (station " + num(s.sections[0].station) +
                          "); a reach needs at least 2");
    return s;
}

// Adds up the wet area of each segment between neighbouring points, right up to the waterline. It
// therefore includes the shallow strips outside the bank nodes that wetPart cuts off. Segments
// with both ends dry add nothing.
double sectionArea(const SurveySection& s, double w) {
    double a = 0;
    for (std::size_t n = 1; n < s.points.size(); ++n) {
        const SurveyPoint& p = s.points[n - 1];
        const SurveyPoint& q = s.points[n];
        const double dp = w - p.level, dq = w - q.level, width = q.offset - p.offset;
        if (dp >= 0 && dq >= 0) {
            a += 0.5 * (dp + dq) * width;
        } else if (dp > 0 || dq > 0) {
            // Only the wet part of the segment, up to where it meets the water.
            const double wet = std::max(dp, dq);
            // The segment is wet over width * wet / (wet - min) and forms a triangle there. Depths
            // of 2 and -2 over a width of 4 give a wet width of 2 and an area of 2. One depth is
            // positive and the other negative here, so the divisor is above zero.
            a += 0.5 * wet * width * wet / (wet - std::min(dp, dq));
        }
    }
    return a;
}

MadeCase makeGrid(const Survey& survey, const GridRequest& rq) {
    const auto& sec = survey.sections;
    const int nsec = static_cast<int>(sec.size());
    MadeCase mc;
    // The default grows with the survey because every section needs a node line of its own; the
    // same reason puts nsec into the lower limit below.
    mc.along = rq.along > 0 ? rq.along : std::max(41, nsec);
    mc.across = rq.across > 0 ? rq.across : 11;
    mc.levels = rq.levels > 0 ? rq.levels : 9;
    checkCount("--along", mc.along, std::max(4, nsec));
    checkCount("--across", mc.across, 4);
    checkCount("--levels", mc.levels, 4);
    if (mc.levels > kMaxLevels)
        throw SurveyError("--levels " + std::to_string(mc.levels) + ": at most " +
                          std::to_string(kMaxLevels) + " levels");
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The checks that follow use the same form.
    if (!(rq.grade >= 1 && rq.grade <= 3))
        throw SurveyError("--grade " + num(rq.grade) + ": the ratio must lie between 1 and 3");
    if (!(rq.bankDepth >= kMinBankDepth))
        throw SurveyError("--bank-depth " + num(rq.bankDepth) + ": at least " + num(kMinBankDepth) +
                          " m");
    if (!(rq.discharge >= 0.0001 && rq.discharge <= 1e6))
        throw SurveyError("--discharge " + num(rq.discharge) +
                          ": the discharge must lie between 0.0001 and 1e+06 m3/s");
    if (!(rq.manning >= 1 && rq.manning <= 180))
        throw SurveyError("--manning " + num(rq.manning) + ": between 1 and 180");

    // The datum: the case's levels are the survey's minus this.
    double lowest = rq.waterLevel;
    int lowestLine = 0;
    for (const auto& s : sec)
        for (std::size_t n = 0; n < s.points.size(); ++n)
            if (s.points[n].level < lowest) {
                lowest = s.points[n].level;
                lowestLine = s.points[n].line;
            }
    // An automatic datum lies at least 1 m below the lowest level: 102.3 gives 101, and -0.4 gives
    // -2. The search for the lowest level starts from the water level, so lowestLine stays 0 when
    // no point lies below the water.
    if (rq.datumAuto)
        mc.datum = std::floor(lowest) - 1;
    else if (rq.datumGiven)
        mc.datum = rq.datum;
    if (lowest - mc.datum < 0)
        throw SurveyError((lowestLine > 0 ? "line " + std::to_string(lowestLine) + ": " : "") +
                          "level " + num(lowest) + " lies below the datum " + num(mc.datum) +
                          "; the grid file takes no negative levels: give --datum auto or a "
                          "datum below the lowest level");
    const double water = rq.waterLevel - mc.datum;
    if (water > kMaxWaterLevel)
        throw SurveyError("water level " + num(water) + " above the datum " + num(mc.datum) +
                          ": at most " + num(kMaxWaterLevel) + "; give --datum auto");

    std::vector<std::vector<Node>> wet;
    for (const auto& s : sec) {
        // The survey's own water level is passed, not the one above the datum, since the section
        // points have not been shifted.
        wet.push_back(wetPart(s, rq.waterLevel, rq.bankDepth));
        mc.wetWidth.push_back(wet.back().back().offset - wet.back().front().offset);
        mc.area.push_back(sectionArea(s, rq.waterLevel));
    }
    std::vector<double> length;
    for (int k = 1; k < nsec; ++k) {
        const double l =
            sec[static_cast<std::size_t>(k)].station - sec[static_cast<std::size_t>(k - 1)].station;
        length.push_back(l);
        // Mean of the two end areas times the distance between the stations.
        mc.volume +=
            0.5 *
            (mc.area[static_cast<std::size_t>(k)] + mc.area[static_cast<std::size_t>(k - 1)]) * l;
    }
    const auto intervals = reachIntervals(length, mc.along - 1);
    const auto fj = acrossFractions(mc.across, rq.grade);

    // Each section's nodes across, then the node lines along.
    const auto M = static_cast<std::size_t>(mc.across);
    std::vector<std::vector<Node>> secNodes;
    for (const auto& w : wet) {
        std::vector<Node> row;
        for (double f : fj) row.push_back(atFraction(w, f));
        secNodes.push_back(row);
    }
    std::vector<std::vector<Node>> grid;
    mc.sectionLines.push_back(1);
    for (int k = 0; k + 1 < nsec; ++k) {
        const int c = intervals[static_cast<std::size_t>(k)];
        for (int m = 0; m < c; ++m) {
            std::vector<Node> row;
            for (std::size_t j = 0; j < M; ++j)
                row.push_back(between(secNodes[static_cast<std::size_t>(k)][j],
                                      secNodes[static_cast<std::size_t>(k + 1)][j],
                                      static_cast<double>(m) / c));
            grid.push_back(row);
        }
        mc.sectionLines.push_back(static_cast<int>(grid.size()) + 1);
    }
    grid.push_back(secNodes.back());

    // The grid turns from i to j anticlockwise in plan, as the examples do;
    // a survey laid out the other way round is numbered from its far bank.
    const Node& o = grid[0][0];
    const Node& pi = grid[1][0];
    const Node& pj = grid[0][M - 1];
    // The sign of the cross product of the i and j directions at the first corner tells the sense.
    // Only the order of writing changes later; the nodes stay in place, and the turn below does
    // not alter the sense.
    const bool flip = (pi.x - o.x) * (pj.y - o.y) - (pi.y - o.y) * (pj.x - o.x) < 0;

    // Water leaves the grid only towards +x. A reach whose outlet points
    // elsewhere is turned about its first node until it points that way.
    double ox = 0, oy = 0;
    for (std::size_t j = 0; j < M; ++j) {
        ox += grid.back()[j].x - grid[grid.size() - 2][j].x;
        oy += grid.back()[j].y - grid[grid.size() - 2][j].y;
    }
    // The outlet direction is the sum of the last steps along, over all nodes across. An outlet
    // less than 60 degrees from +x is left alone, since the cosine of 60 degrees is 0.5. One
    // pointing along +y is turned by -90 degrees.
    if (ox <= 0.5 * std::hypot(ox, oy)) {
        const double turn = -std::atan2(oy, ox), c = std::cos(turn), sn = std::sin(turn);
        const double x0 = grid[0][0].x, y0 = grid[0][0].y;
        for (auto& row : grid)
            for (auto& n : row) {
                // Both differences are taken before n changes, because the new y also needs the
                // old x.
                const double dx = n.x - x0, dy = n.y - y0;
                n.x = x0 + c * dx - sn * dy;
                n.y = y0 + sn * dx + c * dy;
            }
        // Angle in degrees, positive anticlockwise; together with the fixed point it lets a caller
        // turn the grid back to the survey's plan.
        mc.turned = turn * 180 / 3.14159265358979323846;
        mc.turnX = x0;
        mc.turnY = y0;
    }

    std::string k;
    char buf[160];
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < M; ++j) {
            const Node& n = grid[i][flip ? M - 1 - j : j];
            if (n.level > rq.waterLevel - kMinBankDepth)
                throw SurveyError("node i = " + std::to_string(i + 1) +
                                  ", j = " + std::to_string(j + 1) + " lies less than " +
                                  num(kMinBankDepth) + " m below the water level");
            // Five values a line are what readKoordina takes for an open channel, which has no
            // roof level. It also wants each node of the counts in G 1 exactly once, which the two
            // loops give.
            std::snprintf(buf, sizeof buf, "%zu %zu %.4f %.4f %.4f\n", i + 1, j + 1, n.x, n.y,
                          n.level - mc.datum);
            k += buf;
        }
    mc.koordina = k;

    // The control: the counts, the levels finer towards the bed (as in the
    // examples), the iteration settings of the channel example and the
    // hydraulics given.
    std::string c = "T ";
    // The title is one line of the control.
    std::string title = rq.title.empty() ? "Case from surveyed sections" : rq.title;
    // A line break inside the title would start a new line of the control. The cast keeps bytes
    // above 127, as in accented letters, from comparing as negative and being blanked.
    for (char& ch : title)
        if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
    c += title;
    c += "\n";
    // F 2 takes the 20 characters after its number as they come.
    c += "F 2 W                  \n";
    std::snprintf(buf, sizeof buf, "G 1 %d %d %d 0\n", mc.along, mc.across, mc.levels);
    c += buf;
    c += "G 3";
    for (int l = 0; l < mc.levels; ++l) {
        // Percent of the depth from bed to surface. With 9 levels the middle one (l = 4) lies at
        // 37.89 instead of 50. The last is written as 100 outright, so the top level meets the
        // water surface.
        const double p = 100 * std::pow(static_cast<double>(l) / (mc.levels - 1), 1.4);
        std::snprintf(buf, sizeof buf, " %.2f", l + 1 == mc.levels ? 100.0 : p);
        c += buf;
    }
    c += "\nK 1 3000 9000\nK 2 0 1\nK 3 0.8 0.8 0.8 0.2 0.5 0.5\nK 4 1 1 1 5 1 1\n";
    std::snprintf(buf, sizeof buf, "W 1 %g %g %.4f\n", rq.manning, rq.discharge, water);
    c += buf;
    // The backwater calculation starts at every surveyed section upstream
    // of the last.
    std::vector<int> w2(mc.sectionLines.begin(), mc.sectionLines.end() - 1);
    // Cut before the count is written, so the count and the list agree. The numbers rise along the
    // reach, so the ones dropped are the furthest downstream.
    if (w2.size() > 299) w2.resize(299);
    std::snprintf(buf, sizeof buf, "W 2 %zu", w2.size());
    c += buf;
    for (int i : w2) {
        std::snprintf(buf, sizeof buf, " %d", i);
        c += buf;
    }
    // The middle node line each way: 41 by 11 nodes give 21 and 6.
    std::snprintf(buf, sizeof buf, "\nP 3 %d %d 2 0\n", (mc.along + 1) / 2, (mc.across + 1) / 2);
    c += buf;
    mc.control = c;
    return mc;
}

}  // namespace tarno
