// A file that changes on disk while it is open: the window follows it, keeps the reader's place,
// and never shows a version its writer has not finished.
#include "session/document_session.h"
#include "shell/file_watch.h"
#include "shell/main_window.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace
{

// Pages of a new version, each saying "New {n}", so that which version is drawn can be told.
QByteArray version_bytes(const QString &scratch, int pages)
{
    std::vector<fixtures::Page> list;
    for (int i = 0; i < pages; ++i)
        list.push_back({612, 792, {QStringLiteral("New %1").arg(i + 1)}, 0});
    return fixtures::read_bytes(fixtures::write_pdf(scratch, list));
}

// Writes bytes over a file as pdflatex does: truncated, then written a chunk at a time, the
// window's event loop running between chunks.
void rewrite_in_place(const QString &path, const QByteArray &bytes, int chunks, int pause_ms)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.flush();
    const qsizetype step = (bytes.size() + chunks - 1) / chunks;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        QTest::qWait(pause_ms);
        file.write(bytes.mid(at, step));
        file.flush();
    }
}

// Puts a file in another's place in one step, as editors save.
void replace_by_rename(const QString &from, const QString &to)
{
    QCOMPARE(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()),
             0);
}

// Where the reader is: the page at the view's top and how far down it that edge is.
struct Place {
    int page = -1;
    double y = 0;
};
Place place_of(const MainWindow &w)
{
    const auto at = w.canvas->page_at(QPointF(w.canvas->viewport()->width() / 2.0, 0), true);
    return at ? Place{at->page, at->point.y} : Place{};
}

bool showing_version(const MainWindow &w, const DocumentSession *old, int count)
{
    return w.document.get() != old && w.document->page_count() == count &&
           w.page_total->text() == QStringLiteral("/ %1").arg(count);
}

} // namespace

class ReloadTest : public QObject
{
    Q_OBJECT

