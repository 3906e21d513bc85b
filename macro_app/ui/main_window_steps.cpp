#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_build_steps_pane(QVBoxLayout* /*pane*/) { }
QList<StepType> MainWindow::_all_step_types() { return {}; }
void MainWindow::_populate_add_step_menu(QMenu* /*menu*/) { }
QString MainWindow::_step_type_ru(StepType /*type*/) { return {}; }
QString MainWindow::_step_desc(const Step& /*step*/) { return {}; }
Step* MainWindow::_current_step() { return nullptr; }
int MainWindow::_selected_step_index() { return 0; }
void MainWindow::_select_step_by_id(const Id& /*step_id*/) { }
void MainWindow::_reload_steps_table() { }
void MainWindow::_add_step_with_type(StepType /*type*/) { }
void MainWindow::_delete_step() { }
void MainWindow::_move_step(int /*delta*/) { }
