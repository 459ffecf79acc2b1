// The thumbnail strip: its items, drawing as rows come into view, following the current page.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/child_run.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"
#include "view/thumbnail_list.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

namespace
{

// Large enough for any pixmap the tests make, so that an icon hands back its own.
const QSize ANY_SIZE(4000, 4000);

// Works the expected size out from the page's bounds rather than from the strip, so comparing the
// two is a real check. The bounds are dereferenced unchecked, so the page must have some.
QSize thumb_size(const DocumentSession &doc, int page)
{
    const pdf::IRect box =
        pdf::raster_box(*doc.page_bounds(page), static_cast<float>(ThumbnailList::THUMB_SCALE), 0);
    return {box.width(), box.height()};
}

// Asking for ANY_SIZE gets the icon's picture unscaled. The fixed format matters because QImage's
// == calls two images of different formats unequal, even when their colours agree.
QImage image_of(const QIcon &icon)
{
    return icon.pixmap(ANY_SIZE).toImage().convertToFormat(QImage::Format_RGB32);
}

// The reference picture: the page drawn straight from the document at the strip's scale, in the
// same format as image_of() gives, so the two can be compared pixel for pixel.
QImage rendered(pdf::Document &doc, int page)
{
    return pixmap_to_qpixmap(
               drawn_page(doc, page, static_cast<float>(ThumbnailList::THUMB_SCALE), 0))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Draws from a pdf::Document of its own, held just for this call, and not from the window's
// session.
QImage rendered(const MainWindow &window, int page)
{
    pdf::Document doc = reopened(window);
    return rendered(doc, page);
}

// Paints the strip until the thumbnails it asked for have arrived and are painted.
void draw(ThumbnailList *strip)
{
    // One paint is not enough: it asks for the missing rows, and another must follow to paint what
    // arrived and to ask for any more. With three rows missing, round 0 asks and waits, round 1
    // paints them and returns if nothing new is pending. Running out of rounds reports nothing, so
    // the tests check has_thumbnail() themselves.
    for (int round = 0; round < 100; ++round) {
        strip->viewport()->repaint();
        if (strip->pending_rows() == 0)
            return;
        while (strip->pending_rows() > 0)
            QTest::qWait(2);
    }
}

// Waits for a thumbnail asked for outside a paint.
bool arrives(ThumbnailList *strip, int row)
{
    // For strips that are not on screen, where repaint() does nothing and draw() would be no help.
    // Events are handled during the wait; after ten seconds without the thumbnail the result is
    // false.
    return QTest::qWaitFor([&] { return strip->has_thumbnail(row); }, 10000);
}

// A row cut by the edge of the viewport counts as in view. The list ascends, as held_rows() does,
// so the two can be compared directly.
QList<int> rows_in_view(ThumbnailList *strip)
{
    QList<int> rows;
    for (int row = 0; row < strip->count(); ++row) {
        if (strip->row_rect(row).intersects(strip->viewport()->rect()))
            rows.append(row);
    }
    return rows;
}

QList<int> held_rows(ThumbnailList *strip)
{
    QList<int> rows;
    for (int row = 0; row < strip->count(); ++row) {
        if (strip->has_thumbnail(row))
            rows.append(row);
    }
    return rows;
}

// Adds up the bytes from the pixmaps themselves, as a check on the strip's own running
// pixel_bytes(). A pixmap of 94 by 122 at 32 bits counts 94 * 122 * 32 / 8 = 45872. Rows showing a
// placeholder are left out, and the cast comes before the multiplication so that it is done in 64
// bits.
qint64 held_bytes(ThumbnailList *strip)
{
    qint64 bytes = 0;
    for (int row : held_rows(strip)) {
        const QPixmap pix = strip->row_icon(row).pixmap(ANY_SIZE);
        bytes += static_cast<qint64>(pix.width()) * pix.height() * pix.depth() / 8;
    }
    return bytes;
}

// The scrolling must come first: row_rect() is relative to the viewport, so it changes with the
// scroll position, and a click outside the viewport would not reach the row.
void click_row(ThumbnailList *strip, int row, Qt::KeyboardModifiers modifiers = {})
{
    strip->scroll_to_row(row);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, modifiers, strip->row_rect(row).center());
}

// The sum over all pixels of the difference of each colour, for two opaque pictures of one size.
qint64 difference(const QImage &a, const QImage &b)
{
    // Pixels (10, 20, 30) and (13, 18, 30) add 3 + 2 + 0 = 5, and one pixel can add at most 3 *
    // 255 = 765. The loops run over the first picture's size, so the second must not be smaller.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum;
}

// The page as the window draws it at scale, fitted to size.
QImage drawn_at(MainWindow &window, int page, float scale, const QSize &size)
{
    // A job that fails or takes over ten seconds gives a null image, which the caller has to check
    // for. The scaling ignores the aspect ratio so that the result has exactly the size asked for,
    // as difference() needs.
    const Job<QImage> job = window.document->render(page, scale);
    if (!QTest::qWaitFor([&] { return job.done(); }, 10000) || job.failed())
        return {};
    return job.value().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one named before it. The class has no members: each test builds its own window or strip, so a
// test can also be run alone by name, as the last one does in a child process.
class ThumbnailsTest : public QObject
{
    Q_OBJECT

  private slots:
    // The settings are checked while the strip is still empty, then the rows after opening: row 0
    // reads "1" and carries 0 as its user data, up to row 11 with "12" and 11.
    void one_item_per_page()
    {
        WindowFixture f;
        ThumbnailList *strip = f.window->thumbnails;
        QCOMPARE(strip->objectName(), QStringLiteral("thumbnailList"));
        QCOMPARE(strip->iconSize(), QSize(94, 122));
        QCOMPARE(strip->spacing(), 10);
        QCOMPARE(strip->minimumWidth(), 128);
        QCOMPARE(strip->maximumWidth(), 136);
        QCOMPARE(strip->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(strip->dragDropMode(), QAbstractItemView::DragOnly);
        QCOMPARE(strip->defaultDropAction(), Qt::CopyAction);
        QCOMPARE(strip->count(), 0);

        const QString path = fixtures::write_numbered_pdf(f.path("twelve.pdf"), 12);
        f.window->open_pdf(path);
        QCOMPARE(strip->count(), 12);
        QCOMPARE(strip->document, f.window->document.get());
        QCOMPARE(strip->source_path, std::optional<QString>(path));
        for (int i = 0; i < 12; ++i) {
            const QModelIndex index = strip->row_index(i);
            QCOMPARE(index.data().toString(), QString::number(i + 1));
            QCOMPARE(index.data(Qt::UserRole).toInt(), i);
            QCOMPARE(index.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
            QVERIFY(!index.data(Qt::DecorationRole).value<QIcon>().isNull());
            // Compared as a whole, so a row that became editable or a drop target would fail here
            // too.
            QCOMPARE(index.flags(),
                     Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        }
        // Opening a document by itself neither selects a row nor makes one current.
        QVERIFY(strip->selected_indices().isEmpty());
        QCOMPARE(strip->currentRow(), -1);
    }

    // Records each row's shape and place while the window is hidden, then shows it and checks that
    // the drawn thumbnails moved nothing vertically.
    void placeholders_take_the_shape_of_their_pages()
    {
        WindowFixture f(false); // not shown: nothing is painted, so nothing is drawn
        const QString path =
            fixtures::write_pdf(f.path("shapes.pdf"), {{612, 792, {"portrait"}, 0},
                                                       {842, 595, {"landscape"}, 0},
                                                       {300, 500, {"turned"}, 90},
                                                       {100, 60, {"tiny"}, 0}});
        f.window->open_pdf(path);
        ThumbnailList *strip = f.window->thumbnails;
        const DocumentSession &doc = *f.window->document;
        // Opening reads the first pages' sizes, on a slow machine perhaps not all four.
        QTRY_VERIFY_WITH_TIMEOUT(doc.page_size_read(3), 60000);
        QList<QRect> geometry;
        for (int i = 0; i < 4; ++i) {
            const QIcon icon = strip->row_icon(i);
            const QSize size = thumb_size(doc, i);
            QCOMPARE(icon.actualSize(ANY_SIZE), size);
            // Fitted into the icon box exactly as a pixmap of the page's size would be.
            QPixmap same_size(size);
            // Just the pixmap's size matters for actualSize(); the fill gives it defined contents.
            same_size.fill(Qt::black);
            QCOMPARE(icon.actualSize(strip->iconSize()),
                     QIcon(same_size).actualSize(strip->iconSize()));
            const QImage white = image_of(icon);
            QCOMPARE(white.size(), size);
            QCOMPARE(white.pixel(size.width() / 2, size.height() / 2), qRgb(255, 255, 255));
            QVERIFY(!strip->has_thumbnail(i));
            geometry.append(strip->row_rect(i));
        }
        // Placeholders are not counted as held pixels, however many rows there are.
        QCOMPARE(strip->pixel_bytes(), 0);
        // The page turned by its own rotation stands wider than tall, as MuPDF bounds it.
        QVERIFY(thumb_size(doc, 2).width() > thumb_size(doc, 2).height());

        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.paint();
        for (int i = 0; i < 4; ++i) {
            QVERIFY(strip->has_thumbnail(i));
            QCOMPARE(image_of(strip->row_icon(i)), rendered(*f.window, i));
            // The real thumbnail takes exactly the placeholder's place (rows span the strip,
            // whose width the scroll bar shown since then changes).
            QCOMPARE(strip->row_rect(i).y(), geometry[i].y());
            QCOMPARE(strip->row_rect(i).height(), geometry[i].height());
        }
        // Now that all four are drawn, the strip's count must match the pixmaps it hands out.
        QCOMPARE(strip->pixel_bytes(), held_bytes(strip));
    }

    // Rows shaped and drawn while their pages' sizes were only taken from the first page's take
    // the real shapes when the sizes arrive; a row made after that takes its shape at once.
    void rows_follow_sizes_read_after_them()
    {
        QTemporaryDir dir;
        // One upright page before 39 wide ones: sizes taken from the first page are then wrong for
        // every other row, and the correction can be seen.
        std::vector<fixtures::Page> pages(40, {842, 595, {"across"}, 0});
        pages[0] = {612, 792, {"upright"}, 0};
        const QString path = fixtures::write_pdf(dir.filePath("sizes.pdf"), pages);
        const std::unique_ptr<DocumentSession> doc = open_session(path);
        // The true bounds are collected before set_layout() puts the shortened layout in their
        // place, since they are handed back later as the sizes that arrive.
        DocumentSession::Layout read{doc->page_count(), {}, false};
        for (int i = 0; i < read.count; ++i)
            read.bounds.push_back(doc->page_bounds(i));
        // As a long document opens: the first page's size is known, the others taken from it.
        doc->set_layout({read.count, {read.bounds[0]}, false});

        // A strip without a window, so the test itself decides when it hears of new sizes. It is
        // declared after the session it points to and is therefore destroyed before it.
        ThumbnailList strip;
        strip.resize(136, 600);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.load_document(doc.get(), path);
        draw(&strip);
        const QList<int> shown = rows_in_view(&strip);
        QVERIFY(shown.size() >= 2);
        const QSize upright = thumb_size(*doc, 0);
        for (int row : shown) {
            // The rows are really drawn by now, not just placeholders, yet still in the first
            // page's shape. This is the state the new sizes have to correct.
            QVERIFY(strip.has_thumbnail(row));
            QCOMPARE(strip.row_icon(row).actualSize(ANY_SIZE), upright);
        }

        // The session gets its layout first, because the strip is told which pages changed but not
        // their sizes. The call starts at page 1, as page 0 had its true size from the beginning.
        doc->set_layout(read);
        strip.page_sizes_read(1, read.count);
        draw(&strip);
        pdf::Document file = pdf::Document::open(QFile::encodeName(path).toStdString());
        // The new shapes must not shift the rows: the same ones have to be in view as before.
        QCOMPARE(rows_in_view(&strip), shown);
        for (int row : shown) {
            QVERIFY(strip.has_thumbnail(row));
            QCOMPARE(strip.row_icon(row).actualSize(ANY_SIZE), thumb_size(*doc, row));
            QCOMPARE(image_of(strip.row_icon(row)), rendered(file, row));
        }
        // If both shapes gave the same thumbnail size, the checks above would pass without showing
        // anything.
        QVERIFY(thumb_size(*doc, 1) != upright);
        // The last row must have its true shape too, whether or not it has been painted.
        QCOMPARE(strip.row_icon(read.count - 1).actualSize(ANY_SIZE),
                 thumb_size(*doc, read.count - 1));
    }

    void thumbnails_stand_whole_with_their_numbers_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("pages");
        QTest::newRow("portrait") << 612.0 << 792.0 << 8;
        QTest::newRow("landscape") << 842.0 << 595.0 << 8;
        // The extremes of fitting into the 94 by 122 icon box: here the height is the limit and
        // leaves a strip about 122 * 200 / 6000 = 4 pixels wide. The next case is limited by the
        // width and is about 3 pixels high.
        QTest::newRow("very long") << 200.0 << 6000.0 << 8;
        QTest::newRow("very wide") << 6000.0 << 200.0 << 8;
        QTest::newRow("one page, no scroll bar") << 612.0 << 792.0 << 1;
    }
    void thumbnails_stand_whole_with_their_numbers()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, pages);
        WindowFixture f;
        // A solid blue page can be found in the grabbed picture by colour alone, apart from the
        // grey caption under it.
        const QColor blue(0, 0, 255);
        f.window->open_pdf(fixtures::write_filled_pdf(
            f.path("shapes.pdf"),
            std::vector<fixtures::Page>(size_t(pages), {width, height, {}, 0}),
            std::vector<QColor>(size_t(pages), blue)));
        ThumbnailList *strip = f.window->thumbnails;
        f.paint();
        QVERIFY(!strip->horizontalScrollBar()->isVisible());
        // Eight rows are more than the strip can show at once and one is not, so the layout is
        // checked with and without the scroll bar taking up width.
        QCOMPARE(strip->verticalScrollBar()->isVisible(), pages > 1);

        const QImage seen =
            strip->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect view = strip->viewport()->rect();
        int checked = 0;
        for (int row = 0; row < strip->count(); ++row) {
            const QRect rect = strip->row_rect(row);
            // A row cut by the viewport's edge would measure too small, so it is passed over. The
            // count at the end makes sure that at least one row was measured.
            if (!view.contains(rect))
                continue;
            ++checked;
            // The page whole, at the size the icon box fits it to, centred in the row.
            QRect page;
            // Each blue pixel enlarges the rectangle, which ends up as the bounds of the visible
            // page. Limits at 128 rather than pure blue leave room for edge pixels blended with
            // the background.
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    if (const QColor c = seen.pixelColor(x, y);
                        c.blue() > 128 && c.red() < 128 && c.green() < 128)
                        page |= QRect(x, y, 1, 1);
            const QSize fitted = strip->row_icon(row).actualSize(strip->iconSize());
            QCOMPARE(page.size(), fitted);
            // One pixel of tolerance, since the centre of an even width is rounded to a whole
            // pixel.
            QVERIFY(qAbs(page.center().x() - rect.center().x()) <= 1);
            // Its number under it, centred, in the caption's grey.
            if (strip->is_row_selected(row))
                continue;
            QRect caption;
            for (int y = page.bottom() + 1; y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    // Dark and nearly neutral means caption. The lightness alone would not do:
                    // pure blue has lightness 127 and passes the first test, but its red and blue
                    // differ by 255, so the second rejects it.
                    const QColor c = seen.pixelColor(x, y);
                    if (c.lightness() < 160 && qAbs(c.red() - c.blue()) < 40)
                        caption |= QRect(x, y, 1, 1);
                }
            QVERIFY2(!caption.isEmpty(), qPrintable(QString::number(row)));
            // More tolerance than for the page, because the ink of a digit need not sit in the
            // middle of its own width.
            QVERIFY(qAbs(caption.center().x() - rect.center().x()) <= 3);
            QVERIFY(caption.height() >= 6);
        }
        QVERIFY(checked >= 1);
    }

    void draws_only_rows_near_the_view()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("300.pdf"), 300));
        f.paint();
        ThumbnailList *strip = f.window->thumbnails;
        const QList<int> first_view = rows_in_view(strip);
        QVERIFY(!first_view.isEmpty());
        QCOMPARE(first_view.first(), 0);
        for (int row : first_view)
            QVERIFY(strip->has_thumbnail(row));
        // Before any scrolling, exactly the visible rows are held, with none drawn ahead.
        QCOMPARE(held_rows(strip), first_view);

