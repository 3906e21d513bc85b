#pragma once

#include <QByteArray>
#include <QString>

#include "json_writer.h"
#include "model.h"

class AppStorage;

// The state file's layout: the settings map, the macro, step and job entries and `saved_at`, in
// the JSON text style. The example state is AppStorage::apply_example_state, defined with it.
void write_state(TextWriter& w, const AppStorage& storage, const QString& saved_at);
// A macro as an exchange file (the macro entry in the JSON text style).
QByteArray write_macro_text(const Macro& macro);
// Steps as the clipboard holds them: an array of step entries as the exchange file writes them,
// in the JSON text style.
QByteArray write_steps_text(const QList<Step>& steps);
