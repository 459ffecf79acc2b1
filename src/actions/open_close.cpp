#include "actions/texts.h"
#include "core/file_names.h"
#include "pdf/document.h"
#include "shell/app_info.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>

#include <stdexcept>

void MainWindow::choose_file()
{
    const QString path = dialogs().open_file_name(this, QStringLiteral("PDF 열기"), QString(),
                                                  action_texts::PDF_FILTER);
    if (!path.isEmpty())
        open_pdf(path);
}

void MainWindow::open_pdf(const QString &path)
{
    if (busy())
        return;
    // Phase 1 changes nothing in the window: a failure leaves everything as it was.
    std::unique_ptr<pdf::Document> opened;
    try {
        opened = std::make_unique<pdf::Document>(
            pdf::Document::open(QFile::encodeName(path).toStdString()));
        if (opened->needs_password()) {
            const std::optional<QString> password =
                dialogs().password(this, QStringLiteral("암호 필요"), QStringLiteral("PDF 암호:"));
            if (!password || !opened->authenticate_any(password->toStdString())) {
                opened.reset();
                dialogs().warning(this, QStringLiteral("암호 오류"),
                                  QStringLiteral("PDF 암호가 올바르지 않습니다."));
                return;
            }
        }
        // Reads the page tree and every page's size once, before anything is replaced. A file
        // that says it has pages but shows none would replace the open document with nothing.
        if (opened->pages_missing())
            throw std::runtime_error("문서의 페이지를 찾을 수 없습니다.");
    } catch (const std::exception &e) {
        opened.reset();
        dialogs().critical(
            this, QStringLiteral("열기 실패"),
            QStringLiteral("PDF를 열 수 없습니다.\n\n%1").arg(QString::fromUtf8(e.what())));
        return;
    }

    // Phase 2: install. Pages are drawn only when they come into view, so nothing here reads
    // page content and nothing here can fail part-way.
    canvas->document = nullptr;
    thumbnails->document = nullptr;
    document.reset();
    document = std::move(opened);
    file_path = path;
    canvas->zoom = 1.0;
    canvas->rotation = 0;
    canvas->set_document(document.get());
    thumbnails->load_document(document.get(), path);
    const int count = document->page_count();
    {
        const QSignalBlocker block(page_spin);
        page_spin->setMaximum(std::max(1, count));
        page_spin->setValue(1);
    }
    page_total->setText(QStringLiteral("/ %1").arg(count));
    file_label->setText(path);
    setWindowTitle(QStringLiteral("%1 — %2").arg(file_names::name(path), APP_NAME));
    search_hits.clear();
    search_label->clear();
    set_zoom(1.0);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!busy() && !urls.isEmpty() &&
        urls.first().toLocalFile().toLower().endsWith(QStringLiteral(".pdf")))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty())
        open_pdf(urls.first().toLocalFile());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (busy()) {
        // The job's progress dialog offers to cancel it; the window closes after that.
        event->ignore();
        return;
    }
    canvas->document = nullptr;
    thumbnails->document = nullptr;
    document.reset();
    QMainWindow::closeEvent(event);
}
