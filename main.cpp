#include <QApplication>
#include <QLockFile>

#include "app/app_session.h"
#include "app/command_line.h"
#include "app/instance_channel.h"
#include "app/session_end.h"
#include "core/clock.h"
#include "core/storage.h"
#include "core/util.h"
#include "platform/input.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "ui/qt_translation.h"

namespace {

void name_application() {
    QCoreApplication::setApplicationName(APP_NAME);
    QCoreApplication::setOrganizationName(APP_NAME);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    // The X server that Qt's -display names serves the hotkeys, recording and playback too, and
    // the commands, which have no Qt display of their own.
    if (const QString display = command_line::display_option(arguments); !display.isEmpty())
        qputenv("DISPLAY", display.toLocal8Bit());
    if (command_line::is_command(arguments)) {
        // No window, so no display is needed.
        QCoreApplication app(argc, argv);
        name_application();
        std::unique_ptr<platform::InputBackend> backend;
        return command_line::finish(command_line::run(
            command_line::parse(QCoreApplication::arguments()),
            [&backend]() -> platform::InputBackend& {
                if (!backend) backend = platform::create_input_backend();
                return *backend;
            },
            system_clock(),
            [](QString* error) {
                return std::shared_ptr<void>(acquire_single_instance_lock(error));
            }));
    }

    QApplication app(argc, argv);
    name_application();
    install_qt_translation();
    // What Qt did not take as its own.
    if (const auto refused = command_line::refuse_leftover(QCoreApplication::arguments()))
        return command_line::finish(*refused);
    QApplication::setWindowIcon(load_app_icon());

    QString lock_error;
    const std::unique_ptr<QLockFile> instance_lock = acquire_single_instance_lock(&lock_error);
    // Without the lock a second copy could start beside this one and overwrite its saves.
    if (!instance_lock && !lock_error.isEmpty()) {
        modal::critical(nullptr, QStringLiteral("Vadezaru не запущен"), lock_error);
        return 1;
    }
    if (!instance_lock) {
        modal::information(nullptr, QStringLiteral("Vadezaru уже запущен"),
                           QStringLiteral("Программа Vadezaru уже запущена.\n\n"
                                          "Её окно открывается щелчком по значку программы в "
                                          "области уведомлений."));
        return 0;
    }

    AppStorage storage;
    storage.load();
    storage.set_aside_unreadable_file();
    const auto backend = platform::create_input_backend();
    AppSession session(std::move(storage), *backend, system_clock());
    session.start();
    MainWindow window(session);
    window.setWindowIcon(QApplication::windowIcon());
    InstanceServer commands(session);
    commands.listen(instance_channel_name(data_dir()));
    window.show();
    const SessionEnd session_end(session, leave_save_at_exit, [&window] { return window.winId(); });
    const int code = QApplication::exec();

    // What could not be saved ends the run as an error.
    return save_state_at_exit(session.storage) ? code : 1;
}
