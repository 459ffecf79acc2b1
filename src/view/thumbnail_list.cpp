#include "view/thumbnail_list.h"

#include "pdf/document.h"

#include <QPixmap>

#include <algorithm>

ThumbnailList::ThumbnailList()
{
    setObjectName(QStringLiteral("thumbnailList"));
    setIconSize(QSize(94, 122));
    setSpacing(10);
    setMinimumWidth(128);
    setMaximumWidth(136);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void ThumbnailList::load_document(const pdf::Document *doc, const std::optional<QString> &path)
{
    clear();
    document = doc;
    source_path = path;
    if (!doc)
        return;
    const int count = doc->page_count();
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(QString::number(i + 1));
        item->setTextAlignment(Qt::AlignHCenter);
        item->setData(Qt::UserRole, i);
        addItem(item);
    }
}

QList<int> ThumbnailList::selected_indices() const
{
    QList<int> indices;
    for (const QListWidgetItem *item : selectedItems())
        indices.append(item->data(Qt::UserRole).toInt());
    std::sort(indices.begin(), indices.end());
    return indices;
}
