#pragma once

#include "shell/main_window.h"
#include "support/fake_dialogs.h"

#include <QTemporaryDir>

class QPushButton;

#include <memory>

// A real main window with scripted dialogs, shown offscreen, and a folder for its files.
struct WindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    FakeDialogs *dialogs = nullptr;

    explicit WindowFixture(bool show = true);
    QString path(const QString &name) const { return dir.filePath(name); }
    // Lets queued work (deferred deletions, the scroll restore, paints) run.
    void settle() const;
    // Settles, then paints the canvas and the strip as the user would see them.
    void paint() const;
};

// The top bar's push button with this text; the test fails when there is none.
QPushButton *top_button(const MainWindow &window, const QString &text);
inline QPushButton *top_button(const MainWindow *window, const QString &text)
{
    return top_button(*window, text);
}
