#pragma once

#include <QWidget>

class QPushButton;
class QTableView;
class StepTableModel;

// The centre pane: the steps of the current macro as a table and the buttons that add, move and
// delete steps. The window owns the model and the add-step menu.
class StepTablePane : public QWidget {
    Q_OBJECT

public:
    explicit StepTablePane(StepTableModel* model, QWidget* parent = nullptr);

    QTableView* steps_table = nullptr;
    QPushButton* btn_add_step = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_down = nullptr;
    QPushButton* btn_del_step = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void selection_changed();
    // -1 up, +1 down.
    void move_requested(int delta);
    void delete_requested();
};
