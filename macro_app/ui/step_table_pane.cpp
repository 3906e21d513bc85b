#include "step_table_pane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "pane_util.h"
#include "step_table_model.h"

StepTablePane::StepTablePane(StepTableModel* model, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(320);
    QVBoxLayout* pane = pane_column(this, 8);
    pane->addWidget(new QLabel(QStringLiteral("Шаги сценария")));

    steps_table = named(new QTableView, "steps_table");
    steps_table->setModel(model);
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
    btn_add_step = named(new QPushButton(QStringLiteral("+ Шаг")), "btn_add_step");
    btn_up = named(new QPushButton(QStringLiteral("↑")), "btn_up");
    btn_down = named(new QPushButton(QStringLiteral("↓")), "btn_down");
    btn_del_step = named(new QPushButton(QStringLiteral("Удалить шаг")), "btn_del_step");
    row->addWidget(btn_add_step);
    row->addStretch();
    row->addWidget(btn_up);
    row->addWidget(btn_down);
    row->addWidget(btn_del_step);
    pane->addLayout(row);

    // What itemSelectionChanged is to a QTableWidget.
    connect(steps_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StepTablePane::selection_changed);
    connect(btn_up, &QPushButton::clicked, this, [this] { emit move_requested(-1); });
    connect(btn_down, &QPushButton::clicked, this, [this] { emit move_requested(+1); });
    connect(btn_del_step, &QPushButton::clicked, this, &StepTablePane::delete_requested);
}
