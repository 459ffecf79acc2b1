#pragma once

#include "protocol/geometry.h"
#include "view/page_overlay.h"

#include <QImage>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

// One page's hits as the marks keep them, made where the page was searched: its hits, and the
// order of their tops, so that a paint looks only at the hits it shows.
struct MarkedPage {
    int page = 0;
    pdf::PageHits hits;
    // Hits by the top of their bounds; empty when they already come in that order, as text
    // found in reading order mostly does.
    std::vector<int> by_top;
    // The tallest hit's height: a hit reaching into an area starts at most this far above it.
    float tallest = 0;
    // What all the hits cover together.
    pdf::Rect area;

    static MarkedPage make(int page, pdf::PageHits hits);
    // The hits whose bounds meet area, in no particular order.
    template <class F> void for_each_in(const pdf::Rect &area, F &&visit) const;
};

// Every hit of the last search, painted over the pages: all in one colour, the current one in a
// stronger one. Hits are numbered across the document in page order, as the search counts them.
class SearchMarks : public PageOverlay
{
  public:
    void clear();
    // Pages come in page order.
    void add_page(std::shared_ptr<const MarkedPage> page);
    size_t size() const { return total_; }
    void set_current(std::optional<size_t> index) { current_ = index; }
    std::optional<size_t> current() const { return current_; }
    // The page a hit is on and the rectangle that holds it; none for an index out of range.
    struct Where {
        int page;
        pdf::Rect bounds;
    };
    std::optional<Where> where(size_t index) const;

    void paint(int page, const PageGeometry &geometry, const QRect &exposed,
               const OverlayPalette &palette, QPainter &painter) const override;

  private:
    // A page with very many hits keeps its marks, the current hit among them, as a picture at
    // the geometry it is painted at, laid band by band as the view reaches them: a step from
    // hit to hit, which moves the view and changes only the current hit, then repaints mostly by
    // copying pixels instead of laying every hit in view again.
    struct Layer {
        std::shared_ptr<const MarkedPage> page;
        QTransform to_widget;
        qreal dpr = 0;
        QRgb color = 0;
        QRect device; // the picture's place among the widget's device pixels
        QImage image;
        std::vector<bool> laid; // by band of rows
    };
    // The page's picture at this geometry, laid where device reaches; none for a page with few
    // hits or one too large to keep.
    const Layer *layer_for(const std::shared_ptr<const MarkedPage> &page,
                           const PageGeometry &geometry, const QColor &color,
                           const QRect &device) const;
    void paint_layer(const Layer &layer, const MarkedPage &page, size_t current,
                     const PageGeometry &geometry, const QRect &exposed, const QRect &device,
                     QPainter &painter) const;
    mutable std::vector<Layer> layers_; // the last used first
    mutable QImage part_;
    // Where a page's hits stand in pages_.
    std::optional<size_t> slot(int page) const;
    std::vector<std::shared_ptr<const MarkedPage>> pages_;
    std::vector<size_t> firsts_; // the number of the first hit of each page
    size_t total_ = 0;
    std::optional<size_t> current_;
};

template <class F> void MarkedPage::for_each_in(const pdf::Rect &area, F &&visit) const
{
    const size_t n = hits.size();
    const auto hit_at = [&](size_t i) { return by_top.empty() ? i : size_t(by_top[i]); };
    // The first hit whose top is low enough to reach into the area.
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (hits.bounds(hit_at(mid)).y0 < area.y0 - tallest)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < n; ++i) {
        const size_t k = hit_at(i);
        const pdf::Rect b = hits.bounds(k);
        if (b.y0 > area.y1)
            break;
        if (b.x1 >= area.x0 && b.x0 <= area.x1 && b.y1 >= area.y0)
            visit(k);
    }
}
