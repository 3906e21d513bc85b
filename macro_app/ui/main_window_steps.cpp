#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/step_params.h"
#include "core/storage.h"
#include "main_window.h"
#include "step_table_model.h"

namespace {

// A parameter as stored: texts as they are, numbers in decimal; `missing` when not given.
QString param_text(const Json& p, const char* key, const QString& missing) {
    return StepParams(p).stored_text(key).value_or(missing);
}

}  // namespace

void MainWindow::_build_steps_pane(QVBoxLayout* pane) {
    pane->addWidget(new QLabel(QStringLiteral("Шаги сценария")));

    steps_table = new QTableView;
    _steps_model = new StepTableModel(
        [this]() -> const QList<Step>* {
            const Macro* macro = _current_macro();
            return macro ? &macro->steps : nullptr;
        },
        this);
    steps_table->setModel(_steps_model);
    steps_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    steps_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    steps_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    steps_table->horizontalHeader()->setStretchLastSection(false);
    // Starting widths for the usual contents; the user drags them from there.
    const int widths[] = {40, 125, 175, 95, 40};
    for (int column = 0; column < 5; ++column) steps_table->setColumnWidth(column, widths[column]);
    pane->addWidget(steps_table, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    btn_add_step = new QPushButton(QStringLiteral("+ Шаг"));
    btn_up = new QPushButton(QStringLiteral("↑"));
    btn_down = new QPushButton(QStringLiteral("↓"));
    btn_del_step = new QPushButton(QStringLiteral("Удалить шаг"));
    row->addWidget(btn_add_step);
    row->addStretch();
    row->addWidget(btn_up);
    row->addWidget(btn_down);
    row->addWidget(btn_del_step);
    pane->addLayout(row);

    _add_step_menu = new QMenu(this);
    _populate_add_step_menu(_add_step_menu);
    btn_add_step->setMenu(_add_step_menu);
}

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
}

QString MainWindow::_step_type_ru(StepType type) {
    switch (type) {
        case StepType::MOUSE_MOVE:
            return QStringLiteral("Мышь: перемещение");
        case StepType::MOUSE_PRESS:
            return QStringLiteral("Мышь: нажать");
        case StepType::MOUSE_RELEASE:
            return QStringLiteral("Мышь: отпустить");
        case StepType::MOUSE_CLICK:
            return QStringLiteral("Мышь: клик");
        case StepType::MOUSE_SCROLL:
            return QStringLiteral("Мышь: прокрутка");
        case StepType::KEY_PRESS:
            return QStringLiteral("Клавиатура: нажать");
        case StepType::KEY_RELEASE:
            return QStringLiteral("Клавиатура: отпустить");
    }
    return {};
}

QString MainWindow::_step_desc(const Step& step) {
    const Json& p = step.params;
    const QString zero = QStringLiteral("0");
    const QString left = QStringLiteral("left");
    // A missing coordinate plays and edits as 0, so it is described as 0 too.
    const auto at = [&] {
        return QStringLiteral("(%1,%2)").arg(param_text(p, "x", zero), param_text(p, "y", zero));
    };
    switch (step.type) {
        case StepType::MOUSE_MOVE:
            return QStringLiteral("Переместить мышь в ") + at();
        case StepType::MOUSE_PRESS:
            return QStringLiteral("Нажать %1 в %2").arg(param_text(p, "button", left), at());
        case StepType::MOUSE_RELEASE:
            return QStringLiteral("Отпустить %1 в %2").arg(param_text(p, "button", left), at());
        case StepType::MOUSE_CLICK:
            return QStringLiteral("Клик %1 в %2").arg(param_text(p, "button", left), at()) +
                   (_step_is_double(step) ? QStringLiteral(" (двойной)") : QString());
        case StepType::MOUSE_SCROLL:
            return QStringLiteral("Прокрутка dx=%1 dy=%2")
                .arg(param_text(p, "dx", zero), param_text(p, "dy", zero));
        case StepType::KEY_PRESS:
            return QStringLiteral("Нажать ") + param_text(p, "key", QString());
        case StepType::KEY_RELEASE:
            return QStringLiteral("Отпустить ") + param_text(p, "key", QString());
    }
    return {};
}

bool MainWindow::_step_is_double(const Step& step) {
    // As playback reads it: true, or a number other than 0.
    return StepParams(step.params).flag("double").value_or(false);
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
            steps_table->selectRow(int(row));
            return;
        }
    }
}

void MainWindow::_reload_steps_table() {
    const Macro* macro = _current_macro();
    // Removing selected rows reports the selection as cleared before they go; a model reset
    // clears it silently, so the report is made here.
    QItemSelectionModel* selection = steps_table->selectionModel();
    if (selection->hasSelection()) selection->clearSelection();
    _steps_model->rebuild();
    _current_step_id = Id();
    if (!macro) {
        _update_properties_tab_state();
        return;
    }
    if (!macro->steps.isEmpty()) steps_table->selectRow(0);
    _update_properties_tab_state();
}

void MainWindow::_add_step_with_type(StepType type) {
    Macro* macro = _current_macro();
    if (!macro) return;
    Step step;
    step.type = type;
    step.delay_ms = 0;
    step.params = _default_params_for_type(type);
    const Id step_id = step.id;
    macro->steps.append(std::move(step));
    macro->updated_at = now_iso(clock);
    _save_state();
    _reload_steps_table();
    _select_step_by_id(step_id);
    _load_step_to_form();
}

void MainWindow::_delete_step() {
    Macro* macro = _current_macro();
    if (!macro || !_current_step()) return;
    const Id step_id = _current_step_id;
    macro->steps.removeIf([&](const Step& step) { return step.id == step_id; });
    macro->updated_at = now_iso(clock);
    _save_state();
    _reload_steps_table();
    _update_properties_tab_state();
}

void MainWindow::_move_step(int delta) {
    Macro* macro = _current_macro();
    if (!macro || !_current_step()) return;
    const qsizetype i = _selected_step_index();
    const qsizetype j = i + delta;
    if (j < 0 || j >= macro->steps.size()) return;
    macro->steps.swapItemsAt(i, j);
    macro->updated_at = now_iso(clock);
    _save_state();
    _reload_steps_table();
    steps_table->selectRow(int(j));
}
