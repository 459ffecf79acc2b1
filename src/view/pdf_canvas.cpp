#include "view/pdf_canvas.h"

#include "session/document_session.h"
#include "view/canvas_pointer.h"
#include "view/page_column.h"
#include "view/page_geometry.h"
#include "view/page_label.h"
#include "view/page_links.h"
#include "view/raster.h"
#include "view/render_policy.h"
#include "view/text_selection.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace
{

// The tallest column a document is given, so that every row is an int scroll position and
// arithmetic on rows near it cannot overflow.
constexpr double COLUMN_LIMIT = 1 << 30;

QString failure_text(const QString &reason)
{
    return QStringLiteral("페이지를 표시할 수 없습니다: %1").arg(reason);
}

} // namespace

// The canvas's vertical scroll bar. Its range is the whole column's, which the canvas sets: the
// scroll area would bound it by the height of the widget it scrolls, which spans only the view.
// A range the scroll area sets is replaced before the value is bounded by it.
class ColumnScrollBar : public QScrollBar
{
  public:
    ColumnScrollBar() : QScrollBar(Qt::Vertical) {}

    // The column's range, or none to leave the range to the scroll area (the empty-state card).
    void set_column_maximum(std::optional<int> maximum)
    {
        column_maximum_ = maximum;
        if (maximum)
            setRange(0, *maximum);
    }
    bool has_column() const { return column_maximum_.has_value(); }

  protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderRangeChange && column_maximum_ &&
            (minimum() != 0 || maximum() != *column_maximum_))
            setRange(0, *column_maximum_);
        QScrollBar::sliderChange(change);
    }

  private:
    std::optional<int> column_maximum_;
};

PdfCanvas::PdfCanvas(QWidget *parent) : QScrollArea(parent)
{
    column_bar_ = new ColumnScrollBar;
    setVerticalScrollBar(column_bar_);
    setWidgetResizable(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    container = new QWidget;
    layout = new PageColumn(container);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);
    setWidget(container);
    // setWidget makes the column paint the plain window colour; the theme's canvas colour,
    // painted by the viewport, is meant to show around the pages.
    container->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _sync_current_page(); });
    // Pages that scroll into view get their widgets in scrollContentsBy, which the scroll area
    // runs first, and are drawn by their paint events; far ones are let go.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { release_far_pages(); });
    links = new LinksNearView([this] { return document; });
    links->setParent(this);
    selection = new TextSelection(this);
    add_overlay(selection);
    pointer = new CanvasPointer(this);
}

PdfCanvas::~PdfCanvas()
{
    // The pointer watches the viewport, which is torn down with the scroll area's base: it goes
    // first, while the canvas it asks is still whole.
    delete pointer;
}

PdfCanvas *PdfCanvas::of(QWidget *child)
{
    for (QWidget *w = child; w; w = w->parentWidget()) {
        if (auto *canvas = qobject_cast<PdfCanvas *>(w))
            return canvas;
    }
    return nullptr;
}

void PdfCanvas::clear_pages()
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (auto *label = qobject_cast<PageLabel *>(w))
                drop_pixels(label);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    page_labels.clear();
    links->clear();
    layout->set_page_sizes({});
    column_built_ = false;
}

void PdfCanvas::set_document(DocumentSession *doc)
{
    document = doc;
    first_view_painted_ = !doc;
    if (doc)
        doc->hold_background(first_view_hold);
    selection->forget_document();
    current_page = 0;
    update_max_zoom();
    // The labels belong to the previous document: rebuild makes new ones.
    clear_pages();
    pending_place_.reset();
    history_.clear();
    // A newly shown document starts at its top.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    rebuild();
}

void PdfCanvas::replace_document(DocumentSession *doc)
{
    const int count = doc ? doc->page_count() : 0;
    if (!document || !column_built_ || count == 0) {
        set_document(doc);
        return;
    }
    // The reader's place, as the old column names it: the page and how far down it.
    ViewPlace place = pending_place_.value_or(place_at(QPoint(viewport()->width() / 2, 0)));
    if (place.down.page >= count)
        place.down = {count - 1, 0, 0};
    document = doc;
    first_view_painted_ = false;
    doc->hold_background(first_view_hold);
    selection->forget_document();
    links->clear();
    for (PageLabel *label : QList<PageLabel *>(page_labels)) {
        if (label->page_index >= count) {
            page_labels.removeOne(label);
            remove_label(label);
        }
    }
    // The pages kept are near the view as before: their links are the new version's.
    for (const PageLabel *label : std::as_const(page_labels))
        links->page_near(label->page_index);
    current_page = std::min(current_page, count - 1);
    pending_place_ = place;
    update_max_zoom();
    zoom = std::clamp(zoom, 0.25, std::max(0.25, max_zoom_));
    relayout(page_sizes(), Redraw::scaled);
}

