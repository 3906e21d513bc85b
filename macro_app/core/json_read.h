#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "model.h"

class AppStorage;
class QFile;

// Reading JSON into the model. The entry conversions (AppStorage::macro_from_entry and the
// others) are defined here too, over the same rules as the state file's reader.

// The flag and whole-number reads of settings, usable on any JSON value; a value that has no
// whole-number reading gives nullopt.
bool json_flag(const Json& value);
std::optional<qint64> json_whole_number(const Json& value);
// The text read: a JSON string as it is, anything else as the empty text.
QString json_text(const Json& value);

// Reads UTF-8 JSON text. Fails (with a message) on a byte-order mark, invalid UTF-8 or invalid
// JSON.
std::optional<Json> read_json_text(const QByteArray& bytes, QString* error = nullptr);

// What "Импорт" takes from a file. An exchange file gives one macro with the file's name (or
// "Импортированный сценарий") and its steps; a state file (an object with `macros`) gives every
// macro it holds, each read as the state file reads it. Every macro and step gets a new
// identifier and `now` as both times; the file's identifiers and times are ignored. A UTF-8
// byte-order mark is skipped: Windows' Notepad writes one. Fails, with a message, when the bytes
// are not one JSON object.
struct ImportedMacros {
    QList<Macro> macros;
    bool from_state_file = false;
};
std::optional<ImportedMacros> read_import_text(const QByteArray& bytes, const QString& now,
                                               QString* error = nullptr);
// Clipboard text back into steps, each read as the state file reads it and given a new
// identifier. Takes an array of step entries (write_steps_text), or a whole exchange file (its
// steps). Fails, with a message for the status bar, when the text holds no steps.
std::optional<QList<Step>> read_steps_text(const QByteArray& bytes, QString* error = nullptr);

// Reads the state file open in `file` into the store's settings, macros and jobs, `now` standing
// in for missing times. False, with the store untouched, when the file cannot be read whole, is
// not JSON (as read_json_text) or its top level is not an object. A valid file is read `piece`
// bytes at a time (tests make that small).
inline constexpr size_t kStateFilePiece = size_t{64} * 1024;
bool read_state_file(QFile& file, const QString& now, AppStorage& storage,
                     size_t piece = kStateFilePiece);
