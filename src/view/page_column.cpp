/*
 * Works out where every page of a column stands from the page sizes alone, and moves the few page
 * widgets it holds to those places. set_page_sizes turns the sizes into running top edges; the
 * rectangle, bisection and anchor methods read them, so sizes_ and tops_ must keep equal length.
 * Rows count from the column's top, margin included, and view_top_ is subtracted only when a
 * widget is placed. Without sizes, setGeometry stacks the items by their size hints instead.
 */
#include "view/page_column.h"

#include "view/page_label.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <ranges>

void PageColumn::set_page_sizes(std::vector<QSize> sizes)
{
    sizes_ = std::move(sizes);
    tops_.resize(sizes_.size());
    qint64 y = contentsMargins().top();
    widest_ = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) {
        // With margins of 22, spacing of 18 and heights 100 and 200, the tops are 22 and 140.
        // column_height then gives 140 + 200 + 22 = 362, as the spacing after the last page is not
        // counted.
        tops_[i] = y;
        y += sizes_[i].height() + spacing();
        widest_ = std::max(widest_, sizes_[i].width());
    }
    invalidate();
}

qint64 PageColumn::column_height() const
{
    if (sizes_.empty())
        return 0;
    return tops_.back() + sizes_.back().height() + contentsMargins().bottom();
}

QSize PageColumn::content_size() const
{
    if (cached_.isValid())
        return cached_;
    const QMargins m = contentsMargins();
    qint64 height = 0;
    int width = 0;
    if (!sizes_.empty()) {
        // The widget spans only the view; the column's height is the canvas's scroll range.
        width = widest_;
        height = m.top();
    } else {
        bool first = true;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem *item = itemAt(i);
            // Hidden widgets and stretches count as empty: they take neither height nor spacing,
            // here and in setGeometry alike.
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            width = std::max(width, hint.width());
            height += hint.height() + (first ? 0 : spacing());
            first = false;
        }
        height += m.top();
    }
    height += m.bottom();
    cached_ = QSize(width + m.left() + m.right(),
                    static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX)));
    return cached_;
}

