#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/model.h"
#include "core/step_edits.h"
#include "core/storage.h"

class Clock;
class Player;
class Recorder;
class Hotkeys;
class Scheduler;
class QUndoStack;

namespace platform {
class InputBackend;
}

// One run of the program without its window: the store with its macros, jobs and settings, the
// player, the recorder, the hotkeys, the scheduler, and the history of edits. Every edit of the
// store that can be taken back is carried out here as one action of the history, and the session
// signals what changed; a window shows it and keeps its selection. Commands from another process
// act on the session as well.
class AppSession : public QObject {
    Q_OBJECT

public:
    AppSession(AppStorage storage, platform::InputBackend& backend, Clock& clock,
               QObject* parent = nullptr);
    ~AppSession() override;

    AppStorage storage;
    platform::InputBackend& backend;
    Clock& clock;
    Player* const player;
    Recorder* const recorder;
    Hotkeys* const hotkeys;
    Scheduler* const scheduler;

    // Starts listening for the hotkeys and the scheduler's clock. Without global input the rest
    // still works: recording and hotkeys do not, and `input_problem` says why.
    void start();
    // Why global input is unavailable since the start (empty: it works).
    const QString& input_problem() const { return _input_problem; }
    // The end of the run: a recording stops (which saves it), a run is asked to stop and waited
    // for at most 2 s, the hotkeys and the scheduler stop. Each part is taken down whatever the
    // one before it throws.
    void stop();

    // A recording or a run holds on to macros: the history and deleting wait until it ends.
    bool busy() const;

    // The macro the user works on (empty: none); the history selects it again when an action
    // that took it out is taken back.
    const Id& current_macro_id() const { return _current_macro_id; }
    void set_current_macro_id(const Id& macro_id) { _current_macro_id = macro_id; }

    // Saves the store; a failure is signalled with its reason (memory keeps it all).
    bool save();
    // The last save failed.
    bool last_save_failed() const { return _last_save_failed; }

    // ---- hotkeys of macros
    // Gives the macros' hotkeys, as the settings hold them, to the listener.
    void apply_macro_hotkeys();
    // Binds the macro's hotkey (none when `binding` is empty) in the settings and the listener,
    // without saving; the binding it had.
    QString set_macro_hotkey(const Id& macro_id, const QString& binding);

    // ---- the history (app_session_undo.cpp)
    // Each action holds only what it replaced, and the actions together hold at most
    // `undo_held_steps` steps beyond the newest.
    qsizetype undo_held_steps = 500'000;
    // Whether undo or redo may act now, and the name of the action it would take.
    bool can_undo() const;
    bool can_redo() const;
    QString undo_text() const;
    QString redo_text() const;
    // The actions in the history, whether taken back or not.
    int history_size() const;
    void undo();
    void redo();
    // Carries the edit out on the macro as one undoable action named `name`: the one way to change
    // a macro's steps. `rows_before` are selected again when it is undone. `merge_key` (a step and
    // its field) joins consecutive edits with the same key into one action; an edit from the step
    // form leaves the form as it is (`from_form`).
    void apply_steps_edit(const Id& macro_id, StepsEdit edit, const QString& name,
                          const QList<qsizetype>& rows_before, const QString& merge_key = {},
                          bool from_form = false);
    // Puts the macros into the list from `at` on as one undoable action named `name` (new,
    // imported, duplicated), saves and makes the first current.
    void insert_macros(QList<Macro> macros, qsizetype at, const QString& name);
    // Macros put into the list already (by a recording, by an import) as one undoable action
    // named `name`.
    void push_macros_put_in(const QList<Id>& macro_ids, const QString& name);
    void rename_macro(const Id& macro_id, const QString& name);
    void delete_macro(const Id& macro_id);
    // The job with `job_id` becomes `job` (none: it goes; a new one goes last) as one undoable
    // action named `name`.
    void change_job(const Id& job_id, std::optional<ScheduleJob> job, const QString& name);

    // Puts the macros (at least one) into the list from `at` on, saves, and makes the first
    // current. Each gets its hotkey of `bindings` back unless another macro has taken it
    // meanwhile.
    void put_macros(QList<Macro> macros, qsizetype at, const QStringList& bindings = {});
    // Takes the macros out of the list, drops their hotkeys (into `bindings`, in order) and
    // saves; `select` becomes current (the first macro when it has gone).
    QList<Macro> take_macros(const QList<Id>& macro_ids, const Id& select, QStringList* bindings);
    // Swaps the edit's steps and the time in `updated_at` into the macro and saves; `rows` are to
    // be selected (the form is left alone when `keep_form`): both doing and undoing.
    void swap_steps_edit(const Id& macro_id, StepsEdit& edit, QString& updated_at,
                         const QList<qsizetype>& rows, bool keep_form);

    // ---- runs asked for from outside the window
    // A run asked for on the command line: played like a scheduled one. False when a recording
    // or playback runs.
    bool play_for_command(const Macro& macro, double speed, int loops, int between_ms,
                          int start_step_index);
    // The program is to end as «Выход» ends it; from then on a window closes without going to
    // the notification area.
    void request_quit() {
        _quitting = true;
        emit quit_requested();
    }
    bool quitting() const { return _quitting; }
    // The desktop session ends: a recording stops (which saves it), and the state is saved, in
    // case the process does not live to its end.
    void save_for_session_end();
    // The process is made to end from inside the event loop, with no way back to it (Qt's, when
    // its display has gone): what was recorded so far is saved at once, and nothing touches the
    // display.
    void save_before_forced_end();

signals:
    // The list of macros changed; `select` is to become current (empty: the current one stays).
    void macros_changed(const Id& select);
    // The steps of the macro are about to change: shown, if it is not already.
    void steps_changing(const Id& macro_id);
    // The steps of the macro changed; `same_rows` when their count did not. `rows` are to be
    // selected unless `keep_form`.
    void steps_changed(const Id& macro_id, bool same_rows, const QList<qsizetype>& rows,
                       bool keep_form);
    // The job changed: `first` when it was done where the jobs are in sight.
    void jobs_changed(const Id& job_id, bool first);
    // What undo and redo would do changed.
    void history_changed();
    // A save failed; `error` is written for a box.
    void save_failed(const QString& error);
    // Saving has begun to fail or works again.
    void save_state_changed();
    // A macro is to play without the window's options (a command); `what` says what plays.
    void play_requested(const QList<Macro>& macros, const QString& what, double speed, int loops,
                        int between_ms, int start_step_index);
    void quit_requested();

private:
    // Drops what the oldest actions hold once all of them hold more than undo_held_steps steps.
    void _trim_history();

    QUndoStack* _undo_stack;
    Id _current_macro_id;
    bool _last_save_failed = false;
    QString _input_problem;
    bool _quitting = false;
};
