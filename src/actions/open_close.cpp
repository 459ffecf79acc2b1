#include "actions/reload.h"
#include "actions/texts.h"
#include "core/file_names.h"
#include "session/document_session.h"
#include "shell/app_info.h"
#include "shell/dialogs.h"
#include "shell/file_watch.h"
#include "shell/long_task.h"
#include "shell/main_window.h"
#include "view/pdf_canvas.h"
#include "view/search_marks.h"
#include "view/thumbnail_list.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <utility>

void MainWindow::choose_file()
{
    if (refuse_while_busy())
        return;
    QString path;
    {
        const Busy busy(*this);
        path = dialogs().open_file_name(this, QStringLiteral("PDF 열기"), QString(),
                                        action_texts::PDF_FILTER);
    }
    // Nothing runs between the dialog and the opening: the file chosen is not refused.
    if (!path.isEmpty())
        open_pdf(path);
}

void MainWindow::open_pdf(const QString &path)
{
    if (!refuse_while_busy())
        finish_opening(start_opening(path));
}

PendingOpen MainWindow::start_opening(const QString &path)
{
    auto session = std::make_unique<DocumentSession>();
    DocumentSession::Opening steps =
        session->open_and_read_layout(QFile::encodeName(path).toStdString());
    return {path, std::move(session), std::move(steps)};
}

void MainWindow::finish_opening(PendingOpen pending)
{
    if (refuse_while_busy())
        return;
    const Busy busy(*this);
    // Phase 1 changes nothing in the window: a failure, or a cancel, leaves everything as it
    // was. The document opens on its own thread; the window waits for each step.
    const QString path = pending.path;
    std::unique_ptr<DocumentSession> opened = std::move(pending.session);
    const auto finished = [this](const JobBase &job) {
        LongTask task(this, QStringLiteral("PDF 여는 중…"), 1, progress_delay_ms);
        return task.wait(job, 0);
    };
    const auto refuse = [this](const QString &reason) {
        dialogs().critical(this, QStringLiteral("열기 실패"),
                           QStringLiteral("PDF를 열 수 없습니다.\n\n%1").arg(reason));
    };
    const Job<bool> &opening = pending.steps.opened;
    if (!finished(opening))
        return;
    if (opening.failed()) {
        refuse(opening.error());
        return;
    }
    // The page count and the first pages' sizes, read before anything is replaced: a file that
    // says it has pages but shows none would replace the open document with nothing.
    Job<DocumentSession::Layout> layout = pending.steps.layout;
    if (opening.value()) {
        const std::optional<QString> password =
            dialogs().password(this, QStringLiteral("암호 필요"), QStringLiteral("PDF 암호:"));
        std::optional<Job<bool>> accepted;
        if (password) {
            accepted = opened->authenticate(password->toStdString());
            if (!finished(*accepted))
                return;
        }
        if (!accepted || accepted->failed() || !accepted->value()) {
            dialogs().warning(this, QStringLiteral("암호 오류"),
                              QStringLiteral("PDF 암호가 올바르지 않습니다."));
            return;
        }
        layout = opened->read_layout();
    }
    if (!finished(layout))
        return;
    if (layout.failed()) {
        refuse(layout.error());
        return;
    }
    if (layout.value().pages_missing) {
        refuse(QStringLiteral("문서의 페이지를 찾을 수 없습니다."));
        return;
    }
    opened->set_layout(layout.value());

    // Phase 2: install. Pages are drawn only when they come into view, so nothing here reads
    // page content and nothing here can fail part-way.
    show_document(std::move(opened), path, false);
}

