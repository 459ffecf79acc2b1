#include "session/document_session.h"
#include "session/jobs_ahead.h"
#include "shell/long_task.h"
#include "shell/main_window.h"
#include "view/pdf_canvas.h"
#include "view/search_marks.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include <memory>

namespace
{

// Pages asked for before the window has read the hits of the one before.
constexpr int SEARCH_AHEAD = 4;

} // namespace

void MainWindow::search_text()
{
    if (refuse_while_busy())
        return;
    const Busy busy(*this);
    if (!document)
        return;
    // trimmed() drops every Unicode white space, U+3000 included. Page text is NFC, and a
    // pasted needle may not be.
    const QString needle = search_box->text().trimmed().normalized(QString::NormalizationForm_C);
    if (needle.isEmpty())
        return;

    const std::string utf8 = needle.toStdString();
    const int count = document->page_count();
    // Hits are collected aside: a cancelled search leaves the previous one exactly as it was.
    QList<SearchHit> found;
    LongTask task(this, QStringLiteral("PDF 내용 검색 중…"), count, progress_delay_ms);
    // Pages are searched in order on the document's thread.
    // The hits of a page come as the list the window keeps and the marks it paints: a page of a
    // million hits is gathered by the document's thread, not copied by the window.
    struct Hits {
        QList<SearchHit> list;
        std::shared_ptr<const MarkedPage> marks;
    };
    SearchMarks marks;
    JobsAhead<Hits> ahead(count, SEARCH_AHEAD, [&](int page) {
        return document->ask<Hits>(protocol::Search{page, utf8}, [page](pdf::PageHits found) {
            Hits hits;
            hits.list.reserve(qsizetype(found.size()));
            for (size_t k = 0; k < found.size(); ++k)
                hits.list.append({page, found.bounds(k)});
            hits.marks =
                std::make_shared<const MarkedPage>(MarkedPage::make(page, std::move(found)));
            return hits;
        });
    });
    // Pages that stopped the document's helper twice are not read again.
    int skipped = 0;
    for (int index = 0; index < count; ++index) {
        const Job<Hits> job = ahead.next();
        if (!task.wait(job, index))
            return;
        // A page that cannot be read holds nothing to find; the other pages still count.
        if (job.failed() && document->failed_pages().count(index))
            ++skipped;
        if (!job.failed()) {
            if (found.isEmpty())
                found = job.value().list; // shared, not copied
            else
                found.append(job.value().list);
            marks.add_page(job.value().marks);
        }
        if (!task.step(index + 1))
            return;
    }

    search_hits = std::move(found);
    *search_marks = std::move(marks);
    search_index = -1;
    canvas->repaint_overlays();
    if (skipped > 0)
        statusBar()->showMessage(
            QStringLiteral("%1개 페이지는 읽을 수 없어 검색하지 못했습니다.").arg(skipped), 5000);
    if (search_hits.isEmpty()) {
        search_label->setText(QStringLiteral("검색 결과 없음"));
        return;
    }
    move_search_result(1);
}

void MainWindow::move_search_result(int direction)
{
    const qint64 n = search_hits.size();
    if (n == 0)
        return;
    // Floored modulo: stepping back from the first hit wraps to the last.
    const int before = search_index;
    search_index = static_cast<int>(((search_index + qint64{direction}) % n + n) % n);
    const SearchHit &hit = search_hits[search_index];
    search_marks->set_current(size_t(search_index));
    // The hit itself is brought into view, not only its page; only the marks that changed are
    // painted again.
    canvas->show_area(hit.page_index, hit.rect);
    sync_page_controls();
    if (before >= 0 && before < n)
        canvas->repaint_overlay(search_hits[before].page_index, search_hits[before].rect);
    canvas->repaint_overlay(hit.page_index, hit.rect);
    search_label->setText(QStringLiteral("%1 / %2").arg(search_index + 1).arg(n));
}
