// Writing the strip's pages to a new PDF, and dragging them out of the window as that file.

#include "core/export_names.h"
#include "core/file_names.h"
#include "core/safe_write.h"
#include "session/document_session.h"
#include "shell/dialogs.h"
#include "shell/long_task.h"
#include "shell/main_window.h"
#include "view/thumbnail_list.h"

#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QMimeData>
#include <QUrl>

#include <stdexcept>
#include <utility>

namespace
{

const QString EXPORT_FOLDER = QStringLiteral("VelunorPDF_exports");

// The toolkit reports a temporary directory that does not exist as an empty path, which would
// put the folder wherever the program happens to run; the folder's parents are created instead.
QString temporary_directory()
{
    const QString reported = QDir::tempPath();
    if (!reported.isEmpty())
        return reported;
    const QString configured = qEnvironmentVariable("TMPDIR");
    return QDir::isAbsolutePath(configured) ? QDir::cleanPath(configured) : QStringLiteral("/tmp");
}

} // namespace

QString ThumbnailList::export_selected_pages(const std::optional<QString> &destination)
{
    const QList<int> pages = page_list();
    if (pages.isEmpty())
        throw std::runtime_error("추출할 페이지를 선택해주세요.");
    if (!document)
        throw std::runtime_error("열린 PDF가 없습니다.");

    std::optional<safe_write::Folder> folder;
    QString name;
    if (destination) {
        // Writing over the open document would leave the window showing pages that are gone.
        if (source_path)
            safe_write::refuse_same_file(*source_path, *destination);
        // A name the user chose: a link there writes its target.
        safe_write::Chosen target = safe_write::chosen(*destination);
        folder.emplace(std::move(target.folder));
        name = target.name;
    } else {
        // A fixed name in a shared temporary directory: used only when it is the user's own.
        folder.emplace(
            safe_write::Folder::open_private(QDir(temporary_directory()).filePath(EXPORT_FOLDER)));
        const QString stem = export_names::stem(source_path);
        name = export_names::temporary_name(stem, pages);
        if (folder->contains(name))
            name = export_names::dated_name(stem, pages, QDateTime::currentSecsSinceEpoch());
    }

    // The pages are copied on the document's thread; the window waits, repainting.
    const std::vector<int> indices(pages.begin(), pages.end());
    const Job<QByteArray> copied = document->ask<QByteArray>(
        protocol::Extract{std::vector<int32_t>(indices.begin(), indices.end())},
        [](protocol::Bytes bytes) {
            return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                              qsizetype(bytes.size()));
        });
    auto *window = qobject_cast<MainWindow *>(this->window());
    std::optional<MainWindow::Busy> busy;
    if (window)
        busy.emplace(*window);
    LongTask task(this, QStringLiteral("페이지를 추출하는 중…"), 1,
                  window ? window->progress_delay_ms : 1000);
    if (!task.wait(copied, 0))
        return {};
    if (copied.failed())
        throw std::runtime_error(copied.error().toStdString());
    // Exports in the private folder stay private to the user.
    folder->write(name, QByteArrayView(copied.value()), destination ? 0666 : 0600);
    return destination ? *destination : folder->file_path(name);
}

void ThumbnailList::startDrag(Qt::DropActions)
{
    QString path;
    try {
        path = export_selected_pages();
        if (path.isEmpty())
            return; // cancelled
    } catch (const std::exception &e) {
        if (auto *w = qobject_cast<MainWindow *>(window()))
            w->dialogs().warning(w, QStringLiteral("페이지 추출"), QString::fromUtf8(e.what()));
        return;
    }
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    mime->setText(file_names::name(path));

    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    if (currentIndex().isValid())
        drag->setPixmap(thumbnail_icon(currentRow()).pixmap(78, 96));
    // The exported file stays in the folder whatever the drop does.
    run_drag(drag, Qt::CopyAction);
    drag->deleteLater();
}
