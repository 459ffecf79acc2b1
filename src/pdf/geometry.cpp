/*
 * Places page rectangles on the device pixel grid and reads search hits out of one flat array.
 * raster_box and page_to_raster both build on view_matrix, so the pixel box and the matrix agree.
 * In PageHits, quads_ holds the hits' quads end to end and starts_ the index where each hit
 * begins; a hit stops where the next one starts.
 */
#include "pdf/geometry.h"

#include "pdf/drawing.h"

#include <algorithm>

namespace pdf
{

Rect Quad::bounds() const
{
    return {std::min(std::min(ul.x, ur.x), std::min(ll.x, lr.x)),
            std::min(std::min(ul.y, ur.y), std::min(ll.y, lr.y)),
            std::max(std::max(ul.x, ur.x), std::max(ll.x, lr.x)),
            std::max(std::max(ul.y, ur.y), std::max(ll.y, lr.y))};
}

IRect raster_box(const Rect &bounds, float scale, int rotation)
{
    const fz_irect box = fz_round_rect(fz_transform_rect(
        fz_make_rect(bounds.x0, bounds.y0, bounds.x1, bounds.y1), view_matrix(scale, rotation)));
    return {box.x0, box.y0, box.x1, box.y1};
}

Matrix page_to_raster(const Rect &bounds, float scale, int rotation)
{
    const IRect box = raster_box(bounds, scale, rotation);
    const fz_matrix m = view_matrix(scale, rotation);
    // Moves the box's corner to pixel (0, 0): with box.x0 = -200 and m.e = 0 the new offset is
    // 200, so what landed at -200 lands at 0.
    return {m.a, m.b, m.c, m.d, m.e - static_cast<float>(box.x0), m.f - static_cast<float>(box.y0)};
}

std::span<const Quad> PageHits::hit(size_t index) const
{
    const size_t first = static_cast<size_t>(starts_[index]);
    // With starts_ {0, 2} and three quads, hit 0 is quads 0 and 1, and hit 1, the last, runs to
    // quads_.size(). index must be below starts_.size().
    const size_t end =
        index + 1 < starts_.size() ? static_cast<size_t>(starts_[index + 1]) : quads_.size();
    return std::span<const Quad>(quads_).subspan(first, end - first);
}

Rect PageHits::bounds(size_t index) const
{
    const size_t start = static_cast<size_t>(starts_[index]);
    if (index + 1 == starts_.size() ? start + 1 == quads_.size()
                                    : starts_[index + 1] == starts_[index] + 1)
        return quads_[start].bounds(); // most hits are one piece
    Rect all{};
    // The first quad replaces the zero rectangle; merging with it would stretch the result to the
    // origin.
    bool first = true;
    for (const Quad &q : hit(index)) {
        const Rect r = q.bounds();
        all = first ? r
                    : Rect{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                           std::max(all.y1, r.y1)};
        first = false;
    }
    return all;
}

} // namespace pdf
