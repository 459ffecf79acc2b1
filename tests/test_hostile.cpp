// Files from strangers, through the real window: each one opens and every action then works or
// says why it cannot, or the open fails with its box and the previous document stays.
#include "pdf/document.h"
#include "session/document_session.h"
#include "support/column_check.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

namespace
{

const QString PDF_FILTER = QStringLiteral("PDF 파일 (*.pdf)");
const QString PNG_FILTER = QStringLiteral("PNG 이미지 (*.png)");

// Writes the file of one case and returns the path to open.
QString make(const QString &kind, const WindowFixture &f)
{
    const QString path = f.path(kind + QStringLiteral(".pdf"));
    if (kind == "zero bytes")
        return fixtures::write_bytes(path, QByteArray());
    if (kind == "random bytes")
        return fixtures::write_bytes(path, fixtures::random_bytes(4096, 1));
    if (kind == "random bytes after a header")
        return fixtures::write_bytes(path, fixtures::random_bytes(4096, 2, true));
    if (kind == "truncated")
        return fixtures::write_truncated_pdf(path);
    if (kind == "broken xref")
        return fixtures::write_broken_xref_pdf(path);
    if (kind == "looping page tree")
        return fixtures::write_looping_tree_pdf(path);
    if (kind == "tree of nothing but a loop")
        return fixtures::write_pageless_loop_pdf(path);
    if (kind == "count of two billion")
        return fixtures::write_declared_count_pdf(path, 2000000000);
    if (kind == "negative count")
        return fixtures::write_declared_count_pdf(path, -5);
    if (kind == "zero width page")
        return fixtures::write_media_box_pdf(path, 0, 0, 0, 792);
    if (kind == "hairline page")
        return fixtures::write_media_box_pdf(path, 0, 0, 0.001, 792);
    if (kind == "page of 10^30 points")
        return fixtures::write_media_box_pdf(path, -1e30, -1e30, 1e30, 1e30);
    if (kind == "inverted media box")
        return fixtures::write_media_box_pdf(path, 612, 792, 0, 0);
    if (kind == "14400 pt page")
        return fixtures::write_pdf(
            path, {{14400, 14400, {"Page 1 of a huge size"}, 0}, {612, 792, {"Page 2"}, 0}});
    if (kind == "invalid content")
        return fixtures::write_invalid_content_pdf(path);
    if (kind == "undecodable content")
        return fixtures::write_invalid_content_pdf(path, true);
    if (kind == "lying counts")
        return fixtures::write_lying_counts_pdf(path);
    if (kind == "null kid in a direct branch")
        return fixtures::write_null_kid_pdf(path);
    if (kind == "parent chain loops")
        return fixtures::write_parent_loop_pdf(path);
    if (kind == "page given directly")
        return fixtures::write_direct_page_pdf(path);
    if (kind == "korean name with spaces")
        return fixtures::write_numbered_pdf(f.path(QStringLiteral("새 보고서 (최종) v2.pdf")), 3);
    if (kind == "directory") {
        QDir().mkpath(path);
        return path;
    }
    qFatal("unknown case");
}

// Pixels clearly darker than the white of a page: text.
int ink(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 160;
    return dark;
}

// The dialog calls made since the first from, as "kind:title".
QStringList calls_since(const FakeDialogs &d, qsizetype from)
{
    QStringList out;
    for (qsizetype i = from; i < d.calls.size(); ++i)
        out << d.calls[i].kind + ':' + d.calls[i].title;
    return out;
}

} // namespace

class HostileTest : public QObject
{
    Q_OBJECT

