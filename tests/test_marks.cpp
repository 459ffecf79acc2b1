// Search hits marked over the pages, and the current hit brought into view.
#include "support/child_run.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_geometry.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/quad_fill.h"
#include "view/search_marks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace
{

// "blue heron" twice on one page: alone on a line, and wrapped from the end of one line to the
// start of the next, which MuPDF finds as one hit of two pieces.
const std::vector<fixtures::Page> HERONS = {
    {612, 792, {"blue heron", "", "", "a grey and blue", "heron flies"}, 0}};

void search(MainWindow &w, const QString &needle)
{
    w.search_box->setText(needle);
    w.search_text();
}

// The label's pixels over area once every tile under it has been drawn.
QImage drawn(PageLabel *label, const QRect &area)
{
    label->grab(area);
    for (int i = 0; i < 6000 && !label->pending.empty(); ++i)
        QTest::qWait(5);
    return label->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

bool tinted(QRgb marked, QRgb plain)
{
    return std::abs(qRed(marked) - qRed(plain)) > 8 ||
           std::abs(qGreen(marked) - qGreen(plain)) > 8 ||
           std::abs(qBlue(marked) - qBlue(plain)) > 8;
}

bool ink(QRgb plain)
{
    return qGray(plain) < 160;
}

// The device pixels of each of a hit's pieces within area (logical, in the label).
std::vector<QRect> piece_pixels(const PageGeometry &g, const pdf::PageHits &hits, size_t k,
                                const QRect &area)
{
    std::vector<QRect> pieces;
    const qreal dpr = g.dpr();
    for (const pdf::Quad &q : hits.hit(k)) {
        const QRectF r = g.widget_rect(q.bounds()).translated(-area.topLeft());
        pieces.push_back(QRectF(r.left() * dpr, r.top() * dpr, r.width() * dpr, r.height() * dpr)
                             .toAlignedRect());
    }
    return pieces;
}

// The hit's area in its page's widget, with room round it.
QRect around(const MainWindow &w, int hit)
{
    const SearchHit &h = w.search_hits[hit];
    return w.canvas->page_geometry(h.page_index)
        .widget_rect(h.rect)
        .toAlignedRect()
        .adjusted(-6, -6, 6, 6);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<fixtures::Page>)

class MarksTest : public QObject
{
    Q_OBJECT

  private slots:
    void marks_cover_the_hits_data()
    {
        add_turn_zoom_rows();
    }
    // Every pixel of ink of a hit is tinted and nothing outside its pieces is, under each turn
    // and zoom; a hit that wraps a line is marked on both lines.
    void marks_cover_the_hits()
    {
        QFETCH(int, rotation);
        QFETCH(double, zoom);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("herons.pdf"), HERONS));
        w.canvas->rotate(rotation);
        w.set_zoom(zoom);
        f.settle();
        search(w, QStringLiteral("blue heron"));
        QCOMPARE(w.search_hits.size(), 2);
        const pdf::PageHits found = reopened(w).search(0, "blue heron");
        QCOMPARE(found.hit(0).size(), size_t(1));
        QCOMPARE(found.hit(1).size(), size_t(2));

        for (int k = 0; k < 2; ++k) {
            if (k > 0)
                w.move_search_result(1);
            f.settle();
            PageLabel *label = w.canvas->label_for(0);
            QVERIFY(label);
            const PageGeometry g = w.canvas->page_geometry(0);
            QCOMPARE(g.dpr(), is_ratio_2_child() ? 2.0 : 1.0);
            const QRect area = around(w, k) & label->rect();
            const QImage marked = drawn(label, area);
            SearchMarks kept = std::move(*w.search_marks);
            w.search_marks->clear();
            const QImage plain = drawn(label, area);
            *w.search_marks = std::move(kept);
            QCOMPARE(marked.size(), plain.size());
            QCOMPARE(qreal(marked.width()), std::ceil(area.width() * g.dpr()));

            // Tinted: nothing beyond the pieces but a pixel of rounding. Ink: all within a
            // piece, and for the hit alone on its line all above and below it too, which shows
            // the marks are as tall as the glyphs.
            QRegion grown, inner, columns;
            for (const QRect &piece : piece_pixels(g, found, size_t(k), area)) {
                grown += piece.adjusted(-1, -1, 1, 1);
                inner += piece.adjusted(1, 1, -1, -1);
                if (k == 0)
                    columns += QRect(piece.left() + 1, 0, piece.width() - 2, plain.height());
            }
            int ink_pixels = 0;
            for (int y = 0; y < plain.height(); ++y) {
                for (int x = 0; x < plain.width(); ++x) {
                    const QRgb m = marked.pixel(x, y), p = plain.pixel(x, y);
                    const QPoint at(x, y);
                    if (tinted(m, p) && !grown.contains(at))
                        QFAIL(qPrintable(QStringLiteral("hit %1: pixel %2,%3 tinted outside it")
                                             .arg(k)
                                             .arg(x)
                                             .arg(y)));
                    if (ink(p) && (inner.contains(at) || columns.contains(at))) {
                        ++ink_pixels;
                        if (!tinted(m, p))
                            QFAIL(qPrintable(QStringLiteral("hit %1: ink at %2,%3 not marked")
                                                 .arg(k)
                                                 .arg(x)
                                                 .arg(y)));
                    }
                }
            }
            QVERIFY(ink_pixels > 10);
        }
    }

    void marks_at_device_pixel_ratio_2()
    {
        if (is_ratio_2_child())
            QSKIP("the child runs the table itself");
        const QString failure = run_at_ratio_2(
            {QStringLiteral("marks_cover_the_hits"), QStringLiteral("current_hit_stands_out")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The current hit is painted in a colour of its own, on white as over the text.
    void current_hit_stands_out()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("herons.pdf"), HERONS));
        f.settle();
        search(w, QStringLiteral("blue heron"));
        PageLabel *label = w.canvas->label_for(0);
        const pdf::PageHits found = reopened(w).search(0, "blue heron");
        const auto paper_colour = [&](int hit) {
            const QRect area = around(w, hit);
            const QImage marked = drawn(label, area);
            // A pixel of paper in the hit's first piece: at its left edge, a quarter down.
            const PageGeometry g = w.canvas->page_geometry(0);
            const QRectF piece =
                g.widget_rect(found.hit(size_t(hit))[0].bounds()).translated(-area.topLeft());
            return marked.pixel(
                QPointF((piece.left() + 1) * g.dpr(), (piece.top() + piece.height() / 4) * g.dpr())
                    .toPoint());
        };
        const QRgb current = paper_colour(0), other = paper_colour(1);
        QVERIFY(tinted(current, qRgb(255, 255, 255)));
        QVERIFY(tinted(other, qRgb(255, 255, 255)));
        QVERIFY2(std::abs(qGray(current) - qGray(other)) > 25,
                 qPrintable(QStringLiteral("%1 vs %2").arg(current, 0, 16).arg(other, 0, 16)));
    }

    // A page of very many hits keeps its marks as a picture laid band by band as the view
    // reaches them: every paint, before and after a step and a second time over the same
    // place, shows what laying the hits anew shows.
    void many_hits_paint_as_laid_anew_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<qreal>("dpr");
        for (const int rotation : {0, 90})
            for (const qreal dpr : {1.0, 2.0})
                QTest::addRow("turn %d ratio %g", rotation, dpr) << rotation << dpr;
    }

    void many_hits_paint_as_laid_anew()
    {
        QFETCH(int, rotation);
        QFETCH(qreal, dpr);
        // 30,000 small boxes apart from each other, the last rows' hits in two pieces.
        pdf::PageHits hits;
        const auto box = [](float x, float y, float w) {
            return pdf::Quad{{x, y}, {x + w, y}, {x, y + 2}, {x + w, y + 2}};
        };
        for (int row = 0; row < 200; ++row) {
            for (int column = 0; column < 150; ++column) {
                const float x = 30 + column * 3.5f, y = 40 + row * 3.5f;
                hits.add_hit();
                if (row < 190) {
                    hits.add_quad(box(x, y, 2));
                } else {
                    hits.add_quad(box(x, y, 1));
                    hits.add_quad(box(x + 1.25f, y, 0.75f));
                }
            }
        }
        const pdf::PageHits copy = hits;
        SearchMarks marks;
        marks.add_page(std::make_shared<MarkedPage>(MarkedPage::make(0, std::move(hits))));
        const PageGeometry geometry({0, 0, 612, 792}, 1.5f, rotation, dpr);
        const OverlayPalette palette{QColor(239, 157, 152, 100), QColor(227, 63, 55, 150), {}};
        const QSize size = geometry.widget_rect({0, 0, 612, 792}).toAlignedRect().size();
        const auto painted = [&](const QRect &exposed, bool by_marks, size_t current) {
            QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setClipRect(exposed);
            if (by_marks) {
                marks.paint(0, geometry, exposed, palette, painter);
            } else {
                QuadFill others(geometry, exposed, palette.search_hit);
                QuadFill strong(geometry, exposed, palette.current_hit);
                for (size_t k = 0; k < copy.size(); ++k)
                    for (const pdf::Quad &q : copy.hit(k))
                        (k == current ? strong : others).add(q);
                others.paint(painter);
                strong.paint(painter);
            }
            return image;
        };
        const QRect top(0, 0, size.width(), size.height() / 3);
        const QRect lower(size.width() / 5, size.height() / 4, size.width() / 2, size.height() / 2);
        struct Paint {
            QRect exposed;
            size_t current;
        };
        for (const Paint &p : {Paint{top, 0}, Paint{lower, 0}, Paint{lower, 29999},
                               Paint{top, 150}, Paint{QRect(QPoint(), size), 29000}}) {
            marks.set_current(p.current);
            QCOMPARE(painted(p.exposed, true, p.current), painted(p.exposed, false, p.current));
        }
    }

    // A step to a hit the view already shows moves nothing; the page controls show its page.
    void step_to_a_hit_in_view_keeps_the_view()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(
            f.path("two.pdf"), {{612, 792, {"x"}, 0}, {612, 400, {"mint", "", "mint"}, 0}}));
        f.settle();
        w.canvas->verticalScrollBar()->setValue(w.canvas->layout->page_rect(1).top() - 300);
        f.settle();
        const int down = w.canvas->verticalScrollBar()->value();
        const int across = w.canvas->horizontalScrollBar()->value();
        search(w, QStringLiteral("mint"));
        w.move_search_result(1);
        f.settle();
        QCOMPARE(w.canvas->verticalScrollBar()->value(), down);
        QCOMPARE(w.canvas->horizontalScrollBar()->value(), across);
        QCOMPARE(w.page_spin->value(), 2);
        QCOMPARE(w.search_label->text(), QStringLiteral("2 / 2"));
    }

    void far_hit_is_brought_into_view_data()
    {
        QTest::addColumn<std::vector<fixtures::Page>>("pages");
        QTest::addColumn<double>("zoom");
        QStringList low(120);
        low.append(QStringLiteral("egret"));
        QTest::newRow("low on a tall page")
            << std::vector<fixtures::Page>{{612, 792, {"x"}, 0}, {612, 3000, low, 0}} << 1.0;
        QTest::newRow("right at 500%")
            << std::vector<fixtures::Page>{{612, 792, {QString(70, 'x') + " egret"}, 0}} << 5.0;
        QTest::newRow("right and low at 500%, turned")
            << std::vector<fixtures::Page>{{612, 792, {"x", "", "", "", "xxxxxxxxx egret"}, 90}}
            << 5.0;
    }
    void far_hit_is_brought_into_view()
    {
        QFETCH(std::vector<fixtures::Page>, pages);
        QFETCH(double, zoom);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("far.pdf"), pages));
        w.set_zoom(zoom);
        f.settle();
        search(w, QStringLiteral("egret"));
        f.settle();
        const SearchHit &hit = w.search_hits.first();
        const QRectF seen = w.canvas->viewport_rect(hit.page_index, hit.rect);
        const QRectF view(QPointF(0, 0), QSizeF(w.canvas->viewport()->size()));
        QVERIFY2(view.contains(seen), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                     .arg(seen.x())
                                                     .arg(seen.y())
                                                     .arg(seen.width())
                                                     .arg(seen.height())));
        // Moved down to about a third of the view, unless the column ends first.
        const QScrollBar *bar = w.canvas->verticalScrollBar();
        if (bar->value() > 0 && bar->value() < bar->maximum())
            QVERIFY(std::abs(seen.top() - view.height() / 3) <= 2);
        QCOMPARE(w.page_spin->value(), hit.page_index + 1);
    }

    // The marks go with the hits: replaced by a new search, kept by the clear button and by a
    // cancelled search, gone with the document.
    void marks_follow_the_hits()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        // Enough pages for the search to be still running when its dialog shows.
        w.open_pdf(
            fixtures::write_pdf(f.path("herons.pdf"), std::vector<fixtures::Page>(40, HERONS[0])));
        f.settle();
        search(w, QStringLiteral("heron"));
        QCOMPARE(w.search_marks->size(), size_t(80));
        QCOMPARE(w.search_marks->current(), std::optional<size_t>(0));
        search(w, QStringLiteral("grey"));
        QCOMPARE(w.search_marks->size(), size_t(40));

        w.search_box->clear(); // what its clear button does
        QCOMPARE(w.search_marks->size(), size_t(40));

        w.progress_delay_ms = 0;
        QTimer poll;
        bool cancelled = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = w.findChild<QProgressDialog *>();
            if (!cancelled && dialog && dialog->isVisible()) {
                dialog->cancel();
                cancelled = true;
            }
        });
        poll.start(0);
        search(w, QStringLiteral("blue"));
        poll.stop();
        QVERIFY(cancelled);
        QCOMPARE(w.search_marks->size(), size_t(40));
        QCOMPARE(w.search_label->text(), QStringLiteral("1 / 40"));

        w.open_pdf(fixtures::write_pdf(f.path("other.pdf"), HERONS));
        QCOMPARE(w.search_marks->size(), size_t(0));
    }
};

QTEST_MAIN(MarksTest)
#include "test_marks.moc"