void MainWindow::show_document(std::unique_ptr<DocumentSession> opened, const QString &path,
                               bool new_version)
{
    reload_.reset();
    reload_after_busy_ = false;
    // The password typed for a version shown now is the document's own; another document's
    // has nothing to do with it.
    forget_reload_password();
    // The old document goes once the views hold the new one: what they wait for of it is
    // cancelled as they let go.
    std::unique_ptr<DocumentSession> old = std::exchange(document, std::move(opened));
    // A helper replaced after a crash is worth a sentence; one that keeps crashing, a box, out
    // of whatever the window is doing when it is told.
    document->helper_news = [this](const QString &sentence, bool box) {
        if (!box) {
            statusBar()->showMessage(sentence, 5000);
            return;
        }
        QTimer::singleShot(0, this, [this, sentence] {
            dialogs().warning(this, QStringLiteral("문서 처리 오류"), sentence);
        });
    };
    file_path = path;
    if (new_version) {
        canvas->replace_document(document.get());
    } else {
        canvas->document = nullptr;
        canvas->zoom = 1.0;
        canvas->rotation = 0;
        canvas->set_document(document.get());
    }
    thumbnails->load_document(document.get(), path);
    old.reset();
    const int count = document->page_count();
    const int page = canvas->current_page;
    {
        const QSignalBlocker block(page_spin);
        page_spin->setMaximum(std::max(1, count));
        page_spin->setValue(page + 1);
    }
    // The strip stands at the page shown, whatever it showed of the document before. A new
    // version marks it as any change of page does; a document just opened marks nothing, so
    // that nothing is taken for chosen before the reader chooses.
    if (new_version)
        thumbnails->setCurrentRow(page);
    thumbnails->scroll_to_row(page);
    page_total->setText(QStringLiteral("/ %1").arg(count));
    file_label->setText(path);
    setWindowTitle(QStringLiteral("%1 — %2").arg(file_names::name(path), APP_NAME));
    // Hits and a selection of another version would mark what is no longer there.
    const bool searched = !search_hits.isEmpty() || !search_label->text().isEmpty();
    search_hits.clear();
    search_marks->clear();
    search_label->clear();
    if (new_version && searched)
        search_label->setText(QStringLiteral("파일이 바뀌었습니다. 다시 검색해 주세요."));
    set_zoom(new_version ? canvas->zoom : 1.0);
    // The other pages' sizes follow, read while the document's thread has nothing else to do.
    document->sizes_read = [this](int from, int to) { page_sizes_read(from, to); };
    document->read_remaining_sizes();
    canvas->request_in_view();
    file_watch->watch(path, FileWatch::stamp_of(document->file()));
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

MainWindow::Busy::~Busy()
{
    // Posted, so that the command's handler has returned before the window closes.
    if (--window_.busy_depth_ == 0 && std::exchange(window_.close_pending_, false))
        QTimer::singleShot(0, &window_, [window = &window_] { window->close(); });
    // The file changed while the command ran, which read the version it began with.
    else if (window_.busy_depth_ == 0 && std::exchange(window_.reload_after_busy_, false))
        QTimer::singleShot(0, &window_, [window = &window_] { window->reload_file(); });
}

bool MainWindow::refuse_while_busy()
{
    if (!busy())
        return false;
    statusBar()->showMessage(
        QStringLiteral("진행 중인 작업이 있습니다. 작업이 끝난 뒤 다시 시도해 주세요."), 5000);
    return true;
}

void MainWindow::close_past_dialogs()
{
    // The dialogs in front, topmost first; one that stays open (a box that cannot be closed
    // without an answer) ends the walk.
    for (QWidget *last = nullptr; QWidget *modal = QApplication::activeModalWidget();) {
        if (modal == last)
            break;
        modal->close();
        last = modal;
    }
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (busy()) {
        // The job the command waits for has been cancelled by this close (LongTask); its
        // dialogs have answered nothing. The window closes once the command has ended.
        close_pending_ = true;
        event->ignore();
        return;
    }
    // What the pages and thumbnails wait for is cancelled, so that the document's thread ends
    // at once, not when a slow page is done.
    file_watch->stop();
    reload_.reset();
    forget_reload_password();
    canvas->clear_pages();
    canvas->document = nullptr;
    thumbnails->load_document(nullptr);
    document.reset();
    QMainWindow::closeEvent(event);
}
