#include "view/quad_fill.h"

#include "view/page_geometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// The pixels whose centres lie in [from, to), or the pixel holding the middle when none does.
std::pair<int, int> pixel_run(double from, double to)
{
    int first = static_cast<int>(std::ceil(from - 0.5));
    int end = static_cast<int>(std::ceil(to - 0.5));
    if (end <= first) {
        first = static_cast<int>(std::floor((from + to) / 2));
        end = first + 1;
    }
    return {first, end};
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-3;
}

} // namespace

QuadFill::QuadFill(const PageGeometry &geometry, const QRect &exposed) : dpr_(geometry.dpr())
{
    device_exposed_ = QRect(static_cast<int>(std::floor(exposed.x() * dpr_)),
                            static_cast<int>(std::floor(exposed.y() * dpr_)),
                            static_cast<int>(std::ceil(exposed.width() * dpr_)) + 1,
                            static_cast<int>(std::ceil(exposed.height() * dpr_)) + 1);
    to_device_ = geometry.to_widget() * QTransform::fromScale(dpr_, dpr_);
}

void QuadFill::add(const pdf::Quad &quad)
{
    const QPointF ul = to_device_.map(QPointF(quad.ul.x, quad.ul.y));
    const QPointF ur = to_device_.map(QPointF(quad.ur.x, quad.ur.y));
    const QPointF ll = to_device_.map(QPointF(quad.ll.x, quad.ll.y));
    const QPointF lr = to_device_.map(QPointF(quad.lr.x, quad.lr.y));
    const auto [x0, x1] = std::minmax({ul.x(), ur.x(), ll.x(), lr.x()});
    const auto [y0, y1] = std::minmax({ul.y(), ur.y(), ll.y(), lr.y()});
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return;
    const QRect bounds(QPoint(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0))),
                       QPoint(static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))));
    if (!bounds.intersects(device_exposed_))
        return;
    // Text on a page turned by quarter turns stands upright or on its side: its quad is the
    // rectangle of its corners.
    const bool upright = (near(ul.y(), ur.y()) && near(ll.y(), lr.y()) && near(ul.x(), ll.x()) &&
                          near(ur.x(), lr.x())) ||
                         (near(ul.x(), ur.x()) && near(ll.x(), lr.x()) && near(ul.y(), ll.y()) &&
                          near(ur.y(), lr.y()));
    if (!upright) {
        turned_.addPolygon(QPolygonF({ul, ur, lr, ll, ul}));
        used_ |= bounds & device_exposed_;
        return;
    }
    const auto [sx0, sx1] = pixel_run(x0, x1);
    const auto [sy0, sy1] = pixel_run(y0, y1);
    const Span span{std::max(sx0, device_exposed_.left()), std::max(sy0, device_exposed_.top()),
                    std::min(sx1, device_exposed_.right() + 1),
                    std::min(sy1, device_exposed_.bottom() + 1)};
    if (span.x1 <= span.x0 || span.y1 <= span.y0)
        return;
    spans_.push_back(span);
    used_ |= QRect(QPoint(span.x0, span.y0), QPoint(span.x1 - 1, span.y1 - 1));
}

void QuadFill::paint(QPainter &painter, const QColor &color)
{
    if (used_.isEmpty() || !color.isValid())
        return;
    QImage mask(used_.size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return;
    mask.fill(Qt::transparent);
    const QRgb tint = qPremultiply(color.rgba());
    for (const Span &s : spans_) {
        for (int y = s.y0; y < s.y1; ++y) {
            auto *row = reinterpret_cast<QRgb *>(mask.scanLine(y - used_.top()));
            std::fill(row + (s.x0 - used_.left()), row + (s.x1 - used_.left()), tint);
        }
    }
    if (!turned_.isEmpty()) {
        QPainter on_mask(&mask);
        on_mask.setCompositionMode(QPainter::CompositionMode_Source);
        on_mask.translate(-used_.topLeft());
        turned_.setFillRule(Qt::WindingFill);
        on_mask.fillPath(turned_, QColor::fromRgba(color.rgba()));
    }
    mask.setDevicePixelRatio(dpr_);
    painter.drawImage(QPointF(used_.left() / dpr_, used_.top() / dpr_), mask);
}
