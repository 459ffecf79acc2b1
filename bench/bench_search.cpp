// Whole-document search through the real window against a bare MuPDF loop over the same pages.
//
//   bench_search [file.pdf] [needle] [rounds]
//
// Each round opens the file afresh on both sides, so neither profits from what MuPDF kept of
// the other's pages. The window's time runs from the Return key in the search box until the
// events it caused (going to the first hit's page, painting) have been handled.
#include "pdf/context.h"
#include "shell/main_window.h"
#include "support.h"
#include "support/window_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

struct Run {
    double seconds = 0; // wall clock
    double cpu = 0;     // this thread's CPU time: steadier when other work shares the machine
    long long hits = 0;
};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Load every page, search it, count the occurrences (first box of each hit) and drop it.
Run bare_mupdf(const QByteArray &path, const QByteArray &needle)
{
    // Far more boxes than any page of a manual holds; a full buffer is reported below.
    constexpr int CAPACITY = 4096;
    std::vector<int> marks(CAPACITY);
    std::vector<fz_quad> quads(CAPACITY);
    int *m = marks.data();
    fz_quad *q = quads.data();
    const char *text = needle.constData();
    const char *file = path.constData();
    fz_document *doc = nullptr;
    int pages = 0;
    pdf::guarded([&](fz_context *c) {
        doc = fz_open_document(c, file);
        pages = fz_count_pages(c, doc);
    });

    Run run;
    bool full = false;
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = thread_cpu_seconds();
    for (int i = 0; i < pages; ++i) {
        int found = 0;
        pdf::guarded([&](fz_context *c) {
            fz_page *page = fz_load_page(c, doc, i);
            fz_try(c)
            {
                found = fz_search_page(c, page, text, m, q, CAPACITY);
            }
            fz_always(c)
            {
                fz_drop_page(c, page);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
        full = full || found == CAPACITY;
        for (int k = 0; k < found; ++k)
            run.hits += (k == 0 || m[k]) ? 1 : 0;
    }
    run.cpu = thread_cpu_seconds() - cpu0;
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    fz_drop_document(pdf::ctx(), doc);
    if (full)
        std::fprintf(stderr, "a page filled the bare loop's buffer: its count is short\n");
    return run;
}

Run window_search(const QString &path, const QString &needle)
{
    WindowFixture f;
    MainWindow &window = *f.window;
    window.open_pdf(path);
    f.settle();
    window.search_box->setText(needle);
    window.search_box->setFocus();

    QElapsedTimer clock;
    clock.start();
    const double cpu0 = thread_cpu_seconds();
    QTest::keyClick(window.search_box, Qt::Key_Return);
    f.settle();
    Run run;
    run.cpu = thread_cpu_seconds() - cpu0;
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.hits = window.search_hits.size();
    if (window.search_label->text() != QStringLiteral("1 / %1").arg(run.hits))
        std::fprintf(stderr, "unexpected label: %s\n", qPrintable(window.search_label->text()));
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString path = args.value(1, QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf"));
    const QString needle = args.value(2, QStringLiteral("function"));
    const int rounds = std::max(1, args.value(3, QStringLiteral("5")).toInt());
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "no such file: %s\n", qPrintable(path));
        return 1;
    }

    std::vector<double> bare, ours, bare_cpu, our_cpu;
    long long bare_hits = 0, our_hits = 0;
    std::printf("%-6s %10s %10s %7s   %10s %10s %7s\n", "round", "mupdf s", "window s", "ratio",
                "mupdf cpu", "window cpu", "ratio");
    auto row = [](const char *name, double b, double w, double bc, double wc) {
        std::printf("%-6s %10.3f %10.3f %7.3f   %10.3f %10.3f %7.3f\n", name, b, w, w / b, bc, wc,
                    wc / bc);
    };
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so neither always finds the file cache warmer.
        Run b, w;
        if (r % 2 == 0) {
            b = bare_mupdf(QFile::encodeName(path), needle.toUtf8());
            w = window_search(path, needle);
        } else {
            w = window_search(path, needle);
            b = bare_mupdf(QFile::encodeName(path), needle.toUtf8());
        }
        bare.push_back(b.seconds);
        ours.push_back(w.seconds);
        bare_cpu.push_back(b.cpu);
        our_cpu.push_back(w.cpu);
        bare_hits = b.hits;
        our_hits = w.hits;
        row(QByteArray::number(r + 1).constData(), b.seconds, w.seconds, b.cpu, w.cpu);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    row("median", median(bare), median(ours), median(bare_cpu), median(our_cpu));
    row("best", fastest(bare), fastest(ours), fastest(bare_cpu), fastest(our_cpu));
    std::printf("hits: mupdf %lld, window %lld%s\n", bare_hits, our_hits,
                bare_hits == our_hits ? "" : "  MISMATCH");
    std::printf("peak RSS: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return bare_hits == our_hits ? 0 : 2;
}
