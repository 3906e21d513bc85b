#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "clock.h"
#include "model.h"

// Settings, macros and jobs, kept in state.json in the data folder.
class AppStorage {
public:
    AppStorage();  // path = data_dir() + "/state.json"
    // A given file (tests, tools); `clock` gives saved_at and the times that loading fills in.
    explicit AppStorage(const QString& file, Clock& clock = system_clock());

    QString path;
    QList<Macro> macros;
    QList<ScheduleJob> jobs;
    Json settings;  // an ordered JSON object, read through the settings of settings.h

    // Reads the state file. Leftover temporary files of earlier saves (a killed process leaves
    // them) are removed first; they are never the state of record.
    void load();
    // What `load` found that the user must be told: a data folder that cannot be used, or a
    // state file that is not a regular file. Empty when all is well.
    QString problem;
    // Writes the whole store atomically. On failure returns false and sets `error` (Russian,
    // user-facing); the previous file stays intact.
    bool save(QString* error = nullptr);

    Macro* find_macro(const Id& macro_id);
    const Macro* find_macro(const Id& macro_id) const;

    // The entry conversions. Macro exchange files use the macro entry too.
    static Json macro_to_entry(const Macro& macro);
    static Json step_to_entry(const Step& step);
    static Json job_to_entry(const ScheduleJob& job);
    static Macro macro_from_entry(const Json& entry);
    static Step step_from_entry(const Json& entry);
    static ScheduleJob job_from_entry(const Json& entry);

    void apply_example_state();  // `_bootstrap`

private:
    void remove_leftover_temporary_files() const;

    Clock* clock_;
    // The file at `path` could not be read; the first save sets it aside before replacing it.
    bool keep_unreadable_file_ = false;
};

// The flag and whole-number reads of settings, usable on any JSON value; a value that has no
// whole-number reading gives nullopt.
bool json_flag(const Json& value);
std::optional<qint64> json_whole_number(const Json& value);

// The JSON text style of the state and exchange files: two-space indentation, members in their
// order, non-ASCII as itself, no final line break, the platform's line ending.
QByteArray write_json_text(const Json& document);
// Reads UTF-8 JSON text. Fails (with a message) on a byte-order mark, invalid UTF-8 or invalid
// JSON.
std::optional<Json> read_json_text(const QByteArray& bytes, QString* error = nullptr);

// Writes bytes to `path` atomically (temporary file in the same folder, flushed, renamed over).
// On failure returns false with a user-facing `error`; the previous file stays intact.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error);

// The text read: a JSON string as it is, anything else as the empty text.
QString json_text(const Json& value);
// A macro as an exchange file (the macro entry in the JSON text style).
QByteArray write_macro_text(const Macro& macro);
// An exchange file as "Импорт" takes it: a new macro with the file's name (or
// "Импортированный сценарий") and its steps, read as the state file reads them, each with a new
// identifier; the file's identifiers and times are ignored, `now` gives both times. Fails, with
// a message, when the bytes are not one JSON object.
std::optional<Macro> read_macro_text(const QByteArray& bytes, const QString& now,
                                     QString* error = nullptr);
