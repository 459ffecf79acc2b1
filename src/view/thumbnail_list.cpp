#include "view/thumbnail_list.h"

#include "session/document_session.h"
#include "view/raster.h"
#include "view/render_policy.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QIconEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>

// A row's image: the real thumbnail once drawn, and the size it has (or will have).
struct ThumbnailImage {
    QSize size;
    QPixmap pixmap;
    // The thumbnail as last painted in each icon mode, fitted to its box: a row repainted (its
    // selection following the current page, the strip scrolling) copies these pixels instead of
    // scaling and tinting the thumbnail again.
    std::array<QPixmap, 4> fitted;

    void set(const QPixmap &drawn)
    {
        pixmap = drawn;
        fitted = {};
    }
};

namespace
{

// A size shrunk, keeping its shape, until it fits the box; one that fits stays as it is.
QSize fit_into(QSize size, const QSize &box)
{
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box, Qt::KeepAspectRatio);
    return size;
}

// The icon of a row. It is fitted into the requested box, scaled smoothly and given the style's
// look for the disabled state, as the toolkit does with a pixmap icon; until the thumbnail is
// drawn it is a white page of the same size that holds no pixels. A selected row shows its page
// as it is: the theme's border marks the selection, and the style's tint would hide the page.
class ThumbnailIcon : public QIconEngine
{
  public:
    explicit ThumbnailIcon(std::shared_ptr<ThumbnailImage> image) : image_(std::move(image)) {}

    QSize actualSize(const QSize &box, QIcon::Mode, QIcon::State) override
    {
        return fit_into(image_->size, box);
    }
    QPixmap pixmap(const QSize &box, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize size = actualSize(box, mode, state);
        if (size.isEmpty())
            return {};
        return look(size, shown(mode));
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        mode = shown(mode);
        if (mode == QIcon::Normal && image_->pixmap.isNull()) {
            painter->fillRect(rect, Qt::white);
            return;
        }
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap &kept = image_->fitted[static_cast<size_t>(mode)];
        const QSize size = rect.size() * ratio;
        if (kept.size() != size) {
            kept = look(size, mode);
            kept.setDevicePixelRatio(ratio);
        }
        painter->drawPixmap(rect, kept);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {image_->size}; }
    bool isNull() override { return image_->size.isEmpty(); }
    QIconEngine *clone() const override { return new ThumbnailIcon(image_); }
    QString key() const override { return QStringLiteral("ThumbnailIcon"); }

  private:
    // Only a disabled icon looks different.
    static QIcon::Mode shown(QIcon::Mode mode)
    {
        return mode == QIcon::Disabled ? QIcon::Disabled : QIcon::Normal;
    }
    // The thumbnail, or until it is drawn a white page of its size.
    QPixmap source() const
    {
        if (!image_->pixmap.isNull())
            return image_->pixmap;
        QPixmap white(image_->size);
        white.fill(Qt::white);
        return white;
    }
    // The thumbnail (or its white page) at size, in the look of mode.
    QPixmap look(const QSize &size, QIcon::Mode mode) const
    {
        QPixmap pix = source();
        if (pix.size() != size)
            pix = pix.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return styled(pix, mode);
    }
    // The style's look for the disabled state, as it gives a pixmap icon.
    static QPixmap styled(const QPixmap &pix, QIcon::Mode mode)
    {
        if (mode == QIcon::Normal)
            return pix;
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        const QPixmap look = QApplication::style()->generatedIconPixmap(mode, pix, &option);
        return look.isNull() ? pix : look;
    }

    std::shared_ptr<ThumbnailImage> image_;
};

// Every row is one box across the strip: the icon size whatever the page's shape, the caption
// under it, both centred by the style. Rows of one size are also what lets the view place them
// without measuring each.
class ThumbnailDelegate : public QStyledItemDelegate
{
  public:
    explicit ThumbnailDelegate(QListView *view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {view_->viewport()->width(), QStyledItemDelegate::sizeHint(option, index).height()};
    }

    // The view narrows the box it paints a row in by the spacing on both sides, which the grid
    // already keeps between rows; the row is painted in its whole box instead.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem whole = option;
        whole.rect = view_->visualRect(index);
        QStyledItemDelegate::paint(painter, whole, index);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationSize = view_->iconSize();
    }

  private:
    QListView *view_;
};

float thumbnail_scale(const pdf::Rect &bounds)
{
    const double longest = std::max(bounds.width(), bounds.height()) * ThumbnailList::THUMB_SCALE;
    if (!(longest > ThumbnailList::MAX_THUMB_SIDE))
        return static_cast<float>(ThumbnailList::THUMB_SCALE);
    return static_cast<float>(ThumbnailList::THUMB_SCALE * ThumbnailList::MAX_THUMB_SIDE / longest);
}

} // namespace

