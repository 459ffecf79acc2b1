/*
 * Turns quads of a page into tinted device pixels. add() maps each quad through to_device_ and
 * sends boxes to add_box(), which rounds them to whole-pixel spans, and other shapes to the path
 * turned_. Spans wait in spans_ or go through lay() into coverage_, which paint() completes with
 * the path and draws in one go. After lay_into() the caller's image takes the place of coverage_
 * and finish() adds the path; that call must come before the first add(), since spans already
 * waiting would not reach the image.
 */
#include "view/quad_fill.h"

#include "view/page_geometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// The smallest whole number not below v, for v well within an int.
int ceil_of(double v)
{
    // The cast cuts toward zero, which is already the ceiling below zero: -2.3 gives -2, while 2.3
    // gives 2 and needs the 1.
    const int i = static_cast<int>(v);
    return i + (v > i ? 1 : 0);
}

// The pixels whose centres lie in [from, to), or the pixel holding the middle when none does.
std::pair<int, int> pixel_run(double from, double to)
{
    // Pixel i has its centre at i + 0.5, hence the shift: 2.4 to 4.6 gives first 2 and end 5, so
    // pixels 2, 3 and 4.
    int first = ceil_of(from - 0.5);
    int end = ceil_of(to - 0.5);
    if (end <= first) {
        // From 2.6 to 3.2 both ends come to 3 and the run is empty; the middle, 2.9, then picks
        // pixel 2.
        first = ceil_of((from + to) / 2) - 1;
        end = first + 1;
    }
    return {first, end};
}

// Absorbs the rounding that mapping leaves in corners that should line up.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-3;
}

// Quads laid into the mask before it is made for the whole exposed area.
constexpr size_t FEW_QUADS = 256;

} // namespace

QuadFill::QuadFill(const PageGeometry &geometry, const QRect &exposed, const QColor &color)
    : QuadFill(geometry, DevicePixels{device_area(exposed, geometry.dpr())}, color)
{
}

QuadFill::QuadFill(const PageGeometry &geometry, DevicePixels pixels, const QColor &color)
    : device_exposed_(pixels.area), dpr_(geometry.dpr()), tint_(qPremultiply(color.rgba())),
      color_(color)
{
    to_device_ = geometry.to_widget() * QTransform::fromScale(dpr_, dpr_);
    // Either the axes keep their directions or they swap; a tiny remainder from rounding fails
    // this exact test and sends quads the longer way through add().
    quarter_turns_ = (to_device_.m12() == 0 && to_device_.m21() == 0) ||
                     (to_device_.m11() == 0 && to_device_.m22() == 0);
}

QRect QuadFill::device_area(const QRect &exposed, qreal dpr)
{
    // The extra pixel makes up for the floored origin: at a ratio of 1.5, x 1 and width 2 span 1.5
    // to 4.5, and 3 pixels from 1 would end at 4.
    return QRect(static_cast<int>(std::floor(exposed.x() * dpr)),
                 static_cast<int>(std::floor(exposed.y() * dpr)),
                 static_cast<int>(std::ceil(exposed.width() * dpr)) + 1,
                 static_cast<int>(std::ceil(exposed.height() * dpr)) + 1);
}

void QuadFill::add(const pdf::Quad &q)
{
    // Text upright on its page, the page turned by quarter turns: a box on the screen too, found
    // from two corners. (A million hits on a page come this way.)
    if (quarter_turns_ && q.ul.y == q.ur.y && q.ll.y == q.lr.y && q.ul.x == q.ll.x &&
        q.ur.x == q.lr.x) {
        const QTransform &m = to_device_;
        const double ax = m.m11() * q.ul.x + m.m21() * q.ul.y + m.dx();
        const double ay = m.m12() * q.ul.x + m.m22() * q.ul.y + m.dy();
        const double bx = m.m11() * q.lr.x + m.m21() * q.lr.y + m.dx();
        const double by = m.m12() * q.lr.x + m.m22() * q.lr.y + m.dy();
        // A turn can make ul the right or lower corner, so the ends are put in order first.
        add_box(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
        return;
    }
    const QPointF ul = to_device_.map(QPointF(q.ul.x, q.ul.y));
    const QPointF ur = to_device_.map(QPointF(q.ur.x, q.ur.y));
    const QPointF ll = to_device_.map(QPointF(q.ll.x, q.ll.y));
    const QPointF lr = to_device_.map(QPointF(q.lr.x, q.lr.y));
    const auto [x0, x1] = std::minmax({ul.x(), ur.x(), ll.x(), lr.x()});
    const auto [y0, y1] = std::minmax({ul.y(), ur.y(), ll.y(), lr.y()});
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return;
    // Text turned on its page by a quarter turn still stands as a box.
    const bool upright = (near(ul.y(), ur.y()) && near(ll.y(), lr.y()) && near(ul.x(), ll.x()) &&
                          near(ur.x(), lr.x())) ||
                         (near(ul.x(), ur.x()) && near(ll.x(), lr.x()) && near(ul.y(), ll.y()) &&
                          near(ur.y(), lr.y()));
    if (upright) {
        add_box(x0, y0, x1, y1);
        return;
    }
    const QRect bounds(QPoint(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0))),
                       QPoint(static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))));
    if (!bounds.intersects(device_exposed_))
        return;
    // The corners go round the outline; with ll before lr the shape would cross itself.
    turned_.addPolygon(QPolygonF({ul, ur, lr, ll, ul}));
    used_ |= bounds & device_exposed_;
}

