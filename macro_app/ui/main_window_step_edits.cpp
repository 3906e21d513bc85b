#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QUndoStack>
#include <algorithm>

#include "app/app_session.h"
#include "core/format/clipboard_steps.h"
#include "core/storage.h"
#include "main_window.h"
#include "modal.h"
#include "pane_util.h"
#include "simplify_moves_dialog.h"
#include "step_table_pane.h"
#include "text_steps_dialog.h"

void MainWindow::_build_steps_menu() {
    _steps_menu = named(new QMenu(this), "steps_menu");
    QTableView* table = _steps_pane->steps_table;
    const auto add = [this, table](const QString& text, const char* name, auto handler,
                                   const QKeySequence& keys = {}) {
        QAction* action = _steps_menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        if (!keys.isEmpty()) add_shortcut(table, action, keys);
        return action;
    };
    add(QStringLiteral("Включить"), "action_enable_steps", [this] { _set_selected_enabled(true); });
    add(QStringLiteral("Выключить"), "action_disable_steps",
        [this] { _set_selected_enabled(false); });
    add(QStringLiteral("Задать задержку…"), "action_set_delay", [this] { _set_selected_delay(); });
    add(QStringLiteral("Умножить задержки…"), "action_multiply_delays",
        [this] { _multiply_selected_delays(); });
    _steps_menu->addSeparator();
    // The table's own Ctrl+C would copy one cell's text, which cannot be pasted as steps.
    add(
        QStringLiteral("Копировать"), "action_copy_steps", [this] { _copy_selected_steps(); },
        QKeySequence(Qt::CTRL | Qt::Key_C));
    add(
        QStringLiteral("Вырезать"), "action_cut_steps", [this] { _cut_selected_steps(); },
        QKeySequence(Qt::CTRL | Qt::Key_X));
    add(
        QStringLiteral("Вставить"), "action_paste_steps", [this] { _paste_steps(); },
        QKeySequence(Qt::CTRL | Qt::Key_V));
    add(
        QStringLiteral("Дублировать"), "action_duplicate_steps",
        [this] { _duplicate_selected_steps(); }, QKeySequence(Qt::CTRL | Qt::Key_D));
    _steps_menu->addSeparator();
    // The pane's buttons, with their keys.
    add(
        QStringLiteral("Добавить шаг…"), "action_add_step",
        [this] {
            QPushButton* button = _steps_pane->btn_add_step;
            _add_step_menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        },
        QKeySequence(Qt::Key_Insert));
    add(
        QStringLiteral("Переместить вверх"), "action_move_up", [this] { _move_step(-1); },
        QKeySequence(Qt::ALT | Qt::Key_Up));
    add(
        QStringLiteral("Переместить вниз"), "action_move_down", [this] { _move_step(+1); },
        QKeySequence(Qt::ALT | Qt::Key_Down));
    add(
        QStringLiteral("Удалить"), "action_delete_steps", [this] { _delete_step(); },
        QKeySequence(Qt::Key_Delete));
    _steps_menu->addSeparator();
    _simplify_action = add(QStringLiteral("Упростить движения мыши…"), "action_simplify_moves",
                           [this] { _simplify_mouse_moves(); });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& at) {
        if (_current_macro()) _steps_menu->popup(table->viewport()->mapToGlobal(at));
    });
}

