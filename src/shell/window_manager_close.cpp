/*
 * Watches the raw X11 events for the window manager's close message and, while a modal dialog is
 * active, hands it to the window. The atoms that identify the message are looked up once, when
 * first needed, and kept.
 */
#include "shell/window_manager_close.h"

#include "shell/main_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace
{

uint32_t intern(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for an existing atom only, so an unknown name gives XCB_ATOM_NONE. Waiting for
    // the reply is a round trip to the server.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const uint32_t atom = reply ? reply->atom : uint32_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

bool WindowManagerClose::read_atoms()
{
    if (!atoms_read_) {
        // Set before the lookup, so a failed one is not repeated.
        atoms_read_ = true;
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            protocols_ = intern(x11->connection(), "WM_PROTOCOLS");
            delete_window_ = intern(x11->connection(), "WM_DELETE_WINDOW");
        }
    }
    return protocols_ != uint32_t{XCB_ATOM_NONE} && delete_window_ != uint32_t{XCB_ATOM_NONE};
}

bool WindowManagerClose::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client: 161 without it is 33, a client message.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // Not blocked, the window hears the close itself (MainWindow::closeEvent).
    if (client->format != 32 || !QApplication::activeModalWidget() || !read_atoms() ||
        client->type != protocols_ || client->data.data32[0] != delete_window_ ||
        client->window != window_->internalWinId())
        return false;
    // Returning true afterwards keeps the toolkit from handling the message as well.
    window_->close_past_dialogs();
    return true;
}
