#include "macro_list_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "pane_util.h"

MacroListPane::MacroListPane(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(240);
    QVBoxLayout* pane = pane_column(this, 8);
    pane->addWidget(new QLabel(QStringLiteral("Сценарии")));

    macros_list = named(new QListWidget, "macros_list");
    macros_list->setMinimumWidth(240);
    pane->addWidget(macros_list, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    btn_new_macro = named(new QPushButton(QStringLiteral("Новый")), "btn_new_macro");
    btn_delete_macro = named(new QPushButton(QStringLiteral("Удалить")), "btn_delete_macro");
    row->addWidget(btn_new_macro);
    row->addWidget(btn_delete_macro);
    pane->addLayout(row);

    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(6);
    btn_rename_macro = named(new QPushButton(QStringLiteral("Переименовать")), "btn_rename_macro");
    btn_duplicate_macro =
        named(new QPushButton(QStringLiteral("Дублировать")), "btn_duplicate_macro");
    name_row->addWidget(btn_rename_macro);
    name_row->addWidget(btn_duplicate_macro);
    pane->addLayout(name_row);

    auto* io_row = new QHBoxLayout;
    io_row->setSpacing(6);
    btn_import = named(new QPushButton(QStringLiteral("Импорт")), "btn_import");
    btn_export = named(new QPushButton(QStringLiteral("Экспорт")), "btn_export");
    io_row->addWidget(btn_import);
    io_row->addWidget(btn_export);
    pane->addLayout(io_row);

    // The pane speaks in its own signals; the window's _bind connects them.
    connect(macros_list, &QListWidget::itemSelectionChanged, this,
            &MacroListPane::selection_changed);
    connect(btn_new_macro, &QPushButton::clicked, this, &MacroListPane::new_requested);
    connect(btn_delete_macro, &QPushButton::clicked, this, &MacroListPane::delete_requested);
    connect(btn_rename_macro, &QPushButton::clicked, this, &MacroListPane::rename_requested);
    connect(btn_duplicate_macro, &QPushButton::clicked, this, &MacroListPane::duplicate_requested);
    connect(btn_import, &QPushButton::clicked, this, &MacroListPane::import_requested);
    connect(btn_export, &QPushButton::clicked, this, &MacroListPane::export_requested);
}
