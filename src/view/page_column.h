#pragma once

#include <QVBoxLayout>

#include <utility>
#include <vector>

// The canvas's column. Given the sizes of all the pages, it knows where every page stands —
// top to bottom, each centred, as QVBoxLayout would place them — and places the page widgets it
// holds there, however few they are: a long document keeps widgets only for the pages near the
// view. The column may be taller than any widget can be (16,777,215 pixels, about 3,100 Letter
// pages at 500 %), so the widget it lays out only spans the view: it shows the column from the
// view's top row down, and the canvas scrolls by moving that row. Without page sizes (the
// empty-state card) its items are laid out one below the other.
class PageColumn : public QVBoxLayout
{
  public:
    explicit PageColumn(QWidget *parent) : QVBoxLayout(parent) {}

    // The sizes of every page of the document, in page order; empty when there is none.
    void set_page_sizes(std::vector<QSize> sizes);
    int page_count() const { return static_cast<int>(sizes_.size()); }
    const std::vector<QSize> &page_sizes() const { return sizes_; }
    // Where a page stands in the column: y counts from the column's top edge.
    QRect page_rect(int page) const;
    // Where a page's widget stands in the widget the column lays out: its page_rect moved up by
    // the view's top row.
    QRect placed_rect(int page) const;
    // The height of the whole column, margins included; 0 without pages.
    qint64 column_height() const;
    // The column's row at the top of the laid-out widget. The page widgets held move with it.
    void set_view_top(qint64 top);
    // The pages that reach into the rows from top to bottom, inclusive: [first, last).
    std::pair<int, int> pages_between(int top, int bottom) const;
    // The page whose top edge is nearest to y, the earlier one when two are equally near; -1
    // without pages. (Spacing keeps every top edge below the one before.)
    int page_nearest_to(int y) const;

    // A row named by what it shows, so that it names the same place after the pages change
    // size: the page it falls on (between two pages the later one, below the last the last),
    // how far down that page as a fraction of its height, and the rows beyond the page's edge
    // (margins and spacing, which keep their size).
    struct Anchor {
        int page = -1;
        double fraction = 0;
        qint64 beyond = 0;
    };
    Anchor anchor_of(qint64 row) const;
    qint64 row_of(const Anchor &anchor) const;

    // While set, adding, taking, showing or hiding a page widget does not lay the column out
    // again: the caller places the widget where page_rect says. Laying out would change nothing
    // on screen, yet it makes the scroll area recompute and repaint its scroll bars.
    void set_placing_by_hand(bool by_hand) { by_hand_ = by_hand; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

  private:
    QSize content_size() const;
    // The column's left edge inside the margins and its inner width, centred in area.
    std::pair<int, int> column_span(const QRect &area) const;
    QRect place(int page, const QRect &area) const;
    void place_pages(const QRect &area);

    std::vector<QSize> sizes_;
    std::vector<qint64> tops_; // top edge of each page, margins and spacing included
    int widest_ = 0;
    qint64 view_top_ = 0;
    mutable QSize cached_ = QSize(-1, -1);
    QRect placed_for_; // the rectangle the items were last placed in, while still valid
    bool by_hand_ = false;
};
