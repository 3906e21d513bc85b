#include "main_window.h"

#include <QCloseEvent>
#include <QTableWidgetItem>

// Stubs until this concern is written.

void MainWindow::_init_tray() { }
void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason /*reason*/) { }
void MainWindow::_tray_show() { }
void MainWindow::_tray_hide() { }
void MainWindow::_cleanup_before_exit() { }
void MainWindow::_tray_exit() { }
void MainWindow::closeEvent(QCloseEvent* /*event*/) { }
