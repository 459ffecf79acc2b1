#pragma once

#include <QRect>

#include <vector>

// Which parts of which pages to draw and which to let go: plain functions over geometry, so the
// policy is tested without widgets.
namespace render_policy
{

// Pixels held by the canvas before the farthest pages are released.
constexpr qint64 PIXEL_BUDGET_BYTES = 128LL * 1024 * 1024;
// A page whose whole raster has at most this many device pixels is drawn in one piece; a
// larger one only where it is exposed, so each paint costs about the pixels it shows.
constexpr qint64 WHOLE_PAGE_MAX_PIXELS = 500LL * 1000;
// Exposed areas are widened to this grid, so that small scroll steps do not each start a draw.
constexpr int GRID = 128;

// What to draw so that the exposed part of a page is covered, given the areas already held.
// All rectangles are in device pixels relative to the page raster's top-left corner.
std::vector<QRect> areas_to_draw(const QSize &page, const QRect &exposed,
                                 const std::vector<QRect> &held);

// Gap in pixels between a drawn area and the view, the larger of the horizontal and the vertical
// one; 0 when they overlap.
int distance_to_view(const QRect &area, const QRect &view);

// Indices of entries to release, farthest from the view first: every entry farther than
// keep_distance, then more until what is held fits the budget. Entries that overlap the view
// are never released.
struct Held {
    int index;
    qint64 bytes;
    int distance;
};
std::vector<int> eviction_order(std::vector<Held> held, qint64 total, qint64 budget,
                                int keep_distance);

} // namespace render_policy
