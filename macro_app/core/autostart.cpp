// Apart from util.cpp: only what switches autostart needs the platform backend.
#include "platform/autostart.h"

#include <QDir>

#include "util.h"

bool windows_set_autostart(bool enable, QString* error) {
    const QString exe = QDir::toNativeSeparators(app_executable_path());
    std::string reason;
    const bool ok =
        platform::set_autostart(enable, APP_NAME.toStdString(), exe.toStdString(), &reason);
    if (!ok && error) *error = QString::fromStdString(reason);
    return ok;
}
