/*
 * Checks rectangles read from a page, tells whether a point lies over text, and reads a file's
 * version from its descriptor. Page bounds and link rectangles with a NaN or infinite coordinate
 * are refused. Text lines are sorted by their tops when built, and the hit test depends on that
 * order and on the tallest height.
 */
#include "protocol/page_values.h"

#include <cmath>
#include <sys/stat.h>
#include <utility>

namespace pdf
{

std::optional<FileVersion> file_version(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileVersion{static_cast<long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool usable_page_bounds(const Rect &r)
{
    const bool finite =
        std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
    return finite && r.x1 - r.x0 <= MAX_PAGE_SIDE && r.y1 - r.y0 <= MAX_PAGE_SIDE;
}

std::optional<Rect> usable_link_rect(Rect r, const Rect &page)
{
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) ||
        !std::isfinite(r.y1))
        return std::nullopt;
    // Corners may come in either order, but the clipping below needs the smaller first.
    if (r.x0 > r.x1)
        std::swap(r.x0, r.x1);
    if (r.y0 > r.y1)
        std::swap(r.y0, r.y1);
    r = {std::max(r.x0, page.x0), std::max(r.y0, page.y0), std::min(r.x1, page.x1),
         std::min(r.y1, page.y1)};
    // A link from x 90 to 120 on a page ending at 90 clips to 90 to 90 and is dropped.
    if (!(r.x1 > r.x0) || !(r.y1 > r.y0))
        return std::nullopt;
    return r;
}

TextLines::TextLines(std::vector<Rect> lines) : lines_(std::move(lines))
{
    std::sort(lines_.begin(), lines_.end(),
              [](const Rect &a, const Rect &b) { return a.y0 < b.y0; });
    // Each height rounded up: a height rounded down would start over_text's search past a line
    // whose bottom edge holds the point.
    for (const Rect &r : lines_)
        tallest_ = std::max(tallest_, std::nextafter(r.height(), INFINITY));
}

bool TextLines::over_text(const Point &p) const
{
    // The first line whose top is low enough to reach down to the point.
    auto it = std::lower_bound(lines_.begin(), lines_.end(), p.y - tallest_,
                               [](const Rect &r, float y) { return r.y0 < y; });
    // Tops ascend, so the first one below the point ends the search: with a tallest line of 12 and
    // y at 100, only tops from about 88 to 100 are tried.
    for (; it != lines_.end() && it->y0 <= p.y; ++it) {
        if (p.x >= it->x0 && p.x <= it->x1 && p.y >= it->y0 && p.y <= it->y1)
            return true;
    }
    return false;
}

} // namespace pdf
