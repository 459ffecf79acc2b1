/*
 * Builds a main window wired to fake dialogs and a fake link opener, and lets tests wait for work
 * that finishes asynchronously. Each wait runs the Qt event loop on the test's thread, so queued
 * results can arrive meanwhile. Painting first settles queued events, then alternates repaints
 * with waits until canvas and thumbnails report nothing pending. Sessions can also be opened
 * without a window, one job after another.
 */
#include "support/window_fixture.h"

#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

WindowFixture::WindowFixture(bool show) : window(std::make_unique<MainWindow>())
{
    auto fake = std::make_unique<FakeDialogs>();
    // Taken before the move empties the unique_ptr; the window owns the fake from then on.
    dialogs = fake.get();
    window->set_dialogs(std::move(fake));
    auto recording = std::make_unique<FakeLinkOpener>();
    opener = recording.get();
    window->set_link_opener(std::move(recording));
    if (show) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("window not exposed");
    }
}

void WindowFixture::settle() const
{
    for (int i = 0; i < 3; ++i) {
        // processEvents() alone does not deliver deferred deletions posted at this loop level.
        // Several rounds let work queued by one round run in the next.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

void WindowFixture::paint() const
{
    settle();
    paint_until_drawn(*window);
}

void add_turn_zoom_rows()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<double>("zoom");
    for (const int rotation : TURNS) {
        for (const double zoom : ZOOMS)
            QTest::addRow("%d° %d%%", rotation, int(zoom * 100)) << rotation << zoom;
    }
}

void paint_until_drawn(MainWindow &window)
{
    // One clock spans all rounds, so the minute limits the whole call, not each wait.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        window.canvas->viewport()->repaint();
        // A repaint of the view does not always reach the pages in it (scaled screens).
        for (PageLabel *label : window.canvas->page_labels)
            label->repaint();
        window.thumbnails->viewport()->repaint();
        // Checked right after a repaint, which may itself ask for more tiles: zero here means the
        // last paint had everything.
        if (window.canvas->pending_tiles() == 0 && window.thumbnails->pending_rows() == 0)
            return;
        // What arrives is painted by the next round.
        while ((window.canvas->pending_tiles() > 0 || window.thumbnails->pending_rows() > 0) &&
               clock.elapsed() < 60000)
            QTest::qWait(2);
        if (clock.elapsed() >= 60000) {
            qWarning("pages still being drawn after a minute");
            return;
        }
    }
}

pdf::Document reopened(const MainWindow &window)
{
    return pdf::Document::open(
        QFile::encodeName(window.file_path.value_or(QString())).toStdString());
}

QPushButton *top_button(const MainWindow &window, const QString &text)
{
    for (QPushButton *b : window.topbar->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    // qFatal() ends the process, so no return value is needed.
    qFatal("no top-bar button %s", qPrintable(text));
}

namespace
{

void wait_for(const JobBase &job)
{
    while (!job.done())
        QTest::qWait(1);
    if (job.failed())
        throw std::runtime_error(job.error().toStdString());
}

} // namespace

std::unique_ptr<DocumentSession> open_session(const QString &path)
{
    auto session = std::make_unique<DocumentSession>();
    wait_for(session->open(QFile::encodeName(path).toStdString()));
    const Job<DocumentSession::Layout> layout = session->read_layout();
    wait_for(layout);
    session->set_layout(layout.value());
    session->read_remaining_sizes();
    // Without pages the last index would be -1, so the wait is skipped.
    while (session->page_count() > 0 && !session->page_size_read(session->page_count() - 1))
        QTest::qWait(1);
    return session;
}
