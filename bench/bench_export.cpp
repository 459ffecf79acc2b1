// Exporting pages as images through the real window against a bare loop of MuPDF rendering
// at the same scale and the same encoders, on the same pages in the same run.
//
//   bench_export [manual.pdf] [first page] [page count] [rounds] [png,jpeg]
#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/new_pdf.h"
#include "support.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include <sys/resource.h>

namespace
{

// Pixels per PDF point: a page 612 points wide becomes about 1346 pixels. Only the bare side reads
// this and JPEG_QUALITY. The window is not passed either, so the ratios compare like with like
// only while its own export uses the same values.
constexpr float SCALE = 2.2f;
constexpr int JPEG_QUALITY = 92;

// Both start far above a real measurement, so the first run always replaces them.
struct Time {
    double wall = 1e30;
    double cpu = 1e30; // of this process: less disturbed by other work on a busy machine
};

double cpu_now()
{
    // This clock adds up the CPU time of all threads, so work spread over several cores can show
    // more CPU than wall time.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs work and keeps the best times seen in best.
void measure(Time &best, const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now();
    work();
    const double cpu = cpu_now() - cpu_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The two minimums are kept apart and may come from different rounds.
    best.wall = std::min(best.wall, wall);
    best.cpu = std::min(best.cpu, cpu);
}

// MuPDF straight from page to raster, then the encoder, one page at a time.
void bare_export(const QString &pdf_path, const QString &folder, bool jpeg)
{
    const QByteArray name = QFile::encodeName(pdf_path);
    fz_document *doc = nullptr;
    int count = 0;
    // Opening the file is part of the bare time, on every call. The document outlives this call
    // and is dropped after the last page.
    pdf::guarded([&](fz_context *c) {
        doc = fz_open_document(c, name.constData());
        count = fz_count_pages(c, doc);
    });
    for (int i = 0; i < count; ++i) {
        // Numbers are padded to three digits: index 0 gives page_001, index 999 gives page_1000.
        const QByteArray out = QFile::encodeName(QStringLiteral("%1/page_%2.%3")
                                                     .arg(folder)
                                                     .arg(i + 1, 3, 10, QLatin1Char('0'))
                                                     .arg(jpeg ? "jpg" : "png"));
        fz_pixmap *pix = nullptr;
        pdf::guarded([&](fz_context *c) {
            // The last argument, 0, asks for no alpha, which leaves three bytes a pixel, the
            // layout Format_RGB888 expects below.
            pix = fz_new_pixmap_from_page_number(c, doc, i, fz_scale(SCALE, SCALE),
                                                 fz_device_rgb(c), 0);
            if (!jpeg)
                fz_save_pixmap_as_png(c, pix, out.constData());
        });
        if (jpeg) {
            // QImage borrows the samples instead of copying them, so pix may be dropped only after
            // the writer is done. The stride is passed because Qt would otherwise assume rows
            // aligned to four bytes.
            const QImage image(pix->samples, pix->w, pix->h, static_cast<qsizetype>(pix->stride),
                               QImage::Format_RGB888);
            QImageWriter writer(QFile::decodeName(out), "jpeg");
            writer.setQuality(JPEG_QUALITY);
            if (!writer.write(image))
                std::fprintf(stderr, "bare jpeg failed: %s\n", qPrintable(writer.errorString()));
        }
        fz_drop_pixmap(pdf::ctx(), pix);
    }
    fz_drop_document(pdf::ctx(), doc);
}

void window_export(WindowFixture &f, const QString &folder, bool jpeg)
{
    // Emptied so that the count and index checked below refer to this export alone.
    f.dialogs->calls.clear();
    f.dialogs->file_names.push_back(folder + (jpeg ? "/book.jpg" : "/book.png"));
    f.dialogs->selected_filters.push_back(jpeg ? QStringLiteral("JPEG 이미지 (*.jpg *.jpeg)")
                                               : QStringLiteral("PNG 이미지 (*.png)"));
    // The file name and filter must be queued before this call, which finds its dialog answers
    // there.
    f.window->save_images();
    // The size is tested first, so calls[1] is read only when there are exactly two calls.
    if (f.dialogs->calls.size() != 2 || f.dialogs->calls[1].kind != "information")
        std::fprintf(stderr, "window export did not finish: %s\n",
                     qPrintable(f.dialogs->calls.last().text));
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString manual = args.value(1, QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf"));
    const int first = args.value(2, QStringLiteral("101")).toInt();
    const int pages = args.value(3, QStringLiteral("100")).toInt();
    const int rounds = args.value(4, QStringLiteral("2")).toInt();
    const QStringList formats = args.value(5, QStringLiteral("png,jpeg")).split(',');

    // Holds the subset and every exported image. Declared before the window fixture, so it is
    // removed after the window is gone.
    QTemporaryDir dir;
    const QString subset = dir.filePath(QStringLiteral("subset.pdf"));
    {
        pdf::Document source = pdf::Document::open(QFile::encodeName(manual).toStdString());
        pdf::NewPdf out;
        // Page numbers on the command line start at 1, indices at 0: 101 and 100 copy indices 100
        // to 199, or fewer if the source ends sooner.
        for (int i = first - 1; i < first - 1 + pages && i < source.page_count(); ++i)
            out.copy_page(source, i);
        out.save(QFile::encodeName(subset).toStdString());
    }

    WindowFixture f;
    // The window opens the subset once, outside measure(), so loading is not in its times.
    f.window->open_pdf(subset);
    f.settle();

    std::printf("exporting pages %d-%d of %s at scale %.1f, best of %d rounds\n", first,
                first + pages - 1, qPrintable(manual), double(SCALE), rounds);
    std::printf("%-11s %10s %10s %10s %10s %10s %10s\n", "format", "window s", "bare s", "ratio",
                "window cpu", "bare cpu", "cpu ratio");
    // "again": the same export once more over the files of the first, which are replaced.
    const auto row = [](const char *label, const Time &window, const Time &bare) {
        // A ratio above 1 means the window took longer than the bare loop.
        std::printf("%-11s %10.2f %10.2f %10.3f %10.2f %10.2f %10.3f\n", label, window.wall,
                    bare.wall, window.wall / bare.wall, window.cpu, bare.cpu,
                    window.cpu / bare.cpu);
    };
    // Counts on across formats, so no folder name comes back: with two rounds PNG uses w0 and w1,
    // JPEG w2 and w3.
    int run = 0;
    for (const bool jpeg : {false, true}) {
        // Whole names are matched, so "jpg" on the command line selects nothing.
        if (!formats.contains(jpeg ? "jpeg" : "png"))
            continue;
        Time window, bare, window_again, bare_again;
        for (int r = 0; r < rounds; ++r) {
            const QString a = dir.filePath(QStringLiteral("w%1").arg(run));
            const QString b = dir.filePath(QStringLiteral("b%1").arg(run++));
            // Folders are made before and removed after the timed calls, so neither is measured.
            QDir().mkpath(a);
            QDir().mkpath(b);
            // The target is a parameter, so the same export can be credited to the first pass or
            // to the one that replaces its files.
            const auto ours = [&](Time &t) { measure(t, [&] { window_export(f, a, jpeg); }); };
            const auto theirs = [&](Time &t) { measure(t, [&] { bare_export(subset, b, jpeg); }); };
            // Alternate the order so that neither side always meets warm caches.
            if (r % 2 == 0) {
                ours(window);
                theirs(bare);
                ours(window_again);
                theirs(bare_again);
            } else {
                theirs(bare);
                ours(window);
                theirs(bare_again);
                ours(window_again);
            }
            QDir(a).removeRecursively();
            QDir(b).removeRecursively();
        }
        row(jpeg ? "jpeg" : "png", window, bare);
        row(jpeg ? "jpeg again" : "png again", window_again, bare_again);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. The peak covers the whole process: building the subset,
    // the window and the bare loop together.
    std::printf("peak resident memory: %.0f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
