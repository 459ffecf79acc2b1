// Saving a copy of the open file and its pages as images: names, formats, files on disk.
#include "core/safe_write.h"
#include "pdf/document.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The three texts are the entries of the dialog's filter list, and rows hand one back as the
// user's pick. They must equal the window's own texts character for character, because the filter
// decides the format: a text that differs ends up at jpg, as the case-sensitivity row of
// decision_table shows.
const QString PDF_FILTER = QStringLiteral("PDF 파일 (*.pdf)");
const QString PNG_FILTER = QStringLiteral("PNG 이미지 (*.png)");
const QString JPEG_FILTER = QStringLiteral("JPEG 이미지 (*.jpg *.jpeg)");

// Any action other than "save_as" runs the image export, so a row must spell the name exactly. The
// call returns only when the command is over, which is why dialog answers are queued before it.
void run(MainWindow &window, const QString &action)
{
    if (action == QLatin1String("save_as"))
        window.save_as();
    else
        window.save_images();
}

// Every file under dir, hidden ones included, as sorted relative paths; skip is left out.
QStringList files_under(const QString &dir, const QString &skip = QStringLiteral("doc.pdf"))
{
    QStringList out;
    // Hidden and System are asked for so that a leftover temporary with a leading dot, or a
    // dangling link, shows up in the list and fails the comparison. Only files are listed, so an
    // empty folder leaves no trace here.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths relative to dir keep the expected lists free of the temporary folder's random
        // name.
        const QString rel = QDir(dir).relativeFilePath(it.next());
        if (rel != skip)
            out << rel;
    }
    // The iterator promises no order. Expected lists must be sorted the same way, by plain string
    // order, before they are compared with this one.
    out.sort();
    return out;
}

// "pdf", or the image format its bytes show, whatever the name says.
QString kind_of(const QString &path)
{
    // A PDF is told by its signature first; everything else is left to the image reader.
    if (fixtures::read_bytes(path).startsWith("%PDF"))
        return QStringLiteral("pdf");
    QImageReader reader(path);
    // Without this the reader lets the file name's extension guide it, and a JPEG saved as
    // scan.png might not be told from a real PNG. The format is empty when the bytes are no image
    // the reader knows.
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format());
}

// The first luminance quantizer of a baseline JPEG file; -1 when there is none.
int luma_dc_quantizer(const QByteArray &jpeg)
{
    // Two bytes are skipped for the start-of-image marker, which has no length. From there the
    // header is a chain of segments: 0xFF, a marker byte, then a two-byte length.
    qsizetype i = 2;
    // The bound covers the furthest read below, at i + 5, so a file cut short ends the loop and
    // gives -1 instead of reading past the end.
    while (i + 5 < jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const uchar marker = uchar(jpeg[i + 1]);
        // The length is big-endian and counts its own two bytes but not the marker's two. A
        // segment with one 8-bit table has the bytes 00 43, which is 67: 2 for the length, 1 for
        // the table's number and 64 for its values.
        const int length = uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]);
        // 0xDB marks a quantization table. The low four bits of the byte after the length are the
        // table's number, and 0 is the one used for luminance. Its values follow in zigzag order,
        // so the first is the DC quantizer. Only the first table of a segment is looked at.
        if (marker == 0xDB && (uchar(jpeg[i + 4]) & 0x0F) == 0)
            return uchar(jpeg[i + 5]);
        // After the start-of-scan marker comes compressed data, which is not a chain of segments
        // and must not be walked as one.
        if (marker == 0xDA)
            break;
        // The extra 2 is the marker, which the length leaves out: with a length of 67 the next
        // segment starts 69 bytes on.
        i += 2 + length;
    }
    return -1;
}

// The luminance DC quantizer the standard tables give at a JPEG quality (16 at quality 50).
int quantizer_at(int quality)
{
    // This is libjpeg's scaling in integer arithmetic. Quality 92 gives scale 200 - 184 = 16 and
    // (16 * 16 + 50) / 100 = 3; quality 75 gives scale 50 and 850 / 100 = 8. Quality 0 would
    // divide by zero, so callers leave it out for PNG rows.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return (16 * scale + 50) / 100;
}

// An empty result means no message is standing. The tests compare with an empty string to show
// that a cancelled, refused or failed save did not announce success.
QString status_of(const WindowFixture &f)
{
    return f.window->statusBar()->currentMessage();
}

// Links are followed, so for a link this describes the target. It throws on failure because a
// zeroed struct could pass for real values in a comparison. The word struct is needed in front of
// the type, since the function stat hides it.
struct stat stat_of(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("stat failed");
    return st;
}

} // namespace

// Drives the window's two save commands through scripted dialogs, and in the last tests the writer
// beneath them directly. Qt Test calls a slot ending in _data first and then runs its partner once
// per row, each run with a fixture of its own. A test queues the name, filter and other answers,
// runs the command, then compares the recorded dialogs, the files on disk and the status bar.
// Answers must be queued before the command, and expected lists are exact, so an extra dialog or
// stray file fails a test.
class SaveTest : public QObject
{
    Q_OBJECT

