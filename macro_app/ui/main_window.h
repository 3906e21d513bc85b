#pragma once

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QSystemTrayIcon>
#include <optional>
#include <utility>

#include "core/model.h"
#include "core/step_edits.h"

class AppSession;
class AppStorage;
class Clock;
class Player;
class Recorder;
class Hotkeys;
class Scheduler;
class Overlay;
class MacroListPane;
class StepTablePane;
class StepFormPane;
class JobsPane;
class SettingsPane;
struct TextSetting;
struct HotkeyOwner;

class QAction;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTimer;

namespace platform {
class InputBackend;
}

// The last save of a run, after the event loop. If it fails, the user is asked whether to try
// again (after freeing space, say) or to leave without saving; false when it was not saved.
bool save_state_at_exit(AppStorage& storage);
// The system ends the program (a signal, the session's end): when the last save is asking
// whether to try again, the program leaves without saving, the state file as it was last saved,
// and true is returned.
bool leave_save_at_exit();

// The one window, a view of the session: a frame (toolbar, splitter, tabs, status bar) over the
// panes, which hold the widgets and their behaviour: each shows what it is given and reports what
// the user asked for. The window's handlers turn those requests into the session's edits and show
// what the session signals; `_bind` wires the panes' and the session's signals. The session is
// started before the window is made (AppSession::start) and stopped by the window's exit.
// Its code is split by concern over main_window*.cpp. Beyond the constructor nothing of it is
// public: the tests drive it as a user does, through its widgets found by object name.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;  // main_window_tray.cpp
    bool event(QEvent* event) override;

