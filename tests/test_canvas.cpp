// The page column: its invariants, lazy drawing and the memory it holds.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/column_check.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"
#include "view/render_policy.h"
#include "view/thumbnail_list.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRegion>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace
{

QSize raster_size(const DocumentSession &doc, int page, double zoom, int rotation)
{
    const pdf::IRect box = pdf::raster_box(
        *doc.page_bounds(page), static_cast<float>(zoom * PdfCanvas::RENDER_SCALE), rotation);
    return {box.width(), box.height()};
}

} // namespace

class CanvasTest : public QObject
{
    Q_OBJECT

  private slots:
    void empty_canvas_holds_the_card_only()
    {
        WindowFixture f;
        PdfCanvas *canvas = f.window->canvas;
        QVERIFY(canvas->page_labels.isEmpty());
        QCOMPARE(canvas->layout->count(), 1);
        auto *card = qobject_cast<QFrame *>(canvas->layout->itemAt(0)->widget());
        QVERIFY(card);
        QCOMPARE(card->objectName(), QStringLiteral("emptyCard"));
        QVERIFY(card->findChild<QLabel *>("emptyTitle"));
        QCOMPARE(card->findChild<QLabel *>("emptyTitle")->text(),
                 QStringLiteral("PDF 파일을 여기에 끌어놓으세요"));
        QCOMPARE(card->findChild<QLabel *>("emptyHint")->text(),
                 QStringLiteral("지원 형식  ·  PDF"));
        QCOMPARE(card->findChild<QLabel *>("emptyUploadIcon")->size(), QSize(72, 72));

        // Zoom and rotation without a document rebuild the card and store the values.
        canvas->set_zoom(7);
        canvas->rotate(-90);
        QCOMPARE(canvas->zoom, 5.0);
        QCOMPARE(canvas->rotation, 270);
        QCOMPARE(canvas->layout->count(), 1);
        QVERIFY(canvas->layout->itemAt(0)->widget());
    }

