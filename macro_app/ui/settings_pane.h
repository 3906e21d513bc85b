#pragma once

#include <QWidget>

#include "core/model.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

// The field name of a global hotkey by its action ("record", "stop", "pause" or "play").
QString global_hotkey_label(const QString& action);

// The «Настройки» tab, showing the settings map it is given. The window checks and stores what
// the fields hold when the pane asks to save.
class SettingsPane : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPane(const Json& map, QWidget* parent = nullptr);

    QCheckBox* chk_move = nullptr;
    QSpinBox* spin_thr = nullptr;
    QSpinBox* spin_int = nullptr;
    QComboBox* hk_record = nullptr;
    QComboBox* hk_stop = nullptr;
    QComboBox* hk_pause = nullptr;
    QComboBox* hk_play = nullptr;
    QCheckBox* chk_tray = nullptr;
    QCheckBox* chk_autostart = nullptr;
    QCheckBox* chk_release_held = nullptr;
    QCheckBox* chk_bind_windows = nullptr;
    QSpinBox* spin_window_wait = nullptr;
    QComboBox* combo_window_missing = nullptr;  // item data: "stop", "screen"
    QPushButton* btn_save_settings = nullptr;

signals:
    void save_requested();
};
