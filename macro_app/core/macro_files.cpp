/*
 * Carries macros between memory and JSON files, leaving the format itself to write_macro_text and
 * read_import_text; both directions gather the underlying reason locally and wrap it in one
 * Russian sentence.
 */
#include "macro_files.h"

#include <QFile>
#include <QFileInfo>

#include "storage.h"

bool export_macro_file(const Macro& macro, const QString& path, QString* error) {
    QString reason;
    if (write_file_atomically(path, write_macro_text(macro), &reason)) return true;
    if (error) *error = QStringLiteral("Не удалось экспортировать сценарий: %1").arg(reason);
    return false;
}

std::optional<ImportedMacros> import_macro_file(const QString& path, const QString& now,
                                                QString* error) {
    // Yields nullopt so that each failure can report and leave in a single return; a null `error`
    // just drops the message.
    const auto refuse = [error](const QString& reason) {
        if (error) *error = QStringLiteral("Не удалось прочитать JSON: %1").arg(reason);
        return std::nullopt;
    };
    // Opening anything but a regular file could wait for ever (a FIFO waits for a writer).
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return refuse(QStringLiteral("это не обычный файл"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and may return partial bytes, which would otherwise
    // be parsed as if complete.
    if (file.error() != QFileDevice::NoError) return refuse(file.errorString());
    QString reason;
    std::optional<ImportedMacros> imported = read_import_text(bytes, now, &reason);
    if (!imported) return refuse(reason);
    return imported;
}

QString import_done_text(const ImportedMacros& imported) {
    if (!imported.from_state_file) return QStringLiteral("Сценарий импортирован.");
    // A state file's count can be any number: an empty `macros` reports 0.
    return QStringLiteral("Импортировано сценариев: %1.").arg(imported.macros.size());
}
