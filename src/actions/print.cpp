#include "shell/main_window.h"

// Not built yet: the printing issue replaces this file.
void MainWindow::print_pdf() {}
