// Selecting text with the pointer and copying it: the text is MuPDF's between the page points
// the pointer stood on, under every turn, zoom and pixel ratio; across pages; by word and line;
// into the clipboard and the primary selection; and refused where the file forbids it.
#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/page_text.h"
#include "support/child_run.h"
#include "support/fixtures.h"
#include "support/link_fixtures.h"
#include "support/window_fixture.h"
#include "view/canvas_pointer.h"
#include "view/page_geometry.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/text_selection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include <mupdf/fitz.h>

#include <memory>
#include <optional>

namespace
{

const std::vector<fixtures::Page> THREE_LINES = {
    {612, 792, {"alpha one", "bravo two", "charlie three"}, 0}};

const char *const X_CHILD = "VELUNOR_X_CHILD";

fz_stext_page *raw(const pdf::PageText &text)
{
    return static_cast<fz_stext_page *>(text.raw());
}

// The quads of the characters of a line of a page's text, in reading order.
std::vector<fz_quad> line_chars(const pdf::PageText &text, int line_index)
{
    std::vector<fz_quad> quads;
    int n = 0;
    for (fz_stext_block *b = raw(text)->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line *l = b->u.t.first_line; l; l = l->next, ++n) {
            if (n != line_index)
                continue;
            for (fz_stext_char *c = l->first_char; c; c = c->next)
                quads.push_back(c->quad);
        }
    }
    return quads;
}

// A point a quarter into a character along its line, halfway up: MuPDF places it before the
// character.
pdf::Point before(const fz_quad &q)
{
    return {q.ul.x + (q.ur.x - q.ul.x) * 0.25f + (q.ll.x - q.ul.x) * 0.5f,
            q.ul.y + (q.ur.y - q.ul.y) * 0.25f + (q.ll.y - q.ul.y) * 0.5f};
}

QString mupdf_copy(const pdf::PageText &text, pdf::Point a, pdf::Point b)
{
    char *copied = nullptr;
    pdf::guarded([&](fz_context *c) {
        copied =
            fz_copy_selection(c, raw(text), fz_make_point(a.x, a.y), fz_make_point(b.x, b.y), 0);
    });
    const QString out = QString::fromUtf8(copied);
    fz_free(pdf::ctx(), copied);
    return out;
}

int mupdf_highlight_count(const pdf::PageText &text, pdf::Point a, pdf::Point b)
{
    std::vector<fz_quad> quads(1024);
    int n = 0;
    pdf::guarded([&](fz_context *c) {
        n = fz_highlight_selection(c, raw(text), fz_make_point(a.x, a.y), fz_make_point(b.x, b.y),
                                   quads.data(), 1024);
    });
    return n;
}

QPoint view_point(PdfCanvas *canvas, int page, pdf::Point p)
{
    return canvas->viewport_rect(page, {p.x, p.y, p.x, p.y}).center().toPoint();
}

void move_to(QWidget *viewport, QPoint at)
{
    QTest::mouseMove(viewport, at + QPoint(3, 3));
    QTest::mouseMove(viewport, at);
}

