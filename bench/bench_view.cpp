// Drives the real window through the viewing scenarios and, in the same run, bare MuPDF doing
// the least work that shows the same pixels. Prints medians, ratios and peak memory.
//
//   build/bench/bench_view [--repeats N] [--no-slider] [--memory-only] [document.pdf ...]
//   build/bench/bench_view --memory-of document.pdf   (the memory scenario alone, in MiB)
//   build/bench/bench_view --open-scaling [--repeats N]  (opening 100, 5,000, 50,000 pages)
//
// Without a document it uses the R reference manual and two generated 10,000-page files: one
// with a page of text on every page, one with just the page number.

#include "pdf/context.h"
#include "pdf/document.h"
#include "session/document_session.h"
#include "shell/main_window.h"
#include "support.h"
#include "support/fixtures.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <mupdf/pdf.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const QString MANUAL = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double peak_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double current_mib()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Lets queued layout work, deferred deletions and the scroll restore run; Qt paints what
// changed when it handles the window's update request, as it does for a user.
void settle_and_paint(MainWindow &w)
{
    // An event handled may post another (the restore of the scroll position posts a paint):
    // a few rounds let the chain end. A round with nothing to do costs microseconds.
    for (int round = 0; round < 4; ++round) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    // Pages and thumbnails come from the drawing threads: the step ends once the last of them
    // has arrived and its page has been painted again.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (w.canvas->pending_tiles() == 0 && w.thumbnails->pending_rows() == 0) {
            QApplication::processEvents();
            if (w.canvas->pending_tiles() == 0 && w.thumbnails->pending_rows() == 0)
                break;
        } else {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
}

std::vector<int> visible_thumbnails(MainWindow &w);

// Stops the benchmark when a timed step ended before the view and the strip were painted: its
// time would not count what the user waits for.
void require_painted(MainWindow &w, const char *scenario)
{
    bool thumbnails = true;
    for (int row : visible_thumbnails(w))
        thumbnails = thumbnails && w.thumbnails->has_thumbnail(row);
    if (!view_painted(w) || !thumbnails) {
        std::fprintf(stderr, "%s: the view was not painted when the step ended\n", scenario);
        std::exit(1);
    }
}

std::vector<int> visible_thumbnails(MainWindow &w)
{
    std::vector<int> rows;
    ThumbnailList *t = w.thumbnails;
    for (int i = 0; i < t->count(); ++i) {
        if (t->row_rect(i).intersects(t->viewport()->rect()))
            rows.push_back(i);
    }
    return rows;
}

// Rows of the strip that hold their real thumbnail.
std::vector<int> held_thumbnails(MainWindow &w)
{
    std::vector<int> rows;
    for (int i = 0; i < w.thumbnails->count(); ++i) {
        if (w.thumbnails->has_thumbnail(i))
            rows.push_back(i);
    }
    return rows;
}

// Rows now in view whose thumbnails were not held before: the strip follows the current page,
// so a change of view can bring new thumbnails on screen, which the floor must draw as well.
std::vector<int> newly_drawn_thumbnails(MainWindow &w, const std::vector<int> &held_before)
{
    std::vector<int> rows;
    for (int row : visible_thumbnails(w)) {
        if (!std::binary_search(held_before.begin(), held_before.end(), row))
            rows.push_back(row);
    }
    return rows;
}

// Bare MuPDF: the floor.
struct Bare {
    fz_context *ctx = pdf::ctx();
    fz_document *doc = nullptr;

    // The least that shows page 1 is opening and counting; with every_size, each page's size
    // is read too, as a column laid out whole at once needs.
    void open(const QString &path, bool every_size)
    {
        close();
        doc = fz_open_document(ctx, QFile::encodeName(path).constData());
        const int n = fz_count_pages(ctx, doc);
        if (!every_size)
            return;
        pdf_document *pdf = pdf_specifics(ctx, doc);
        // Looking pages up one by one walks the page tree from its root each time; loaded
        // once, the tree answers at once (a 10,000-page file: seconds against milliseconds).
        pdf_load_page_tree(ctx, pdf);
        for (int i = 0; i < n; ++i) {
            fz_rect box;
            fz_matrix m;
            pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, pdf, i), &box, &m);
        }
    }
    void close()
    {
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    void render(const Area &a) { draw_area_bare(ctx, doc, a); }
    void render_all(const std::vector<Area> &areas)
    {
        for (const Area &a : areas)
            render(a);
    }
    void thumbnail(int page)
    {
        fz_pixmap *pix = fz_new_pixmap_from_page_number(ctx, doc, page, fz_scale(0.2f, 0.2f),
                                                        fz_device_rgb(ctx), 0);
        fz_drop_pixmap(ctx, pix);
    }
};

struct Row {
    QString name;
    double ours, floor;
    double target;
};

