#include "view/page_column.h"

#include <QWidget>

#include <algorithm>

QSize PageColumn::content_size() const
{
    if (cached_.isValid())
        return cached_;
    const QMargins m = contentsMargins();
    qint64 height = 0;
    int width = 0;
    bool first = true;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width = std::max(width, hint.width());
        height += hint.height() + (first ? 0 : spacing());
        first = false;
    }
    height += m.top() + m.bottom();
    cached_ = QSize(width + m.left() + m.right(),
                    static_cast<int>(std::min<qint64>(height, QWIDGETSIZE_MAX)));
    return cached_;
}

QSize PageColumn::sizeHint() const { return content_size(); }
QSize PageColumn::minimumSize() const { return content_size(); }
QSize PageColumn::maximumSize() const { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

void PageColumn::invalidate()
{
    if (ignore_invalidate_)
        return;
    cached_ = QSize(-1, -1);
    placed_for_ = QRect();
    QVBoxLayout::invalidate();
}

void PageColumn::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Items stand at the top and do not depend on the height: a taller or shorter rectangle of
    // the same width and origin (the scroll area fitting the column to its content) moves none.
    if (placed_for_.isValid() && placed_for_.topLeft() == rect.topLeft() &&
        placed_for_.width() == rect.width())
        return;
    placed_for_ = rect;
    const QMargins m = contentsMargins();
    const QSize content = content_size();
    // The column is as wide as its widest page and centred, as QLayout aligns a layout whose
    // alignment is horizontally centred.
    const int column_width = std::min(rect.width(), content.width());
    const int left = rect.x() + (rect.width() - column_width) / 2 + m.left();
    const int inner = column_width - m.left() - m.right();
    int y = rect.y() + m.top();
    bool first = true;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem *item = itemAt(i);
        if (item->isEmpty())
            continue;
        if (!first)
            y += spacing();
        first = false;
        const QSize hint = item->sizeHint();
        const int x = left + (inner - hint.width()) / 2;
        item->setGeometry(QRect(x, y, hint.width(), hint.height()));
        y += hint.height();
    }
}
