// Opening, failing to open and closing documents through the real window.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/column_check.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

namespace
{

// What a user sees of the window's document state.
struct Snapshot {
    // The braced list in of() fills these members by position, so a new one has to be added at the
    // same place in both. Two neighbours of one type that change places, such as spin and
    // spin_max, would still compile and compare equal to themselves, and only mislead whoever
    // reads a failure.
    QString title, file_label, page_total, zoom_label, search_label;
    int pages, spin, spin_max, rotation, current_page, thumbs;
    double zoom;
    std::optional<QString> file_path;
    // Held only to be compared by address: an equal snapshot means the window still has the same
    // session object, not merely one that looks alike. The snapshot owns nothing and must not be
    // used to reach the document.
    const DocumentSession *document;

    static Snapshot of(const MainWindow &w)
    {
        return {w.windowTitle(),
                w.file_label->text(),
                w.page_total->text(),
                w.zoom_label->text(),
                w.search_label->text(),
                w.canvas->layout->page_count(),
                w.page_spin->value(),
                w.page_spin->maximum(),
                w.canvas->rotation,
                w.canvas->current_page,
                w.thumbnails->count(),
                w.canvas->zoom,
                w.file_path,
                w.document.get()};
    }
    // Compares member by member, the zoom exactly and without a tolerance. That suits the tests
    // here, which ask that nothing touched the window, not that a value was computed again to
    // nearly the same result.
    bool operator==(const Snapshot &) const = default;
};

// Plays a drag in the order Qt delivers it: the enter event first, and the drop only when the
// window accepted the enter. The answer to the enter goes out through accepted, so a caller can
// tell a refused drag from a drop that was taken and then failed to open.
void drop(MainWindow &w, const QList<QUrl> &urls, bool *accepted)
{
    // The events keep only a pointer to this object, so it has to live through both. It can stay
    // on the stack because sendEvent() returns only once the event has been handled.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    *accepted = enter.isAccepted();
    if (*accepted) {
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows that
// QFETCH reads in the slot of the same name. Each test builds its own WindowFixture, so no window
// state passes from one to the next. Answers for dialogs are put into f.dialogs beforehand and the
// dialogs shown are recorded in its calls, which lets the tests check both the wording and that no
// further box appeared.
class OpenTest : public QObject
{
    Q_OBJECT

  private slots:
    void initial_window()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        // 1280 wide, unless the top bar's controls need more in the fonts at hand.
        QCOMPARE(w.size(), QSize(std::max(1280, w.minimumSizeHint().width()), 760));
        QCOMPARE(w.windowTitle(), QStringLiteral("VelunorPDF"));
        QCOMPARE(w.file_label->text(), QStringLiteral("파일 없음"));
        QVERIFY(w.search_label->text().isEmpty());
        QVERIFY(!w.document);
        QVERIFY(!w.file_path);
        // Before any search the index is -1, so it cannot be used to look into search_hits without
        // a check.
        QCOMPARE(w.search_index, -1);
        QCOMPARE(w.thumbnails->count(), 0);
        QVERIFY(w.acceptDrops());
        QVERIFY(w.canvas->findChild<QWidget *>("emptyCard")->isVisible());
        // Building the window must not ask or report anything by itself.
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void open_through_the_dialog()
    {
        WindowFixture f;
        const QString path = fixtures::write_numbered_pdf(f.path("report.pdf"), 3);
        // One answer is supplied for two calls of choose_file(): the first takes it, and the
        // second finds none left, which plays the cancelled dialog.
        f.dialogs->file_names = {path};
        f.window->choose_file();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("open"));
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("PDF 열기"));
        QCOMPARE(f.dialogs->calls[0].filter, QStringLiteral("PDF 파일 (*.pdf)"));
        MainWindow &w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("report.pdf — VelunorPDF"));
        QCOMPARE(w.file_label->text(), path);
        QCOMPARE(w.page_total->text(), QStringLiteral("/ 3"));
        QCOMPARE(w.page_spin->maximum(), 3);
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.canvas->layout->page_count(), 3);
        QCOMPARE(w.thumbnails->count(), 3);
        QCOMPARE(w.zoom_label->text(), QStringLiteral("100%"));

