#include "view/page_geometry.h"

PageGeometry::PageGeometry(const pdf::Rect &bounds, float scale, int rotation, qreal dpr)
    : dpr_(dpr)
{
    // The tiles are drawn in device pixels from the device raster's own corner, then shown at
    // 1 / dpr: the same corner, rounded at the device's scale, places the marks.
    const pdf::Matrix m = pdf::page_to_raster(bounds, static_cast<float>(scale * dpr), rotation);
    to_widget_ = QTransform(m.a, m.b, m.c, m.d, m.e, m.f) * QTransform::fromScale(1 / dpr, 1 / dpr);
    to_page_ = to_widget_.inverted();
}

QPointF PageGeometry::widget_point(const pdf::Point &point) const
{
    return to_widget_.map(QPointF(point.x, point.y));
}

QPolygonF PageGeometry::widget_polygon(const pdf::Quad &quad) const
{
    // Corners in order round the quad.
    return QPolygonF({widget_point(quad.ul), widget_point(quad.ur), widget_point(quad.lr),
                      widget_point(quad.ll)});
}

QRectF PageGeometry::widget_rect(const pdf::Rect &area) const
{
    return to_widget_.mapRect(QRectF(QPointF(area.x0, area.y0), QPointF(area.x1, area.y1)));
}

pdf::Point PageGeometry::page_point(const QPointF &widget_point) const
{
    const QPointF p = to_page_.map(widget_point);
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

pdf::Rect PageGeometry::page_rect(const QRectF &widget_area) const
{
    const QRectF r = to_page_.mapRect(widget_area);
    return {static_cast<float>(r.left()), static_cast<float>(r.top()),
            static_cast<float>(r.right()), static_cast<float>(r.bottom())};
}
