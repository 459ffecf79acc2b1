// Printing: what reaches the printer, read back from a PDF printed through the scripted dialog.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/pdf_canvas.h"

#include <QApplication>
#include <QFile>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <optional>

namespace
{

// A small sheet keeps the 1200 dpi output light: 90 x 120 pt with 6 pt margins leaves a
// printable area of 78 x 108 pt.
const QPageSize PAPER(QSizeF(90, 120), QPageSize::Point, QString(), QPageSize::ExactMatch);
// plan_print gives this margin to the printer and PRINTABLE is derived from it, so both follow a
// change here. The expected boxes in page_is_scaled_to_fit_and_centred_data write out 6, 78 and
// 108 and have to be changed by hand.
constexpr double MARGIN = 6;
const QRectF PRINTABLE(MARGIN, MARGIN, 90 - 2 * MARGIN, 120 - 2 * MARGIN);

// Pages are told apart on paper by their colour.
const QList<QColor> INKS = {QColor(220, 0, 0), QColor(0, 160, 0), QColor(0, 0, 230),
                            QColor(230, 140, 0), QColor(140, 0, 160)};

// Rendering scale used to read sheets back: 0.25 pt a pixel.
constexpr float READ_SCALE = 4;
// Three read-back pixels: 3 x 0.25 pt = 0.75 pt. An edge may land this far from its computed place
// through rounding and smoothing.
constexpr double TOLERANCE = 0.75; // points

// pdf::Document::open is given the path as bytes, so the name is encoded the way Qt encodes file
// names for the file system.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Pages of the printable area's proportions, each filled with its own ink.
QString write_inked_pdf(const QString &path, int count, double width = 78 * 4,
                        double height = 108 * 4)
{
    // The default page of 312 x 432 pt is four times the printable area, so it shrinks by exactly
    // 1/4 and leaves no gap on any side.
    std::vector<fixtures::Page> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back({width, height, {QStringLiteral("Page %1").arg(i + 1)}, 0});
    // Page i gets INKS[i], which is what lets printed_pages turn a colour back into a page index.
    // The count must not exceed the five inks, or the iterator runs past the list.
    return fixtures::write_filled_pdf(path, pages, {INKS.begin(), INKS.begin() + count});
}

// The dialog is accepted with the small sheet, printing to a PDF file, and with ranges when
// given (as the user would type them, e.g. "1-2,5").
void plan_print(WindowFixture &f, const QString &output, const QString &ranges = {})
{
    // Queues one answer, so a test that prints twice plans twice. It has to run before print_pdf,
    // which reaches the scripted dialog.
    f.dialogs->print_answers.push_back(true);
    // The lambda runs later, inside print_pdf, when this function has returned; output and ranges
    // are therefore captured by value.
    f.dialogs->configure_printer = [output, ranges](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(output);
        printer->setPageSize(PAPER);
        printer->setPageMargins(QMarginsF(MARGIN, MARGIN, MARGIN, MARGIN), QPageLayout::Point);
        // With no ranges the printer's range settings are left untouched, which the tests expect
        // to mean every page.
        if (!ranges.isEmpty()) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(QPageRanges::fromString(ranges));
        }
    };
}

// What a printed sheet carries: the box of everything that is not white, in points, and the
// colour at its centre.
struct Sheet {
    // Measured from the sheet's top left corner, so it compares directly with PRINTABLE. A blank
    // sheet leaves it null.
    QRectF ink;
    // An invalid colour for a blank sheet. Its channels read as 0, too far from every ink, so
    // ink_index answers -1.
    QColor centre;
};

