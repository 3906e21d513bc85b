#include "util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <optional>

#include "platform/input.h"

namespace {

QString& base_dir_override() {
    static QString dir;
    return dir;
}

// Creates the folder with its parents; on Linux it is the user's alone, for recorded keystrokes
// can hold passwords. Only a folder is touched: a file in its place is left as it is.
QString make_private_dir(const QString& path) {
    QDir().mkpath(path);
#ifndef Q_OS_WIN
    if (QFileInfo(path).isDir())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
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
    return make_private_dir(QDir(user_data_root()).filePath(QStringLiteral("data")));
}

QString exports_dir() {
    return make_private_dir(QDir(user_data_root()).filePath(QStringLiteral("exports")));
}

QString export_file_name(const QString& macro_name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    const auto is_bidi_control = [](char16_t c) {
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
               c == 0x200F || c == 0x061C;
    };
    QString base;
    base.reserve(macro_name.size());
    for (const QChar c : macro_name) {
        if (is_bidi_control(c.unicode())) continue;
        base.append(c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c) ? u'_' : c);
    }
    if (base.isEmpty()) base = QStringLiteral("Сценарий");

    // Windows takes COM¹ to COM³ and LPT¹ to LPT³ (superscript digits) for devices as well.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[0-9\u00B9\u00B2\u00B3])$"),
        QRegularExpression::CaseInsensitiveOption);
    // After the stem: "con.txt" is a device too.
    const QString stem = base.section(u'.', 0, 0);
    if (device.match(stem.trimmed()).hasMatch()) base.insert(stem.size(), u'_');

    // 255 bytes of UTF-8 is the tightest common limit; keep room for ".json", never split a pair.
    constexpr int kMaxBytes = 250;
    while (base.toUtf8().size() > kMaxBytes) {
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    }
    return base + QStringLiteral(".json");
}

namespace {

// Why the lock file could not be made in `folder`, for the user.
QString lock_failure(const QString& folder, QLockFile::LockError error) {
    const QString shown = QDir::toNativeSeparators(folder);
    const QString refusal = QStringLiteral(
        "Без него Vadezaru не запускается, чтобы две копии программы не работали с одними "
        "данными.");
    const QFileInfo info(folder);
    if (info.isDir() && QStorageInfo(folder).bytesAvailable() == 0)
        return QStringLiteral(
                   "На диске нет места: в папке данных «%1» не удалось создать файл "
                   "instance.lock. %2\n\nОсвободите место на диске и запустите программу снова.")
            .arg(shown, refusal);
    const QString why =
        !info.isDir() ? (info.exists() ? QStringLiteral("на месте папки находится файл.")
                                       : QStringLiteral("папку не удалось создать."))
        : error == QLockFile::PermissionError ? QStringLiteral("нет прав на запись в эту папку.")
                                              : QStringLiteral("причина неизвестна.");
    return QStringLiteral("В папке данных «%1» не удалось создать файл instance.lock: %2 %3")
        .arg(shown, why, refusal);
}

}  // namespace

std::unique_ptr<QLockFile> acquire_single_instance_lock(QString* error) {
    const QString folder = data_dir();
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("instance.lock")));
    // Held for the whole run: only an owner that has gone makes it stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return lock;
    *error = lock->error() == QLockFile::LockFailedError ? QString()
                                                         : lock_failure(folder, lock->error());
    return nullptr;
}

bool wayland_session() {
    return qEnvironmentVariable("XDG_SESSION_TYPE")
                   .compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0 ||
           !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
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
    QString t = key_str.trimmed();
    if (t.startsWith(QLatin1String("key.f"), Qt::CaseInsensitive))
        return QStringLiteral("F") + t.mid(5);
    return t;
}

QString shown_name(const QString& name) {
    if (name.size() <= kShownNameLength) return name;
    qsizetype keep = kShownNameLength - 1;
    // Never half a character outside the basic plane.
    if (name[keep - 1].isHighSurrogate()) --keep;
    return name.left(keep) + u'…';
}

bool windows_set_autostart(platform::InputBackend& backend, bool enable, QString* error) {
    const QString exe = QDir::toNativeSeparators(app_executable_path());
    std::string reason;
    const bool ok =
        backend.set_autostart(enable, APP_NAME.toStdString(), exe.toStdString(), &reason);
    if (!ok && error) *error = QString::fromStdString(reason);
    return ok;
}
