#pragma once

#include <QLibraryInfo>
#include <QString>

class QApplication;
class QCoreApplication;

// The name under which the desktop knows the program: its .desktop file, metainfo and icons.
inline const QString APP_ID = QStringLiteral("com.velunor.VelunorPDF");

// Has fontconfig read its configuration and font caches on another thread, and then, once
// set_up_application says the application object exists, has Qt list the installed faces. Called
// first thing, before the application object is made: Qt does both on the GUI thread as the
// window first measures a text, which was the longest single step of building the window.
void start_reading_font_configuration();

// Gives the application object its identity, its icon and Qt's Korean strings. Shared by main
// and by the tool that shows the real window for screenshots.
void set_up_application(QApplication &app);

// Qt's own dialogs (file, print, input, message-box buttons) speak Korean once this is
// installed. False when Qt's translation is not in dir; they then stay in English.
bool load_qt_korean(QCoreApplication &app,
                    const QString &dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
