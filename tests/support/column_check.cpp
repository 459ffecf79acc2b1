/*
 * Compares a canvas's page column with its labels, its widget's width, the horizontal scroll bar
 * and the visible area, and returns a text for the first mismatch found. The order matters: the
 * number of layout items is settled before items are looked up by label position. It only reads
 * the canvas, so a test can call it after each step.
 */
#include "support/column_check.h"

#include "view/page_label.h"
#include "view/pdf_canvas.h"

#include <QScrollBar>

#include <algorithm>

QString column_fault(const PdfCanvas &canvas)
{
    const PageColumn &column = *canvas.layout;
    for (int i = 1; i < column.page_count(); ++i) {
        // QRect's bottom is top + height - 1: a page at 0 of height 100 ends at 99, so the next
        // may start at 100 but not at 99.
        if (column.page_rect(i).top() <= column.page_rect(i - 1).bottom())
            return QStringLiteral("page %1 overlaps the page above").arg(i);
    }
    const auto &labels = canvas.page_labels;
    // The count is tested first, so that itemAt has an item to return at the index after the last
    // label.
    if (column.count() != labels.size() + 1 || !column.itemAt(labels.size())->spacerItem())
        return QStringLiteral("the column holds %1 items for %2 labels")
            .arg(column.count())
            .arg(labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const PageLabel *label = labels[i];
        if (i > 0 && label->page_index != labels[i - 1]->page_index + 1)
            return QStringLiteral("label %1 shows page %2").arg(i).arg(label->page_index);
        if (column.itemAt(static_cast<int>(i))->widget() != label)
            return QStringLiteral("item %1 is not label %1").arg(i);
        // Looked up by the label's page, not its position i, since the run of labels may start
        // past page 0.
        if (label->geometry() != column.placed_rect(label->page_index))
            return QStringLiteral("page %1 is not where the column places it")
                .arg(label->page_index);
    }
    // The column's widget is as wide as its widest page with margins, or the view; the
    // horizontal bar reaches its right edge.
    int widest = 0;
    for (int i = 0; i < column.page_count(); ++i)
        widest = std::max(widest, column.page_rect(i).width());
    // With a widest page of 600 this gives 644 in a view 500 wide, and 800 in a view 800 wide.
    const int width = std::max(canvas.viewport()->width(), widest + 44);
    if (column.page_count() > 0 && canvas.container->width() != width)
        return QStringLiteral("the column's widget is %1 wide, not %2")
            .arg(canvas.container->width())
            .arg(width);
    if (canvas.horizontalScrollBar()->maximum() !=
        std::max(0, canvas.container->width() - canvas.viewport()->width()))
        return QStringLiteral("the horizontal bar stops at %1 of %2 beyond the view")
            .arg(canvas.horizontalScrollBar()->maximum())
            .arg(canvas.container->width() - canvas.viewport()->width());
    // The view in the column's rows.
    const QRect view(QPoint(-canvas.container->x(), canvas.verticalScrollBar()->value()),
                     canvas.viewport()->size());
    for (int i = 0; i < column.page_count(); ++i) {
        if (!column.page_rect(i).intersects(view))
            continue;
        const PageLabel *label = canvas.label_for(i);
        if (!label || !label->isVisible())
            return QStringLiteral("page %1 is in view without a shown label").arg(i);
    }
    return {};
}