void PdfCanvas::update_max_zoom()
{
    max_zoom_ = 5.0;
    if (!document)
        return;
    // The column grows with the zoom; whichever way the pages are turned, it must stay within
    // its limit, and each page (a widget, as wide as the column's widget may be) within what a
    // widget can be.
    const int count = document->page_count();
    double longest_sides = 0;
    double longest_side = 0;
    for (int i = 0; i < count; ++i) {
        const pdf::Rect b = document->page_bounds(i).value_or(FALLBACK_BOUNDS);
        const double side = std::max(b.width(), b.height()) * RENDER_SCALE;
        longest_sides += side;
        longest_side = std::max(longest_side, side);
    }
    // Margins, spacing, and a pixel a page for rounding each page up.
    const double fixed = 44.0 + 18.0 * std::max(count - 1, 0) + count;
    if (longest_sides > 0)
        max_zoom_ = std::min(
            {5.0, (COLUMN_LIMIT - fixed) / longest_sides, (QWIDGETSIZE_MAX - 46.0) / longest_side});
}

// A page shown as a page that turned out not to be one the file holds.
bool PdfCanvas::newly_missing(const PageLabel *label) const
{
    return label->failure.isEmpty() && !document->page_bounds(label->page_index);
}

void PdfCanvas::page_sizes_read(int from, int to)
{
    if (!document || !column_built_ || document->page_count() == 0)
        return;
    update_max_zoom();
    zoom = std::clamp(zoom, 0.25, std::max(0.25, max_zoom_));
    std::vector<QSize> sizes = page_sizes();
    // Most documents repeat one size, so that what was taken for a page is what it is.
    const bool missing = std::any_of(page_labels.begin(), page_labels.end(), [&](PageLabel *l) {
        return l->page_index >= from && l->page_index < to && newly_missing(l);
    });
    if (sizes == layout->page_sizes() && !missing)
        return;
    relayout(std::move(sizes), Redraw::resized);
}

void PdfCanvas::set_zoom(double factor)
{
    const double clamped = std::clamp(factor, 0.25, std::max(0.25, max_zoom()));
    // The same zoom again (a newly opened document is set to 100 %) changes nothing.
    if (clamped == zoom && column_built_)
        return;
    zoom = clamped;
    rebuild(true);
    emit view_scaled();
}

void PdfCanvas::rotate(int degrees)
{
    rotation = ((rotation + degrees) % 360 + 360) % 360;
    rebuild(true);
    emit view_scaled();
}

void PdfCanvas::rebuild(bool keep_position)
{
    if (!document || document->page_count() == 0) {
        clear_pages();
        column_bar_->set_column_maximum(std::nullopt);
        layout->addWidget(document ? build_no_pages_note() : build_empty_card());
        return;
    }
    if (!column_built_) {
        clear_pages();
        keep_position = false;
    }
    relayout(page_sizes(), keep_position ? Redraw::scaled : Redraw::all);
}

void PdfCanvas::relayout(std::vector<QSize> sizes, Redraw redraw)
{
    // Taken before the pages change size. Rebuilds before the restore (a slider dragged, a
    // fast wheel) keep the place the first one took: the scroll value meanwhile is stale.
    const bool keep_position = redraw != Redraw::all;
    if (keep_position && !pending_place_)
        pending_place_ = place_at(zoom_point_.value_or(QPoint(viewport()->width() / 2, 0)));
    // Every page's place follows from the sizes alone; only the pages near the view have
    // widgets, and a new zoom or rotation resizes those rather than making them again.
    layout->set_page_sizes(std::move(sizes));
    // After a zoom the pages show their old pixels scaled until the new ones arrive; after a
    // turn those would stand the wrong way. A page whose size was only taken from its
    // neighbour's keeps nothing of what it showed.
    const bool same_turn = rotation == drawn_rotation_;
    drawn_rotation_ = rotation;
    for (PageLabel *label : std::as_const(page_labels)) {
        if (redraw == Redraw::resized &&
            label->size() == layout->page_rect(label->page_index).size() && !newly_missing(label))
            continue;
        drop_pixels(label, same_turn && redraw == Redraw::scaled);
        label->failure.clear();
        _render_page(label);
        label->update(); // drawn again even when its size stays
    }
    if (!column_built_) {
        layout->addStretch(1);
        column_built_ = true;
    }
    // Settle the new geometry now, so that going to a page right after this call scrolls to
    // where the page really is.
    fit_column_to_view();
    // The column's new width reaches the scroll area in a request that laying out the column
    // posts: two rounds.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    fit_column_to_view();
    if (keep_position)
        QTimer::singleShot(0, this, [this] { restore_place(); });
}

