#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QStyle>

#include "app/app_session.h"
#include "core/settings.h"
#include "core/storage.h"
#include "main_window.h"

void MainWindow::_init_tray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // An icon that shows nothing would leave a window hidden to the tray out of reach.
    const QIcon icon =
        windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon();
    _tray = new QSystemTrayIcon(icon, this);

    // The menu is the window's child, so it lives as long as the icon does.
    auto* menu = new QMenu(this);
    auto* act_show = new QAction(QStringLiteral("Показать"), this);
    auto* act_hide = new QAction(QStringLiteral("Скрыть"), this);
    auto* act_exit = new QAction(QStringLiteral("Выход"), this);
    connect(act_show, &QAction::triggered, this, &MainWindow::_tray_show);
    connect(act_hide, &QAction::triggered, this, &MainWindow::_tray_hide);
    connect(act_exit, &QAction::triggered, &session, &AppSession::request_quit);
    menu->addAction(act_show);
    menu->addAction(act_hide);
    menu->addSeparator();
    menu->addAction(act_exit);

    _tray->setContextMenu(menu);
    connect(_tray, &QSystemTrayIcon::activated, this, &MainWindow::_on_tray_activated);
    _tray->show();
}

void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    // A minimised window counts as visible.
    if (isVisible()) {
        _tray_hide();
    } else {
        _tray_show();
    }
}

void MainWindow::_tray_show() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::_tray_hide() {
    hide();
}

void MainWindow::_cleanup_before_exit() {
    session.stop();
    if (_tray) _tray->hide();
}

void MainWindow::_tray_exit() {
    _cleanup_before_exit();
    if (QCoreApplication::instance()) QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (session.quitting()) {
        _cleanup_before_exit();
        event->accept();
        return;
    }
    if (_tray && settings::minimize_to_tray.read(session.storage.settings)) {
        // Recording, playback, hotkeys and jobs go on in the background.
        event->ignore();
        hide();
        _tray->showMessage(QStringLiteral("Vadezaru"),
                           QStringLiteral("Приложение свернуто в трей и продолжает работать."),
                           QSystemTrayIcon::Information, 2500);
        return;
    }
    _cleanup_before_exit();
    event->accept();
}
