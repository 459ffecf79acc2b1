// The longest time the window cannot answer while the user works: the largest gap between the
// ticks of a 10-ms timer in the window's event loop, from a scenario's first step until its view
// has settled. Each user step is posted to the event loop once the one before has returned, so
// the loop runs between steps as it does between a user's inputs, and a step that spins an event
// loop of its own is measured by what it lets through.
//
//   build/bench/bench_stall [--cap SECONDS] [--only 1,4,...]
//
// Scenarios: opening the R reference manual; dragging the zoom slider 25 -> 500 % over it;
// scrolling 50 pages of it at 500 %; opening a small file whose page inflates to 2 GiB of
// operators; searching a page with a million hits; zooming a 600-dpi scanned page to 500 %, this
// one also timed to its first complete view against bare MuPDF drawing the same area; stepping
// to and fro between the first and the last of the million hits with their marks in view;
// hovering down the manual's contents pages and following a link from each, and back; a drag
// selecting text down 20 pages of the manual with the view scrolling under it, then copying it;
// selecting all of the million-hit page and copying it; the manual rewritten in place under the
// window (truncated, then written over a second, as pdflatex writes), reloaded at the reader's
// page, also timed from the last write to the new version's page drawn. A
// scenario that has not settled after the cap (120 s) is reported as such and the next one starts.

#include "pdf/context.h"
#include "pdf/document.h"
#include "session/document_session.h"
#include "shell/file_watch.h"
#include "shell/main_window.h"
#include "support.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/canvas_pointer.h"
#include "view/page_label.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/text_selection.h"

#include <mupdf/pdf.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace
{

const QString MANUAL = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
constexpr int TICK_MS = 10;

double ms(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Bare MuPDF in a context of its own, so that nothing the window decoded is reused: opens the
// file, loads the pages and draws the areas. Milliseconds, or -1 when MuPDF failed.
double bare_ms(const QString &path, const std::vector<Area> &areas)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    const QByteArray name = QFile::encodeName(path);
    QElapsedTimer clock;
    clock.start();
    double result = -1;
    fz_try(ctx)
    {
        fz_document *doc = fz_open_document(ctx, name.constData());
        for (const Area &a : areas)
            draw_area_bare(ctx, doc, a);
        fz_drop_document(ctx, doc);
        result = ms(clock);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "bare MuPDF failed: %s\n", fz_caught_message(ctx));
    }
    fz_drop_context(ctx);
    return result;
}

// Runs a scenario's steps from the window's event loop, each posted once the one before has
// returned, and watches the loop from the first step until the view has settled: the view
// complete (nothing pending, every part in view drawn) and a probe posted behind every other
// event coming back with nothing else handled meanwhile.
class Watch : public QObject
{
  public:
    struct Result {
        double stall_ms = 0;     // longest gap between two ticks
        double steps_ms = 0;     // until the last step returned
        double complete_ms = -1; // from the last step's start to the first complete view painted
        double total_ms = 0;     // until settled, or until the cap
        bool settled = false;
    };

    Watch(MainWindow &window, double cap_ms) : window_(window), cap_ms_(cap_ms)
    {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(TICK_MS);
        connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
    }

    // hold_ms: not settled before then, for watching an idle loop.
    Result run(const std::vector<std::function<void()>> &steps, double hold_ms = 0)
    {
        steps_ = &steps;
        hold_ms_ = hold_ms;
        QEventLoop loop;
        loop_ = &loop;
        qApp->installEventFilter(this);
        clock_.start();
        ticker_.start();
        post_step();
        loop.exec();
        ticker_.stop();
        qApp->removeEventFilter(this);
        loop_ = nullptr;
        return result_;
    }

