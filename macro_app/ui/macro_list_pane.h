#pragma once

#include <QWidget>

#include "core/hotkeys.h"
#include "core/model.h"

class QAction;
class QListWidget;
class QMenu;
class QPushButton;

// The left pane: the list of macros, the buttons that act on them and the list's context menu.
// It shows the macros it is given; what the user asks for comes back as signals, which the window
// carries out on the current macro.
class MacroListPane : public QWidget {
    Q_OBJECT

public:
    explicit MacroListPane(QWidget* parent = nullptr);

    // Shows the macros, a row each, with their hotkeys of `hotkeys` beside the names as the
    // toolbar's buttons show theirs; none is current afterwards.
    void show_macros(const QList<Macro>& macros, const MacroHotkeys& hotkeys);
    // Makes the macro's row current, if it is there (macro_selected follows when it was not).
    void select_macro(const Id& macro_id);
    // Whether «Удалить» (the button, the menu's item and the Delete key) acts; `why` is the
    // button's tooltip.
    void allow_delete(bool allowed, const QString& why);
    // An action of the window's on the whole current macro, in the context menu after
    // «Дублировать».
    void add_menu_action(QAction* action);

signals:
    // The user made the macro current.
    void macro_selected(const Id& macro_id);
    void new_requested();
    void delete_requested();
    void rename_requested();
    void duplicate_requested();
    void hotkey_requested();
    void import_requested();
    void export_requested();

private:
    QListWidget* _macros_list = nullptr;
    QPushButton* _btn_delete_macro = nullptr;
    // The list's context menu; the window's actions go before «Горячая клавиша…», and «Удалить»
    // acts as the button does.
    QMenu* _menu = nullptr;
    QAction* _hotkey_action = nullptr;
    QAction* _delete_action = nullptr;

    void _build_menu();
};
