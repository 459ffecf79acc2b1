#include "actions/texts.h"
#include "session/document_session.h"
#include "session/jobs_ahead.h"
#include "shell/dialogs.h"
#include "shell/long_task.h"
#include "shell/main_window.h"
#include "view/raster.h"

#include <QFile>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{

// 144 dots per inch over the page's 72 units per inch.
constexpr float PRINT_SCALE = 2.0f;

const QString PRINT_TITLE = QStringLiteral("인쇄");
const QString FAILED_TITLE = QStringLiteral("인쇄 실패");

// The pages to print, in order: the ranges chosen in the dialog, or every page. fromPage() and
// toPage() would turn "1-2,5" into 1..5, so the ranges are read one by one.
std::vector<int> pages_to_print(const QPrinter &printer, int page_count)
{
    std::vector<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
        // QPageRanges keeps its ranges sorted and merged.
        for (const QPageRanges::Range &range : ranges.toRangeList())
            for (int number = std::max(range.from, 1); number <= std::min(range.to, page_count);
                 ++number)
                pages.push_back(number - 1);
    } else {
        for (int index = 0; index < page_count; ++index)
            pages.push_back(index);
    }
    return pages;
}

constexpr const char *OUT_OF_MEMORY = "페이지 이미지를 만들 메모리가 부족합니다.";

QString nothing_printed(int index, const std::exception &e)
{
    return QStringLiteral("%1쪽을 인쇄하지 못해 아무것도 인쇄하지 않았습니다.\n\n%2")
        .arg(index + 1)
        .arg(QString::fromUtf8(e.what()));
}

// Pages are drawn on the drawing threads this far ahead of the one being printed.
constexpr int PRINT_AHEAD = 2;

// The page's picture once its job has ended; throws what the drawing failed with.
QPixmap printed_page(const Job<QImage> &job)
{
    if (job.failed())
        throw std::runtime_error(job.error().toStdString());
    QPixmap image = QPixmap::fromImage(job.value());
    if (image.isNull() && !job.value().isNull())
        throw std::runtime_error(OUT_OF_MEMORY);
    return image;
}

} // namespace

void MainWindow::print_pdf()
{
    if (refuse_while_busy())
        return;
    const Busy busy(*this);
    if (!document) {
        dialogs().information(this, PRINT_TITLE, action_texts::OPEN_FIRST);
        return;
    }
    const int page_count = document->page_count();
    if (page_count == 0) {
        dialogs().information(this, PRINT_TITLE, QStringLiteral("인쇄할 페이지가 없습니다."));
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    if (!dialogs().print_dialog(this, &printer, page_count))
        return;
    const std::vector<int> pages = pages_to_print(printer, page_count);
    if (pages.empty()) {
        dialogs().information(this, PRINT_TITLE, QStringLiteral("인쇄할 페이지가 없습니다."));
        return;
    }

    LongTask progress(this, QStringLiteral("인쇄하는 중…"), static_cast<int>(pages.size()),
                      progress_delay_ms);
    JobsAhead<QImage> ahead(static_cast<int>(pages.size()), PRINT_AHEAD, [&](int sheet) {
        return document->render(pages[size_t(sheet)], PRINT_SCALE);
    });

    // The first page is drawn before the job starts, so a document whose pages cannot be drawn
    // sends nothing to the printer.
    QPixmap image;
    const Job<QImage> first = ahead.next();
    if (!progress.wait(first, 0))
        return;
    try {
        image = printed_page(first);
    } catch (const std::exception &e) {
        ahead.cancel();
        dialogs().critical(this, FAILED_TITLE, nothing_printed(pages.front(), e));
        return;
    }

    QPainter painter;
    if (!painter.begin(&printer)) {
        ahead.cancel();
        dialogs().critical(this, FAILED_TITLE,
                           QStringLiteral("프린터에서 인쇄를 시작할 수 없습니다.\n프린터 또는 출력 "
                                          "파일의 위치를 확인해 주세요."));
        return;
    }

    int sheets = 0;
    QString failure;
    std::vector<int> skipped;
    for (const int index : pages) {
        if (!progress.step(sheets))
            break;
        try {
            if (sheets > 0) {
                // Drawn before the new sheet is started, so a page that fails leaves no blank
                // sheet behind.
                const Job<QImage> job = ahead.next();
                if (!progress.wait(job, sheets))
                    break;
                // A page that stopped the document's helper twice is left out, and named at
                // the end.
                if (job.failed() && document->failed_pages().count(index)) {
                    skipped.push_back(index);
                    continue;
                }
                image = printed_page(job);
                if (!printer.newPage())
                    throw std::runtime_error("프린터가 새 용지를 시작하지 못했습니다.");
            }
            const QRect viewport = painter.viewport();
            // The largest size of the page's proportions that fits the printable area. The
            // painter scales the 144-dpi image into it with smooth filtering: a copy scaled
            // beforehand would be a raster at the printer's full resolution, about half a
            // gigabyte for one A4 sheet at 1200 dpi, for the same sheet.
            const QSize scaled = image.size().scaled(viewport.size(), Qt::KeepAspectRatio);
            const int x = viewport.x() + (viewport.width() - scaled.width()) / 2;
            const int y = viewport.y() + (viewport.height() - scaled.height()) / 2;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRect(QPoint(x, y), scaled), image);
        } catch (const std::exception &e) {
            failure = sheets > 0 ? QStringLiteral("%1쪽을 인쇄하지 못해 인쇄를 멈췄습니다. 앞의 "
                                                  "%2장만 인쇄됩니다.\n\n%3")
                                       .arg(index + 1)
                                       .arg(sheets)
                                       .arg(QString::fromUtf8(e.what()))
                                 : nothing_printed(index, e);
            break;
        }
        ++sheets;
    }
    ahead.cancel();

    if (progress.cancelled() || sheets == 0) {
        // Qt's PDF-based engines cannot abort and write what was drawn when the painter ends;
        // an abandoned job must not leave a partial file behind.
        const bool aborted = printer.abort();
        painter.end();
        if (!aborted && !printer.outputFileName().isEmpty())
            QFile::remove(printer.outputFileName());
    } else {
        painter.end();
    }

    if (!failure.isEmpty())
        dialogs().critical(this, FAILED_TITLE, failure);
    else if (!skipped.empty() && !progress.cancelled())
        dialogs().information(this, PRINT_TITLE,
                              QStringLiteral("읽을 수 없어 건너뛴 쪽: %1\n\n나머지 %2장을 "
                                             "인쇄했습니다.")
                                  .arg(action_texts::page_list(skipped))
                                  .arg(sheets));
}