PdfCanvas::ViewPlace PdfCanvas::place_at(QPoint at) const
{
    const int width = std::max(container->width(), 1);
    return {layout->anchor_of(qint64(verticalScrollBar()->value()) + at.y()),
            double(horizontalScrollBar()->value() + at.x()) / width, at};
}

void PdfCanvas::restore_place()
{
    if (!pending_place_)
        return;
    const ViewPlace place = *pending_place_;
    // The bars bound both values to their ranges. The current page is the one the reader had:
    // choosing it again by the nearest top edge could name its neighbour.
    const qint64 row = layout->row_of(place.down) - place.at.y();
    verticalScrollBar()->setValue(int(std::clamp<qint64>(row, 0, INT_MAX)));
    horizontalScrollBar()->setValue(int(std::lround(place.across * container->width())) -
                                    place.at.x());
    pending_place_.reset();
    // The pages painted meanwhile asked for nothing.
    for (PageLabel *label : std::as_const(page_labels))
        label->update();
}

double PdfCanvas::max_zoom() const
{
    return document ? max_zoom_ : 5.0;
}

std::vector<QSize> PdfCanvas::page_sizes() const
{
    const int count = document->page_count();
    const auto scale = static_cast<float>(zoom * RENDER_SCALE);
    std::vector<QSize> sizes;
    sizes.reserve(count);
    // Pages mostly come in runs of one shape: each run is measured once.
    std::optional<pdf::Rect> previous;
    for (int i = 0; i < count; ++i) {
        const pdf::Rect bounds = document->page_bounds(i).value_or(FALLBACK_BOUNDS);
        if (previous && *previous == bounds) {
            sizes.push_back(sizes.back());
            continue;
        }
        const pdf::IRect box = pdf::raster_box(bounds, scale, rotation);
        sizes.emplace_back(box.width(), box.height());
        previous = bounds;
    }
    return sizes;
}

PageLabel *PdfCanvas::label_for(int page) const
{
    if (page_labels.isEmpty())
        return nullptr;
    const qsizetype at = page - page_labels.first()->page_index;
    return at >= 0 && at < page_labels.size() ? page_labels[at] : nullptr;
}

void PdfCanvas::place_labels_near_view()
{
    if (!document || !column_built_)
        return;
    // Widgets exist only for pages within a viewport's height of the view: each costs Qt
    // kilobytes and time on every change of the column, so both follow the view, not the
    // page count.
    const int value = verticalScrollBar()->value();
    const int margin = viewport()->height();
    const auto [from, to] = layout->pages_between(value - margin, value + 2 * margin);
    if (!page_labels.isEmpty() && page_labels.first()->page_index == from &&
        page_labels.last()->page_index == to - 1)
        return;
    layout->set_placing_by_hand(true);
    QList<PageLabel *> kept;
    for (PageLabel *label : std::as_const(page_labels)) {
        if (label->page_index >= from && label->page_index < to)
            kept.append(label);
        else
            remove_label(label);
    }
    QList<PageLabel *> labels;
    labels.reserve(std::max(to - from, 0));
    qsizetype next_kept = 0;
    for (int i = from; i < to; ++i) {
        if (next_kept < kept.size() && kept[next_kept]->page_index == i) {
            labels.append(kept[next_kept++]);
            continue;
        }
        auto *label = new PageLabel(i);
        layout->insertWidget(static_cast<int>(labels.size()), label);
        labels.append(label);
        _render_page(label);
        label->setGeometry(layout->placed_rect(i));
        label->show();
        links->page_near(i);
    }
    layout->set_placing_by_hand(false);
    page_labels = labels;
}