  protected:
    bool event(QEvent *e) override
    {
        if (e->type() == step_type()) {
            run_step();
            return true;
        }
        if (e->type() == probe_type()) {
            probe_out_ = false;
            if (!finished_ && others_since_probe_ == 0 && view_complete() && ms(clock_) >= hold_ms_)
                finish(true);
            return true;
        }
        return QObject::event(e);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == this || watched == &ticker_)
            return false;
        ++others_since_probe_;
        // A page was painted: once this paint is over, see whether the view is now complete.
        if (e->type() == QEvent::Paint && !paint_check_posted_ &&
            qobject_cast<PageLabel *>(watched)) {
            paint_check_posted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    paint_check_posted_ = false;
                    check(true);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    static QEvent::Type step_type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    static QEvent::Type probe_type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // Posted at the end of the step before and at the lowest priority but one (Qt posts a paint
    // at low priority): the step comes after what the one before posted, its paint included, as
    // a user's next input comes after the screen has shown the last one.
    void post_step() { QCoreApplication::postEvent(this, new QEvent(step_type()), INT_MIN + 1); }

    void run_step()
    {
        if (finished_)
            return;
        last_step_start_ = ms(clock_);
        (*steps_)[next_step_++]();
        if (next_step_ < steps_->size()) {
            post_step();
            return;
        }
        steps_done_ = true;
        result_.steps_ms = ms(clock_);
        check(false);
    }

    void note_gap(double now)
    {
        result_.stall_ms = std::max(result_.stall_ms, now - last_tick_);
        last_tick_ = now;
    }

    void tick()
    {
        const double now = ms(clock_);
        note_gap(now);
        if (steps_done_)
            check(false);
        if (!finished_ && now > cap_ms_)
            finish(false);
    }

    bool view_complete() const
    {
        return window_.canvas->pending_tiles() == 0 && view_painted(window_);
    }

    void check(bool after_paint)
    {
        if (!steps_done_ || finished_ || !view_complete())
            return;
        // Complete only counts once painted: a check run just after a page's paint.
        if (after_paint && result_.complete_ms < 0)
            result_.complete_ms = ms(clock_) - last_step_start_;
        if (!probe_out_) {
            probe_out_ = true;
            others_since_probe_ = 0;
            // The lowest priority: it comes back after the events posted before it. Any event
            // handled meanwhile means the loop still had work; the view is checked again later.
            QCoreApplication::postEvent(this, new QEvent(probe_type()), INT_MIN);
        }
    }

    void finish(bool settled)
    {
        const double now = ms(clock_);
        note_gap(now);
        finished_ = true;
        result_.settled = settled;
        result_.total_ms = now;
        // With nothing left to paint the view was complete by now, if no check after a paint
        // caught it first.
        if (settled && result_.complete_ms < 0)
            result_.complete_ms = now - last_step_start_;
        if (!steps_done_)
            result_.steps_ms = now;
        loop_->quit();
    }

    MainWindow &window_;
    const double cap_ms_;
    double hold_ms_ = 0;
    QTimer ticker_;
    QElapsedTimer clock_;
    QEventLoop *loop_ = nullptr;
    const std::vector<std::function<void()>> *steps_ = nullptr;
    Result result_;
    double last_tick_ = 0;
    double last_step_start_ = 0;
    size_t next_step_ = 0;
    bool steps_done_ = false;
    bool finished_ = false;
    bool probe_out_ = false;
    bool paint_check_posted_ = false;
    long long others_since_probe_ = 0;
};

using Steps = std::vector<std::function<void()>>;

// A window as a user has it, offscreen; its dialogs are scripted, so a failure to open shows
// up as a recorded call instead of a modal dialog nobody closes.
struct Window {
    WindowFixture fixture;
    MainWindow &w;

    Window() : w(*fixture.window)
    {
        w.resize(1280, 760);
        fixture.settle();
    }

    // Runs steps nobody times (opening the document, going to the page), until settled.
    bool prepare(const Steps &steps, double cap_ms)
    {
        Watch watch(w, cap_ms);
        return watch.run(steps).settled && fixture.dialogs->calls.isEmpty();
    }

