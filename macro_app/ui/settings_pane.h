#pragma once

#include <QWidget>
#include <array>

#include "core/model.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

// The field name of a global hotkey by its action ("record", "stop", "pause" or "play").
QString global_hotkey_label(const QString& action);

// The «Настройки» tab, showing the settings map it is given. When the pane asks to save, the window
// checks the hotkeys and has the pane write what its fields hold into the map.
class SettingsPane : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPane(const Json& map, QWidget* parent = nullptr);

    // The recording options as the fields hold them, into the map: they are taken even when the
    // hotkeys are refused.
    void write_recording_options(Json& map) const;
    // The global hotkeys as typed, normalised, in the order of settings::hotkeys.
    QStringList hotkeys() const;
    // The options that follow the hotkeys (tray, autostart, keys held, windows), into the map.
    void write_other_options(Json& map) const;

signals:
    void save_requested();

private:
    QCheckBox* _chk_move = nullptr;
    QSpinBox* _spin_thr = nullptr;
    QSpinBox* _spin_int = nullptr;
    std::array<QComboBox*, 4> _hotkey_boxes{};  // in the order of settings::hotkeys
    QCheckBox* _chk_tray = nullptr;
    QCheckBox* _chk_autostart = nullptr;
    QCheckBox* _chk_release_held = nullptr;
    QCheckBox* _chk_bind_windows = nullptr;
    QSpinBox* _spin_window_wait = nullptr;
    QComboBox* _combo_window_missing = nullptr;  // item data: "stop", "screen"
};
