#include "session/document_session.h"
#include "shell/application.h"
#include "shell/main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The arguments belong to Qt: a file named on the command line is not opened.
    start_reading_font_configuration();
    DocumentSession::start_spare_helper();
    QApplication app(argc, argv);
    set_up_application(app);
    MainWindow window;
    window.show();
    return QApplication::exec();
}
