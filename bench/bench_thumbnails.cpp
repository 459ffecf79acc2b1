// Time from open_pdf until the thumbnails in view are drawn, against bare MuPDF rendering the
// same pages at the same scale; and what the strip holds while scrolling a 10,000-page file.
//
//   bench_thumbnails [file.pdf] [runs]
#include "pdf/document.h"
#include "shell/main_window.h"
#include "support.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/thumbnail_list.h"

#include <mupdf/fitz.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace
{

// Used when the command line names no file; main returns 1 before measuring if the chosen path
// does not exist.
const char *DEFAULT_FILE = "/usr/share/R/doc/manual/fullrefman.pdf";

// Tests each row's rectangle against the viewport, so a partly visible row counts and the cost
// grows with the length of the document. Rows come out in ascending order, which lets manual take
// the first and last as the range.
QList<int> rows_in_view(ThumbnailList *strip)
{
    QList<int> rows;
    for (int row = 0; row < strip->count(); ++row) {
        if (strip->row_rect(row).intersects(strip->viewport()->rect()))
            rows.append(row);
    }
    return rows;
}

// An empty list counts as not drawn. std::all_of is true for an empty range, so without the first
// test a wait would end at once when no row is in view yet.
bool all_drawn(ThumbnailList *strip, const QList<int> &rows)
{
    return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(),
                                          [&](int row) { return strip->has_thumbnail(row); });
}

// Works out the rows again on every pass, since handling events can change which ones are in view.
// Gives up silently once the caller's clock passes 60 seconds, so a time of about 60000 ms means
// the limit was hit. The clock must already be running.
void wait_until_drawn(ThumbnailList *strip, const QElapsedTimer &clock)
{
    while (!all_drawn(strip, rows_in_view(strip)) && clock.elapsed() < 60000)
        QApplication::processEvents();
}

// Goes through nanoseconds to keep fractions of a millisecond: 2,500,000 ns gives 2.5.
double ms(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Takes its own copy to sort, so the caller's order is kept. The list must not be empty; for an
// even count it returns the upper of the two middle values, the third smallest of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times open_pdf in a shown window, then the event loop until the rows in view show their
// thumbnails: the two times since the start, in ms.
std::pair<double, double> open_until_drawn(MainWindow &window, const QString &path)
{
    // Shown and exposed before the clock starts, so that creating the window is not part of the
    // times.
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "window not exposed\n");
    QElapsedTimer clock;
    clock.start();
    window.open_pdf(path);
    const double open_ms = ms(clock);
    wait_until_drawn(window.thumbnails, clock);
    return {open_ms, ms(clock)};
}

// The whole window: open_pdf, then the event loop until the rows in view show thumbnails.
struct Window {
    double open_ms;
    double first_ms;
    QList<int> rows;
    int strip_height;
};

// Builds a new window for each call, so no run starts with thumbnails held by an earlier window's
// strip. The rows and height are read while the window still exists.
Window in_window(const QString &path)
{
    MainWindow window;
    const auto [open_ms, first_ms] = open_until_drawn(window, path);
    return {open_ms, first_ms, rows_in_view(window.thumbnails), window.thumbnails->height()};
}

// The strip on its own, as high as in the window: opening the document and reading its page
// sizes, then load_document and drawing until the rows in view show their thumbnails.
struct Strip {
    double open_ms;
    double draw_ms;
};

Strip strip_alone(const QString &path, int height)
{
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<DocumentSession> doc = open_session(path);
    const double open_ms = ms(clock);
    ThumbnailList strip;
    strip.resize(136, height);
    strip.show();
    if (!QTest::qWaitForWindowExposed(&strip))
        std::fprintf(stderr, "strip not exposed\n");
    // Restarted so that building and exposing the strip counts towards neither time.
    clock.restart();
    strip.load_document(doc.get(), path);
    wait_until_drawn(&strip, clock);
    const double draw_ms = ms(clock);
    strip.load_document(nullptr);
    return {open_ms, draw_ms};
}

// What a program calling MuPDF directly does for the same thumbnails.
struct Bare {
    double open_ms;
    double render_ms;
};

// Opens and renders in a fresh MuPDF context each time. Row numbers serve directly as zero-based
// page numbers.
Bare bare(const QString &path, const QList<int> &rows)
{
    Bare result{};
    QElapsedTimer clock;
    clock.start();
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    const QByteArray name = QFile::encodeName(path);
    fz_try(ctx)
    {
        fz_document *doc = fz_open_document(ctx, name.constData());
        // The count itself is not needed; the call puts the work of counting pages into the open
        // time.
        fz_count_pages(ctx, doc);
        result.open_ms = ms(clock);
        clock.restart();
        for (int row : rows) {
            fz_page *page = fz_load_page(ctx, doc, row);
            // At a scale of 0.2 a page of 612 by 792 points becomes about 122 by 158 pixels; the
            // final 0 asks for no alpha channel.
            fz_pixmap *pix =
                fz_new_pixmap_from_page(ctx, page, fz_scale(0.2f, 0.2f), fz_device_rgb(ctx), 0);
            fz_drop_pixmap(ctx, pix);
            fz_drop_page(ctx, page);
        }
        result.render_ms = ms(clock);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "bare MuPDF failed: %s\n", fz_caught_message(ctx));
    }
    fz_drop_context(ctx);
    return result;
}

