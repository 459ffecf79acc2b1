// The canvas's one map between points of the view and points of its pages, and what it paints
// over the pages' pixels: search marks and the text selection rest on both.

#include "session/document_session.h"
#include "view/page_geometry.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{

// Room kept between an area brought into view and the view's side edges.
constexpr int SIDE_MARGIN = 24;

} // namespace

PageGeometry PdfCanvas::page_geometry(int page) const
{
    const pdf::Rect bounds =
        document ? document->page_bounds(page).value_or(FALLBACK_BOUNDS) : FALLBACK_BOUNDS;
    return PageGeometry(bounds, static_cast<float>(zoom * RENDER_SCALE), rotation,
                        viewport()->devicePixelRatioF());
}

std::optional<PdfCanvas::PagePoint> PdfCanvas::page_at(QPointF viewport_point, bool nearest) const
{
    if (!document || !column_built_ || layout->page_count() == 0)
        return std::nullopt;
    // The view's row in the column, and the column's x in its widget.
    const qreal row = verticalScrollBar()->value() + viewport_point.y();
    const qreal x = viewport_point.x() - container->x();
    const int clamped_row = static_cast<int>(std::clamp<qreal>(row, 0, INT_MAX - 1));
    int page =
        std::min(layout->pages_between(clamped_row, clamped_row).first, layout->page_count() - 1);
    QRect rect = layout->page_rect(page);
    if (!nearest && !QRectF(rect).contains(QPointF(x, row)))
        return std::nullopt;
    if (nearest && page > 0 && row < rect.top()) {
        // Between two pages: the nearer one.
        const QRect above = layout->page_rect(page - 1);
        if (row - above.bottom() < rect.top() - row) {
            page -= 1;
            rect = above;
        }
    }
    const QPointF in_page(x - rect.left(), row - rect.top());
    return PagePoint{page, page_geometry(page).page_point(in_page)};
}

QRectF PdfCanvas::viewport_rect(int page, const pdf::Rect &area) const
{
    const QRect rect = layout->page_rect(page);
    return page_geometry(page).widget_rect(area).translated(
        rect.left() + container->x(), qreal(rect.top()) - verticalScrollBar()->value());
}

void PdfCanvas::show_area(int page, const pdf::Rect &area)
{
    if (!document || page < 0 || page >= layout->page_count())
        return;
    // A jump made before a zoom's restore has run is where the reader wants to be.
    pending_place_.reset();
    const QRectF seen = viewport_rect(page, area);
    const QRectF view(QPointF(0, 0), QSizeF(viewport()->size()));
    if (!view.contains(seen)) {
        if (seen.top() < 0 || seen.bottom() > view.bottom()) {
            const qreal row = verticalScrollBar()->value() + seen.top() - view.height() / 3;
            verticalScrollBar()->setValue(static_cast<int>(std::clamp<qreal>(row, 0, INT_MAX)));
        }
        show_across(seen);
    }
    // The page of the area is the one the reader is shown, whichever page's top is nearest.
    current_page = page;
}

void PdfCanvas::show_across(const QRectF &seen)
{
    const qreal width = viewport()->width();
    QScrollBar *across = horizontalScrollBar();
    if (seen.width() + 2 * SIDE_MARGIN > width)
        across->setValue(across->value() +
                         static_cast<int>(std::lround(seen.center().x() - width / 2)));
    else if (seen.left() < SIDE_MARGIN)
        across->setValue(across->value() + static_cast<int>(std::floor(seen.left() - SIDE_MARGIN)));
    else if (seen.right() > width - SIDE_MARGIN)
        across->setValue(across->value() +
                         static_cast<int>(std::ceil(seen.right() - width + SIDE_MARGIN)));
}

void PdfCanvas::add_overlay(const PageOverlay *overlay)
{
    overlays_.push_back(overlay);
    repaint_overlays();
}

void PdfCanvas::repaint_overlays()
{
    for (PageLabel *label : std::as_const(page_labels))
        label->update();
}

void PdfCanvas::repaint_overlay(int page, const pdf::Rect &area)
{
    if (PageLabel *label = label_for(page))
        label->update(page_geometry(page).widget_rect(area).toAlignedRect().adjusted(-1, -1, 1, 1));
}

OverlayPalette PdfCanvas::overlay_palette() const
{
    return {search_hit_color_, current_hit_color_, selection_color_};
}
