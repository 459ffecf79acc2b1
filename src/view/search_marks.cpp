/*
 * Stores search hits page by page and paints them. add_page() gives each page the running total as
 * the number of its first hit, so pages_ and firsts_ run in parallel and where() can find a hit by
 * binary search. paint() lays the hits in view directly, or has layer_for() supply a kept picture
 * that paint_layer() copies without the current hit; the current hit is then painted on its own.
 * The kept pictures and the copy buffer change inside const methods, so two paints of one object
 * must not run at once.
 */
#include "view/search_marks.h"

#include "view/page_geometry.h"
#include "view/quad_fill.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

MarkedPage MarkedPage::make(int page, pdf::PageHits hits)
{
    MarkedPage marked{page, std::move(hits), {}, 0, {}};
    const size_t n = marked.hits.size();
    bool in_order = true;
    float top = 0;
    for (size_t k = 0; k < n; ++k) {
        const pdf::Rect b = marked.hits.bounds(k);
        marked.tallest = std::max(marked.tallest, b.height());
        // The first hit sets the area; joining it to an empty rectangle would stretch it to the
        // page's origin.
        marked.area = k == 0 ? b
                             : pdf::Rect{std::min(marked.area.x0, b.x0), std::min(marked.area.y0, b.y0),
                                         std::max(marked.area.x1, b.x1), std::max(marked.area.y1, b.y1)};
        in_order = in_order && (k == 0 || b.y0 >= top);
        top = b.y0;
    }
    // Tops 10, 30, 20 give by_top 0, 2, 1. for_each_in() searches by halves and stops at the first
    // top below its area, so it needs this order.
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
    layers_.clear();
    firsts_.clear();
    total_ = 0;
    current_.reset();
}

void SearchMarks::add_page(std::shared_ptr<const MarkedPage> page)
{
    // Leaving out empty pages keeps firsts_ strictly rising.
    if (!page || page->hits.empty())
        return;
    firsts_.push_back(total_);
    total_ += page->hits.size();
    pages_.push_back(std::move(page));
}

std::optional<size_t> SearchMarks::slot(int page) const
{
    // The search by halves holds only while pages were added in rising order.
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
    // With firsts_ 0, 4, 9, index 6 finds the 9 at position 2 and steps back to 1, where it is hit
    // 2 of that page. firsts_ starts at 0, so the step back cannot pass the front.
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
    const QRect device = QuadFill::device_area(exposed, geometry.dpr());
    if (const Layer *layer = layer_for(pages_[*at], geometry, palette.search_hit, device)) {
        paint_layer(*layer, *marked_page, current, geometry, exposed, device, painter);
    } else {
        QuadFill others(geometry, exposed, palette.search_hit);
        marked_page->for_each_in(geometry.page_rect(exposed), [&](size_t k) {
            // Left out here so that the stronger colour is not blended over the ordinary one.
            if (k == current)
                return;
            for (const pdf::Quad &q : marked_page->hits.hit(k))
                others.add(q);
        });
        others.paint(painter);
    }
    if (current < count) {
        QuadFill strong(geometry, exposed, palette.current_hit);
        for (const pdf::Quad &q : marked_page->hits.hit(current))
            strong.add(q);
        strong.paint(painter);
    }
}

namespace
{

// Below this many hits a page's marks are laid anew at each paint in well under a millisecond.
constexpr size_t MANY_HITS = 20000;
// The largest picture of a page's marks kept, in device pixels (16 MB).
constexpr qint64 LAYER_PIXELS = qint64(1) << 22;
constexpr size_t LAYERS_KEPT = 2;
// The height of the bands a picture is laid by, in device pixels.
constexpr int BAND = 64;

} // namespace

