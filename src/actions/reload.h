#pragma once

#include "session/document_session.h"
#include "shell/main_window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A new version of the open file, being opened beside the version shown.
struct MainWindow::Reload {
    // Which reload this is: what a step finds when it ends may be a newer one.
    uint64_t number = 0;
    std::unique_ptr<DocumentSession> session;
    DocumentSession::Opening steps;
};