QSize PageColumn::sizeHint() const
{
    return content_size();
}
QSize PageColumn::minimumSize() const
{
    return content_size();
}
QSize PageColumn::maximumSize() const
{
    return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void PageColumn::invalidate()
{
    // Placing by hand keeps the cached size and placed_for_, so set_view_top can still move the
    // widgets.
    if (by_hand_)
        return;
    cached_ = QSize(-1, -1);
    // An invalid rectangle defeats the early return in setGeometry and stops set_view_top from
    // placing pages until a new one arrives.
    placed_for_ = QRect();
    QVBoxLayout::invalidate();
}

std::pair<int, int> PageColumn::column_span(const QRect &area) const
{
    // The column is as wide as its widest item and centred, as QLayout aligns a layout whose
    // alignment is horizontally centred.
    const QMargins m = contentsMargins();
    // In an area 1000 wide, a widest page of 600 with margins of 22 makes a column of 644: left is
    // 178 + 22 = 200 and the inner width 600.
    const int column_width = std::min(area.width(), content_size().width());
    return {area.x() + (area.width() - column_width) / 2 + m.left(),
            column_width - m.left() - m.right()};
}

QRect PageColumn::place(int page, const QRect &area) const
{
    // Each page is centred within the column.
    const auto [left, inner] = column_span(area);
    const QSize size = sizes_[page];
    // The canvas keeps the column within the range of an int.
    return QRect(left + (inner - size.width()) / 2, area.y() + static_cast<int>(tops_[page]),
                 size.width(), size.height());
}

QRect PageColumn::page_rect(int page) const
{
    if (page < 0 || page >= page_count())
        return {};
    // Before the first layout pass there is no geometry, so the column is taken to start at the
    // origin at its own width.
    return place(page, geometry().isValid() ? geometry() : QRect(QPoint(), content_size()));
}

QRect PageColumn::placed_rect(int page) const
{
    return page_rect(page).translated(0, static_cast<int>(-view_top_));
}

void PageColumn::set_view_top(qint64 top)
{
    if (top == view_top_)
        return;
    view_top_ = top;
    if (placed_for_.isValid())
        place_pages(placed_for_);
}

void PageColumn::place_pages(const QRect &area)
{
    for (int i = 0; i < count(); ++i) {
        // The label's page_index picks the place, not i, since the items cover only some of the
        // pages. Stretches fail the cast and are skipped.
        if (auto *label = qobject_cast<PageLabel *>(itemAt(i)->widget()))
            label->setGeometry(
                place(label->page_index, area).translated(0, static_cast<int>(-view_top_)));
    }
}

std::pair<int, int> PageColumn::pages_between(int top, int bottom) const
{
    // Pages stand in order, so both ends are found by bisection.
    const auto pages = std::views::iota(0, page_count());
    // Bisection needs bottoms and tops that never decrease. With tops 22 and 140 and heights 100
    // and 200, row 130 lies in the gap and gives the empty range [1, 1).
    const auto first = std::ranges::partition_point(
        pages, [&](int i) { return tops_[i] + sizes_[i].height() < top; });
    const auto last = std::ranges::partition_point(std::ranges::subrange(first, pages.end()),
                                                   [&](int i) { return tops_[i] <= bottom; });
    return {static_cast<int>(first - pages.begin()), static_cast<int>(last - pages.begin())};
}

PageColumn::Anchor PageColumn::anchor_of(qint64 row) const
{
    if (sizes_.empty())
        return {-1, 0, row};
    // The first page reaching down to the row; the column is within an int's rows.
    const int page = std::min(pages_between(int(row), int(row)).first, page_count() - 1);
    const qint64 top = tops_[page];
    const int height = sizes_[page].height();
    // Row 130 in that gap becomes page 1, fraction 0, beyond -10. If the heights double, page 1
    // starts at 240 and row_of returns 230.
    const double fraction = height > 0 ? std::clamp(double(row - top) / height, 0.0, 1.0) : 0.0;
    return {page, fraction, row - top - std::llround(fraction * height)};
}

qint64 PageColumn::row_of(const Anchor &anchor) const
{
    if (anchor.page < 0 || anchor.page >= page_count())
        return anchor.beyond;
    return tops_[anchor.page] + std::llround(anchor.fraction * sizes_[anchor.page].height()) +
           anchor.beyond;
}

int PageColumn::page_nearest_to(int y) const
{
    if (tops_.empty())
        return -1;
    // Finds the first top edge below y; the nearest is that one or the one before.
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), static_cast<qint64>(y));
    auto nearest = after;
    if (after == tops_.end()) {
        nearest = after - 1;
    } else if (after != tops_.begin()) {
        const auto before = after - 1;
        nearest = (y - *before <= *after - y) ? before : after;
    }
    return static_cast<int>(nearest - tops_.begin());
}

void PageColumn::setGeometry(const QRect &rect)
{
    // QLayout's version only records the rectangle; QVBoxLayout's would distribute the items
    // itself.
    QLayout::setGeometry(rect);
    // Items stand at the top and do not depend on the height: a taller or shorter rectangle of
    // the same width and origin (the scroll area fitting the column to its content) moves none.
    if (placed_for_.isValid() && placed_for_.topLeft() == rect.topLeft() &&
        placed_for_.width() == rect.width())
        return;
    placed_for_ = rect;
    if (!sizes_.empty()) {
        place_pages(rect);
        return;
    }
    const auto [left, inner] = column_span(rect);
    int y = rect.y() + contentsMargins().top();
    bool first = true;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        if (item->isEmpty())
            continue;
        if (!first)
            y += spacing();
        first = false;
        const QSize hint = item->sizeHint();
        item->setGeometry(QRect(left + (inner - hint.width()) / 2, y, hint.width(), hint.height()));
        y += hint.height();
    }
}
