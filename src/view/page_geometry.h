#pragma once

#include "protocol/geometry.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

// How a page stands in its widget: MuPDF's page space (points, y down, before any turn) mapped to
// the widget's logical pixels exactly where the page's tiles put each point (zoom, turn and the
// screen's device pixel ratio), and back. Everything drawn over a page and every point picked
// on one goes through it.
class PageGeometry
{
  public:
    // bounds: the page's size as the view lays it out; scale: logical pixels a point.
    PageGeometry(const pdf::Rect &bounds, float scale, int rotation, qreal dpr);

    const QTransform &to_widget() const { return to_widget_; }
    const QTransform &to_page() const { return to_page_; }
    qreal dpr() const { return dpr_; }

    QPointF widget_point(const pdf::Point &point) const;
    QPolygonF widget_polygon(const pdf::Quad &quad) const;
    // The widget's rectangle that holds the area.
    QRectF widget_rect(const pdf::Rect &area) const;
    pdf::Point page_point(const QPointF &widget_point) const;
    // The page's rectangle that holds the widget's area.
    pdf::Rect page_rect(const QRectF &widget_area) const;

  private:
    QTransform to_widget_;
    QTransform to_page_;
    qreal dpr_;
};
