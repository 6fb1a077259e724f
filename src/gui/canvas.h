#pragma once
// The thin Qt layer of the drawing: paints display lists with QPainter in
// page units of 0.01 inch, origin at the lower left, and saves them as SVG.

#include <QWidget>
#include <string>

#include "gui/pictures/picture.h"

class QPainter;

namespace tarno::gui {

// RGB of a colour index of the default table (white background).
QColor colourOf(int index);

// Paints pic on a surface of the given height in pixels, with pixelsPerUnit
// pixels per plot unit.
void paintPicture(QPainter& p, const Picture& pic, double pixelsPerUnit, int heightPx);

// Writes pic as an SVG picture of widthUnits by heightUnits plot units to
// path (through a temporary file renamed when complete). False on failure.
bool savePictureSvg(const Picture& pic, const std::string& path, const std::string& title,
                    int widthUnits = 980, int heightUnits = 680);

// Writes pic as a PNG image of the same area, through the same replacement.
bool savePicturePng(const Picture& pic, const std::string& path, int widthUnits = 980,
                    int heightUnits = 680);

// A widget that shows one picture, scaled to fit the widget when resized.
class PictureCanvas : public QWidget {
    Q_OBJECT
  public:
    explicit PictureCanvas(QWidget* parent = nullptr);
    void setPicture(const Picture* pic) { pic_ = pic; }
    double pixelsPerUnit() const;
    // The scale the picture is painted at: the frame fitted to the widget.
    double fittedPixelsPerUnit() const;
    QSize sizeHint() const override;

  Q_SIGNALS:
    void painted();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    const Picture* pic_ = nullptr;
};

}  // namespace tarno::gui
