/*
 * Turns the selection in the step table and the user's answers into step edits: switching steps on
 * and off, delays, clipboard, duplicates, typed text and simpler mouse moves. Each change takes
 * the same path: an edit is built from the current macro's steps, and _apply_steps_edit passes it
 * to the session under a name for the user. Copying only reads the steps. Cut and paste share
 * _paste_error, which remembers the message of a failed paste until a later cut or paste succeeds.
 */
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLocale>
#include <QStatusBar>

#include "app/app_session.h"
#include "core/format/clipboard_steps.h"
#include "core/storage.h"
#include "main_window.h"
#include "modal.h"
#include "simplify_moves_dialog.h"
#include "step_table_pane.h"
#include "text_steps_dialog.h"

void MainWindow::_set_selected_enabled(bool enabled) {
    if (const Macro* macro = _current_macro())
        _apply_steps_edit(set_enabled(macro->steps, _steps_pane->selected_rows(), enabled),
                          enabled ? QStringLiteral("Включить") : QStringLiteral("Выключить"));
}

namespace {

// Asks for a number in a small dialog; nullopt when cancelled.
std::optional<double> ask_number(QWidget* parent, const QString& title, const QString& label,
                                 bool whole, double value, double max) {
    // One dialog serves both kinds of number. The caller gets a double either way and converts it
    // back if it asked for a whole one.
    QInputDialog dialog(parent);
    // The number first: naming the buttons lays the dialog out, and a number field put in
    // afterwards leaves ОК disabled until its text is edited.
    if (whole) {
        dialog.setInputMode(QInputDialog::IntInput);
        // The range goes in before the value, because a spin box fits a new value to the range it
        // has at that moment.
        dialog.setIntRange(0, int(max));
        dialog.setIntValue(int(value));
    } else {
        dialog.setInputMode(QInputDialog::DoubleInput);
        // Set before the value, which is rounded to this many decimals: 1.25 can be entered, 0.125
        // cannot.
        dialog.setDoubleDecimals(2);
        dialog.setDoubleRange(0, max);
        dialog.setDoubleValue(value);
    }
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOkButtonText(QStringLiteral("ОК"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (modal::exec(dialog) != QDialog::Accepted) return std::nullopt;
    // A double holds every int exactly, so a whole answer comes back unchanged.
    return whole ? double(dialog.intValue()) : dialog.doubleValue();
}

}  // namespace

void MainWindow::_set_selected_delay() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    if (!macro || rows.isEmpty()) return;
    // The delay of the first selected row is offered, whatever the others hold; the answer goes to
    // all of them. The check for an empty selection above is what makes rows.first() valid.
    const auto ms = ask_number(this, QStringLiteral("Задать задержку"),
                               QStringLiteral("Задержка (мс) для выбранных шагов:"), true,
                               double(macro->steps[rows.first()].delay_ms), double(kMaxDelayMs));
    // Tests whether there was an answer, not its value, so a delay of 0 is applied too.
    if (ms)
        _apply_steps_edit(set_delay(_current_macro()->steps, rows, qint64(*ms)),
                          QStringLiteral("Задать задержку"));
}

void MainWindow::_multiply_selected_delays() {
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    if (!_current_macro() || rows.isEmpty()) return;
    // The form shows no longer delay than the limit: the product stops there.
    const auto factor = ask_number(
        this, QStringLiteral("Умножить задержки"),
        QStringLiteral("Множитель (0,5 — вдвое короче).\nЗадержка не станет больше %1 мс:")
            .arg(QLocale(QLocale::Russian).toString(kMaxDelayMs)),
        false, 1, 100);
    // The field starts at 1 and takes 0 to 100. A factor of 0 is an answer like the others; only
    // cancelling skips the edit.
    if (factor)
        _apply_steps_edit(multiply_delays(_current_macro()->steps, rows, *factor),
                          QStringLiteral("Умножить задержки"));
}

void MainWindow::_copy_selected_steps() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    if (!macro || rows.isEmpty()) return;
    // The steps travel as plain text in the form that _paste_steps reads back, so they can be
    // pasted into another macro as well.
    QApplication::clipboard()->setText(
        QString::fromUtf8(write_steps_text(steps_at(macro->steps, rows))));
}

