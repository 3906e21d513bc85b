/*
 * Passes undo, redo and step edits to the session, and brings the window in line after macros,
 * steps or jobs have changed. The session keeps the history; the buttons only show whether a step
 * back or forward exists and what it is called. The handlers for changes choose between a full
 * reload and a smaller refresh, so that scroll position, selection and form are disturbed as
 * little as possible.
 */
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>

#include "app/app_session.h"
#include "core/storage.h"
#include "main_window.h"
#include "pane_util.h"
#include "step_table_pane.h"

void MainWindow::_build_undo(QToolBar* toolbar) {
    btn_undo = named(new QPushButton(QStringLiteral("Отменить")), "btn_undo");
    btn_redo = named(new QPushButton(QStringLiteral("Повторить")), "btn_redo");
    toolbar->addWidget(btn_undo);
    toolbar->addWidget(btn_redo);
    connect(btn_undo, &QPushButton::clicked, this, &MainWindow::_undo);
    connect(btn_redo, &QPushButton::clicked, this, &MainWindow::_redo);
    const auto shortcut = [this](const QKeySequence& keys, void (MainWindow::*slot)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &MainWindow::_undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &MainWindow::_redo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &MainWindow::_redo);
    // Uses both buttons, so it has to come after they are created.
    _update_undo_buttons();
}

void MainWindow::_undo() {
    // The shortcuts are not tied to the button and arrive even while it is disabled, hence a check
    // here too.
    if (!session.can_undo()) return;
    // Said before it is done, so that a failed save's message, which says more, comes after it.
    _show_final_message(QStringLiteral("Отменено: %1.").arg(session.undo_text()));
    session.undo();
}

void MainWindow::_redo() {
    if (!session.can_redo()) return;
    // The text is read before redo() moves on in the history.
    _show_final_message(QStringLiteral("Повторено: %1.").arg(session.redo_text()));
    session.redo();
}

void MainWindow::_update_undo_buttons() {
    const auto update = [](QPushButton* button, const QString& verb, bool enabled,
                           const QString& text) {
        button->setEnabled(enabled);
        // An enabled button names the edit, for example «Отменить: Вставить»; a disabled one has
        // no tooltip.
        button->setToolTip(enabled ? QStringLiteral("%1: %2").arg(verb, text) : QString());
    };
    update(btn_undo, QStringLiteral("Отменить"), session.can_undo(), session.undo_text());
    update(btn_redo, QStringLiteral("Повторить"), session.can_redo(), session.redo_text());
}

void MainWindow::_apply_steps_edit(StepsEdit edit, const QString& name, const QString& merge_key,
                                   bool from_form) {
    const Macro* macro = _current_macro();
    if (!macro) return;
    // The edit goes to the macro that is current now, so callers must build it from that macro's
    // steps.
    session.apply_steps_edit(macro->id, std::move(edit), name, _steps_pane->selected_rows(),
                             merge_key, from_form);
}

void MainWindow::_on_steps_changing(const Id& macro_id) {
    // Selecting the macro again would reload its table and lose the current step, so this is done
    // only for a different one.
    if (session.current_macro_id() != macro_id) _select_macro(macro_id);
}

void MainWindow::_on_steps_changed(const Id& macro_id, bool same_rows, const QList<qsizetype>& rows,
                                   bool keep_form) {
    const Macro* macro = session.storage.find_macro(macro_id);
    if (!macro) return;
    if (same_rows)
        // New contents of the same rows: the view keeps its scroll position.
        _steps_pane->refresh_cells();
    else
        _reload_steps_table();
    // Leaves the selection alone as well as the form.
    if (keep_form) return;
    QList<qsizetype> shown = rows;
    // Rows past the end are dropped: with 3 steps left, rows 2 and 3 become row 2 alone.
    shown.removeIf([&](qsizetype row) { return row >= macro->steps.size(); });
    // The same selection again changes nothing the form would hear of.
    if (same_rows && !shown.isEmpty() && _steps_pane->selected_rows() == shown) {
        _load_step_to_form();
        return;
    }
    _steps_pane->select_rows(shown);
}

void MainWindow::_on_macros_changed(const Id& select) {
    _reload_macro_list();
    // An empty identifier only refreshes the list and makes no other macro current.
    if (!select.empty()) _select_macro(select);
}

void MainWindow::_on_jobs_changed(const Id& job_id, bool first) {
    // Either the whole jobs table is filled again or just the one job is shown.
    if (first)
        _reload_jobs_table();
    else
        _show_job(job_id);
}