        // Cancelling the dialog changes nothing.
        const Snapshot before = Snapshot::of(w);
        // The snapshot holds the document's address as well as the texts, so opening the same file
        // a second time would be noticed here.
        f.window->choose_file();
        QVERIFY(Snapshot::of(w) == before);
    }

    void reopening_resets_the_view()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("a.pdf"), 6);
        w.open_pdf(path);
        f.settle();
        // Each piece of state is moved off its starting value first, since a reset that was
        // forgotten could not be seen otherwise. The search results are written straight into the
        // window's members; no search runs.
        w.set_zoom(1.7);
        w.canvas->rotate(90);
        w.go_to_page(4);
        w.search_hits.append(SearchHit{2, {}});
        w.search_label->setText("1 / 1");
        w.search_box->setText("needle");
        w.search_index = 0;
        f.settle();
        // The path is the one already open. Treating that as nothing to do would leave the zoom at
        // 1.7 and the rotation at 90, and the checks below would fail.
        w.open_pdf(path);
        f.settle();
        QCOMPARE(w.canvas->zoom, 1.0);
        // The slider counts in whole percent while the canvas holds a factor, so 1.0 stands at
        // 100.
        QCOMPARE(w.zoom_slider->value(), 100);
        QCOMPARE(w.canvas->rotation, 0);
        // The spin box counts pages from 1 and the canvas from 0; the first page is therefore 1
        // here and 0 in the next line.
        QCOMPARE(w.page_spin->value(), 1);
        QCOMPARE(w.canvas->current_page, 0);
        // A newly opened document starts at its top.
        QCOMPARE(w.canvas->verticalScrollBar()->value(), 0);
        QVERIFY(w.search_hits.isEmpty());
        QVERIFY(w.search_label->text().isEmpty());
        // The words typed for a search outlive the document, while the hits and their label, which
        // belong to the old one, are dropped.
        QCOMPARE(w.search_box->text(), QStringLiteral("needle"));
        // The index reads 0 although the hit list has just been found empty, so an index of 0 does
        // not prove that there is a hit to show.
        QCOMPARE(w.search_index, 0);
    }

    // What the view shows of a newly opened document is asked for as the document is put in,
    // before anything is painted (a new window paints its controls first); opening in two
    // halves, as a launcher does with the window built in between, ends the same way.
    void first_view_is_asked_for_before_painting_data()
    {
        QTest::addColumn<bool>("in_two_halves");
        QTest::newRow("open_pdf") << false;
        QTest::newRow("started before the window") << true;
    }
    void first_view_is_asked_for_before_painting()
    {
        QFETCH(bool, in_two_halves);
        // The file needs a directory of its own because in the second row it must exist before the
        // fixture, and with it the window, is built.
        QTemporaryDir dir;
        const QString path = fixtures::write_numbered_pdf(dir.filePath("a.pdf"), 4);
        // Holds the first half of the open across the construction of the window. It is moved into
        // finish_opening(), which uses it up, and its being set is also what selects the path
        // taken below.
        std::optional<PendingOpen> pending;
        if (in_two_halves)
            pending = MainWindow::start_opening(path);
        WindowFixture f;
        MainWindow &w = *f.window;
        if (pending)
            w.finish_opening(std::move(*pending));
        else
            w.open_pdf(path);
        // No settling comes between the open and these checks. Letting events run here could paint
        // the view or finish the jobs, and a request made too late would go unnoticed.
        QCOMPARE(w.page_total->text(), QStringLiteral("/ 4"));
        QVERIFY(w.canvas->pending_tiles() > 0);
        int seen_pages = 0;
        for (int page = 0; page < 4; ++page) {
            // Pages out of view may have no label, or one with nothing visible; neither has to
            // have asked for anything yet.
            const PageLabel *label = w.canvas->label_for(page);
            if (!label || label->visibleRegion().isEmpty())
                continue;
            ++seen_pages;
            // Joins the areas requested for this page. The requests are in device pixels and the
            // visible region in logical ones, hence the division: at a ratio of 2, an area
            // starting at x = 512 and 512 wide covers 256 to 512 on the label. What remains after
            // subtracting the joined areas is visible but not requested, and must be nothing.
            QRegion asked;
            for (const auto &p : label->pending)
                asked += QRect(p.device.topLeft() / label->devicePixelRatioF(),
                               p.device.size() / label->devicePixelRatioF());
            QVERIFY2((label->visibleRegion() - asked).isEmpty(), qPrintable(QString::number(page)));
        }
        // Without this, a view in which no page was visible would skip every turn of the loop and
        // pass.
        QVERIFY(seen_pages > 0);
        // Painting asks for nothing more (it takes what is drawn by then); the areas arrive and
        // show the pages.
        const auto in_flight = [&w] {
            // Copies the handles of the jobs pending at this moment, so that the list taken before
            // painting can still be compared after some of them have finished and left the labels.
            std::vector<Job<QImage>> jobs;
            for (int page = 0; page < 4; ++page) {
                if (const PageLabel *label = w.canvas->label_for(page))
                    for (const auto &p : label->pending)
                        jobs.push_back(p.job);
            }
            return jobs;
        };
        // Has to be taken before the posted events and the repaint below. Jobs may disappear from
        // the second list as they complete, but one that is not in this list was requested by
        // painting, and fails the test.
        const std::vector<Job<QImage>> asked = in_flight();
        QApplication::sendPostedEvents();
        w.canvas->viewport()->repaint();
        for (const Job<QImage> &job : in_flight())
            QVERIFY(std::any_of(asked.begin(), asked.end(),
                                [&](const Job<QImage> &a) { return a.same(job); }));
        paint_until_drawn(w);
        QCOMPARE(w.canvas->pending_tiles(), 0);
        // A count of zero pending areas would also result from dropping the requests, so the first
        // page must really hold tiles.
        QVERIFY(!w.canvas->label_for(0)->tiles.empty());
    }

    // A long document shows its first page before the other pages' sizes are read: those are
    // taken to be the size of the nearest page read, and put right as they arrive, without
    // moving the page the reader is on. The zoom's limit and the strip follow.
    void sizes_read_after_opening_keep_the_reading_place()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        constexpr int count = 6000;
        // An index counted from 0, so the spin box shows 4001 for it. It lies behind the pages of
        // another size, whose late arrival moves its row, and far from both ends of the document.
        constexpr int reading = 4000;
        std::vector<fixtures::Page> pages(count);
        for (int i = 1000; i < 3000; ++i)
            pages[i] = {1191, 842, {}, 0};    // A3 across, among Letter pages
        pages[count - 1] = {5e6, 5e6, {}, 0}; // too large for the zoom to reach 500 %
        const QString path = fixtures::write_pdf(f.path("long.pdf"), pages);
        const QSize thumb_box = w.thumbnails->iconSize();

        // The two passes fall on either side of the limit that the huge last page brings: 1.0 is
        // below it and stays, 4.0 is above it and has to come down.
        for (const double zoom : {1.0, 4.0}) {
            w.open_pdf(path);
            // Bound again in each pass, because open_pdf() replaces the session and a reference
            // from the pass before would dangle.
            const DocumentSession &doc = *w.document;
            QCOMPARE(doc.page_count(), count);
            // The last page must still be unread here. Were all sizes known at once, the limit
            // would already be lowered and nothing below would test a late arrival.
            QVERIFY(!doc.page_size_read(count - 1));
            QCOMPARE(w.canvas->max_zoom(), 5.0);
            // Page 2000 is one of the pages lying across, but its size is not read yet, so its
            // icon is upright like the pages near the start. The same icon is looked at again
            // after the sizes have arrived.
            const QSize before = w.thumbnails->thumbnail_icon(2000).actualSize(thumb_box);
            QVERIFY(before.height() > before.width());
            w.set_zoom(zoom);
            w.go_to_page(reading);
            const PageColumn &column = *w.canvas->layout;
            const auto top = [&] { return w.canvas->verticalScrollBar()->value(); };
            // The reading place is kept as a page and a fraction of its height rather than as a
            // scroll value, since the scroll value has to change when the pages above grow or
            // shrink.
            const PageColumn::Anchor place = column.anchor_of(top());
            const int row_before = column.page_rect(reading).top();
            QCOMPARE(place.page, reading);

            // The macro keeps the event loop running while it waits, which lets the sizes arrive;
            // the two minutes are an upper bound, not a delay.
            QTRY_VERIFY_WITH_TIMEOUT(doc.page_size_read(count - 1), 120000);
            f.settle();
            // The largest page lowers the zoom's limit; a zoom beyond it comes down to it.
            QVERIFY(w.canvas->max_zoom() < 2.5);
            QCOMPARE(w.canvas->zoom, std::min(zoom, w.canvas->max_zoom()));
            QCOMPARE(w.zoom_slider->value(), int(std::nearbyint(w.canvas->zoom * 100)));
            // Only in this pass is the zoom the same before and after. At 4.0 the zoom itself is
            // lowered, which moves every row and would say nothing about the pages' sizes.
            if (zoom == 1.0) {
                // The pages above changed size, and the reader is where they were.
                QVERIFY(column.page_rect(reading).top() != row_before);
                const PageColumn::Anchor now = column.anchor_of(top());
                QCOMPARE(now.page, reading);
                // The difference of the fractions times the page's height is the drift in pixels.
                // On a page 1000 pixels high, 0.001 is one pixel and passes; the allowance of 1.5
                // leaves room for scroll positions being whole pixels.
                QVERIFY(std::abs(now.fraction - place.fraction) *
                            column.page_rect(reading).height() <=
                        1.5);
                QCOMPARE(now.beyond, place.beyond);
            }
            QCOMPARE(w.canvas->current_page, reading);
            QCOMPARE(w.page_spin->value(), reading + 1);
            const auto scale = static_cast<float>(w.canvas->zoom * PdfCanvas::RENDER_SCALE);
            // The pages on both sides of each change of size: 0 is upright, 1000 and 2999 are the
            // first and last lying across, and 3000 is upright again. Their rows must have exactly
            // the size raster_box() gives for the true page size, with no estimate left over.
            for (const int i : {0, 1000, 2999, 3000}) {
                const pdf::IRect box = pdf::raster_box(
                    {0, 0, float(pages[i].width), float(pages[i].height)}, scale, 0);
                QCOMPARE(column.page_rect(i).size(), QSize(box.width(), box.height()));
            }
            const QSize after = w.thumbnails->thumbnail_icon(2000).actualSize(thumb_box);
            QVERIFY(after.width() > after.height());
            QVERIFY2(column_fault(*w.canvas).isEmpty(), qPrintable(column_fault(*w.canvas)));
        }
    }

    void document_without_pages()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(f.path("empty.pdf"), {}));
        // A document that honestly has no pages opens without a complaint, unlike the file further
        // down that declares pages which cannot be found.
        QVERIFY(f.dialogs->calls.isEmpty());
        QCOMPARE(f.window->page_total->text(), QStringLiteral("/ 0"));
        // The spin box keeps the range of a single page, so it reads 1 even beside a total of 0.
        // Code that turns its value into a page index must look at the page count first.
        QCOMPARE(f.window->page_spin->maximum(), 1);
        QCOMPARE(f.window->page_spin->value(), 1);
        QVERIFY(f.window->canvas->page_labels.isEmpty());
        // The view says so in one line rather than staying blank.
        f.settle();
        const auto notes = f.window->canvas->findChildren<QLabel *>();
        QVERIFY(std::any_of(notes.begin(), notes.end(), [](const QLabel *label) {
            return label->isVisible() &&
                   label->text() == QStringLiteral("이 문서에는 페이지가 없습니다.");
        }));
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("raw_utf8");
        // An optional, so that a dialog that was cancelled (no value) stays distinct from one
        // confirmed with whatever text it held.
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right") << "aes-256"
                               << "secret" << false << std::optional<QString>("secret") << true;
        // The fixture's owner password is "owner-" followed by the user password, so either of the
        // two must open the file.
        QTest::newRow("owner password")
            << "aes-256"
            << "secret" << false << std::optional<QString>("owner-secret") << true;
        QTest::newRow("wrong") << "aes-256"
                               << "secret" << false << std::optional<QString>("Secret") << false;
        QTest::newRow("empty entry") << "aes-256"
                                     << "secret" << false << std::optional<QString>("") << false;
        // Cancelling is expected to end like a wrong password: opens is false, so the test asks
        // for the warning box here as well.
        QTest::newRow("cancelled") << "aes-256"
                                   << "secret" << false << std::optional<QString>() << false;
        QTest::newRow("korean") << "aes-256"
                                << "한글암호" << false << std::optional<QString>("한글암호")
                                << true;
        QTest::newRow("korean, raw bytes, rc4")
            << "rc4-128"
            << "한글암호" << true << std::optional<QString>("한글암호") << true;
        // The entry is the first half of the true password, so a comparison that stopped early
        // would let it through.
        QTest::newRow("korean, raw bytes, wrong")
            << "aes-128"
            << "한글암호" << true << std::optional<QString>("한글") << false;
    }
    void passwords()
    {
        QFETCH(QString, method);
        QFETCH(QString, password);
        QFETCH(bool, raw_utf8);
        QFETCH(std::optional<QString>, typed);
        QFETCH(bool, opens);
        WindowFixture f;
        // A document is opened first so that a failure has something to damage. It has two pages
        // and the locked one three, which keeps the two apart in the page total.
        const QString previous = fixtures::write_numbered_pdf(f.path("previous.pdf"), 2);
        f.window->open_pdf(previous);
        const Snapshot before = Snapshot::of(*f.window);
        const QString path = fixtures::write_encrypted_pdf(
            f.path("locked.pdf"), {{612, 792, {"one"}, 0}, {612, 792, {"two"}, 0}, {}},
            {password, "owner-" + password, method, raw_utf8});
        f.dialogs->passwords = {typed};
        f.window->open_pdf(path);
        // Success shows the prompt alone; failure shows the prompt and one warning. A second
        // prompt after a wrong entry would change the count and fail.
        QCOMPARE(f.dialogs->calls.size(), opens ? 1 : 2);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("password"));
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("암호 필요"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("PDF 암호:"));
        if (opens) {
            QCOMPARE(f.window->page_total->text(), QStringLiteral("/ 3"));
            QCOMPARE(*f.window->file_path, path);
        } else {
            QCOMPARE(f.dialogs->calls[1].kind, QStringLiteral("warning"));
            QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("암호 오류"));
            QCOMPARE(f.dialogs->calls[1].text, QStringLiteral("PDF 암호가 올바르지 않습니다."));
            QVERIFY(Snapshot::of(*f.window) == before);
        }
    }

    void failures_keep_the_previous_document_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("directory");
        QTest::newRow("missing file") << "missing.pdf" << QByteArray() << false;
        QTest::newRow("directory named x.pdf") << "x.pdf" << QByteArray() << true;
        QTest::newRow("zero bytes") << "zero.pdf" << QByteArray("") << false;
        QTest::newRow("random bytes")
            << "random.pdf" << QByteArrayLiteral("\x13\x37 this is no document \xff\x00\x01")
            << false;
        // Pages declared, none to be found: it would replace the document with a blank view.
        const QTemporaryDir made;
        // The bytes are read into the row here, because the temporary directory is removed with
        // its contents when this function returns, before the test runs.
        QTest::newRow("no page to be found")
            << "loop.pdf"
            << fixtures::read_bytes(fixtures::write_pageless_loop_pdf(made.filePath("loop.pdf")))
            << false;
    }
    void failures_keep_the_previous_document()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, directory);
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("good.pdf"), 4));
        f.window->set_zoom(1.5);
        f.window->canvas->rotate(90);
        f.window->search_label->setText("2 / 5");
        // Snapshot does not cover the hits, so their number is checked separately at the end. The
        // label is set by hand to match no real search; it only has to survive.
        f.window->search_hits.append(SearchHit{1, {}});
        f.settle();
        const Snapshot before = Snapshot::of(*f.window);
        const QString path = f.path(name);
        // Three ways to prepare the path: a directory, a file with the row's bytes, or nothing at
        // all when the array is null. An array that is empty but not null still creates a file,
        // which keeps a file of no length apart from a missing one.
        if (directory)
            QDir().mkpath(path);
        else if (!bytes.isNull())
            fixtures::write_bytes(path, bytes);
        f.window->open_pdf(path);
        QCOMPARE(f.dialogs->kinds(), QStringList{"critical"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("열기 실패"));
        QVERIFY(f.dialogs->calls[0].text.startsWith(QStringLiteral("PDF를 열 수 없습니다.\n\n")));
        // Something must follow the fixed sentence, so that the user also learns the reason.
        QVERIFY(f.dialogs->calls[0].text.size() >
                QStringLiteral("PDF를 열 수 없습니다.\n\n").size());
        f.settle();
        QVERIFY(Snapshot::of(*f.window) == before);
        QCOMPARE(f.window->search_hits.size(), 1);
    }

    void repaired_files_open()
    {
        WindowFixture f;
        const QString path = fixtures::write_numbered_pdf(f.path("cut.pdf"), 3);
        QByteArray bytes = fixtures::read_bytes(path);
        // Drop the cross-reference table and trailer: MuPDF rebuilds them.
        bytes.truncate(bytes.lastIndexOf("xref"));
        fixtures::write_bytes(path, bytes);
        f.window->open_pdf(path);
        // A repair is not reported: the file opens like a sound one, with no box and with its full
        // page count.
        QVERIFY(f.dialogs->calls.isEmpty());
        QCOMPARE(f.window->page_total->text(), QStringLiteral("/ 3"));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("opened");
        QTest::newRow("two pdfs") << QStringList{"a.pdf", "b.pdf"} << true << "a.pdf";
        // The first item alone decides. A PDF in second place does not make the drag acceptable,
        // just as a second PDF in the row above is not opened.
        QTest::newRow("text first") << QStringList{"notes.txt", "a.pdf"} << false << "";
        QTest::newRow("upper case") << QStringList{"REPORT.PDF"} << true << "REPORT.PDF";
        QTest::newRow("web link") << QStringList{"https://example.invalid/a.pdf"} << false << "";
        QTest::newRow("directory ending in .pdf") << QStringList{"folder.pdf"} << true << "";
        QTest::newRow("nothing") << QStringList{} << false << "";
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        QFETCH(QString, opened);
        WindowFixture f;
        QList<QUrl> urls;
        // Everything but the web link is really created on disk, so a refusal comes from the kind
        // of item and not from a missing file.
        for (const QString &name : names) {
            if (name.startsWith("https:")) {
                urls << QUrl(name);
            } else if (name == "folder.pdf") {
                QDir().mkpath(f.path(name));
                urls << QUrl::fromLocalFile(f.path(name));
            } else {
                // Compared without regard to case, or REPORT.PDF would be filled with plain text
                // and fail to open for the wrong reason.
                if (name.endsWith(".pdf", Qt::CaseInsensitive))
                    fixtures::write_numbered_pdf(f.path(name), 2);
                else
                    fixtures::write_bytes(f.path(name), "text");
                urls << QUrl::fromLocalFile(f.path(name));
            }
        }
        bool was_accepted = false;
        drop(*f.window, urls, &was_accepted);
        QCOMPARE(was_accepted, accepted);
        // Rows that open nothing come in two kinds: refused drags, which must stay silent, and the
        // accepted directory.
        if (!opened.isEmpty()) {
            QCOMPARE(*f.window->file_path, f.path(opened));
            QVERIFY(f.dialogs->calls.isEmpty());
        } else {
            QVERIFY(!f.window->file_path);
            // The accepted directory fails in the open, with the box.
            QCOMPARE(f.dialogs->kinds(), accepted ? QStringList{"critical"} : QStringList{});
        }
    }

    void closing_closes_the_document()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("a.pdf"), 2));
        QVERIFY(f.window->document);
        QVERIFY(f.window->close());
        // The fixture still holds the window, so the document has to be released by the closing
        // itself and not by the window's destructor.
        QVERIFY(!f.window->document);

        // Closing with no document open takes the same path with a null pointer and must succeed
        // too.
        WindowFixture empty;
        QVERIFY(empty.window->close());
        QVERIFY(!empty.window->document);
    }
};

// Creates a QApplication, which the widgets need. The moc output is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(OpenTest)
#include "test_open.moc"