void MainWindow::_cut_selected_steps() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    if (!macro || rows.isEmpty()) return;
    // Copied before the deletion, while the selected rows still hold these steps.
    _copy_selected_steps();
    _apply_steps_edit(delete_rows(macro->steps, rows), QStringLiteral("Вырезать"));
    // The count comes from the rows read at the start, since the edit may have changed the table's
    // selection.
    _replace_paste_error(QStringLiteral("Вырезано шагов: %1.").arg(rows.size()));
}

void MainWindow::_paste_steps() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    QString error;
    const auto steps = read_steps_text(QApplication::clipboard()->text().toUtf8(), &error);
    // Text that cannot be read as steps changes nothing in the macro. The error is kept as well as
    // shown, so that a later cut or paste can tell whether the status bar still displays it.
    if (!steps) {
        _paste_error = error;
        statusBar()->showMessage(error);
        return;
    }
    _apply_steps_edit(insert_copies(macro->steps, _insert_row(), *steps),
                      QStringLiteral("Вставить"));
    _replace_paste_error(QStringLiteral("Вставлено шагов: %1.").arg(steps->size()));
}

// Without an earlier failed paste nothing is shown: the new text only takes the place of an error
// that no longer applies.
void MainWindow::_replace_paste_error(const QString& done) {
    // Only the paste's own message: a failed save's message says more and stays.
    if (!_paste_error.isEmpty() && statusBar()->currentMessage() == _paste_error)
        _show_final_message(done);
    // Cleared even when the bar shows something else by now, so that an old error is not matched
    // against later messages.
    _paste_error.clear();
}

void MainWindow::_duplicate_selected_steps() {
    if (const Macro* macro = _current_macro())
        _apply_steps_edit(duplicate_rows(macro->steps, _steps_pane->selected_rows()),
                          QStringLiteral("Дублировать"));
}

qsizetype MainWindow::_insert_row() {
    const Macro* macro = _current_macro();
    if (!macro) return 0;
    const QList<qsizetype> rows = _steps_pane->selected_rows();
    // New steps go below the current step, else below the last selected row, else at the end. A
    // current step in row 2 gives 3; without one, selected rows 1 and 4 give 5; with no selection,
    // a macro of 6 steps gives 6. _current_step() is tested first because _selected_step_index()
    // returns 0 for a missing step too.
    return _current_step()  ? _selected_step_index() + 1
           : rows.isEmpty() ? macro->steps.size()
                            : rows.last() + 1;
}

void MainWindow::_insert_text_steps() {
    if (!_current_macro()) return;
    const Id macro_id = session.current_macro_id();
    // Taken before the dialog, so the text goes where the selection stood when the command was
    // given. The row means something only in this macro, hence the comparison of identifiers
    // afterwards.
    const qsizetype at = _insert_row();
    TextStepsDialog dialog(this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    // The dialog runs an event loop of its own: a recording may have made another macro current.
    const Macro* macro = _current_macro();
    if (!macro || macro->id != macro_id) return;
    _apply_steps_edit(insert_copies(macro->steps, at, dialog.steps()), QStringLiteral("Текст"));
}

void MainWindow::_simplify_mouse_moves() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    const Id macro_id = macro->id;
    SimplifyMovesDialog dialog(macro->steps, _steps_pane->selected_rows(), this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    // Looked up again after the dialog's event loop. If another macro is current by now the edit
    // is dropped, because the dialog was opened on the steps and rows of the first one.
    macro = _current_macro();
    if (!macro || macro->id != macro_id) return;
    // Built from the steps as they are now, not as they were when the dialog opened.
    _apply_steps_edit(dialog.edit(macro->steps), QStringLiteral("Упростить движения мыши"));
}
