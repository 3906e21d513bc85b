
/*
 * Creates, renames, copies and deletes macros and binds hotkeys to them, working from the macro
 * that the session holds as current. The list is read straight from the session's storage, while
 * changes to macros go through calls on the session. Handlers that open a dialog carry the macro's
 * identifier across it and not the pointer, because the list may change meanwhile. A hotkey is
 * checked by a callback given to its dialog, and the handler stores it only after the dialog is
 * accepted.
 */
#include "app/app_session.h"
#include "core/hotkeys.h"
#include "core/settings.h"
#include "core/step_edits.h"
#include "core/storage.h"
#include "core/util.h"
#include "hotkey_dialog.h"
#include "macro_list_pane.h"
#include "main_window.h"
#include "modal.h"
#include "rename_dialog.h"
#include "settings_pane.h"

// The pointer leads into the session's own list, so it holds only until that list changes. Null
// means that no macro is current or that its identifier is not found, and callers have to check
// for it.
Macro* MainWindow::_current_macro() {
    if (session.current_macro_id().empty()) return nullptr;
    return session.storage.find_macro(session.current_macro_id());
}

void MainWindow::_reload_macro_list() {
    // The hotkeys are read from the settings on each reload, so a new binding has to be written
    // there before this is called.
    _macro_pane->show_macros(session.storage.macros,
                             settings::macro_hotkeys.read(session.storage.settings));
    _reload_jobs_table();
    _update_controls();
}

void MainWindow::_select_macro(const Id& macro_id) {
    // The session comes first, because the updates below take the current macro from it. Reloading
    // the step table also forgets the current step, which belonged to the macro shown before.
    session.set_current_macro_id(macro_id);
    _macro_pane->select_macro(macro_id);
    _reload_steps_table();
    _update_controls();
    _update_properties_tab_state();
}

void MainWindow::_new_macro() {
    session.insert_macros({_macro_named(QStringLiteral("Новый сценарий"))}, 0,
                          QStringLiteral("Создать сценарий"));
}

// Only builds the value; the caller inserts it. Both times come from one reading of the clock, so
// a new macro starts with equal times.
Macro MainWindow::_macro_named(const QString& name) const {
    Macro macro;
    macro.name = name;
    macro.created_at = now_iso(session.clock);
    macro.updated_at = macro.created_at;
    return macro;
}

void MainWindow::_rename_macro() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    const Id macro_id = macro->id;
    // A long name is offered cut; taken back unchanged, the whole name stays.
    const QString offered = shown_name(macro->name);
    const bool cut = offered != macro->name;
    RenameDialog dialog(QStringLiteral("Переименовать сценарий"), offered, this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    const QString name = dialog.text();
    // The dialog runs an event loop of its own; the macro is looked up again afterwards.
    Macro* target = session.storage.find_macro(macro_id);
    // An empty name, or a macro deleted while the dialog was open, changes nothing. A name that
    // was offered whole goes on to rename_macro even when it comes back the same.
    if (name.isEmpty() || !target || (cut && name == offered.trimmed())) return;
    session.rename_macro(macro_id, name);
}

void MainWindow::_delete_macro() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    // One macro must remain. This is checked before the question, so that nobody confirms a
    // deletion that is then refused.
    if (session.storage.macros.size() <= 1) {
        modal::information(this, QStringLiteral("Нельзя"),
                           QStringLiteral("Нельзя удалить последний сценарий. В приложении всегда "
                                          "должен быть хотя бы один сценарий."));
        _update_controls();
        return;
    }
    // Copied before the question opens: its event loop may change the list, and the pointer is not
    // used after it.
    const Id macro_id = macro->id;
    if (modal::question(this, QStringLiteral("Удалить"),
                        QStringLiteral("Удалить сценарий '%1'?").arg(shown_name(macro->name))) !=
        QMessageBox::Yes)
        return;
    // Jobs keep the identifier: the jobs table and playback deal with a macro that has gone, and
    // undoing the deletion brings it back to them.
    session.delete_macro(macro_id);
}

