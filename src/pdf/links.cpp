#include "pdf/links.h"

#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pdf
{

namespace
{

// How often a long list of links looks at its cancel.
constexpr size_t CANCEL_EVERY = 1024;

std::optional<float> usable_coordinate(float v)
{
    if (!std::isfinite(v) || std::fabs(v) > Document::MAX_PAGE_SIDE)
        return std::nullopt;
    return v;
}

// Where a place in the document leads: its page and point, or nothing for a place that cannot
// be resolved (a missing or looping name) or lies outside the document.
void resolve(fz_document *doc, int page_count, Link &link)
{
    const char *uri = link.uri.c_str();
    int page = -1;
    float x = NAN, y = NAN;
    try {
        guarded([&](fz_context *c) {
            const fz_location loc = fz_resolve_link(c, doc, uri, &x, &y);
            if (loc.page >= 0)
                page = fz_page_number_from_location(c, doc, loc);
        });
    } catch (const Error &) {
        return;
    }
    if (page < 0 || page >= page_count)
        return;
    link.target_page = page;
    link.target_x = usable_coordinate(x);
    link.target_y = usable_coordinate(y);
}

} // namespace

std::vector<Link> read_links(Document &doc, int index, const Cancel *cancel)
{
    doc.check_page(index);
    check_not_cancelled(cancel);
    // MuPDF resolves a link's target page while it loads the page's links.
    doc.install_all_pages();
    fz_document *raw = doc.raw();
    fz_link *first = nullptr;
    fz_rect bounds = fz_empty_rect;
    guarded([&](fz_context *c) {
        fz_page *page = nullptr;
        fz_var(page);
        fz_try(c)
        {
            page = fz_load_page(c, raw, index);
            bounds = fz_bound_page(c, page);
            first = fz_load_links(c, page);
        }
        fz_always(c)
        {
            fz_drop_page(c, page);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    // The list is plain C data from here on; MuPDF is called only to resolve each place.
    const std::unique_ptr<fz_link, void (*)(fz_link *)> held(
        first, [](fz_link *l) { fz_drop_link(ctx(), l); });
    const Rect page{bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    const int page_count = doc.page_count();
    std::vector<Link> links;
    size_t seen = 0;
    for (const fz_link *l = first; l && links.size() < MAX_LINKS_PER_PAGE; l = l->next) {
        if (++seen % CANCEL_EVERY == 0)
            check_not_cancelled(cancel);
        const std::optional<Rect> rect =
            usable_link_rect({l->rect.x0, l->rect.y0, l->rect.x1, l->rect.y1}, page);
        if (!rect || !l->uri || !*l->uri || std::strlen(l->uri) > MAX_URI_BYTES)
            continue;
        Link link;
        link.rect = *rect;
        link.uri = l->uri;
        if (link.internal())
            resolve(raw, page_count, link);
        links.push_back(std::move(link));
    }
    return links;
}

} // namespace pdf