void PdfCanvas::remove_label(PageLabel *label)
{
    layout->removeWidget(label);
    links->page_gone(label->page_index);
    drop_pixels(label);
    label->hide();
    label->deleteLater();
}

void PdfCanvas::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fit_column_to_view();
}

bool PdfCanvas::event(QEvent *event)
{
    const bool handled = QScrollArea::event(event);
    // The scroll area fits its widget and scroll bars to each other on these.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange)
        fit_column_to_view();
    return handled;
}

bool PdfCanvas::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == container && event->type() == QEvent::Resize)
        fit_column_to_view();
    return handled;
}

void PdfCanvas::scrollContentsBy(int dx, int dy)
{
    if (!column_bar_->has_column()) {
        QScrollArea::scrollContentsBy(dx, dy);
        return;
    }
    // Sideways the scroll area moves the widget as usual; up and down the widget stays and
    // the pages move in it.
    if (dx != 0)
        QScrollArea::scrollContentsBy(dx, dy);
    fit_column_to_view();
}

// With a document, the widget the column lays out spans the view and stands at its top; the
// vertical scroll bar ranges over the whole column, and its value is the column's row at the
// view's top.
void PdfCanvas::fit_column_to_view()
{
    // The scroll area sizes its widget as if no vertical bar were needed when the widget fits
    // the view, as the view-high widget always does: a bar the column needs is kept on, so the
    // widget is sized for the narrower view beside it.
    const auto show_bar = [this](bool always) {
        const Qt::ScrollBarPolicy policy = always ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
    };
    if (!document || !column_built_) {
        column_bar_->set_column_maximum(std::nullopt);
        show_bar(false);
        return;
    }
    const qint64 range = std::max<qint64>(0, layout->column_height() - viewport()->height());
    column_bar_->set_column_maximum(static_cast<int>(std::min<qint64>(range, INT_MAX)));
    show_bar(range > 0);
    if (container->y() != 0)
        container->move(container->x(), 0);
    layout->set_view_top(verticalScrollBar()->value());
    place_labels_near_view();
}

void PdfCanvas::_render_page(PageLabel *label)
{
    if (!document->page_bounds(label->page_index))
        label->failure = failure_text(QStringLiteral("페이지 정보를 읽을 수 없습니다"));
    label->set_page_size(layout->page_rect(label->page_index).size());
}

void PdfCanvas::paint_page(PageLabel *label, QPainter &painter, const QRect &exposed)
{
    if (!document || label->page_index >= document->page_count())
        return;
    // The window's first paint comes as it is shown, often once page 1 is drawn but before
    // the event queue hands it over; taken now, it is in that first frame.
    take_drawn_areas(label);
    if (label->failure.isEmpty()) {
        request_missing(label, exposed);
        // What is not drawn yet is the page's white, or its picture at the zoom before.
        QRegion missing(exposed);
        for (const auto &t : label->tiles)
            missing -= t.logical.toAlignedRect();
        if (!missing.isEmpty()) {
            painter.save();
            painter.setClipRegion(missing, Qt::IntersectClip);
            painter.fillRect(exposed, Qt::white);
            if (!label->stale.empty() && !label->stale_size.isEmpty()) {
                const qreal sx = qreal(label->width()) / label->stale_size.width();
                const qreal sy = qreal(label->height()) / label->stale_size.height();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                for (const auto &t : label->stale)
                    painter.drawPixmap(QRectF(t.logical.x() * sx, t.logical.y() * sy,
                                              t.logical.width() * sx, t.logical.height() * sy),
                                       t.pixmap, QRectF(t.pixmap.rect()));
            }
            painter.restore();
        }
        for (const auto &t : label->tiles)
            painter.drawPixmap(t.logical.topLeft(), t.pixmap);
        if (!overlays_.empty()) {
            const PageGeometry geometry = page_geometry(label->page_index);
            const OverlayPalette palette = overlay_palette();
            for (const PageOverlay *overlay : overlays_)
                overlay->paint(label->page_index, geometry, exposed, palette, painter);
        }
    }
    if (!label->failure.isEmpty()) {
        painter.fillRect(label->rect(), Qt::white);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(label->rect().adjusted(12, 12, -12, -12),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label->failure);
    }
    // On two cores the background's work would take turns with the first view's drawing and
    // painting; it goes on once a page in view is painted whole (or cannot be), after the
    // frame it is in is sent.
    if (!first_view_painted_ && label->pending.empty() &&
        (!label->tiles.empty() || !label->failure.isEmpty())) {
        first_view_painted_ = true;
        QTimer::singleShot(0, this, [this, doc = document] {
            if (document == doc)
                document->release_background();
        });
    }
    release_far_pages();
}