void MainWindow::_duplicate_macro() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    // The distance from the start of the list is the macro's row. The third macro gives 2, so its
    // copy goes in at 3, right below it. This works only while the pointer leads into this same
    // list.
    const qsizetype index = macro - session.storage.macros.constData();
    session.insert_macros({duplicate_macro(*macro, now_iso(session.clock))}, index + 1,
                          QStringLiteral("Дублировать сценарий"));
}

QString MainWindow::_hotkey_taken_text(const QString& binding, const HotkeyOwner& owner) const {
    const QString key = display_hotkey(normalize_hotkey(binding));
    // An owner with an action is a global hotkey; without one it is a macro.
    if (!owner.action.isEmpty())
        return QStringLiteral("Клавиша %1 уже назначена глобальной горячей клавише «%2».")
            .arg(key, global_hotkey_label(owner.action));
    // If the macro is not found, its identifier stands in for the name, so the message still says
    // what holds the key.
    const Macro* other = session.storage.find_macro(Id(owner.macro_id));
    return QStringLiteral("Клавиша %1 уже назначена сценарию «%2».")
        .arg(key, other ? shown_name(other->name) : owner.macro_id);
}

bool MainWindow::_confirm_typing_key(const QString& key, const QString& before,
                                     const QString& title, QWidget* over) {
    // True lets the caller go on. A key equal to the earlier one passes without a question, so
    // saving again does not ask twice. Only the earlier key is normalized here, so the new one has
    // to arrive normalized for the two to match.
    if (key == normalize_hotkey(before) || !hotkey_types_text(key)) return true;
    return modal::question(
               over, title,
               QStringLiteral("Клавиша %1 используется при наборе текста; назначить всё равно?")
                   .arg(display_hotkey(key))) == QMessageBox::Yes;
}

bool MainWindow::_may_bind_macro_hotkey(const Id& macro_id, const QString& text, QWidget* over) {
    const QString key = normalize_hotkey(text);
    const QString title = QStringLiteral("Горячая клавиша");
    // Only a text that normalizes to nothing is refused as unreadable. An empty text is no error
    // and goes on to the next checks.
    if (!text.isEmpty() && key.isEmpty()) {
        modal::warning(over, title,
                       QStringLiteral("Не удалось распознать горячую клавишу «%1». Укажите, "
                                      "например, F5.")
                           .arg(text));
        return false;
    }
    if (const HotkeyOwner owner = hotkey_owner(session.storage.settings, key, macro_id.text());
        !owner.free()) {
        modal::warning(over, title, _hotkey_taken_text(key, owner));
        return false;
    }
    // The question comes last, after the checks that refuse outright. A macro with no hotkey yet
    // gives an empty earlier key.
    return _confirm_typing_key(
        key, settings::macro_hotkeys.read(session.storage.settings).value(macro_id.text()), title,
        over);
}

void MainWindow::_edit_macro_hotkey() {
    const Macro* macro = _current_macro();
    if (!macro) return;
    const Id macro_id = macro->id;
    // The callback captures the identifier by value, so it stays usable if the list changes under
    // the open dialog.
    HotkeyDialog dialog(
        shown_name(macro->name),
        display_hotkey(
            settings::macro_hotkeys.read(session.storage.settings).value(macro_id.text())),
        [this, macro_id](const QString& text, QWidget* over) {
            return _may_bind_macro_hotkey(macro_id, text, over);
        },
        this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    // The dialog runs an event loop of its own; the macro is looked up again afterwards.
    if (!session.storage.find_macro(macro_id)) return;
    session.set_macro_hotkey(macro_id, normalize_hotkey(dialog.text()));
    _save_state();
    _reload_macro_list();
    // This also makes the macro current again if another one became current during the dialog.
    _select_macro(macro_id);
}
