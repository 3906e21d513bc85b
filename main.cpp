#include <QApplication>
#include <QLockFile>

#include "core/clock.h"
#include "core/storage.h"
#include "core/util.h"
#include "platform/input.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/qt_translation.h"
#include "ui/session_end.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(APP_NAME);
    install_qt_translation();
    QApplication::setWindowIcon(load_app_icon());

    const std::unique_ptr<QLockFile> instance_lock = acquire_single_instance_lock();
    if (!instance_lock) {
        modal::information(nullptr, QStringLiteral("Vadezaru уже запущен"),
                           QStringLiteral("Программа Vadezaru уже запущена.\n\n"
                                          "Её окно открывается щелчком по значку программы в "
                                          "области уведомлений."));
        return 0;
    }

    AppStorage storage;
    storage.load();
    const auto backend = platform::create_input_backend();
    MainWindow window(storage, *backend, system_clock());
    window.setWindowIcon(QApplication::windowIcon());
    window.show();
    const SessionEnd session_end(window);
    const int code = QApplication::exec();

    save_state_at_exit(storage);
    return code;
}