const SearchMarks::Layer *SearchMarks::layer_for(const std::shared_ptr<const MarkedPage> &page,
                                                 const PageGeometry &geometry,
                                                 const QColor &color, const QRect &device) const
{
    if (page->hits.size() < MANY_HITS || !color.isValid())
        return nullptr;
    const QRgb rgba = color.rgba();
    // Pages are compared by pointer, so a new search's page does not match an old picture even
    // with the same number. The layer shares ownership, so the address cannot be reused meanwhile.
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const Layer &l) {
        return l.page == page && l.to_widget == geometry.to_widget() && l.dpr == geometry.dpr() &&
               l.color == rgba;
    });
    if (it != layers_.end()) {
        // Moves the found layer to the front and keeps the order of the others, so the one dropped
        // at the back is the longest unused.
        std::rotate(layers_.begin(), it, it + 1);
    } else {
        const QRect logical =
            geometry.widget_rect(page->area).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QRect area = QuadFill::device_area(logical, geometry.dpr());
        // 2048 by 2048 pixels is exactly the limit and still kept; beyond it paint() lays the hits
        // directly.
        if (qint64(area.width()) * area.height() > LAYER_PIXELS)
            return nullptr;
        Layer layer{page, geometry.to_widget(), geometry.dpr(), rgba, area,
                    QImage(area.size(), QImage::Format_ARGB32_Premultiplied), {}};
        if (layer.image.isNull())
            return nullptr;
        layer.image.fill(Qt::transparent);
        // Rounded up so that a last, shorter band counts: 130 rows make 3 bands.
        layer.laid.assign(size_t((area.height() + BAND - 1) / BAND), false);
        layers_.insert(layers_.begin(), std::move(layer));
        if (layers_.size() > LAYERS_KEPT)
            layers_.pop_back();
    }
    Layer &layer = layers_.front();
    // From here on rows count from the picture's top, as the bands do: rows 100 to 200 touch bands
    // 1 to 3.
    const QRect wanted = (device & layer.device).translated(-layer.device.topLeft());
    if (wanted.isEmpty())
        return &layer;
    for (int band = wanted.top() / BAND; band <= wanted.bottom() / BAND; ++band) {
        if (layer.laid[size_t(band)])
            continue;
        layer.laid[size_t(band)] = true;
        const QRect pixels =
            QRect(layer.device.left(), layer.device.top() + band * BAND, layer.device.width(), BAND) &
            layer.device;
        // The hits that reach a pixel of the band, with a pixel to spare for rounding.
        const QRectF reach = QRectF(pixels).adjusted(-1, -1, 1, 1);
        // The fill covers only the band, while the origin is that of the whole picture: a hit
        // across two bands is laid in part by each.
        QuadFill fill(geometry, QuadFill::DevicePixels{pixels}, color);
        fill.lay_into(layer.image, layer.device.topLeft());
        // page_rect() is given widget units here, so the device pixels are divided by the ratio.
        page->for_each_in(geometry.page_rect(QRectF(reach.topLeft() / geometry.dpr(),
                                                    reach.size() / geometry.dpr())),
                          [&](size_t k) {
                              for (const pdf::Quad &q : page->hits.hit(k))
                                  fill.add(q);
                          });
        fill.finish();
    }
    // Points into layers_, so it holds only until the next call, which may reorder or replace the
    // entries.
    return &layer;
}

void SearchMarks::paint_layer(const Layer &layer, const MarkedPage &page, size_t current,
                              const PageGeometry &geometry, const QRect &exposed,
                              const QRect &device, QPainter &painter) const
{
    const qreal dpr = geometry.dpr();
    // The exposed part of the picture, in a buffer kept from paint to paint: fresh memory costs
    // more to touch than to copy into.
    if (part_.size() != device.size())
        part_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    if (part_.isNull())
        return;
    part_.setDevicePixelRatio(dpr);
    // The buffer still holds the last paint, and the copy below fills only the part the picture
    // covers.
    part_.fill(Qt::transparent);
    // Both rectangles count in the widget's device pixels; subtracting each one's own corner below
    // gives the place in its image.
    const QRect from = device & layer.device;
    for (int y = from.top(); y <= from.bottom(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(
                             layer.image.constScanLine(y - layer.device.top())) +
                         (from.left() - layer.device.left());
        auto *out = reinterpret_cast<QRgb *>(part_.scanLine(y - device.top())) +
                    (from.left() - device.left());
        std::copy(in, in + from.width(), out);
    }
    if (current < page.hits.size()) {
        // The current hit is taken out of the picture and painted in its own colour alone.
        QPainter on_part(&part_);
        // DestinationOut removes what lies under the source in proportion to its alpha, so the
        // cut's opaque black empties the hit's pixels; its hue plays no part.
        on_part.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // part_ carries the ratio, so its painter counts in widget units, and the shift puts the
        // widget's coordinates onto the buffer.
        on_part.translate(-QPointF(device.topLeft()) / dpr);
        QuadFill cut(geometry, exposed, QColor(0, 0, 0));
        for (const pdf::Quad &q : page.hits.hit(current))
            cut.add(q);
        cut.paint(on_part);
    }
    painter.drawImage(QPointF(device.topLeft()) / dpr, part_);
}
