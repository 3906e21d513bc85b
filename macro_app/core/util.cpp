#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/input.h"

namespace {

QString& base_dir_override() {
    static QString dir;
    return dir;
}

QString make_dir(const QString& path) {
    QDir().mkpath(path);
    return path;
}

// "f" followed by decimal digits whose value is 1 to 24.
std::optional<int> function_key_number(QStringView k) {
    if (k.size() < 2 || k[0] != u'f') return std::nullopt;
    QStringView digits = k.mid(1);
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;
    while (digits.size() > 1 && digits[0] == u'0') digits = digits.mid(1);
    if (digits.size() > 2) return std::nullopt;
    const int n = digits.toInt();
    if (n < 1 || n > 24) return std::nullopt;
    return n;
}

QString function_key_binding(int n) {
    return QStringLiteral("Key.f") + QString::number(n);
}

}  // namespace

void override_app_base_dir(const QString& dir) {
    base_dir_override() = dir;
}

QString app_executable_path() {
    const QString exe = QCoreApplication::applicationFilePath();
    const QString resolved = QFileInfo(exe).canonicalFilePath();
    return resolved.isEmpty() ? exe : resolved;
}

QString app_base_dir() {
    if (!base_dir_override().isEmpty()) return base_dir_override();
    return QFileInfo(app_executable_path()).absolutePath();
}

bool portable_mode() {
    if (qEnvironmentVariable("DOVOZUVA_VUVUVUVE") == QLatin1String("1")) return true;
    // Any entry counts, a link whose target is gone included.
    const QFileInfo flag(app_base_dir() + QStringLiteral("/portable.flag"));
    return flag.exists() || flag.isSymLink();
}

QString user_data_root() {
    if (portable_mode()) return app_base_dir();
    for (const char* name : {"LOCALAPPDATA", "APPDATA"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return QDir(value).filePath(APP_NAME);
    }
#ifndef Q_OS_WIN
    // A program installed system-wide must not write beside its executable: the per-user data
    // folder comes before the base folder.
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty() || QDir::isRelativePath(data_home)) {
        const QString home = qEnvironmentVariable("HOME");
        data_home =
            home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral(".local/share"));
    }
    if (!data_home.isEmpty()) return QDir(data_home).filePath(APP_NAME);
#endif
    return app_base_dir();
}

QString data_dir() {
    const QString dir = make_dir(QDir(user_data_root()).filePath(QStringLiteral("data")));
#ifndef Q_OS_WIN
    // Recorded keystrokes can hold passwords.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    return dir;
}

QString exports_dir() {
    return make_dir(QDir(user_data_root()).filePath(QStringLiteral("exports")));
}

QString normalize_hotkey(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return {};
    t.remove(QLatin1Char(' '));
    if (t.startsWith(QLatin1String("key."), Qt::CaseInsensitive)) {
        const QString k = t.mid(4).toLower();
        if (const auto n = function_key_number(k)) return function_key_binding(*n);
        return QStringLiteral("Key.") + k;
    }
    if (const auto n = function_key_number(t.toLower())) return function_key_binding(*n);
    return {};
}

QString display_hotkey(const QString& key_str) {
    const QString t = key_str.trimmed();
    if (t.startsWith(QLatin1String("key.f"), Qt::CaseInsensitive))
        return QStringLiteral("F") + t.mid(5);
    return t;
}

bool windows_set_autostart(platform::InputBackend& backend, bool enable, QString* error) {
    const QString exe = QDir::toNativeSeparators(app_executable_path());
    std::string reason;
    const bool ok =
        backend.set_autostart(enable, APP_NAME.toStdString(), exe.toStdString(), &reason);
    if (!ok && error) *error = QString::fromStdString(reason);
    return ok;
}
