#pragma once

#include <QListWidget>
#include <QString>

#include <optional>

namespace pdf {
class Document;
}

// The strip of page thumbnails beside the canvas; its selection names the pages to extract.
class ThumbnailList : public QListWidget {
    Q_OBJECT
public:
    ThumbnailList();

    const pdf::Document *document = nullptr;
    std::optional<QString> source_path;

    void load_document(const pdf::Document *doc,
                       const std::optional<QString> &source_path = std::nullopt);
    QList<int> selected_indices() const;

    static constexpr double THUMB_SCALE = 0.2;
};
