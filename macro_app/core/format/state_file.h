#pragma once

#include <QList>
#include <QString>

#include "core/model.h"
#include "json_writer.h"

class QFile;

// What the state file (state.json) holds beside the time of its save (`saved_at`): the settings
// map, the macro entries and the job entries.
struct StoredState {
    Json settings = Json::object();  // an ordered JSON object, read through settings.h
    QList<Macro> macros;
    QList<ScheduleJob> jobs;
};

// Reads the state file open in `file` into `state`: its settings over those `state` holds, its
// macros and jobs in place of them; `now` stands in for missing times. False, with `state`
// untouched, when the file cannot be read whole, is not JSON (as read_json_text) or its top
// level is not an object. A valid file is read `piece` bytes at a time (tests make that small).
inline constexpr size_t kStateFilePiece = size_t{64} * 1024;
bool read_state_file(QFile& file, const QString& now, StoredState& state,
                     size_t piece = kStateFilePiece);

// The whole state in the JSON text style, as the file holds it.
void write_state_file(TextWriter& w, const StoredState& state, const QString& saved_at);
