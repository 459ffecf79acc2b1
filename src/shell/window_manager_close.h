#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

class MainWindow;

// The window manager's request to close the window, heard while a dialog blocks the window: the
// toolkit drops it then, and the window would stay open after the user asked it to close. It
// goes to MainWindow::close_past_dialogs instead. Under X11 only; elsewhere it hears nothing.
class WindowManagerClose : public QAbstractNativeEventFilter
{
  public:
    explicit WindowManagerClose(MainWindow *window) : window_(window) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

  private:
    bool read_atoms();

    MainWindow *window_;
    bool atoms_read_ = false;
    uint32_t protocols_ = 0;
    uint32_t delete_window_ = 0;
};
