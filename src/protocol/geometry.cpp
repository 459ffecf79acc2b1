/*
 * Works out where a page lands in its raster, and keeps search hits as one flat list of quads with
 * the index where each hit starts. page_to_raster shifts the view matrix by the corner that
 * raster_box finds, so the two must use the same matrix. PageHits::from checks the order of the
 * starts that hit and bounds rely on.
 */
#include "protocol/geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pdf
{

Rect Quad::bounds() const
{
    return {std::min(std::min(ul.x, ur.x), std::min(ll.x, lr.x)),
            std::min(std::min(ul.y, ur.y), std::min(ll.y, lr.y)),
            std::max(std::max(ul.x, ur.x), std::max(ll.x, lr.x)),
            std::max(std::max(ul.y, ur.y), std::max(ll.y, lr.y))};
}

namespace
{

// MuPDF's view matrix, a scale then a clockwise turn, for the quarter turns the view uses.
Matrix view_matrix(float scale, int rotation)
{
    // Brings negative and large turns into 0 to 359: -90 becomes 270 and 450 becomes 90. An angle
    // that is no quarter turn is treated as no turn.
    switch (((rotation % 360) + 360) % 360) {
    case 90:
        return {0, scale, -scale, 0, 0, 0};
    case 180:
        return {-scale, 0, 0, -scale, 0, 0};
    case 270:
        return {0, -scale, scale, 0, 0, 0};
    default:
        return {scale, 0, 0, scale, 0, 0};
    }
}

// Rounds outwards as MuPDF does, forgiving a thousandth of a pixel, within the integers a
// float holds exactly.
int round_edge(float edge)
{
    constexpr float SAFE = 16777216.0f;
    // Clamped before the cast, because converting a float beyond the range of int is undefined.
    return static_cast<int>(std::clamp(edge, -SAFE, SAFE));
}

} // namespace

IRect raster_box(const Rect &bounds, float scale, int rotation)
{
    // The same float steps as MuPDF's rectangle transform, so that both processes agree on
    // every page's pixel box.
    const Matrix m = view_matrix(scale, rotation);
    float x0 = bounds.x0, y0 = bounds.y0, x1 = bounds.x1, y1 = bounds.y1;
    // Swaps the edges that a negative factor would turn round, so that the first corner stays the
    // smaller. A page of 600 × 800 at scale 1 turned by 90 swaps its y edges and gives x from -800
    // to 0 and y from 0 to 600.
    if (m.b == 0 && m.c == 0) {
        if (m.a < 0)
            std::swap(x0, x1);
        if (m.d < 0)
            std::swap(y0, y1);
    } else {
        if (m.b < 0)
            std::swap(x0, x1);
        if (m.c < 0)
            std::swap(y0, y1);
    }
    const float rx0 = x0 * m.a + y0 * m.c, ry0 = x0 * m.b + y0 * m.d;
    const float rx1 = x1 * m.a + y1 * m.c, ry1 = x1 * m.b + y1 * m.d;
    return {round_edge(std::floor(rx0 + 0.001f)), round_edge(std::floor(ry0 + 0.001f)),
            round_edge(std::ceil(rx1 - 0.001f)), round_edge(std::ceil(ry1 - 0.001f))};
}

// For that same page the box starts at x = -800, so e becomes 800 and the page's corner (0, 0)
// lands on the raster's upper right.
Matrix page_to_raster(const Rect &bounds, float scale, int rotation)
{
    const IRect box = raster_box(bounds, scale, rotation);
    const Matrix m = view_matrix(scale, rotation);
    return {m.a, m.b, m.c, m.d, m.e - static_cast<float>(box.x0), m.f - static_cast<float>(box.y0)};
}

// index must be below size(). The last hit runs to the end of the quads: with starts 0 and 2 and
// five quads, the hits hold two and three. The span is only a view into quads_.
std::span<const Quad> PageHits::hit(size_t index) const
{
    const size_t first = static_cast<size_t>(starts_[index]);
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
    // The first piece replaces all outright; joining it to the zero rectangle would stretch the
    // result to the origin.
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

std::optional<PageHits> PageHits::from(std::vector<Quad> quads, std::vector<int> starts)
{
    if (starts.empty() != quads.empty() || (!starts.empty() && starts.front() != 0))
        return std::nullopt;
    // Starts that rise strictly from 0 leave no hit empty and no index negative, which the cast of
    // the last one below relies on.
    for (size_t i = 1; i < starts.size(); ++i) {
        if (starts[i] <= starts[i - 1])
            return std::nullopt;
    }
    if (!starts.empty() && static_cast<size_t>(starts.back()) >= quads.size())
        return std::nullopt;
    PageHits hits;
    hits.quads_ = std::move(quads);
    hits.starts_ = std::move(starts);
    return hits;
}

} // namespace pdf
