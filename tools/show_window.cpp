// Shows the real window as the program does and, given a PDF, opens it there and goes to a
// page, and searches it for a text, rests the pointer on a link of the page, whose preview then
// shows, or selects the text of the page between two of its points (in points from its top-left
// corner): how the screenshot script photographs an open document, since the program itself
// opens nothing named on its command line.
//   show_window [FILE.pdf [PAGE_NUMBER [SEARCH_TEXT | --rest-on-link N | --select X0 Y0 X1 Y1]]]
#include "session/document_session.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/text_selection.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <optional>

int main(int argc, char *argv[])
{
    start_reading_font_configuration();
    DocumentSession::start_spare_helper();
    QApplication app(argc, argv);
    set_up_application(app);
    const QStringList args = QApplication::arguments();
    // The file opens on the document's thread while the window is built and shown, as a viewer
    // launched on a file would do.
    std::optional<PendingOpen> opening;
    if (args.size() > 1) {
        opening = MainWindow::start_opening(args[1]);
        // The view asks for page 1 first; the document's thread records it meanwhile.
        opening->session->record_ahead(0);
    }
    MainWindow window;
    // A file already open when the window is built goes in before the window is shown: the
    // window is then laid out once, with the document, not first with the empty view that
    // the document replaces before anything is drawn. The view asks for the pages it shows
    // once it is shown.
    const bool open_first = opening && opening->steps.opened.done() && opening->steps.layout.done();
    if (open_first)
        window.finish_opening(std::move(*opening));
    window.show();
    if (open_first)
        window.canvas->request_in_view();
    else if (opening)
        window.finish_opening(std::move(*opening));
    if (opening) {
        const int page = args.size() > 2 ? args[2].toInt() : 1;
        // On the event loop's first turn, once what showing the window posted is handled. The
        // page's top goes to the top of the view, where a reader starts it.
        const QString needle = args.size() > 3 ? args[3] : QString();
        const bool select = needle == QLatin1String("--select") && args.size() > 7;
        const pdf::Point from{select ? args[4].toFloat() : 0, select ? args[5].toFloat() : 0};
        const pdf::Point to{select ? args[6].toFloat() : 0, select ? args[7].toFloat() : 0};
        QTimer::singleShot(0, &window, [&window, page, needle, select, from, to] {
            window.go_to_page(page - 1);
            const PdfCanvas *canvas = window.canvas;
            canvas->verticalScrollBar()->setValue(
                canvas->layout->page_rect(canvas->current_page).y() -
                canvas->layout->contentsMargins().top());
            if (select) {
                window.canvas->selection->press({page - 1, from}, pdf::SnapTo::chars);
                window.canvas->selection->drag_to({page - 1, to});
                window.canvas->selection->release();
            } else if (!needle.isEmpty() && needle != QLatin1String("--rest-on-link")) {
                window.search_box->setText(needle);
                window.search_text();
            }
        });
        // Once the page's links are read, the pointer goes to the middle of the Nth link that
        // leads somewhere in the document, and rests there.
        if (args.size() > 4 && args[3] == QLatin1String("--rest-on-link")) {
            auto *wait = new QTimer(&window);
            const int nth = args[4].toInt();
            QObject::connect(wait, &QTimer::timeout, &window, [&window, wait, nth] {
                PdfCanvas *canvas = window.canvas;
                const auto links = canvas->links->page(canvas->current_page);
                if (!links)
                    return;
                wait->stop();
                int seen = 0;
                for (const pdf::Link &link : links->links()) {
                    if (link.target_page < 0 || ++seen < nth)
                        continue;
                    const QPoint at =
                        canvas->viewport_rect(canvas->current_page, link.rect).center().toPoint();
                    QCursor::setPos(canvas->viewport()->mapToGlobal(at));
                    return;
                }
            });
            wait->start(100);
        }
    }
    return QApplication::exec();
}
