// Prints where the main window's controls sit, relative to the window's top-left corner, for the
// end-to-end test to click them: the same window class, built at the same size on the same display
// and fonts, lays out exactly as the program's own window. One line a control: "name x y".

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/app_session.h"
#include "core/storage.h"
#include "find_widget.h"
#include "platform/fake/fake_backend.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    AppStorage storage(dir.filePath("state.json"));
    storage.load();
    platform::FakeBackend backend;
    AppSession session(std::move(storage), backend, system_clock());
    session.start();
    MainWindow w(session);
    w.show();
    QApplication::processEvents();

    QTextStream out(stdout);
    auto print = [&](const char* name, QWidget* widget, QPoint local) {
        const QPoint p = widget->mapTo(&w, local);
        out << name << ' ' << p.x() << ' ' << p.y() << '\n';
    };
    auto centre = [&](const char* name, QWidget* widget) {
        print(name, widget, widget->rect().center());
    };

    QTabBar* bar = widget<QTabWidget>(w, "tabs")->tabBar();
    print("tab_settings", bar, bar->tabRect(kSettingsTab).center());
    print("tab_scheduler", bar, bar->tabRect(kJobsTab).center());
    centre("btn_export", widget<QPushButton>(w, "btn_export"));
    auto* macros = widget<QListWidget>(w, "macros_list");
    print("macros_row1", macros->viewport(), macros->visualItemRect(macros->item(0)).center());
    print("steps_row2", widget<QTableView>(w, "steps_table")->viewport(),
          widget<QTableView>(w, "steps_table")
              ->visualRect(widget<QTableView>(w, "steps_table")->model()->index(1, 1))
              .center());
    centre("spin_delay", widget<QSpinBox>(w, "spin_delay"));
    centre("btn_import", widget<QPushButton>(w, "btn_import"));
    widget<QTabWidget>(w, "tabs")->setCurrentIndex(kSettingsTab);
    QApplication::processEvents();
    centre("hk_record", widget<QComboBox>(w, "hk_record"));
    centre("chk_autostart", widget<QCheckBox>(w, "chk_autostart"));
    centre("btn_save_settings", widget<QPushButton>(w, "btn_save_settings"));
    widget<QTabWidget>(w, "tabs")->setCurrentIndex(kJobsTab);
    QApplication::processEvents();
    centre("btn_job_add", widget<QPushButton>(w, "btn_job_add"));
    out.flush();
    return 0;
}
