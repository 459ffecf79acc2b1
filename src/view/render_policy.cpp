/*
 * Decides by rectangles alone what to draw and what to release. areas_to_draw() subtracts the held
 * areas from the exposed one and rounds the rest outward, while eviction_order() ranks entries by
 * distances of the kind distance_to_view() gives.
 */
#include "view/render_policy.h"

#include <QRegion>

#include <algorithm>

namespace render_policy
{

std::vector<QRect> areas_to_draw(const QSize &page, const QRect &exposed,
                                 const std::vector<QRect> &held)
{
    const QRect whole(QPoint(0, 0), page);
    const QRect want = exposed.intersected(whole);
    if (want.isEmpty())
        return {};
    QRegion missing(want);
    for (const QRect &r : held)
        missing -= r;
    if (missing.isEmpty())
        return {};
    if (static_cast<qint64>(page.width()) * page.height() <= WHOLE_PAGE_MAX_PIXELS)
        return {whole};
    const QRect b = missing.boundingRect();
    // Pixels 130 to 300 widen to 128 up to 384. The division rounds down because the area was
    // clipped to the page and is not negative.
    const int left = b.left() / GRID * GRID;
    const int top = b.top() / GRID * GRID;
    const int right = (b.right() / GRID + 1) * GRID;
    const int bottom = (b.bottom() / GRID + 1) * GRID;
    return {QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(whole)};
}

namespace
{

int gap(int start, int length, int view_start, int view_length)
{
    // Touching areas get 1, not 0, because 0 means overlap and protects an entry from release.
    if (start + length <= view_start)
        return view_start - (start + length) + 1;
    if (start >= view_start + view_length)
        return start - (view_start + view_length) + 1;
    return 0;
}

} // namespace

int distance_to_view(const QRect &area, const QRect &view)
{
    return std::max(gap(area.x(), area.width(), view.x(), view.width()),
                    gap(area.y(), area.height(), view.y(), view.height()));
}

std::vector<int> eviction_order(std::vector<Held> held, qint64 total, qint64 budget,
                                int keep_distance)
{
    std::stable_sort(held.begin(), held.end(),
                     [](const Held &a, const Held &b) { return a.distance > b.distance; });
    std::vector<int> order;
    for (const Held &h : held) {
        // Entries are sorted farthest first, so once one may stay the nearer ones may too, and the
        // loop can end.
        if ((total <= budget && h.distance <= keep_distance) || h.distance == 0)
            break;
        order.push_back(h.index);
        total -= h.bytes;
    }
    return order;
}

} // namespace render_policy