    void labels_follow_pages_zoom_and_rotation()
    {
        WindowFixture f;
        const QString path = fixtures::write_pdf(
            f.path("mixed.pdf"),
            {{612, 792, {"a"}, 0}, {842, 595, {"b"}, 0}, {300, 500, {"c"}, 90}, {612, 792, {}, 0}});
        f.window->open_pdf(path);
        PdfCanvas *canvas = f.window->canvas;
        const DocumentSession &doc = *f.window->document;

        struct Step {
            double zoom;
            int rotate_by;
            int rotation;
        };
        for (const Step &s : {Step{1.0, 0, 0}, Step{1.12, 0, 0}, Step{0.1, 90, 90},
                              Step{2.0, 180, 270}, Step{1.0, 90, 0}}) {
            canvas->set_zoom(s.zoom);
            if (s.rotate_by)
                canvas->rotate(s.rotate_by);
            QCOMPARE(canvas->rotation, s.rotation);
            QVERIFY2(column_fault(*canvas).isEmpty(), qPrintable(column_fault(*canvas)));
            QCOMPARE(canvas->layout->page_count(), 4);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(canvas->layout->page_rect(i).size(),
                         raster_size(doc, i, canvas->zoom, canvas->rotation));
            }
        }
        canvas->rotate(90);
        // A portrait page shows wider than tall at a quarter turn.
        const QRect first = canvas->layout->page_rect(0);
        QVERIFY(first.width() > first.height());
    }

    void long_columns_keep_exact_page_sizes()
    {
        WindowFixture f;
        // 600 Letter pages pass QLayout's 524,287-pixel limit at 100 %.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("600.pdf"), 600));
        f.settle();
        PdfCanvas *canvas = f.window->canvas;
        QRect last = canvas->layout->page_rect(599);
        QCOMPARE(last.size(), QSize(827, 1070));
        QCOMPARE(last.y(), 22 + 599 * (1070 + 18));
        QCOMPARE(canvas->layout->column_height(), last.y() + 1070 + 22);
        f.window->go_to_page(599);
        QCOMPARE(f.window->page_spin->value(), 600);
        QScrollBar *bar = canvas->verticalScrollBar();
        QVERIFY(bar->value() > last.y() - canvas->viewport()->height());
        QCOMPARE(bar->maximum(), canvas->layout->column_height() - canvas->viewport()->height());
        QCOMPARE(canvas->label_for(599)->geometry(), last.translated(0, -bar->value()));

        // Far taller than a widget can be (16,777,215 px): 1,500 pages of 200 inches are 146
        // million pixels at 500 %, and the last one is still reached.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("tall.pdf"), 1500, 200, 14400));
        f.window->set_zoom(5.0);
        f.settle();
        QCOMPARE(canvas->zoom, 5.0);
        QCOMPARE(f.window->zoom_label->text(), QStringLiteral("500%"));
        last = canvas->layout->page_rect(1499);
        QCOMPARE(last.height(),
                 pdf::raster_box(*f.window->document->page_bounds(0),
                                 static_cast<float>(5.0 * PdfCanvas::RENDER_SCALE), 0)
                     .height());
        QCOMPARE(canvas->layout->column_height(), last.bottom() + 1 + 22);
        QVERIFY(canvas->layout->column_height() > 8LL * QWIDGETSIZE_MAX);
        QVERIFY(canvas->container->height() <= canvas->viewport()->height());
        bar->setValue(bar->maximum());
        f.paint();
        QCOMPARE(canvas->current_page, 1499);
        QCOMPARE(f.window->page_spin->value(), 1500);
        QVERIFY2(column_fault(*canvas).isEmpty(), qPrintable(column_fault(*canvas)));
        QVERIFY(!canvas->label_for(1499)->tiles.empty());
        f.window->go_to_page(700);
        f.paint();
        QCOMPARE(canvas->current_page, 700);
        QVERIFY2(column_fault(*canvas).isEmpty(), qPrintable(column_fault(*canvas)));

        // A column past what a scroll bar's range is kept to (2^30 px): the zoom stops where it
        // still fits.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("taller.pdf"), 12000, 200, 14400));
        f.window->set_zoom(5.0);
        QVERIFY(canvas->zoom < 5.0 && canvas->zoom > 4.0);
        QCOMPARE(f.window->zoom_label->text(),
                 QStringLiteral("%1%").arg(qRound(canvas->zoom * 100)));
        QVERIFY(canvas->layout->column_height() <= (1 << 30));
        f.window->set_zoom(0.5);
        QCOMPARE(canvas->zoom, 0.5);

        // A page longer than a widget can be at 500 %, one way and the other: the zoom stops
        // where each still fits whole and to scale, its far edge in reach.
        f.window->open_pdf(fixtures::write_pdf(
            f.path("long.pdf"), {{1000, 4e6, {"tall"}, 0}, {4e6, 1000, {"wide"}, 0}}));
        f.window->set_zoom(5.0);
        f.settle();
        QVERIFY(canvas->zoom < 5.0);
        for (int i = 0; i < 2; ++i) {
            const QRect page = canvas->layout->page_rect(i);
            QVERIFY(std::max(page.width(), page.height()) <= QWIDGETSIZE_MAX);
            QCOMPARE(page.size(), raster_size(*f.window->document, i, canvas->zoom, 0));
        }
        f.window->go_to_page(1);
        f.paint();
        QVERIFY2(column_fault(*canvas).isEmpty(), qPrintable(column_fault(*canvas)));
    }

    void removed_widgets_die_later()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("a.pdf"), 3));
        f.settle();
        QPointer<PageLabel> old_label = f.window->canvas->page_labels[0];
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("b.pdf"), 2));
        QVERIFY(old_label); // not destroyed inside the handler that removed it
        QVERIFY(!f.window->canvas->page_labels.contains(old_label.data()));
        QCOMPARE(f.window->canvas->label_for(0)->page_index, 0);
        f.settle();
        QVERIFY(!old_label);

        WindowFixture empty;
        QPointer<QWidget> card = empty.window->canvas->layout->itemAt(0)->widget();
        empty.window->set_zoom(2.0);
        QVERIFY(card);
        empty.settle();
        QVERIFY(!card);
    }

    void widgets_follow_the_view_not_the_page_count()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("2000.pdf"), 2000));
        PdfCanvas *canvas = f.window->canvas;
        for (const double zoom : {0.25, 1.0, 5.0}) {
            f.window->set_zoom(zoom);
            f.settle();
            for (const int page : {1999, 0, 1000}) {
                f.window->go_to_page(page);
                f.paint();
                QVERIFY2(column_fault(*canvas).isEmpty(), qPrintable(column_fault(*canvas)));
                QVERIFY(canvas->label_for(page)->isVisible());
                // Pages within a view's height above and below the view, no more.
                const int pitch = canvas->layout->page_rect(0).height() + 18;
                QVERIFY(canvas->page_labels.size() <= 3 * canvas->viewport()->height() / pitch + 3);
                QCOMPARE(canvas->container->findChildren<PageLabel *>().size(),
                         canvas->page_labels.size());
            }
        }
        QCOMPARE(canvas->layout->column_height(),
                 canvas->layout->page_rect(1999).bottom() + 1 + 22);
    }

    // A newly opened document's background work (the other pages' sizes, the thumbnails) waits
    // for its first view, and goes on once a page of it is painted whole.
    void background_waits_for_the_first_view()
    {
        WindowFixture f;
        f.window->canvas->first_view_hold = std::chrono::minutes(10);
        // Long enough that opening reads only the first pages' sizes.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("10000.pdf"), 10000));
        const DocumentSession *doc = f.window->document.get();
        QVERIFY(doc->background_held());
        QVERIFY(!doc->page_size_read(9999));
        // The thumbnails in view are drawn only once the view's page is.
        paint_until_drawn(*f.window);
        QVERIFY(!doc->background_held());
        QCOMPARE(f.window->thumbnails->pending_rows(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(doc->page_size_read(9999), 60000);
    }

    void draws_only_what_is_near_the_view()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("300.pdf"), 300));
        f.window->set_zoom(5.0);
        f.settle();
        PdfCanvas *canvas = f.window->canvas;
        for (int step = 0; step < 30; ++step) {
            canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->value() + 4000);
            canvas->viewport()->repaint();
        }
        paint_until_drawn(*f.window);
        int drawn = 0;
        for (PageLabel *label : canvas->page_labels)
            drawn += !label->tiles.empty();
        QVERIFY(drawn >= 1);
        QVERIFY2(drawn <= 4, qPrintable(QString::number(drawn)));
        QVERIFY(canvas->pixel_bytes() <= render_policy::PIXEL_BUDGET_BYTES);
        qint64 held = 0;
        for (PageLabel *label : canvas->page_labels)
            held += label->tile_bytes();
        QCOMPARE(canvas->pixel_bytes(), held);
    }

    void a_gigantic_page_draws_as_tiles()
    {
        WindowFixture f;
        f.window->open_pdf(
            fixtures::write_pdf(f.path("huge.pdf"), {{14400, 14400, {"Top left corner"}, 0}}));
        f.window->set_zoom(5.0);
        f.settle();
        PdfCanvas *canvas = f.window->canvas;
        PageLabel *label = canvas->page_labels[0];
        QCOMPARE(label->width(), 97200);
        paint_until_drawn(*f.window);
        QVERIFY(!label->tiles.empty());
        QVERIFY(label->failure.isEmpty());
        // Only what the viewport shows is held, far from the page's 28 GB raster.
        QVERIFY(canvas->pixel_bytes() < 64LL * 1024 * 1024);
        // What is held covers the view, not the page.
        QRegion held;
        for (const auto &tile : label->tiles)
            held += tile.logical.toAlignedRect();
        QVERIFY(held.boundingRect().width() <
                canvas->viewport()->width() + 2 * render_policy::GRID);
    }

    void sharp_on_high_density_screens()
    {
        // The factor is read when the application starts: check it in a child process.
        if (qEnvironmentVariableIsSet("VELUNOR_CHILD"))
            return;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", "2");
        env.insert("VELUNOR_CHILD", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"hidpi_child"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitCode() == 0, output.constData());
        QVERIFY(output.contains("PASS   : CanvasTest::hidpi_child()"));
    }

    void hidpi_child()
    {
        if (!qEnvironmentVariableIsSet("VELUNOR_CHILD"))
            QSKIP("run by sharp_on_high_density_screens");
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(f.path("p.pdf"), {{612, 792, {"x"}, 0}}));
        f.settle();
        PdfCanvas *canvas = f.window->canvas;
        QCOMPARE(canvas->devicePixelRatioF(), 2.0);
        PageLabel *label = canvas->page_labels[0];
        QCOMPARE(label->size(), QSize(827, 1070)); // logical size as at ratio 1
        paint_until_drawn(*f.window);
        QVERIFY(!label->tiles.empty());
        QCOMPARE(label->tiles[0].pixmap.devicePixelRatio(), 2.0);
        QVERIFY(label->tiles[0].pixmap.width() >= 2 * 826);
    }

    void raster_to_pixmap_owns_its_pixels()
    {
        QTemporaryDir dir;
        const QString path =
            fixtures::write_pdf(dir.filePath("odd.pdf"), {{301, 200, {"Odd width"}, 0}});
        QImage expected;
        QPixmap pix;
        {
            pdf::Document doc = pdf::Document::open(QFile::encodeName(path).toStdString());
            const pdf::Pixmap raster = drawn_page(doc, 0, 1.0f, 0);
            QCOMPARE(raster.width() % 2, 1);
            expected = QImage(raster.samples(), raster.width(), raster.height(), raster.stride(),
                              QImage::Format_RGB888)
                           .copy();
            pix = pixmap_to_qpixmap(raster);
        }
        // The raster is gone; the pixmap still shows it, pixel for pixel, at ratio 1.
        QCOMPARE(pix.devicePixelRatio(), 1.0);
        QCOMPARE(pix.toImage().convertToFormat(QImage::Format_RGB888), expected);
    }

    void policy_tiles_and_eviction()
    {
        using namespace render_policy;
        // A small page is drawn whole when any of it is exposed and it is not yet held.
        QCOMPARE(areas_to_draw(QSize(500, 900), QRect(0, 0, 10, 10), {}),
                 std::vector<QRect>{QRect(0, 0, 500, 900)});
        QVERIFY(
            areas_to_draw(QSize(500, 900), QRect(0, 0, 10, 10), {QRect(0, 0, 500, 900)}).empty());
        QVERIFY(areas_to_draw(QSize(500, 900), QRect(600, 0, 10, 10), {}).empty());
        // A large page: the exposed part, widened to the grid and clipped to the page.
        QCOMPARE(areas_to_draw(QSize(5000, 5000), QRect(1000, 4900, 100, 500), {}),
                 std::vector<QRect>{QRect(896, 4864, 256, 136)});
        // Only what is not held yet: a scroll step draws the new strip.
        QCOMPARE(
            areas_to_draw(QSize(5000, 5000), QRect(0, 100, 1200, 700), {QRect(0, 0, 1280, 768)}),
            std::vector<QRect>{QRect(0, 768, 1280, 128)});
        QVERIFY(areas_to_draw(QSize(5000, 5000), QRect(0, 100, 1200, 600), {QRect(0, 0, 1280, 768)})
                    .empty());

        const QRect view(0, 150, 500, 10);
        QCOMPARE(distance_to_view(QRect(0, 100, 10, 60), view), 0);
        QCOMPARE(distance_to_view(QRect(0, 0, 10, 100), view), 51);
        QCOMPARE(distance_to_view(QRect(0, 300, 10, 100), view), 141);
        QCOMPARE(distance_to_view(QRect(900, 150, 10, 10), view), 401);

        std::vector<Held> held{{0, 40, 500}, {1, 40, 0}, {2, 40, 100}, {3, 40, 900}};
        // Over budget: farthest first, never what is in view.
        QCOMPARE(eviction_order(held, 160, 100, 1000), (std::vector<int>{3, 0}));
        QCOMPARE(eviction_order(held, 160, 10, 1000), (std::vector<int>{3, 0, 2}));
        QVERIFY(eviction_order(held, 160, 200, 1000).empty());
        // Within budget, only what lies beyond the margin.
        QCOMPARE(eviction_order(held, 160, 200, 400), (std::vector<int>{3, 0}));
    }
};

QTEST_MAIN(CanvasTest)
#include "test_canvas.moc"
