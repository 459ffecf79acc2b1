#include "shell/application.h"

#include "shell/app_info.h"
#include "shell/logo.h"
#include "shell/scroll_bar_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTranslator>

#include <fontconfig/fontconfig.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace
{

// The thread that reads the fonts' configuration, and whether the application object it waits
// for exists yet.
struct FontReading {
    std::mutex mutex;
    std::condition_variable_any application_made;
    bool made = false;
    std::jthread thread; // last: stopped and joined before the rest is gone
};

FontReading &font_reading()
{
    static FontReading reading;
    return reading;
}

} // namespace

void start_reading_font_configuration()
{
    FontReading &reading = font_reading();
    reading.thread = std::jthread([&reading](std::stop_token stop) {
        // Fontconfig takes whichever configuration is ready first should Qt ask for it before
        // this is done.
        FcInit();
        // Qt's list of the installed faces needs the application object; its functions may be
        // called from any thread, and the GUI thread waits for the list if it needs it first.
        std::unique_lock<std::mutex> lock(reading.mutex);
        if (!reading.application_made.wait(lock, stop, [&reading] { return reading.made; }))
            return;
        lock.unlock();
        QFontDatabase::families();
    });
}

void set_up_application(QApplication &app)
{
    // The font-configuration thread may go on to Qt's list of faces.
    FontReading &reading = font_reading();
    {
        const std::lock_guard<std::mutex> hold(reading.mutex);
        reading.made = true;
    }
    reading.application_made.notify_all();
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
