#include "pdf/document.h"
#include "shell/long_task.h"
#include "shell/main_window.h"

#include <QLabel>
#include <QLineEdit>

void MainWindow::search_text()
{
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
    const Busy busy(*this);
    LongTask task(this, QStringLiteral("PDF 내용 검색 중…"), count, progress_delay_ms);
    for (int index = 0; index < count; ++index) {
        std::vector<pdf::Rect> rects;
        try {
            rects = document->search(index, utf8);
        } catch (const std::exception &) {
            // A page that cannot be read holds nothing to find; the other pages still count.
        }
        for (const pdf::Rect &rect : rects)
            found.append({index, rect});
        if (!task.step(index + 1))
            return;
    }

    search_hits = std::move(found);
    search_index = -1;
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
    search_index = static_cast<int>(((search_index + qint64{direction}) % n + n) % n);
    go_to_page(search_hits[search_index].page_index);
    search_label->setText(QStringLiteral("%1 / %2").arg(search_index + 1).arg(n));
}
