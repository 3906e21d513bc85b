#pragma once

#include <QString>
#include <optional>

#include "core/format/exchange_file.h"
#include "model.h"

// Exchange files as "Экспорт" and "Импорт" handle them, from the window and from the command
// line alike. On failure the `error` is the whole user-facing text.

// Writes the macro to `path` atomically.
bool export_macro_file(const Macro& macro, const QString& path, QString* error);
// Reads `path` as new macros (read_import_text), both times `now`.
std::optional<ImportedMacros> import_macro_file(const QString& path, const QString& now,
                                                QString* error);
// What the user is told once the import is in the list.
QString import_done_text(const ImportedMacros& imported);
