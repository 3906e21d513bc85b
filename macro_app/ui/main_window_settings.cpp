#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "core/recorder.h"
#include "core/storage.h"
#include "core/util.h"
#include "main_window.h"
#include "modal.h"

namespace {

QComboBox* make_hotkey_box(const QString& shown) {
    auto* box = new QComboBox;
    box->setEditable(true);
    for (int n = 1; n <= 12; ++n) box->addItem(QStringLiteral("F%1").arg(n));
    // Also a text that is not one of the items (F13, a named key) stays in the edit field.
    box->setEditText(shown);
    return box;
}

}  // namespace

void MainWindow::_build_settings_tab(QVBoxLayout* page) {
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(10);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignTop);

    chk_move =
        new QCheckBox(QStringLiteral("Записывать движение мыши (может сильно увеличить сценарий)"));
    chk_move->setChecked(storage.setting_flag("record_mouse_move", true));
    form->addRow(chk_move);

    // A stored number outside the range shows clamped; the map keeps it until the next save.
    spin_thr = new QSpinBox;
    spin_thr->setRange(1, 100);
    spin_thr->setValue(
        int(std::clamp<qint64>(storage.setting_int("move_threshold_px", 6), 1, 100)));
    form->addRow(QStringLiteral("Порог движения (px)"), spin_thr);

    spin_int = new QSpinBox;
    spin_int->setRange(10, 500);
    spin_int->setValue(
        int(std::clamp<qint64>(storage.setting_int("move_min_interval_ms", 40), 10, 500)));
    form->addRow(QStringLiteral("Мин. интервал (мс)"), spin_int);

    form->addRow(new QLabel(QStringLiteral("Горячие клавиши (глобальные):")), new QLabel);

    const auto shown = [this](const char* key, const char* def) {
        return display_hotkey(storage.setting_text(key, QString::fromLatin1(def)));
    };
    hk_record = make_hotkey_box(shown("hotkey_record", "Key.f9"));
    hk_stop = make_hotkey_box(shown("hotkey_stop", "Key.f10"));
    hk_pause = make_hotkey_box(shown("hotkey_pause", "Key.f8"));
    hk_play = make_hotkey_box(shown("hotkey_play", "Key.f7"));
    form->addRow(QStringLiteral("Запись"), hk_record);
    form->addRow(QStringLiteral("Стоп"), hk_stop);
    form->addRow(QStringLiteral("Пауза"), hk_pause);
    form->addRow(QStringLiteral("Воспроизвести"), hk_play);

    chk_tray = new QCheckBox(QStringLiteral("Сворачивать в системный трей при закрытии (крестик)"));
    chk_tray->setChecked(storage.setting_flag("minimize_to_tray", true));
    form->addRow(chk_tray);

    chk_autostart = new QCheckBox(QStringLiteral("Запускать вместе с Windows (автозапуск)"));
    chk_autostart->setChecked(storage.setting_flag("autostart", false));
    form->addRow(chk_autostart);

    page->addLayout(form);
    btn_save_settings = new QPushButton(QStringLiteral("Сохранить настройки"));
    page->addWidget(btn_save_settings);
    page->addStretch(1);
}

void MainWindow::_save_settings() {
    // The recording options are taken even when the hotkey checks below refuse the save.
    storage.settings["record_mouse_move"] = chk_move->isChecked();
    storage.settings["move_threshold_px"] = spin_thr->value();
    storage.settings["move_min_interval_ms"] = spin_int->value();

    const QString keys[4] = {
        normalize_hotkey(hk_record->currentText()),
        normalize_hotkey(hk_stop->currentText()),
        normalize_hotkey(hk_pause->currentText()),
        normalize_hotkey(hk_play->currentText()),
    };
    for (const QString& key : keys) {
        if (key.isEmpty()) {
            modal::warning(this, QStringLiteral("Настройки"),
                           QStringLiteral("Все горячие клавиши должны быть заполнены."));
            return;
        }
    }
    if (QSet<QString>(std::begin(keys), std::end(keys)).size() != 4) {
        modal::warning(this, QStringLiteral("Настройки"),
                       QStringLiteral("Горячие клавиши не должны повторяться."));
        return;
    }

    storage.settings["hotkey_record"] = keys[0].toStdString();
    storage.settings["hotkey_stop"] = keys[1].toStdString();
    storage.settings["hotkey_pause"] = keys[2].toStdString();
    storage.settings["hotkey_play"] = keys[3].toStdString();
    storage.settings["minimize_to_tray"] = chk_tray->isChecked();
    storage.settings["autostart"] = chk_autostart->isChecked();

    hotkeys->set_bindings(_hotkey_bindings_from_settings());
    recorder->set_ignore_keys(_compute_ignore_keys());
    _refresh_hotkey_ui();
    _update_hint_text();

    const bool autostart = storage.setting_flag("autostart", false);
    if (!windows_set_autostart(autostart) && autostart) {
        modal::warning(this, QStringLiteral("Автозапуск"),
                       QStringLiteral("Не удалось включить автозапуск. Попробуйте снова."));
    }

    // "Сохранено." only when it is: a failed write leaves its reason in the status bar.
    if (_save_state())
        modal::information(this, QStringLiteral("Настройки"), QStringLiteral("Сохранено."));
    _update_controls();
    _update_properties_tab_state();
}
