#include "shell/application.h"

#include "shell/app_info.h"
#include "shell/logo.h"
#include "shell/scroll_bar_style.h"

#include <QApplication>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <thread>

void start_reading_font_configuration()
{
    // Joined at exit; fontconfig takes whichever configuration is ready first should Qt ask
    // for it before this thread is done.
    static std::jthread reader([] { FcInit(); });
}

void set_up_application(QApplication &app)
{
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);
    // Lets the window system match the window to the installed .desktop file and its icon.
    QGuiApplication::setDesktopFileName(APP_ID);
    // The window takes the application's icon: Qt sends a window's own icon to the window
    // system a second time as it makes the window.
    start_reading_logo();
    QApplication::setWindowIcon(logo_icon());
    load_qt_korean(app);
    QApplication::setStyle(new ScrollBarStyle(QApplication::style()->name()));
}

bool load_qt_korean(QCoreApplication &app, const QString &dir)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ko"), dir)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