QList<qsizetype> MainWindow::_selected_step_rows() {
    // From the selection's ranges: asking for each selected row is slow on 100 000 of them. The
    // table selects whole rows.
    QList<qsizetype> rows;
    for (const QItemSelectionRange& range : _steps_pane->steps_table->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.append(row);
    std::ranges::sort(rows);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void MainWindow::_set_selected_enabled(bool enabled) {
    if (const Macro* macro = _current_macro())
        _apply_steps_edit(set_enabled(macro->steps, _selected_step_rows(), enabled),
                          enabled ? QStringLiteral("Включить") : QStringLiteral("Выключить"));
}

namespace {

// Asks for a number in a small dialog; nullopt when cancelled.
std::optional<double> ask_number(QWidget* parent, const QString& title, const QString& label,
                                 bool whole, double value, double max) {
    QInputDialog dialog(parent);
    // The number first: naming the buttons lays the dialog out, and a number field put in
    // afterwards leaves ОК disabled until its text is edited.
    if (whole) {
        dialog.setInputMode(QInputDialog::IntInput);
        dialog.setIntRange(0, int(max));
        dialog.setIntValue(int(value));
    } else {
        dialog.setInputMode(QInputDialog::DoubleInput);
        dialog.setDoubleDecimals(2);
        dialog.setDoubleRange(0, max);
        dialog.setDoubleValue(value);
    }
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOkButtonText(QStringLiteral("ОК"));
    dialog.setCancelButtonText(QStringLiteral("Отмена"));
    if (modal::exec(dialog) != QDialog::Accepted) return std::nullopt;
    return whole ? double(dialog.intValue()) : dialog.doubleValue();
}

}  // namespace

void MainWindow::_set_selected_delay() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _selected_step_rows();
    if (!macro || rows.isEmpty()) return;
    const auto ms = ask_number(this, QStringLiteral("Задать задержку"),
                               QStringLiteral("Задержка (мс) для выбранных шагов:"), true,
                               double(macro->steps[rows.first()].delay_ms), double(kMaxDelayMs));
    if (ms)
        _apply_steps_edit(set_delay(_current_macro()->steps, rows, qint64(*ms)),
                          QStringLiteral("Задать задержку"));
}

void MainWindow::_multiply_selected_delays() {
    const QList<qsizetype> rows = _selected_step_rows();
    if (!_current_macro() || rows.isEmpty()) return;
    // The form shows no longer delay than the limit: the product stops there.
    const auto factor = ask_number(
        this, QStringLiteral("Умножить задержки"),
        QStringLiteral("Множитель (0,5 — вдвое короче).\nЗадержка не станет больше %1 мс:")
            .arg(QLocale(QLocale::Russian).toString(kMaxDelayMs)),
        false, 1, 100);
    if (factor)
        _apply_steps_edit(multiply_delays(_current_macro()->steps, rows, *factor),
                          QStringLiteral("Умножить задержки"));
}

void MainWindow::_copy_selected_steps() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _selected_step_rows();
    if (!macro || rows.isEmpty()) return;
    QApplication::clipboard()->setText(
        QString::fromUtf8(write_steps_text(steps_at(macro->steps, rows))));
}

void MainWindow::_cut_selected_steps() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _selected_step_rows();
    if (!macro || rows.isEmpty()) return;
    _copy_selected_steps();
    _apply_steps_edit(delete_rows(macro->steps, rows), QStringLiteral("Вырезать"));
    _replace_paste_error(QStringLiteral("Вырезано шагов: %1.").arg(rows.size()));
}

void MainWindow::_paste_steps() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    QString error;
    const auto steps = read_steps_text(QApplication::clipboard()->text().toUtf8(), &error);
    if (!steps) {
        _paste_error = error;
        statusBar()->showMessage(error);
        return;
    }
    _apply_steps_edit(insert_copies(macro->steps, _insert_row(), *steps),
                      QStringLiteral("Вставить"));
    _replace_paste_error(QStringLiteral("Вставлено шагов: %1.").arg(steps->size()));
}

void MainWindow::_replace_paste_error(const QString& done) {
    // Only the paste's own message: a failed save's message says more and stays.
    if (!_paste_error.isEmpty() && statusBar()->currentMessage() == _paste_error)
        _show_final_message(done);
    _paste_error.clear();
}

void MainWindow::_duplicate_selected_steps() {
    if (const Macro* macro = _current_macro())
        _apply_steps_edit(duplicate_rows(macro->steps, _selected_step_rows()),
                          QStringLiteral("Дублировать"));
}

qsizetype MainWindow::_insert_row() {
    const Macro* macro = _current_macro();
    if (!macro) return 0;
    const QList<qsizetype> rows = _selected_step_rows();
    return _current_step()  ? _selected_step_index() + 1
           : rows.isEmpty() ? macro->steps.size()
                            : rows.last() + 1;
}

void MainWindow::_insert_text_steps() {
    if (!_current_macro()) return;
    const Id macro_id = session.current_macro_id();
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
    SimplifyMovesDialog dialog(macro->steps, _selected_step_rows(), this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    macro = _current_macro();
    if (!macro || macro->id != macro_id) return;
    _apply_steps_edit(dialog.edit(macro->steps), QStringLiteral("Упростить движения мыши"));
}
