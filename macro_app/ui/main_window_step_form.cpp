/*
 * Ties the step form to the current step: shows it, turns changes in the form into step edits and
 * fills in a captured pointer position. The link is _current_step_id, and the step is looked up by
 * it each time, so no pointer to a step is kept between calls. A capture has two halves, a timer
 * and then _do_capture, so the step that is current when the timer ends decides whether a window
 * is looked up.
 */
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "app/app_session.h"
#include "core/step_edits.h"
#include "core/step_params.h"
#include "core/storage.h"
#include "core/window_binding.h"
#include "main_window.h"
#include "pane_util.h"
#include "platform/input.h"
#include "step_form_pane.h"

void MainWindow::_update_properties_tab_state() {
    const Macro* macro = _current_macro();
    const bool has_steps = macro && !macro->steps.isEmpty();
    tabs->setTabEnabled(_tab_props_idx, has_steps);
    if (has_steps) return;
    if (tabs->currentIndex() == _tab_props_idx) tabs->setCurrentIndex(_tab_sched_idx);
    // Without steps the current step is forgotten and the form emptied, so no later edit is aimed
    // at a step that has gone.
    _current_step_id = Id();
    _step_form->show_step(nullptr);
}

void MainWindow::_load_step_to_form() {
    const Step* step = _current_step();
    if (!step) _current_step_id = Id();
    _step_form->show_step(step);
}

void MainWindow::_on_current_step(const Id& step_id) {
    _current_step_id = step_id;
    // With an empty identifier the form keeps its contents as long as the macro has steps;
    // _apply_form_edit ignores edits while there is no current step.
    if (!step_id.empty()) _load_step_to_form();
    _update_properties_tab_state();
}

void MainWindow::_apply_form_edit(const Step& edited, const QString& field, bool reload_form) {
    const Macro* macro = _current_macro();
    const Step* step = _current_step();
    if (!macro || !step) return;
    // Changes to one field of one step share a merge key; another field or another step gives a
    // different key.
    const QString key = step->id.text() + u'/' + field;
    _apply_steps_edit(replace_step(macro->steps, _selected_step_index(), edited),
                      QStringLiteral("Изменить шаг"), key, !reload_form);
}

void MainWindow::_capture_pos() {
    statusBar()->showMessage(QStringLiteral("Захват позиции через 3 секунды…"));
    // A timer of its own per press: every press ends in a capture of its own.
    auto* timer = named(new QTimer(this), "capture_timer");
    timer->setSingleShot(true);
    timer->setInterval(3000);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Comes first so that the early return on an error frees the timer too. It is deleteLater
        // because this code runs inside the timer's own signal.
        timer->deleteLater();
        std::pair<int, int> pos;
        try {
            pos = session.backend.create_injector()->cursor_pos();
        } catch (const platform::InputError& e) {
            statusBar()->showMessage(QStringLiteral("Не удалось узнать позицию курсора: %1")
                                         .arg(QString::fromStdString(e.what())));
            return;
        }
        _do_capture(pos.first, pos.second);
    });
    timer->start();
}

void MainWindow::_do_capture(int x, int y) {
    // Three outcomes: no value when there is no current step, its type takes no position or window
    // binding is off; an empty Json when no window is found or the lookup fails; otherwise the
    // parameters of the window at that point.
    std::optional<Json> window;
    if (const Step* current = _current_step()) {
        // The window there comes with the position; over the bare desktop the step loses its
        // window and plays by screen position.
        if (step_params_of(current->type).position &&
            window_playback(session.storage.settings).bind) {
            window = Json();
            try {
                if (std::unique_ptr<platform::DesktopWindows> desktop =
                        session.backend.create_desktop_windows())
                    if (const std::optional<platform::WindowInfo> w = desktop->window_at(x, y))
                        window = pointer_window_param(*w, x, y);
            } catch (const platform::InputError&) {
                // Captured without its window: the position alone is what was asked for.
            }
        }
    }
    _step_form->capture(x, y, window);
    statusBar()->showMessage(QStringLiteral("Позиция захвачена: %1, %2").arg(x).arg(y));
}
