/*
 * Reads a page's structured text through MuPDF and answers selection questions on it: line boxes,
 * snapped ends, highlight quads and copied text. PageText::read runs the page through read_text
 * and hands the result to a PageText, which owns it until destruction. For a selection over
 * several pages, selection_part works out the two end points on one page, and copy_selection
 * passes them to copy. Points and quads cross between MuPDF's types and this program's at the
 * edges of each method.
 */
#include "pdf/page_text.h"

#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/drawing.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pdf
{

namespace
{

Point point_of(fz_point p)
{
    return {p.x, p.y};
}

fz_point raw_point(Point p)
{
    return fz_make_point(p.x, p.y);
}

fz_stext_page *stext(void *page)
{
    return static_cast<fz_stext_page *>(page);
}

bool finite(const fz_rect &r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

} // namespace

PageText::PageText(void *page) : page_(page)
{
    // The middle of the first character's left edge and of the last one's right edge: MuPDF
    // places a point there before and after that character.
    const fz_stext_char *first = nullptr;
    const fz_stext_char *last = nullptr;
    // Only text blocks hold lines in the union u, so the type is checked before u.t is read. last
    // ends on the final character in MuPDF's order, which need not be the lowest on the page.
    for (const fz_stext_block *b = stext(page_)->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line *l = b->u.t.first_line; l; l = l->next) {
            for (const fz_stext_char *c = l->first_char; c; c = c->next) {
                if (!first)
                    first = c;
                last = c;
                ++characters_;
            }
        }
    }
    // Without characters there are no ends to compute; selection_part checks empty() before it
    // uses them.
    if (!first)
        return;
    // A left edge from (10, 20) to (10, 32) gives (10, 26).
    const auto middle = [](fz_point p, fz_point q) {
        return Point{(p.x + q.x) / 2, (p.y + q.y) / 2};
    };
    start_ = middle(first->quad.ul, first->quad.ll);
    end_ = middle(last->quad.ur, last->quad.lr);
}

PageText::~PageText()
{
    fz_drop_stext_page(ctx(), stext(page_));
}

// The device fills text while run_page runs and is closed and dropped there; text outlives it and
// passes to the caller. fz_var keeps the pointer set in the lambda valid in the catch, where a
// half-filled page is dropped.
fz_stext_page *read_text(fz_document *doc, int index, fz_cookie *cookie)
{
    fz_stext_page *text = nullptr;
    guarded([&](fz_context *c) {
        fz_var(text);
        fz_try(c)
        {
            run_page(c, doc, index, cookie, [&text](fz_context *c, fz_rect bounds) {
                text = fz_new_stext_page(c, bounds);
                return fz_new_stext_device(c, text, nullptr);
            });
        }
        fz_catch(c)
        {
            fz_drop_stext_page(c, text);
            fz_rethrow(c);
        }
    });
    return text;
}

std::unique_ptr<PageText> PageText::read(Document &doc, int index, const Cancel *cancel)
{
    doc.check_page(index);
    check_not_cancelled(cancel);
    fz_stext_page *text = read_text(doc.raw(), index, cookie_of(cancel));
    std::unique_ptr<PageText> made(new PageText(text));
    // A run stopped by its cookie can return normally with only part of the text, so cancel is
    // checked again. made already owns the page, and a throw here frees it.
    check_not_cancelled(cancel);
    return made;
}

TextLines PageText::lines() const
{
    std::vector<Rect> lines;
    for (const fz_stext_block *b = stext(page_)->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line *l = b->u.t.first_line; l; l = l->next) {
            // Lines with a non-finite or empty box are left out, so the result can have fewer
            // lines than the page.
            if (finite(l->bbox) && l->bbox.x1 > l->bbox.x0 && l->bbox.y1 > l->bbox.y0)
                lines.push_back({l->bbox.x0, l->bbox.y0, l->bbox.x1, l->bbox.y1});
        }
    }
    return TextLines(std::move(lines));
}

void PageText::snap(Point &a, Point &b, SnapTo to) const
{
    if (to == SnapTo::chars)
        return;
    fz_point pa = raw_point(a), pb = raw_point(b);
    const int mode = to == SnapTo::words ? FZ_SELECT_WORDS : FZ_SELECT_LINES;
    fz_stext_page *page = stext(page_);
    guarded([&](fz_context *c) { fz_snap_selection(c, page, &pa, &pb, mode); });
    // Written only after guarded returns: if MuPDF throws, the caller's points are unchanged.
    a = point_of(pa);
    b = point_of(pb);
}

std::vector<Quad> PageText::highlight(Point a, Point b) const
{
    std::vector<fz_quad> quads;
    int capacity = 64;
    int found = 0;
    fz_stext_page *page = stext(page_);
    // Grown until every piece fits: a selection is never cut short by a fixed cap.
    for (;;) {
        quads.assign(static_cast<size_t>(capacity), fz_quad{});
        fz_quad *q = quads.data();
        guarded([&](fz_context *c) {
            found = fz_highlight_selection(c, page, raw_point(a), raw_point(b), q, capacity);
        });
        // A full array may mean that pieces were left out, so 64 found with room for 64 runs again
        // with 128. The INT_MAX / 2 limit keeps the doubling from overflowing.
        if (found < capacity || capacity >= INT_MAX / 2)
            break;
        capacity *= 2;
    }
    std::vector<Quad> out;
    out.reserve(static_cast<size_t>(found));
    for (int i = 0; i < found; ++i) {
        const fz_quad &q = quads[static_cast<size_t>(i)];
        out.push_back({point_of(q.ul), point_of(q.ur), point_of(q.ll), point_of(q.lr)});
    }
    return out;
}

std::string PageText::copy(Point a, Point b) const
{
    char *text = nullptr;
    fz_stext_page *page = stext(page_);
    // The final 0 asks for plain newlines rather than CR LF. MuPDF allocates the text, so it is
    // copied into a string and released with fz_free.
    guarded(
        [&](fz_context *c) { text = fz_copy_selection(c, page, raw_point(a), raw_point(b), 0); });
    std::string out = text ? text : "";
    fz_free(ctx(), text);
    return out;
}

std::optional<std::pair<Point, Point>> selection_part(const TextRange &range, const PageText &text,
                                                      int page)
{
    if (page < range.first_page() || page > range.last_page() || text.empty())
        return std::nullopt;
    if (range.whole_page)
        return std::make_pair(text.start(), text.end());
    // A selection dragged backwards is put in page order: from page 5 to page 3, first is the
    // point on page 3 and last the one on page 5. Within one page the points keep their order.
    const bool forward = range.from.page <= range.to.page;
    const TextPoint &first = forward ? range.from : range.to;
    const TextPoint &last = forward ? range.to : range.from;
    // Pages between the two ends are taken whole: for pages 3 to 5, page 3 runs from its point to
    // the end of its text, page 4 from start to end, and page 5 from the start to its point.
    Point a = page == first.page ? first.point : text.start();
    Point b = page == last.page ? last.point : text.end();
    text.snap(a, b, range.snap);
    return std::make_pair(a, b);
}

std::string copy_selection(Document &doc, const TextRange &range, int page, const Cancel *cancel)
{
    // The shared pointer keeps the text alive through the copy, whatever the document's own store
    // of texts does. A page outside the range, or one without text, gives an empty string.
    const std::shared_ptr<const PageText> text = doc.text(page, cancel);
    const auto ends = selection_part(range, *text, page);
    return ends ? text->copy(ends->first, ends->second) : std::string();
}

} // namespace pdf
