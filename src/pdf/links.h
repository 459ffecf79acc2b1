#pragma once

#include "pdf/geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace pdf
{

class Cancel;
class Document;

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

// The page's links in the file's order, each resolved. Links whose rectangle is not finite, is
// empty, or misses the page are left out; an inverted one is turned the right way. Throws when
// the page cannot be loaded, Cancelled when cancel stops it.
std::vector<Link> read_links(Document &doc, int index, const Cancel *cancel = nullptr);

// The rectangle a link keeps on a page with these bounds, or none.
std::optional<Rect> usable_link_rect(Rect rect, const Rect &page);

} // namespace pdf
