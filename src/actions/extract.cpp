#include "shell/main_window.h"

// Not built yet: the extraction issue replaces this file.
void MainWindow::extract_pages() {}
