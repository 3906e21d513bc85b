#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "core/model.h"

// Steps as the clipboard holds them for "Копировать" and "Вставить": an array of step entries as
// the exchange file writes them, in the JSON text style.

QByteArray write_steps_text(const QList<Step>& steps);
// Clipboard text back into steps, each read as the state file reads it and given a new
// identifier. Takes an array of step entries (write_steps_text), or a whole exchange file (its
// steps). Fails, with a message for the status bar, when the text holds no steps.
std::optional<QList<Step>> read_steps_text(const QByteArray& bytes, QString* error = nullptr);
