/*
 * Drives recording and playback from the toolbar, the hotkeys and due jobs, and reflects their
 * progress in the overlay and the status bar. Requests end in the session's recorder or player,
 * and the `_on_...` handlers do the visible part as those two report back. Runs come in two kinds:
 * one started from the window minimises it and brings it back, the other leaves it alone;
 * `_restore_window_after_play` carries that choice from the start of a run to its end. A
 * recording's macro is in the store before recording starts and becomes undoable only when it
 * stops.
 */
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include "app/app_session.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"
#include "overlay.h"
#include "pane_util.h"
#include "step_table_pane.h"

// The setting is read at each call, so a hotkey changed between two runs appears in the next text
// that is built.
QString MainWindow::_shown_hotkey(const TextSetting& hotkey) const {
    return display_hotkey(hotkey.read(session.storage.settings));
}

void MainWindow::_show_final_message(const QString& message) {
    if (!_hint_timer) {
        _hint_timer = named(new QTimer(this), "hint_timer");
        _hint_timer->setSingleShot(true);
        _hint_timer->setInterval(3000);
        connect(_hint_timer, &QTimer::timeout, this, &MainWindow::_on_hint_timer);
    }
    statusBar()->showMessage(message);
    _final_message = message;
    // Starting a timer that is already running restarts it, so a second message gets its own full
    // 3 s rather than the rest of the first one's.
    _hint_timer->start();
}

void MainWindow::_on_hint_timer() {
    // A message that came meanwhile is not overwritten.
    if (statusBar()->currentMessage() == _final_message) _update_hint_text();
}

void MainWindow::_hotkey_record() {
    // A key pressed while something runs is ignored silently; `_start_record_new` itself would
    // open a warning box during playback.
    if (session.busy()) return;
    _start_record_new();
}

void MainWindow::_hotkey_stop() {
    _stop_everything();
}

void MainWindow::_hotkey_pause() {
    _pause_toggle_only();
}

void MainWindow::_hotkey_play() {
    if (session.busy()) return;
    _play_selected_or_from_step();
}

void MainWindow::_hotkey_macro(const QString& macro_id) {
    if (session.busy()) return;
    const Macro* macro = session.storage.find_macro(Id(macro_id));
    if (!macro) return;
    // Pressed over another program: no box takes the focus from it.
    if (macro->steps.isEmpty()) {
        _show_final_message(
            QStringLiteral("В сценарии «%1» нет шагов.").arg(shown_name(macro->name)));
        return;
    }
    const QString hotkey =
        display_hotkey(settings::macro_hotkeys.read(session.storage.settings).value(macro_id));
    // Speed, loops and pause come from the toolbar's fields, but the start is always step 0: the
    // row selected in the table belongs to the current macro, which may be another one.
    _play_leaving_window(
        {*macro}, QStringLiteral("Горячая клавиша %1: %2").arg(hotkey, shown_name(macro->name)),
        spin_speed->value(), spin_loops->value(), spin_between->value(), 0);
}

// Does not check for a run or recording in progress, so callers must do that first. The window
// flag is set before the player starts because `_on_play_finished` reads it when the run ends.
void MainWindow::_play_leaving_window(const QList<Macro>& macros, const QString& what, double speed,
                                      int loops, int between_ms, int start_step_index) {
    _restore_window_after_play = false;
    // One `arg` call with all three texts fills the places in a single pass, so a macro named
    // "50%2" keeps its name; chained calls would put a hotkey into it.
    overlay->set_text(QStringLiteral("%1. %2 — стоп. %3 — пауза.")
                          .arg(what, _shown_hotkey(settings::hotkey_stop),
                               _shown_hotkey(settings::hotkey_pause)));
    overlay->show_top_right();
    session.player->start(macros, speed, loops, between_ms, start_step_index);
    _update_controls();
}

