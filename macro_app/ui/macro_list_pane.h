#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

// The left pane: the list of macros and the buttons that act on them. The window fills the list
// and answers the signals.
class MacroListPane : public QWidget {
    Q_OBJECT

public:
    explicit MacroListPane(QWidget* parent = nullptr);

    QListWidget* macros_list = nullptr;
    QPushButton* btn_new_macro = nullptr;
    QPushButton* btn_delete_macro = nullptr;
    QPushButton* btn_rename_macro = nullptr;
    QPushButton* btn_duplicate_macro = nullptr;
    QPushButton* btn_import = nullptr;
    QPushButton* btn_export = nullptr;

signals:
    void selection_changed();
    void new_requested();
    void delete_requested();
    void rename_requested();
    void duplicate_requested();
    void import_requested();
    void export_requested();
};
