#pragma once

#include "session/document_session.h"
#include "shell/main_window.h"

#include <memory>

// A new version of the open file, being opened beside the version shown.
struct MainWindow::Reload {
    std::unique_ptr<DocumentSession> session;
    DocumentSession::Opening steps;
};
