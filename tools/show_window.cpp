// Shows the real window as the program does and, given a PDF, opens it there and goes to a
// page: how the screenshot script photographs an open document, since the program itself
// opens nothing named on its command line.
//   show_window [FILE.pdf [PAGE_NUMBER]]
#include "shell/application.h"
#include "shell/main_window.h"
#include "view/pdf_canvas.h"

#include <QApplication>
#include <QScrollBar>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    set_up_application(app);
    MainWindow window;
    window.show();

    const QStringList args = QApplication::arguments();
    if (args.size() > 1) {
        const int page = args.size() > 2 ? args[2].toInt() : 1;
        QTimer::singleShot(0, &window, [&window, path = args[1], page] {
            window.open_pdf(path);
            // After the canvas has put its scroll position back from laying the pages out. The
            // page's top goes to the top of the view, where a reader starts it.
            QTimer::singleShot(0, &window, [&window, page] {
                window.go_to_page(page - 1);
                const PdfCanvas *canvas = window.canvas;
                canvas->verticalScrollBar()->setValue(
                    canvas->layout->page_rect(canvas->current_page).y() -
                    canvas->layout->contentsMargins().top());
            });
        });
    }
    return QApplication::exec();
}
