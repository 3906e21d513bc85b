#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/model.h"

// Reading JSON text and values, by the rules that every file the program reads follows.

// The flag and whole-number reads of settings, usable on any JSON value; a value that has no
// whole-number reading gives nullopt.
bool json_flag(const Json& value);
std::optional<qint64> json_whole_number(const Json& value);
// The text read: a JSON string as it is, anything else as the empty text.
QString json_text(const Json& value);

// Reads UTF-8 JSON text. Fails (with a message) on a byte-order mark, invalid UTF-8 or invalid
// JSON.
std::optional<Json> read_json_text(const QByteArray& bytes, QString* error = nullptr);
