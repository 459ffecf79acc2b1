// Printing cost: our print job on A4 at the printer's full resolution, against bare MuPDF
// rendering the same pages at 144 dpi.
//
//   bench_print [file.pdf] [pages]
#include "support.h"
#include "support/window_fixture.h"

#include <mupdf/fitz.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageRanges>
#include <QPrinter>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

// Peak resident memory of this process so far, in MiB.
double peak_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel writes this line in kB, so "VmHWM:   204800 kB" gives 200.0: substr(6) cuts the
    // label, and stod skips the blanks and stops before the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Bare MuPDF: every page rendered at scale 2 as RGB without alpha, then dropped; -1 on error.
double mupdf_ms(const QByteArray &path, int pages)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_document *doc = nullptr;
    fz_pixmap *pix = nullptr;
    QElapsedTimer clock;
    double ms = -1;
    // fz_try is built on setjmp: without fz_var, a pointer assigned inside the block could read as
    // its old value once an error has jumped out.
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.constData());
        // Started after the open, so only rendering is timed; the window's side likewise opens its
        // file before its clock starts.
        clock.start();
        for (int i = 0; i < pages; ++i) {
            // PDF units are 1/72 inch, so scale 2 gives 144 dpi.
            pix =
                fz_new_pixmap_from_page_number(ctx, doc, i, fz_scale(2, 2), fz_device_rgb(ctx), 0);
            fz_drop_pixmap(ctx, pix);
            pix = nullptr;
        }
        ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    fz_always(ctx)
    {
        // Runs after success and error alike; doc is still null if the open failed, which MuPDF
        // accepts.
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // One failing page voids the whole figure, and main then stops before any window exists.
        ms = -1;
    }
    fz_drop_context(ctx);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : "/usr/share/R/doc/manual/fullrefman.pdf";
    const int pages = argc > 2 ? std::atoi(argv[2]) : 5;

    const double bare = mupdf_ms(QFile::encodeName(path), pages);
    if (bare < 0) {
        std::fprintf(stderr, "MuPDF cannot render %s\n", qPrintable(path));
        return 1;
    }
    // Read before the window is created: the high-water mark never falls, so the later reading
    // covers both runs and cannot be below this one.
    const double bare_peak = peak_mib();

    WindowFixture f;
    // About 12 days in milliseconds, far beyond the length of a print job.
    f.window->progress_delay_ms = 1 << 30;
    f.window->open_pdf(path);
    const QString output = f.path("printed.pdf");
    int device_width = 0, device_height = 0;
    f.dialogs->print_answers.push_back(true);
    f.dialogs->configure_printer = [&](QPrinter *printer) {
        // The toolkit's default paper and margins; only the destination is a file.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(output);
        printer->setPrintRange(QPrinter::PageRange);
        // Print ranges count from 1: for 5 pages, "1-5" matches indexes 0 to 4 of the bare loop.
        printer->setPageRanges(QPageRanges::fromString(QStringLiteral("1-%1").arg(pages)));
        device_width = printer->width();
        device_height = printer->height();
    };
    QElapsedTimer clock;
    clock.start();
    f.window->print_pdf();
    const double ours = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double ours_peak = peak_mib();

    std::printf("%s, %d pages, printable area %d x %d device pixels\n",
                qPrintable(QFileInfo(path).fileName()), pages, device_width, device_height);
    std::printf("%-28s %12s %12s %14s\n", "", "ms/page", "peak MiB", "output KiB/pg");
    std::printf("%-28s %12.1f %12.1f %14s\n", "bare MuPDF render at 144 dpi", bare / pages,
                bare_peak, "-");
    std::printf("%-28s %12.1f %12.1f %14.1f\n", "print_pdf to A4 PDF", ours / pages, ours_peak,
                static_cast<double>(QFileInfo(output).size()) / 1024.0 / pages);
    // Both totals cover the same number of pages, so this is also the ratio per page.
    std::printf("ratio (ours / MuPDF): %.1f\n", ours / bare);
    return 0;
}
