#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_build_step_form_tab(QVBoxLayout* /*page*/) { }
void MainWindow::_populate_step_type_combo(QComboBox* /*combo*/) { }
void MainWindow::_populate_key_combo(QComboBox* /*combo*/) { }
Json MainWindow::_default_params_for_type(StepType /*type*/) { return {}; }
void MainWindow::_update_properties_tab_state() { }
void MainWindow::_clear_step_form() { }
void MainWindow::_enable_step_form() { }
void MainWindow::_update_step_form_enabled(StepType /*type*/) { }
void MainWindow::_load_step_to_form() { }
void MainWindow::_on_step_selected() { }
void MainWindow::_on_step_type_changed() { }
void MainWindow::_apply_step_changes() { }
void MainWindow::_on_key_text_changed() { }
void MainWindow::_capture_pos() { }
void MainWindow::_do_capture(int /*x*/,int /*y*/) { }
QString MainWindow::_key_display_to_internal(const QString& /*text*/) { return {}; }
QString MainWindow::_key_internal_to_display(const QString& /*key*/) { return {}; }
