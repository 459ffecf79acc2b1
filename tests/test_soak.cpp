// A long session: many opens, zoom steps, turns and a scroll through a long document leave the
// pixels held and the documents open where they were.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/render_policy.h"
#include "view/thumbnail_list.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace
{

// What the canvas's labels hold, counted afresh.
qint64 held_by_labels(const PdfCanvas &canvas)
{
    qint64 bytes = 0;
    for (const PageLabel *label : canvas.page_labels)
        bytes += label->tile_bytes();
    return bytes;
}

struct Held {
    qint64 canvas, strip;
    int documents;
    bool operator==(const Held &) const = default;
};

Held held(const WindowFixture &f)
{
    // Each open document has its helper; a replaced one's ends with it.
    return {f.window->canvas->pixel_bytes(), f.window->thumbnails->pixel_bytes(),
            DocumentSession::helpers_running()};
}

char *toString(const Held &h)
{
    return QTest::toString(QStringLiteral("canvas %1 B, strip %2 B, %3 documents")
                               .arg(h.canvas)
                               .arg(h.strip)
                               .arg(h.documents));
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

    // Holds only what one view of the document needs, and the canvas's count is what its
    // labels really hold.
    static void check_bounded(const WindowFixture &f)
    {
        const Held now = held(f);
        QCOMPARE(now.canvas, held_by_labels(*f.window->canvas));
        QVERIFY(now.canvas <= render_policy::PIXEL_BUDGET_BYTES);
        QVERIFY(now.strip <= ThumbnailList::PIXEL_BUDGET_BYTES);
        QCOMPARE(now.documents, 1);
    }

  private slots:
    void long_session_returns_to_its_baseline()
    {
        QTRY_COMPARE(DocumentSession::helpers_running(), 0);
        const Held nothing{0, 0, 0};
        {
            WindowFixture f;
            MainWindow &w = *f.window;
            QCOMPARE(held(f), nothing);
            const QString home = fixtures::write_numbered_pdf(f.path("home.pdf"), 40);
            const QStringList others = {
                fixtures::write_pdf(f.path("mixed.pdf"), {{842, 595, {"landscape"}, 0},
                                                          {300, 500, {"small"}, 90},
                                                          {612, 792, {"한국어 페이지"}, 0}}),
                fixtures::write_parent_loop_pdf(f.path("parent_loop.pdf")),
                fixtures::write_pdf(f.path("huge.pdf"), {{14400, 14400, {"huge"}, 0}}),
                fixtures::write_bytes(f.path("random.pdf"), fixtures::random_bytes(2048, 3)),
            };
            w.open_pdf(home);
            f.paint();
            const Held baseline = held(f);
            QVERIFY(baseline.canvas > 0);
            QVERIFY(baseline.strip > 0);
            QCOMPARE(baseline.documents, 1);

            // Opening: each open closes the document it replaces; a refused one opens nothing.
            for (int i = 0; i < 200; ++i) {
                w.open_pdf(others[i % others.size()]);
                f.paint();
                check_bounded(f);
            }
            QCOMPARE(f.dialogs->kinds(), QStringList(50, QStringLiteral("critical")));
            w.open_pdf(home);
            f.paint();
            QCOMPARE(held(f), baseline);

            // Zoom steps with the buttons, out to the smallest and in to the largest and back.
            QPushButton *zoom_in = top_button(w, QStringLiteral("+"));
            QPushButton *zoom_out = top_button(w, QStringLiteral("\u2212"));
            for (int i = 0; i < 300; ++i) {
                QTest::mouseClick((i / 40) % 2 ? zoom_in : zoom_out, Qt::LeftButton);
                f.paint();
                check_bounded(f);
            }
            w.zoom_slider->setValue(100);
            w.canvas->verticalScrollBar()->setValue(0);
            f.paint();
            QCOMPARE(held(f), baseline);

            // Quarter turns, a whole number of times round.
            QPushButton *turn = top_button(w, QStringLiteral("\u21BB"));
            for (int i = 0; i < 200; ++i) {
                QTest::mouseClick(turn, Qt::LeftButton);
                f.paint();
                check_bounded(f);
            }
            QCOMPARE(w.canvas->rotation, 0);
            w.canvas->verticalScrollBar()->setValue(0);
            f.paint();
            QCOMPARE(held(f), baseline);

            // A long document, top to bottom a view at a time; the strip follows the page.
            w.open_pdf(fixtures::write_numbered_pdf(f.path("long.pdf"), 2000));
            f.paint();
            const Held long_baseline = held(f);
            QScrollBar *bar = w.canvas->verticalScrollBar();
            for (int v = 0; v < bar->maximum(); v += bar->pageStep()) {
                bar->setValue(v);
                f.paint();
                check_bounded(f);
            }
            bar->setValue(bar->maximum());
            f.paint();
            QCOMPARE(w.canvas->current_page, 1999);
            QVERIFY(w.thumbnails->has_thumbnail(1999));
            bar->setValue(0);
            w.thumbnails->verticalScrollBar()->setValue(0);
            f.paint();
            QCOMPARE(held(f), long_baseline);

            QVERIFY(w.close());
            QTRY_COMPARE(DocumentSession::helpers_running(), 0);
        }
        QTRY_COMPARE(DocumentSession::helpers_running(), 0);
    }
};

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