// The strip's rows: one a page, numbered under their icons. A row holds nothing of its own; what
// it shows is asked of the strip when the view paints it.
class ThumbnailModel : public QAbstractListModel
{
  public:
    explicit ThumbnailModel(ThumbnailList *list) : QAbstractListModel(list), list_(list) {}

    // The strip's state changes between the two, while the view holds no row of either count.
    void begin_reset() { beginResetModel(); }
    void end_reset(int rows)
    {
        rows_ = rows;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : rows_;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows_)
            return {};
        const int row = index.row();
        switch (role) {
        case Qt::DisplayRole:
            return QString::number(row + 1);
        case Qt::TextAlignmentRole:
            return int(Qt::AlignHCenter);
        case Qt::DecorationRole:
            return list_->row_icon(row);
        case Qt::UserRole:
            return row;
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    }

  private:
    ThumbnailList *list_;
    int rows_ = 0;
};

ThumbnailList::ThumbnailList() : model_(new ThumbnailModel(this))
{
    setObjectName(QStringLiteral("thumbnailList"));
    setModel(model_);
    // One column of whole thumbnails, each with its page number centred under it: the list
    // mode's caption beside the image would not fit the strip's width. Static movement keeps
    // the icon mode from moving items about on a drag. Both settings also set dragging, so
    // they come before it.
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new ThumbnailDelegate(this));
    setIconSize(QSize(94, 122));
    setSpacing(10);
    setMinimumWidth(128);
    setMaximumWidth(136);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Every row is the same box (the icon size and a caption), so the view need not measure
    // each one to place it.
    setUniformItemSizes(true);
    run_drag = [](QDrag *drag, Qt::DropActions actions) { return drag->exec(actions); };
}

void ThumbnailList::load_document(DocumentSession *doc, const std::optional<QString> &path)
{
    cancel_drawing();
    model_->begin_reset();
    rows_.clear();
    held_.clear();
    pixel_bytes_ = 0;
    document = doc;
    source_path = path;
    model_->end_reset(doc ? doc->page_count() : 0);
    fit_grid();
}

ThumbnailList::Row &ThumbnailList::row_at(int row)
{
    const auto [it, made] = rows_.try_emplace(row);
    Row &r = it->second;
    if (made) {
        r.image = std::make_shared<ThumbnailImage>();
        r.icon = QIcon(new ThumbnailIcon(r.image));
        shape_row(row, r);
    }
    return r;
}

bool ThumbnailList::shape_row(int row, Row &r)
{
    // A strip whose document is going away may still paint its rows once.
    const pdf::Rect bounds =
        document ? document->page_bounds(row).value_or(FALLBACK_BOUNDS) : FALLBACK_BOUNDS;
    const float scale = thumbnail_scale(bounds);
    const pdf::IRect box = pdf::raster_box(bounds, scale, 0);
    const QSize size(box.width(), box.height());
    if (scale == r.scale && size == r.image->size)
        return false;
    r.scale = scale;
    r.image->size = size;
    return true;
}

void ThumbnailList::page_sizes_read(int from, int to)
{
    if (!document)
        return;
    // Rows not made yet take their shape from the real size when they are.
    for (auto it = rows_.lower_bound(std::max(from, 0)); it != rows_.end() && it->first < to;
         ++it) {
        const int row = it->first;
        Row &r = it->second;
        if (!shape_row(row, r))
            continue;
        // What was drawn or asked for had the shape of the page before.
        if (r.drawing) {
            r.drawing->cancel();
            r.drawing.reset();
            pending_.erase(row);
        }
        if (held_.count(row))
            drop_row(row);
        r.failed = false;
        viewport()->update(row_rect(row));
    }
}

QList<int> ThumbnailList::selected_indices() const
{
    QList<int> indices;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        indices.append(index.row());
    std::sort(indices.begin(), indices.end());
    return indices;
}

QList<int> ThumbnailList::page_list() const
{
    QList<int> pages = selected_indices();
    if (pages.isEmpty() && currentIndex().isValid())
        pages.append(currentIndex().row());
    return pages;
}

bool ThumbnailList::has_thumbnail(int row) const
{
    return held_.count(row) != 0;
}

QIcon ThumbnailList::thumbnail_icon(int row)
{
    if (row < 0 || row >= count())
        return {};
    render_row(row);
    return row_at(row).icon;
}

QIcon ThumbnailList::row_icon(int row)
{
    if (row < 0 || row >= count())
        return {};
    return row_at(row).icon;
}

int ThumbnailList::count() const
{
    return model_->rowCount();
}

int ThumbnailList::currentRow() const
{
    return currentIndex().row();
}

void ThumbnailList::setCurrentRow(int row)
{
    // The current row joins the selection, as a list of items does in this selection mode.
    selectionModel()->setCurrentIndex(row_index(row), QItemSelectionModel::SelectCurrent);
}

QModelIndex ThumbnailList::row_index(int row) const
{
    return model_->index(row, 0);
}

