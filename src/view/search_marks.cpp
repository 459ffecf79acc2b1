#include "view/search_marks.h"

#include "view/page_geometry.h"
#include "view/quad_fill.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

MarkedPage MarkedPage::make(int page, pdf::PageHits hits)
{
    MarkedPage marked{page, std::move(hits), {}, 0};
    const size_t n = marked.hits.size();
    bool in_order = true;
    float top = 0;
    for (size_t k = 0; k < n; ++k) {
        const pdf::Rect b = marked.hits.bounds(k);
        marked.tallest = std::max(marked.tallest, b.height());
        in_order = in_order && (k == 0 || b.y0 >= top);
        top = b.y0;
    }
    if (!in_order) {
        marked.by_top.resize(n);
        std::iota(marked.by_top.begin(), marked.by_top.end(), 0);
        std::stable_sort(marked.by_top.begin(), marked.by_top.end(), [&](int a, int b) {
            return marked.hits.bounds(size_t(a)).y0 < marked.hits.bounds(size_t(b)).y0;
        });
    }
    return marked;
}

void SearchMarks::clear()
{
    pages_.clear();
    firsts_.clear();
    total_ = 0;
    current_.reset();
}

void SearchMarks::add_page(std::shared_ptr<const MarkedPage> page)
{
    if (!page || page->hits.empty())
        return;
    firsts_.push_back(total_);
    total_ += page->hits.size();
    pages_.push_back(std::move(page));
}

std::optional<size_t> SearchMarks::slot(int page) const
{
    const auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                     [](const auto &p, int wanted) { return p->page < wanted; });
    if (it == pages_.end() || (*it)->page != page)
        return std::nullopt;
    return size_t(it - pages_.begin());
}

std::optional<SearchMarks::Where> SearchMarks::where(size_t index) const
{
    if (index >= total_)
        return std::nullopt;
    const size_t at =
        size_t(std::upper_bound(firsts_.begin(), firsts_.end(), index) - firsts_.begin()) - 1;
    const MarkedPage &p = *pages_[at];
    return Where{p.page, p.hits.bounds(index - firsts_[at])};
}

void SearchMarks::paint(int page, const PageGeometry &geometry, const QRect &exposed,
                        const OverlayPalette &palette, QPainter &painter) const
{
    const std::optional<size_t> at = slot(page);
    if (!at)
        return;
    const MarkedPage *marked_page = pages_[*at].get();
    const size_t first = firsts_[*at];
    // The current hit's number on this page, or none (past the page's hits).
    const size_t count = marked_page->hits.size();
    const size_t current =
        current_ && *current_ >= first && *current_ < first + count ? *current_ - first : count;
    QuadFill others(geometry, exposed, palette.search_hit);
    marked_page->for_each_in(geometry.page_rect(exposed), [&](size_t k) {
        if (k == current)
            return;
        for (const pdf::Quad &q : marked_page->hits.hit(k))
            others.add(q);
    });
    others.paint(painter);
    if (current < count) {
        QuadFill strong(geometry, exposed, palette.current_hit);
        for (const pdf::Quad &q : marked_page->hits.hit(current))
            strong.add(q);
        strong.paint(painter);
    }
}
