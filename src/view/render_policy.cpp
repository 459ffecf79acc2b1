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

int distance_to_view(int top, int height, int view_top, int view_height)
{
    const int bottom = top + height;
    const int view_bottom = view_top + view_height;
    if (bottom < view_top)
        return view_top - bottom;
    if (top > view_bottom)
        return top - view_bottom;
    return 0;
}

std::vector<int> eviction_order(std::vector<Held> held, qint64 total, qint64 budget)
{
    std::stable_sort(held.begin(), held.end(),
                     [](const Held &a, const Held &b) { return a.distance > b.distance; });
    std::vector<int> order;
    for (const Held &h : held) {
        if (total <= budget || h.distance == 0)
            break;
        order.push_back(h.index);
        total -= h.bytes;
    }
    return order;
}

} // namespace render_policy
