// Where a followed link leads, and the way back: the canvas's side.

#include "session/document_session.h"
#include "view/page_column.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

void PdfCanvas::go_to_target(int page, std::optional<float> x, std::optional<float> y)
{
    if (!document || !column_built_ || page < 0 || page >= layout->page_count())
        return;
    history_.record(here());
    // A jump made before a zoom's restore has run is where the reader wants to be.
    pending_place_.reset();
    const pdf::Rect b = document->page_bounds(page).value_or(FALLBACK_BOUNDS);
    const auto within = [](std::optional<float> v, float low, float high) {
        return v ? std::clamp(*v, std::min(low, high), std::max(low, high)) : low;
    };
    // The point, or the line or page it stands for; whichever way the page is turned, its top
    // edge in the view goes to the view's top.
    const pdf::Rect target{within(x, b.x0, b.x1), within(y, b.y0, b.y1),
                           x ? within(x, b.x0, b.x1) : b.x1, y ? within(y, b.y0, b.y1) : b.y1};
    const QRectF seen = viewport_rect(page, target);
    const qreal row = verticalScrollBar()->value() + seen.top();
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qreal>(std::round(row), 0, INT_MAX)));
    show_across(seen);
    current_page = page;
}

PdfCanvas::HistoryPlace PdfCanvas::here() const
{
    // While a zoom waits to put the reader's place back, that place is where the reader is.
    return {pending_place_.value_or(place_at(QPoint(0, 0))), current_page};
}

bool PdfCanvas::go_to_place(const std::optional<HistoryPlace> &to)
{
    if (!to)
        return false;
    pending_place_ = to->place;
    // A place kept from a longer version of the file: its last page.
    if (pending_place_->down.page >= layout->page_count())
        pending_place_->down = {std::max(layout->page_count() - 1, 0), 0, 0};
    restore_place();
    current_page = std::clamp(to->page, 0, std::max(layout->page_count() - 1, 0));
    return true;
}

bool PdfCanvas::go_back()
{
    return document && column_built_ && go_to_place(history_.back(here()));
}

bool PdfCanvas::go_forward()
{
    return document && column_built_ && go_to_place(history_.forward(here()));
}