  private slots:
    void without_document_only_informs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("save_as") << "save_as"
                                 << "저장";
        QTest::newRow("save_images") << "save_images"
                                     << "이미지 저장";
    }
    // With no document open, both commands must stop before the file dialog. The list of kinds is
    // compared whole, so a save dialog shown ahead of the information box would fail the test as
    // well.
    void without_document_only_informs()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        WindowFixture f;
        run(*f.window, action);
        QCOMPARE(f.dialogs->kinds(), QStringList{"information"});
        QCOMPARE(f.dialogs->calls[0].title, title);
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("먼저 PDF 파일을 열어주세요."));
    }

    void dialog_offers_stem_and_filters_and_cancel_does_nothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filters");
        // The filters are joined with two semicolons, the separator Qt's file dialogs use. The PDF
        // entry is offered by save_as alone; save_images lists just the two image formats.
        QTest::newRow("save_as")
            << "save_as"
            << "다른 이름으로 저장"
            << "PDF 파일 (*.pdf);;PNG 이미지 (*.png);;JPEG 이미지 (*.jpg *.jpeg)";
        QTest::newRow("save_images") << "save_images"
                                     << "이미지 저장"
                                     << "PNG 이미지 (*.png);;JPEG 이미지 (*.jpg *.jpeg)";
    }
    void dialog_offers_stem_and_filters_and_cancel_does_nothing()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, filters);
        WindowFixture f;
        // The name holds Korean letters, a space and an inner dot. Only the last extension may go,
        // so the suggestion is the name up to and including .v2, not the part before the first
        // dot.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("연간 보고서.v2.pdf"), 2, 100, 100));
        // Dialogs recorded while opening are dropped, so that index 0 below is the command's first
        // dialog.
        f.dialogs->calls.clear();
        run(*f.window, action); // no answer scripted: cancelled
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
        QCOMPARE(f.dialogs->calls[0].title, title);
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("연간 보고서.v2")); // no folder
        QCOMPARE(f.dialogs->calls[0].filter, filters);
        // The source is passed as the name to skip, since it is not called doc.pdf here. An empty
        // list then means that the cancelled command left no file at all.
        QCOMPARE(files_under(f.dir.path(), QStringLiteral("연간 보고서.v2.pdf")), QStringList());
        QCOMPARE(status_of(f), QString());
    }

    // What each filter and name writes, for a document of two pages: "file=kind" entries.
    void decision_table_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("written");

        // Builds the two entries a two-page export must give. The reader names the JPEG format
        // jpeg while the files end in .jpg, so images("book", "jpg") begins with
        // book_images/book_001.jpg=jpeg.
        const auto images = [](const QString &stem, const QString &fmt) {
            const QString kind = fmt == QLatin1String("png") ? "png" : "jpeg";
            // One arg call with three strings fills all the places in a single pass. Chained calls
            // would take the %1 inside the stem "50%1 off" for a place to fill and spoil that
            // row's expected names.
            return QStringList{QStringLiteral("%1_images/%1_001.%2=%3").arg(stem, fmt, kind),
                               QStringLiteral("%1_images/%1_002.%2=%3").arg(stem, fmt, kind)};
        };
        // save_as
        QTest::newRow("as: pdf filter, png name")
            << "save_as" << PDF_FILTER << "notes.png" << QStringList{"notes.pdf=pdf"};
        // The extension is matched without regard to case, and a name that already fits is kept as
        // typed.
        QTest::newRow("as: pdf filter, upper-case pdf name")
            << "save_as" << PDF_FILTER << "NOTES.PDF" << QStringList{"NOTES.PDF=pdf"};
        QTest::newRow("as: pdf filter, no extension")
            << "save_as" << PDF_FILTER << "notes" << QStringList{"notes.pdf=pdf"};
        // A trailing dot is not taken for an extension to be replaced: .pdf is added after it,
        // which gives two dots.
        QTest::newRow("as: pdf filter, trailing dot")
            << "save_as" << PDF_FILTER << "notes." << QStringList{"notes..pdf=pdf"};
        // In save_as a .pdf name beats an image filter: the result is a copy of the document under
        // the name as typed, and no image is written.
        QTest::newRow("as: png filter, pdf name")
            << "save_as" << PNG_FILTER << "copy.Pdf" << QStringList{"copy.Pdf=pdf"};
        QTest::newRow("as: png filter, png name")
            << "save_as" << PNG_FILTER << "book.png" << images("book", "png");
        QTest::newRow("as: png filter, jpg name")
            << "save_as" << PNG_FILTER << "book.jpg" << images("book", "png");
        QTest::newRow("as: png filter, jpeg name")
            << "save_as" << PNG_FILTER << "book.JPEG" << images("book", "png");
        // An extension that is neither PDF nor an image format is dropped from the stem, so
        // report.final gives the folder report_images and not report.final_images.
        QTest::newRow("as: png filter, other extension")
            << "save_as" << PNG_FILTER << "report.final" << images("report", "png");
        QTest::newRow("as: png filter, no extension")
            << "save_as" << PNG_FILTER << "scan" << images("scan", "png");
        QTest::newRow("as: jpeg filter, pdf name")
            << "save_as" << JPEG_FILTER << "copy.pdf" << QStringList{"copy.pdf=pdf"};
        // Under the JPEG filter a .png name still gives PNG, while the row above for a .jpg name
        // under the PNG filter gives PNG too. The two filters are not mirror images of each other
        // in save_as.
        QTest::newRow("as: jpeg filter, png name")
            << "save_as" << JPEG_FILTER << "book.png" << images("book", "png");
        // Numbered pages always end in .jpg, even when the chosen name ended in .jpeg.
        QTest::newRow("as: jpeg filter, jpeg name")
            << "save_as" << JPEG_FILTER << "book.jpeg" << images("book", "jpg");
        QTest::newRow("as: jpeg filter, other extension")
            << "save_as" << JPEG_FILTER << "report.final" << images("report", "jpg");
        QTest::newRow("as: jpeg filter, no extension")
            << "save_as" << JPEG_FILTER << "scan" << images("scan", "jpg");
        // With no filter reported, the name's extension decides alone: .PDF copies the document,
        // .png gives PNG, and anything else, as .tiff below, gives JPEG.
        QTest::newRow("as: no filter, pdf name") << "save_as"
                                                 << ""
                                                 << "x.PDF" << QStringList{"x.PDF=pdf"};
        QTest::newRow("as: no filter, png name") << "save_as"
                                                 << ""
                                                 << "x.png" << images("x", "png");
        QTest::newRow("as: no filter, other") << "save_as"
                                              << ""
                                              << "x.tiff" << images("x", "jpg");
        // This text has png only in small letters, so it counts as no PNG filter, and a name
        // without an extension then falls to JPEG.
        QTest::newRow("as: filter text is case-sensitive") << "save_as"
                                                           << "png image (*.png)"
                                                           << "x" << images("x", "jpg");
        QTest::newRow("as: percent signs in the name")
            << "save_as" << PNG_FILTER << "50%1 off.png" << images("50%1 off", "png");
        QTest::newRow("as: korean name")
            << "save_as" << JPEG_FILTER << "보고서.jpg" << images("보고서", "jpg");
        // save_images: the filter alone picks the format
        QTest::newRow("images: png filter, png name")
            << "save_images" << PNG_FILTER << "book.png" << images("book", "png");
        QTest::newRow("images: png filter, jpg name")
            << "save_images" << PNG_FILTER << "book.jpg" << images("book", "png");
        // Unlike save_as, a .pdf name does not turn this command into a copy: the extension is
        // dropped and the filter's format is written.
        QTest::newRow("images: png filter, pdf name")
            << "save_images" << PNG_FILTER << "book.pdf" << images("book", "png");
        QTest::newRow("images: png filter, no extension")
            << "save_images" << PNG_FILTER << "scan" << images("scan", "png");
        QTest::newRow("images: jpeg filter, png name")
            << "save_images" << JPEG_FILTER << "book.png" << images("book", "jpg");
        QTest::newRow("images: jpeg filter, jpeg name")
            << "save_images" << JPEG_FILTER << "book.jpeg" << images("book", "jpg");
        QTest::newRow("images: jpeg filter, pdf name")
            << "save_images" << JPEG_FILTER << "book.pdf" << images("book", "jpg");
        QTest::newRow("images: jpeg filter, no extension")
            << "save_images" << JPEG_FILTER << "scan" << images("scan", "jpg");
        // The name is not consulted even when no filter is reported, so .png still gives JPEG
        // here; the same input to save_as gives PNG.
        QTest::newRow("images: no filter, png name") << "save_images"
                                                     << ""
                                                     << "book.png" << images("book", "jpg");
    }
    void decision_table()
    {
        QFETCH(QString, action);
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        QFETCH(QStringList, written);
        WindowFixture f;
        // Two pages are the fewest that go into a numbered folder. With a single page the image
        // would be written to the chosen name itself, which one_page_goes_to_the_chosen_name
        // covers.
        const QString source = fixtures::write_numbered_pdf(f.path("doc.pdf"), 2, 100, 100);
        f.window->open_pdf(source);
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path(chosen));
        f.dialogs->selected_filters.push_back(filter);
        run(*f.window, action);

        QStringList actual;
        // Each file is paired with the format found in its bytes, so a PNG written under a .jpg
        // name cannot pass. The list is already sorted, and the rows list their entries in that
        // same order.
        for (const QString &file : files_under(f.dir.path()))
            actual << file + "=" + kind_of(f.path(file));
        QCOMPARE(actual, written);
        // Two pages always give two image entries, so a single entry can only be the PDF copy.
        const bool copy = written.size() == 1;
        if (copy) {
            // The part before the equals sign is the file's name. The copy must match the source
            // byte for byte, which a document saved anew by a PDF library would hardly do.
            QCOMPARE(fixtures::read_bytes(f.path(written[0].section('=', 0, 0))),
                     fixtures::read_bytes(source));
            // A copy is reported in the status bar alone. The image export below ends with an
            // information box that names the folder, hence the second kind there.
            QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
            QCOMPARE(status_of(f),
                     QStringLiteral("PDF 저장 완료: ") + written[0].section('=', 0, 0));
        } else {
            QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "information"}));
            const QString folder = QFileInfo(f.path(written[0])).absolutePath();
            QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("이미지 저장 완료"));
            QCOMPARE(f.dialogs->calls[1].text,
                     QStringLiteral("총 2개 페이지를 이미지로 저장했습니다.\n\n") + folder);
        }
        // The window still shows the file it opened.
        QCOMPARE(*f.window->file_path, source);
        QCOMPARE(f.window->windowTitle(), QStringLiteral("doc.pdf — VelunorPDF"));
    }

    // One page goes to the chosen name itself; the encoder follows that name's extension and
    // the quality is asked for only when the format is jpg.
    void one_page_goes_to_the_chosen_name_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("quality"); // 0 for png

        QTest::newRow("as: png, no extension") << "save_as" << PNG_FILTER << "scan"
                                               << "scan.png"
                                               << "png" << 0;
        // Quality 92 goes with the jpg format. The rows that reach a JPEG file through the PNG
        // filter expect 75, the encoder's default, because no quality was asked for.
        QTest::newRow("as: jpeg, no extension") << "save_as" << JPEG_FILTER << "scan"
                                                << "scan.jpg"
                                                << "jpeg" << 92;
        // For one page a known image extension in the name is kept and rules the encoder, whatever
        // the filter says. With several pages the same choice gives PNG files, as decision_table
        // shows.
        QTest::newRow("as: png format, jpg name") << "save_as" << PNG_FILTER << "scan.jpg"
                                                  << "scan.jpg"
                                                  << "jpeg" << 75;
        QTest::newRow("images: png format, jpeg name") << "save_images" << PNG_FILTER << "scan.jpeg"
                                                       << "scan.jpeg"
                                                       << "jpeg" << 75;
        QTest::newRow("images: jpg format, png name") << "save_images" << JPEG_FILTER << "scan.png"
                                                      << "scan.png"
                                                      << "png" << 0;
        QTest::newRow("images: jpg, upper-case name kept")
            << "save_images" << JPEG_FILTER << "Scan.JPG"
            << "Scan.JPG"
            << "jpeg" << 92;
        // An extension that is no image format is replaced, not added to: scan.v1 becomes scan.jpg
        // and not scan.v1.jpg.
        QTest::newRow("images: jpg, other extension") << "save_images" << JPEG_FILTER << "scan.v1"
                                                      << "scan.jpg"
                                                      << "jpeg" << 92;
    }
    void one_page_goes_to_the_chosen_name()
    {
        QFETCH(QString, action);
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, kind);
        QFETCH(int, quality);
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(f.path("doc.pdf"), {{300, 400, {"한 쪽"}, 0}}));
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path(chosen));
        f.dialogs->selected_filters.push_back(filter);
        run(*f.window, action);

        // The chosen name is the only new file, so no scan_images folder was filled for a lone
        // page.
        QCOMPARE(files_under(f.dir.path()), QStringList{written});
        QCOMPARE(kind_of(f.path(written)), kind);
        // The page is 300 x 400 points and the export scale is 2.2 pixels a point, which gives 660
        // x 880.
        QCOMPARE(QImage(f.path(written)).size(), QSize(660, 880));
        // PNG rows carry 0 and skip this, as they have no quantizer and quantizer_at would divide
        // by zero. Reading the table back proves the quality used: 3 stands for 92 and 8 for 75.
        if (quality)
            QCOMPARE(luma_dc_quantizer(fixtures::read_bytes(f.path(written))),
                     quantizer_at(quality));
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"}); // no box
        QCOMPARE(status_of(f), QStringLiteral("이미지 저장 완료: ") + written);
    }

    void pages_go_to_a_numbered_folder_at_158_dpi()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(
            f.path("doc.pdf"),
            {{300, 400, {"one"}, 0}, {612, 792, {"two"}, 0}, {200, 100, {"three"}, 90}}));
        // From an earlier export: a page file to be replaced and a file of the user's.
        fixtures::write_bytes(f.path("book_images/book_002.png"), "old");
        fixtures::write_bytes(f.path("book_images/notes.txt"), "mine");
        // Rotation and zoom of the view play no part.
        f.window->set_zoom(2.5);

        // Both formats go to the same folder in turn. The second export must leave the first one's
        // files alone, as the full list after the loop shows.
        for (const QString &fmt : {QStringLiteral("png"), QStringLiteral("jpg")}) {
            // Cleared in each round, so that index 1 is this round's information box.
            f.dialogs->calls.clear();
            f.dialogs->file_names.push_back(f.path("book." + fmt));
            f.dialogs->selected_filters.push_back(fmt == "png" ? PNG_FILTER : JPEG_FILTER);
            f.window->save_images();
            QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "information"}));
            QCOMPARE(f.dialogs->calls[1].text,
                     "총 3개 페이지를 이미지로 저장했습니다.\n\n" + f.path("book_images"));
            // With several pages the chosen name only supplies the stem; no file of that name may
            // appear.
            QVERIFY(!QFileInfo::exists(f.path("book." + fmt)));
            // A page's own /Rotate turns its image; 612 x 792 points give 1346.4 x 1742.4.
            const QList<QSize> sizes{{660, 880}, {1347, 1743}, {220, 440}};
            for (int i = 0; i < 3; ++i) {
                const QString file =
                    f.path(QStringLiteral("book_images/book_00%1.%2").arg(i + 1).arg(fmt));
                QCOMPARE(kind_of(file),
                         fmt == "png" ? QStringLiteral("png") : QStringLiteral("jpeg"));
                // Fractions of a pixel are rounded up: 1346.4 becomes 1347 where rounding to
                // nearest would give 1346. The third page is 200 x 100 points turned by 90
                // degrees, so 100 x 200, and gives 220 x 440. For page 2 in PNG this also proves
                // that the earlier file was replaced.
                QCOMPARE(QImage(file).size(), sizes[i]);
            }
        }
        // Six page files and the user's note are all there is: no temporary, and nothing beside
        // the folder.
        QCOMPARE(files_under(f.dir.path()),
                 (QStringList{"book_images/book_001.jpg", "book_images/book_001.png",
                              "book_images/book_002.jpg", "book_images/book_002.png",
                              "book_images/book_003.jpg", "book_images/book_003.png",
                              "book_images/notes.txt"}));
        QCOMPARE(fixtures::read_bytes(f.path("book_images/notes.txt")), QByteArray("mine"));
    }

    void numbers_grow_past_three_digits()
    {
        WindowFixture f;
        // Tiny pages keep a thousand renders at the real scale cheap.
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 1000, 4, 4));
        f.dialogs->file_names.push_back(f.path("book.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        f.window->save_images();

        QStringList expected;
        // The width of 3 is a minimum, so 1 gives 001 and 1000 keeps its four digits.
        for (int n = 1; n <= 1000; ++n)
            expected << QStringLiteral("book_images/book_%1.png").arg(n, 3, 10, QLatin1Char('0'));
        // Counting order is not string order: book_1000.png sorts between book_100.png and
        // book_101.png, because the dot comes before the digits.
        expected.sort();
        const QStringList actual = files_under(f.dir.path());
        QCOMPARE(actual, expected);
        QVERIFY(actual.contains("book_images/book_009.png"));
        QVERIFY(actual.contains("book_images/book_999.png"));
        QVERIFY(actual.contains("book_images/book_1000.png"));
        QCOMPARE(f.dialogs->calls.last().text,
                 "총 1000개 페이지를 이미지로 저장했습니다.\n\n" + f.path("book_images"));
    }

    // The copy is made of a file that needs a password, with a mode and times that a newly written
    // file would not have by chance, so whatever matches must have been carried over.
    void copy_of_protected_file_is_byte_exact_with_mode_and_times()
    {
        WindowFixture f;
        // The first password opens the document and the second is the owner's. Both are set, so
        // the copy has real encryption to lose.
        const QString source = fixtures::write_encrypted_pdf(
            f.path("doc.pdf"), {{300, 400, {"비밀"}, 0}, {300, 400, {"two"}, 0}},
            {QStringLiteral("pw"), QStringLiteral("owner")});
        const QByteArray name = QFile::encodeName(source);
        // Mode 0604 gives others a right the group lacks, which a usual umask does not produce for
        // a new file.
        QCOMPARE(::chmod(name.constData(), 0604), 0);
        // An access time ahead of now, so that reading the file does not move it. Set before the
        // file is opened: a time changed afterwards makes it another version of the file.
        const timespec times[2] = {{time(nullptr) + 86400, 123456789}, {1262304000, 987654321}};
        // The array holds the access time first and the modification time second. Both have odd
        // nanoseconds, so a copy that kept whole seconds only would fail below.
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        f.dialogs->passwords.push_back(QStringLiteral("pw"));
        f.window->open_pdf(source);
        // Makes sure the queued password opened the document; otherwise save_as would only show
        // its no-document box.
        QVERIFY(f.window->document);

        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path("kopie"));
        f.dialogs->selected_filters.push_back(PDF_FILTER);
        f.window->save_as();

        QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
        const QString copy = f.path("kopie.pdf");
        // Equal bytes mean the encrypted file itself was copied, not the decrypted content the
        // window works with.
        QCOMPARE(fixtures::read_bytes(copy), fixtures::read_bytes(source));
        const struct stat from = stat_of(source);
        const struct stat to = stat_of(copy);
        // The mask keeps the permission bits and the three special bits and drops the file type,
        // which st_mode also holds.
        QCOMPARE(to.st_mode & 07777, 0604u);
        QCOMPARE(to.st_mtim.tv_sec, times[1].tv_sec);
        QCOMPARE(to.st_mtim.tv_nsec, times[1].tv_nsec);
        QCOMPARE(to.st_atim.tv_sec, times[0].tv_sec);
        QCOMPARE(to.st_atim.tv_nsec, times[0].tv_nsec);
        // The source must come through with its own mode and modification time untouched.
        QCOMPARE(from.st_mode & 07777, 0604u);
        QCOMPARE(from.st_mtim.tv_nsec, times[1].tv_nsec);
        // The copy is opened from disk without a password to show that it still asks for one.
        QVERIFY(pdf::Document::open(QFile::encodeName(copy).toStdString()).needs_password());
        QCOMPARE(status_of(f), QStringLiteral("PDF 저장 완료: kopie.pdf"));
        QCOMPARE(files_under(f.dir.path()), QStringList{"kopie.pdf"});
    }

    // Neither the copy nor a one-page image is written over the open file, however it is named.
    void writing_onto_the_open_file_is_refused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("link"); // "", "symbolic", "hard" or "folder"
        QTest::newRow("copy: same name") << PDF_FILTER << "doc.pdf"
                                         << "";
        // The chosen name differs from the open file's, and only the extension fix turns doc.png
        // into doc.pdf. The check must therefore look at the final name.
        QTest::newRow("copy: same after the extension fix") << PDF_FILTER << "doc.png"
                                                            << "";
        QTest::newRow("copy: symbolic link") << PDF_FILTER << "link.pdf"
                                             << "symbolic";
        QTest::newRow("copy: hard link") << PDF_FILTER << "link.pdf"
                                         << "hard";
        // The path runs through a link to the folder itself, so alias/doc.pdf and doc.pdf are
        // different strings for the same file. Comparing paths as text would miss it.
        QTest::newRow("copy: through a linked folder") << PDF_FILTER << "alias/doc.pdf"
                                                       << "folder";
        QTest::newRow("image: symbolic link") << PNG_FILTER << "link.png"
                                              << "symbolic";
        QTest::newRow("image: hard link") << JPEG_FILTER << "link.jpg"
                                          << "hard";
    }
    void writing_onto_the_open_file_is_refused()
    {
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        QFETCH(QString, link);
        WindowFixture f;
        // One page, so that an image goes to the chosen name itself.
        const QString source = fixtures::write_numbered_pdf(f.path("doc.pdf"), 1, 100, 100);
        const QByteArray native = QFile::encodeName(source);
        // Links are made before the document is opened and before the snapshot, so they belong to
        // the state that must be found unchanged afterwards.
        if (link == "symbolic")
            QCOMPARE(::symlink(native.constData(), QFile::encodeName(f.path(chosen)).constData()),
                     0);
        else if (link == "hard")
            QCOMPARE(::link(native.constData(), QFile::encodeName(f.path(chosen)).constData()), 0);
        else if (link == "folder")
            QCOMPARE(::symlink(QFile::encodeName(f.dir.path()).constData(),
                               QFile::encodeName(f.path("alias")).constData()),
                     0);
        f.window->open_pdf(source);
        const QByteArray before = fixtures::read_bytes(source);
        // The inode is kept as well as the bytes: replacing the file with an identical copy would
        // leave the bytes equal but change the inode.
        const ino_t inode = stat_of(source).st_ino;
        const QStringList files = fixtures::snapshot(f.dir.path());
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path(chosen));
        f.dialogs->selected_filters.push_back(filter);
        f.window->save_as();

        // The target exists, and for doc.png its name was changed by the extension fix, a case
        // that otherwise leads to an overwrite question. The refusal has to come before that
        // question.
        QCOMPARE(f.dialogs->kinds(), QStringList({"save", "critical"})); // no question either
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("저장 실패"));
        QVERIFY(f.dialogs->calls[1].text.contains(QStringLiteral("원본과 같은 파일")));
        QCOMPARE(fixtures::read_bytes(source), before);
        QCOMPARE(stat_of(source).st_ino, inode);
        QCOMPARE(fixtures::snapshot(f.dir.path()), files);
        QCOMPARE(status_of(f), QString());
    }

    // A write that fails part-way (here: the disk fills up) reports the failure and leaves the
    // file that was there before as it was, with no temporary left behind.
    void failed_write_keeps_what_was_there_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QStringList>("new_files");
        QTest::addColumn<bool>("full_disk"); // else the folder's name is taken by a file

        // The last column chooses how the write fails: true runs the command under a size limit,
        // false relies on a file standing where the folder should be.
        QTest::newRow("pdf copy") << "save_as" << PDF_FILTER << "copy.pdf"
                                  << "copy.pdf" << QStringList() << true;
        QTest::newRow("png page") << "save_images" << PNG_FILTER << "scan.png"
                                  << "scan.png" << QStringList() << true;
        QTest::newRow("jpeg page") << "save_images" << JPEG_FILTER << "scan.jpg"
                                   << "scan.jpg" << QStringList() << true;
        // Page 1 is tiny and fits; page 2 does not. What was written before stays.
        QTest::newRow("second page of two")
            << "save_as" << PNG_FILTER << "book.png"
            << "book_images/book_002.png" << QStringList{"book_images/book_001.png"} << true;
        // The name needed for the folder belongs to a plain file here, so the export fails before
        // any page is written, and that file must survive.
        QTest::newRow("folder name taken by a file") << "save_images" << PNG_FILTER << "book.png"
                                                     << "book_images" << QStringList() << false;
    }
    void failed_write_keeps_what_was_there()
    {
        QFETCH(QString, action);
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(QStringList, new_files);
        QFETCH(bool, full_disk);
        WindowFixture f;
        // Both rows whose existing path starts with book need the numbered folder, and that is
        // used only for more than one page.
        const bool two_pages = existing.startsWith("book");
        std::vector<fixtures::Page> pages{{612, 792, {"a full page of text"}, 0}};
        // The small page goes in front: at 22 x 22 pixels its image stays under the limit, so page
        // 1 is written and page 2 is the one that fails.
        if (two_pages)
            pages.insert(pages.begin(), fixtures::Page{10, 10, {}, 0});
        const QString source = fixtures::write_pdf(f.path("doc.pdf"), pages);
        f.window->open_pdf(source);
        const QByteArray old = "what was there before";
        fixtures::write_bytes(f.path(existing), old);
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path(chosen));
        f.dialogs->selected_filters.push_back(filter);
        {
            // The copy's limit is half the source's size, because a small PDF might fit into 4000
            // bytes and not fail at all. For images 4000 bytes lie between the tiny page's file
            // and a full page of text.
            const qint64 limit =
                action == "save_as" && filter == PDF_FILTER ? QFileInfo(source).size() / 2 : 4000;
            // The optional leaves the row without a full disk unlimited. It is destroyed at the
            // end of the block, so the limit covers the command and not the checks that follow.
            std::optional<FileSizeLimit> full;
            if (full_disk)
                full.emplace(static_cast<rlim_t>(limit));
            run(*f.window, action);
        }

        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, action == "save_as"
                                                ? QStringLiteral("저장 실패")
                                                : QStringLiteral("이미지 저장 실패"));
        // The message must begin with a path in the test's folder, so the user learns which file
        // failed and not just that one did.
        QVERIFY2(f.dialogs->calls[1].text.startsWith(f.dir.path()), // names the failing file
                 qPrintable(f.dialogs->calls[1].text));
        // The old content is still whole after the failure, so the new bytes cannot have been
        // written straight over it.
        QCOMPARE(fixtures::read_bytes(f.path(existing)), old);
        // What may be there is the old file and the pages finished before the failure; a temporary
        // left behind would make the list longer.
        QStringList expected = new_files;
        expected << existing;
        expected.sort();
        QCOMPARE(files_under(f.dir.path()), expected);
        for (const QString &file : new_files)
            QCOMPARE(kind_of(f.path(file)), QStringLiteral("png"));
        QCOMPARE(status_of(f), QString());
    }

    // The dialog asked about the name as chosen; another name made by the extension fix is
    // replaced only after asking.
    void extension_fix_asks_before_replacing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answer");

        QTest::newRow("copy, declined") << "save_as" << PDF_FILTER << "notes.png"
                                        << "notes.pdf" << true << false;
        QTest::newRow("copy, accepted") << "save_as" << PDF_FILTER << "notes.png"
                                        << "notes.pdf" << true << true;
        // When the name is used as chosen, the file dialog has already asked about replacing it,
        // so a second question would be one too many.
        QTest::newRow("copy, name as chosen") << "save_as" << PDF_FILTER << "notes.pdf"
                                              << "notes.pdf" << false << false;
        QTest::newRow("image, declined") << "save_images" << JPEG_FILTER << "scan"
                                         << "scan.jpg" << true << false;
        QTest::newRow("image, accepted") << "save_images" << JPEG_FILTER << "scan"
                                         << "scan.jpg" << true << true;
        QTest::newRow("image, name as chosen") << "save_images" << JPEG_FILTER << "scan.jpg"
                                               << "scan.jpg" << false << false;
    }
    void extension_fix_asks_before_replacing()
    {
        QFETCH(QString, action);
        QFETCH(QString, filter);
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        QFETCH(bool, asked);
        QFETCH(bool, answer);
        WindowFixture f;
        const QString source = fixtures::write_pdf(f.path("doc.pdf"), {{300, 400, {"x"}, 0}});
        f.window->open_pdf(source);
        const QByteArray old = "someone else's file";
        fixtures::write_bytes(f.path(target), old);
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path(chosen));
        f.dialogs->selected_filters.push_back(filter);
        // The answer is queued for each row, also where no question is expected; there the list of
        // kinds proves that nothing asked for it.
        f.dialogs->questions.push_back(answer);
        run(*f.window, action);

        QCOMPARE(f.dialogs->kinds(),
                 asked ? QStringList({"save", "question"}) : QStringList{"save"});
        if (asked) {
            QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("덮어쓰기 확인"));
            QCOMPARE(f.dialogs->calls[1].text,
                     target + QStringLiteral(" 파일이 이미 있습니다.\n바꾸시겠습니까?"));
        }
        // The file is replaced when no question was needed or when it was answered yes. Of the six
        // rows only the two declined ones give false.
        const bool replaced = !asked || answer;
        // Both sides are booleans, so this checks the two directions at once: declined must leave
        // the old bytes, and otherwise they must be gone.
        QCOMPARE(fixtures::read_bytes(f.path(target)) == old, !replaced);
        // Nothing may appear under the name as first chosen, such as notes.png or scan, whichever
        // way the question was answered.
        QCOMPARE(files_under(f.dir.path()), QStringList{target});
        QCOMPARE(status_of(f).isEmpty(), !replaced);
    }

    void cancelling_a_long_export_keeps_the_pages_written()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 6, 100, 100));
        // No delay, so that the progress dialog shows even for an export of six small pages.
        f.window->progress_delay_ms = 0;
        f.dialogs->file_names.push_back(f.path("book.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        // The user presses the progress dialog's cancel button once it shows a page written.
        int shown_at = -1;
        // save_images does not return until the export is over, so the press has to come from
        // inside it: the timer fires whenever the export lets events run.
        QTimer presser;
        presser.setInterval(0);
        connect(&presser, &QTimer::timeout, this, [&] {
            // The dialog does not exist at first, and a value of 0 means no page is done. The
            // timer simply tries again until at least one page can be kept.
            auto *progress = f.window->findChild<QProgressDialog *>();
            if (!progress || !progress->isVisible() || progress->value() < 1)
                return;
            // Read before the click, because cancelling resets a QProgressDialog and its value
            // with it.
            shown_at = progress->value();
            QCOMPARE(progress->maximum(), 6);
            QCOMPARE(progress->windowModality(), Qt::WindowModal);
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
            presser.stop();
        });
        presser.start();
        f.window->save_images();
        // Stops the timer also when it never found the dialog, so it cannot fire during the
        // checks.
        presser.stop();

        // If the button was never pressed, shown_at is still -1. Without this check the fault
        // would show only as a puzzling difference in the file list.
        QVERIFY(shown_at >= 1);
        QStringList expected;
        // The progress value counts pages already on disk: pressed at 2, the folder holds exactly
        // book_001.png and book_002.png, and no half-written third page.
        for (int n = 1; n <= shown_at; ++n)
            expected << QStringLiteral("book_images/book_00%1.png").arg(n);
        QCOMPARE(files_under(f.dir.path()), expected);
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"}); // no success box
        QCOMPARE(status_of(f), QStringLiteral("이미지 저장이 취소되었습니다."));
        // The dialog must be gone when the command returns; one left as a child of the window
        // would also be found by a later search like the one above.
        QVERIFY(!f.window->findChild<QProgressDialog *>());
    }

    void a_document_without_pages_writes_nothing()
    {
        WindowFixture f;
        f.window->open_pdf(fixtures::write_pdf(f.path("empty.pdf"), {}));
        f.dialogs->file_names.push_back(f.path("book.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        f.window->save_images();
        // Nothing to act on: an information box, as for no document open.
        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "information"}));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("이미지 저장"));
        QCOMPARE(f.dialogs->calls[1].text, QStringLiteral("저장할 페이지가 없습니다."));
        // The source is listed because files_under skips doc.pdf by default and this document has
        // another name.
        QCOMPARE(files_under(f.dir.path()), QStringList{"empty.pdf"});
    }

    // Pages go into the "{stem}_images" folder only when nobody else could have planted names
    // there, and no numbered name is ever written through a link: a planted one is replaced.
    void image_folder_is_checked_and_links_are_replaced_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("folder");  // "own", "foreign" (uid 65534) or "link"
        QTest::addColumn<int>("mode");        // of the folder (of the linked one for "link")
        QTest::addColumn<QString>("planted"); // other_003.png leads there; "" plants nothing
        QTest::addColumn<QString>("refusal"); // part of the box's text; "" when written

        QTest::newRow("own folder, link planted at a numbered name")
            << "save_images"
            << "own" << 0755 << "precious.txt"
            << "";
        // The link's target does not exist. Writing through the link would create missing.txt,
        // which is checked for after the export.
        QTest::newRow("own folder, link planted to nowhere") << "save_images"
                                                             << "own" << 0755 << "missing.txt"
                                                             << "";
        // Mode 0777 alone is no reason to refuse: the folder must belong to another user and be
        // writable by others as well. The planted link is still replaced, not followed.
        QTest::newRow("own folder writable by all, link planted") << "save_images"
                                                                  << "own" << 0777 << "precious.txt"
                                                                  << "";
        QTest::newRow("another user's folder, writable by no one else")
            << "save_images"
            << "foreign" << 0755 << "precious.txt"
            << "";
        QTest::newRow("another user's folder, writable by all")
            << "save_images"
            << "foreign" << 0777 << "precious.txt"
            << "다른 사용자의 폴더이고 다른 사용자도 쓸 수 있으므로";
        // Write permission for the group is enough to refuse another user's folder; it need not be
        // open to everyone.
        QTest::newRow("another user's folder, writable by the group") << "save_images"
                                                                      << "foreign" << 0775 << ""
                                                                      << "다른 사용자의 폴더이고";
        QTest::newRow("save as: another user's folder, writable by all")
            << "save_as"
            << "foreign" << 0777 << "precious.txt"
            << "다른 사용자의 폴더이고";
        // A link in the folder's place is refused even though it leads to a folder of the user's
        // own with mode 0755.
        QTest::newRow("the folder is a link") << "save_images"
                                              << "link" << 0755 << ""
                                              << "심볼릭 링크이므로";
        QTest::newRow("save as: the folder is a link") << "save_as"
                                                       << "link" << 0755 << "precious.txt"
                                                       << "심볼릭 링크이므로";
    }
    void image_folder_is_checked_and_links_are_replaced()
    {
        QFETCH(QString, action);
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(QString, planted);
        QFETCH(QString, refusal);
        // Only root may give a folder to another user, so without root these rows are skipped and
        // not counted as failures.
        if (folder == "foreign" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        WindowFixture f;
        const QString source = fixtures::write_numbered_pdf(f.path("doc.pdf"), 11, 20, 20);
        f.window->open_pdf(source);
        const QString images = f.path("other_images");
        // For the link rows the real folder stands elsewhere, and other_images is made as a link
        // to it further down. In the other rows both names mean the same folder.
        const QString real = folder == "link" ? f.path("elsewhere") : images;
        QVERIFY(QDir().mkdir(real));
        // The mode is set separately because mkdir is subject to the umask: under 022 a folder
        // meant to be 0777 would come out as 0755.
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
        if (folder == "foreign")
            QCOMPARE(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
        if (folder == "link")
            QVERIFY(QFile::link(real, images));
        fixtures::write_bytes(f.path("precious.txt"), "the user's own words");
        // The link is planted at page 3 of 11, so pages are written both before and after it is
        // met.
        const QString numbered = QDir(real).filePath("other_003.png");
        if (!planted.isEmpty())
            QVERIFY(QFile::link(f.path(planted), numbered));
        // Taken once everything is planted, so that a refused export can be compared with the full
        // starting state.
        const QStringList before = fixtures::snapshot(f.dir.path());
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path("other.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        run(*f.window, action);

        // Sentinels are as they were whatever happened.
        QCOMPARE(fixtures::read_bytes(f.path("precious.txt")), QByteArray("the user's own words"));
        QVERIFY(!QFileInfo::exists(f.path("missing.txt")));
        if (!refusal.isEmpty()) {
            QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "critical"}));
            QCOMPARE(f.dialogs->calls[1].title, action == "save_as"
                                                    ? QStringLiteral("저장 실패")
                                                    : QStringLiteral("이미지 저장 실패"));
            const QString text = f.dialogs->calls[1].text;
            // The message names other_images itself and not the folder a link leads to, since that
            // is the path the user can recognise.
            QVERIFY2(text.startsWith(images + ": ") && text.contains(refusal), qPrintable(text));
            QCOMPARE(fixtures::snapshot(f.dir.path()), before); // nothing written anywhere
            return;
        }
        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "information"}));
        QCOMPARE(f.dialogs->calls[1].text,
                 QStringLiteral("총 11개 페이지를 이미지로 저장했습니다.\n\n") + images);
        QStringList expected;
        for (int n = 1; n <= 11; ++n) {
            const QString name = QStringLiteral("other_%1.png").arg(n, 3, 10, QLatin1Char('0'));
            expected << name;
            const QFileInfo file(QDir(images).filePath(name));
            // A planted link must have become a regular file. Reading the image alone would not
            // show this, because reading follows links.
            QVERIFY2(!file.isSymLink(), qPrintable(name));
            QCOMPARE(kind_of(file.filePath()), QStringLiteral("png"));
        }
        // Hidden and system entries are included, so a leftover temporary or dangling link would
        // show. With three digits the default order by name is the order of the numbers.
        QCOMPARE(QDir(images).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot),
                 expected);
    }

    // A failure part-way keeps its box and says how many pages are on disk, and where.
    void a_failed_export_says_how_far_it_got_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("small_pages"); // that many tiny pages first, then full ones
        QTest::addColumn<int>("count");
        // With no small pages the very first page fails, and the message must still give the
        // count, as 0 of 3.
        QTest::newRow("first page") << "save_images" << 0 << 3;
        QTest::newRow("third page of five") << "save_images" << 2 << 5;
        QTest::newRow("save as: last page") << "save_as" << 3 << 4;
    }
    void a_failed_export_says_how_far_it_got()
    {
        QFETCH(QString, action);
        QFETCH(int, small_pages);
        QFETCH(int, count);
        WindowFixture f;
        std::vector<fixtures::Page> pages(small_pages, fixtures::Page{10, 10, {}, 0});
        // resize only adds what is missing: with 2 small pages and a count of 5, pages 1 and 2 are
        // tiny and 3 to 5 are full, so page 3 fails.
        pages.resize(count, fixtures::Page{612, 792, {"a full page of text"}, 0});
        f.window->open_pdf(fixtures::write_pdf(f.path("doc.pdf"), pages));
        // From an earlier export: the failing page's file and a file of the user's.
        const QString failing =
            QStringLiteral("book_images/book_%1.png").arg(small_pages + 1, 3, 10, QChar('0'));
        fixtures::write_bytes(f.path(failing), "an earlier export");
        fixtures::write_bytes(f.path("book_images/notes.txt"), "mine");
        f.dialogs->calls.clear();
        f.dialogs->file_names.push_back(f.path("book.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        {
            // The limit lives for this block only and starts after the earlier files are written.
            // 4000 bytes let the 10 x 10 point pages through and stop a full page.
            const FileSizeLimit full(4000);
            run(*f.window, action);
        }

        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, action == "save_as"
                                                ? QStringLiteral("저장 실패")
                                                : QStringLiteral("이미지 저장 실패"));
        const QString text = f.dialogs->calls[1].text;
        const QString folder = f.path("book_images");
        QVERIFY2(text.startsWith(f.path(failing) + ": "), qPrintable(text));
        // After the cause come the total, the pages written and the folder, here 5, 2 and
        // book_images for the second row. The folder is filled in last, so a percent sign in its
        // path is not taken for a place to fill.
        QVERIFY2(
            text.endsWith(QStringLiteral("\n\n%1개 페이지 중 %2개를 이미지로 저장했습니다.\n\n%3")
                              .arg(count)
                              .arg(small_pages)
                              .arg(folder)),
            qPrintable(text));
        QStringList expected{failing, "book_images/notes.txt"};
        for (int n = 1; n <= small_pages; ++n) {
            const QString page = QStringLiteral("book_images/book_00%1.png").arg(n);
            expected << page;
            QCOMPARE(kind_of(f.path(page)), QStringLiteral("png"));
        }
        expected.sort();
        QCOMPARE(files_under(f.dir.path()), expected);
        // The page that failed had a file from an earlier export. It stays as it was, and the
        // message does not count it among the pages written.
        QCOMPARE(fixtures::read_bytes(f.path(failing)), QByteArray("an earlier export"));
        QCOMPARE(fixtures::read_bytes(f.path("book_images/notes.txt")), QByteArray("mine"));
        QCOMPARE(status_of(f), QString());
    }

    // One writer, one link policy: a name the user chose is written where its link leads (and
    // the link stays); a name the program makes up replaces the link and leaves its target.
    // A replaced file keeps its bits, a new one gets the umask's.
    void writer_link_policy_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("name");    // written; real.txt ("old", 0640) is beside it
        QTest::addColumn<QString>("link_to"); // name is a link there; "" for none
        QTest::addColumn<QString>("written"); // the file that gets the new bytes
        QTest::addColumn<bool>("keeps_mode"); // 0640, else the umask's bits

        QTest::newRow("chosen: link to a file") << true << "link.txt"
                                                << "real.txt"
                                                << "real.txt" << true;
        // With nothing at the link's end, the link itself is replaced by the new file. The target
        // is not created, and there is no old mode to keep.
        QTest::newRow("chosen: link to nowhere") << true << "link.txt"
                                                 << "missing.txt"
                                                 << "link.txt" << false;
        // The whole chain is followed: link.txt leads to hop.txt and that to real.txt, which gets
        // the bytes while both links stay.
        QTest::newRow("chosen: link to a link to a file") << true << "link.txt"
                                                          << "hop.txt"
                                                          << "real.txt" << true;
        QTest::newRow("chosen: a file") << true << "real.txt"
                                        << ""
                                        << "real.txt" << true;
        QTest::newRow("chosen: a new name") << true << "fresh.txt"
                                            << ""
                                            << "fresh.txt" << false;
        // The replaced thing is the link, so the new file takes the umask's bits and not the 0640
        // of the file it pointed to.
        QTest::newRow("made up: link to a file") << false << "link.txt"
                                                 << "real.txt"
                                                 << "link.txt" << false;
        QTest::newRow("made up: link to nowhere") << false << "link.txt"
                                                  << "missing.txt"
                                                  << "link.txt" << false;
        QTest::newRow("made up: a file") << false << "real.txt"
                                         << ""
                                         << "real.txt" << true;
        QTest::newRow("made up: a new name") << false << "fresh.txt"
                                             << ""
                                             << "fresh.txt" << false;
    }
    void writer_link_policy()
    {
        QFETCH(bool, chosen);
        QFETCH(QString, name);
        QFETCH(QString, link_to);
        QFETCH(QString, written);
        QFETCH(bool, keeps_mode);
        QTemporaryDir dir;
        const auto native = [&](const QString &n) { return QFile::encodeName(dir.filePath(n)); };
        fixtures::write_bytes(dir.filePath("real.txt"), "old");
        // 0640 differs from the 0644 a new file gets under the common umask 022, so a kept mode
        // can be told from a fresh one.
        QCOMPARE(::chmod(native("real.txt").constData(), 0640), 0);
        // The target is a relative name, which is resolved from the link's own folder. hop.txt is
        // there in every row, though just one row goes through it.
        QCOMPARE(::symlink("real.txt", native("hop.txt").constData()), 0);
        if (!link_to.isEmpty())
            QCOMPARE(::symlink(QFile::encodeName(link_to).constData(), native(name).constData()),
                     0);
        // The two ways into the writer: chosen resolves the user's path to a folder and a final
        // name, while Folder::open takes the folder and writes the given name in it without
        // following a link there.
        const auto write = [&](const safe_write::Fill &fill) {
            if (chosen) {
                const safe_write::Chosen out = safe_write::chosen(dir.filePath(name));
                out.folder.write(out.name, fill);
            } else {
                safe_write::Folder::open(dir.path()).write(name, fill);
            }
        };

        // A writer that fails part-way changes nothing and leaves no temporary.
        const QStringList before = fixtures::snapshot(dir.path());
        // The fill writes some bytes before it throws, so a temporary has content by then. The
        // exception must come out with its own type, and the snapshot after it must equal the one
        // before.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, write([](int fd) {
                                     safe_write::write_all(fd, "half");
                                     throw std::runtime_error("page failed");
                                 }));
        QCOMPARE(fixtures::snapshot(dir.path()), before);

        write([](int fd) { safe_write::write_all(fd, "new"); });
        QCOMPARE(fixtures::read_bytes(dir.filePath(written)), QByteArray("new"));
        QVERIFY(!QFileInfo(dir.filePath(written)).isSymLink());
        // The umask can only be read by setting it, so a value is set for a moment and the old one
        // put back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // A new file starts from 0666 less the umask's bits; with 022 that is 0644.
        QCOMPARE(stat_of(dir.filePath(written)).st_mode & 07777,
                 keeps_mode ? 0640u : 0666u & ~mask);
        if (written != "real.txt")
            QCOMPARE(fixtures::read_bytes(dir.filePath("real.txt")), QByteArray("old"));
        // The name is still a link exactly when the bytes went to another file. Where the two are
        // equal, the name holds the new file itself.
        QCOMPARE(QFileInfo(dir.filePath(name)).isSymLink(), written != name);
        QVERIFY(!QFileInfo::exists(dir.filePath("missing.txt")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".part"),
                 QStringList());
    }

    void writer_refuses_what_it_may_not_write_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("named"); // the path the message starts with
        QTest::newRow("a folder") << "folder"
                                  << "folder";
        // The message must name the missing folder and not the file inside it, since the folder is
        // what has to be put right.
        QTest::newRow("a missing folder") << "nowhere/x.png"
                                          << "nowhere";
        QTest::newRow("a pipe") << "pipe"
                                << "pipe";
        QTest::newRow("a read-only file") << "read-only.png"
                                          << "read-only.png";
    }
    void writer_refuses_what_it_may_not_write()
    {
        QFETCH(QString, destination);
        QFETCH(QString, named);
        // Root is not bound by the file's permission bits, so the refusal this row waits for would
        // not come.
        if (destination == "read-only.png" && ::geteuid() == 0)
            QSKIP("root may write any file");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        fixtures::write_bytes(dir.filePath("read-only.png"), "keep");
        // The folder stays writable, so a rename could replace this file in spite of its mode. The
        // refusal therefore has to come from looking at the file itself.
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath("read-only.png")).constData(), 0444), 0);
        const QStringList before = fixtures::snapshot(dir.path());
        // Shows whether the fill was ever called. A refusal must come first, before any content is
        // produced for a destination that cannot take it.
        bool filled = false;
        // The refusal may come from resolving the path or from the write, so both stand in the
        // try. Only safe_write::Error is caught; any other exception fails the test.
        try {
            const safe_write::Chosen out = safe_write::chosen(dir.filePath(destination));
            out.folder.write(out.name, [&](int fd) {
                filled = true;
                safe_write::write_all(fd, "x");
            });
            QFAIL("not refused");
        } catch (const safe_write::Error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(dir.filePath(named) + ": "), e.what());
        }
        QVERIFY(!filled);
        QCOMPARE(fixtures::snapshot(dir.path()), before);
    }
};

// Supplies main with the application object that widgets need, then runs the slots of SaveTest.
// The moc file is included after it because a class with Q_OBJECT declared in a .cpp file needs
// its generated code in that same file.
QTEST_MAIN(SaveTest)
#include "test_save.moc"
