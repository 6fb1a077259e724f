#pragma once
// The drawing layer of the plot windows, free of any window system: a view
// builds its picture as display lists of resolved primitives in plot units
// (0.01 inch, origin at the lower left); the window layer only replays them.

#include <string>
#include <vector>

namespace tarno::gui {

struct Pt {
    int x = 0, y = 0;
    bool operator==(const Pt&) const = default;
};

// Colour indices of the default table.
enum Colour : int {
    kBlack = -1,
    kBlue = 1,
    kRed = 2,
    kPink = 3,
    kGreen = 4,
    kCyan = 5,
    kYellow = 6,
    kNeutral = 7,
    kDarkGrey = 8,
};

// Fill patterns: dense dots, diagonal hatching, solid.
enum Pattern : int { kPatternDense = 1, kPatternDiagonal = 11, kPatternSolid = 16 };

enum class Font { Default, Courier };

enum class Prim { Line, Polyline, Box, Area, Arc, Text };

struct Primitive {
    Prim kind = Prim::Line;
    int colour = kBlack;
    // Line: the two ends; Polyline: every vertex; Box: two opposite corners;
    // Area: the closed boundary; Arc: the centre; Text: the start point.
    std::vector<Pt> pts;
    int pattern = 0;      // Box (when filled), Area, Arc
    bool filled = false;  // Box, Arc
    int radius = 0;       // Arc
    std::string text;     // Text: exactly the characters drawn
    Pt direction{0, 0};   // Text: baseline direction, (0, 0) the default
    int charMode = 0;     // Text: character precision mode
    Font font = Font::Default;
};

// A 2-D affine transform in plot units: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // this after t: first t, then this.
    Transform after(const Transform& t) const {
        return {a * t.a + c * t.b, b * t.a + d * t.b,        a * t.c + c * t.d,
                b * t.c + d * t.d, a * t.tx + c * t.ty + tx, b * t.tx + d * t.ty + ty};
    }
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

struct Segment {
    int id = 0;
    bool dynamic = false;  // drawn over the retained chain, moved by its transform
    Transform transform;   // the segment transform
    std::vector<Primitive> prims;
};

// What a window shows: its segment chain and its viewing transform.
struct Picture {
    std::vector<Segment> segments;
    Transform view;
    const Segment* find(int id) const {
        for (const auto& s : segments)
            if (s.id == id) return &s;
        return nullptr;
    }
    Segment* find(int id) {
        for (auto& s : segments)
            if (s.id == id) return &s;
        return nullptr;
    }
};

// Real plot coordinate to integer plot units: truncation toward zero. Values
// that are not numbers or lie far outside any window (a degenerate grid gives
// infinite scales) are pinned, so the conversion is always defined.
int plotUnit(double v);

// Builds one segment with the current-position and attribute model of the
// drawing calls the views are written against.
class PictureBuilder {
  public:
    explicit PictureBuilder(int segmentId, bool dynamic = false);

    void setColour(int c) { colour_ = c; }
    int colour() const { return colour_; }
    void setPattern(int p) { pattern_ = p; }
    void setCharMode(int mode) { charMode_ = mode; }
    void setCharDirection(int dx, int dy) { direction_ = {dx, dy}; }
    void setFont(Font f) { font_ = f; }

    void move(Pt p);
    void line(Pt p);                            // from the current position
    void polyLine(const std::vector<Pt>& pts);  // from the current position through pts
    void box(Pt corner, bool filled);           // from the current position to corner
    void beginArea();                           // lines until endArea form the boundary
    void endArea();                             // filled with the pattern, outlined
    void fullArc(int multiplier, bool filled);  // circle round the current position
    // Draws the first count characters of s (fewer when s is shorter).
    void charStringAt(Pt p, const std::string& s, std::size_t count);

    // Shorthand: a line from a to b.
    void segmentLine(Pt a, Pt b) {
        move(a);
        line(b);
    }

    // Primitives built so far.
    std::size_t size() const { return seg_.prims.size(); }
    // Moves and scales the first n primitives, the same both ways, so that
    // the points of their lines and areas fill the box (x0, y0)-(x1, y1),
    // centred. Returns the scale applied (1 when there was nothing to fit).
    double fitFirst(std::size_t n, double x0, double y0, double x1, double y1);

    Segment take();

  private:
    Segment seg_;
    Pt pos_{0, 0};
    int colour_ = kBlack;
    int pattern_ = kPatternSolid;
    int charMode_ = 0;
    Pt direction_{0, 0};
    Font font_ = Font::Default;
    bool inArea_ = false;
    std::vector<Pt> area_;
};

// The velocity arrow of the plan and section views: shaft C-E and two barbs,
// in integer plot units with divisions that truncate toward zero.
void arrow(PictureBuilder& b, Pt c, Pt e);
// The two barb points (B1, B2) of an arrow from c to e.
std::pair<Pt, Pt> arrowBarbs(Pt c, Pt e);

}  // namespace tarno::gui
