// Extracting the strip's pages: through the save dialog and by dragging them out.
#include "core/export_names.h"
#include "pdf/document.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What the strip handed to the drag, read through its seam instead of running the drag.
struct DragSeen {
    // Counts calls of the seam. Zero after a drag attempt means the export was refused before a
    // drag object was run.
    int drags = 0;
    QList<QUrl> urls;
    QString text;
    QStringList formats;
    QPixmap pixmap;
    Qt::DropActions actions;
    // Compared by address with the strip, so it is not dereferenced here.
    QObject *source = nullptr;
};

// Replaces the strip's drag runner with a recorder. The lambda holds seen by reference, so seen
// must stay alive for as long as drags can be made. The values are copied out because the mime
// data belongs to the drag.
void watch_drags(ThumbnailList *strip, DragSeen &seen)
{
    strip->run_drag = [&seen](QDrag *drag, Qt::DropActions actions) {
        ++seen.drags;
        seen.urls = drag->mimeData()->urls();
        seen.text = drag->mimeData()->text();
        seen.formats = drag->mimeData()->formats();
        seen.pixmap = drag->pixmap();
        seen.actions = actions;
        seen.source = drag->source();
        // Reports a drag that nobody accepted. The tests then read the exported file back, so it
        // has to outlive an ignored drop.
        return Qt::IgnoreAction;
    };
}

void click_row(ThumbnailList *strip, int row, Qt::KeyboardModifiers modifiers = {})
{
    // Scrolling comes first, because the click goes to viewport coordinates and the row's
    // rectangle is read for the scrolled position.
    strip->scroll_to_row(row);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, modifiers, strip->row_rect(row).center());
}

// Selects the pages (numbers, in the given order) with Ctrl held.
void select_pages(ThumbnailList *strip, std::initializer_list<int> pages)
{
    // Pages count from 1 and rows from 0, so {9, 2, 5} clicks rows 8, 1 and 4. Ctrl toggles a row,
    // so a page listed twice would end up unselected, and rows selected earlier stay in the
    // selection.
    for (int page : pages)
        click_row(strip, page - 1, Qt::ControlModifier);
}

// Presses on a row and moves the mouse far enough for the view to start a drag.
void drag_row(ThumbnailList *strip, int row)
{
    strip->scroll_to_row(row);
    const QPoint at = strip->row_rect(row).center();
    QTest::mousePress(strip->viewport(), Qt::LeftButton, {}, at);
    // Straight down, staying over the row: offscreen the drag returns at once and the view gets
    // the release, which over empty space would clear the selection.
    QTest::mouseMove(strip->viewport(), at + QPoint(0, 4));
    // 60 pixels is beyond Qt's default drag distance of 10, while the first move of 4 is not. The
    // drag is therefore run inside this call, before the release below is sent.
    QTest::mouseMove(strip->viewport(), at + QPoint(0, 60));
    QTest::mouseRelease(strip->viewport(), Qt::LeftButton, {}, at + QPoint(0, 60));
}

// The toolkit's entry point, protected in the view.
struct DragStart : ThumbnailList {
    using ThumbnailList::startDrag;
};
// The using declaration only makes the name reachable. The member pointer still belongs to the
// class that declares startDrag, so it can be applied to a plain ThumbnailList without a cast, and
// a virtual function is still dispatched to the strip's override.
void start_drag(ThumbnailList *strip)
{
    (strip->*&DragStart::startDrag)(Qt::CopyAction);
}

// Gives one string for each page in file order, so a single comparison with a list checks the page
// count, the order and the contents.
QStringList texts(const QString &path)
{
    QStringList out;
    for (int i = 0; i < fixtures::page_count(path); ++i)
        out << fixtures::page_text(path, i);
    return out;
}

// A window with a ten-page report.pdf open and its own temporary directory.
struct Report : WindowFixture {
    QString report;
    QString temp;
    // The path is only worked out here and the folder is not created. Tests rely on that to put
    // something else in its place before the first export.
    QString exports;
    // Borrowed from the window, which the fixture keeps.
    ThumbnailList *strip = nullptr;

