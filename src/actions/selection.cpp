#include "session/document_session.h"
#include "session/jobs_ahead.h"
#include "shell/dialogs.h"
#include "shell/long_task.h"
#include "shell/main_window.h"
#include "view/canvas_pointer.h"
#include "view/pdf_canvas.h"
#include "view/text_selection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <string>

namespace
{

// Pages asked for before the window has taken the text of the one before.
constexpr int COPY_AHEAD = 4;

} // namespace

void MainWindow::_connect_selection()
{
    text_menu = new QMenu(this);
    QAction *copy = text_menu->addAction(QStringLiteral("복사"));
    QAction *whole_page = text_menu->addAction(QStringLiteral("페이지 전체 선택"));
    connect(copy, &QAction::triggered, this, &MainWindow::copy_text);
    connect(whole_page, &QAction::triggered, this, [this] {
        if (document && text_menu_page_ >= 0 && text_menu_page_ < document->page_count())
            canvas->selection->select_page(text_menu_page_);
    });
    // Put together once the gesture that made it has been handled: a long one waits in a local
    // event loop, which a mouse event's handler should not hold.
    connect(canvas->selection, &TextSelection::made, this, &MainWindow::selection_made,
            Qt::QueuedConnection);
    connect(canvas->pointer, &CanvasPointer::menu_requested, this, &MainWindow::show_text_menu);
}

void MainWindow::show_text_menu(QPoint global, QPointF at)
{
    if (!document)
        return;
    const std::optional<PdfCanvas::PagePoint> on = canvas->page_at(at, true);
    text_menu_page_ = on ? on->page : -1;
    const QList<QAction *> actions = text_menu->actions();
    actions[0]->setEnabled(canvas->selection->active());
    actions[1]->setEnabled(on.has_value());
    text_menu->popup(global);
}

std::optional<QString> MainWindow::selected_text()
{
    if (!document || !canvas->selection->active())
        return std::nullopt;
    const TextRange range = *canvas->selection->range();
    const int first = range.first_page();
    const int count = range.last_page() - first + 1;
    const Busy busy(*this);
    LongTask task(this, QStringLiteral("선택한 텍스트를 모으는 중…"), count, progress_delay_ms);
    // Each page's text is decoded and composed off the GUI thread too: a page can hold a million
    // characters.
    JobsAhead<QString> ahead(count, COPY_AHEAD, [&](int asked) {
        return document->ask<QString>(
            protocol::CopyText{range, first + asked}, [](std::string part) {
                while (!part.empty() && part.back() == '\n')
                    part.pop_back();
                return QString::fromStdString(part).normalized(QString::NormalizationForm_C);
            });
    });
    QString text;
    for (int i = 0; i < count; ++i) {
        const Job<QString> job = ahead.next();
        if (!task.wait(job, i))
            return std::nullopt;
        // A page that cannot be read adds nothing; the pages are joined by a line break.
        if (!job.failed() && !job.value().isEmpty()) {
            if (!text.isEmpty())
                text += u'\n';
            text += job.value();
        }
        if (!task.step(i + 1))
            return std::nullopt;
    }
    return text;
}

void MainWindow::copy_text()
{
    if (!document || !canvas->selection->active())
        return;
    if (!document->copy_allowed()) {
        dialogs().information(this, QStringLiteral("복사"),
                              QStringLiteral("이 문서는 텍스트 복사를 허용하지 않습니다."));
        return;
    }
    if (const std::optional<QString> text = selected_text())
        QApplication::clipboard()->setText(*text, QClipboard::Clipboard);
}

void MainWindow::selection_made()
{
    // A selection made goes where a middle click pastes it, as every program of the desktop
    // does; a document that forbids copying gives nothing, silently: the reader only selected.
    QClipboard *clipboard = QApplication::clipboard();
    if (!document || !document->copy_allowed() || !clipboard->supportsSelection())
        return;
    if (const std::optional<QString> text = selected_text())
        clipboard->setText(*text, QClipboard::Selection);
}