void PdfCanvas::request_missing(PageLabel *label, const QRect &exposed)
{
    // While the view is about to move back to the reader's place, what it shows now is not
    // asked for: the restore repaints the view.
    if (pending_place_ || !label->failure.isEmpty())
        return;
    const qreal dpr = label->devicePixelRatioF();
    const float scale = static_cast<float>(zoom * RENDER_SCALE * dpr);
    const auto bounds = document->page_bounds(label->page_index);
    const pdf::IRect b = pdf::raster_box(*bounds, scale, rotation);
    const QRect box(b.x0, b.y0, b.width(), b.height());
    const QRect device_exposed(static_cast<int>(std::floor(exposed.x() * dpr)),
                               static_cast<int>(std::floor(exposed.y() * dpr)),
                               static_cast<int>(std::ceil(exposed.width() * dpr)) + 1,
                               static_cast<int>(std::ceil(exposed.height() * dpr)) + 1);
    std::vector<QRect> held;
    for (const auto &t : label->tiles)
        held.push_back(t.device);
    for (const auto &p : label->pending)
        held.push_back(p.device);
    for (const QRect &want : render_policy::areas_to_draw(box.size(), device_exposed, held))
        request_area(label, want, box, scale, dpr);
}

void PdfCanvas::request_in_view()
{
    if (!document)
        return;
    for (PageLabel *label : std::as_const(page_labels)) {
        // What its paint event will expose.
        const QRect seen = label->visibleRegion().boundingRect();
        if (!seen.isEmpty())
            request_missing(label, seen);
    }
}

void PdfCanvas::request_area(PageLabel *label, const QRect &want, const QRect &box, float scale,
                             qreal dpr)
{
    const pdf::IRect clip{box.x() + want.left(), box.y() + want.top(), box.x() + want.right() + 1,
                          box.y() + want.bottom() + 1};
    const Job<QImage> job = document->draw_area(label->page_index, scale, rotation, clip);
    label->pending.push_back({want, job});
    // The label is the job's context and holds it: a page that leaves the column takes its
    // callback along and cancels the drawing.
    job.when_done(label,
                  [this, label, dpr](const Job<QImage> &done) { take_area(label, done, dpr); });
}

void PdfCanvas::take_drawn_areas(PageLabel *label)
{
    std::vector<Job<QImage>> drawn;
    for (const auto &p : label->pending) {
        if (p.job.done())
            drawn.push_back(p.job);
    }
    // Each is taken once: the hand-over finds it no longer pending.
    for (const auto &job : drawn)
        take_area(label, job, label->devicePixelRatioF());
}

void PdfCanvas::take_area(PageLabel *label, const Job<QImage> &job, qreal dpr)
{
    // Only an area the page still waits for is taken: one asked for at another zoom, turn or
    // document was cancelled and forgotten when they changed.
    const auto it = std::find_if(label->pending.begin(), label->pending.end(),
                                 [&](const PageLabel::Pending &p) { return p.job.same(job); });
    if (it == label->pending.end())
        return;
    const QRect want = it->device;
    label->pending.erase(it);
    if (job.failed()) {
        // A page of a file changed on disk waits, blank or as it was, for the file's new
        // version rather than show a failure.
        if (job.cancelled() || document->file_changed())
            return;
        drop_pixels(label);
        label->failure = failure_text(job.error());
        label->update();
        return;
    }
    QPixmap pix = QPixmap::fromImage(job.value());
    if (pix.isNull()) {
        drop_pixels(label);
        label->failure = failure_text(QStringLiteral("not enough memory for the page"));
        label->update();
        return;
    }
    pix.setDevicePixelRatio(dpr);
    const QRectF logical(want.x() / dpr, want.y() / dpr, want.width() / dpr, want.height() / dpr);
    label->tiles.push_back({want, logical, pix});
    // The old zoom's picture is let go once the new one is complete.
    if (label->pending.empty() && !label->stale.empty()) {
        label->stale.clear();
        label->update();
    } else {
        label->update(logical.toAlignedRect());
    }
}

