#pragma once
// Builds a case ("control" and "koordina") from surveyed cross-sections: a
// CSV with one row per point, "station, offset, level" and optionally "x, y"
// of the point in plan. The grid covers the wetted part of every section at
// the given water level; node lines between two sections take the levels and
// plan positions interpolated linearly along the station.

#include <stdexcept>
#include <string>
#include <vector>

namespace tarno {

// A refused survey or request; what() names the CSV line where there is one.
class SurveyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct SurveyPoint {
    double offset = 0, level = 0, x = 0, y = 0;
    int line = 0;  // CSV line
};

struct SurveySection {
    double station = 0;
    int line = 0;  // CSV line of its first point
    std::vector<SurveyPoint> points;
};

struct Survey {
    bool plan = false;  // x, y given per point; else x = station, y = offset
    std::vector<SurveySection> sections;
};

// Reads the CSV text. Blank lines and lines starting with '#' are passed
// over; a first line that does not start with a number is a header.
Survey parseSurvey(const std::string& text);

struct GridRequest {
    int along = 0, across = 0, levels = 0;  // node counts, 0: the defaults
    double grade = 1;                       // ratio of neighbouring widths towards the banks
    bool datumAuto = false;                 // datum = lowest level minus 1 m, rounded down
    bool datumGiven = false;                // datum given by the user
    double datum = 0;                       // survey level that becomes 0 in the case
    double waterLevel = 0;                  // survey datum
    double discharge = 0;                   // m3/s
    double manning = 50;                    // Manning-Strickler coefficient
    double bankDepth = 0.05;                // water depth at the edge nodes of the grid
    std::string title;
};

struct MadeCase {
    std::string control, koordina;
    double datum = 0;               // subtracted from every survey level
    std::vector<int> sectionLines;  // node line i of each section
    std::vector<double> wetWidth;   // wetted width of each section
    std::vector<double> area;       // area below the water level, survey rule
    double volume = 0;              // between the first and last section
    double turned = 0;  // degrees the plan was turned (anticlockwise) about turnX, turnY
    double turnX = 0, turnY = 0;
    int along = 0, across = 0, levels = 0;
};

// Cross-section area below water level w of a section, by the trapezoid rule
// over its points (offset as the distance across).
double sectionArea(const SurveySection& s, double w);

MadeCase makeGrid(const Survey& survey, const GridRequest& request);

}  // namespace tarno
