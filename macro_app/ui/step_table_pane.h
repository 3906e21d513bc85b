#pragma once

#include <QWidget>

#include "core/model.h"
#include "step_table_model.h"

class QAction;
class QMenu;
class QPushButton;
class QTableView;

// The centre pane: the steps of the current macro as a table, the buttons that add, move and
// delete steps, the add-step menu and the table's context menu. It shows the steps its source
// gives and keeps the selection; what the user asks for comes back as signals, which the window
// carries out on the selected rows.
class StepTablePane : public QWidget {
    Q_OBJECT

public:
    explicit StepTablePane(StepTableModel::Source steps, QWidget* parent = nullptr);

    // Shows the steps anew with the first one selected (none when there are none).
    void show_steps();
    // Shows new contents of the same steps; the selection and the scroll position stay.
    void refresh_cells();
    // Shows the steps added at the end since (a recording's), without a rebuild; the first row
    // is selected when the table was empty.
    void show_added_steps();
    // The selected rows, ascending.
    QList<qsizetype> selected_rows() const;
    // Makes the rows the selection and scrolls to the first of them.
    void select_rows(const QList<qsizetype>& rows);
    // An action of the window's at the end of the context menu.
    void add_menu_action(QAction* action);

signals:
    // The step of the first selected cell, in the order the user selected them (empty: none).
    void current_step_changed(const Id& step_id);
    void add_requested(StepType type);
    void text_requested();  // the add-step menu's «Текст…»
    // -1 up, +1 down.
    void move_requested(int delta);
    void delete_requested();
    void enable_requested(bool enabled);
    void delay_requested();
    void multiply_requested();
    void copy_requested();
    void cut_requested();
    void paste_requested();
    void duplicate_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_add_menu();
    void _build_menu();
    void _on_selection_changed();

    StepTableModel::Source _steps;
    StepTableModel* _model = nullptr;
    QTableView* _steps_table = nullptr;
    QPushButton* _btn_add_step = nullptr;
    QMenu* _add_menu = nullptr;
    QMenu* _menu = nullptr;  // the table's context menu
};
