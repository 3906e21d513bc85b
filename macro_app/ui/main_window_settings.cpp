#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_build_settings_tab(QVBoxLayout* /*page*/) { }
void MainWindow::_save_settings() { }
