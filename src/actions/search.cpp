#include "shell/main_window.h"

// Not built yet: the search issue replaces this file.
void MainWindow::search_text() {}
void MainWindow::move_search_result(int) {}