qint64 PdfCanvas::pixel_bytes() const
{
    qint64 bytes = 0;
    for (const PageLabel *label : page_labels)
        bytes += label->tile_bytes();
    return bytes;
}

int PdfCanvas::pending_tiles() const
{
    int count = 0;
    for (const PageLabel *label : page_labels)
        count += static_cast<int>(label->pending.size());
    return count;
}

void PdfCanvas::drop_pixels(PageLabel *label, bool keep_as_stale)
{
    for (const auto &p : label->pending)
        p.job.cancel();
    label->pending.clear();
    if (keep_as_stale && !label->tiles.empty()) {
        label->stale = std::move(label->tiles);
        label->stale_size = label->size();
    } else if (!keep_as_stale) {
        label->stale.clear();
    }
    label->tiles.clear();
}

void PdfCanvas::release_far_pages()
{
    // Tiles of the column's visible area, as this scroll position shows it.
    const QRect view(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                     viewport()->width(), viewport()->height());
    struct Place {
        PageLabel *label;
        size_t tile;
    };
    std::vector<Place> places;
    std::vector<render_policy::Held> held;
    for (PageLabel *label : page_labels) {
        // Areas asked for on the way past are not waited for once the view has left them.
        const QPoint page_at = layout->page_rect(label->page_index).topLeft();
        const auto gone = [&](const PageLabel::Pending &p) {
            const QRect area = QRectF(p.device.x() / label->devicePixelRatioF(),
                                      p.device.y() / label->devicePixelRatioF(),
                                      p.device.width() / label->devicePixelRatioF(),
                                      p.device.height() / label->devicePixelRatioF())
                                   .toAlignedRect()
                                   .translated(page_at);
            if (render_policy::distance_to_view(area, view) <= view.height())
                return false;
            p.job.cancel();
            return true;
        };
        label->pending.erase(std::remove_if(label->pending.begin(), label->pending.end(), gone),
                             label->pending.end());
        for (size_t t = 0; t < label->tiles.size(); ++t) {
            const QRect area = label->tiles[t].logical.toAlignedRect().translated(
                layout->page_rect(label->page_index).topLeft());
            held.push_back({static_cast<int>(places.size()), label->tiles[t].bytes(),
                            render_policy::distance_to_view(area, view)});
            places.push_back({label, t});
        }
    }
    std::vector<int> order = render_policy::eviction_order(
        held, pixel_bytes(), render_policy::PIXEL_BUDGET_BYTES, view.height());
    if (order.empty())
        return;
    // Erase from the back of each label's list so the remaining indices stay valid.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return places[a].label != places[b].label ? places[a].label < places[b].label
                                                  : places[a].tile > places[b].tile;
    });
    for (int i : order) {
        auto &tiles = places[i].label->tiles;
        tiles.erase(tiles.begin() + static_cast<std::ptrdiff_t>(places[i].tile));
    }
}

QWidget *PdfCanvas::build_no_pages_note()
{
    // An open document without pages says so, rather than leaving a blank view.
    auto *note = new QLabel(QStringLiteral("이 문서에는 페이지가 없습니다."));
    note->setObjectName(QStringLiteral("emptyDesc"));
    note->setAlignment(Qt::AlignCenter);
    return note;
}

QWidget *PdfCanvas::build_empty_card()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("emptyCard"));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(48, 48, 48, 48);
    box->setSpacing(12);

    auto *icon = new QLabel(QStringLiteral("↑"));
    icon->setObjectName(QStringLiteral("emptyUploadIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(72, 72);

    auto *title = new QLabel(QStringLiteral("PDF 파일을 여기에 끌어놓으세요"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);

    auto *desc =
        new QLabel(QStringLiteral("왼쪽의 PDF 열기 버튼을 눌러 문서를 선택할 수도 있습니다."));
    desc->setObjectName(QStringLiteral("emptyDesc"));
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);

    auto *hint = new QLabel(QStringLiteral("지원 형식  ·  PDF"));
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setAlignment(Qt::AlignCenter);

    box->addStretch();
    box->addWidget(icon, 0, Qt::AlignHCenter);
    box->addWidget(title);
    box->addWidget(desc);
    box->addSpacing(4);
    box->addWidget(hint);
    box->addStretch();
    return card;
}
