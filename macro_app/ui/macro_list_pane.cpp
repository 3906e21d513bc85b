/*
 * Lists the macros and passes the user's wishes on as signals, changing no macro itself. A button
 * and a menu entry for the same command lead to the same signal, so the receiver need not know
 * which was used. Each row keeps its macro's id under Qt::UserRole, and macro_selected carries it;
 * the other signals carry nothing and rely on the receiver knowing the current macro. That is why
 * a right click makes its row current before the menu opens.
 */
#include "macro_list_pane.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/util.h"
#include "pane_util.h"

MacroListPane::MacroListPane(QWidget* parent) : QWidget(parent) {
    setMinimumWidth(240);
    QVBoxLayout* pane = pane_column(this, 8);
    pane->addWidget(new QLabel(QStringLiteral("Сценарии")));

    _macros_list = named(new QListWidget, "macros_list");
    _macros_list->setMinimumWidth(240);
    pane->addWidget(_macros_list, 1);

    // Relays the click straight to the given signal, with no slot in between; the layout the
    // button is added to gives it its parent.
    const auto button = [this](const QString& text, const char* name,
                               void (MacroListPane::*asked)()) {
        auto* made = named(new QPushButton(text), name);
        connect(made, &QPushButton::clicked, this, asked);
        return made;
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(button(QStringLiteral("Новый"), "btn_new_macro", &MacroListPane::new_requested));
    row->addWidget(_btn_delete_macro = button(QStringLiteral("Удалить"), "btn_delete_macro",
                                              &MacroListPane::delete_requested));
    pane->addLayout(row);

    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(6);
    name_row->addWidget(button(QStringLiteral("Переименовать"), "btn_rename_macro",
                               &MacroListPane::rename_requested));
    name_row->addWidget(button(QStringLiteral("Дублировать"), "btn_duplicate_macro",
                               &MacroListPane::duplicate_requested));
    pane->addLayout(name_row);

    auto* io_row = new QHBoxLayout;
    io_row->setSpacing(6);
    io_row->addWidget(
        button(QStringLiteral("Импорт"), "btn_import", &MacroListPane::import_requested));
    io_row->addWidget(
        button(QStringLiteral("Экспорт"), "btn_export", &MacroListPane::export_requested));
    pane->addLayout(io_row);

    connect(_macros_list, &QListWidget::itemSelectionChanged, this, [this] {
        // Runs for a selection made by code too, so select_macro can cause the signal. With no
        // current row nothing is emitted.
        if (const QListWidgetItem* item = _macros_list->currentItem())
            emit macro_selected(Id(item->data(Qt::UserRole).toString()));
    });
    // Needs the list to exist, as the shortcuts and the menu request are attached to it.
    _build_menu();
}

void MacroListPane::_build_menu() {
    _menu = named(new QMenu(this), "macros_menu");
    const auto add = [this](const QString& text, const char* name, void (MacroListPane::*asked)(),
                            const QKeySequence& keys = {}) {
        QAction* action = named(_menu->addAction(text), name);
        connect(action, &QAction::triggered, this, asked);
        // The pane's buttons, with their keys in the list.
        if (!keys.isEmpty()) add_shortcut(_macros_list, action, keys);
        return action;
    };
    add(QStringLiteral("Дублировать"), "action_duplicate_macro",
        &MacroListPane::duplicate_requested);
    // Kept as the place before which add_menu_action inserts.
    _hotkey_action = add(QStringLiteral("Горячая клавиша…"), "act_macro_hotkey",
                         &MacroListPane::hotkey_requested);
    _menu->addSeparator();
    add(QStringLiteral("Переименовать…"), "action_rename_macro", &MacroListPane::rename_requested,
        QKeySequence(Qt::Key_F2));
    _delete_action = add(QStringLiteral("Удалить"), "action_delete_macro",
                         &MacroListPane::delete_requested, QKeySequence(Qt::Key_Delete));
    _macros_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_macros_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu acts on the macro under the pointer, which becomes current first.
        QListWidgetItem* item = _macros_list->itemAt(at);
        // A click below the last row opens no menu, as there would be no macro to act on.
        if (!item) return;
        _macros_list->setCurrentItem(item);
        // The position is in the viewport's coordinates, so it is mapped from there and not from
        // the list, whose frame would shift it.
        _menu->popup(_macros_list->viewport()->mapToGlobal(at));
    });
}

void MacroListPane::show_macros(const QList<Macro>& macros, const MacroHotkeys& hotkeys) {
    _macros_list->clear();
    for (const Macro& macro : macros) {
        // A macro without an entry yields an empty text here and is shown by its name alone.
        const QString hotkey = display_hotkey(hotkeys.value(macro.id.text()));
        const QString name = shown_name(macro.name);
        // Both values go into one arg call, so a name that itself contains %2 is not filled in a
        // second time.
        auto* item = new QListWidgetItem(
            hotkey.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, hotkey));
        item->setData(Qt::UserRole, macro.id.text());
        _macros_list->addItem(item);
    }
}

// Compares ids, since names may repeat and the row's text may include a hotkey. An unknown id
// leaves the current row alone.
void MacroListPane::select_macro(const Id& macro_id) {
    const QString id_text = macro_id.text();
    for (int row = 0; row < _macros_list->count(); ++row) {
        if (_macros_list->item(row)->data(Qt::UserRole).toString() == id_text) {
            _macros_list->setCurrentRow(row);
            return;
        }
    }
}

void MacroListPane::allow_delete(bool allowed, const QString& why) {
    _btn_delete_macro->setEnabled(allowed);
    _btn_delete_macro->setToolTip(why);
    // Button and action are switched together, so that the menu and the Delete key offer no way
    // round a disabled button.
    _delete_action->setEnabled(allowed);
}

// Each action lands directly before the hotkey entry, so several keep the order of their calls.
// The menu does not take ownership, which lets the same action sit in another menu as well.
void MacroListPane::add_menu_action(QAction* action) {
    _menu->insertAction(_hotkey_action, action);
}
