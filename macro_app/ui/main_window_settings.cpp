#include <QSet>

#include "app/app_session.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"
#include "settings_pane.h"

void MainWindow::_save_settings() {
    // The recording options are taken even when the hotkey checks below refuse the save.
    _settings_pane->write_recording_options(session.storage.settings);

    const QStringList keys = _settings_pane->hotkeys();
    for (const QString& key : keys) {
        if (key.isEmpty()) {
            modal::warning(this, QStringLiteral("Настройки"),
                           QStringLiteral("Все горячие клавиши должны быть заполнены."));
            return;
        }
    }
    if (QSet<QString>(keys.begin(), keys.end()).size() != keys.size()) {
        modal::warning(this, QStringLiteral("Настройки"),
                       QStringLiteral("Горячие клавиши не должны повторяться."));
        return;
    }

    // A macro's hotkey would never fire again under a global one.
    Json macros_only = session.storage.settings;
    for (const TextSetting* hotkey : settings::hotkeys) hotkey->write(macros_only, QString());
    for (const QString& key : keys) {
        if (const HotkeyOwner owner = hotkey_owner(macros_only, key, QString()); !owner.free()) {
            modal::warning(this, QStringLiteral("Настройки"), _hotkey_taken_text(key, owner));
            return;
        }
    }

    for (int i = 0; i < 4; ++i)
        if (!_confirm_typing_key(keys[i], settings::hotkeys[i]->read(session.storage.settings),
                                 QStringLiteral("Настройки"), this))
            return;

    for (int i = 0; i < 4; ++i) settings::hotkeys[i]->write(session.storage.settings, keys[i]);
    _settings_pane->write_other_options(session.storage.settings);
    session.player->set_release_held_after_stop(
        settings::release_held_after_stop.read(session.storage.settings));
    session.player->set_window_playback(window_playback(session.storage.settings));

    session.hotkeys->set_bindings(_hotkey_bindings_from_settings());
    session.recorder->set_ignore_keys(_compute_ignore_keys());
    _refresh_hotkey_ui();
    _update_hint_text();

    // Told both ways: an entry left behind starts the program at the next login all the same.
    const bool autostart = settings::autostart.read(session.storage.settings);
    QString reason;
    if (!windows_set_autostart(session.backend, autostart, &reason)) {
        modal::warning(
            this, QStringLiteral("Автозапуск"),
            (autostart ? QStringLiteral("Не удалось включить автозапуск. Попробуйте снова.")
                       : QStringLiteral("Не удалось выключить автозапуск.")) +
                QStringLiteral("\n\n") + reason);
    }

    // "Сохранено." only when it is: a failed write leaves its reason in the status bar.
    if (_save_state())
        modal::information(this, QStringLiteral("Настройки"), QStringLiteral("Сохранено."));
    _update_controls();
    _update_properties_tab_state();
}
