#pragma once

#include "pdf/document.h"
#include "session/document_session.h"
#include "shell/main_window.h"
#include "support/fake_dialogs.h"
#include "support/fake_link_opener.h"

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

// The turns and zooms that checks of where things stand on a page run under, every pair.
inline constexpr int TURNS[] = {0, 90, 180, 270};
inline constexpr double ZOOMS[] = {0.25, 1.0, 5.0};
// A Qt Test row for each pair, named "turn° zoom%", with the columns rotation (int) and zoom
// (double).
void add_turn_zoom_rows();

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
