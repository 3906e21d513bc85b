#pragma once

#include <QString>
#include <optional>

#include "model.h"

// Exchange files as "Экспорт" and "Импорт" handle them, from the window and from the command
// line alike. On failure the `error` is the whole user-facing text.

// Writes the macro to `path` atomically.
bool export_macro_file(const Macro& macro, const QString& path, QString* error);
// Reads `path` as a new macro (read_macro_text), both times `now`.
std::optional<Macro> import_macro_file(const QString& path, const QString& now, QString* error);