double time_ms(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

std::vector<Row> run(const QString &path, int repeats, bool with_slider)
{
    std::vector<Row> rows;
    MainWindow w;
    w.resize(1280, 760);
    w.show();
    QApplication::processEvents();
    Bare bare;

    // Open to first painted page and thumbnails.
    std::vector<double> ours, floor, floor_every_size;
    for (int r = 0; r < repeats; ++r) {
        ours.push_back(time_ms([&] {
            w.open_pdf(path);
            settle_and_paint(w);
        }));
        require_painted(w, "open");
        const auto areas = visible_areas(w);
        const auto thumbs = visible_thumbnails(w);
        for (const bool every_size : {false, true}) {
            (every_size ? floor_every_size : floor).push_back(time_ms([&] {
                bare.open(path, every_size);
                bare.render_all(areas);
                for (int t : thumbs)
                    bare.thumbnail(t);
            }));
        }
    }
    rows.push_back({"open to first painted page", median(ours), median(floor), 3});
    rows.push_back(
        {"the same, floor reading every page's size", median(ours), median(floor_every_size), 3});

    auto measure = [&](const QString &name, double target, const std::function<void()> &prepare,
                       const std::function<void()> &action) {
        std::vector<double> o, fl;
        for (int r = 0; r < repeats; ++r) {
            prepare();
            settle_and_paint(w);
            const std::vector<int> held = held_thumbnails(w);
            o.push_back(time_ms([&] {
                action();
                settle_and_paint(w);
            }));
            require_painted(w, qPrintable(name));
            const auto areas = visible_areas(w);
            const auto thumbs = newly_drawn_thumbnails(w, held);
            fl.push_back(time_ms([&] {
                bare.render_all(areas);
                for (int t : thumbs)
                    bare.thumbnail(t);
            }));
        }
        rows.push_back({name, median(o), median(fl), target});
    };

    // The zoom's restore of the scroll position runs from the event loop: let it run before
    // going to the page, or it would undo the move.
    auto middle = [&] {
        settle_and_paint(w);
        w.go_to_page(w.document->page_count() / 2);
    };
    measure(
        "zoom step 100 -> 112 %", 3,
        [&] {
            w.set_zoom(1.0);
            middle();
        },
        [&] { w.set_zoom(1.12); });
    measure(
        "zoom step at 500 %", 3,
        [&] {
            w.set_zoom(4.5);
            middle();
        },
        [&] { w.set_zoom(5.0); });
    measure(
        "scroll one page height", 2,
        [&] {
            w.set_zoom(1.0);
            middle();
        },
        [&] {
            QScrollBar *bar = w.canvas->verticalScrollBar();
            bar->setValue(bar->value() + w.canvas->layout->page_rect(0).height() + 18);
        });
    measure(
        "rotate a quarter turn", 3,
        [&] {
            w.set_zoom(1.0);
            middle();
        },
        [&] { w.canvas->rotate(90); });

    // Slider drag 25 -> 500 %, one step a value, summed.
    if (with_slider) {
        w.set_zoom(0.25);
        middle();
        settle_and_paint(w);
        double o = 0, fl = 0;
        for (int v = 26; v <= 500; ++v) {
            const std::vector<int> held = held_thumbnails(w);
            o += time_ms([&] {
                w.zoom_slider->setValue(v);
                settle_and_paint(w);
            });
            require_painted(w, "slider");
            const auto areas = visible_areas(w);
            const auto thumbs = newly_drawn_thumbnails(w, held);
            fl += time_ms([&] {
                bare.render_all(areas);
                for (int t : thumbs)
                    bare.thumbnail(t);
            });
        }
        rows.push_back({"slider drag 25 -> 500 % (total)", o, fl, 3});
    }
    bare.close();
    return rows;
}

// Pages of prose under their numbers, as a long book or manual has: something to draw on
// every page, about 2,000 glyphs each.
QString write_text_pages(const QString &path, int count)
{
    const QStringList words =
        QStringLiteral(
            "the viewer draws each page from its content when it comes into view and lets it go "
            "again once it is far away so a long document costs what the screen shows")
            .split(' ');
    std::vector<fixtures::Page> pages(static_cast<size_t>(count));
    quint32 seed = 1;
    for (int i = 0; i < count; ++i) {
        QStringList &lines = pages[static_cast<size_t>(i)].lines;
        lines << QStringLiteral("Page %1").arg(i + 1);
        for (int l = 0; l < 30; ++l) {
            QString line;
            while (line.size() < 72) {
                seed = seed * 1664525u + 1013904223u;
                line += words[static_cast<qsizetype>((seed >> 16) % words.size())] + ' ';
            }
            lines << line;
        }
    }
    return fixtures::write_pdf(path, pages);
}

// Opening costs what the first view shows, not what the document holds: generated documents
// of 100, 5,000 and 50,000 pages, each opened to its first painted page.
void open_scaling(int repeats)
{
    QTemporaryDir dir;
    const std::vector<int> counts = {100, 5000, 50000};
    std::vector<QString> paths;
    for (int count : counts)
        paths.push_back(
            fixtures::write_numbered_pdf(dir.filePath(QStringLiteral("%1.pdf").arg(count)), count));
    MainWindow w;
    w.resize(1280, 760);
    w.show();
    QApplication::processEvents();
    Bare bare;
    // Interleaved, so that the machine's load falls alike on each.
    std::vector<std::vector<double>> times(counts.size()), floors(counts.size());
    for (int r = 0; r <= repeats; ++r) {
        for (size_t i = 0; i < counts.size(); ++i) {
            const double ms = time_ms([&] {
                w.open_pdf(paths[i]);
                settle_and_paint(w);
            });
            require_painted(w, "open");
            const auto areas = visible_areas(w);
            const auto thumbs = visible_thumbnails(w);
            const double floor = time_ms([&] {
                bare.open(paths[i], false);
                bare.render_all(areas);
                for (int t : thumbs)
                    bare.thumbnail(t);
            });
            if (r > 0) { // the first round warms the caches
                times[i].push_back(ms);
                floors[i].push_back(floor);
            }
        }
    }
    bare.close();
    std::printf("\n| open to first painted page | ours (ms) | ratio to 100 pages | target "
                "| bare MuPDF (ms) | its ratio to 100 pages |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    const double base = median(times[0]);
    const double bare_base = median(floors[0]);
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf("| %d pages | %.1f | %.2f | <= 1.3 | %.1f | %.2f |\n", counts[i],
                    median(times[i]), base > 0 ? median(times[i]) / base : 0.0, median(floors[i]),
                    bare_base > 0 ? median(floors[i]) / bare_base : 0.0);
}

// The memory scenario: open, 50 page-downs, 500 %, 10 page-downs, thumbnails end to end.
double memory_scenario(const QString &path)
{
    MainWindow w;
    w.resize(1280, 760);
    w.show();
    QApplication::processEvents();
    w.open_pdf(path);
    settle_and_paint(w);
    QScrollBar *bar = w.canvas->verticalScrollBar();
    for (int i = 0; i < 50; ++i) {
        bar->setValue(bar->value() + bar->pageStep());
        settle_and_paint(w);
    }
    w.set_zoom(5.0);
    settle_and_paint(w);
    for (int i = 0; i < 10; ++i) {
        bar->setValue(bar->value() + bar->pageStep());
        settle_and_paint(w);
    }
    QScrollBar *thumbs = w.thumbnails->verticalScrollBar();
    for (int v = 0; v <= thumbs->maximum(); v += std::max(1, thumbs->pageStep())) {
        thumbs->setValue(v);
        settle_and_paint(w);
    }
    return current_mib();
}

void print(const QString &title, const std::vector<Row> &rows)
{
    std::printf("\n%s\n", qPrintable(title));
    std::printf("| scenario | ours (ms) | bare MuPDF (ms) | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Row &r : rows)
        std::printf("| %s | %.1f | %.1f | %.2f | <= %.2g |\n", qPrintable(r.name), r.ours, r.floor,
                    r.floor > 0 ? r.ours / r.floor : 0.0, r.target);
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repeats = 5;
    const bool with_slider = !args.removeAll(QStringLiteral("--no-slider"));
    const bool memory_only = args.removeAll(QStringLiteral("--memory-only"));
    const bool scaling_only = args.removeAll(QStringLiteral("--open-scaling"));
    if (const qsizetype at = args.indexOf(QStringLiteral("--repeats"));
        at >= 0 && at + 1 < args.size()) {
        repeats = args[at + 1].toInt();
        args.remove(at, 2);
    }
    // A child run of the memory scenario: one document in a fresh process.
    if (const qsizetype at = args.indexOf(QStringLiteral("--memory-of"));
        at >= 0 && at + 1 < args.size()) {
        std::printf("%.0f\n", memory_scenario(args[at + 1]));
        return 0;
    }
    if (scaling_only) {
        open_scaling(repeats);
        return 0;
    }
    QStringList documents = args;
    QTemporaryDir dir;
    if (documents.isEmpty()) {
        documents << MANUAL;
        documents << write_text_pages(dir.filePath("10000-text.pdf"), 10000);
        // Nearly empty pages: what is left is the toolkit's own cost of a step.
        documents << fixtures::write_numbered_pdf(dir.filePath("10000-empty.pdf"), 10000);
    }
    // Each document's memory is measured in a process of its own, which has held nothing else
    // (making the files above, or another document).
    std::printf("\n| memory scenario | resident after (MiB) |\n|---|---:|\n");
    for (const QString &doc : documents) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-of"), doc});
        child.waitForFinished(-1);
        std::printf("| %s | %s |\n", qPrintable(doc),
                    child.readAllStandardOutput().trimmed().constData());
    }
    std::fflush(stdout);
    for (const QString &doc : documents) {
        if (!memory_only)
            print(doc, run(doc, repeats, with_slider));
    }
    std::printf("\npeak resident memory of the whole run: %.0f MiB\n", peak_mib());
    return 0;
}
