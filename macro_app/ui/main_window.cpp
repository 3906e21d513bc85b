#include "main_window.h"

// Stubs until this concern is written.

void MainWindow::_build_ui() { }
void MainWindow::_bind() { }
void MainWindow::_update_controls() { }
void MainWindow::_update_hint_text() { }
void MainWindow::_refresh_hotkey_ui() { }
QList<std::pair<QString, QString>> MainWindow::_hotkey_bindings_from_settings() const { return {}; }
QSet<QString> MainWindow::_compute_ignore_keys() const { return {}; }
bool MainWindow::_save_state() { return false; }
MainWindow::MainWindow(AppStorage& storage_, platform::InputBackend& backend_, Clock& clock_, QWidget* parent)
    : QMainWindow(parent), storage(storage_), backend(backend_), clock(clock_) {}
MainWindow::~MainWindow() = default;
