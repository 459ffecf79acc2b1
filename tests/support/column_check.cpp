#include "support/column_check.h"

#include "view/page_label.h"
#include "view/pdf_canvas.h"

#include <QScrollBar>


QString column_fault(const PdfCanvas &canvas)
{
    const PageColumn &column = *canvas.layout;
    for (int i = 1; i < column.page_count(); ++i) {
        if (column.page_rect(i).top() <= column.page_rect(i - 1).bottom())
            return QStringLiteral("page %1 overlaps the page above").arg(i);
    }
    const auto &labels = canvas.page_labels;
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
        if (label->geometry() != column.placed_rect(label->page_index))
            return QStringLiteral("page %1 is not where the column places it").arg(label->page_index);
    }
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
