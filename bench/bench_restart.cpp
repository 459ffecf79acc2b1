// What a document's helper costs: the time from its death to the view's pages drawn again, and
// the memory of the window and its helper together while the manual is read at 500 %.
//
//   bench_restart [file.pdf] [runs]
#include "session/document_session.h"
#include "shell/main_window.h"
#include "support.h"
#include "view/pdf_canvas.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace
{

const char *DEFAULT_FILE = "/usr/share/R/doc/manual/fullrefman.pdf";

// Resident memory of a process, in MiB, from /proc.
double resident_mib(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Waits until the view is painted with what it asked for.
bool wait_painted(MainWindow &w, const QElapsedTimer &clock, qint64 limit_ms)
{
    while (clock.elapsed() < limit_ms) {
        QApplication::processEvents();
        w.canvas->viewport()->repaint();
        if (w.canvas->pending_tiles() == 0 && view_painted(w))
            return true;
    }
    return false;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(DEFAULT_FILE);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "no %s\n", qPrintable(file));
        return 1;
    }
    MainWindow w;
    w.resize(1280, 760);
    w.show();
    std::vector<double> restarts;
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        // A document of its own each round: the restarts of one are limited to a few a minute.
        w.open_pdf(file);
        QElapsedTimer clock;
        clock.start();
        if (!wait_painted(w, clock, 60000))
            return 1;
        w.go_to_page(std::min(1000, w.document->page_count()));
        w.set_zoom(5.0);
        clock.restart();
        if (!wait_painted(w, clock, 60000))
            return 1;
        for (int step = 0; step < 10; ++step) {
            w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() +
                                                    w.canvas->viewport()->height());
            clock.restart();
            wait_painted(w, clock, 60000);
        }
        peak = std::max(peak, resident_mib(int(getpid())) + resident_mib(w.document->helper_pid()));
        const int helper = w.document->helper_pid();
        // Pages in flight when it dies: the view has just moved.
        w.canvas->verticalScrollBar()->setValue(w.canvas->verticalScrollBar()->value() +
                                                w.canvas->viewport()->height());
        QApplication::processEvents();
        w.canvas->viewport()->repaint();
        clock.restart();
        ::kill(helper, SIGKILL);
        while (w.document->helper_pid() == helper && clock.elapsed() < 10000)
            QApplication::processEvents();
        if (!wait_painted(w, clock, 60000))
            return 1;
        restarts.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("run %d: drawn again %.1f ms after the helper's death\n", run + 1,
                    restarts.back());
    }
    std::printf("restart to view drawn: median %.1f ms (target <= 500)\n", median(restarts));
    std::printf("window + helper resident at 500 %%: %.1f MiB (target <= 150)\n", peak);
    return 0;
}