    Report()
    {
        report = fixtures::write_numbered_pdf(path("docs/report.pdf"), 10);
        temp = path("tmp");
        QDir().mkpath(temp);
        // TMPDIR must be set before QDir::tempPath() is asked below, since Qt reads it there.
        // Exports then land inside this fixture's directory and not in the system's. The variable
        // belongs to the whole process, so each Report sets it again for itself.
        qputenv("TMPDIR", QFile::encodeName(temp));
        exports = QDir(QDir::tempPath()).filePath("VelunorPDF_exports");
        window->open_pdf(report);
        settle();
        strip = window->thumbnails;
    }
};

// Returns the permission bits along with setuid, setgid and sticky. lstat does not follow links,
// so a link standing where the folder or file should be is not reported with its target's mode.
mode_t mode_of(const QString &path)
{
    struct stat info {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Descriptors of this process that point into folder.
int open_files_in(const QString &folder)
{
    int count = 0;
    // The links in /proc/self/fd hold resolved paths, so the folder has to be resolved too. It
    // must exist: for a missing folder the canonical path is empty, and the prefix "/" would match
    // every open file with an absolute path.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
        // The added slash keeps a sibling such as out2 from counting as part of out.
        if (fd.symLinkTarget().startsWith(canonical + "/"))
            ++count;
    }
    return count;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. The slots that need a window build their own, so no
// document or selection carries over from one to the next.
class ExtractTest : public QObject
{
    Q_OBJECT

  private slots:
    void names_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // Page indices count from 0 and the names show numbers from 1, so {3} appears as 4 and {1,
        // 4, 8} as 2-5-9.
        const QList<int> one{3};
        const QList<int> three{1, 4, 8};
        QTest::newRow("stem") << export_names::stem(QString("/a/b/report.pdf")) << "report";
        QTest::newRow("stem without path") << export_names::stem(std::nullopt) << "추출문서";
        // A leading dot does not start an extension, so the whole name is kept and the stem does
        // not become empty.
        QTest::newRow("stem of a dotfile") << export_names::stem(QString("/a/.pdf")) << ".pdf";
        QTest::newRow("one page") << export_names::temporary_name("report", one)
                                  << "report_page_4.pdf";
        QTest::newRow("pages") << export_names::temporary_name("report", three)
                               << "report_pages_2-5-9.pdf";
        // The time goes between the page number and the extension, so the dated file still ends in
        // .pdf.
        QTest::newRow("dated") << export_names::dated_name("report", one, 1700000000)
                               << "report_page_4_1700000000.pdf";
        QTest::newRow("suggested one")
            << export_names::suggested_name("report", one) << "report_pages_4.pdf";
        QTest::newRow("suggested")
            << export_names::suggested_name("report", three) << "report_pages_2-5-9.pdf";
        QTest::newRow("no extension")
            << export_names::with_pdf_extension("/d/excerpt") << "/d/excerpt.pdf";
        // A different extension is replaced, not extended: the result is excerpt.pdf and not
        // excerpt.txt.pdf.
        QTest::newRow("other extension")
            << export_names::with_pdf_extension("/d/excerpt.txt") << "/d/excerpt.pdf";
        // The extension is matched without regard to case, and a name that already has it comes
        // back unchanged.
        QTest::newRow("upper case")
            << export_names::with_pdf_extension("/d/EXCERPT.PDF") << "/d/EXCERPT.PDF";
        // Nothing follows the dot, so there is no extension to replace. The dot stays part of the
        // name and .pdf is appended after it.
        QTest::newRow("trailing dot")
            << export_names::with_pdf_extension("/d/notes.") << "/d/notes..pdf";
        // Only the last part of the path is searched for an extension. Otherwise the dot in d.v2
        // would cut the folder name short.
        QTest::newRow("dot in folder")
            << export_names::with_pdf_extension("/d.v2/notes") << "/d.v2/notes.pdf";
    }
    // The naming functions already ran while the table was built, so this only compares two
    // strings.
    void names()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    void a_drag_carries_the_selected_pages()
    {
        Report f;
        DragSeen seen;
        watch_drags(f.strip, seen);
        select_pages(f.strip, {9, 2, 5});
        // The clicks came in the order 9, 2, 5, but the indices are reported ascending. The file
        // name and the page order in the export below follow this order, not that of the clicks.
        QCOMPARE(f.strip->selected_indices(), (QList<int>{1, 4, 8}));
        drag_row(f.strip, 4); // pressing on a selected thumbnail keeps the selection

        QCOMPARE(seen.drags, 1);
        const QString file = QDir(f.exports).filePath("report_pages_2-5-9.pdf");
        QCOMPARE(seen.urls, QList<QUrl>{QUrl::fromLocalFile(file)});
        QCOMPARE(seen.text, QStringLiteral("report_pages_2-5-9.pdf"));
        // Compared as sets because the order of the formats does not matter. An additional format
        // would still fail the test.
        QCOMPARE(QSet<QString>(seen.formats.begin(), seen.formats.end()),
                 (QSet<QString>{"text/uri-list", "text/plain"}));
        QCOMPARE(seen.actions, Qt::DropActions(Qt::CopyAction));
        QCOMPARE(seen.source, f.strip);
        // The current thumbnail as the drag image, fitted into 78 × 96.
        QVERIFY(!seen.pixmap.isNull());
        // The height is the tighter bound: 96 / 792 is smaller than 78 / 612. The width becomes
        // 612 * 96 / 792 = 74.18, cut to 74, so the image is 74 × 96.
        QCOMPARE(seen.pixmap.size(), QSize(612, 792).scaled(78, 96, Qt::KeepAspectRatio));
        // Rules out an image of the right size that is transparent or black at this point, for
        // example one that was never painted.
        QVERIFY(seen.pixmap.toImage().pixelColor(10, 10) == Qt::white);

        QCOMPARE(texts(file), (QStringList{"Page 2", "Page 5", "Page 9"}));
        // Both the folder and the file are open to their owner alone, so other users of a shared
        // temporary directory can't read the pages.
        QCOMPARE(mode_of(f.exports), mode_t(0700));
        QCOMPARE(mode_of(file), mode_t(0600));
        // Nothing in the window changed.
        QCOMPARE(f.strip->selected_indices(), (QList<int>{1, 4, 8}));
        QCOMPARE(f.window->file_path, std::optional<QString>(f.report));
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void one_page_and_the_second_drag()
    {
        Report f;
        DragSeen seen;
        watch_drags(f.strip, seen);
        click_row(f.strip, 3);
        drag_row(f.strip, 3);
        QCOMPARE(seen.text, QStringLiteral("report_page_4.pdf"));
        // Kept because the second drag overwrites what seen holds.
        const QString first = seen.urls.value(0).toLocalFile();
        QCOMPARE(texts(first), QStringList{"Page 4"});

        // The first file is still there: the second gets the time in seconds.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        drag_row(f.strip, 3);
        // Reading the clock on both sides of the drag gives a range for the time in the name, so
        // the test also holds when the second changes during the export.
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(seen.drags, 2);
        const QRegularExpressionMatch dated =
            QRegularExpression("^report_page_4_(\\d+)\\.pdf$").match(seen.text);
        QVERIFY2(dated.hasMatch(), qPrintable(seen.text));
        QVERIFY(dated.captured(1).toLongLong() >= before);
        QVERIFY(dated.captured(1).toLongLong() <= after);
        QCOMPARE(texts(seen.urls.value(0).toLocalFile()), QStringList{"Page 4"});
        QVERIFY(QFile::exists(first));

        // The dialog suggests "pages_" even for one page; cancelling writes nothing.
        f.window->extract_pages();
        // No file name was queued, so the scripted dialog counts as cancelled. The list having a
        // single entry also shows that neither of the two drags raised a box.
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("선택 페이지 저장"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("report_pages_4.pdf"));
        QCOMPARE(f.dialogs->calls[0].filter, QStringLiteral("PDF 파일 (*.pdf)"));
        QVERIFY(f.window->statusBar()->currentMessage().isEmpty());
    }

    void the_current_page_without_a_selection()
    {
        Report f;
        f.window->go_to_page(6);
        // Clearing the selection leaves the current row in place. page_list() then falls back to
        // that row, index 6, which is the page numbered 7.
        f.strip->clearSelection();
        QCOMPARE(f.strip->currentRow(), 6);
        QCOMPARE(f.strip->page_list(), QList<int>{6});
        QCOMPARE(texts(f.strip->export_selected_pages()), QStringList{"Page 7"});
    }

    void nothing_to_extract()
    {
        WindowFixture f;
        // With no document open the window stops at a message, before any save dialog is shown.
        f.window->extract_pages();
        QCOMPARE(f.dialogs->kinds(), QStringList{"information"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("페이지 추출"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("먼저 PDF 파일을 열어주세요."));

        Report r;
        DragSeen seen;
        watch_drags(r.strip, seen);
        // Opening a document selects nothing and sets no current row that would count as a choice,
        // so the window has nothing to extract until the user clicks a thumbnail.
        QVERIFY(r.strip->page_list().isEmpty());
        r.window->extract_pages();
        QCOMPARE(r.dialogs->kinds(), QStringList{"information"});
        QCOMPARE(r.dialogs->calls[0].title, QStringLiteral("페이지 추출"));
        QCOMPARE(r.dialogs->calls[0].text, QStringLiteral("썸네일에서 페이지를 선택해주세요."));

        // The strip's own test, in the drag's warning box. The view starts no drag without a
        // selection, so the drag start is called as the toolkit would.
        r.strip->setCurrentRow(-1);
        r.strip->clearSelection();
        r.dialogs->calls.clear();
        start_drag(r.strip);
        QCOMPARE(seen.drags, 0);
        QCOMPARE(r.dialogs->kinds(), QStringList{"warning"});
        QCOMPARE(r.dialogs->calls[0].title, QStringLiteral("페이지 추출"));
        QCOMPARE(r.dialogs->calls[0].text, QStringLiteral("추출할 페이지를 선택해주세요."));

        // Without a document behind the strip.
        r.strip->setCurrentRow(2);
        r.strip->document = nullptr;
        try {
            r.strip->export_selected_pages();
            QFAIL("exported without a document");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("열린 PDF가 없습니다."));
        }
        // The strip only borrows the document that the window owns, so the pointer is put back
        // before the window is used or torn down.
        r.strip->document = r.window->document.get();
    }

    void through_the_dialog_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("as suggested") << "report_pages_2-5-9.pdf"
                                      << "report_pages_2-5-9.pdf";
        QTest::newRow("no extension") << "excerpt"
                                      << "excerpt.pdf";
        QTest::newRow("other extension") << "excerpt.txt"
                                         << "excerpt.pdf";
        QTest::newRow("upper case") << "EXCERPT.PDF"
                                    << "EXCERPT.PDF";
    }
    void through_the_dialog()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        Report f;
        select_pages(f.strip, {9, 2, 5});
        // Answers are queued before the call, because extract_pages() runs the dialog and the
        // export to the end before it returns.
        f.dialogs->file_names.push_back(f.path("out/" + chosen));
        QDir().mkpath(f.path("out"));
        f.window->extract_pages();

        // One dialog is enough even where the extension is changed, since the corrected name is
        // still free. A corrected name that already exists makes the dialog come back.
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("report_pages_2-5-9.pdf"));
        // Listing hidden files too shows that neither a temporary file nor one under the
        // uncorrected name is left beside the result.
        QCOMPARE(QDir(f.path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{written});
        QCOMPARE(texts(f.path("out/" + written)), (QStringList{"Page 2", "Page 5", "Page 9"}));
        // The message shows the name actually written, so choosing excerpt.txt reports
        // excerpt.pdf.
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("페이지 추출 완료: %1").arg(written));
        QCOMPARE(f.strip->selected_indices(), (QList<int>{1, 4, 8}));
    }

    // A name chosen in the dialog may be a link the user meant: its target gets the pages and
    // the link stays a link.
    void a_chosen_link_writes_its_target()
    {
        Report f;
        select_pages(f.strip, {9, 2, 5});
        const QString target = fixtures::write_bytes(f.path("out/earlier.pdf"), "earlier");
        QVERIFY(QFile::link(target, f.path("out/link.pdf")));
        f.dialogs->file_names.push_back(f.path("out/link.pdf"));
        f.window->extract_pages();

        // The link's name already exists, yet the dialog appears once: the name needed no
        // extension fix, so its answer is taken as final.
        QCOMPARE(f.dialogs->kinds(), QStringList{"save"});
        // Renaming a finished file onto the chosen name would replace the link itself, so the
        // export has to work on the path the link leads to.
        QVERIFY(QFileInfo(f.path("out/link.pdf")).isSymLink());
        QCOMPARE(texts(target), (QStringList{"Page 2", "Page 5", "Page 9"}));
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QStringLiteral("페이지 추출 완료: link.pdf"));
    }

    // The open file is never written over, whatever name leads to it: the box says so, and the
    // file and everything beside it stay as they were.
    void extraction_onto_the_open_file_is_refused_data()
    {
        QTest::addColumn<QStringList>("answers"); // names chosen in the dialog, in turn
        QTest::addColumn<QString>("link");        // made beforehand: "symbolic", "hard", "folder"
        QTest::newRow("by path") << QStringList{"docs/report.pdf"} << "";
        // docs/report turns into docs/report.pdf, which exists, so the dialog asks again. The
        // refusal comes only after the second answer, which gives two save dialogs and then the
        // error box.
        QTest::newRow("after the extension fix")
            << QStringList{"docs/report", "docs/report.pdf"} << "";
        // A hard link is a second name for the same inode. Resolving paths can't reveal that, so
        // the files themselves have to be compared.
        QTest::newRow("hard link") << QStringList{"docs/other.pdf"} << "hard";
        QTest::newRow("symbolic link") << QStringList{"docs/other.pdf"} << "symbolic";
        // The file name is the same and only the folder part differs, because alias leads to docs.
        QTest::newRow("through a linked folder") << QStringList{"alias/report.pdf"} << "folder";
    }
    void extraction_onto_the_open_file_is_refused()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, link);
        Report f;
        const QByteArray report = QFile::encodeName(f.report);
        if (link == "hard")
            QCOMPARE(::link(report.constData(), QFile::encodeName(f.path(answers[0])).constData()),
                     0);
        else if (link == "symbolic")
            QVERIFY(QFile::link(f.report, f.path(answers[0])));
        else if (link == "folder")
            QVERIFY(QFile::link(f.path("docs"), f.path("alias")));
        click_row(f.strip, 0);
        const QByteArray before = fixtures::read_bytes(f.report);
        // Taken after the link was made, so that link belongs to the expected state and any
        // further change counts as a difference.
        const QStringList files = fixtures::snapshot(f.dir.path());
        struct stat original {
        };
        QCOMPARE(::stat(report.constData(), &original), 0);
        for (const QString &answer : answers)
            f.dialogs->file_names.push_back(f.path(answer));
        f.window->extract_pages();

        // One save dialog is expected per answer, followed by the error box: two answers give
        // save, save, critical.
        QStringList kinds(answers.size(), "save");
        kinds << "critical";
        QCOMPARE(f.dialogs->kinds(), kinds);
        QCOMPARE(f.dialogs->calls.last().title, QStringLiteral("페이지 추출 실패"));
        QVERIFY2(f.dialogs->calls.last().text.contains(QStringLiteral("원본과 같은 파일")),
                 qPrintable(f.dialogs->calls.last().text));
        QCOMPARE(fixtures::read_bytes(f.report), before);
        struct stat after {
        };
        QCOMPARE(::stat(report.constData(), &after), 0);
        // Equal bytes would not reveal a file that was replaced by an identical copy. An unchanged
        // inode number does rule that out.
        QCOMPARE(after.st_ino, original.st_ino);
        QCOMPARE(fixtures::snapshot(f.dir.path()), files);
        QCOMPARE(fixtures::page_count(f.report), 10);
        QCOMPARE(f.strip->count(), 10);
        QVERIFY(f.window->statusBar()->currentMessage().isEmpty());
    }

    void an_extension_fix_onto_an_existing_file_asks_again()
    {
        Report f;
        click_row(f.strip, 0);
        QDir().mkpath(f.path("out"));
        fixtures::write_bytes(f.path("out/excerpt.pdf"), "earlier");
        // The dialog comes back with the fixed name; accepting it there replaces the file.
        f.dialogs->file_names = {f.path("out/excerpt"), f.path("out/excerpt.pdf")};
        f.window->extract_pages();
        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "save"}));
        // The second dialog starts from the full corrected path, whereas the first is offered a
        // bare suggested name.
        QCOMPARE(f.dialogs->calls[1].text, f.path("out/excerpt.pdf"));
        QCOMPARE(texts(f.path("out/excerpt.pdf")), QStringList{"Page 1"});

        // Cancelled the second time: the earlier file stays.
        fixtures::write_bytes(f.path("out/excerpt.pdf"), "earlier");
        f.dialogs->calls.clear();
        // Only the first dialog has an answer. The second finds the queue empty, which counts as
        // cancelling.
        f.dialogs->file_names = {f.path("out/excerpt")};
        f.window->extract_pages();
        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "save"}));
        QCOMPARE(fixtures::read_bytes(f.path("out/excerpt.pdf")), QByteArray("earlier"));
        QVERIFY(!QFile::exists(f.path("out/excerpt")));
    }

    void a_protected_source_gives_an_unprotected_copy()
    {
        Report f;
        const QString locked = fixtures::write_encrypted_pdf(
            f.path("locked.pdf"), {{612, 792, {"비밀 첫 쪽"}, 0}, {612, 792, {"둘째 쪽"}, 0}},
            {"암호", "owner", "aes-256", false});
        // Queued before opening, since the password is asked for while open_pdf() runs.
        f.dialogs->passwords.push_back(QStringLiteral("암호"));
        f.window->open_pdf(locked);
        QCOMPARE(f.window->file_path, std::optional<QString>(locked));
        f.settle();
        click_row(f.strip, 1);
        f.dialogs->file_names.push_back(f.path("open.pdf"));
        f.window->extract_pages();
        pdf::Document out =
            pdf::Document::open(QFile::encodeName(f.path("open.pdf")).toStdString());
        // The extracted copy must open without the source's password, and its text must be
        // readable as well.
        QVERIFY(!out.needs_password());
        QCOMPARE(texts(f.path("open.pdf")), QStringList{"둘째 쪽"});
    }

    void dropping_the_drag_on_the_window_opens_it()
    {
        Report f;
        click_row(f.strip, 2);
        QString dropped;
        // Plays the drop target instead of recording. The events are sent synchronously, so the
        // window handles the drop while the strip is still inside its own drag call, and the strip
        // has to cope with its document being replaced there.
        f.strip->run_drag = [&](QDrag *drag, Qt::DropActions actions) {
            // As if the user let go over the page canvas of this same window.
            QWidget *target = f.window->canvas->viewport();
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            // A real drag sends no drop to a widget that refused the enter event, so dropped stays
            // empty and the test fails further down.
            if (!enter.isAccepted())
                return Qt::IgnoreAction;
            QDropEvent drop(at, actions, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            dropped = drag->mimeData()->urls().value(0).toLocalFile();
            return Qt::CopyAction;
        };
        drag_row(f.strip, 2);
        QVERIFY(!dropped.isEmpty());
        QCOMPARE(f.window->file_path, std::optional<QString>(dropped));
        // The strip now shows the exported file, which holds the one page that was dragged, and no
        // longer the ten pages of the report.
        QCOMPARE(f.strip->count(), 1);
        QCOMPARE(fixtures::page_text(dropped, 0), QStringLiteral("Page 3"));
    }

    void unsafe_export_folders_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("group-writable") << "group";
        QTest::newRow("world-writable") << "world";
        QTest::newRow("another owner") << "owner";
        QTest::newRow("a file") << "file";
    }
    void unsafe_export_folders_are_refused()
    {
        QFETCH(QString, kind);
        Report f;
        const QByteArray folder = QFile::encodeName(f.exports);
        const QString elsewhere = f.path("elsewhere");
        QDir().mkpath(elsewhere);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        if (kind == "link") {
            // The target is a real folder with mode 0700 made by the same user, so being a link is
            // the only thing that can get it refused.
            QVERIFY(QFile::link(elsewhere, f.exports));
        } else if (kind == "file") {
            fixtures::write_bytes(f.exports, "not a folder");
        } else {
            // The mode is set by a separate chmod because the umask trims the mode that mkdir asks
            // for, which could remove the very write bits the row is about.
            QVERIFY(QDir().mkdir(f.exports));
            ::chmod(folder.constData(), kind == "group" ? 0770 : kind == "world" ? 0777 : 0700);
            // This row keeps mode 0700, so the owner is the only thing wrong with the folder.
            if (kind == "owner") {
                // Only root may give files away. The skip affects this row alone, and the others
                // still run as an ordinary user.
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another user needs root");
                QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
            }
        }

        DragSeen seen;
        watch_drags(f.strip, seen);
        click_row(f.strip, 3);
        drag_row(f.strip, 3);
        QCOMPARE(seen.drags, 0);
        QCOMPARE(f.dialogs->kinds(), QStringList{"warning"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("페이지 추출"));
        QVERIFY2(f.dialogs->calls[0].text.contains(f.exports),
                 qPrintable(f.dialogs->calls[0].text));
        // For the link row this shows that nothing was written through the link into its target.
        QVERIFY(QDir(elsewhere).isEmpty());
        // The link row is covered by the check on its target, and in the file row there is no
        // folder to list.
        if (kind != "link" && kind != "file")
            QVERIFY(
                QDir(f.exports).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void a_link_under_the_file_name_is_not_followed()
    {
        Report f;
        // Earlier exports, and links planted under every name the next one may take.
        DragSeen seen;
        watch_drags(f.strip, seen);
        click_row(f.strip, 3);
        // This first export creates the folder and takes the undated name, which the link below
        // then replaces.
        drag_row(f.strip, 3);
        QCOMPARE(seen.drags, 1);
        const QString victim = fixtures::write_bytes(f.path("victim.txt"), "keep me");
        const QString base = QDir(f.exports).filePath("report_page_4.pdf");
        QVERIFY(QFile::remove(base));
        QVERIFY(QFile::link(victim, base));
        // Together with the undated name, the links cover the dated names from now to now + 29
        // seconds. A second drag within that time finds both usual choices taken and has to come
        // up with another name.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (qint64 s = now; s < now + 30; ++s)
            QVERIFY(QFile::link(victim,
                                QDir(f.exports).filePath(QString("report_page_4_%1.pdf").arg(s))));
        drag_row(f.strip, 3);
        QCOMPARE(seen.drags, 2);
        const QString written = seen.urls.value(0).toLocalFile();
        QVERIFY(written != base);
        QVERIFY(!QFileInfo(written).isSymLink());
        QCOMPARE(texts(written), QStringList{"Page 4"});
        // Shows that no write went through any of the links, which all lead to this file.
        QCOMPARE(fixtures::read_bytes(victim), QByteArray("keep me"));
    }

    void a_name_too_long_fails()
    {
        Report f;
        const QString many = fixtures::write_numbered_pdf(f.path("many.pdf"), 120);
        f.window->open_pdf(many);
        f.settle();
        DragSeen seen;
        watch_drags(f.strip, seen);
        f.strip->selectAll();
        // Listing 1 to 120 takes 9 + 180 + 63 = 252 digits and 119 hyphens. With many_pages_ and
        // .pdf that makes 386 characters, more than the 255 bytes that common Linux file systems
        // allow for a name.
        QVERIFY(export_names::temporary_name("many", f.strip->page_list()).size() > 255);
        // All rows are selected, so pressing on the first one drags the whole selection.
        drag_row(f.strip, 0);
        QCOMPARE(seen.drags, 0);
        QCOMPARE(f.dialogs->kinds(), QStringList{"warning"});
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("페이지 추출"));
        QVERIFY(QDir(f.exports).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        f.dialogs->calls.clear();
        // 300 letters plus the extension make 304 characters, so the name is again too long, this
        // time as the user's own choice.
        f.dialogs->file_names.push_back(f.path(QString(300, 'x') + ".pdf"));
        f.window->extract_pages();
        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("페이지 추출 실패"));
        QVERIFY(f.window->statusBar()->currentMessage().isEmpty());
    }

    void a_failed_save_keeps_the_earlier_file()
    {
        Report f;
        select_pages(f.strip, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        QDir().mkpath(f.path("out"));
        const QString target = fixtures::write_bytes(f.path("out/excerpt.pdf"), "earlier");
        f.dialogs->file_names.push_back(target);

        {
            // Makes writing fail partway to imitate a full disk. The inner block ends the limit
            // before the checks and the second attempt, which needs to write the whole file.
            const FileSizeLimit full(1000);
            f.window->extract_pages();
        }

        QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "critical"}));
        QCOMPARE(f.dialogs->calls[1].title, QStringLiteral("페이지 추출 실패"));
        QVERIFY(!f.dialogs->calls[1].text.isEmpty());
        // The old contents can only survive if the new file is written elsewhere and takes over
        // the name once it is complete.
        QCOMPARE(fixtures::read_bytes(target), QByteArray("earlier"));
        QCOMPARE(QDir(f.path("out")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"excerpt.pdf"});
        // A descriptor still open here would mean that the failed save did not close its output,
        // even if that file had already been removed from the folder.
        QCOMPARE(open_files_in(f.path("out")), 0);
        QVERIFY(f.window->statusBar()->currentMessage().isEmpty());

        // The same export succeeds once the disk has room again.
        f.dialogs->file_names.push_back(target);
        f.window->extract_pages();
        QCOMPARE(fixtures::page_count(target), 10);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(ExtractTest)
#include "test_extract.moc"
