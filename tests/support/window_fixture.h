#pragma once

#include "pdf/document.h"
#include "shell/main_window.h"
#include "support/fake_dialogs.h"
#include "support/fake_link_opener.h"
#include "view/document_session.h"

#include <QTemporaryDir>

class QPushButton;

#include <memory>

// A real main window with scripted dialogs, shown offscreen, and a folder for its files.
struct WindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    FakeDialogs *dialogs = nullptr;
    // Web addresses the window would have handed the desktop.
    FakeLinkOpener *opener = nullptr;

    explicit WindowFixture(bool show = true);
    QString path(const QString &name) const { return dir.filePath(name); }
    // Lets queued work (deferred deletions, the scroll restore, paints) run.
    void settle() const;
    // Settles, then paints the canvas and the strip as the user would see them, once every
    // page and thumbnail in view has been drawn.
    void paint() const;
};

// Paints the window's canvas and strip until nothing they asked for is still being drawn.
void paint_until_drawn(MainWindow &window);

// A document opened on its own thread as the window opens one (no password), waited for here
// with every page's size read; throws what opening it failed with.
std::unique_ptr<DocumentSession> open_session(const QString &path);

// The window's file opened again on this thread, to compare the window with MuPDF's own.
pdf::Document reopened(const MainWindow &window);

// The top bar's push button with this text; the test fails when there is none.
QPushButton *top_button(const MainWindow &window, const QString &text);
inline QPushButton *top_button(const MainWindow *window, const QString &text)
{
    return top_button(*window, text);
}
