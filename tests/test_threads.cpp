// The document's own thread and the drawing pool, as the window uses them: what arrives late is
// never shown in the wrong place, cancelling stops MuPDF, and a document closed with work in
// flight frees nothing that work still uses.
#include "pdf/document.h"
#include "protocol/work_queue.h"
#include "session/document_session.h"
#include "session/gui_inbox.h"
#include "session/pixel_buffers.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"
#include "view/thumbnail_list.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>

namespace
{

// Holds the document's helper until opened, so that the window's requests queue up behind it.
class Gate
{
  public:
    void hold(DocumentSession &session)
    {
        pid_ = session.helper_pid();
        ::kill(pid_, SIGSTOP);
    }
    void open()
    {
        if (pid_ > 0)
            ::kill(std::exchange(pid_, -1), SIGCONT);
    }
    ~Gate() { open(); }

  private:
    pid_t pid_ = -1;
};

// Set in the child process a test starts, to end as the test describes.
const char *const EXIT_CHILD = "VELUNOR_EXIT_CHILD";

// Jobs a test holds on their threads until it lets them go, one at a time or all.
class Holds
{
  public:
    // A job that counts itself started, waits to be let go, then counts itself finished.
    std::function<void()> job()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            const int mine = started_++;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_ > mine; });
            ++finished_;
            changed_.notify_all();
        };
    }
    void wait_started(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= n; });
    }
    // Lets the next held job go and waits until it has finished.
    void release_one()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return finished_ >= released_; });
    }
    void release_all()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = INT_MAX;
        changed_.notify_all();
    }
    int finished()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    ~Holds() { release_all(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int released_ = 0;
    int finished_ = 0;
};

// Runs what the inbox holds now, and what that posts in turn.
void flush_inbox()
{
    bool flushed = false;
    gui_inbox::post([&] { flushed = true; });
    QTRY_VERIFY(flushed);
}

// Every tile a page holds shows what MuPDF draws there at the view's zoom and turn now.
QString wrong_tiles(const MainWindow &w)
{
    pdf::Document doc = reopened(w);
    const PdfCanvas &canvas = *w.canvas;
    const auto scale = static_cast<float>(canvas.zoom * PdfCanvas::RENDER_SCALE);
    for (const PageLabel *label : canvas.page_labels) {
        const pdf::IRect box =
            pdf::raster_box(*doc.page_bounds(label->page_index), scale, canvas.rotation);
        for (const PageLabel::Tile &tile : label->tiles) {
            const pdf::IRect clip{box.x0 + tile.device.left(), box.y0 + tile.device.top(),
                                  box.x0 + tile.device.right() + 1,
                                  box.y0 + tile.device.bottom() + 1};
            const QImage expected =
                drawn_area(doc, label->page_index, scale, canvas.rotation, clip);
            if (tile.pixmap.toImage().convertToFormat(QImage::Format_RGB32) != expected)
                return QStringLiteral("page %1, tile at %2,%3")
                    .arg(label->page_index + 1)
                    .arg(tile.device.x())
                    .arg(tile.device.y());
        }
    }
    return {};
}

} // namespace

class ThreadsTest : public QObject
{
    Q_OBJECT

