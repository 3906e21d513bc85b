#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_export_macro() { }
void MainWindow::_import_macro() { }
