#include "main_window.h"

#include <QCloseEvent>
#include <QTableWidgetItem>

// Stubs until this concern is written.

void MainWindow::_build_jobs_tab(QVBoxLayout* /*page*/) { }
void MainWindow::_reload_jobs_table() { }
void MainWindow::_refresh_jobs_table_runtime() { }
void MainWindow::_select_job_by_id(const Id& /*job_id*/) { }
void MainWindow::_on_job_table_double_clicked(QTableWidgetItem* /*item*/) { }
void MainWindow::_job_add() { }
void MainWindow::_job_edit() { }
void MainWindow::_job_del() { }
QString MainWindow::_fmt_dt(const QDateTime& /*dt*/) { return {}; }
QString MainWindow::_job_kind_ru(JobKind /*kind*/) { return {}; }
QString MainWindow::_job_params_text(const ScheduleJob& /*job*/) { return {}; }
QString MainWindow::_job_macros_text(const ScheduleJob& /*job*/) const { return {}; }
std::pair<QString, QString> MainWindow::_job_next_runs_text(const ScheduleJob&, const QDateTime&) const { return {}; }