// Draws the sheet at READ_SCALE, grows a box around every pixel that is not nearly white, then
// divides by the scale to get back to points.
Sheet read_sheet(pdf::Document &printed, int index)
{
    const pdf::Pixmap pix = drawn_page(printed, index, READ_SCALE, 0);
    const int n = pix.components();
    // The box starts inside out, so the first inked pixel sets all four edges. If there is none,
    // right stays at -1, which is the test for a blank sheet below.
    int left = pix.width(), top = pix.height(), right = -1, bottom = -1;
    // Rows are found by stride, not by width times components, because a row may be padded.
    auto at = [&](int x, int y) { return pix.samples() + y * pix.stride() + x * n; };
    for (int y = 0; y < pix.height(); ++y) {
        for (int x = 0; x < pix.width(); ++x) {
            const unsigned char *p = at(x, y);
            // One channel under 240 is enough, so a bright ink such as (230, 140, 0) counts
            // through its blue. Faint smoothing or compression noise near white is taken as paper.
            // Three colour channels are assumed.
            if (p[0] < 240 || p[1] < 240 || p[2] < 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    const unsigned char *c = at((left + right) / 2, (top + bottom) / 2);
    // right and bottom are the last inked pixels, hence the + 1. A full printable area spans
    // pixels 24 to 335 across: (335 - 24 + 1) / 4 = 78 pt.
    return {QRectF(left / READ_SCALE, top / READ_SCALE, (right - left + 1) / READ_SCALE,
                   (bottom - top + 1) / READ_SCALE),
            QColor(c[0], c[1], c[2])};
}

// Index of the ink nearest to colour (JPEG-compressed images shift colours a little).
int ink_index(const QColor &colour)
{
    int best = -1;
    // Squared distances are compared, so this means closer than 60. The nearest two inks, red and
    // orange, are about 140 apart, so no colour can be within 60 of both. A colour close to none
    // gives -1, as white does.
    int best_distance = 60 * 60;
    for (int i = 0; i < INKS.size(); ++i) {
        const int dr = INKS[i].red() - colour.red(), dg = INKS[i].green() - colour.green(),
                  db = INKS[i].blue() - colour.blue();
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Compares the four edges instead of position and size, so a box that is shifted or wrongly scaled
// fails either way.
bool near(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) <= TOLERANCE && std::abs(a.top() - b.top()) <= TOLERANCE &&
           std::abs(a.right() - b.right()) <= TOLERANCE &&
           std::abs(a.bottom() - b.bottom()) <= TOLERANCE;
}

QString describe(const QRectF &r)
{
    return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The pages of the document each printed sheet shows, in sheet order.
QList<int> printed_pages(const QString &output)
{
    // Holds zero-based indexes, valid as page numbers only for documents whose page i is filled
    // with INKS[i]. A sheet of no known colour shows up as -1 and so still counts as a sheet.
    QList<int> pages;
    pdf::Document printed = pdf::Document::open(local(output));
    for (int i = 0; i < printed.page_count(); ++i)
        pages << ink_index(read_sheet(printed, i).centre);
    return pages;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one of the same name. The tests that need a window build their own WindowFixture, so no files or
// dialog answers carry over between rows.
class PrintTest : public QObject
{
    Q_OBJECT

  private slots:
    void nothing_to_print_shows_box_without_dialog_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("text");
        QTest::newRow("no document") << false << QStringLiteral("먼저 PDF 파일을 열어주세요.");
        QTest::newRow("no pages") << true << QStringLiteral("인쇄할 페이지가 없습니다.");
    }
    void nothing_to_print_shows_box_without_dialog()
    {
        QFETCH(bool, open);
        QFETCH(QString, text);
        WindowFixture f;
        if (open) {
            f.window->open_pdf(fixtures::write_pdf(f.path("empty.pdf"), {}));
            // The empty document must really be open; otherwise this row would only repeat the "no
            // document" case.
            QVERIFY(f.window->document);
            QCOMPARE(f.window->document->page_count(), 0);
        }
        // A willing answer is planned even though no dialog is expected. If one were opened
        // anyway, it would appear in kinds() and the job could leave out.pdf behind.
        plan_print(f, f.path("out.pdf"));
        f.window->print_pdf();
        QCOMPARE(f.dialogs->kinds(), QStringList{"information"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("인쇄"));
        QCOMPARE(f.dialogs->calls[0].text, text);
        QVERIFY(!QFile::exists(f.path("out.pdf")));
    }

    void cancelled_dialog_prints_nothing()
    {
        WindowFixture f;
        f.window->open_pdf(write_inked_pdf(f.path("doc.pdf"), 2));
        f.dialogs->print_answers.push_back(false);
        f.window->print_pdf();
        // A job begun anyway on the unconfigured printer would fail with a box or leave a file.
        QCOMPARE(f.dialogs->kinds(), QStringList{"print"});
        // Lists the whole folder, so a stray output is noticed whatever its name.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"doc.pdf"});
    }

    void real_dialog_offers_the_document_pages()
    {
        // The user asks for pages 2 to 9 of a five-page document in Qt's own dialog.
        QPrinter printer(QPrinter::HighResolution);
        int from_max = 0, to_max = 0;
        // print_dialog blocks until the dialog closes, so the user's part is queued beforehand and
        // runs in the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QPrintDialog *>(top);
                if (!dialog)
                    continue;
                // These are the object names inside Qt's dialog. If one is not found the dialog is
                // still accepted, so the test does not hang, and the maxima left at 0 fail the
                // comparisons below.
                auto *range = dialog->findChild<QRadioButton *>("printRange");
                auto *from = dialog->findChild<QSpinBox *>("from");
                auto *to = dialog->findChild<QSpinBox *>("to");
                if (range && from && to) {
                    range->setChecked(true);
                    from_max = from->maximum();
                    to_max = to->maximum();
                    from->setValue(2);
                    // A spin box clamps to its maximum, so 9 becomes 5 and the resulting range is
                    // 2-5.
                    to->setValue(9);
                }
                dialog->accept();
            }
        });
        // Uses the real QtDialogs, not the scripted one; 5 is the document's page count.
        QVERIFY(QtDialogs().print_dialog(nullptr, &printer, 5));
        QCOMPARE(from_max, 5);
        QCOMPARE(to_max, 5);
        QCOMPARE(printer.printRange(), QPrinter::PageRange);
        QCOMPARE(printer.pageRanges().toString(), QStringLiteral("2-5"));
    }

    void prints_the_chosen_pages_one_sheet_each_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QList<int>>("expected");
        // Ranges count from 1 as typed, expected pages from 0: "2-3" gives {1, 2}.
        QTest::newRow("one page") << 1 << QString() << QList<int>{0};
        QTest::newRow("every page") << 4 << QString() << QList<int>{0, 1, 2, 3};
        QTest::newRow("2-3") << 5 << "2-3" << QList<int>{1, 2};
        QTest::newRow("1-1") << 5 << "1-1" << QList<int>{0};
        QTest::newRow("last page") << 5 << "5" << QList<int>{4};
        QTest::newRow("1-2,5") << 5 << "1-2,5" << QList<int>{0, 1, 4};
        // Pages come out in document order and once each: 4-5, 2 and 1-2 together are 1, 2, 4, 5,
        // so {0, 1, 3, 4}, though page 2 was named twice.
        QTest::newRow("unordered, overlapping") << 5 << "4-5,2,1-2" << QList<int>{0, 1, 3, 4};
    }
    void prints_the_chosen_pages_one_sheet_each()
    {
        QFETCH(int, count);
        QFETCH(QString, ranges);
        QFETCH(QList<int>, expected);
        WindowFixture f;
        f.window->open_pdf(write_inked_pdf(f.path("doc.pdf"), count));
        const QString output = f.path("out.pdf");
        plan_print(f, output, ranges);
        f.window->print_pdf();
        QCOMPARE(f.dialogs->kinds(), QStringList{"print"});
        QCOMPARE(printed_pages(output), expected);

        // Pages of the printable area's proportions fill it on every sheet.
        pdf::Document printed = pdf::Document::open(local(output));
        for (int i = 0; i < printed.page_count(); ++i) {
            // The sheet keeps the paper's full size; only the ink is held inside the margins.
            QCOMPARE(fixtures::page_size(output, i), QSizeF(90, 120));
            const QRectF ink = read_sheet(printed, i).ink;
            QVERIFY2(near(ink, PRINTABLE), qPrintable(describe(ink)));
        }
    }

    void page_is_scaled_to_fit_and_centred_data()
    {
        // The scale is the smaller of 78 / width and 108 / height. For 400 x 200 that is
        // min(0.195, 0.54), giving 78 x 39 pt, and the spare 69 pt is halved above and below: top
        // = 6 + 34.5 = 40.5.
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QRectF>("expected");
        // Landscape on portrait paper: the full printable width, centred vertically.
        QTest::newRow("landscape") << QSizeF(400, 200) << QRectF(6, 6 + (108 - 39) / 2.0, 78, 39);
        // A slim page: the full printable height, centred horizontally.
        QTest::newRow("slim") << QSizeF(100, 400) << QRectF(6 + (78 - 27) / 2.0, 6, 27, 108);
        // A page smaller than the sheet is enlarged to fit.
        QTest::newRow("small square") << QSizeF(20, 20) << QRectF(6, 6 + (108 - 78) / 2.0, 78, 78);
    }
    void page_is_scaled_to_fit_and_centred()
    {
        QFETCH(QSizeF, page);
        QFETCH(QRectF, expected);
        WindowFixture f;
        // The page carries no text, just its fill, so the ink box is exactly the page's edges on
        // paper.
        f.window->open_pdf(fixtures::write_filled_pdf(
            f.path("doc.pdf"), {{page.width(), page.height(), {}, 0}}, {INKS[0]}));
        const QString output = f.path("out.pdf");
        plan_print(f, output);
        f.window->print_pdf();
        QCOMPARE(fixtures::page_count(output), 1);
        pdf::Document printed = pdf::Document::open(local(output));
        const QRectF ink = read_sheet(printed, 0).ink;
        QVERIFY2(near(ink, expected), qPrintable(describe(ink) + " vs " + describe(expected)));
    }

    void view_zoom_and_rotation_play_no_part()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_filled_pdf(
            f.path("doc.pdf"), {{400, 200, {"wide"}, 0}, {100, 300, {"slim"}, 0}},
            {INKS[0], INKS[1]}));
        auto print_to = [&](const QString &name) {
            plan_print(f, f.path(name));
            f.window->print_pdf();
            return pdf::Document::open(local(f.path(name)));
        };
        // Printed before the view is touched, as the reference for the second job.
        pdf::Document plain = print_to("plain.pdf");
        f.window->set_zoom(3.0);
        f.window->canvas->rotate(90);
        f.window->go_to_page(1);
        f.settle();
        pdf::Document changed = print_to("changed.pdf");

        QCOMPARE(changed.page_count(), 2);
        QCOMPARE(plain.page_count(), 2);
        for (int i = 0; i < 2; ++i) {
            const pdf::Pixmap a = drawn_page(plain, i, READ_SCALE, 0);
            const pdf::Pixmap b = drawn_page(changed, i, READ_SCALE, 0);
            QCOMPARE(b.width(), a.width());
            QCOMPARE(b.height(), a.height());
            // The drawn pixels are compared, not the files, since a PDF can hold details such as
            // its creation time that differ between two equal prints.
            const size_t bytes = static_cast<size_t>(a.stride()) * static_cast<size_t>(a.height());
            QVERIFY(std::equal(a.samples(), a.samples() + bytes, b.samples()));
        }
        // Two identical but wrong prints would pass the comparison above, so the pages themselves
        // are checked too.
        QCOMPARE(printed_pages(f.path("changed.pdf")), (QList<int>{0, 1}));
    }

    void progress_cancel_abandons_the_job()
    {
        WindowFixture f;
        // With no delay the dialog appears at once; a short job could otherwise end before the
        // watcher ever saw it.
        f.window->progress_delay_ms = 0;
        // The last page cannot be drawn: a job that went on after the cancel would say so.
        f.window->open_pdf(fixtures::write_filled_pdf(
            f.path("doc.pdf"), {{312, 432, {}, 0}, {312, 432, {}, 0}, {3e6, 3e6, {}, 0}},
            {INKS[0], INKS[1], INKS[2]}));
        const QString output = f.path("out.pdf");
        plan_print(f, output);
        // Cancel once the first sheet is done, as the user would press the dialog's button.
        std::optional<int> shown_at;
        QString label;
        QTimer watcher;
        // With a zero interval this fires whenever events are processed, which has to happen
        // within print_pdf for the cancel to land. Ticks before the dialog is visible do nothing.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto *progress = f.window->findChild<QProgressDialog *>();
            if (!progress || !progress->isVisible())
                return;
            label = progress->labelText();
            if (!shown_at)
                shown_at = progress->value();
            // The first sighting was already stored in shown_at, so cancelling at 1 does not
            // disturb the check that progress began at 0.
            if (progress->value() >= 1)
                progress->cancel();
        });
        watcher.start(0);
        f.window->print_pdf();
        watcher.stop();

        QCOMPARE(shown_at, std::optional<int>(0));
        QCOMPARE(label, QStringLiteral("인쇄하는 중…"));
        // No "critical" entry: the job stopped before it reached the undrawable third page.
        QCOMPARE(f.dialogs->kinds(), QStringList{"print"});
        QVERIFY(!QFile::exists(output));
        // findChild also finds hidden dialogs, so this demands that the dialog is gone, not merely
        // closed.
        QVERIFY(!f.window->findChild<QProgressDialog *>());
    }

    void printer_that_cannot_start_says_so()
    {
        WindowFixture f;
        f.window->open_pdf(write_inked_pdf(f.path("doc.pdf"), 2));
        // The folder does not exist, so the output file cannot be created and the failure comes
        // when the job starts, after the dialog was accepted.
        plan_print(f, f.path("missing/folder/out.pdf"));
        f.window->print_pdf();
        QCOMPARE(f.dialogs->kinds(), (QStringList{"print", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("인쇄 실패"));
        QVERIFY(f.dialogs->calls[1].text.contains(QStringLiteral("인쇄를 시작할 수 없습니다")));
    }

    void page_that_cannot_be_drawn_ends_the_job_data()
    {
        QTest::addColumn<int>("broken");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("message");
        // broken counts from 0 and the message from 1: index 2 is reported as page 3, and the two
        // sheets before it are kept.
        QTest::newRow("third of four") << 2 << QList<int>{0, 1}
                                       << QStringLiteral("3쪽을 인쇄하지 못해 인쇄를 멈췄습니다. "
                                                         "앞의 2장만 인쇄됩니다.");
        QTest::newRow("first") << 0 << QList<int>{}
                               << QStringLiteral("1쪽을 인쇄하지 못해 아무것도 인쇄하지 "
                                                 "않았습니다.");
    }
    void page_that_cannot_be_drawn_ends_the_job()
    {
        QFETCH(int, broken);
        QFETCH(QList<int>, expected);
        QFETCH(QString, message);
        WindowFixture f;
        // A page far too large for a raster at print resolution.
        std::vector<fixtures::Page> pages;
        for (int i = 0; i < 4; ++i)
            pages.push_back({312, 432, {}, 0});
        pages[static_cast<size_t>(broken)].width = 3e6;
        pages[static_cast<size_t>(broken)].height = 3e6;
        f.window->open_pdf(
            fixtures::write_filled_pdf(f.path("doc.pdf"), pages, {INKS.begin(), INKS.end()}));
        // The huge page must not stop the document from opening, so that the failure under test is
        // the one in printing.
        QVERIFY(f.window->document);
        const QString output = f.path("out.pdf");
        plan_print(f, output);
        f.window->print_pdf();

        QCOMPARE(f.dialogs->kinds(), (QStringList{"print", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("인쇄 실패"));
        // Only the beginning is fixed; further detail may follow the message.
        QVERIFY2(f.dialogs->calls[1].text.startsWith(message),
                 qPrintable(f.dialogs->calls[1].text));
        // When the very first page fails not even an empty file may remain. Otherwise the sheets
        // already drawn must form a readable PDF.
        if (expected.isEmpty())
            QVERIFY(!QFile::exists(output));
        else
            QCOMPARE(printed_pages(output), expected);
    }
};

// Creates a QApplication, which the windows and dialogs need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PrintTest)
#include "test_print.moc"