  private slots:
    void hostile_files_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("pages");         // -1: the open is refused
        QTest::addColumn<QList<int>>("broken"); // pages shown with a failure line
        QTest::addColumn<int>("unsaved");       // the page that stops saving and printing, or -1
        QTest::addColumn<bool>("extracts");     // every page copies into a new PDF
        QTest::addColumn<bool>("numbered");     // page i reads "Page i+1"
        QTest::newRow("zero bytes") << "zero bytes" << -1 << QList<int>{} << -1 << true << false;
        QTest::newRow("random bytes")
            << "random bytes" << -1 << QList<int>{} << -1 << true << false;
        QTest::newRow("random bytes after a header")
            << "random bytes after a header" << -1 << QList<int>{} << -1 << true << false;
        QTest::newRow("directory") << "directory" << -1 << QList<int>{} << -1 << true << false;
        // MuPDF repairs these. The truncated file keeps its count of three, the third page cut
        // off: a declared page the tree does not hold shows its failure.
        QTest::newRow("truncated") << "truncated" << 3 << QList<int>{2} << 2 << false << false;
        QTest::newRow("broken xref") << "broken xref" << 3 << QList<int>{} << -1 << true << true;
        // The pages the file really holds, in the count it declares when it has room for them.
        QTest::newRow("looping page tree")
            << "looping page tree" << 3 << QList<int>{2} << 2 << false << false;
        QTest::newRow("count of two billion")
            << "count of two billion" << 3 << QList<int>{} << -1 << true << true;
        QTest::newRow("negative count")
            << "negative count" << 3 << QList<int>{} << -1 << true << true;
        // Pages declared, none to be found: an open that fails, not a blank document.
        QTest::newRow("tree of nothing but a loop")
            << "tree of nothing but a loop" << -1 << QList<int>{} << -1 << true << false;
        QTest::newRow("lying counts") << "lying counts" << 4 << QList<int>{} << -1 << true << true;
        QTest::newRow("null kid in a direct branch")
            << "null kid in a direct branch" << 3 << QList<int>{} << -1 << true << true;
        QTest::newRow("page given directly")
            << "page given directly" << 3 << QList<int>{} << -1 << true << true;
        QTest::newRow("parent chain loops")
            << "parent chain loops" << 3 << QList<int>{1} << 1 << false << false;
        QTest::newRow("zero width page")
            << "zero width page" << 3 << QList<int>{} << -1 << true << true;
        QTest::newRow("hairline page")
            << "hairline page" << 3 << QList<int>{} << -1 << true << false;
        QTest::newRow("inverted media box")
            << "inverted media box" << 3 << QList<int>{} << -1 << true << true;
        // Its size is nonsense; its objects still copy.
        QTest::newRow("page of 10^30 points")
            << "page of 10^30 points" << 3 << QList<int>{1} << 1 << true << false;
        QTest::newRow("14400 pt page")
            << "14400 pt page" << 2 << QList<int>{} << 0 << true << false;
        QTest::newRow("invalid content")
            << "invalid content" << 3 << QList<int>{} << -1 << true << false;
        QTest::newRow("undecodable content")
            << "undecodable content" << 3 << QList<int>{} << -1 << true << false;
        QTest::newRow("korean name with spaces")
            << "korean name with spaces" << 3 << QList<int>{} << -1 << true << true;
    }
    void hostile_files()
    {
        QFETCH(QString, kind);
        QFETCH(int, pages);
        QFETCH(QList<int>, broken);
        QFETCH(int, unsaved);
        QFETCH(bool, extracts);
        QFETCH(bool, numbered);
        WindowFixture f;
        MainWindow &w = *f.window;
        FakeDialogs &d = *f.dialogs;
        const QString previous = fixtures::write_numbered_pdf(f.path("previous.pdf"), 2);
        w.open_pdf(previous);
        const DocumentSession *previous_document = w.document.get();
        const QString previous_title = w.windowTitle();
        w.search_box->setText(QStringLiteral("Page"));
        w.search_text();
        const QString previous_search = w.search_label->text();
        QVERIFY(!previous_search.isEmpty());
        const QString path = make(kind, f);

        w.open_pdf(path);
        f.paint();
        if (pages < 0) {
            QCOMPARE(calls_since(d, 0), QStringList{QStringLiteral("critical:열기 실패")});
            QVERIFY(d.calls[0].text.startsWith(QStringLiteral("PDF를 열 수 없습니다.\n\n")));
            QVERIFY(d.calls[0].text.size() > QStringLiteral("PDF를 열 수 없습니다.\n\n").size());
            QCOMPARE(w.document.get(), previous_document);
            QCOMPARE(w.file_path, std::optional<QString>(previous));
            QCOMPARE(w.windowTitle(), previous_title);
            QCOMPARE(w.canvas->layout->page_count(), 2);
            QCOMPARE(w.thumbnails->count(), 2);
            QCOMPARE(w.page_total->text(), QStringLiteral("/ 2"));
            QCOMPARE(w.search_label->text(), previous_search);
            QCOMPARE(w.search_hits.size(), 2);
            return;
        }
        QVERIFY(d.calls.isEmpty());
        QCOMPARE(w.file_path, std::optional<QString>(path));
        QCOMPARE(w.document->page_count(), pages);
        QCOMPARE(w.page_total->text(), QStringLiteral("/ %1").arg(pages));
        QCOMPARE(w.canvas->layout->page_count(), pages);
        QCOMPARE(w.thumbnails->count(), pages);
        const DocumentSession *document = w.document.get();

        // Viewing: zoom to both ends, turn, fit to width; no action asks anything.
        w.zoom_slider->setValue(500);
        f.paint();
        QTest::mouseClick(top_button(w, QStringLiteral("+")), Qt::LeftButton);
        f.paint();
        w.zoom_slider->setValue(25);
        f.paint();
        QTest::mouseClick(top_button(w, QStringLiteral("\u2212")), Qt::LeftButton);
        f.paint();
        QTest::mouseClick(top_button(w, QStringLiteral("\u21BB")), Qt::LeftButton);
        f.paint();
        QTest::mouseClick(top_button(w, QStringLiteral("너비 맞춤")), Qt::LeftButton);
        f.paint();
        QVERIFY(w.canvas->zoom >= 0.25 && w.canvas->zoom <= 5.0);
        QCOMPARE(w.canvas->rotation, 90);
        QVERIFY2(column_fault(*w.canvas).isEmpty(), qPrintable(column_fault(*w.canvas)));

        // Scrolling through the whole column while it paints; then the strip.
        for (QScrollBar *bar : {w.canvas->verticalScrollBar(), w.thumbnails->verticalScrollBar()}) {
            // Half a view at a time, or a few hundred steps through a column of absurd pages.
            const int step = std::max({1, bar->pageStep() / 2, bar->maximum() / 300});
            for (int v = 0; v <= bar->maximum(); v += step) {
                bar->setValue(v);
                f.paint();
            }
        }
        if (pages > 0) {
            w.thumbnails->scroll_to_row(pages - 1);
            f.paint();
            QTest::mouseClick(w.thumbnails->viewport(), Qt::LeftButton, {},
                              w.thumbnails->row_rect(pages - 1).center());
            f.paint();
            // The last page is in view (it may be too short to become the current page).
            QVERIFY(!w.canvas->label_for(pages - 1)->visibleRegion().isEmpty());
        }
        QVERIFY(d.calls.isEmpty());

        // A page that cannot be loaded shows as a page with its reason written on it; the
        // others draw, and so do their thumbnails.
        for (int i = 0; i < pages; ++i) {
            w.go_to_page(i);
            f.paint();
            PageLabel *label = w.canvas->label_for(i);
            const QImage shown = label->grab().toImage();
            QCOMPARE(!label->failure.isEmpty(), broken.contains(i));
            if (broken.contains(i)) {
                QVERIFY(label->failure.startsWith(QStringLiteral("페이지를 표시할 수 없습니다: ")));
                QVERIFY(ink(shown) > 0);
            }
            w.thumbnails->thumbnail_icon(i);
            QCOMPARE(w.thumbnails->has_thumbnail(i), !broken.contains(i));
        }

        // Search goes through every page it can read and never asks anything.
        w.search_box->setText(QStringLiteral("Page"));
        QTest::keyClick(w.search_box, Qt::Key_Return);
        QVERIFY(d.calls.isEmpty());
        QVERIFY(!w.search_label->text().isEmpty());
        QCOMPARE(w.search_label->text() == QStringLiteral("검색 결과 없음"), pages == 0);

        const QString first_bad = unsaved >= 0 ? QString::number(unsaved + 1) : QString();

        // A copy of the file is its bytes, whatever they hold.
        qsizetype from = d.calls.size();
        d.file_names = {f.path("copy.pdf")};
        d.selected_filters = {PDF_FILTER};
        w.save_as();
        QCOMPARE(calls_since(d, from), QStringList{QStringLiteral("save:다른 이름으로 저장")});
        QCOMPARE(fixtures::read_bytes(f.path("copy.pdf")), fixtures::read_bytes(path));

        // Page images: every page, or a box naming the first page that cannot be drawn.
        from = d.calls.size();
        d.file_names = {f.path("images.png")};
        d.selected_filters = {PNG_FILTER};
        w.save_images();
        if (pages == 0) {
            // Nothing to write is said, not reported as saved.
            QCOMPARE(calls_since(d, from),
                     (QStringList{QStringLiteral("save:이미지 저장"),
                                  QStringLiteral("information:이미지 저장")}));
            QVERIFY(!QDir(f.path("images_images")).exists());
        } else if (first_bad.isEmpty()) {
            QCOMPARE(calls_since(d, from), (QStringList{QStringLiteral("save:이미지 저장"),
                                                        QStringLiteral("information:이미지 저장 "
                                                                       "완료")}));
            const QDir folder(f.path("images_images"));
            QCOMPARE(folder.entryList(QDir::Files).size(), pages);
            for (const QString &name : folder.entryList(QDir::Files))
                QVERIFY(!QImage(folder.filePath(name)).isNull());
        } else {
            QCOMPARE(calls_since(d, from), (QStringList{QStringLiteral("save:이미지 저장"),
                                                        QStringLiteral("critical:이미지 저장 "
                                                                       "실패")}));
            QVERIFY(d.calls.last().text.startsWith(QStringLiteral("페이지 %1: ").arg(first_bad)));
        }

        // Extraction of every page: a PDF of them all, or a box.
        from = d.calls.size();
        w.thumbnails->selectAll();
        d.file_names = {f.path("extract.pdf")};
        w.extract_pages();
        if (pages == 0) {
            QCOMPARE(calls_since(d, from), QStringList{QStringLiteral("information:페이지 추출")});
        } else if (extracts) {
            QCOMPARE(calls_since(d, from), QStringList{QStringLiteral("save:선택 페이지 저장")});
            QCOMPARE(fixtures::page_count(f.path("extract.pdf")), pages);
            // Each page is the one the file holds at its place, whatever its tree claims.
            for (int i = 0; numbered && i < pages; ++i)
                QCOMPARE(fixtures::page_text(f.path("extract.pdf"), i),
                         QStringLiteral("Page %1").arg(i + 1));
        } else {
            QCOMPARE(calls_since(d, from), (QStringList{QStringLiteral("save:선택 페이지 저장"),
                                                        QStringLiteral("critical:페이지 추출 "
                                                                       "실패")}));
            QVERIFY(!QFile::exists(f.path("extract.pdf")));
        }

        // Printing to a PDF file: a sheet for every page, or a box naming the page it stopped at.
        from = d.calls.size();
        const QString printed = f.path("printed.pdf");
        d.print_answers = {true};
        d.configure_printer = [printed](QPrinter *printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printed);
        };
        w.print_pdf();
        if (pages == 0) {
            QCOMPARE(calls_since(d, from), QStringList{QStringLiteral("information:인쇄")});
        } else if (first_bad.isEmpty()) {
            QCOMPARE(calls_since(d, from), QStringList{QStringLiteral("print:")});
            QCOMPARE(fixtures::page_count(printed), pages);
        } else {
            QCOMPARE(calls_since(d, from),
                     (QStringList{QStringLiteral("print:"), QStringLiteral("critical:인쇄 실패")}));
            QVERIFY(d.calls.last().text.startsWith(first_bad + QStringLiteral("쪽을 인쇄하지")));
        }

        // Through all of it the document stayed, and so did the column.
        f.paint();
        QCOMPARE(w.document.get(), document);
        QCOMPARE(w.canvas->layout->page_count(), pages);
        QVERIFY2(column_fault(*w.canvas).isEmpty(), qPrintable(column_fault(*w.canvas)));
    }
};

QTEST_MAIN(HostileTest)
#include "test_hostile.moc"