void QuadFill::add_box(double x0, double y0, double x1, double y1)
{
    // Written as a negated test because comparisons with NaN are false, so such a box leaves here
    // too. right() and bottom() name the last pixel, hence the 1 for the outer edge.
    if (!(x1 >= device_exposed_.left() && x0 <= device_exposed_.right() + 1 &&
          y1 >= device_exposed_.top() && y0 <= device_exposed_.bottom() + 1))
        return; // outside, or not a number: what follows takes it for an int
    const auto [sx0, sx1] = pixel_run(x0, x1);
    const auto [sy0, sy1] = pixel_run(y0, y1);
    // lay() checks no bounds, so this clipping is what keeps its writes inside the mask.
    const Span span{std::max(sx0, device_exposed_.left()), std::max(sy0, device_exposed_.top()),
                    std::min(sx1, device_exposed_.right() + 1),
                    std::min(sy1, device_exposed_.bottom() + 1)};
    if (span.x1 <= span.x0 || span.y1 <= span.y0)
        return;
    used_x0_ = std::min(used_x0_, span.x0);
    used_y0_ = std::min(used_y0_, span.y0);
    used_x1_ = std::max(used_x1_, span.x1);
    used_y1_ = std::max(used_y1_, span.y1);
    if (coverage_.isNull() && !target_ && spans_.size() < FEW_QUADS) {
        spans_.push_back(span);
        return;
    }
    // The 257th box ends the waiting: the held spans are laid first, then this one and later ones
    // directly.
    if (coverage_.isNull() && !target_) {
        coverage_ = QImage(device_exposed_.size(), QImage::Format_ARGB32_Premultiplied);
        coverage_.fill(Qt::transparent);
        mask_origin_ = device_exposed_.topLeft();
        for (const Span &s : spans_)
            lay(s);
        spans_.clear();
    }
    lay(span);
}

void QuadFill::lay_into(QImage &mask, QPoint origin)
{
    // Only the pointer is kept, so the image must outlive the last add() and finish().
    target_ = &mask;
    mask_origin_ = origin;
}

void QuadFill::finish()
{
    if (!target_ || turned_.isEmpty())
        return;
    QPainter on_mask(target_);
    // Source replaces pixels instead of blending, so a turned quad crossing a box does not tint it
    // twice.
    on_mask.setCompositionMode(QPainter::CompositionMode_Source);
    on_mask.translate(-mask_origin_);
    // The image may be larger than the area of this fill, and the path is not clipped when it is
    // collected.
    on_mask.setClipRect(device_exposed_);
    turned_.setFillRule(Qt::WindingFill);
    on_mask.fillPath(turned_, color_);
}

void QuadFill::lay(const Span &s)
{
    QImage &mask = target_ ? *target_ : coverage_;
    uchar *const bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    for (int y = s.y0; y < s.y1; ++y) {
        // Shifted so that device coordinates index the row: with the origin at x 100, a span from
        // 105 starts at the image's pixel 5.
        QRgb *row =
            reinterpret_cast<QRgb *>(bits + (y - mask_origin_.y()) * stride) - mask_origin_.x();
        std::fill(row + s.x0, row + s.x1, tint_);
    }
}

void QuadFill::paint(QPainter &painter)
{
    // QRect includes its second corner, so the exclusive ends lose one. Without boxes used_x1_ is
    // still INT_MIN and nothing is added.
    if (used_x1_ > used_x0_)
        used_ |= QRect(QPoint(used_x0_, used_y0_), QPoint(used_x1_ - 1, used_y1_ - 1));
    if (used_.isEmpty() || !color_.isValid())
        return;
    if (coverage_.isNull()) {
        // Few boxes: a mask only as large as they need.
        coverage_ = QImage(used_.size(), QImage::Format_ARGB32_Premultiplied);
        if (coverage_.isNull())
            return;
        coverage_.fill(Qt::transparent);
        mask_origin_ = used_.topLeft();
        for (const Span &s : spans_)
            lay(s);
    }
    if (!turned_.isEmpty()) {
        QPainter on_mask(&coverage_);
        on_mask.setCompositionMode(QPainter::CompositionMode_Source);
        on_mask.translate(-mask_origin_);
        // With the odd-even rule, two overlapping quads would leave a hole where they meet.
        turned_.setFillRule(Qt::WindingFill);
        on_mask.fillPath(turned_, color_);
    }
    // Set only after the path is laid: a painter on an image with a ratio counts in widget units,
    // not device pixels.
    coverage_.setDevicePixelRatio(dpr_);
    painter.drawImage(QPointF(mask_origin_.x() / dpr_, mask_origin_.y() / dpr_), coverage_);
}
