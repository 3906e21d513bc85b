#include <QApplication>
#include <QSharedMemory>

#include "core/clock.h"
#include "core/storage.h"
#include "core/util.h"
#include "platform/input.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/qt_translation.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

bool _acquire_single_instance_lock(QApplication& app) {
    QString key = QStringLiteral("Jyimomcm__ZmblnzJbzhuqgrHidx");
#ifndef Q_OS_WIN
    // Per user, so that two users of one machine do not lock each other out.
    key += QStringLiteral("_uid%1").arg(getuid());
#endif
    auto* lock = new QSharedMemory(key, &app);
    lock->setObjectName(QStringLiteral("_single_instance_lock"));
    if (lock->create(1)) return true;
    // A segment left by an instance that crashed goes away with the last detach.
    if (lock->attach()) lock->detach();
    if (lock->create(1)) return true;
    delete lock;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(APP_NAME);
    install_qt_translation();
    QApplication::setWindowIcon(load_app_icon());

    if (!_acquire_single_instance_lock(app)) {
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
    const int code = QApplication::exec();

    save_state_at_exit(storage);
    return code;
}