        // Through the whole strip and back into the middle, a step at a time.
        QScrollBar *bar = strip->verticalScrollBar();
        // Half a view's height per step, drawing at every stop, so that the strip gathers many
        // more thumbnails on the way than it may keep.
        for (int value = 0; value <= bar->maximum(); value += strip->viewport()->height() / 2) {
            bar->setValue(value);
            draw(strip);
        }
        // The steps can stop short of the end: with a maximum of 1000 and steps of 300 the last is
        // 900. The jump makes sure row 299 comes into view.
        bar->setValue(bar->maximum());
        draw(strip);
        QVERIFY(strip->has_thumbnail(299));
        QVERIFY(!strip->has_thumbnail(0));
        // The view itself plus one view's height on each side gives three times the rows, and two
        // more allow for rows cut at the edges. With 5 rows in view, at most 17 may be held.
        const int per_view = static_cast<int>(first_view.size());
        // What is held lies in the view or within one view's height of it.
        QVERIFY2(held_rows(strip).size() <= 3 * per_view + 2,
                 qPrintable(QString::number(held_rows(strip).size())));
        // At the bottom of the strip no rows follow the view, so the distance above it is the one
        // to check.
        const QRect view = strip->viewport()->rect();
        for (int row : held_rows(strip)) {
            const QRect rect = strip->row_rect(row);
            QVERIFY(rect.bottom() >= view.top() - view.height() - 1);
        }
        QCOMPARE(strip->pixel_bytes(), held_bytes(strip));
        QVERIFY(strip->pixel_bytes() <= ThumbnailList::PIXEL_BUDGET_BYTES);

