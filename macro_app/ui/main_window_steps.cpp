/*
 * Looks up the current step and carries out the basic edits of the step table: adding, deleting
 * and moving. The current step is known by its identifier and not by its row, so it is searched
 * for in the current macro on each call and survives a change of order. The list is not changed
 * here directly; edits go through _apply_steps_edit.
 */
#include "app/app_session.h"
#include "core/step_edits.h"
#include "core/step_params.h"
#include "core/storage.h"
#include "main_window.h"
#include "modal.h"
#include "step_table_pane.h"

Step* MainWindow::_current_step() {
    Macro* macro = _current_macro();
    if (!macro || _current_step_id.empty()) return nullptr;
    for (Step& step : macro->steps)
        if (step.id == _current_step_id) return &step;
    return nullptr;
}

// 0 means the first row as well as no step found, so a caller that must tell them apart checks
// _current_step() first.
int MainWindow::_selected_step_index() {
    const Macro* macro = _current_macro();
    if (!macro || _current_step_id.empty()) return 0;
    for (qsizetype i = 0; i < macro->steps.size(); ++i)
        if (macro->steps[i].id == _current_step_id) return int(i);
    return 0;
}

void MainWindow::_reload_steps_table() {
    // Forgotten before the table is filled again, so the reload starts without a current step.
    _current_step_id = Id();
    _steps_pane->show_steps();
    _update_properties_tab_state();
}

void MainWindow::_add_step_with_type(StepType type) {
    const Macro* macro = _current_macro();
    if (!macro) return;
    Step step;
    step.type = type;
    step.delay_ms = 0;
    step.params = default_step_params(type);
    // The new step goes to the end whatever is selected, unlike a paste, which follows the current
    // step or the selection.
    _apply_steps_edit(insert_copies(macro->steps, macro->steps.size(), {step}),
                      QStringLiteral("Добавить шаг"));
}

void MainWindow::_delete_step() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    if (!macro || rows.isEmpty()) return;
    // A single step goes without a question. For several, the rows read above are both the ones
    // counted in the question and the ones deleted.
    if (rows.size() > 1 &&
        modal::question(this, QStringLiteral("Удалить"),
                        QStringLiteral("Удалить выбранные шаги (%1)?").arg(rows.size())) !=
            QMessageBox::Yes)
        return;
    // The question ran an event loop of its own: the macro is looked up again.
    if ((macro = _current_macro()))
        _apply_steps_edit(delete_rows(macro->steps, rows), rows.size() > 1
                                                               ? QStringLiteral("Удалить шаги")
                                                               : QStringLiteral("Удалить шаг"));
}

void MainWindow::_move_step(int delta) {
    if (const Macro* macro = _current_macro())
        _apply_steps_edit(move_rows(macro->steps, _steps_pane->selected_rows(), delta),
                          QStringLiteral("Переместить"));
}
