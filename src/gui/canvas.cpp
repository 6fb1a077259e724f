/*
 * Turns a picture's display list into painter calls, for the widget on screen, an SVG document or
 * a PNG image. paintPicture builds the map from plot units to pixels and passes the segments to
 * paintSegment, which sets pen, brush and transform afresh for each primitive. Pattern fills and
 * text are placed in device coordinates, so hatch spacing and letter size do not grow with the
 * scale. Both save functions finish the drawing in memory before they open the target through
 * AtomicFile.
 */
#include "gui/canvas.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/atomicfile.h"

namespace tarno::gui {

QColor colourOf(int index) {
    switch (index) {
        case kBlue:
            return QColor(0, 0, 255);
        case kRed:
            return QColor(255, 0, 0);
        case kPink:
            return QColor(255, 0, 255);
        case kGreen:
            return QColor(0, 200, 0);
        case kCyan:
            return QColor(0, 200, 200);
        case kYellow:
            return QColor(230, 200, 0);
        case kNeutral:
            return QColor(0, 0, 0);
        case kDarkGrey:
            return QColor(128, 128, 128);
        default:
            return QColor(0, 0, 0);  // -1 and anything unknown: black
    }
}

namespace {

// Fills a polygon (device coordinates) with a pattern. Hatching is drawn as
// lines of its own, so the picture and its SVG file look the same; the dense
// pattern is a light solid fill.
void fillPattern(QPainter& p, const QPolygonF& poly, const QColor& colour, int pattern) {
    if (poly.size() < 3) return;
    p.save();
    // The points are device coordinates already; the caller's transform would map them a second
    // time. The matching restore gives the caller its transform, pen and brush back for the
    // outline.
    p.setTransform(QTransform());
    if (pattern != kPatternDiagonal) {
        QColor c = colour;
        if (pattern == kPatternDense) c.setAlphaF(0.55);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(poly);
        p.restore();
        return;
    }
    // Lines x + y = c, 6 pixels apart, cut to the polygon by the even-odd rule.
    QPen pen(colour);
    pen.setCosmetic(true);
    p.setPen(pen);
    const QRectF box = poly.boundingRect();
    constexpr double kGap = 6.0;
    // Starts at the multiple of 6 at or below the box's smallest x + y, so hatches of neighbouring
    // polygons line up: left 10 and top 15 give 25, hence c = 24.
    for (double c = std::floor((box.left() + box.top()) / kGap) * kGap;
         c <= box.right() + box.bottom(); c += kGap) {
        std::vector<double> xs;
        for (int n = 0; n < poly.size(); ++n) {
            const QPointF a = poly[n], b = poly[(n + 1) % poly.size()];
            const double fa = a.x() + a.y() - c, fb = b.x() + b.y() - c;
            // Zero counts as the positive side, so a corner exactly on the line is not counted
            // twice where the outline crosses there, and the crossings stay even. It also keeps fa
            // - fb from being zero below.
            if ((fa < 0) == (fb < 0)) continue;
            const double t = fa / (fa - fb);
            xs.push_back(a.x() + t * (b.x() - a.x()));
        }
        std::sort(xs.begin(), xs.end());
        // Sorted crossings pair up as entry and exit: x = 3, 8, 12, 20 draws 3 to 8 and 12 to 20
        // and leaves the gap between.
        for (std::size_t n = 0; n + 1 < xs.size(); n += 2)
            p.drawLine(QPointF(xs[n], c - xs[n]), QPointF(xs[n + 1], c - xs[n + 1]));
    }
    p.restore();
}

QPolygonF devicePolygon(const QTransform& t, const std::vector<Pt>& pts) {
    QPolygonF poly;
    for (const Pt& q : pts) poly << t.map(QPointF(q.x, q.y));
    return poly;
}

// QTransform reads these as x' = a*x + c*y + tx and y' = b*x + d*y + ty.
QTransform qtOf(const Transform& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

QFont fontOf(Font f) {
    if (f == Font::Courier) {
        QFont font("Courier");
        // The hint steers Qt to another typewriter face where Courier is not installed.
        font.setStyleHint(QFont::TypeWriter);
        font.setPointSize(10);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(9);
    return font;
}

void paintSegment(QPainter& p, const Segment& seg, const QTransform& toDevice) {
    for (const Primitive& pr : seg.prims) {
        const QColor colour = colourOf(pr.colour);
        QPen pen(colour);
        // A cosmetic pen stays one pixel wide at any scale; otherwise the width would count in
        // plot units.
        pen.setCosmetic(true);
        pen.setWidth(1);
        p.setPen(pen);
        // Brush and transform are set again for each primitive because a filled arc leaves its
        // brush behind and a text its own transform.
        p.setBrush(Qt::NoBrush);
        p.setTransform(toDevice);
        switch (pr.kind) {
            case Prim::Line:
                if (pr.pts.size() == 2)
                    p.drawLine(QPoint(pr.pts[0].x, pr.pts[0].y), QPoint(pr.pts[1].x, pr.pts[1].y));
                break;
            case Prim::Polyline: {
                QPolygon poly;
                for (const Pt& q : pr.pts) poly << QPoint(q.x, q.y);
                p.drawPolyline(poly);
                break;
            }
            case Prim::Box: {
                if (pr.pts.size() != 2) break;
                const Pt a = pr.pts[0], b = pr.pts[1];
                // The corners run round the outline from a to the opposite corner b; another order
                // would make the sides cross.
                const std::vector<Pt> corners = {a, {a.x, b.y}, b, {b.x, a.y}};
                // Filled first, so that the outline stays visible on top.
                if (pr.filled) fillPattern(p, devicePolygon(toDevice, corners), colour, pr.pattern);
                p.drawPolygon(QPolygon(
                    {QPoint(a.x, a.y), QPoint(a.x, b.y), QPoint(b.x, b.y), QPoint(b.x, a.y)}));
                break;
            }
            case Prim::Area: {
                // An area is filled whatever its filled flag says.
                fillPattern(p, devicePolygon(toDevice, pr.pts), colour, pr.pattern);
                QPolygon poly;
                for (const Pt& q : pr.pts) poly << QPoint(q.x, q.y);
                p.drawPolygon(poly);
                break;
            }
            case Prim::Arc: {
                if (pr.pts.empty()) break;
                if (pr.filled) p.setBrush(colour);  // particles are small: a plain disc
                // The radius goes through the transform, so discs scale with the picture, unlike
                // text.
                p.drawEllipse(QPointF(pr.pts[0].x, pr.pts[0].y), pr.radius, pr.radius);
                break;
            }
            case Prim::Text: {
                if (pr.pts.empty()) break;
                // Text keeps its size and stands upright in device space; the
                // direction turns its baseline.
                const QPointF at = toDevice.map(QPointF(pr.pts[0].x, pr.pts[0].y));
                p.setTransform(QTransform());
                // Moving the origin to the anchor before rotating makes the text turn about its
                // own start.
                p.translate(at);
                // Positive angles turn clockwise in Qt, hence the minus sign: direction (0, 1)
                // gives -90 degrees and text reading upwards. A zero direction leaves the baseline
                // level.
                if (pr.direction.x != 0 || pr.direction.y != 0)
                    p.rotate(-std::atan2(double(pr.direction.y), double(pr.direction.x)) * 180.0 /
                             M_PI);
                p.setFont(fontOf(pr.font));
                p.drawText(QPointF(0, 0), QString::fromLatin1(pr.text.data(), int(pr.text.size())));
                break;
            }
        }
    }
}

}  // namespace

void paintPicture(QPainter& p, const Picture& pic, double pixelsPerUnit, int heightPx) {
    p.save();
    // Plot units to pixels, origin at the lower left.
    const QTransform base(pixelsPerUnit, 0, 0, -pixelsPerUnit, 0, heightPx);
    // Qt applies the left factor first: the picture's view, then the flip to pixels. With an
    // identity view, 2 pixels per unit and a height of 1360, point (100, 50) lands at (200, 1260).
    const QTransform view = qtOf(pic.view) * base;
    for (const Segment& seg : pic.segments)
        if (!seg.dynamic) paintSegment(p, seg, view);
    // A second pass puts dynamic segments above the static ones, whatever their order in the list;
    // only they use their own transform.
    for (const Segment& seg : pic.segments)
        if (seg.dynamic) paintSegment(p, seg, qtOf(seg.transform) * view);
    p.restore();
}

bool savePictureSvg(const Picture& pic, const std::string& path, const std::string& title,
                    int widthUnits, int heightUnits) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Generator and painter end with this block, so the buffer holds the complete document
        // when it is read below.
        QSvgGenerator gen;
        gen.setOutputDevice(&buffer);
        gen.setTitle(QString::fromStdString(title));
        gen.setDescription("TARNO plot");
        // One SVG user unit per plot unit, drawn at 100 units to the inch.
        gen.setSize(QSize(widthUnits, heightUnits));
        gen.setViewBox(QRect(0, 0, widthUnits, heightUnits));
        // Fonts are sized in points, so this also sets the text height: 9 points become 9 / 72 *
        // 100 = 12.5 units.
        gen.setResolution(100);
        QPainter painter;
        if (!painter.begin(&gen)) return false;
        painter.fillRect(QRect(0, 0, widthUnits, heightUnits), Qt::white);
        paintPicture(painter, pic, 1.0, heightUnits);
        painter.end();
    }
    // Replaced as every other file the program writes: whole or not at all.
    AtomicFile file(path);
    if (!file) return false;
    const QByteArray& bytes = buffer.data();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file.get()) !=
        static_cast<std::size_t>(bytes.size()))
        return false;
    return file.commit();
}

