#include "shell/main_window.h"

// Not built yet: the saving issue replaces this file.
void MainWindow::save_as() {}
void MainWindow::save_images() {}