        // A jump without stops between: the rows now in view must be drawn and the last row let
        // go.
        bar->setValue(bar->maximum() / 2);
        draw(strip);
        for (int row : rows_in_view(strip))
            QVERIFY(strip->has_thumbnail(row));
        QVERIFY(!strip->has_thumbnail(299));
        QCOMPARE(strip->pixel_bytes(), held_bytes(strip));
    }

    void the_drag_image_is_drawn_when_needed()
    {
        // The window stays hidden, so no paint asks for row 3 and the request below is what gets
        // it drawn.
        WindowFixture f(false);
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("five.pdf"), 5));
        ThumbnailList *strip = f.window->thumbnails;
        QVERIFY(!strip->has_thumbnail(3));
        const QIcon icon = strip->thumbnail_icon(3);
        QVERIFY(arrives(strip, 3));
        // This icon was taken before the thumbnail arrived and shows it all the same: it follows
        // its row instead of keeping the picture of that moment.
        QCOMPARE(image_of(icon), rendered(*f.window, 3));
        QCOMPARE(strip->pixel_bytes(), held_bytes(strip));
        // A row past the end gives a null icon, not a placeholder.
        QVERIFY(strip->thumbnail_icon(99).isNull());
    }

    // A row keeps the picture it last painted in each look; it must follow the thumbnail being
    // drawn and let go, in the plain and the selected look alike.
    void a_painted_row_shows_what_its_row_holds()
    {
        // Hidden, so that no paint of the strip draws or lets go of the row before the test wants
        // it.
        WindowFixture f(false);
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("300.pdf"), 300));
        ThumbnailList *strip = f.window->thumbnails;
        const int row = 150;
        const QIcon icon = strip->row_icon(row);
        const QSize box = icon.actualSize(strip->iconSize());
        // Two ways to the same picture: painting the icon directly, and asking it for a pixmap.
        // They have to agree at each stage. The black ground would show any pixel that the icon
        // left unpainted.
        const auto painted = [&](QIcon::Mode mode) {
            QImage image(box, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            icon.paint(&painter, image.rect(), Qt::AlignCenter, mode);
            return image;
        };
        const auto as_icon = [&](QIcon::Mode mode) {
            return icon.pixmap(box, mode).toImage().convertToFormat(QImage::Format_RGB32);
        };
        QImage white(box, QImage::Format_RGB32);
        white.fill(Qt::white);

        QVERIFY(!strip->has_thumbnail(row));
        QCOMPARE(painted(QIcon::Normal), white);
        const QImage selected_placeholder = painted(QIcon::Selected);
        QCOMPARE(selected_placeholder, as_icon(QIcon::Selected));

        // Called for its effect of asking for the thumbnail. The checks go on using the icon taken
        // earlier, which must change by itself.
        strip->thumbnail_icon(row);
        QVERIFY(arrives(strip, row));
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
            // Compared twice on purpose: the second paint can come from the picture kept by the
            // first, and must look no different.
            QCOMPARE(painted(mode), as_icon(mode));
            QCOMPARE(painted(mode), as_icon(mode));
        }
        QVERIFY(painted(QIcon::Normal) != white);
        QVERIFY(painted(QIcon::Selected) != selected_placeholder);
        // A selected thumbnail shows its page as it is: the border marks the selection.
        QCOMPARE(painted(QIcon::Selected), painted(QIcon::Normal));
        QCOMPARE(
            icon.pixmap(ANY_SIZE, QIcon::Selected).toImage().convertToFormat(QImage::Format_RGB32),
            rendered(*f.window, row));

        // Let go, being far from the view: the white page again.
        f.window->show();
        f.settle();
        // The view is at the top of 300 rows, so painting it leaves row 150 too far away to be
        // held.
        draw(strip);
        QVERIFY(!strip->has_thumbnail(row));
        QCOMPARE(painted(QIcon::Normal), white);
        // The selected look has to go back as well; a picture kept from the time the thumbnail was
        // held would show here.
        QCOMPARE(painted(QIcon::Selected), selected_placeholder);
    }

    void a_page_that_cannot_be_drawn_keeps_its_placeholder()
    {
        WindowFixture f;
        // The second page marked as an inner node: MuPDF cannot load it as a page.
        const QString path = fixtures::write_numbered_pdf(f.path("broken.pdf"), 3);
        QByteArray bytes = fixtures::read_bytes(path);
        // The slash after "/Type/Page" in the inner search passes over the "/Type/Pages" of the
        // page tree and finds the first page. The outer search starts one byte later and so finds
        // the next one.
        const qsizetype second = bytes.indexOf("/Type/Page", bytes.indexOf("/Type/Page/") + 1);
        QVERIFY(second > 0);
        // Ten bytes give way to eleven, so everything after this point moves by one.
        bytes.replace(second, 10, "/Type/Pages");
        fixtures::write_bytes(path, bytes);
        f.window->open_pdf(path);
        f.paint();
        ThumbnailList *strip = f.window->thumbnails;
        QCOMPARE(strip->count(), 3);
        QVERIFY(strip->has_thumbnail(0));
        QVERIFY(!strip->has_thumbnail(1));
        QCOMPARE(image_of(strip->row_icon(1)).pixel(10, 10), qRgb(255, 255, 255));
        // The page still has bounds, though it cannot be drawn, and the placeholder takes its
        // shape from them.
        QCOMPARE(strip->row_icon(1).actualSize(ANY_SIZE), thumb_size(*f.window->document, 1));
        // The page after it is drawn.
        QVERIFY(strip->has_thumbnail(2));
        // Still usable: asking again neither throws nor draws, and clicks still go to pages.
        QVERIFY(!strip->thumbnail_icon(1).isNull());
        // Nothing is pending straight after the request, so a page that failed is not queued
        // again. Otherwise each paint could ask for it anew and draw() would keep going round.
        QCOMPARE(strip->pending_rows(), 0);
        QVERIFY(!strip->has_thumbnail(1));
        click_row(strip, 1);
        QCOMPARE(f.window->canvas->current_page, 1);
    }

    void a_huge_page_is_drawn_at_a_bounded_size()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(
            f.path("huge.pdf"), {{200000, 100000, {"wide"}, 0}, {612, 792, {"normal"}, 0}}));
        f.paint();
        ThumbnailList *strip = f.window->thumbnails;
        QVERIFY(strip->has_thumbnail(0));
        const QSize size = strip->row_icon(0).actualSize(ANY_SIZE);
        // The page is twice as wide as high, so the limit falls on its width and the height
        // follows at half of it.
        QCOMPARE(size, QSize(ThumbnailList::MAX_THUMB_SIDE, ThumbnailList::MAX_THUMB_SIDE / 2));
        // At 4 bytes a pixel, 8 MiB is 2048 by 1024 pixels, and both thumbnails together must stay
        // below that.
        QVERIFY(strip->pixel_bytes() < 8LL * 1024 * 1024);
        // The limit for the huge page must leave the scale of its ordinary neighbour as it was.
        QCOMPARE(image_of(strip->row_icon(1)), rendered(*f.window, 1));
    }

    void zoom_and_rotation_leave_thumbnails_alone()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(
            f.path("pages.pdf"),
            {{612, 792, {"one"}, 0}, {842, 595, {"two"}, 0}, {612, 792, {"three"}, 0}}));
        f.paint();
        ThumbnailList *strip = f.window->thumbnails;
        QList<qint64> keys;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(strip->has_thumbnail(i));
            // The cache key tells whether a picture was replaced, even by one with the same
            // pixels. Comparing images alone would miss a needless redraw.
            keys.append(strip->row_icon(i).cacheKey());
        }
        const qint64 bytes = strip->pixel_bytes();
        // Three changes to the canvas that alter how pages look there, with time to settle before
        // the strip is looked at again.
        f.window->set_zoom(2.5);
        f.window->canvas->rotate(90);
        f.window->canvas->fit_width();
        f.settle();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(strip->row_icon(i).cacheKey(), keys[i]);
            QCOMPARE(image_of(strip->row_icon(i)), rendered(*f.window, i));
        }
        QCOMPARE(strip->pixel_bytes(), bytes);
        QCOMPARE(strip->count(), 3);
    }

    void ctrl_clicks_select_pages()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("twelve.pdf"), 12));
        f.settle();
        ThumbnailList *strip = f.window->thumbnails;
        // Ctrl adds to what is selected, so the expected result holds only if nothing is selected
        // at the start.
        QVERIFY(strip->selected_indices().isEmpty());
        // Clicked out of order, as rows 4, 1 and 8. The indices must still come back ascending,
        // not in the order of the clicks.
        for (int page : {5, 2, 9})
            click_row(strip, page - 1, Qt::ControlModifier);
        QCOMPARE(strip->selected_indices(), (QList<int>{1, 4, 8}));
    }

    void current_row_follows_the_canvas_data()
    {
        // The first column picks the branch in the test, the second is the row expected to be
        // current, counted from 0.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("scrolling") << "scroll" << 12;
        QTest::newRow("spin box") << "spin" << 14;
        QTest::newRow("next page button") << "next" << 2;
        QTest::newRow("previous page button") << "previous" << 9;
        QTest::newRow("search hit") << "search" << 16;
    }
    void current_row_follows_the_canvas()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("twenty.pdf"), 20));
        f.settle();
        MainWindow *w = f.window.get();
        if (how == "scroll") {
            // Five pixels below the top of page 12, so that this page and not the one before it
            // lies at the top of the view.
            w->canvas->verticalScrollBar()->setValue(w->canvas->layout->page_rect(12).y() + 5);
        } else if (how == "spin") {
            // The spin box counts from 1, so 15 stands for row 14.
            w->page_spin->setValue(15);
        } else if (how == "next") {
            // Two clicks from page 0 lead to row 2.
            QTest::mouseClick(top_button(w, QStringLiteral("\u203A")), Qt::LeftButton);
            QTest::mouseClick(top_button(w, QStringLiteral("\u203A")), Qt::LeftButton);
        } else if (how == "search") {
            w->search_box->setText(QStringLiteral("Page 17"));
            QTest::mouseClick(top_button(w, QStringLiteral("검색")), Qt::LeftButton);
        } else {
            // The remaining case, "previous": go_to_page() counts from 0, so one step back from 10
            // gives row 9.
            w->go_to_page(10);
            QTest::mouseClick(top_button(w, QStringLiteral("\u2039")), Qt::LeftButton);
        }
        f.paint();
        ThumbnailList *strip = w->thumbnails;
        QCOMPARE(w->canvas->current_page, expected);
        QCOMPARE(strip->currentRow(), expected);
        // The row must be both current and selected; in a Qt view these are separate states.
        QVERIFY(strip->is_row_selected(expected));
        QVERIFY(strip->selected_indices().contains(expected));
        QVERIFY(rows_in_view(strip).contains(expected));
        // The row brought into view shows its real thumbnail.
        QVERIFY(strip->has_thumbnail(expected));
    }

    void a_click_goes_to_its_page()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("twelve.pdf"), 12));
        f.settle();
        ThumbnailList *strip = f.window->thumbnails;
        click_row(strip, 6);
        QCOMPARE(f.window->canvas->current_page, 6);
        // The same page in both countings: row 6 in the strip is 7 in the spin box.
        QCOMPARE(f.window->page_spin->value(), 7);
        QCOMPARE(strip->currentRow(), 6);
        QCOMPARE(strip->selected_indices(), QList<int>{6});
        // The canvas shows the page: its top is the one nearest the top of the view.
        const int top = f.window->canvas->layout->page_rect(6).y();
        const int value = f.window->canvas->verticalScrollBar()->value();
        QVERIFY(std::abs(top - value) < f.window->canvas->viewport()->height());
    }

    void dropped_files_go_to_the_window()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("first.pdf"), 4));
        const QString other = fixtures::write_numbered_pdf(f.path("other.pdf"), 2);
        ThumbnailList *strip = f.window->thumbnails;
        // As the viewport takes no drops itself, Qt offers the drag to its parents in turn until
        // one accepts it.
        QVERIFY(!strip->viewport()->acceptDrops());

        // The events keep a pointer to this data, so it has to outlive both. The enter event goes
        // first, as in a real drag, where a widget must accept it before it gets the drop.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(other)});
        const QPointF at = strip->viewport()->rect().center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip->viewport(), &drop);
        QCOMPARE(f.window->file_path, std::optional<QString>(other));
        QCOMPARE(strip->count(), 2);
    }

    void a_new_document_replaces_everything()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("first.pdf"), 8));
        f.settle();
        ThumbnailList *strip = f.window->thumbnails;
        // A plain click and a Ctrl click leave several rows selected and one current, so there is
        // something of each kind for the new document to clear.
        click_row(strip, 2);
        click_row(strip, 5, Qt::ControlModifier);
        QVERIFY(strip->selected_indices().size() >= 2);
        QVERIFY(strip->currentRow() >= 0);

        // Fewer pages and another shape than the first document: a row or placeholder left over
        // from it would be noticed.
        const QString second =
            fixtures::write_pdf(f.path("second.pdf"),
                                {{842, 595, {"a"}, 0}, {842, 595, {"b"}, 0}, {842, 595, {"c"}, 0}});
        f.window->open_pdf(second);
        QCOMPARE(strip->count(), 3);
        QVERIFY(strip->selected_indices().isEmpty());
        // Asked of Qt's selection model as well, so the strip's own list cannot be empty while the
        // view still has rows selected.
        QVERIFY(strip->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(strip->currentRow(), -1);
        QCOMPARE(strip->source_path, std::optional<QString>(second));
        QCOMPARE(strip->pixel_bytes(), 0); // nothing of the old document is held
        f.paint();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(strip->row_index(i).data().toString(), QString::number(i + 1));
            QCOMPARE(image_of(strip->row_icon(i)), rendered(*f.window, i));
        }
        QCOMPARE(strip->pixel_bytes(), held_bytes(strip));
    }

    // A thumbnail is drawn in the screen's device pixels and shown at the size it has at ratio
    // 1: on a screen of two device pixels to one, its row shows the page as sharp as the page
    // drawn at twice the scale, not the thumbnail blown up.
    void thumbnails_are_drawn_for_the_screen()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        ThumbnailList *strip = w.thumbnails;
        const qreal ratio = strip->devicePixelRatioF();
        QCOMPARE(ratio, is_ratio_2_child() ? 2.0 : 1.0);
        fixtures::Page page;
        // Thirty lines of small text give the page fine detail, where a sharp picture and an
        // enlarged one differ clearly.
        for (int line = 0; line < 30; ++line)
            page.lines << QStringLiteral("Thumbnails show every line of the page %1").arg(line);
        w.open_pdf(fixtures::write_pdf(f.path("lines.pdf"), {page}));
        draw(strip);
        QVERIFY(strip->has_thumbnail(0));

        const QSize logical = thumb_size(*w.document, 0);
        const QIcon icon = strip->row_icon(0);
        // The image has the screen's pixels: a thumbnail of 94 by 122 at ratio 2 needs 188 by 244.
        // With the ratio set on it, the painter still works in logical units, and the logical
        // rectangle fills it. Red would show up anything left unpainted.
        QImage shown(logical * ratio, QImage::Format_RGB32);
        shown.setDevicePixelRatio(ratio);
        shown.fill(Qt::red);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&shown);
            icon.paint(&painter, QRect(QPoint(), logical));
        }
        const auto scale = static_cast<float>(ThumbnailList::THUMB_SCALE);
        // The two extremes to measure against: the page drawn with the screen's full detail, and
        // the page drawn at the plain scale and then enlarged to the same size.
        const QImage sharp = drawn_at(w, 0, scale * static_cast<float>(ratio), shown.size());
        const QImage blown_up = drawn_at(w, 0, scale, shown.size());
        QVERIFY(!sharp.isNull() && !blown_up.isNull());
        // Nearly the page at the screen's scale (a pixel of rounding is scaled away), which at
        // ratio 2 is far from the thumbnail blown up.
        const qint64 off = difference(shown, sharp);
        // At most a twentieth of the largest possible difference, or 12.75 of 255 for each colour
        // on average. For 188 by 244 pixels the limit is 35092080 / 20 = 1754604.
        QVERIFY2(off * 20 < qint64(3) * 255 * shown.width() * shown.height(),
                 qPrintable(QString::number(off)));
        // At ratio 1 both references are drawn at the same scale and do not differ, so there would
        // be nothing to be four times closer to.
        if (ratio > 1)
            QVERIFY2(off * 4 < difference(blown_up, sharp),
                     qPrintable(QStringLiteral("%1 %2").arg(off).arg(difference(blown_up, sharp))));
    }

    void thumbnails_at_device_pixel_ratio_2()
    {
        // The child runs this same program; without the skip it could start a child of its own.
        if (is_ratio_2_child())
            QSKIP("the child runs the test itself");
        // An empty string means that the child passed; otherwise the text becomes the failure
        // message here.
        const QString failure =
            run_at_ratio_2({QStringLiteral("thumbnails_are_drawn_for_the_screen")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(ThumbnailsTest)
#include "test_thumbnails.moc"
