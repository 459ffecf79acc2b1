// The MuPDF wrapper: what the rest of the program relies on.
#include "pdf/document.h"
#include "pdf/new_pdf.h"
#include "support/drawn.h"
#include "support/fixtures.h"
#include "support/hostile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The wrapper takes paths as bytes in a std::string, so the QString is turned into the encoding
// that Qt itself uses for file names.
std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// Replaces the first occurrence of from by to in the file.
void patch(const QString &path, const QByteArray &from, const QByteArray &to)
{
    // Works on the raw text of the file. When to has another length than from, everything behind
    // it moves, and no offset stored in the file is adjusted. The check in here returns from this
    // helper only: if from is missing the calling test is marked as failed but carries on with an
    // unchanged file.
    QByteArray bytes = fixtures::read_bytes(path);
    const qsizetype at = bytes.indexOf(from);
    QVERIFY2(at >= 0, from.constData());
    bytes.replace(at, from.size(), to);
    fixtures::write_bytes(path, bytes);
}

} // namespace

// The tests share one temporary directory and reuse file names from row to row, so each writes its
// file before opening it and none may count on what another left behind. Failures reach them in
// two ways: page_bounds() returns no value, while opening, recording, searching and copying throw
// pdf::Error.
class PdfTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    void page_count_and_bounds()
    {
        const QString path = fixtures::write_pdf(
            dir.filePath("sizes.pdf"), {{612, 792, {}, 0}, {842, 595, {}, 0}, {200, 300, {}, 90}});
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), 3);
        QCOMPARE(doc.page_bounds(0)->width(), 612.f);
        QCOMPARE(doc.page_bounds(1)->height(), 595.f);
        // The page's own rotation is part of its bounds.
        QCOMPARE(doc.page_bounds(2)->width(), 300.f);
        QCOMPARE(doc.page_bounds(2)->height(), 200.f);
        // An index outside the document, on either side, gives no value instead of throwing, so
        // callers can ask first and decide afterwards.
        QVERIFY(!doc.page_bounds(3));
        QVERIFY(!doc.page_bounds(-1));
    }

    void render_matches_raster_box_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("rotation");
        QTest::newRow("100%") << 1.35f << 0;
        QTest::newRow("odd zoom") << 1.35f * 1.12f << 0;
        QTest::newRow("quarter turn") << 1.35f << 90;
        QTest::newRow("half turn, small") << 0.2f << 180;
        QTest::newRow("three quarters") << 2.2f << 270;
    }
    void render_matches_raster_box()
    {
        QFETCH(float, scale);
        QFETCH(int, rotation);
        // The sides are not whole numbers, so rounding matters: at 1.35 the page measures 803.655
        // by 1136.565 pixels. Drawing and raster_box() have to round these alike, because the
        // window's layout reserves rows by raster_box() before a page is drawn.
        const QString path =
            fixtures::write_pdf(dir.filePath("one.pdf"), {{595.3, 841.9, {"x"}, 0}});
        pdf::Document doc = pdf::Document::open(local(path));
        const pdf::Pixmap pix = drawn_page(doc, 0, scale, rotation);
        const pdf::IRect box = pdf::raster_box(*doc.page_bounds(0), scale, rotation);
        QCOMPARE(pix.width(), box.width());
        QCOMPARE(pix.height(), box.height());
        // Three bytes a pixel and no alpha; the comparison of areas below steps through the
        // samples on that basis.
        QCOMPARE(pix.components(), 3);
        QVERIFY(!pix.alpha());
    }

    // An area of the page, as the view's tiles are drawn, holds the pixels of the whole page
    // there, and only opaque ones.
    void an_area_is_the_same_pixels_as_the_whole_page()
    {
        const QString path = fixtures::write_pdf(dir.filePath("text.pdf"),
                                                 {{300, 300, {"Hello clip", "second line"}, 0}});
        pdf::Document doc = pdf::Document::open(local(path));
        const pdf::Pixmap whole = drawn_page(doc, 0, 2.0f, 0);
        // Left, top, right and bottom, with the last two outside the area: 240 - 40 gives the 200
        // columns and 120 - 50 the 70 rows checked below.
        const pdf::IRect clip{40, 50, 240, 120};
        const QImage part = drawn_area(doc, 0, 2.0f, 0, clip);
        QCOMPARE(part.width(), 200);
        QCOMPARE(part.height(), 70);
        int differing = 0;
        bool opaque = true;
        for (int y = 0; y < part.height(); ++y) {
            const unsigned char *a = part.constScanLine(y); // B, G, R, A
            // The start of the matching row in the whole page: 50 rows further down because of the
            // clip's top, then 40 pixels of three bytes for its left edge. Going by stride()
            // rather than by width allows for padding at the end of a row.
            const unsigned char *b = whole.samples() + (y + 50) * whole.stride() + 40 * 3;
            for (int x = 0; x < part.width(); ++x) {
                // The image stores blue first and the pixmap red first, so 2 - c turns the order
                // round: for c = 0 byte 2 of the image meets byte 0 of the pixmap. A difference of
                // up to 8 is let pass.
                for (int c = 0; c < 3; ++c)
                    differing += std::abs(a[4 * x + 2 - c] - b[3 * x + c]) > 8;
                opaque = opaque && a[4 * x + 3] == 255;
            }
        }
        // Of the 200 * 70 * 3 = 42000 samples compared, fewer than 200 may differ by more than
        // that, which allows for slight differences at the edges of glyphs but not for shifted
        // text.
        QVERIFY2(differing < part.width(), qPrintable(QString::number(differing)));
        QVERIFY(opaque);
        // The clip really held text, so the comparison means something.
        bool ink = false;
        for (int y = 0; y < part.height(); ++y) {
            // Runs over all four bytes of each pixel. The alpha bytes cannot pass for ink, since
            // they have just been found to be 255.
            for (int x = 0; x < part.width() * 4; ++x)
                ink = ink || part.constScanLine(y)[x] < 128;
        }
        QVERIFY(ink);
    }

    void search_counts_occurrences_not_boxes()
    {
        const QString path = fixtures::write_pdf(
            dir.filePath("find.pdf"),
            {{612, 792, {"alpha beta", "nothing"}, 0},
             {612, 792, {"Beta and beta and BETA", "한국어 문서 검색 한국어"}, 0}});
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.search(0, "beta").size(), size_t(1));
        // The three spellings differ in case only and all count, so the search ignores case.
        QCOMPARE(doc.search(1, "beta").size(), size_t(3));
        QCOMPARE(doc.search(1, "한국어").size(), size_t(2));
        // A phrase with a space in it is one occurrence, however many boxes are needed to mark it.
        QCOMPARE(doc.search(1, "문서 검색").size(), size_t(1));
        QCOMPARE(doc.search(0, "gamma").size(), size_t(0));
    }

    void search_is_not_capped()
    {
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QString("ab ").repeated(12);
        // Forty lines with twelve words each make the 480 hits expected below; a fixed limit on
        // the results would show as a smaller number.
        const QString path = fixtures::write_pdf(dir.filePath("many.pdf"), {{900, 1200, lines, 0}});
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.search(0, "ab").size(), size_t(480));
    }

    void page_sizes_beyond_reason_have_no_bounds_data()
    {
        QTest::addColumn<double>("side");
        QTest::addColumn<bool>("measured");
        // These two rows enclose the limit: a side of 9,000,000 points is still measured, and one
        // of 11,000,000 is not.
        QTest::newRow("nine million points") << 9e6 << true;
        QTest::newRow("eleven million points") << 1.1e7 << false;
        QTest::newRow("ten to the thirty") << 1e30 << false;
    }
    void page_sizes_beyond_reason_have_no_bounds()
    {
        QFETCH(double, side);
        QFETCH(bool, measured);
        const QString path =
            fixtures::write_media_box_pdf(dir.filePath("vast.pdf"), 0, 0, side, 792);
        // Only the middle page is oversized. It loses its bounds but is still counted, and its
        // neighbours keep theirs, so page indices do not shift.
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), 3);
        QCOMPARE(doc.page_bounds(1).has_value(), measured);
        QVERIFY(doc.page_bounds(0) && doc.page_bounds(2));
    }

    void declared_page_counts_the_file_cannot_back_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<int>("expected");
        // Far more pages than a file of this size can hold, so the declared number is dropped and
        // the three pages in the tree are counted.
        QTest::newRow("two billion") << QByteArray("2000000000") << 3;
        // No count at all: the pages the tree holds.
        QTest::newRow("negative") << QByteArray("-5") << 3;
        QTest::newRow("zero") << QByteArray("0") << 3;
        // A smaller number is believed as well: the third page exists in the tree but is not part
        // of the document.
        QTest::newRow("one fewer") << QByteArray("2") << 2;
        // Room in the file for them: taken at its word, the two missing pages fail.
        QTest::newRow("two more") << QByteArray("5") << 5;
    }
    void declared_page_counts_the_file_cannot_back()
    {
        QFETCH(QByteArray, count);
        QFETCH(int, expected);
        const QString path = fixtures::write_numbered_pdf(dir.filePath("count.pdf"), 3);
        // Only the number is changed; the tree still holds three pages in every row.
        patch(path, "/Count 3", "/Count " + count);
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), expected);
    }

    // Opening reads the first page's size only; the others are read when asked for, in order,
    // and a declared page the tree does not hold is known to be missing once the tree is walked.
    void sizes_are_read_as_they_are_asked_for()
    {
        const QString path = fixtures::write_numbered_pdf(dir.filePath("lazy.pdf"), 300);
        // Declares two pages more than the tree holds, few enough to be believed, so that indices
        // 300 and 301 are within the count but have no page.
        patch(path, "/Count 300", "/Count 302");
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), 302);
        QCOMPARE(doc.pages_measured(), 1);
        QVERIFY(doc.page_bounds(120));
        // Asking for page 120 reads every size up to and including it, which makes 121.
        QCOMPARE(doc.pages_measured(), 121);
        // The search moves the reading on too, up to page 150, so 151 sizes are known. That is why
        // measure(100) ends at 251 and not at 221.
        QCOMPARE(doc.search(150, "Page 151").size(), size_t(1));
        doc.measure(100);
        QCOMPARE(doc.pages_measured(), 251);
        QCOMPARE(doc.search(240, "Page 241").size(), size_t(1));
        // Asking for more than is left stops at the page count. The two missing pages are included
        // in the 302: they have been looked for, and found to have no bounds.
        doc.measure(1000);
        QCOMPARE(doc.pages_measured(), 302);
        QVERIFY(doc.page_bounds(299));
        QVERIFY(!doc.page_bounds(300));
        QVERIFY_THROWS_EXCEPTION(pdf::Error, doc.recording(301));
        QCOMPARE(doc.search(299, "Page 300").size(), size_t(1));
    }

    void looping_page_tree_ends()
    {
        const QString path = fixtures::write_numbered_pdf(dir.filePath("loop.pdf"), 2);
        QByteArray bytes = fixtures::read_bytes(path);
        // Make the first kid point back to the root of the page tree.
        const QByteArray root = bytes.mid(bytes.indexOf("/Pages ") + 7).split('R').first() + "R";
        // Overwrites the first reference in the list. In "/Kids[3 0 R 4 0 R]" it begins 6
        // characters after the slash and first_end lies just behind its R, so 5 characters, "3 0
        // R", are replaced by the reference to the root.
        const qsizetype kids = bytes.indexOf("/Kids[");
        QVERIFY(kids >= 0);
        const qsizetype first_end = bytes.indexOf('R', kids) + 1;
        bytes.replace(kids + 6, first_end - kids - 6, root.trimmed());
        fixtures::write_bytes(path, bytes);
        pdf::Document doc = pdf::Document::open(local(path));
        QVERIFY(doc.page_count() <= 2);
        // Each page is drawn as well, because getting through the count does not show that loading
        // a page ends.
        for (int i = 0; i < doc.page_count(); ++i) {
            try {
                drawn_page(doc, i, 0.2f, 0);
            } catch (const pdf::Error &) {
                // a failing page is fine; a hang or a crash is not
            }
        }
    }

    void pages_are_the_ones_the_tree_holds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("broken"); // the page that cannot be loaded, or -1
        QTest::newRow("lying counts") << "lying counts" << 4 << -1;
        QTest::newRow("null kid in a direct branch") << "null kid" << 3 << -1;
        QTest::newRow("page given directly") << "page given directly" << 3 << -1;
        QTest::newRow("parent chain loops") << "parent loop" << 3 << 1;
    }
    // Whatever the counts of the tree say, page i is the i-th page it holds: the one measured for
    // the layout is the one drawn, searched and copied, and loading it always ends.
    void pages_are_the_ones_the_tree_holds()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(int, broken);
        const QString path = dir.filePath("tree.pdf");
        if (kind == "lying counts")
            fixtures::write_lying_counts_pdf(path);
        else if (kind == "null kid")
            fixtures::write_null_kid_pdf(path);
        else if (kind == "page given directly")
            fixtures::write_direct_page_pdf(path);
        else
            fixtures::write_parent_loop_pdf(path);
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), count);
        pdf::NewPdf copy;
        // Each page carries its own number as text, so finding "Page 3" at index 2 shows that the
        // right object was loaded. The copy is built in the same pass to hold it to the same
        // order.
        for (int i = 0; i < count; ++i) {
            const std::string own = "Page " + std::to_string(i + 1);
            // Recording, searching and copying must all refuse the broken page. The loop then goes
            // on, which also shows that one bad page spoils neither the document nor the copy
            // begun.
            if (i == broken) {
                QVERIFY_THROWS_EXCEPTION(pdf::Error, doc.recording(i));
                QVERIFY_THROWS_EXCEPTION(pdf::Error, doc.search(i, own));
                QVERIFY_THROWS_EXCEPTION(pdf::Error, copy.copy_page(doc, i));
                continue;
            }
            QVERIFY(doc.page_bounds(i));
            QCOMPARE(doc.search(i, own).size(), size_t(1));
            QVERIFY(!drawn_page(doc, i, 0.2f, 0).null());
            copy.copy_page(doc, i);
        }
        const QString out = dir.filePath("copy.pdf");
        copy.save(local(out));
        // A refused copy must leave no blank page behind: with page 1 broken, three pages become
        // two, and the second page of the result is then "Page 3".
        QCOMPARE(fixtures::page_count(out), broken < 0 ? count : count - 1);
        QCOMPARE(fixtures::page_text(out, 1),
                 broken == 1 ? QStringLiteral("Page 3") : QStringLiteral("Page 2"));
    }

    void long_documents_find_every_page()
    {
        // Enough pages for the rebuilt tree to need two levels of branches.
        const QString path = fixtures::write_numbered_pdf(dir.filePath("long.pdf"), 4200);
        pdf::Document doc = pdf::Document::open(local(path));
        QCOMPARE(doc.page_count(), 4200);
        // Every page is visited, not a sample, so that a slip where one branch ends and the next
        // begins cannot hide. The text passed along names the page that failed.
        for (int i = 0; i < doc.page_count(); ++i) {
            const std::string own = "Page " + std::to_string(i + 1);
            QVERIFY2(doc.search(i, own).size() == 1, own.c_str());
        }
    }

    void password_paths_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("raw_utf8");
        QTest::newRow("aes-256 ascii") << "aes-256"
                                       << "secret" << false;
        QTest::newRow("aes-256 korean") << "aes-256"
                                        << "비밀번호" << false;
        // Other writers store the raw UTF-8 bytes for the older schemes.
        QTest::newRow("rc4-128 korean raw") << "rc4-128"
                                            << "비밀번호" << true;
        QTest::newRow("aes-128 korean raw") << "aes-128"
                                            << "암호123" << true;
        QTest::newRow("rc4-40 ascii") << "rc4-40"
                                      << "pw" << false;
    }
    void password_paths()
    {
        QFETCH(QString, method);
        QFETCH(QString, password);
        QFETCH(bool, raw_utf8);
        const QString path = fixtures::write_encrypted_pdf(
            dir.filePath("locked.pdf"), {{612, 792, {"locked"}, 0}},
            {password, QStringLiteral("owner-") + password, method, raw_utf8});
        pdf::Document doc = pdf::Document::open(local(path));
        QVERIFY(doc.needs_password());
        // authenticate() tries the text in a single reading and returns 0 when that is refused.
        // authenticate_any() must then accept the same text below, so it has to try the raw bytes
        // as well.
        if (raw_utf8) // MuPDF's own reading of the typed text is refused
            QCOMPARE(doc.authenticate(password.toStdString()), 0);
        // The wrong entries are tried while the document is still locked; after the right one,
        // their results would say less about the check.
        QVERIFY(!doc.authenticate_any("wrong"));
        QVERIFY(!doc.authenticate_any(""));
        QVERIFY(doc.authenticate_any(password.toStdString()));
        QCOMPARE(doc.page_count(), 1);
    }

    void broken_inputs_throw_with_mupdf_text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random") << QByteArrayLiteral("\x01\x02garbage\xff\xfe not a pdf at all");
    }
    void broken_inputs_throw_with_mupdf_text()
    {
        QFETCH(QByteArray, bytes);
        const QString path = fixtures::write_bytes(dir.filePath("bad.pdf"), bytes);
        try {
            // Either of the two calls may be the one that throws, so both are inside the try.
            // Reaching QFAIL means that the file was taken for a document.
            pdf::Document doc = pdf::Document::open(local(path));
            doc.page_count();
            QFAIL("opened a broken file");
        } catch (const pdf::Error &e) {
            QVERIFY(std::string(e.what()).size() > 0);
        }
    }

    void copies_pages_into_an_unencrypted_pdf()
    {
        std::vector<fixtures::Page> pages;
        // Number and width both mark a page: the one at index i reads "Page i + 1" and is 400 + i
        // points wide, so a copy can be traced to its source by text or by size.
        for (int i = 0; i < 5; ++i)
            pages.push_back({400.0 + i, 500, {QStringLiteral("Page %1").arg(i + 1)}, 0});
        const QString source =
            fixtures::write_encrypted_pdf(dir.filePath("src.pdf"), pages, {"u", "o", "aes-128"});
        pdf::Document doc = pdf::Document::open(local(source));
        // The source has to be unlocked before its pages can be copied.
        QVERIFY(doc.authenticate_any("u"));
        const QString out = dir.filePath("out.pdf");
        {
            // The block ends the new document before its file is opened again, and while the
            // source it copied from is still alive.
            pdf::NewPdf result;
            // Out of order and with gaps, so the result must follow the order of the calls and not
            // that of the source: pages 2, 5 and 3.
            for (int i : {1, 4, 2})
                result.copy_page(doc, i);
            QCOMPARE(result.page_count(), 3);
            result.save(local(out));
        }
        pdf::Document written = pdf::Document::open(local(out));
        QVERIFY(!written.needs_password());
        QCOMPARE(written.page_count(), 3);
        QCOMPARE(fixtures::page_text(out, 0), QStringLiteral("Page 2"));
        QCOMPARE(fixtures::page_text(out, 1), QStringLiteral("Page 5"));
        // The third page written came from index 2, hence 400 + 2 points.
        QCOMPARE(written.page_bounds(2)->width(), 402.f);
    }
};

// No GUI application is created: these tests use no widgets, and the QImage they compare needs
// none.
QTEST_GUILESS_MAIN(PdfTest)
#include "test_pdf.moc"
