#include "storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/files.h"
#include "settings.h"
#include "util.h"

namespace {

constexpr size_t kSavePiece = size_t(1) << 20;

// A save's temporary file: the file's name, a dot and six letters (Qt's QSaveFile, which earlier
// versions used, named its temporary files the same way).
QString temporary_file_template(const QString& path) {
    return path + QStringLiteral(".XXXXXX");
}

bool is_temporary_file_of(const QString& name, const QString& file_name) {
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return name.startsWith(file_name) && suffix.match(name.mid(file_name.size())).hasMatch();
}

std::filesystem::path native_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A failure in words the user can act on; the system's own text where there are none.
QString failure_reason(const platform::FileError& e, const QString& file_error) {
    switch (e.fault) {
        case platform::FileFault::disk_full:
            return QStringLiteral("На диске не осталось свободного места.");
        case platform::FileFault::too_large:
            return QStringLiteral("Файл больше, чем разрешает система.");
        case platform::FileFault::denied:
            return QStringLiteral("Нет прав на запись в эту папку или в этот файл.");
        case platform::FileFault::read_only:
            return QStringLiteral("Диск доступен только для чтения.");
        case platform::FileFault::missing:
            return QStringLiteral("Папка не существует, или на её месте находится файл.");
        case platform::FileFault::other:
            break;
    }
    if (!e.system_text.empty()) return QString::fromStdString(e.system_text);
    return file_error;
}

// A file's text, handed piece by piece to the function it is given.
using FileText = std::function<void(const Buffer::Sink& put)>;

// Writes through a temporary file beside `path` that is then renamed over it, so that a reader
// never meets a partial file, a link at `path` is replaced rather than followed, and nothing is
// created outside that folder. The temporary file is private to the user (0600) from the start.
// `fault` takes why it failed.
bool write_file(const QString& path, const FileText& text, QString* error,
                platform::FileFault* fault = nullptr) {
    auto file = std::make_unique<QTemporaryFile>(temporary_file_template(path));
    std::optional<platform::FileError> failure;
    const auto failed = [&] {
        failure = platform::last_file_error();
        return false;
    };
    bool ok = file->open() || failed();
    const bool created = ok;
    if (ok)
        text([&](std::string_view piece) {
            // A short write sets no error of its own: the next write reports what stopped it.
            // After a failure the rest of the text goes nowhere.
            for (size_t done = 0; ok && done < piece.size();) {
                const qint64 n = file->write(piece.data() + done, qint64(piece.size() - done));
                if (n <= 0)
                    ok = failed();
                else
                    done += size_t(n);
            }
        });
    ok = ok && (file->flush() || failed()) && (platform::sync_file(file->handle()) || failed());
    const QString temporary = file->fileName();
    const QString file_error = file->errorString();
    // Only the end of a QTemporaryFile closes its file (close() keeps it open for reuse), and
    // Windows renames no file that is still open.
    file->setAutoRemove(false);
    file.reset();
    ok = ok && (platform::replace_file(native_path(temporary), native_path(path)) || failed());
    if (ok) return true;
    if (created) QFile::remove(temporary);
    if (fault) *fault = failure->fault;
    if (error)
        *error = QStringLiteral("Не удалось сохранить файл «%1».\n\n%2")
                     .arg(QDir::toNativeSeparators(path), failure_reason(*failure, file_error));
    return false;
}

}  // namespace

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    return write_file(
        path,
        [&](const Buffer::Sink& put) {
            put(std::string_view(bytes.constData(), size_t(bytes.size())));
        },
        error);
}

AppStorage::AppStorage() : AppStorage(data_dir() + QStringLiteral("/state.json")) {}

AppStorage::AppStorage(const QString& file, Clock& clock)
    : StoredState{settings::defaults(), {}, {}}, path(file), _clock(&clock) {}