    Watch::Result measure(const Steps &steps, double cap_ms, double hold_ms = 0)
    {
        Watch watch(w, cap_ms);
        return watch.run(steps, hold_ms);
    }

    // What went wrong that makes the figures meaningless: a dialog the window showed.
    QString trouble() const
    {
        QStringList shown;
        for (const auto &call : fixture.dialogs->calls)
            shown << call.kind + ": " + call.text.simplified();
        return shown.join(QStringLiteral("; "));
    }
};

// Writes a one-page PDF with MuPDF: the page's content as given, its resources filled in by add,
// which may only call MuPDF's C functions.
template <class Add>
QString write_page_pdf(const QString &path, float width, float height, const QByteArray &content,
                       Add &&add)
{
    const QByteArray name = QFile::encodeName(path);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    pdf::guarded([&](fz_context *c) {
        pdf_document *doc = nullptr;
        pdf_obj *resources = nullptr;
        pdf_obj *page = nullptr;
        fz_buffer *buf = nullptr;
        fz_var(doc);
        fz_var(resources);
        fz_var(page);
        fz_var(buf);
        fz_try(c)
        {
            doc = pdf_create_document(c);
            resources = pdf_new_dict(c, doc, 2);
            add(c, doc, resources);
            buf = fz_new_buffer_from_copied_data(
                c, reinterpret_cast<const unsigned char *>(content.constData()),
                static_cast<size_t>(content.size()));
            page = pdf_add_page(c, doc, fz_make_rect(0, 0, width, height), 0, resources, buf);
            pdf_insert_page(c, doc, -1, page);
            pdf_save_document(c, doc, name.constData(), &opts);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, page);
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, resources);
            pdf_drop_document(c, doc);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return path;
}

// One Letter page holding a million letters "a": a thousand lines of a thousand in a 0.7-point
// face on a 0.75-point leading, so that no two glyphs overlap and each is a hit of its own.
QString write_million_hits_pdf(const QString &path)
{
    QByteArray content = "BT /F1 0.7 Tf 0.75 TL 36 770 Td\n";
    content += ("(" + QByteArray(1000, 'a') + ") Tj T*\n").repeated(1000);
    content += "ET\n";
    return write_page_pdf(path, 612, 792, content,
                          [](fz_context *c, pdf_document *doc, pdf_obj *resources) {
                              pdf_obj *font = pdf_add_new_dict(c, doc, 3);
                              pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
                              pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
                              pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
                              pdf_obj *fonts = pdf_dict_put_dict(c, resources, PDF_NAME(Font), 1);
                              pdf_dict_puts_drop(c, fonts, "F1", font);
                          });
}

// An A4 page scanned at 600 dpi: one RGB JPEG of 4961 x 7016 pixels filling the page. The
// picture is gradients under grain, so that it compresses about as a photographed page does.
QString write_scanned_pdf(const QString &path)
{
    QImage image(4961, 7016, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 27) - 16;
            // Lines of "print" every 100 rows, as a page of text has.
            const int ink = (y % 100 < 30 && (x / 37) % 5 != 0) ? 150 : 0;
            row[3 * x + 0] = static_cast<uchar>(std::clamp(235 - ink - x / 200 + grain, 0, 255));
            row[3 * x + 1] = static_cast<uchar>(std::clamp(230 - ink - y / 300 + grain, 0, 255));
            row[3 * x + 2] = static_cast<uchar>(std::clamp(215 - ink + grain, 0, 255));
        }
    }
    QByteArray jpeg;
    QBuffer device(&jpeg);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot encode the scan: %s\n", qPrintable(writer.errorString()));
        std::exit(1);
    }
    const float width = 595.276f, height = 841.89f;
    const QByteArray content = QStringLiteral("q %1 0 0 %2 0 0 cm /Im0 Do Q\n")
                                   .arg(static_cast<double>(width))
                                   .arg(static_cast<double>(height))
                                   .toLatin1();
    return write_page_pdf(
        path, width, height, content, [&jpeg](fz_context *c, pdf_document *doc, pdf_obj *res) {
            fz_buffer *buf = fz_new_buffer_from_copied_data(
                c, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                static_cast<size_t>(jpeg.size()));
            fz_image *img = nullptr;
            fz_var(img);
            fz_try(c)
            {
                // A JPEG stays as it is in the file, under DCTDecode.
                img = fz_new_image_from_buffer(c, buf);
                pdf_obj *xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
                pdf_dict_puts_drop(c, xobjects, "Im0", pdf_add_image(c, doc, img));
            }
            fz_always(c)
            {
                fz_drop_image(c, img);
                fz_drop_buffer(c, buf);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
}

struct Row {
    int number;
    QString name;
    Watch::Result result;
    double target_ms;
    QString note; // what the scenario checked or found besides its times
};

QString seconds_or_ms(double v)
{
    return v >= 10000 ? QStringLiteral("%1 s").arg(v / 1000, 0, 'f', 1)
                      : QStringLiteral("%1 ms").arg(v, 0, 'f', 0);
}

bool meets(const Row &r)
{
    return r.result.settled && r.result.stall_ms <= r.target_ms;
}

void print_row(const Row &r)
{
    const Watch::Result &x = r.result;
    const QString settle =
        x.settled ? seconds_or_ms(x.total_ms - x.steps_ms) : QStringLiteral("did not settle");
    std::printf("| %d %s | %.0f | %s | %s | %s | <= %.0f ms | %s |\n", r.number, qPrintable(r.name),
                x.stall_ms, qPrintable(seconds_or_ms(x.steps_ms)), qPrintable(settle),
                qPrintable(seconds_or_ms(x.total_ms)), r.target_ms, meets(r) ? "yes" : "no");
    std::fflush(stdout);
}

// Goes to the middle of the document once a zoom's restore of the scroll position has run
// (the step before posted it; it runs first), as bench_view does.
std::function<void()> to_middle(MainWindow &w)
{
    return [&w] { w.go_to_page(w.document->page_count() / 2); };
}

// Pages of the manual's table of contents, every line of it a link.
constexpr int CONTENTS_FIRST = 1;
constexpr int CONTENTS_PAGES = 15;
constexpr int HOVERS_PER_PAGE = 24;

struct LinkWalk {
    int hovers_on_links = 0;
    int clicks = 0;
    int landed = 0;
};

// Down each contents page: the pointer moves over it, then a link in the page's middle is
// clicked and the back button pressed. Where each step points is read when it runs, from the
// links the view holds then.
Steps contents_walk(MainWindow &w, LinkWalk &walk)
{
    Steps steps;
    QWidget *viewport = w.canvas->viewport();
    for (int page = CONTENTS_FIRST; page < CONTENTS_FIRST + CONTENTS_PAGES; ++page) {
        steps.push_back([&w, page] { w.go_to_page(page); });
        // The reader's pointer reaches the page after its links have come: meanwhile the loop
        // runs, and is watched, as between a user's inputs.
        steps.push_back([&w, page] {
            QElapsedTimer waited;
            waited.start();
            while (!w.canvas->links->page(page) && waited.elapsed() < 10000)
                QTest::qWait(5);
        });
        for (int k = 0; k < HOVERS_PER_PAGE; ++k) {
            steps.push_back([&w, &walk, viewport, page, k] {
                // Onto the links of the page in turn, from the top down.
                const auto links = w.canvas->links->page(page);
                if (!links || links->links().empty())
                    return;
                const std::vector<pdf::Link> &all = links->links();
                const pdf::Rect r = all[all.size() * static_cast<size_t>(k) / HOVERS_PER_PAGE].rect;
                const pdf::Point mid{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
                const pdf::Rect point{mid.x, mid.y, mid.x, mid.y};
                w.canvas->show_area(page, point);
                QTest::mouseMove(viewport, w.canvas->viewport_rect(page, point).center().toPoint());
                walk.hovers_on_links += w.canvas->pointer->hovered().has_value();
            });
        }
        steps.push_back([&w, &walk, viewport, page] {
            const auto links = w.canvas->links->page(page);
            if (!links)
                return;
            const std::vector<pdf::Link> &all = links->links();
            const auto followed =
                std::find_if(all.begin() + static_cast<long>(all.size() / 2), all.end(),
                             [](const pdf::Link &l) { return l.target_page >= 0; });
            if (followed == all.end())
                return;
            const pdf::Link &link = *followed;
            w.canvas->show_area(page, link.rect);
            const QPoint at = w.canvas->viewport_rect(page, link.rect).center().toPoint();
            QTest::mouseMove(viewport, at);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
            ++walk.clicks;
            walk.landed += link.target_page >= 0 && w.canvas->current_page == link.target_page;
        });
        steps.push_back(
            [viewport] { QTest::mouseClick(viewport, Qt::BackButton, {}, QPoint(4, 4)); });
    }
    return steps;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double cap_ms = 120000;
    QList<int> only;
    if (const qsizetype at = args.indexOf(QStringLiteral("--cap")); at >= 0 && at + 1 < args.size())
        cap_ms = args[at + 1].toDouble() * 1000;
    if (const qsizetype at = args.indexOf(QStringLiteral("--only"));
        at >= 0 && at + 1 < args.size()) {
        for (const QString &n : args[at + 1].split(','))
            only << n.toInt();
    }
    auto wanted = [&](int n) { return only.isEmpty() || only.contains(n); };
    if ((wanted(1) || wanted(2) || wanted(3) || wanted(8) || wanted(9) || wanted(11)) &&
        !QFile::exists(MANUAL)) {
        std::fprintf(stderr, "no %s (Debian's r-doc-pdf)\n", qPrintable(MANUAL));
        return 1;
    }

    QTemporaryDir dir;
    QElapsedTimer making;
    making.start();
    const QString inflating =
        wanted(4) ? fixtures::write_inflating_pdf(dir.filePath("inflating.pdf")) : QString();
    const QString hits = wanted(5) || wanted(7) || wanted(10)
                             ? write_million_hits_pdf(dir.filePath("hits.pdf"))
                             : QString();
    const QString scan = wanted(6) ? write_scanned_pdf(dir.filePath("scan.pdf")) : QString();
    std::printf("generated files in %.1f s:", ms(making) / 1000);
    for (const QString &f : {inflating, hits, scan}) {
        if (!f.isEmpty())
            std::printf(" %s %.1f MB;", qPrintable(QFileInfo(f).fileName()),
                        static_cast<double>(QFileInfo(f).size()) / 1e6);
    }
    std::printf("\ncap per scenario: %.0f s; timer tick: %d ms\n", cap_ms / 1000, TICK_MS);
    {
        // What the measure shows when nothing happens: the timer's own lateness on this machine.
        Window win;
        const auto r = win.measure({[] {}}, cap_ms, 1000);
        std::printf("idle window for %.1f s: longest gap between ticks %.1f ms\n\n",
                    r.total_ms / 1000, r.stall_ms);
    }
    std::printf("| scenario | longest stall (ms) | steps | settle after steps | total | "
                "target | meets |\n|---|---:|---:|---:|---:|---:|---|\n");
    std::fflush(stdout);

    std::vector<Row> rows;
    QStringList notes;
    double scan_ratio = -1;
    auto add = [&](Row row, Window &win) {
        const QString trouble = win.trouble();
        if (!trouble.isEmpty())
            row.note +=
                (row.note.isEmpty() ? "" : "; ") + QStringLiteral("dialog shown: ") + trouble;
        print_row(row);
        if (!row.note.isEmpty())
            notes << QStringLiteral("%1: %2").arg(row.number).arg(row.note);
        rows.push_back(row);
    };
    auto unprepared = [&](int number, const QString &name, Window &win) {
        std::printf("| %d %s | - | - | did not settle while preparing | - | - | no |\n", number,
                    qPrintable(name));
        const QString trouble = win.trouble();
        notes << QStringLiteral("%1: preparing did not settle within the cap%2")
                     .arg(number)
                     .arg(trouble.isEmpty() ? QString() : "; dialog shown: " + trouble);
    };

    if (wanted(1)) {
        Window win;
        MainWindow &w = win.w;
        const auto r = win.measure({[&] { w.open_pdf(MANUAL); }}, cap_ms);
        add({1, "open the manual", r, 50,
             QStringLiteral("%1 pages").arg(w.document ? w.document->page_count() : 0)},
            win);
    }
    if (wanted(2)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(MANUAL); }, [&] { w.set_zoom(0.25); }, to_middle(w)},
                        cap_ms)) {
            Steps steps;
            for (int v = 26; v <= 500; ++v)
                steps.push_back([&w, v] { w.zoom_slider->setValue(v); });
            const auto r = win.measure(steps, cap_ms);
            add({2, "slider drag 25 -> 500 % (475 steps)", r, 50,
                 QStringLiteral("ended at %1 %").arg(w.zoom_slider->value())},
                win);
        } else {
            unprepared(2, "slider drag", win);
        }
    }
    if (wanted(3)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(MANUAL); }, [&] { w.set_zoom(5.0); }, to_middle(w)},
                        cap_ms)) {
            const int first = w.canvas->current_page;
            // A page height and the spacing below it.
            const int step =
                w.canvas->layout->page_rect(1).top() - w.canvas->layout->page_rect(0).top();
            Steps steps;
            for (int i = 0; i < 50; ++i) {
                steps.push_back([&w, step] {
                    QScrollBar *bar = w.canvas->verticalScrollBar();
                    bar->setValue(bar->value() + step);
                });
            }
            const auto r = win.measure(steps, cap_ms);
            add({3, "scroll 50 pages at 500 %", r, 50,
                 QStringLiteral("pages %1 -> %2").arg(first + 1).arg(w.canvas->current_page + 1)},
                win);
        } else {
            unprepared(3, "scroll at 500 %", win);
        }
    }
    if (wanted(4)) {
        Window win;
        MainWindow &w = win.w;
        const auto r = win.measure({[&] { w.open_pdf(inflating); }}, cap_ms);
        add({4, "open a page inflating to 2 GiB", r, 100,
             QStringLiteral("%1 page(s)").arg(w.document ? w.document->page_count() : 0)},
            win);
    }
    if (wanted(5)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(hits); }}, cap_ms)) {
            w.search_box->setText(QStringLiteral("a"));
            w.search_box->setFocus();
            const auto r =
                win.measure({[&] { QTest::keyClick(w.search_box, Qt::Key_Return); }}, cap_ms);
            add({5, "search a page with 10^6 hits", r, 100,
                 QStringLiteral("%1 hits").arg(w.search_hits.size())},
                win);
        } else {
            unprepared(5, "search", win);
        }
    }
    if (wanted(7)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(hits); },
                         [&] {
                             w.search_box->setText(QStringLiteral("a"));
                             w.search_text();
                         }},
                        cap_ms)) {
            // Back from the first hit wraps to the last, at the page's foot, and on again to
            // the first: each step moves the view and paints the marks in it anew.
            Steps steps;
            for (int i = 0; i < 10; ++i)
                steps.push_back([&w, i] { w.move_search_result(i % 2 == 0 ? -1 : 1); });
            const auto r = win.measure(steps, cap_ms);
            add({7, "ten steps through 10^6 marked hits", r, 50,
                 QStringLiteral("at hit %1 of %2")
                     .arg(w.search_index + 1)
                     .arg(w.search_hits.size())},
                win);
        } else {
            unprepared(7, "marked hits", win);
        }
    }
    if (wanted(8)) {
        Window win;
        MainWindow &w = win.w;
        // Opened, and every page's size read: opening is the first scenario's.
        if (win.prepare({[&] { w.open_pdf(MANUAL); },
                         [&] {
                             QElapsedTimer waited;
                             waited.start();
                             const int last = w.document->page_count() - 1;
                             while (!w.document->page_size_read(last) && waited.elapsed() < 60000)
                                 QTest::qWait(5);
                         }},
                        cap_ms)) {
            LinkWalk walk;
            const auto r = win.measure(contents_walk(w, walk), cap_ms);
            add({8,
                 QStringLiteral("hover and follow links down %1 contents pages")
                     .arg(CONTENTS_PAGES),
                 r, 50,
                 QStringLiteral("%1 of %2 pointer moves on a link, %3 of %4 clicks landed on "
                                "their target page, back to page %5")
                     .arg(walk.hovers_on_links)
                     .arg(CONTENTS_PAGES * HOVERS_PER_PAGE)
                     .arg(walk.landed)
                     .arg(walk.clicks)
                     .arg(w.canvas->current_page + 1)},
                win);
        } else {
            unprepared(8, "links", win);
        }
    }
    if (wanted(9)) {
        Window win;
        MainWindow &w = win.w;
        constexpr int SELECTED_PAGES = 20;
        constexpr int STEP_PX = 60;
        if (win.prepare({[&] { w.open_pdf(MANUAL); }, [&] { w.go_to_page(100); }}, cap_ms)) {
            // Pressed near the top of a page of text, then held near the view's foot while the
            // view scrolls down, a step at a time, as a drag beyond the view makes it do.
            QWidget *viewport = w.canvas->viewport();
            const QPoint from = w.canvas->viewport_rect(100, {80, 120, 80, 120}).center().toPoint();
            const QPoint held(from.x(), viewport->height() - 20);
            const int rows = (w.canvas->layout->page_rect(100 + SELECTED_PAGES).top() -
                              w.canvas->layout->page_rect(100).top()) /
                             STEP_PX;
            Steps steps;
            steps.push_back([viewport, from] {
                QTest::mouseMove(viewport, from);
                QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            });
            steps.push_back([viewport, held] { QTest::mouseMove(viewport, held); });
            for (int i = 0; i < rows; ++i) {
                steps.push_back([&w, viewport, held, i] {
                    QScrollBar *bar = w.canvas->verticalScrollBar();
                    bar->setValue(bar->value() + STEP_PX);
                    QTest::mouseMove(viewport, held + QPoint(i % 2, 0));
                });
            }
            steps.push_back(
                [viewport, held] { QTest::mouseRelease(viewport, Qt::LeftButton, {}, held); });
            steps.push_back([&w] { w.copy_text(); });
            const auto r = win.measure(steps, cap_ms);
            const auto &range = w.canvas->selection->range();
            add({9,
                 QStringLiteral("drag selecting down %1 pages of the manual").arg(SELECTED_PAGES),
                 r, 50,
                 QStringLiteral("selected pages %1 -> %2, %3 characters copied")
                     .arg(range ? range->first_page() + 1 : 0)
                     .arg(range ? range->last_page() + 1 : 0)
                     .arg(QApplication::clipboard()->text().size())},
                win);
        } else {
            unprepared(9, "selection", win);
        }
    }
    if (wanted(10)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(hits); }}, cap_ms)) {
            const auto r = win.measure(
                {[&] { w.canvas->selection->select_page(0); }, [&] { w.copy_text(); }}, cap_ms);
            add({10, "select and copy a page of 10^6 characters", r, 100,
                 QStringLiteral("%1 characters copied")
                     .arg(QApplication::clipboard()->text().size())},
                win);
        } else {
            unprepared(10, "million characters", win);
        }
    }
    double reload_ms = -1;
    double reload_wait_ms = 0;
    if (wanted(11)) {
        Window win;
        MainWindow &w = win.w;
        const QString copy = dir.filePath("manual.pdf");
        QFile::copy(MANUAL, copy);
        QFile source(MANUAL);
        source.open(QIODevice::ReadOnly);
        const QByteArray bytes = source.readAll();
        if (win.prepare({[&] { w.open_pdf(copy); }, to_middle(w)}, cap_ms)) {
            const DocumentSession *old = w.document.get();
            const int page = w.canvas->current_page;
            reload_wait_ms = static_cast<double>(w.file_watch->settle.count());
            using Clock = std::chrono::steady_clock;
            std::atomic<Clock::rep> written_at{0};
            std::thread writer;
            Steps steps{
                [&] {
                    // Another process, as far as the window knows: it only sees the file.
                    writer = std::thread([&] {
                        QFile file(copy);
                        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                        file.flush();
                        const qsizetype chunk = bytes.size() / 10 + 1;
                        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            file.write(bytes.mid(at, chunk));
                            file.flush();
                        }
                        file.close();
                        written_at = Clock::now().time_since_epoch().count();
                    });
                },
                [&] {
                    QElapsedTimer waited;
                    waited.start();
                    while (w.document.get() == old && waited.elapsed() < cap_ms)
                        QTest::qWait(5);
                }};
            const auto r = win.measure(steps, cap_ms);
            writer.join();
            const auto since_write = Clock::now() - Clock::time_point(Clock::duration(written_at));
            reload_ms = r.settled ? std::chrono::duration<double, std::milli>(since_write).count()
                                  : -1;
            add({11, "the manual rewritten in place and reloaded", r, 50,
                 QStringLiteral("last write to the new version's page in view drawn %1 ms "
                                "(the wait for the writer %2 ms of it); page %3 -> %4, %5 pages")
                     .arg(reload_ms, 0, 'f', 0)
                     .arg(reload_wait_ms, 0, 'f', 0)
                     .arg(page + 1)
                     .arg(w.canvas->current_page + 1)
                     .arg(w.document ? w.document->page_count() : 0)},
                win);
        } else {
            unprepared(11, "reload", win);
        }
    }
    if (wanted(6)) {
        Window win;
        MainWindow &w = win.w;
        if (win.prepare({[&] { w.open_pdf(scan); }}, cap_ms)) {
            const auto r = win.measure({[&] { w.set_zoom(5.0); }}, cap_ms);
            Row row{6, "scanned page zoomed to 500 %", r, 50, {}};
            if (r.settled) {
                const double floor = bare_ms(scan, visible_areas(w));
                scan_ratio = floor > 0 ? r.complete_ms / floor : -1;
                row.note = QStringLiteral("zoom to first complete view %1 ms, bare MuPDF (open, "
                                          "load, draw the view's area) %2 ms, ratio %3")
                               .arg(r.complete_ms, 0, 'f', 0)
                               .arg(floor, 0, 'f', 0)
                               .arg(scan_ratio, 0, 'f', 2);
            }
            add(row, win);
        } else {
            unprepared(6, "scanned page", win);
        }
    }

    std::printf("\n");
    for (const QString &n : notes)
        std::printf("%s\n", qPrintable(n));
    std::printf("\n");
    for (const Row &r : rows)
        std::printf("stall <= %.0f ms: %s  (%d %s)\n", r.target_ms, meets(r) ? "yes" : "no",
                    r.number, qPrintable(r.name));
    if (wanted(11))
        std::printf("reload: last write to page drawn <= 500 ms + the wait (%.0f ms): %s\n",
                    reload_wait_ms,
                    reload_ms >= 0 && reload_ms <= 500 + reload_wait_ms ? "yes" : "no");
    if (wanted(6))
        std::printf("first complete view at 500 %% <= 2.0 x bare MuPDF: %s\n",
                    scan_ratio >= 0 && scan_ratio <= 2.0 ? "yes" : "no");
    return 0;
}
