// The document's own thread and the drawing pool, as the window uses them: what arrives late is
// never shown in the wrong place, cancelling stops MuPDF, and a document closed with work in
// flight frees nothing that work still uses.
#include "pdf/document.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/document_session.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"
#include "view/thumbnail_list.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace
{

// Holds the document's thread until opened, so that the window's requests queue up behind it.
class Gate
{
  public:
    void hold(DocumentSession &session)
    {
        held_ = session.on_document<bool>([this](const pdf::Document &, const pdf::Cancel &) {
            std::unique_lock<std::mutex> lock(mutex_);
            open_.wait(lock, [this] { return opened_; });
            return true;
        });
    }
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            opened_ = true;
        }
        open_.notify_all();
    }
    ~Gate() { open(); }

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool opened_ = false;
    Job<bool> held_;
};

// Every tile a page holds shows what MuPDF draws there at the view's zoom and turn now.
QString wrong_tiles(const MainWindow &w)
{
    const pdf::Document doc = reopened(w);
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
                pixmap_to_qpixmap(doc.render(label->page_index, scale, canvas.rotation, &clip))
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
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
        const Job<int> next = f.window->document->on_document<int>(
            [](const pdf::Document &doc, const pdf::Cancel &) { return doc.page_count(); });
        QVERIFY(QTest::qWaitFor([&] { return next.done(); }, 20000));
        QCOMPARE(next.value(), 1);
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
            const Job<int> next = session->on_document<int>(
                [](const pdf::Document &doc, const pdf::Cancel &) { return doc.page_count(); });
            QVERIFY(QTest::qWaitFor([&] { return next.done(); }, 20000));
            QCOMPARE(next.value(), 1);
            session->record_ahead(0);
        }
        QVERIFY(QTest::qWaitFor([] { return DocumentSession::threads_running() == 0; }, 20000));
    }

    // The window lets go of documents whose pages are still being read and drawn: each closes
    // on its own thread once MuPDF has stopped, and nothing in use is freed (the sanitizer
    // build checks the memory).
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
        QVERIFY(QTest::qWaitFor([] { return DocumentSession::threads_running() == 0; }, 30000));
        QCOMPARE(pdf::Document::open_count(), 0);
    }
};

QTEST_MAIN(ThreadsTest)
#include "test_threads.moc"
