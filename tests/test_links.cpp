// Links: read from the page as plain data, followed by a click, the way back, web addresses,
// the preview of a target, and hostile links.
#include "pdf/document.h"
#include "pdf/links.h"
#include "support/link_fixtures.h"
#include "support/window_fixture.h"
#include "view/canvas_pointer.h"
#include "view/link_preview.h"
#include "view/page_label.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"
#include "view/view_history.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(pdf::Rect)

namespace
{

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

int row_of(const char *kind)
{
    const auto &kinds = fixtures::link_kinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (qstrcmp(kinds[i].name, kind) == 0)
            return static_cast<int>(i);
    }
    qFatal("no link kind %s", kind);
}

// The link standing in a row of the first page, if any.
const pdf::Link *at_row(const std::vector<pdf::Link> &links, int row)
{
    const pdf::Rect want = fixtures::link_row(row);
    for (const pdf::Link &link : links) {
        if (std::fabs(link.rect.y0 - want.y0) < 0.01f && std::fabs(link.rect.x1 - want.x1) < 0.01f)
            return &link;
    }
    return nullptr;
}

// The link's centre in the viewport, once it is brought into view.
QPoint link_point(PdfCanvas *canvas, int page, const pdf::Rect &rect)
{
    canvas->show_area(page, rect);
    return canvas->viewport_rect(page, rect).center().toPoint();
}

// Waits until the page's links are held.
bool links_read(PdfCanvas *canvas, int page)
{
    for (int i = 0; i < 2000 && !canvas->links->page(page); ++i)
        QTest::qWait(5);
    return canvas->links->page(page) != nullptr;
}

// Moves the pointer there. Qt drops a move to where the pointer already is, as after a test
// before that left it at the same place of another window: it comes from beside.
void move_to(QWidget *viewport, QPoint at)
{
    QTest::mouseMove(viewport, at + QPoint(3, 3));
    QTest::mouseMove(viewport, at);
}

void click(QWidget *viewport, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    move_to(viewport, at);
    QTest::mousePress(viewport, button, {}, at);
    QTest::mouseRelease(viewport, button, {}, at);
}

// Moves the pointer onto a row's link on the first page and clicks it.
void click_row(MainWindow &w, int row)
{
    QWidget *viewport = w.canvas->viewport();
    const QPoint at = link_point(w.canvas, 0, fixtures::link_row(row));
    QVERIFY(links_read(w.canvas, 0));
    click(viewport, at);
}

struct View {
    int vertical;
    int horizontal;
    int page;
};
View view_of(const MainWindow &w)
{
    return {w.canvas->verticalScrollBar()->value(), w.canvas->horizontalScrollBar()->value(),
            w.page_spin->value()};
}
bool operator==(const View &a, const View &b)
{
    return a.vertical == b.vertical && a.horizontal == b.horizontal && a.page == b.page;
}

} // namespace

class LinksTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase() { kinds_ = fixtures::write_link_kinds_pdf(dir_.filePath("kinds.pdf")); }

    // Each kind as the PDF layer reads it: where it leads, or its address.
    void read_kinds_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<float>("x"); // NaN: none
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("uri"); // the address's start; empty: no link there
        QTest::newRow("xyz") << 5 << 100.f << 400.f << "#page=6";
        QTest::newRow("fith") << 6 << NaN << 292.f << "#page=7";
        QTest::newRow("fith without top") << 6 << NaN << NaN << "#page=7";
        QTest::newRow("fit") << 7 << NaN << NaN << "#page=8";
        QTest::newRow("named") << 8 << 72.f << 192.f << "#";
        QTest::newRow("goto action") << 9 << NaN << 92.f << "#page=10";
        QTest::newRow("missing name") << -1 << NaN << NaN << "";
        QTest::newRow("looping names") << -1 << NaN << NaN << "";
        QTest::newRow("page 10^9") << -1 << NaN << NaN << "";
        QTest::newRow("page below zero") << -1 << NaN << NaN << "";
        QTest::newRow("http") << -1 << NaN << NaN << "http://example.com/a";
        QTest::newRow("file") << -1 << NaN << NaN << "file:///etc/passwd";
        QTest::newRow("launch") << -1 << NaN << NaN << "file:";
        QTest::newRow("other file") << -1 << NaN << NaN << "file:";
        QTest::newRow("relative") << -1 << NaN << NaN << "file:";
    }
    void read_kinds()
    {
        QFETCH(int, page);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QString, uri);
        pdf::Document doc = pdf::Document::open(QFile::encodeName(kinds_).toStdString());
        const std::vector<pdf::Link> links = pdf::read_links(doc, 0);
        const pdf::Link *link = at_row(links, row_of(QTest::currentDataTag()));
        // MuPDF leaves out a place it cannot resolve: it is no link at all.
        QCOMPARE(link != nullptr, !uri.isEmpty());
        if (!link)
            return;
        QCOMPARE(link->target_page, page);
        QCOMPARE(link->target_x.has_value(), !std::isnan(x));
        QCOMPARE(link->target_y.has_value(), !std::isnan(y));
        if (link->target_x)
            QVERIFY(std::fabs(*link->target_x - x) < 0.01f);
        if (link->target_y)
            QVERIFY(std::fabs(*link->target_y - y) < 0.01f);
        QVERIFY2(QString::fromStdString(link->uri).startsWith(uri), link->uri.c_str());
    }

    // What is left of a link's rectangle on a page of 0,0 - 612,792.
    void usable_rects_data()
    {
        QTest::addColumn<pdf::Rect>("rect");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<pdf::Rect>("as");
        QTest::newRow("plain") << pdf::Rect{10, 20, 30, 40} << true << pdf::Rect{10, 20, 30, 40};
        QTest::newRow("inverted") << pdf::Rect{30, 40, 10, 20} << true << pdf::Rect{10, 20, 30, 40};
        QTest::newRow("huge") << pdf::Rect{-1e30f, -1e30f, 1e30f, 1e30f} << true
                              << pdf::Rect{0, 0, 612, 792};
        QTest::newRow("nan") << pdf::Rect{NaN, 0, 10, 10} << false << pdf::Rect{};
        QTest::newRow("infinite") << pdf::Rect{0, 0, INF, 10} << false << pdf::Rect{};
        QTest::newRow("empty") << pdf::Rect{10, 10, 10, 50} << false << pdf::Rect{};
        QTest::newRow("off the page") << pdf::Rect{700, 10, 800, 50} << false << pdf::Rect{};
    }
    void usable_rects()
    {
        QFETCH(pdf::Rect, rect);
        QFETCH(bool, kept);
        QFETCH(pdf::Rect, as);
        const auto usable = pdf::usable_link_rect(rect, {0, 0, 612, 792});
        QCOMPARE(usable.has_value(), kept);
        if (usable)
            QVERIFY(*usable == as);
    }

    // The link under a point: the top one where links overlap, tall links found anywhere along
    // them, nothing between links.
    void link_under_a_point()
    {
        std::vector<pdf::Link> links;
        for (int i = 0; i < 400; ++i)
            links.push_back({{10, 2.f * i, 50, 2.f * i + 1.5f}, -1, {}, {}, "#a"});
        links.push_back({{0, 0, 5, 800}, -1, {}, {}, "#tall"});
        links.push_back({{20, 100, 30, 110}, -1, {}, {}, "#over"});
        const PageLinks page(std::move(links));
        QCOMPARE(page.at({15, 1}).value_or(size_t(-1)), size_t(0));
        QCOMPARE(page.at({15, 101}).value_or(size_t(-1)), size_t(50));
        QCOMPARE(page.at({25, 101}).value_or(size_t(-1)), size_t(401));
        QCOMPARE(page.at({2, 700}).value_or(size_t(-1)), size_t(400));
        QVERIFY(!page.at({15, 1.8f}));
        QVERIFY(!page.at({60, 1}));
        QVERIFY(!page.at({15, NaN}));
        QVERIFY(!page.at({15, 900}));
    }

    // A click on a place in the document brings its point to the view's top, and inside the
    // view across; without a point, the page's top. Zoom and turn stay; the page controls
    // follow.
    void click_lands_on_target_data()
    {
        QTest::addColumn<int>("turn");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("kind");
        for (const int turn : TURNS) {
            for (const double zoom : ZOOMS) {
                for (const char *kind : {"xyz", "fith", "fit", "named", "goto action"})
                    QTest::addRow("%d° %.0f%% %s", turn, zoom * 100, kind)
                        << turn << zoom << QString::fromLatin1(kind);
            }
        }
    }
    void click_lands_on_target()
    {
        QFETCH(int, turn);
        QFETCH(double, zoom);
        QFETCH(QString, kind);
        MainWindow &w = opened();
        w.canvas->rotate(turn - w.canvas->rotation);
        w.set_zoom(zoom);
        w.go_to_page(0);
        window_->settle();
        pdf::Document doc = pdf::Document::open(QFile::encodeName(kinds_).toStdString());
        const pdf::Link link =
            *at_row(pdf::read_links(doc, 0), row_of(kind.toLatin1().constData()));
        click_row(w, row_of(kind.toLatin1().constData()));
        window_->settle();
        const pdf::Rect page = *doc.page_bounds(link.target_page);
        const pdf::Rect target{link.target_x.value_or(page.x0), link.target_y.value_or(page.y0),
                               link.target_x.value_or(page.x1), link.target_y.value_or(page.y1)};
        const QRectF seen = w.canvas->viewport_rect(link.target_page, target);
        QVERIFY2(std::fabs(seen.top()) <= 2, qPrintable(QString::number(seen.top())));
        if (link.target_x)
            QVERIFY2(seen.left() >= 0 && seen.left() <= w.canvas->viewport()->width(),
                     qPrintable(QString::number(seen.left())));
        QCOMPARE(w.canvas->rotation, turn);
        QCOMPARE(w.canvas->zoom, zoom);
        QCOMPARE(w.page_spin->value(), link.target_page + 1);
        QCOMPARE(w.thumbnails->currentRow(), link.target_page);
    }

    // Back returns exactly to the place a jump left, forward goes again, and a jump made after
    // going back drops the places ahead; a new document starts without any.
    void back_and_forward()
    {
        MainWindow &w = opened();
        w.canvas->rotate(-w.canvas->rotation);
        w.set_zoom(1.5);
        window_->settle();
        QWidget *viewport = w.canvas->viewport();
        const QPoint at = link_point(w.canvas, 0, fixtures::link_row(row_of("xyz")));
        w.canvas->horizontalScrollBar()->setValue(w.canvas->horizontalScrollBar()->value() + 7);
        w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() + 3);
        const QPoint moved = at - QPoint(7, 3);
        const View before = view_of(w);
        QVERIFY(links_read(w.canvas, 0));
        click(viewport, moved);
        const View there = view_of(w);
        QCOMPARE(there.page, 6);
        click(viewport, QPoint(5, 5), Qt::BackButton);
        QVERIFY(view_of(w) == before);
        click(viewport, QPoint(5, 5), Qt::ForwardButton);
        QVERIFY(view_of(w) == there);
        // Forward again goes nowhere; back, then another jump: nothing is ahead any more.
        click(viewport, QPoint(5, 5), Qt::ForwardButton);
        QVERIFY(view_of(w) == there);
        click(viewport, QPoint(5, 5), Qt::BackButton);
        QVERIFY(view_of(w) == before);
        click_row(w, row_of("fit"));
        QCOMPARE(w.page_spin->value(), 8);
        const View second = view_of(w);
        click(viewport, QPoint(5, 5), Qt::ForwardButton);
        QVERIFY(view_of(w) == second);
        click(viewport, QPoint(5, 5), Qt::BackButton);
        QCOMPARE(w.page_spin->value(), 1);
        // A zoom between the jump and the way back still finds the place left, by page.
        click(viewport, QPoint(5, 5), Qt::ForwardButton);
        w.set_zoom(0.5);
        window_->settle();
        click(viewport, QPoint(5, 5), Qt::BackButton);
        QCOMPARE(w.page_spin->value(), 1);

        w.open_pdf(kinds_);
        click(viewport, QPoint(5, 5), Qt::BackButton);
        QCOMPARE(w.canvas->verticalScrollBar()->value(), 0);
        QCOMPARE(w.page_spin->value(), 1);
    }

    // Only http, https and mailto reach the desktop; a click on any other kind opens nothing
    // and leaves the view where it was.
    void web_kinds_data()
    {
        QTest::addColumn<QString>("opened_url");
        QTest::newRow("http") << "http://example.com/a";
        QTest::newRow("https") << "https://example.com/b?c=d";
        QTest::newRow("mailto") << "mailto:someone@example.com";
        for (const char *kind : {"file", "launch", "other file", "javascript", "smb", "relative",
                                 "missing name", "looping names", "page 10^9", "page below zero"})
            QTest::newRow(kind) << QString();
    }
    void web_kinds()
    {
        QFETCH(QString, opened_url);
        MainWindow &w = opened();
        window_->opener->opened.clear();
        w.set_zoom(1.0);
        w.go_to_page(0);
        window_->settle();
        const QPoint at =
            link_point(w.canvas, 0, fixtures::link_row(row_of(QTest::currentDataTag())));
        const View before = view_of(w);
        QVERIFY(links_read(w.canvas, 0));
        click(w.canvas->viewport(), at);
        if (opened_url.isEmpty())
            QVERIFY(window_->opener->opened.isEmpty());
        else
            QCOMPARE(window_->opener->opened, QList<QUrl>{QUrl(opened_url)});
        QVERIFY(view_of(w) == before);
    }

    // Over a link the pointer is a hand and the status bar says where it leads; beside it, the
    // arrow and the file's path.
    void pointer_and_status_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("xyz") << "6쪽으로 이동";
        QTest::newRow("named") << "9쪽으로 이동";
        QTest::newRow("https") << "https://example.com/b?c=d";
        QTest::newRow("mailto") << "mailto:someone@example.com";
        QTest::newRow("file") << "열 수 없는 링크: file:///etc/passwd";
        QTest::newRow("javascript") << "열 수 없는 링크: javascript:alert(1)";
        QTest::newRow("launch") << "열 수 없는 링크: file:///usr/bin/xcalc";
        QTest::newRow("looping names") << ""; // no link: MuPDF leaves it out
    }
    void pointer_and_status()
    {
        QFETCH(QString, status);
        MainWindow &w = opened();
        w.set_zoom(1.0);
        w.go_to_page(0);
        window_->settle();
        QWidget *viewport = w.canvas->viewport();
        const pdf::Rect rect = fixtures::link_row(row_of(QTest::currentDataTag()));
        const QPoint on = link_point(w.canvas, 0, rect);
        QVERIFY(links_read(w.canvas, 0));
        move_to(viewport, on);
        QCOMPARE(viewport->cursor().shape(),
                 status.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        QCOMPARE(w.statusBar()->currentMessage(), status);
        const QPoint beside = w.canvas->viewport_rect(0, rect).toRect().topRight() + QPoint(20, 5);
        move_to(viewport, beside);
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        QVERIFY(w.file_label->isVisible());
        QCOMPARE(w.file_label->text(), kinds_);
    }

    // Resting on a place in the document shows its target beside the link, without taking the
    // focus; it goes when the pointer leaves, on a click, a scroll and a zoom.
    void preview_shows_and_goes()
    {
        MainWindow &w = opened();
        w.canvas->rotate(-w.canvas->rotation);
        w.set_zoom(1.0);
        w.go_to_page(0);
        window_->settle();
        QWidget *viewport = w.canvas->viewport();
        LinkPreview *preview = w.canvas->pointer->preview();
        const pdf::Rect rect = fixtures::link_row(row_of("xyz"));
        const QPoint on = link_point(w.canvas, 0, rect);
        QVERIFY(links_read(w.canvas, 0));
        w.search_box->setFocus();
        const auto rest = [&] {
            move_to(viewport, on + QPoint(40, 0));
            move_to(viewport, on);
            QTRY_VERIFY(preview->isVisible());
        };
        rest();
        QVERIFY(w.search_box->hasFocus());
        QCOMPARE(preview->focusPolicy(), Qt::NoFocus);
        // About half the view wide, beside the link and inside the view.
        QVERIFY(std::abs(preview->width() - viewport->width() / 2) <= 4);
        QVERIFY(viewport->rect().contains(preview->geometry()));
        QVERIFY(!preview->geometry().intersects(w.canvas->viewport_rect(0, rect).toRect()));
        // The strip holds the target page's text.
        const QImage image = preview->grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 100;
        QVERIFY(ink > 50);

        move_to(viewport, on + QPoint(0, 400));
        QVERIFY(!preview->isVisible());
        rest();
        w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() + 10);
        QVERIFY(!preview->isVisible());
        w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() - 10);
        rest();
        w.set_zoom(1.1);
        QVERIFY(!preview->isVisible());
        w.set_zoom(1.0);
        window_->settle();
        const QPoint again = link_point(w.canvas, 0, rect);
        move_to(viewport, again + QPoint(40, 0));
        move_to(viewport, again);
        QTRY_VERIFY(preview->isVisible());
        QTest::mousePress(viewport, Qt::LeftButton, {}, again);
        QVERIFY(!preview->isVisible());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, again);
        QCOMPARE(w.page_spin->value(), 6);
    }

    // A press that moves past the drag distance before its release is a drag, never a click.
    void drag_is_not_a_click()
    {
        MainWindow &w = opened();
        w.set_zoom(1.0);
        w.go_to_page(0);
        window_->settle();
        QWidget *viewport = w.canvas->viewport();
        const QPoint at = link_point(w.canvas, 0, fixtures::link_row(row_of("xyz")));
        QVERIFY(links_read(w.canvas, 0));
        const View before = view_of(w);
        move_to(viewport, at);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        const QPoint away = at + QPoint(QApplication::startDragDistance() + 2, 0);
        move_to(viewport, away);
        move_to(viewport, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QVERIFY(view_of(w) == before);
    }

    // Only the pages near the view keep their links; a page that comes back reads them again.
    void links_follow_the_view()
    {
        MainWindow &w = opened();
        w.set_zoom(1.0);
        w.go_to_page(0);
        window_->settle();
        QVERIFY(links_read(w.canvas, 0));
        w.go_to_page(19);
        window_->settle();
        QVERIFY(!w.canvas->links->page(0));
        QCOMPARE(w.canvas->links->pages_kept(), size_t(w.canvas->page_labels.size()));
        w.go_to_page(0);
        QVERIFY(links_read(w.canvas, 0));
    }

    // A page of 100,000 links: read, found under the pointer and followed.
    void many_links()
    {
        const QString path = fixtures::write_many_links_pdf(dir_.filePath("many.pdf"), 100000);
        {
            pdf::Document doc = pdf::Document::open(QFile::encodeName(path).toStdString());
            QCOMPARE(pdf::read_links(doc, 0).size(), size_t(100000));
        }
        // Alone on the screen: the pointer's moves go to the window under it.
        window_.reset();
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(path);
        f.settle();
        QVERIFY(links_read(w.canvas, 0));
        QWidget *viewport = w.canvas->viewport();
        // The grid fills the page from its bottom up, in 2-point boxes.
        const pdf::Rect box{101, 792 - 51, 101, 792 - 51};
        const QPoint at = link_point(w.canvas, 0, box);
        move_to(viewport, at);
        QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("3쪽으로 이동"));
        click(viewport, at);
        QCOMPARE(w.page_spin->value(), 3);
    }

    // History keeps the latest hundred places.
    void history_limit()
    {
        ViewHistory<int> history;
        for (int i = 0; i < 150; ++i)
            history.record(i);
        QCOMPARE(history.behind(), size_t(100));
        QCOMPARE(history.back(1000).value_or(-1), 149);
        int last = 0;
        while (const auto place = history.back(-1))
            last = *place;
        QCOMPARE(last, 50);
        QCOMPARE(history.ahead(), size_t(100));
    }

  private:
    // The window with the kinds' file open, made once for the tests that share it.
    MainWindow &opened()
    {
        if (!window_) {
            window_ = std::make_unique<WindowFixture>();
            window_->window->open_pdf(kinds_);
            window_->settle();
        }
        return *window_->window;
    }

    QTemporaryDir dir_;
    QString kinds_;
    std::unique_ptr<WindowFixture> window_;
};

QTEST_MAIN(LinksTest)
#include "test_links.moc"
