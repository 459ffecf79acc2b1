#pragma once

#include "protocol/geometry.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// What a page holds, as plain values: made by the document's helper from the file, read by the
// window. Nothing here needs MuPDF.
namespace pdf
{

// Ten million points, 3.5 km: a thousand times the format's largest page, and still small enough
// for a view's integer pixels at its largest scale. Beyond it a size is nonsense.
constexpr float MAX_PAGE_SIDE = 1e7f;

// The largest raster drawn whole. 128 megapixels, 384 MB of RGB: a page of about 5,000 points
// square saved or printed at 2.2 or 2.0 still fits, while a hostile page size cannot make one
// render cost gigabytes and minutes. The canvas draws clipped tiles and never comes near it.
constexpr long long MAX_RENDER_PIXELS = 128LL * 1024 * 1024;

// Bounds a view can lay out and scale: finite, and no side longer than MAX_PAGE_SIDE.
bool usable_page_bounds(const Rect &r);

// A link on a page, as plain values: where it is and where it leads.
struct Link {
    // In the page's space (points, y down): finite, not empty, within the page.
    Rect rect;
    // The page of this document it leads to, or -1: an address, or a place that is not in the
    // document or cannot be found.
    int target_page = -1;
    // The point of the target page to show, each coordinate only where the file gives a usable
    // one (a /Fit has neither, a /FitH only y).
    std::optional<float> target_x;
    std::optional<float> target_y;
    // Where the file says it leads, as MuPDF writes it: "#page=…" or "#nameddest=…" for a place
    // in the document, otherwise an address ("https:…", "file:…", …).
    std::string uri;

    bool internal() const { return !uri.empty() && uri.front() == '#'; }
};

// Links beyond these are left out: no real page comes near them.
constexpr size_t MAX_LINKS_PER_PAGE = 250000;
constexpr size_t MAX_URI_BYTES = 64 * 1024;

// The rectangle a link keeps on a page with these bounds, or none.
std::optional<Rect> usable_link_rect(Rect rect, const Rect &page);

// Where a page's lines of text stand: enough to tell whether the pointer is over text without
// asking for the page's text.
class TextLines
{
  public:
    TextLines() = default;
    explicit TextLines(std::vector<Rect> lines);
    bool empty() const { return lines_.empty(); }
    size_t size() const { return lines_.size(); }
    const std::vector<Rect> &lines() const { return lines_; }
    // Whether the point lies in a line's box.
    bool over_text(const Point &point) const;

  private:
    std::vector<Rect> lines_; // by their tops
    float tallest_ = 0;
};

// How far a selection reaches around the points it was made between.
enum class SnapTo { chars, words, lines };

// A point of a page in MuPDF's page space.
struct TextPoint {
    int page = -1;
    Point point;
};

// What a selection holds: the text between two points in reading order, across the pages
// between them, each end snapped to a word or a line when made by a double or triple click.
struct TextRange {
    TextPoint from, to;
    SnapTo snap = SnapTo::chars;
    // All the text of one page, whatever the points.
    bool whole_page = false;

    int first_page() const { return std::min(from.page, to.page); }
    int last_page() const { return std::max(from.page, to.page); }
};

// A version of a file, as far as its descriptor tells: a writer that changes the file, in place or
// by truncating it, changes its size or its modification time.
struct FileVersion {
    long long bytes = 0;
    long long modified_ns = 0;
    bool operator==(const FileVersion &) const = default;
};
// The version of the file behind a descriptor; none when it is not a regular file.
std::optional<FileVersion> file_version(int fd);

} // namespace pdf