void AppStorage::load() {
    problem.clear();
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        problem = QStringLiteral(
                      "Папку данных «%1» нельзя использовать: %2 Изменения не будут сохранены.")
                      .arg(QDir::toNativeSeparators(folder.filePath()),
                           folder.exists() ? QStringLiteral("на её месте находится файл.")
                                           : QStringLiteral("её не удалось создать."));
    else
        _remove_leftover_temporary_files();

    const QFileInfo file_info(path);
    if (!file_info.exists()) {
        apply_example_state();
        save();
        return;
    }
    // Opening anything but a regular file could wait for ever (a FIFO waits for a writer).
    QFile file(path);
    const bool read = file_info.isFile() && file.open(QIODevice::ReadOnly) &&
                      read_state_file(file, now_iso(*_clock), *this);
    if (!read) {
        if (file_info.exists() && !file_info.isFile() && !file_info.isDir())
            problem = QStringLiteral(
                          "Файл состояния «%1» — не обычный файл, и прочитать его нельзя. "
                          "Программа начала с примера; при первом сохранении он будет "
                          "переименован («state.json.unreadable-…»).")
                          .arg(QDir::toNativeSeparators(path));
        settings = settings::defaults();
        apply_example_state();
        _keep_unreadable_file = true;
        return;
    }
    if (macros.isEmpty()) apply_example_state();
}

void AppStorage::_remove_leftover_temporary_files() const {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList({target.fileName() + QStringLiteral(".*")},
                                                       QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.isSymLink() && entry.isFile() &&
            is_temporary_file_of(entry.fileName(), target.fileName()))
            QFile::remove(entry.filePath());
    }
}

bool AppStorage::save(QString* error) {
    out_of_space = false;
    if (_keep_unreadable_file && QFileInfo(path).exists()) {
        // Kept under a name that says what it is and when it was set aside.
        const QString base = path + QStringLiteral(".unreadable-") +
                             _clock->now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = base;
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(path, aside)) {
            if (error)
                *error = QStringLiteral(
                             "Файл состояния «%1» не удалось прочитать, и его не удалось "
                             "сохранить под другим именем, поэтому он не перезаписан.")
                             .arg(QDir::toNativeSeparators(path));
            return false;
        }
        _kept_as = aside;
#ifndef Q_OS_WIN
        if (QFileInfo(aside).isFile())
            QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
#endif
    }
    _keep_unreadable_file = false;
    platform::FileFault fault = platform::FileFault::other;
    const QString saved_at = now_iso(*_clock);
    const bool written = write_file(
        path,
        [&](const Buffer::Sink& put) {
            // Written out a piece at a time: a long recording's text is never held whole (on a
            // virtual machine that gives freed memory back to its host, taking that memory again
            // made a save of 78 MB take over half a second).
            TextWriter w(put, kSavePiece);
            write_state_file(w, *this, saved_at);
            w.flush();
        },
        error, &fault);
    out_of_space = !written && fault == platform::FileFault::disk_full;
    return written;
}

bool AppStorage::prepend_saved(QList<Macro> added, QString* error) {
    const qsizetype count = added.size();
    added.append(std::move(macros));
    macros = std::move(added);
    if (save(error)) return true;
    macros.remove(0, count);
    return false;
}

bool AppStorage::set_aside_unreadable_file() {
    if (!_keep_unreadable_file) return true;
    QString error;
    if (!save(&error)) {
        problem = error;
        return false;
    }
    problem = QStringLiteral(
                  "Файл состояния «%1» не удалось прочитать. Он сохранён как «%2», а программа "
                  "начала с примера.")
                  .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(_kept_as));
    return true;
}

Macro* AppStorage::find_macro(const Id& macro_id) {
    for (Macro& m : macros)
        if (m.id == macro_id) return &m;
    return nullptr;
}

const Macro* AppStorage::find_macro(const Id& macro_id) const {
    return const_cast<AppStorage*>(this)->find_macro(macro_id);
}

void AppStorage::apply_example_state() {
    const QString now = now_iso(*_clock);
    auto step = [](StepType type, qint64 delay_ms, Json params) {
        Step s;
        s.type = type;
        s.delay_ms = delay_ms;
        s.params = std::move(params);
        return s;
    };
    const Json key = {{"key", "Key.enter"}};
    Macro example;
    example.name = QStringLiteral("Пример: клик + Enter");
    example.steps = {step(StepType::MOUSE_CLICK, 0,
                          {{"x", 200}, {"y", 200}, {"button", "left"}, {"double", false}}),
                     step(StepType::KEY_PRESS, 400, key), step(StepType::KEY_RELEASE, 10, key)};
    example.created_at = example.updated_at = now;
    macros = {std::move(example)};
    jobs.clear();
}
