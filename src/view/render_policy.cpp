#include "view/render_policy.h"

#include <algorithm>

namespace render_policy {

std::vector<QRect> tiles_for(const QRect &box, const QRect &exposed)
{
    std::vector<QRect> tiles;
    const QRect page(0, 0, box.width(), box.height());
    if (page.isEmpty())
        return tiles;
    if (static_cast<qint64>(box.width()) * box.height() <= WHOLE_PAGE_MAX_PIXELS) {
        if (exposed.intersects(page))
            tiles.push_back(page.translated(box.topLeft()));
        return tiles;
    }
    const QRect area = exposed.intersected(page);
    if (area.isEmpty())
        return tiles;
    for (int ty = area.top() / TILE_SIZE; ty * TILE_SIZE <= area.bottom(); ++ty) {
        for (int tx = area.left() / TILE_SIZE; tx * TILE_SIZE <= area.right(); ++tx) {
            QRect tile(tx * TILE_SIZE, ty * TILE_SIZE, TILE_SIZE, TILE_SIZE);
            tiles.push_back(tile.intersected(page).translated(box.topLeft()));
        }
    }
    return tiles;
}

namespace {

int gap(int start, int length, int view_start, int view_length)
{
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
        if ((total <= budget && h.distance <= keep_distance) || h.distance == 0)
            break;
        order.push_back(h.index);
        total -= h.bytes;
    }
    return order;
}

} // namespace render_policy