void MainWindow::_start_record_new() {
    if (session.player->is_running()) {
        modal::warning(this, QStringLiteral("Нельзя"),
                       QStringLiteral("Сначала остановите воспроизведение."));
        return;
    }
    if (session.recorder->is_recording()) return;

    Macro macro =
        _macro_named(QStringLiteral("Сценарий ") +
                     session.clock.now_local().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    // Both ids are taken now: `macro` is moved from below, and the previous selection is needed if
    // recording cannot start.
    const Id macro_id = macro.id;
    const Id previous_id = session.current_macro_id();
    // The recording becomes one undoable action when it ends.
    session.put_macros({std::move(macro)}, 0);

    // The options are read from the settings and handed over before `start_new`, so each recording
    // uses the values in force at its start.
    session.recorder->set_include_mouse_move(
        settings::record_mouse_move.read(session.storage.settings));
    session.recorder->set_move_threshold_px(
        settings::move_threshold_px.read(session.storage.settings));
    session.recorder->set_note_windows(settings::bind_windows.read(session.storage.settings));
    session.recorder->set_move_min_interval_ms(
        settings::move_min_interval_ms.read(session.storage.settings));
    // The recorder must be given the macro held by the store, not the local one, which has been
    // moved from.
    Macro* target = session.storage.find_macro(macro_id);
    if (target && !session.recorder->start_new(*target)) {
        // Global input is unavailable (the recorder's status says why): nothing is recorded, so
        // the new macro goes again rather than piling up empty ones.
        session.storage.macros.removeIf([&](const Macro& m) { return m.id == macro_id; });
        _save_state();
        _reload_macro_list();
        _select_macro(previous_id);
    }
    _update_controls();
}

void MainWindow::_on_record_started() {
    _show_recording_overlay();
    showMinimized();
    // What is recorded so far is saved now and then, so that a process killed outright loses
    // only the last few seconds.
    if (!_record_save_timer) {
        // Created and connected once, then reused: a connection per recording would save several
        // times at each tick.
        _record_save_timer = named(new QTimer(this), "record_save_timer");
        _record_save_timer->setInterval(kRecordingSaveIntervalMs);
        connect(_record_save_timer, &QTimer::timeout, this, &MainWindow::_save_state);
    }
    _record_save_timer->start();
    _update_controls();
}

void MainWindow::_show_recording_overlay() {
    QString text =
        QStringLiteral("Запись активна. %1 — стоп.").arg(_shown_hotkey(settings::hotkey_stop));
    // The recording goes on in memory; the next save that succeeds takes the line away.
    if (session.last_save_failed())
        text += session.storage.out_of_space
                    ? QStringLiteral("\nНе удаётся сохранить: на диске нет места")
                    : QStringLiteral("\nНе удаётся сохранить данные");
    overlay->set_text(text);
    overlay->show_top_right();
}

// Steps of a macro that is not the current one are left out, as the table is showing another
// macro's rows.
void MainWindow::_on_step_recorded(const Step& /*step*/) {
    if (session.recorder->macro_id() != session.current_macro_id()) return;
    // A recording can bring a thousand steps a second: the rows are added in bunches, and never
    // by a rebuild, whose cost grows with the macro.
    if (!_rows_timer) {
        _rows_timer = new QTimer(this);
        _rows_timer->setSingleShot(true);
        _rows_timer->setInterval(40);
        connect(_rows_timer, &QTimer::timeout, this, &MainWindow::_show_recorded_rows);
    }
    // A running timer is not restarted: with steps arriving every 1 ms, restarting would put the
    // 40 ms off for as long as they keep coming. As it is, such a stream shows about 40 rows at a
    // time.
    if (!_rows_timer->isActive()) _rows_timer->start();
}

void MainWindow::_show_recorded_rows() {
    // Also called directly when a recording stops, so a pending tick is cancelled before the rows
    // are shown.
    if (_rows_timer) _rows_timer->stop();
    _steps_pane->show_added_steps();
}

// The order matters: the status text is read before the save, which may replace it with an error,
// and the macro is put into the undo history only after its rows, the list and the selection are
// up to date.
void MainWindow::_on_record_stopped(const Id& macro_id) {
    if (_record_save_timer) _record_save_timer->stop();
    overlay->hide();
    showNormal();
    raise();
    activateWindow();
    // The recorder's last status stays readable for a while; a failed save's reason stays until
    // the next message, so that the user sees the recording was not written.
    const QString last_status = statusBar()->currentMessage();
    _show_recorded_rows();
    const bool saved = _save_state();
    _reload_macro_list();
    _select_macro(macro_id);
    session.push_macros_put_in({macro_id}, QStringLiteral("Запись"));
    _update_controls();
    if (saved) _show_final_message(last_status);
}

void MainWindow::_play_selected_or_from_step() {
    _restore_window_after_play = true;
    if (session.recorder->is_recording()) {
        modal::warning(this, QStringLiteral("Нельзя"),
                       QStringLiteral("Сначала остановите запись."));
        return;
    }
    if (session.player->is_running()) return;
    const Macro* macro = _current_macro();
    if (!macro) {
        modal::information(this, QStringLiteral("Нет сценария"),
                           QStringLiteral("Выберите сценарий."));
        return;
    }
    if (macro->steps.isEmpty()) {
        modal::information(this, QStringLiteral("Пусто"), QStringLiteral("В сценарии нет шагов."));
        return;
    }
    // The index counts from 0 while the overlay counts from 1: with the fifth row current, the
    // player gets 4 and the text says 5. With no current step the run starts at 0.
    const int start_index = _selected_step_index();
    // The list holds a copy of the macro, not a pointer into the store.
    const QList<Macro> macros{*macro};

    overlay->set_text(
        QStringLiteral("Воспроизведение (шаг %1). %2 — стоп. %3 — пауза.")
            .arg(start_index + 1)
            .arg(_shown_hotkey(settings::hotkey_stop), _shown_hotkey(settings::hotkey_pause)));
    overlay->show_top_right();
    showMinimized();
    session.player->start(macros, spin_speed->value(), spin_loops->value(), spin_between->value(),
                          start_index);
    _update_controls();
}

void MainWindow::_pause_toggle_only() {
    if (!session.player->is_running()) return;
    session.player->toggle_pause();
    _update_controls();
}

void MainWindow::_on_play_started() {
    statusBar()->showMessage(QStringLiteral("Воспроизведение: запущено"));
    _update_controls();
}

// `idx` is shown as it comes, without the 1 that the overlay's step number gets.
void MainWindow::_on_play_progress(int idx, int total) {
    statusBar()->showMessage(QStringLiteral("Воспроизведение: %1/%2").arg(idx).arg(total));
}

// A title that is not empty begins a wait and an empty one ends it; the text saved at the
// beginning is what the end puts back.
void MainWindow::_on_play_window_wait(const QString& title) {
    // The run's own text comes back when the window is there. The bubble takes the size of each
    // text, and the hotkeys that act during the wait stay in sight.
    if (title.isEmpty()) {
        overlay->set_text(_overlay_text_before_wait);
    } else {
        _overlay_text_before_wait = overlay->text();
        overlay->set_text(QStringLiteral("Ожидание окна «%1»…\n%2 — стоп. %3 — пауза.")
                              .arg(title, _shown_hotkey(settings::hotkey_stop),
                                   _shown_hotkey(settings::hotkey_pause)));
    }
    // Shown again only if it is already visible, so a report about a wait cannot bring back an
    // overlay that has been hidden.
    if (overlay->isVisible()) overlay->show_top_right();
}

void MainWindow::_on_play_finished(bool /*ok*/, const QString& message) {
    overlay->hide();
    if (_restore_window_after_play) {
        showNormal();
        raise();
        activateWindow();
    }
    // Back to the default once the flag has been used, so that a run which left the window alone
    // does not decide for the next one.
    _restore_window_after_play = true;
    _show_final_message(message);
    _update_controls();
}

// Each part is stopped only if it is active, so this can be called at any time; hiding the overlay
// and restoring the window are left to the handlers of the recorder's and player's ends.
void MainWindow::_stop_everything() {
    if (session.recorder->is_recording()) session.recorder->stop();
    if (session.player->is_running()) session.player->stop();
    _update_controls();
}

// A job that falls due during a recording or playback is dropped here, not queued. Ids without a
// macro in the store are passed over: a job for A, B and C with B deleted plays A, then C, and one
// with none left does nothing.
void MainWindow::_on_job_due(const ScheduleJob& job) {
    if (session.busy()) return;
    QList<Macro> macros;
    for (const Id& id : job.macro_ids) {
        if (const Macro* macro = session.storage.find_macro(id)) macros.append(*macro);
    }
    if (macros.isEmpty()) return;

    _play_leaving_window(macros, QStringLiteral("Планировщик: ") + shown_name(job.name),
                         spin_speed->value(), spin_loops->value(), spin_between->value(), 0);
}
