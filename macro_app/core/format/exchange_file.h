#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/model.h"

// The exchange file of "Экспорт" and "Импорт": one macro entry in the JSON text style.

QByteArray write_macro_text(const Macro& macro);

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