void drag(QWidget *viewport, QPoint from, QPoint to)
{
    move_to(viewport, from);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

bool marks_in(PdfCanvas *canvas)
{
    for (int i = 0; i < 4000 && !canvas->selection->marks_current(); ++i)
        QTest::qWait(5);
    return canvas->selection->marks_current();
}

QString selected(MainWindow &w)
{
    return w.selected_text().value_or(QStringLiteral("<none>"));
}

// The action of the view's menu with this text.
QAction *menu_action(MainWindow &w, const QString &text)
{
    for (QAction *a : w.text_menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

void right_click(MainWindow &w, QPoint at)
{
    move_to(w.canvas->viewport(), at);
    QTest::mouseClick(w.canvas->viewport(), Qt::RightButton, {}, at);
}

} // namespace

class SelectionTest : public QObject
{
    Q_OBJECT
  private slots:
    // A drag from one line to another copies what MuPDF copies between the page points the
    // pointer stood on, and marks what it highlights there.
    void copies_what_mupdf_copies_data()
    {
        add_turn_zoom_rows();
    }
    void copies_what_mupdf_copies()
    {
        QFETCH(int, rotation);
        QFETCH(double, zoom);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("lines.pdf"), THREE_LINES));
        w.canvas->rotate(rotation);
        w.set_zoom(zoom);
        f.settle();
        pdf::Document doc = reopened(w);
        const std::unique_ptr<pdf::PageText> text = pdf::PageText::read(doc, 0, nullptr);
        const pdf::Point a = before(line_chars(*text, 0).at(2)); // "alpha": before 'p'
        const pdf::Point b = before(line_chars(*text, 2).at(3)); // "charlie": before 'r'
        w.canvas->show_area(
            0, {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
        f.settle();
        const QPoint from = view_point(w.canvas, 0, a), to = view_point(w.canvas, 0, b);
        const auto on_from = w.canvas->page_at(from), on_to = w.canvas->page_at(to);
        QVERIFY(on_from && on_to);
        drag(w.canvas->viewport(), from, to);
        QVERIFY(marks_in(w.canvas));

        const QString copied = selected(w);
        QCOMPARE(copied, mupdf_copy(*text, on_from->point, on_to->point).trimmed());
        // The ends fall within the words pointed at, whatever the rounding to pixels.
        const QStringList lines = copied.split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(QStringLiteral("alpha one").endsWith(lines[0]) && lines[0].size() >= 6,
                 qPrintable(copied));
        QCOMPARE(lines[1], QStringLiteral("bravo two"));
        QVERIFY2(QStringLiteral("charlie three").startsWith(lines[2]) && lines[2].size() <= 4,
                 qPrintable(copied));
        const std::vector<pdf::Quad> *marks = w.canvas->selection->marks(0);
        QVERIFY(marks);
        QCOMPARE(int(marks->size()), mupdf_highlight_count(*text, on_from->point, on_to->point));
    }

    // Across pages: the end of the first page from the press, the pages between whole, the start
    // of the last up to the pointer; the same whichever way the drag went.
    void across_pages_data()
    {
        QTest::addColumn<int>("last_page");
        QTest::addColumn<bool>("upwards");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two pages") << 1 << false << "avo two\ncharlie three\nde";
        QTest::newRow("two pages upwards") << 1 << true << "avo two\ncharlie three\nde";
        QTest::newRow("three pages")
            << 2 << false << "avo two\ncharlie three\ndelta four\necho five\nfox";
    }
    void across_pages()
    {
        QFETCH(int, last_page);
        QFETCH(bool, upwards);
        QFETCH(QString, expected);
        WindowFixture f;
        MainWindow &w = *f.window;
        const std::vector<fixtures::Page> pages = {
            THREE_LINES[0],
            {612, 792, {"delta four", "echo five"}, 0},
            {612, 792, {"foxtrot six"}, 0},
        };
        w.open_pdf(fixtures::write_pdf(f.path("pages.pdf"), pages));
        f.settle();
        pdf::Document doc = reopened(w);
        const auto start = pdf::PageText::read(doc, 0, nullptr);
        const auto end = pdf::PageText::read(doc, last_page, nullptr);
        TextPoint from{0, before(line_chars(*start, 1).at(2))};
        TextPoint to{last_page, before(line_chars(*end, 0).at(last_page == 1 ? 2 : 3))};
        if (upwards)
            std::swap(from, to);
        TextSelection *selection = w.canvas->selection;
        selection->press(from, pdf::SnapTo::chars);
        selection->drag_to(to);
        selection->release();
        QVERIFY(marks_in(w.canvas));
        QCOMPARE(selected(w), expected);
        QVERIFY(selection->marks(0) && !selection->marks(0)->empty());
        QVERIFY(selection->marks(last_page) && !selection->marks(last_page)->empty());
    }

    // A double click selects the word under the pointer, a triple click its line; a click
    // elsewhere lets the selection go.
    void word_and_line()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("lines.pdf"), THREE_LINES));
        w.set_zoom(1.5);
        f.settle();
        pdf::Document doc = reopened(w);
        const auto text = pdf::PageText::read(doc, 0, nullptr);
        QWidget *viewport = w.canvas->viewport();
        const QPoint at = view_point(w.canvas, 0, before(line_chars(*text, 1).at(2)));
        move_to(viewport, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(selected(w), QStringLiteral("bravo"));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(selected(w), QStringLiteral("bravo two"));
        QVERIFY(marks_in(w.canvas));
        QVERIFY(w.canvas->selection->marks(0) && !w.canvas->selection->marks(0)->empty());

        // Well after the triple click: a plain click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QPoint blank = view_point(w.canvas, 0, {300, 600});
        move_to(viewport, blank);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, blank);
        QVERIFY(!w.canvas->selection->active());
        QVERIFY(!w.selected_text());
    }

    // The view's menu: "복사" is there but disabled without a selection; "페이지 전체 선택"
    // selects the page under the pointer, and "복사" then puts its text on the clipboard.
    void menu_selects_page_and_copies()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const std::vector<fixtures::Page> pages = {THREE_LINES[0],
                                                   {612, 792, {"delta four", "echo five"}, 0}};
        w.open_pdf(fixtures::write_pdf(f.path("pages.pdf"), pages));
        f.settle();
        QCOMPARE(w.text_menu->actions().size(), 2);
        QAction *copy = menu_action(w, QStringLiteral("복사"));
        QAction *whole = menu_action(w, QStringLiteral("페이지 전체 선택"));
        QVERIFY(copy && whole);

        const QPoint on_page = view_point(w.canvas, 0, {300, 300});
        right_click(w, on_page);
        QTRY_VERIFY(w.text_menu->isVisible());
        QVERIFY(!copy->isEnabled());
        QVERIFY(whole->isEnabled());
        w.text_menu->hide();
        whole->trigger();
        QCOMPARE(selected(w), QStringLiteral("alpha one\nbravo two\ncharlie three"));

        QApplication::clipboard()->setText(QStringLiteral("before"));
        right_click(w, on_page);
        QTRY_VERIFY(w.text_menu->isVisible());
        QVERIFY(copy->isEnabled());
        w.text_menu->hide();
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("alpha one\nbravo two\ncharlie three"));
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    // A file that forbids copying can be selected, but copying says so and puts nothing on the
    // clipboard.
    void copy_refused_by_permissions()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        fixtures::Encryption locked;
        locked.owner_password = QStringLiteral("owner");
        locked.permissions = ~(1 << 4);
        w.open_pdf(fixtures::write_encrypted_pdf(f.path("locked.pdf"), THREE_LINES, locked));
        f.settle();
        QVERIFY(w.document);
        w.canvas->selection->select_page(0);
        QVERIFY(w.canvas->selection->active());
        QApplication::clipboard()->setText(QStringLiteral("before"));
        w.copy_text();
        QCOMPARE(f.dialogs->kinds(), QStringList{QStringLiteral("information")});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("복사"));
        QCOMPARE(f.dialogs->calls[0].text,
                 QStringLiteral("이 문서는 텍스트 복사를 허용하지 않습니다."));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // Korean and mixed Korean-Latin text as MuPDF reads it, composed (NFC).
    void korean_text()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const std::vector<fixtures::Page> pages = {
            {612,
             792,
             {QStringLiteral("안녕하세요 세계"), QStringLiteral("한글 English 혼합")},
             0}};
        w.open_pdf(fixtures::write_pdf(f.path("korean.pdf"), pages));
        f.settle();
        w.canvas->selection->select_page(0);
        const QString text = selected(w);
        QCOMPARE(text, QStringLiteral("안녕하세요 세계\n한글 English 혼합"));
        QCOMPARE(text, text.normalized(QString::NormalizationForm_C));
    }

    void cleared_by_new_document()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("a.pdf"), THREE_LINES));
        f.settle();
        w.canvas->selection->select_page(0);
        QVERIFY(marks_in(w.canvas));
        QVERIFY(w.canvas->selection->marks(0));
        w.open_pdf(fixtures::write_pdf(f.path("b.pdf"), THREE_LINES));
        f.settle();
        QVERIFY(!w.canvas->selection->active());
        QVERIFY(!w.canvas->selection->marks(0));
        QVERIFY(!w.selected_text());
    }

    // A press on a link followed by a move selects and does not follow the link; the pointer
    // is a hand over the link, an I-beam over other text, an arrow off text.
    void links_and_cursors()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        // An address over the second line, "bravo two" (its box in page space, y down).
        const pdf::Rect link{36, 58, 120, 76};
        w.open_pdf(fixtures::write_links_pdf(
            f.path("link.pdf"), THREE_LINES,
            {{0, QStringLiteral(
                     "/Rect [36 716 120 734] /A << /S /URI /URI (http://example.com/) >>")}}));
        f.settle();
        QWidget *viewport = w.canvas->viewport();
        const QPoint on_link = w.canvas->viewport_rect(0, link).center().toPoint();
        for (int i = 0; i < 2000 && !w.canvas->links->page(0); ++i)
            QTest::qWait(5);
        QVERIFY(w.canvas->links->page(0) && w.canvas->links->page(0)->at({60, 67}));
        move_to(viewport, on_link);
        QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);

        pdf::Document doc = reopened(w);
        const auto text = pdf::PageText::read(doc, 0, nullptr);
        const pdf::Point on_text = before(line_chars(*text, 2).at(1));
        const QPoint to = view_point(w.canvas, 0, on_text);
        drag(viewport, on_link, to);
        QVERIFY(w.canvas->selection->active());
        QVERIFY(f.opener->opened.isEmpty());
        const QString copied = selected(w);
        // Pressed on "two", released before the "h" of "charlie".
        QCOMPARE(copied, QStringLiteral("wo\nc"));

        // Text that is no link, once the page's lines are read; beside it, past every line's end.
        move_to(viewport, to);
        QTRY_COMPARE(viewport->cursor().shape(), Qt::IBeamCursor);
        move_to(viewport, view_point(w.canvas, 0, {500, on_text.y}));
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        // A click and release without moving still follows the link.
        move_to(viewport, on_link);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, on_link);
        QCOMPARE(f.opener->opened.size(), 1);
        QVERIFY(!w.canvas->selection->active());
    }

    // Dragging below the view scrolls it, and the selection follows onto the pages it brings.
    void drag_out_of_view_scrolls()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("pages.pdf"), 6));
        f.settle();
        QWidget *viewport = w.canvas->viewport();
        const QPoint from = view_point(w.canvas, 0, {40, 40});
        move_to(viewport, from);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, from + QPoint(0, 40));
        const QPoint below(from.x(), viewport->height() + 40);
        QTest::mouseMove(viewport, below);
        QTRY_VERIFY(w.canvas->selection->range() && w.canvas->selection->range()->to.page >= 2);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
        QVERIFY(w.canvas->verticalScrollBar()->value() > 0);
        const QString text = selected(w);
        QVERIFY2(text.contains(QStringLiteral("Page 2")), qPrintable(text));
    }

    // The functions that start a child process come last: under ThreadSanitizer a process
    // that has forked may start no thread after.
    void copies_at_device_pixel_ratio_2()
    {
        if (is_ratio_2_child())
            QSKIP("the child runs the table itself");
        const QString failure = run_at_ratio_2({QStringLiteral("copies_what_mupdf_copies")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A selection made goes to the primary selection, where a middle click pastes it. Only an
    // X server has one: the check runs in a child under Xvfb.
    void primary_selection()
    {
        if (!QApplication::clipboard()->supportsSelection()) {
            if (qEnvironmentVariableIsSet(X_CHILD))
                QFAIL("no primary selection under X");
            const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
            if (xvfb.isEmpty())
                QSKIP("no primary selection here, and no xvfb-run to start an X server");
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QString::fromLatin1(X_CHILD), QStringLiteral("1"));
            // The X keyboard library copies counted names with strndup, which the address
            // checker's strict string mode reads as a whole string past their end.
            if (env.contains(QStringLiteral("ASAN_OPTIONS")))
                env.insert(QStringLiteral("ASAN_OPTIONS"),
                           env.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":strict_string_checks=0"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(xvfb, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("primary_selection")});
            QVERIFY(child.waitForFinished(10 * 60 * 1000));
            const QString output = QString::fromUtf8(child.readAll());
            QVERIFY2(child.exitCode() == 0 && output.contains(QStringLiteral("PASS   : ")) &&
                         output.contains(QStringLiteral("::primary_selection()")) &&
                         !output.contains(QStringLiteral("SKIP   :")),
                     qPrintable(output));
            return;
        }
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_pdf(f.path("lines.pdf"), THREE_LINES));
        f.settle();
        pdf::Document doc = reopened(w);
        const auto text = pdf::PageText::read(doc, 0, nullptr);
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        QWidget *viewport = w.canvas->viewport();
        const QPoint at = view_point(w.canvas, 0, before(line_chars(*text, 2).at(1)));
        move_to(viewport, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("charlie"));
        QCOMPARE(clipboard->text(), QStringLiteral("before"));
    }
};

QTEST_MAIN(SelectionTest)
#include "test_selection.moc"
