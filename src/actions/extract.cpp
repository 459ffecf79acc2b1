/*
 * Saves the pages picked in the thumbnail strip as a PDF of their own. The selection is settled
 * first, then the destination, and only then is anything exported, so a cancelled dialog ends the
 * command with no file written.
 */
#include "actions/texts.h"
#include "core/export_names.h"
#include "core/file_names.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "view/thumbnail_list.h"

#include <QFileInfo>
#include <QStatusBar>

namespace
{

bool something_at(const QString &path)
{
    // exists() follows a symbolic link and is false when its target is gone, so isSymLink() is
    // asked too: a dangling link still occupies the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void MainWindow::extract_pages()
{
    if (refuse_while_busy())
        return;
    // Taken after the refusal test, which would otherwise refuse this very command, and held
    // through the dialogs: a close or reload arriving meanwhile waits until it ends.
    const Busy busy(*this);
    const QString title = QStringLiteral("페이지 추출");
    if (!document) {
        dialogs().information(this, title, action_texts::OPEN_FIRST);
        return;
    }
    const QList<int> pages = thumbnails->page_list();
    if (pages.isEmpty()) {
        dialogs().information(this, title, QStringLiteral("썸네일에서 페이지를 선택해주세요."));
        return;
    }

    QString suggested = export_names::suggested_name(export_names::stem(file_path), pages);
    QString destination;
    for (;;) {
        const QString chosen = dialogs().save_file_name(
            this, QStringLiteral("선택 페이지 저장"), suggested, action_texts::PDF_FILTER, nullptr);
        if (chosen.isEmpty())
            return;
        destination = export_names::with_pdf_extension(chosen);
        // The dialog asked about the name as chosen. When the extension fix lands on an existing
        // file instead, the dialog comes back with that name, so that it asks about it in turn.
        if (destination == chosen || !something_at(destination))
            break;
        // With report.pdf present, choosing report comes round again suggesting report.pdf;
        // accepted as it stands, it equals the destination and ends the loop.
        suggested = destination;
    }

    try {
        const QString written = thumbnails->export_selected_pages(destination);
        if (written.isEmpty())
            return;
        statusBar()->showMessage(
            QStringLiteral("페이지 추출 완료: %1").arg(file_names::name(written)), 5000);
    } catch (const std::exception &e) {
        dialogs().critical(this, QStringLiteral("페이지 추출 실패"), QString::fromUtf8(e.what()));
    }
}
