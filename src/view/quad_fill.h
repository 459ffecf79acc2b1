#pragma once

#include "protocol/geometry.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>

#include <climits>
#include <vector>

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
    QuadFill(const PageGeometry &geometry, const QRect &exposed, const QColor &color);
    // Over exactly these device pixels of the widget.
    struct DevicePixels {
        QRect area;
    };
    QuadFill(const PageGeometry &geometry, DevicePixels pixels, const QColor &color);

    // Lays the quads straight into mask, whose top-left pixel stands at origin among the
    // widget's device pixels, as they come, instead of into a mask of its own; finish() lays
    // the last of them, and nothing is painted. For pixels that hold nothing yet.
    void lay_into(QImage &mask, QPoint origin);
    void finish();
    void add(const pdf::Quad &quad);
    void paint(QPainter &painter);
    // The device pixels a fill over the widget's exposed area covers.
    static QRect device_area(const QRect &exposed, qreal dpr);

  private:
    // A quad upright on the screen, as the device pixels from x0, y0 up to x1, y1.
    void add_box(double x0, double y0, double x1, double y1);
    struct Span {
        int x0, y0, x1, y1; // device pixels, end exclusive
    };
    void lay(const Span &span);
    QTransform to_device_;
    // The map turns by quarter turns only: upright quads stay upright, each axis going to one.
    bool quarter_turns_ = false;
    QRect device_exposed_;
    qreal dpr_;
    // Few quads wait as spans, so that the mask is only as large as they need; many are laid
    // straight into a mask of the whole exposed area.
    std::vector<Span> spans_;
    QRgb tint_;
    QColor color_;
    // The tint where quads are: over device_exposed_ once many came, else over what they use;
    // its top-left pixel stands at mask_origin_ on the device.
    QImage coverage_;
    QImage *target_ = nullptr; // in place of coverage_
    QPoint mask_origin_;
    QPainterPath turned_; // quads not upright on the screen, in device pixels
    QRect used_;          // what the quads cover within device_exposed_
    // What the boxes cover, kept apart while they come.
    int used_x0_ = INT_MAX, used_y0_ = INT_MAX, used_x1_ = INT_MIN, used_y1_ = INT_MIN;
};