void manual(const QString &path, int runs)
{
    in_window(path); // warms the file cache for every side
    std::vector<double> open_ms, first_ms, bare_open, bare_render, strip_open, strip_draw;
    QList<int> rows;
    // Each run measures all three sides in turn, so a slow change in the machine's speed affects
    // them alike. The rows and strip height from the window are passed on, so the other two work
    // on a matching view.
    for (int i = 0; i < runs; ++i) {
        const Window w = in_window(path);
        open_ms.push_back(w.open_ms);
        first_ms.push_back(w.first_ms);
        rows = w.rows;
        const Bare b = bare(path, rows);
        bare_open.push_back(b.open_ms);
        bare_render.push_back(b.render_ms);
        const Strip s = strip_alone(path, w.strip_height);
        strip_open.push_back(s.open_ms);
        strip_draw.push_back(s.draw_ms);
    }
    // The sum of two medians, which can differ from the median of each run's total.
    const double bare_total = median(bare_open) + median(bare_render);
    // Rows are counted from 0 but printed from 1: rows 0 to 5 appear as "1 to 6 (6)".
    std::printf("%s: thumbnails in view: rows %d to %d (%d), median of %d runs\n", qPrintable(path),
                rows.isEmpty() ? 0 : rows.first() + 1, rows.isEmpty() ? 0 : rows.last() + 1,
                static_cast<int>(rows.size()), runs);
    std::printf("  %-50s %9s\n", "", "ms");
    std::printf("  %-50s %9.1f\n", "window: open_pdf", median(open_ms));
    std::printf("  %-50s %9.1f\n", "window: open_pdf to thumbnails in view", median(first_ms));
    std::printf("  %-50s %9.1f\n", "strip alone: open, read page sizes", median(strip_open));
    std::printf("  %-50s %9.1f\n", "strip alone: load_document, draw rows in view",
                median(strip_draw));
    std::printf("  %-50s %9.1f\n", "bare MuPDF: open, count pages", median(bare_open));
    std::printf("  %-50s %9.1f\n", "bare MuPDF: render those thumbnails", median(bare_render));
    std::printf("  %-50s %9.2f\n", "ratio: window to thumbnails / bare MuPDF total",
                median(first_ms) / bare_total);
    // Leaves out opening on both sides, so it compares only loading and drawing with rendering.
    std::printf("  %-50s %9.2f\n", "ratio: strip load + draw / bare MuPDF render",
                median(strip_draw) / median(bare_render));
}

void long_file()
{
    // Declared before the window, so the window is destroyed before the directory and its PDF are
    // removed.
    QTemporaryDir dir;
    const QString path = fixtures::write_numbered_pdf(dir.filePath("10000.pdf"), 10000);
    MainWindow window;
    const auto [open_ms, first_ms] = open_until_drawn(window, path);
    ThumbnailList *strip = window.thumbnails;

    // The bar counts rows: step one view's worth of them at a time.
    QScrollBar *bar = strip->verticalScrollBar();
    // At least 1, because a step of 0 would keep the scroll loop from ever ending.
    const int per_view = std::max(1, static_cast<int>(rows_in_view(strip).size()));
    qint64 peak = strip->pixel_bytes();
    int steps = 0;
    QElapsedTimer clock;
    clock.start();
    // With a maximum of 9,994 and 6 rows a view, this makes 1,666 steps, the last at 9,990. The
    // step at 0 means steps is never zero in the average below.
    for (int value = 0; value <= bar->maximum(); value += per_view) {
        bar->setValue(value);
        // repaint draws at once, whereas update would only queue a paint event, and this loop
        // handles no events.
        strip->viewport()->repaint();
        peak = std::max(peak, strip->pixel_bytes());
        ++steps;
    }
    const double scroll_ms = ms(clock);
    int held = 0;
    // Each bool adds 0 or 1, giving the number of rows that still have a thumbnail after
    // scrolling.
    for (int row = 0; row < strip->count(); ++row)
        held += strip->has_thumbnail(row);
    std::printf("\n10,000-page file (generated)\n");
    std::printf("  %-36s %9.1f ms\n", "window: open_pdf", open_ms);
    std::printf("  %-36s %9.1f ms\n", "window: open_pdf to thumbnails in view", first_ms);
    std::printf("  %-36s %9.1f ms (%d views, %.2f ms a view)\n", "scroll the strip end to end",
                scroll_ms, steps, scroll_ms / steps);
    std::printf("  %-36s %9.2f MB\n", "thumbnail pixels held, peak", peak / 1048576.0);
    std::printf("  %-36s %9.2f MB in %d rows\n", "thumbnail pixels held at the end",
                strip->pixel_bytes() / 1048576.0, held);
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(DEFAULT_FILE);
    // atoi gives 0 for text that is not a number, which becomes 1 here; median needs at least one
    // run.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "no such file: %s\n", qPrintable(path));
        return 1;
    }
    manual(path, runs);
    long_file();
    return 0;
}
