#pragma once

#include <QList>
#include <QString>

#include "clock.h"
#include "core/format/state_file.h"
#include "model.h"

// Settings, macros and jobs, kept in state.json in the data folder. The state file's module
// (core/format/state_file.h) reads and writes the state; the store itself finds the file, sets an
// unreadable one aside, replaces the file atomically and removes what earlier saves left.
class AppStorage : public StoredState {
public:
    AppStorage();  // path = data_dir() + "/state.json"
    // A given file (tests, tools); `clock` gives saved_at and the times that loading fills in.
    explicit AppStorage(const QString& file, Clock& clock = system_clock());

    QString path;

    // Reads the state file. Leftover temporary files of earlier saves (a killed process leaves
    // them) are removed first; they are never the state of record.
    void load();
    // What `load` found that the user must be told: a data folder that cannot be used, or a
    // state file that is not a regular file. Empty when all is well.
    QString problem;
    // True after a load that found the file unreadable (the store then holds the example).
    bool found_unreadable_file() const { return _keep_unreadable_file; }
    // After such a load, by the holder of the lock: sets the unreadable file aside at once,
    // saving the example in its place, and says in `problem` under which name it was kept (or
    // why it could not be). False when it could not.
    bool set_aside_unreadable_file();
    // Writes the whole store atomically. On failure returns false and sets `error` (Russian,
    // user-facing); the previous file stays intact.
    bool save(QString* error = nullptr);
    // The last save failed for want of room on the disk.
    bool out_of_space = false;
    // Puts the macros at the top of the list and saves; when the save fails, takes them out
    // again, so that the list holds them only when the file does (an import, which the user would
    // otherwise repeat and then hold twice).
    bool prepend_saved(QList<Macro> added, QString* error);

    Macro* find_macro(const Id& macro_id);
    const Macro* find_macro(const Id& macro_id) const;

    // The state of a first start (`_bootstrap`): one example macro, no jobs.
    void apply_example_state();

private:
    void _remove_leftover_temporary_files() const;

    Clock* _clock;
    // The file at `path` could not be read; the first save sets it aside before replacing it.
    bool _keep_unreadable_file = false;
    QString _kept_as;  // where the first save set it aside
};

// Writes bytes to `path` atomically (temporary file in the same folder, flushed, renamed over).
// On failure returns false with a user-facing `error`; the previous file stays intact.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error);
