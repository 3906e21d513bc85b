#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_hotkey_record() { }
void MainWindow::_hotkey_stop() { }
void MainWindow::_hotkey_pause() { }
void MainWindow::_hotkey_play() { }
void MainWindow::_start_record_new() { }
void MainWindow::_on_record_started() { }
void MainWindow::_on_step_recorded(const Step& /*step*/) { }
void MainWindow::_on_record_stopped(const Macro& /*macro*/) { }
void MainWindow::_play_selected_or_from_step() { }
void MainWindow::_pause_toggle_only() { }
void MainWindow::_on_play_started() { }
void MainWindow::_on_play_progress(int /*idx*/,int /*total*/) { }
void MainWindow::_on_play_finished(bool /*ok*/,const QString& /*message*/) { }
void MainWindow::_stop_everything() { }
void MainWindow::_on_job_due(const ScheduleJob& /*job*/) { }
