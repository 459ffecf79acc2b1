// The document's helper ending under the window, as a hostile page would end it: the window
// stays, the helper is replaced, the view comes back, a running task goes on, and a page that
// ends the helper twice is left out.

#include "session/document_session.h"
#include "support/fixtures.h"
#include "support/hostile.h"
#include "support/window_fixture.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace
{

const QString PNG_FILTER = QStringLiteral("PNG 이미지 (*.png)");
const QString RESTARTED = QStringLiteral("문서 처리 프로그램이 멈춰 다시 시작했습니다.");

int helper_of(const MainWindow &w)
{
    return w.document ? w.document->helper_pid() : -1;
}

// Every page near the view drawn, none failed.
QString view_problem(const MainWindow &w)
{
    if (w.canvas->pending_tiles() != 0)
        return QStringLiteral("tiles still pending");
    if (w.canvas->page_labels.isEmpty())
        return QStringLiteral("no pages near the view");
    for (const PageLabel *label : w.canvas->page_labels) {
        if (!label->failure.isEmpty())
            return QStringLiteral("page %1 failed: %2")
                .arg(label->page_index + 1)
                .arg(label->failure);
    }
    return {};
}

// Sends the signal to the window's helper once the window is busy with a task, from inside
// the task's own wait.
class MidTask
{
  public:
    MidTask(MainWindow &w, int signal) : w_(w)
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, signal] {
            if (!w_.busy() || pid_ > 0)
                return;
            pid_ = helper_of(w_);
            ::kill(pid_, signal);
            timer_.stop();
        });
        timer_.start();
    }
    int pid() const { return pid_; }

  private:
    MainWindow &w_;
    QTimer timer_;
    int pid_ = -1;
};

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

  private slots:
    void view_comes_back_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << SIGKILL;
        QTest::newRow("SIGSEGV") << SIGSEGV;
        QTest::newRow("SIGABRT") << SIGABRT;
        // How its confinement ends a helper that tries to open a file.
        QTest::newRow("SIGSYS") << SIGSYS;
    }
    // Killed while it draws: the same pages come back at the same place, and the status bar
    // says what happened.
    void view_comes_back()
    {
        QFETCH(int, signal);
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 60));
        f.paint();
        w.go_to_page(30);
        w.set_zoom(1.5);
        f.paint();
        // Held still, so that the new zoom's tiles are surely being drawn when it ends; the
        // signal is taken as the helper goes on.
        const int before = helper_of(w);
        ::kill(before, SIGSTOP);
        w.set_zoom(2.0);
        f.settle();
        const int place = w.canvas->verticalScrollBar()->value();
        const int page = w.canvas->current_page;
        w.canvas->viewport()->repaint();
        QVERIFY(w.canvas->pending_tiles() > 0);
        ::kill(before, signal);
        ::kill(before, SIGCONT);
        QTRY_VERIFY(helper_of(w) != before && helper_of(w) > 0);
        f.paint();
        QCOMPARE(view_problem(w), QString());
        QCOMPARE(w.canvas->current_page, page);
        QCOMPARE(w.canvas->verticalScrollBar()->value(), place);
        QCOMPARE(w.statusBar()->currentMessage(), RESTARTED);
        QVERIFY(w.document->failed_pages().empty());
    }

    void search_goes_on()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 1500));
        f.settle();
        w.progress_delay_ms = 60'000;
        w.search_box->setText(QStringLiteral("Page"));
        const MidTask kill(w, SIGSEGV);
        w.search_text();
        QVERIFY(kill.pid() > 0);
        QVERIFY(helper_of(w) != kill.pid());
        QCOMPARE(w.search_hits.size(), 1500);
    }

    void export_goes_on()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 40, 200, 200));
        f.settle();
        w.progress_delay_ms = 60'000;
        f.dialogs->file_names.push_back(f.path("pages.png"));
        f.dialogs->selected_filters.push_back(PNG_FILTER);
        const MidTask kill(w, SIGKILL);
        w.save_images();
        QVERIFY(kill.pid() > 0);
        QCOMPARE(f.dialogs->kinds().last(), QStringLiteral("information"));
        QCOMPARE(QDir(f.path("pages_images")).entryList(QDir::Files).size(), 40);
    }

    // Stopped, it answers nothing: it is replaced once it has kept quiet too long, and the
    // pages scrolled to meanwhile are drawn.
    void a_stopped_helper_is_replaced()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 60));
        f.paint();
        const int stopped = helper_of(w);
        ::kill(stopped, SIGSTOP);
        w.go_to_page(40);
        f.settle();
        const int page = w.canvas->current_page;
        w.canvas->viewport()->repaint();
        QVERIFY(w.canvas->pending_tiles() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(helper_of(w) != stopped, 30000);
        f.paint();
        QCOMPARE(view_problem(w), QString());
        QCOMPARE(w.canvas->current_page, page);
    }

    // A page the helper is reading each time it ends is shown as a failed page and not asked
    // for again; the rest of the document still works.
    void a_page_that_ends_it_twice_is_left_out()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        // The first page takes MuPDF minutes: it is always in flight.
        w.open_pdf(fixtures::write_inflating_pdf(f.path("slow.pdf"), qint64{1} << 30));
        f.settle();
        w.canvas->viewport()->repaint();
        for (int round = 0; round < 2; ++round) {
            const int pid = helper_of(w);
            QTRY_VERIFY(w.canvas->pending_tiles() > 0);
            QTest::qWait(200); // the page's reading has begun
            ::kill(pid, SIGKILL);
            QTRY_VERIFY(helper_of(w) != pid);
        }
        QTRY_VERIFY(w.document->failed_pages().count(0));
        f.paint();
        QVERIFY(!w.canvas->page_labels.isEmpty());
        QVERIFY(!w.canvas->page_labels.front()->failure.isEmpty());
        QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("1쪽")));
    }

    // Ending more often than a few times a minute stops the restarts, said once in a box.
    void restarts_stop_when_it_keeps_ending()
    {
        WindowFixture f;
        MainWindow &w = *f.window;
        w.open_pdf(fixtures::write_numbered_pdf(f.path("doc.pdf"), 10));
        f.paint();
        for (int round = 0; round < 4; ++round) {
            const int pid = helper_of(w);
            QVERIFY(pid > 0);
            ::kill(pid, SIGKILL);
            QTRY_VERIFY(helper_of(w) != pid);
        }
        QTRY_COMPARE(f.dialogs->kinds(), QStringList{QStringLiteral("warning")});
        QCOMPARE(helper_of(w), -1);
        // The window still opens another document.
        w.open_pdf(fixtures::write_numbered_pdf(f.path("other.pdf"), 3));
        f.paint();
        QCOMPARE(view_problem(w), QString());
    }

    void helpers_end_with_the_window()
    {
        {
            WindowFixture f;
            f.window->open_pdf(fixtures::write_numbered_pdf(f.path("a.pdf"), 5));
            f.paint();
            f.window->open_pdf(fixtures::write_numbered_pdf(f.path("b.pdf"), 5));
            f.paint();
            QCOMPARE(DocumentSession::helpers_running(), 1);
            QVERIFY(f.window->close());
        }
        QCOMPARE(DocumentSession::helpers_running(), 0);
    }
};

QTEST_MAIN(RecoveryTest)
#include "test_recovery.moc"