  private slots:
    // A queue's thread takes every job posted with post before any posted with post_idle, each
    // lane in the order posted, and an idle job gives way to one posted while it ran.
    void queue_lanes_data()
    {
        QTest::addColumn<QString>("posted"); // n: post, i: post_idle; the digit names the job
        QTest::addColumn<QString>("ran");
        QTest::newRow("now only") << "n1 n2 n3"
                                  << "n1 n2 n3";
        QTest::newRow("idle only") << "i1 i2 i3"
                                   << "i1 i2 i3";
        QTest::newRow("idle posted first waits") << "i1 n1 i2 n2"
                                                 << "n1 n2 i1 i2";
        QTest::newRow("an idle job posts a job now") << "i1+ i2"
                                                     << "i1 n+ i2";
    }
    void queue_lanes()
    {
        QFETCH(QString, posted);
        QFETCH(QString, ran);
        QStringList order;
        std::mutex mutex;
        Holds holds;
        {
            protocol::WorkQueue queue(1);
            const auto record = [&](const QString &name) {
                const std::lock_guard<std::mutex> lock(mutex);
                order << name;
            };
            // The thread is held until every job is posted.
            queue.post(holds.job());
            holds.wait_started(1);
            for (const QString &name : posted.split(' ')) {
                const QString plain = QString(name).remove('+');
                auto job = [&, plain, posts = name.endsWith('+')] {
                    record(plain);
                    if (posts)
                        queue.post([&] { record(QStringLiteral("n+")); });
                };
                if (name.startsWith('n'))
                    queue.post(job);
                else
                    queue.post_idle(job);
            }
            holds.release_all();
            // Destruction stops the queue, which drops what is not started: wait until all ran.
            const int expected = static_cast<int>(ran.split(' ').size());
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const std::lock_guard<std::mutex> lock(mutex);
                    return order.size() == expected;
                },
                10000));
        }
        QCOMPARE(order.join(' '), ran);
    }

    // A hold keeps the idle jobs waiting, not the others, until it is let go or runs out.
    void queue_hold_idle_data()
    {
        QTest::addColumn<bool>("let_go");
        QTest::newRow("let go") << true;
        QTest::newRow("runs out") << false;
    }
    void queue_hold_idle()
    {
        QFETCH(bool, let_go);
        using clock = std::chrono::steady_clock;
        const auto held =
            let_go ? std::chrono::milliseconds(600000) : std::chrono::milliseconds(1000);
        std::atomic<bool> idle_ran{false};
        std::atomic<bool> now_ran{false};
        protocol::WorkQueue queue(1);
        const clock::time_point start = clock::now();
        queue.hold_idle_until(start + held);
        queue.post_idle([&] { idle_ran = true; });
        queue.post([&] { now_ran = true; });
        QVERIFY(QTest::qWaitFor([&] { return now_ran.load(); }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QVERIFY(!idle_ran);
        if (let_go)
            queue.release_idle();
        QVERIFY(QTest::qWaitFor([&] { return idle_ran.load(); }, 10000));
        if (!let_go)
            QVERIFY(clock::now() - start >= held);
    }

    // stop drops the jobs not started and what is posted after it, and runs last once, on one
    // of the queue's threads, after every job that was running, however many threads run them.
    void queue_stop_runs_last_after_the_running_jobs_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("2 threads") << 2;
        QTest::newRow("4 threads") << 4;
    }
    void queue_stop_runs_last_after_the_running_jobs()
    {
        QFETCH(int, threads);
        Holds holds;
        std::atomic<int> lasts{0};
        std::atomic<int> finished_before_last{-1};
        std::atomic<bool> last_on_a_queue_thread{false};
        std::atomic<int> dropped_ran{0};
        protocol::WorkQueue queue(threads);
        // A failing check returns early: the queue's end must not wait for held jobs.
        const struct Release {
            Holds &holds;
            ~Release() { holds.release_all(); }
        } release{holds};
        for (int i = 0; i < threads; ++i)
            queue.post(holds.job());
        holds.wait_started(threads);
        queue.post([&] { ++dropped_ran; });
        queue.post_idle([&] { ++dropped_ran; });
        const std::thread::id caller = std::this_thread::get_id();
        queue.stop([&] {
            finished_before_last = holds.finished();
            last_on_a_queue_thread = std::this_thread::get_id() != caller;
            ++lasts;
        });
        queue.post([&] { ++dropped_ran; });
        queue.stop([&] { ++lasts; }); // stopping again changes nothing
        QVERIFY(!queue.ended());
        // The threads end one by one; each gets the time to run last too early.
        for (int i = 0; i < threads; ++i) {
            QCOMPARE(lasts.load(), 0);
            holds.release_one();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QVERIFY(QTest::qWaitFor([&] { return queue.ended(); }, 10000));
        QCOMPARE(lasts.load(), 1);
        QCOMPARE(finished_before_last.load(), threads);
        QVERIFY(last_on_a_queue_thread);
        QCOMPARE(dropped_ran.load(), 0);
    }

    // The inbox hands work to the GUI thread in the order posted, each once the one before has
    // returned, also when one waits in a local event loop that work posted meanwhile wakes.
    void inbox_keeps_its_order_through_a_local_event_loop()
    {
        gui_inbox::install();
        QStringList order;
        gui_inbox::post([&] {
            order << "a starts";
            gui_inbox::post([&] { order << "c"; });
            std::thread([&] { gui_inbox::post([&] { order << "d"; }); }).join();
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
            order << "a ends";
        });
        gui_inbox::post([&] { order << "b"; });
        QTRY_COMPARE(order.join(", "), QStringLiteral("a starts, a ends, b, c, d"));
    }

    // Memory for pixels is taken again once let go, by a request of about its size, also from
    // other threads; what is kept beyond the limit, or unused for long, is let go, oldest
    // first, and reported once.
    void pixel_memory_is_used_again()
    {
        constexpr size_t MIB = 1u << 20;
        auto buffers = std::make_shared<PixelBuffers>();
        uint64_t first = 0;
        std::thread([&] { first = buffers->take(3 * MIB)->key(); }).join();
        QCOMPARE(buffers->take(3 * MIB - 4000)->key(), first);
        QVERIFY(buffers->take(MIB)->key() != first); // too large to spend on it

        buffers = std::make_shared<PixelBuffers>();
        std::vector<std::shared_ptr<SharedPixels>> held;
        std::vector<uint64_t> keys;
        const size_t count = PixelBuffers::KEEP_BYTES / (8 * MIB) + 2;
        for (size_t i = 0; i < count; ++i) {
            held.push_back(buffers->take(8 * MIB));
            keys.push_back(held.back()->key());
        }
        for (auto &pixels : held) // given back in the order taken
            pixels.reset();
        const std::vector<uint64_t> forgotten = buffers->forgotten();
        QVERIFY(!forgotten.empty());
        QVERIFY(std::equal(forgotten.begin(), forgotten.end(), keys.begin()));
        QVERIFY(buffers->forgotten().empty());
        // What is left goes once unused for long enough.
        buffers->let_go_unused_for(std::chrono::hours(1));
        QVERIFY(buffers->forgotten().empty());
        buffers->let_go_unused_for(std::chrono::seconds(0));
        QCOMPARE(buffers->forgotten().size(), count - forgotten.size());

        // Memory that outlives its buffers is simply freed.
        auto last = buffers->take(MIB);
        std::memset(last->data(), 0xff, MIB);
        buffers.reset();
        last.reset();
    }

    // when_done tells each subscriber once the job has ended, from the inbox and never inside
    // its own call, in the order they came; not after a cancel, nor once its context is gone.
    void job_when_done_data()
    {
        // finish and fail end the job on another thread; sub:X subscribes X; cancel; drop lets
        // the subscribers' context go.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("told");
        QTest::newRow("ended, then subscribed") << "finish sub:a"
                                                << "a=1";
        QTest::newRow("subscribed, then ended") << "sub:a finish"
                                                << "a=1";
        QTest::newRow("failed") << "sub:a fail"
                                << "a=failed";
        QTest::newRow("several subscribers") << "sub:a finish sub:b"
                                             << "a=1 b=1";
        QTest::newRow("cancelled while pending") << "sub:a cancel finish"
                                                 << "";
        QTest::newRow("cancelled once ended") << "finish sub:a cancel"
                                              << "";
        QTest::newRow("subscribed after a cancel") << "sub:a cancel finish sub:b"
                                                   << "b=1";
        QTest::newRow("context gone") << "sub:a drop finish"
                                      << "";
    }
    void job_when_done()
    {
        QFETCH(QString, steps);
        QFETCH(QString, told);
        gui_inbox::install();
        Job<int> job;
        auto context = std::make_unique<QObject>();
        QStringList heard;
        for (const QString &step : steps.split(' ')) {
            if (step == "finish") {
                std::thread([job] { job.finish(1); }).join();
            } else if (step == "fail") {
                std::thread([job] { job.fail(pdf::Error("broken")); }).join();
            } else if (step == "cancel") {
                job.cancel();
            } else if (step == "drop") {
                context.reset();
            } else {
                const QString name = step.mid(4);
                job.when_done(context.get(), [&heard, name](const Job<int> &done) {
                    heard << name + "=" +
                                 (done.failed() ? QStringLiteral("failed")
                                                : QString::number(done.value()));
                });
                QVERIFY2(heard.isEmpty(), "told inside when_done");
            }
        }
        flush_inbox();
        QCOMPARE(heard.join(' '), told);
    }

    // A job's last copy may go on a worker: what its subscriber holds is still let go on the
    // GUI thread, and a page that goes cancels the drawing of its areas.
    void jobs_let_go_of_gui_things_on_the_gui_thread()
    {
        gui_inbox::install();
        QObject context;
        std::thread::id released_on;
        struct Probe {
            explicit Probe(std::thread::id &on) : on(on) {}
            ~Probe() { on = std::this_thread::get_id(); }
            std::thread::id &on;
        };
        {
            Job<int> job;
            job.when_done(&context,
                          [probe = std::make_shared<Probe>(released_on)](const Job<int> &) {});
            std::thread([last = std::move(job)] {}).join();
        }
        flush_inbox();
        QCOMPARE(released_on, std::this_thread::get_id());

        const Job<QImage> kept;
        const Job<QImage> dropped;
        const Job<QImage> gone;
        {
            PageLabel page(0);
            page.pending.push_back({QRect(), dropped});
            page.pending.push_back({QRect(), kept});
            page.pending.erase(page.pending.begin());
            QVERIFY(dropped.aborted());
            QVERIFY(!kept.aborted());
            std::vector<PageLabel::Pending> moved = std::move(page.pending);
            moved.push_back({QRect(), gone});
            page.pending = std::move(moved);
            QVERIFY(!kept.aborted());
        }
        QVERIFY(kept.aborted());
        QVERIFY(gone.aborted());
    }

    // Areas asked for at one zoom, turn or place arrive after the view has moved on: none is
    // shown, and what the view then shows is drawn for where it is.
    void late_areas_are_never_shown_in_the_wrong_place_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("zoom") << "zoom";
        QTest::newRow("turn") << "turn";
        QTest::newRow("scroll to other pages") << "scroll";
        QTest::newRow("another document") << "open";
    }
    void late_areas_are_never_shown_in_the_wrong_place()
    {
        QFETCH(QString, change);
        WindowFixture f;
        std::vector<fixtures::Page> pages;
        for (int i = 0; i < 40; ++i)
            pages.push_back({i % 2 ? 842.0 : 612.0,
                             i % 2 ? 595.0 : 792.0,
                             {QStringLiteral("page %1").arg(i + 1)},
                             0});
        f.window->open_pdf(fixtures::write_pdf(f.path("mixed.pdf"), pages));
        f.paint();
        QVERIFY(wrong_tiles(*f.window).isEmpty());

        Gate gate;
        gate.hold(*f.window->document);
        f.window->set_zoom(1.5);
        f.settle();
        f.window->canvas->viewport()->repaint();
        QVERIFY(f.window->canvas->pending_tiles() > 0);
        if (change == "zoom") {
            f.window->set_zoom(0.8);
        } else if (change == "turn") {
            f.window->canvas->rotate(90);
        } else if (change == "scroll") {
            f.window->go_to_page(30);
        } else {
            f.window->open_pdf(fixtures::write_numbered_pdf(f.path("other.pdf"), 40));
        }
        f.settle();
        gate.open();
        f.paint();
        QCOMPARE(f.window->canvas->pending_tiles(), 0);
        QVERIFY(!f.window->canvas->page_labels.isEmpty());
        const QString wrong = wrong_tiles(*f.window);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A page whose content takes MuPDF minutes: its search is cancelled from the progress
    // dialog, and the cookie stops MuPDF on that page rather than after it.
    void cancel_stops_a_slow_page()
    {
        WindowFixture f(false); // not shown: the page is not drawn meanwhile
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("before.pdf"), 2));
        f.window->search_box->setText(QStringLiteral("Page"));
        f.window->search_text();
        QCOMPARE(f.window->search_hits.size(), 2);
        const QString slow = fixtures::write_inflating_pdf(f.path("slow.pdf"), qint64{1} << 30);
        f.window->open_pdf(slow);
        QCOMPARE(f.window->document->page_count(), 1);

        f.window->progress_delay_ms = 0;
        bool pressed = false;
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            auto *dialog = f.window->findChild<QProgressDialog *>();
            if (!pressed && dialog && dialog->isVisible()) {
                pressed = true;
                dialog->cancel();
            }
        });
        presser.start(0);
        f.window->search_box->setText(QStringLiteral("nothing"));
        f.window->search_text();
        presser.stop();
        QVERIFY(pressed);
        // A cancelled search sets no hits (opening the document let the earlier ones go), and
        // the window is free at once.
        QVERIFY(f.window->search_hits.isEmpty());
        QVERIFY(!f.window->busy());
        // The document's thread is free again long before the page could have been read to its
        // end: the next job there ends.
        const Job<DocumentSession::Layout> next =
            f.window->document->ask(protocol::ReadLayout{false});
        QVERIFY(QTest::qWaitFor([&] { return next.done(); }, 20000));
        QCOMPARE(next.value().count, 1);
    }

    // A page recorded ahead, as a launcher has page 1 recorded while it builds the window,
    // gives way to the first thing asked of the document's thread, and to the session's end:
    // the slow page would hold the thread for over a minute.
    void a_page_recorded_ahead_gives_way()
    {
        QTemporaryDir dir;
        const QString slow =
            fixtures::write_inflating_pdf(dir.filePath("slow.pdf"), qint64{1} << 30);
        {
            const std::unique_ptr<DocumentSession> session = open_session(slow);
            session->record_ahead(0);
            const Job<DocumentSession::Layout> next = session->ask(protocol::ReadLayout{false});
            QVERIFY(QTest::qWaitFor([&] { return next.done(); }, 20000));
            QCOMPARE(next.value().count, 1);
            session->record_ahead(0);
        }
        QVERIFY(QTest::qWaitFor([] { return DocumentSession::helpers_running() == 0; }, 20000));
    }

    // The window lets go of documents whose pages are still being read and drawn: each one's
    // helper ends with it, and nothing the window still uses is freed (the sanitizer build
    // checks the memory).
    void documents_closed_with_work_in_flight_are_freed()
    {
        {
            WindowFixture f;
            const QString slow = fixtures::write_inflating_pdf(f.path("slow.pdf"), qint64{1} << 30);
            const QString plain = fixtures::write_numbered_pdf(f.path("plain.pdf"), 30);
            // The slow page is still being read each time its document is let go: by the next
            // document, and at last by closing the window.
            for (int round = 0; round < 3; ++round) {
                f.window->open_pdf(plain);
                f.settle();
                f.window->canvas->viewport()->repaint();
                f.window->thumbnails->viewport()->repaint();
                f.window->open_pdf(slow);
                f.settle();
                f.window->canvas->viewport()->repaint();
                f.window->thumbnails->viewport()->repaint();
                QVERIFY(f.window->canvas->pending_tiles() > 0);
            }
            QVERIFY(f.window->close());
        }
        QVERIFY(QTest::qWaitFor([] { return DocumentSession::helpers_running() == 0; }, 30000));
    }

    // Last: a process that has started a child may start no more threads under
    // ThreadSanitizer. The process ends while a closed document's helper still draws a page:
    // the helper goes with the session, and the process ends cleanly (the sanitizer builds
    // check its memory and threads to the end).
    void exit_while_a_helper_still_draws()
    {
        if (qEnvironmentVariableIsSet(EXIT_CHILD)) {
            QTemporaryDir dir;
            // Its recording takes MuPDF a second or so: it runs on well past the test's end.
            const QString slow =
                fixtures::write_inflating_pdf(dir.filePath("slow.pdf"), qint64{1} << 25);
            std::unique_ptr<DocumentSession> session = open_session(slow);
            const Job<QImage> drawn = session->render(0, 1.0f);
            QTest::qWait(100);
            QVERIFY(!drawn.done());
            session.reset();
            QCOMPARE(DocumentSession::helpers_running(), 0);
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(EXIT_CHILD, "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("exit_while_a_helper_still_draws")});
        QVERIFY(child.waitForFinished(20 * 60 * 1000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains("PASS   : ThreadsTest::exit_while_a_helper_still_draws"),
                 qPrintable(output));
    }
};

QTEST_MAIN(ThreadsTest)
#include "test_threads.moc"
