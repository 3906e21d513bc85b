#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_build_macro_pane(QVBoxLayout* /*pane*/) { }
Macro* MainWindow::_current_macro() { return nullptr; }
void MainWindow::_reload_macro_list() { }
void MainWindow::_select_macro(const Id& /*macro_id*/) { }
void MainWindow::_on_macro_selected() { }
void MainWindow::_new_macro() { }
void MainWindow::_rename_macro() { }
void MainWindow::_delete_macro() { }