bool ThumbnailList::is_row_selected(int row) const
{
    return selectionModel()->isSelected(row_index(row));
}

void ThumbnailList::set_row_selected(int row, bool selected)
{
    selectionModel()->select(row_index(row), selected ? QItemSelectionModel::Select
                                                      : QItemSelectionModel::Deselect);
}

void ThumbnailList::scroll_to_row(int row)
{
    scrollTo(row_index(row));
}

void ThumbnailList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows span the strip, whose width the vertical scroll bar changes; the grid keeps the
    // spacing between rows, while beside them the strip's own padding is the margin.
    fit_grid();
}

void ThumbnailList::fit_grid()
{
    if (count() == 0)
        return;
    // Rows are measured in the theme's font, which a strip not yet shown has not taken yet.
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QSize item = itemDelegate()->sizeHint(option, model()->index(0, 0));
    const QSize grid(viewport()->width(), item.height() + spacing());
    if (grid != gridSize())
        setGridSize(grid);
}

void ThumbnailList::paintEvent(QPaintEvent *event)
{
    render_rows_in(event->rect());
    release_far_rows();
    QListView::paintEvent(event);
}

QRect ThumbnailList::row_rect(int row) const
{
    return visualRect(row_index(row));
}

void ThumbnailList::render_rows_in(const QRect &area)
{
    if (!document || rows_.empty())
        return;
    // Rows stand top to bottom in page order: find the first one reaching into the area.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (row_rect(mid).bottom() < area.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int row = lo; row < count(); ++row) {
        const QRect rect = row_rect(row);
        if (rect.top() > area.bottom())
            break;
        if (rect.intersects(area))
            render_row(row);
    }
}

void ThumbnailList::render_row(int row)
{
    if (row < 0 || row >= count() || !document)
        return;
    Row &r = row_at(row);
    if (held_.count(row) || r.failed || r.drawing)
        return;
    // Drawn in device pixels and shown at the row's size in logical ones: on a screen of two
    // device pixels to one the thumbnail is as sharp as the page beside it.
    const qreal ratio = devicePixelRatioF();
    const Job<QImage> job = document->render(row, r.scale * static_cast<float>(ratio),
                                             DocumentSession::Urgency::when_idle);
    r.drawing = job;
    pending_.insert(row);
    job.when_done(this,
                  [this, row, ratio](const Job<QImage> &done) { take_row(row, done, ratio); });
}

void ThumbnailList::take_row(int row, const Job<QImage> &job, qreal ratio)
{
    const auto it = rows_.find(row);
    if (it == rows_.end())
        return;
    Row &r = it->second;
    if (!r.drawing || !r.drawing->same(job))
        return;
    r.drawing.reset();
    pending_.erase(row);
    if (job.cancelled())
        return;
    QPixmap pix = job.failed() ? QPixmap() : QPixmap::fromImage(job.value());
    pix.setDevicePixelRatio(ratio);
    if (pix.isNull()) {
        // The white page stays; the rest of the strip goes on.
        r.failed = true;
        return;
    }
    r.image->set(pix);
    r.bytes = pixmap_bytes(pix);
    pixel_bytes_ += r.bytes;
    held_.insert(row);
    viewport()->update(row_rect(row));
}

void ThumbnailList::cancel_drawing()
{
    for (int row : pending_) {
        Row &r = rows_.at(row);
        r.drawing->cancel();
        r.drawing.reset();
    }
    pending_.clear();
}

void ThumbnailList::drop_row(int row)
{
    Row &r = rows_.at(row);
    r.image->set(QPixmap());
    pixel_bytes_ -= r.bytes;
    r.bytes = 0;
    held_.erase(row);
}

void ThumbnailList::release_far_rows()
{
    const QRect view = viewport()->rect();
    // Rows scrolled far away before their thumbnail arrived are not waited for.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (render_policy::distance_to_view(row_rect(*it), view) > view.height()) {
            Row &r = rows_.at(*it);
            r.drawing->cancel();
            r.drawing.reset();
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    if (!held_.empty()) {
        std::vector<render_policy::Held> held;
        held.reserve(held_.size());
        for (int row : held_)
            held.push_back(
                {row, rows_.at(row).bytes, render_policy::distance_to_view(row_rect(row), view)});
        for (int row :
             render_policy::eviction_order(held, pixel_bytes_, PIXEL_BUDGET_BYTES, view.height()))
            drop_row(row);
    }
    // Rows far from the view that hold nothing are forgotten, so that scrolling through a long
    // document keeps only the rows about the view; a row whose page failed is kept, not to be
    // tried again.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const Row &r = it->second;
        if (!r.failed && !r.drawing && !held_.count(it->first) &&
            render_policy::distance_to_view(row_rect(it->first), view) > view.height())
            it = rows_.erase(it);
        else
            ++it;
    }
}