bool savePicturePng(const Picture& pic, const std::string& path, int widthUnits, int heightUnits) {
    // Two pixels per plot unit: 200 dots to the inch.
    constexpr double kScale = 2.0;
    QImage image(int(widthUnits * kScale), int(heightUnits * kScale), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPicture(painter, pic, kScale, image.height());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failure here returns before the target is opened.
    if (!image.save(&buffer, "PNG")) return false;
    AtomicFile file(path);
    if (!file) return false;
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file.get()) !=
        static_cast<std::size_t>(bytes.size()))
        return false;
    return file.commit();
}

PictureCanvas::PictureCanvas(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

double PictureCanvas::pixelsPerUnit() const {
    // At 96 dots to the inch this is 0.96, which makes the size hint 950 by 662 pixels.
    return logicalDpiY() / 100.0;
}

double PictureCanvas::fittedPixelsPerUnit() const {
    // The whole frame in the widget, keeping the aspect ratio of the plot.
    const double k = std::min(width() / 990.0, height() / 690.0);
    // A widget with no width or height would give scale 0, so the natural scale stands in.
    return k > 0 ? k : pixelsPerUnit();
}

QSize PictureCanvas::sizeHint() const {
    const double k = pixelsPerUnit();
    return QSize(int(990 * k), int(690 * k));
}

void PictureCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The picture is only pointed to, so it must outlive its use here; null leaves a white widget.
    // The origin sits at the widget's lower left, so spare room falls above or to the right.
    if (pic_) paintPicture(p, *pic_, fittedPixelsPerUnit(), height());
    // Directly connected slots run inside the paint event, while p is still active on this widget.
    Q_EMIT painted();
}

}  // namespace tarno::gui
