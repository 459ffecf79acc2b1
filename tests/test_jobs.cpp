// A close or a command that arrives while a long job (a search, an image export, a print) runs:
// the close cancels the job as its cancel button does and then closes the window; a command is
// refused before it asks the user anything, and the job goes on to its end.
#include "shell/main_window.h"
#include "shell/sidebar.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace
{

// Enough pages of a full size that a job is still drawing them when the test acts.
constexpr int PAGES = 24;
const QString BUSY =
    QStringLiteral("진행 중인 작업이 있습니다. 작업이 끝난 뒤 다시 시도해 주세요.");

QStringList images_written(const WindowFixture &f)
{
    return QDir(f.path(QStringLiteral("book_images"))).entryList(QDir::Files);
}

// Answers the job's own dialog as the user would, so that the job runs.
void plan(WindowFixture &f, const QString &kind)
{
    if (kind == "export") {
        f.dialogs->file_names.push_back(f.path(QStringLiteral("book.png")));
        f.dialogs->selected_filters.push_back(QStringLiteral("PNG 이미지 (*.png)"));
    } else if (kind == "print") {
        f.dialogs->print_answers.push_back(true);
        f.dialogs->configure_printer = [out = f.path(QStringLiteral("out.pdf"))](QPrinter *p) {
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(out);
        };
    }
}

// Runs the job's command; returns when the command has returned.
void run(WindowFixture &f, const QString &kind)
{
    if (kind == "search") {
        f.window->search_box->setText(QStringLiteral("Page"));
        f.window->search_text();
    } else if (kind == "export") {
        f.window->save_images();
    } else {
        f.window->print_pdf();
    }
}

// The job is under way: for an export, once a page is written, so that some are.
bool under_way(const WindowFixture &f, const QString &kind)
{
    return f.window->busy() && (kind != "export" || !images_written(f).isEmpty());
}

} // namespace

class JobsTest : public QObject
{
    Q_OBJECT

  private slots:
    void close_during_a_job_data()
    {
        QTest::addColumn<QString>("kind");
        // running: before the progress dialog shows; progress: while it is up; asking: while
        // the job's file or print dialog is up, before the job starts.
        QTest::addColumn<QString>("moment");
        for (const char *kind : {"search", "export", "print"})
            for (const char *moment : {"running", "progress"})
                QTest::addRow("%s, %s", kind, moment) << kind << moment;
        QTest::newRow("export, asking") << "export"
                                        << "asking";
        QTest::newRow("print, asking") << "print"
                                       << "asking";
    }
    void close_during_a_job()
    {
        QFETCH(QString, kind);
        QFETCH(QString, moment);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), PAGES));
        w.progress_delay_ms = moment == "progress" ? 0 : 60000;

        // A close the toolkit hands the window (running), or the window manager's close while
        // a dialog blocks the window (progress, asking). A dialog answers nothing once closed,
        // as the fake does with no answer planned.
        int written_at_close = -1;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            const auto *progress = w.findChild<QProgressDialog *>();
            if (!under_way(f, kind) ||
                (moment == "progress" && !(progress && progress->isVisible())))
                return;
            closer.stop();
            written_at_close = int(images_written(f).size());
            if (moment == "progress")
                w.close_past_dialogs();
            else
                w.close();
        });
        if (moment == "asking") {
            f.dialogs->while_shown = [&] { w.close_past_dialogs(); };
        } else {
            plan(f, kind);
            closer.start(0);
        }
        run(f, kind);
        closer.stop();
        QVERIFY(moment == "asking" || written_at_close >= 0);

        // The job stopped where the close found it, as a cancel leaves it.
        QVERIFY(w.search_hits.isEmpty());
        QVERIFY(!QFile::exists(f.path("out.pdf")));
        QCOMPARE(int(images_written(f).size()), std::max(written_at_close, 0));
        QVERIFY(images_written(f).size() < PAGES);
        // Nothing more was asked, and the window closes.
        const QStringList asked = {kind == "export" ? "save" : "print"};
        QCOMPARE(f.dialogs->kinds(), kind == "search" ? QStringList() : asked);
        QTRY_VERIFY(!w.isVisible());
        QVERIFY(!w.document);
    }

    // Each command of the sidebar and the top bar, delivered while a job runs as the
    // accessibility interface delivers it (the button's action, whatever holds the mouse
    // back), is refused with a word in the status bar before it asks anything; the job then
    // ends as if nothing had come.
    void a_command_during_a_job_is_refused_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"search", "export", "print"})
            QTest::newRow(kind) << kind;
    }
    void a_command_during_a_job_is_refused()
    {
        QFETCH(QString, kind);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), PAGES));
        plan(f, kind);
        // Answers for any dialog a command might wrongly open: they must stay unused.
        f.dialogs->file_names.push_back(f.path("doc.pdf"));
        Sidebar *s = w.sidebar;
        const QList<QPushButton *> commands = {s->open_btn,    s->save_btn,  s->print_btn,
                                               s->extract_btn, s->image_btn, top_button(w, "검색")};
        QStringList refused;
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            if (!under_way(f, kind))
                return;
            clicker.stop();
            for (QPushButton *button : commands) {
                const qsizetype asked = f.dialogs->calls.size();
                w.statusBar()->clearMessage();
                button->click();
                if (f.dialogs->calls.size() == asked && w.statusBar()->currentMessage() == BUSY)
                    refused << button->text();
            }
        });
        clicker.start(0);
        run(f, kind);
        clicker.stop();

        QStringList all;
        for (QPushButton *button : commands)
            all << button->text();
        QCOMPARE(refused, all);
        if (kind == "search") {
            QCOMPARE(f.dialogs->kinds(), QStringList());
            QCOMPARE(int(w.search_hits.size()), PAGES);
        } else if (kind == "export") {
            QCOMPARE(f.dialogs->kinds(), (QStringList{"save", "information"}));
            QCOMPARE(int(images_written(f).size()), PAGES);
        } else {
            QCOMPARE(f.dialogs->kinds(), QStringList{"print"});
            QCOMPARE(fixtures::page_count(f.path("out.pdf")), PAGES);
        }
        QVERIFY(w.isVisible());
        QVERIFY(!w.busy());
    }
};

QTEST_MAIN(JobsTest)
#include "test_jobs.moc"