private:
    // ---- the session and its parts (main_window.cpp)
    AppSession& session;
    // A run from the window shows the window again when it ends; a job's, a command's or a
    // macro hotkey's leaves it as it was.
    bool _restore_window_after_play = true;
    Id _current_step_id;  // the step the form shows; empty: none
    Overlay* overlay = nullptr;
    QSystemTrayIcon* _tray = nullptr;
    // The overlay's text while a step waits for its window, put back when the wait is over.
    QString _overlay_text_before_wait;
    int _tab_props_idx = 0;
    int _tab_sched_idx = 1;

    // ---- frame and wiring (main_window.cpp)
    void _build_ui();
    void _update_controls();
    void _fit_default_width();
    void _bind();
    void _update_hint_text();
    void _refresh_hotkey_ui();
    QList<std::pair<QString, QString>> _hotkey_bindings_from_settings() const;
    QSet<QString> _compute_ignore_keys() const;
    // Saves the store; a failure is shown in the status bar with its reason (memory keeps it all),
    // and while recording in the overlay too, since the window is out of sight.
    bool _save_state();
    void _on_save_failed(const QString& error);

    // ---- macro list (main_window_macros.cpp)
    Macro* _current_macro();
    void _reload_macro_list();
    void _select_macro(const Id& macro_id);
    void _new_macro();
    void _delete_macro();
    // A macro of that name, with both times from the window's clock.
    Macro _macro_named(const QString& name) const;
    void _rename_macro();
    // A copy of the current macro right after it, made current; one undoable action.
    void _duplicate_macro();
    // The context menu's «Горячая клавиша…»: binds the current macro's hotkey, or takes it away.
    void _edit_macro_hotkey();
    // Why `binding` cannot be taken: who holds it (a box text).
    QString _hotkey_taken_text(const QString& binding, const HotkeyOwner& owner) const;
    // Whether the text may become the macro's hotkey; a refusal is told in a box over `over`.
    bool _may_bind_macro_hotkey(const Id& macro_id, const QString& text, QWidget* over);
    // Asks before `key` (normalised) is bound if it types or edits text, unless it was bound
    // (`before`) already; whether to bind it.
    bool _confirm_typing_key(const QString& key, const QString& before, const QString& title,
                             QWidget* over);
    // The session's list of macros changed: shown again, with `select` current (empty: none is
    // chosen anew).
    void _on_macros_changed(const Id& select);

    // ---- step table (main_window_steps.cpp; the table itself is step_table_pane.*)
    Step* _current_step();
    // The current step's row; 0 when there is none (a run starts there).
    int _selected_step_index();
    void _reload_steps_table();
    void _add_step_with_type(StepType type);
    void _delete_step();
    void _move_step(int delta);

    // ---- edits of the selected steps (main_window_step_edits.cpp)

    // ---- undo (main_window_undo.cpp): the buttons and keys of the session's history
    QPushButton* btn_undo = nullptr;
    QPushButton* btn_redo = nullptr;
    void _build_undo(QToolBar* toolbar);
    void _undo();
    void _redo();
    void _update_undo_buttons();
    // Carries the edit out on the current macro as one undoable action named `name` (see
    // AppSession::apply_steps_edit).
    void _apply_steps_edit(StepsEdit edit, const QString& name, const QString& merge_key = {},
                           bool from_form = false);
    // The session's edit of steps: the macro is shown before, the rows selected after.
    void _on_steps_changing(const Id& macro_id);
    void _on_steps_changed(const Id& macro_id, bool same_rows, const QList<qsizetype>& rows,
                           bool keep_form);
    void _on_jobs_changed(const Id& job_id, bool first);
    void _set_selected_enabled(bool enabled);
    void _set_selected_delay();
    void _multiply_selected_delays();
    void _copy_selected_steps();
    void _cut_selected_steps();
    void _paste_steps();
    // A paste that failed says why in the status bar until a paste or cut works.
    void _replace_paste_error(const QString& done);
    QString _paste_error;
    void _duplicate_selected_steps();
    // Where pasted or typed steps go: after the current step, else after the last selected row,
    // else at the end.
    qsizetype _insert_row();
    // Asks for a text and puts its key presses and releases at `_insert_row`.
    void _insert_text_steps();
    // Asks for the limits and drops the mouse moves they allow, in the selected rows or the
    // whole macro.
    void _simplify_mouse_moves();
    QAction* _simplify_action = nullptr;  // in the table's and the list's context menus

    // ---- step form (main_window_step_form.cpp)
    void _update_properties_tab_state();
    // Shows the current step in the form (none: the form empty).
    void _load_step_to_form();
    void _on_current_step(const Id& step_id);
    // The current step becomes `edited` (the form's change of `field`) as one undoable action,
    // reloading the form afterwards when `reload_form`.
    void _apply_form_edit(const Step& edited, const QString& field, bool reload_form);
    // Takes the cursor's position 3 s after the press (a timer of its own per press) into the
    // current step.
    void _capture_pos();
    void _do_capture(int x, int y);

    // ---- jobs table (main_window_jobs.cpp; the table itself is jobs_pane.*)
    // Shows the passing of time every 10 s while the jobs' tab is current.
    QTimer* _jobs_refresh_timer = nullptr;
    void _reload_jobs_table();
    void _refresh_jobs_table_runtime();
    // Shows the jobs table, selecting the job if it is there: where a change of jobs is seen.
    void _show_job(const Id& job_id);
    // Switches the job on or off.
    void _toggle_job(const Id& job_id);
    void _job_add();
    void _job_edit(const Id& job_id);
    void _job_del(const Id& job_id);

    // ---- recording and playback control (main_window_control.cpp, overlay.*)
    void _start_record_new();
    // Shows a run's or a recording's last message; the ready hint returns about 3 s later unless
    // another message has come meanwhile.
    void _show_final_message(const QString& message);
    void _on_hint_timer();
    QTimer* _hint_timer = nullptr;         // created on first use
    QTimer* _record_save_timer = nullptr;  // created on first use
    void _hotkey_record();
    void _hotkey_stop();
    void _hotkey_pause();
    void _hotkey_play();
    void _on_record_started();
    // The overlay while recording: the stop hotkey, and whether the last save failed.
    void _show_recording_overlay();
    void _on_step_recorded(const Step& step);
    void _on_record_stopped(const Id& macro_id);
    void _play_selected_or_from_step();
    // A macro's hotkey: plays it unless a recording or playback runs.
    void _hotkey_macro(const QString& macro_id);
    // Plays without touching the window (a job, a command, a macro's hotkey); the overlay says
    // what plays (`what`) and how to stop it.
    void _play_leaving_window(const QList<Macro>& macros, const QString& what, double speed,
                              int loops, int between_ms, int start_step_index);
    void _pause_toggle_only();
    void _on_play_started();
    void _on_play_progress(int idx, int total);
    void _on_play_finished(bool ok, const QString& message);
    void _on_play_window_wait(const QString& title);
    void _stop_everything();
    void _on_job_due(const ScheduleJob& job);
    // The display form of a hotkey setting (its default when unset).
    QString _shown_hotkey(const TextSetting& hotkey) const;
    // Shows the recorded steps that the step table lacks; a recording calls it at most every
    // 40 ms through `_rows_timer`, since each showing repaints the table.
    void _show_recorded_rows();
    QTimer* _rows_timer = nullptr;  // created on first use
    static constexpr int kRecordingSaveIntervalMs = 10000;
    QString _final_message;  // the last shown by _show_final_message

    // ---- settings tab (main_window_settings.cpp)
    void _save_settings();

    // ---- tray and exit (main_window_tray.cpp)
    void _init_tray();
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);
    void _tray_show();
    void _tray_hide();
    // Stops the session and takes the icon away.
    void _cleanup_before_exit();
    // The session is to end (AppSession::request_quit: «Выход», a command, the desktop's end).
    void _tray_exit();

    // ---- import and export (main_window_io.cpp)
    void _export_macro();
    void _import_macro();
    // Tells the user once, in a box over the window and in the status bar, what the store found
    // at loading (AppStorage::problem).
    void _report_storage_problem();

    // ---- Wayland (main_window_wayland.cpp)
    // On a Wayland session, says once at start what the X11 backend cannot see or drive.
    void _tell_about_wayland();

    QPushButton* btn_record = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_pause = nullptr;
    QSpinBox* spin_loops = nullptr;
    QDoubleSpinBox* spin_speed = nullptr;
    QSpinBox* spin_between = nullptr;
    QSplitter* split = nullptr;
    QTabWidget* tabs = nullptr;
    MacroListPane* _macro_pane = nullptr;
    StepTablePane* _steps_pane = nullptr;
    StepFormPane* _step_form = nullptr;
    JobsPane* _jobs_pane = nullptr;
    SettingsPane* _settings_pane = nullptr;
};
