#pragma once

#include "pdf/geometry.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>

class PageGeometry;
class QPainter;

// Fills the union of quads of a page in one translucent colour over the exposed part of its
// widget. The quads are laid into a mask at the device's pixels, each as the pixels whose
// centres it holds (at least the one under its centre, so that no hit vanishes when zoomed
// out), and the mask is blended once: a million tiny quads cost milliseconds, overlapping ones
// tint once, and the marks fall on the very pixels the page's tiles put the text on.
class QuadFill
{
  public:
    QuadFill(const PageGeometry &geometry, const QRect &exposed);

    void add(const pdf::Quad &quad);
    void paint(QPainter &painter, const QColor &color);

  private:
    struct Span {
        int x0, y0, x1, y1; // device pixels, end exclusive
    };
    QTransform to_device_;
    QRect device_exposed_;
    qreal dpr_;
    std::vector<Span> spans_;
    QPainterPath turned_; // quads not upright on the screen, in device pixels
    QRect used_;          // what spans_ and turned_ cover within device_exposed_
};