  private slots:
    void follows_the_file_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("new_pages");
        QTest::addColumn<int>("expected_page");
        QTest::newRow("rewritten in place over a second") << "in place" << 30 << 12;
        QTest::newRow("replaced by a rename") << "rename" << 30 << 12;
        QTest::newRow("deleted, then made again") << "delete" << 30 << 12;
        QTest::newRow("fewer pages than the reader's page") << "rename" << 5 << 4;
        // The name leads to a new file, which fails, then is finished in place: the old file,
        // still held open, must not keep the watch.
        QTest::newRow("replaced half-written, then finished in place") << "rename, in place"
                                                                     << 30 << 12;
        QTest::newRow("changed every 100 ms for 12 s") << "restless" << 30 << 12;
    }
    // The reader is on page 13, at 150 % and a quarter turn, partway down it. Each new version
    // opens there (the last page when it is shorter), the old one shown until it does.
    void follows_the_file()
    {
        QFETCH(QString, how);
        QFETCH(int, new_pages);
        QFETCH(int, expected_page);
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("doc.pdf"), 20);
        w.open_pdf(path);
        f.settle();
        w.set_zoom(1.5);
        w.canvas->rotate(90);
        f.settle();
        w.go_to_page(12);
        w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() + 150);
        f.paint();
        const Place before = place_of(w);
        QCOMPARE(before.page, 12);
        const DocumentSession *old = w.document.get();
        const QByteArray bytes = version_bytes(f.path("scratch.pdf"), new_pages);

        if (how == "in place") {
            rewrite_in_place(path, bytes, 10, 100);
        } else if (how == "rename") {
            fixtures::write_bytes(f.path("doc.pdf.tmp"), bytes);
            replace_by_rename(f.path("doc.pdf.tmp"), path);
        } else if (how == "rename, in place") {
            fixtures::write_bytes(f.path("doc.pdf.tmp"), bytes.left(bytes.size() / 2));
            replace_by_rename(f.path("doc.pdf.tmp"), path);
            QTRY_VERIFY_WITH_TIMEOUT(
                w.statusBar()->currentMessage().contains(QStringLiteral("이전 내용")), 5000);
            QCOMPARE(w.document.get(), old);
            // Past the look again that follows a failure: only the watch can see what follows.
            QTest::qWait(static_cast<int>(w.file_watch->retry.count()) + 500);
            QCOMPARE(w.document.get(), old);
            rewrite_in_place(path, bytes, 4, 50);
        } else if (how == "delete") {
            QVERIFY(QFile::remove(path));
            QTRY_VERIFY_WITH_TIMEOUT(
                w.statusBar()->currentMessage().contains(QStringLiteral("사라졌습니다")), 3000);
            QCOMPARE(w.document.get(), old);
            fixtures::write_bytes(path, bytes);
        } else if (how == "restless") {
            // The file never rests for half a second: the window tries anyway after ten, and the
            // version it finds half-written is refused, not shown.
            QElapsedTimer clock;
            clock.start();
            int round = 0;
            while (clock.elapsed() < 12000) {
                const QByteArray part = bytes.left(bytes.size() * (++round % 5 + 1) / 6);
                fixtures::write_bytes(path, part);
                QTest::qWait(100);
                QCOMPARE(w.document->page_count(), w.document.get() == old ? 20 : new_pages);
            }
            QCOMPARE(w.document.get(), old);
            fixtures::write_bytes(path, bytes);
        }
        // While the writer is at it, the old version stays, and no page of it shows a failure.
        if (w.document.get() == old) {
            for (const PageLabel *label : w.canvas->page_labels)
                QVERIFY2(label->failure.isEmpty(), qPrintable(label->failure));
        }
        QTRY_VERIFY_WITH_TIMEOUT(showing_version(w, old, new_pages), 12000);
        QVERIFY(!w.document->repaired());
        QCOMPARE(w.canvas->current_page, expected_page);
        QCOMPARE(w.page_spin->value(), expected_page + 1);
        QCOMPARE(w.page_spin->maximum(), new_pages);
        QCOMPARE(w.canvas->zoom, 1.5);
        QCOMPARE(w.canvas->rotation, 90);
        QCOMPARE(w.thumbnails->count(), new_pages);
        QCOMPARE(w.thumbnails->currentRow(), expected_page);
        // The pages in view know the new version's links.
        QTRY_VERIFY(w.canvas->links->page(expected_page) != nullptr);
        QVERIFY(w.thumbnails->viewport()->rect().intersects(
            w.thumbnails->row_rect(expected_page)));
        f.paint();
        const Place after = place_of(w);
        QCOMPARE(after.page, expected_page);
        if (expected_page == before.page)
            QVERIFY2(std::abs(after.y - before.y) < 2, qPrintable(QString::number(after.y)));
        // The new version is what is drawn: a page of it reads as one.
        QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("새 내용")));
    }

    // A file cut short and left so is never shown: the old version stays, with a word why, and
    // its pages not read yet wait rather than fail. Made whole, it is shown.
    void a_file_cut_short_keeps_the_old_version()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("doc.pdf"), 40);
        w.open_pdf(path);
        f.settle();
        w.go_to_page(30);
        f.paint();
        const DocumentSession *old = w.document.get();
        // Every page of the new version is there; only the end, which says where, is not.
        const QByteArray bytes = version_bytes(f.path("scratch.pdf"), 12);
        qsizetype end = bytes.lastIndexOf("\nxref");
        if (end < 0)
            end = bytes.lastIndexOf("startxref");
        QVERIFY(end > 0);
        rewrite_in_place(path, bytes.left(end), 2, 50);
        QTRY_VERIFY_WITH_TIMEOUT(
            w.statusBar()->currentMessage().contains(QStringLiteral("이전 내용")), 5000);
        QCOMPARE(w.document.get(), old);
        QCOMPARE(w.page_total->text(), QStringLiteral("/ 40"));
        QVERIFY(old->file_changed());
        // Pages it goes on asking for wait blank for the new version rather than fail.
        w.go_to_page(20);
        f.settle();
        QTRY_COMPARE_WITH_TIMEOUT(w.canvas->pending_tiles(), 0, 5000);
        for (const PageLabel *label : w.canvas->page_labels)
            QVERIFY2(label->failure.isEmpty(), qPrintable(label->failure));
        QCOMPARE(w.document.get(), old);

        fixtures::write_bytes(path, bytes);
        QTRY_VERIFY_WITH_TIMEOUT(showing_version(w, old, 12), 5000);
        QCOMPARE(w.canvas->current_page, 11);
        QVERIFY(!w.document->repaired());
    }

    // Once its file is rewritten in place, a document reads nothing more of it: a page whose
    // text was not read yet fails, saying why, rather than be read from another version.
    void a_changed_file_is_not_read_as_the_old_version()
    {
        QTemporaryDir dir;
        const QString path = fixtures::write_numbered_pdf(dir.filePath("doc.pdf"), 30);
        const std::unique_ptr<DocumentSession> session = open_session(path);
        QVERIFY(!session->file_changed());
        rewrite_in_place(path, version_bytes(dir.filePath("scratch.pdf"), 3), 1, 0);
        QVERIFY(session->file_changed());
        const Job<pdf::PageHits> hits = session->ask(protocol::Search{25, "Page"});
        QTRY_VERIFY_WITH_TIMEOUT(hits.done(), 10000);
        QVERIFY(hits.failed());
        QVERIFY2(hits.error().contains(QStringLiteral("디스크에서 바뀌어")),
                 qPrintable(hits.error()));
    }

    // A command reads the version it began with to its end; the new version waits for it.
    void a_reload_waits_for_a_command()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("doc.pdf"), 6);
        w.open_pdf(path);
        f.settle();
        const DocumentSession *old = w.document.get();
        {
            const MainWindow::Busy busy(w);
            fixtures::write_numbered_pdf(f.path("next.pdf"), 9);
            replace_by_rename(f.path("next.pdf"), path);
            QTest::qWait(1500);
            QCOMPARE(w.document.get(), old);
        }
        QTRY_VERIFY_WITH_TIMEOUT(showing_version(w, old, 9), 5000);
    }

    // A copy saved before the new version is shown is of the version shown, whole; once the file
    // is rewritten in place that version is gone, and saving it is refused.
    void a_saved_copy_is_the_version_shown_data()
    {
        QTest::addColumn<bool>("in_place");
        QTest::newRow("replaced by a rename") << false;
        QTest::newRow("rewritten in place") << true;
    }
    void a_saved_copy_is_the_version_shown()
    {
        QFETCH(bool, in_place);
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("doc.pdf"), 4);
        const QByteArray shown = fixtures::read_bytes(path);
        w.open_pdf(path);
        f.settle();
        const QByteArray next = version_bytes(f.path("scratch.pdf"), 2);
        if (in_place) {
            fixtures::write_bytes(path, next);
        } else {
            fixtures::write_bytes(f.path("next.pdf"), next);
            replace_by_rename(f.path("next.pdf"), path);
        }
        // Before the window has seen the change settle.
        f.dialogs->file_names.push_back(f.path("copy.pdf"));
        f.dialogs->selected_filters.push_back(QStringLiteral("PDF 파일 (*.pdf)"));
        w.save_as();
        if (in_place) {
            QVERIFY(!QFile::exists(f.path("copy.pdf")));
            QCOMPARE(f.dialogs->kinds().last(), QStringLiteral("critical"));
            QVERIFY(f.dialogs->calls.last().text.contains(QStringLiteral("바뀌어")));
        } else {
            QCOMPARE(fixtures::read_bytes(f.path("copy.pdf")), shown);
        }
    }

    // Hits of the old version are let go, and the reader is told to search again.
    void search_hits_of_the_old_version_go()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        const QString path = fixtures::write_numbered_pdf(f.path("doc.pdf"), 6);
        w.open_pdf(path);
        f.settle();
        w.search_box->setText(QStringLiteral("Page"));
        w.search_text();
        QVERIFY(!w.search_hits.isEmpty());
        const DocumentSession *old = w.document.get();
        fixtures::write_bytes(path, version_bytes(f.path("scratch.pdf"), 3));
        QTRY_VERIFY_WITH_TIMEOUT(showing_version(w, old, 3), 5000);
        QVERIFY(w.search_hits.isEmpty());
        QCOMPARE(w.search_label->text(), QStringLiteral("파일이 바뀌었습니다. 다시 검색해 주세요."));
    }

    void a_protected_file_data()
    {
        QTest::addColumn<QString>("new_password");
        QTest::addColumn<bool>("prompted");
        QTest::newRow("the same password") << "secret" << false;
        QTest::newRow("a new password, asked once") << "другой" << true;
    }
    // Opened again with the password the reader gave; if that fails, asked once more.
    void a_protected_file()
    {
        QFETCH(QString, new_password);
        QFETCH(bool, prompted);
        WindowFixture f;
        MainWindow &w = *f.window;
        const std::vector<fixtures::Page> one = {{612, 792, {"one"}, 0}};
        const QString path = fixtures::write_encrypted_pdf(f.path("doc.pdf"), one,
                                                           {QStringLiteral("secret"), {}});
        f.dialogs->passwords.push_back(QStringLiteral("secret"));
        w.open_pdf(path);
        f.settle();
        QCOMPARE(w.document->page_count(), 1);
        const DocumentSession *old = w.document.get();
        const int asked = static_cast<int>(f.dialogs->passwords.size());
        if (prompted)
            f.dialogs->passwords.push_back(new_password);
        const std::vector<fixtures::Page> two = {{612, 792, {"one"}, 0}, {612, 792, {"two"}, 0}};
        fixtures::write_encrypted_pdf(f.path("next.pdf"), two, {new_password, {}});
        replace_by_rename(f.path("next.pdf"), path);
        QTRY_VERIFY_WITH_TIMEOUT(showing_version(w, old, 2), 5000);
        QCOMPARE(f.dialogs->passwords.size(), size_t(asked));
        int prompts = 0;
        for (const auto &call : f.dialogs->calls)
            prompts += call.kind == QStringLiteral("password");
        QCOMPARE(prompts, prompted ? 2 : 1);
    }

    // The strip stands at the page shown after another document replaces one read far down:
    // at its top, nothing chosen yet.
    void a_new_document_shows_its_page_in_the_strip()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("long.pdf"), 80));
        f.settle();
        w.go_to_page(59);
        f.paint();
        w.open_pdf(fixtures::write_numbered_pdf(f.path("other.pdf"), 80));
        f.paint();
        QVERIFY(w.thumbnails->selected_indices().isEmpty());
        QVERIFY(w.thumbnails->viewport()->rect().intersects(w.thumbnails->row_rect(0)));
    }
};

QTEST_MAIN(ReloadTest)
#include "test_reload.moc"
