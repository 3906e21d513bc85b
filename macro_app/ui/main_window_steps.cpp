#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/app_session.h"
#include "core/step_edits.h"
#include "core/step_params.h"
#include "core/storage.h"
#include "main_window.h"
#include "modal.h"
#include "step_form_pane.h"
#include "step_table_model.h"
#include "step_table_pane.h"
#include "step_texts.h"

QList<StepType> MainWindow::_all_step_types() {
    return all_step_types();
}

void MainWindow::_populate_add_step_menu(QMenu* menu) {
    menu->clear();
    for (const StepType type : _all_step_types()) {
        auto* action = new QAction(_step_type_ru(type), this);
        connect(action, &QAction::triggered, this, [this, type] { _add_step_with_type(type); });
        menu->addAction(action);
    }
    menu->addSeparator();
    QAction* text = menu->addAction(QStringLiteral("Текст…"));
    text->setObjectName(QStringLiteral("action_text_steps"));
    connect(text, &QAction::triggered, this, &MainWindow::_insert_text_steps);
}

QString MainWindow::_step_type_ru(StepType type) {
    return step_type_ru(type);
}

QString MainWindow::_step_desc(const Step& step) {
    return step_desc(step);
}

Step* MainWindow::_current_step() {
    Macro* macro = _current_macro();
    if (!macro || _current_step_id.empty()) return nullptr;
    for (Step& step : macro->steps)
        if (step.id == _current_step_id) return &step;
    return nullptr;
}

int MainWindow::_selected_step_index() {
    const Macro* macro = _current_macro();
    if (!macro || _current_step_id.empty()) return 0;
    for (qsizetype i = 0; i < macro->steps.size(); ++i)
        if (macro->steps[i].id == _current_step_id) return int(i);
    return 0;
}

void MainWindow::_select_step_by_id(const Id& step_id) {
    // The rows are the current macro's steps, in order.
    const Macro* macro = _current_macro();
    if (!macro) return;
    const qsizetype rows = std::min<qsizetype>(macro->steps.size(), _steps_model->rowCount());
    for (qsizetype row = 0; row < rows; ++row) {
        if (macro->steps[row].id == step_id) {
            _steps_pane->steps_table->selectRow(int(row));
            return;
        }
    }
}

void MainWindow::_reload_steps_table() {
    const Macro* macro = _current_macro();
    // Removing selected rows reports the selection as cleared before they go; a model reset
    // clears it silently, so the report is made here.
    QItemSelectionModel* selection = _steps_pane->steps_table->selectionModel();
    if (selection->hasSelection()) selection->clearSelection();
    _steps_model->rebuild();
    _current_step_id = Id();
    if (!macro) {
        _update_properties_tab_state();
        return;
    }
    if (!macro->steps.isEmpty()) _steps_pane->steps_table->selectRow(0);
    _update_properties_tab_state();
}

void MainWindow::_add_step_with_type(StepType type) {
    const Macro* macro = _current_macro();
    if (!macro) return;
    Step step;
    step.type = type;
    step.delay_ms = 0;
    step.params = default_step_params(type);
    _apply_steps_edit(insert_copies(macro->steps, macro->steps.size(), {step}),
                      QStringLiteral("Добавить шаг"));
}

void MainWindow::_delete_step() {
    const Macro* macro = _current_macro();
    const QList<qsizetype> rows = _selected_step_rows();
    if (!macro || rows.isEmpty()) return;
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
        _apply_steps_edit(move_rows(macro->steps, _selected_step_rows(), delta),
                          QStringLiteral("Переместить"));
}
