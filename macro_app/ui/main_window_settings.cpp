#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "core/recorder.h"
#include "core/settings.h"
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

// A stored number outside the range shows clamped; the map keeps it until the next save.
QSpinBox* make_number_box(const NumberSetting& setting, const Json& map) {
    auto* box = new QSpinBox;
    box->setRange(int(setting.min), int(setting.max));
    box->setValue(int(setting.read_in_range(map)));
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
    chk_move->setChecked(settings::record_mouse_move.read(storage.settings));
    form->addRow(chk_move);

    spin_thr = make_number_box(settings::move_threshold_px, storage.settings);
    form->addRow(QStringLiteral("Порог движения (px)"), spin_thr);

    spin_int = make_number_box(settings::move_min_interval_ms, storage.settings);
    form->addRow(QStringLiteral("Мин. интервал (мс)"), spin_int);

    form->addRow(new QLabel(QStringLiteral("Горячие клавиши (глобальные):")), new QLabel);

    hk_record = make_hotkey_box(_shown_hotkey(settings::hotkey_record));
    hk_stop = make_hotkey_box(_shown_hotkey(settings::hotkey_stop));
    hk_pause = make_hotkey_box(_shown_hotkey(settings::hotkey_pause));
    hk_play = make_hotkey_box(_shown_hotkey(settings::hotkey_play));
    form->addRow(QStringLiteral("Запись"), hk_record);
    form->addRow(QStringLiteral("Стоп"), hk_stop);
    form->addRow(QStringLiteral("Пауза"), hk_pause);
    form->addRow(QStringLiteral("Воспроизвести"), hk_play);

    chk_tray = new QCheckBox(QStringLiteral("Сворачивать в системный трей при закрытии (крестик)"));
    chk_tray->setChecked(settings::minimize_to_tray.read(storage.settings));
    form->addRow(chk_tray);

#ifdef Q_OS_WIN
    chk_autostart = new QCheckBox(QStringLiteral("Запускать вместе с Windows (автозапуск)"));
#else
    chk_autostart = new QCheckBox(QStringLiteral("Запускать при входе в систему (автозапуск)"));
#endif
    chk_autostart->setChecked(settings::autostart.read(storage.settings));
    form->addRow(chk_autostart);

    page->addLayout(form);
    btn_save_settings = new QPushButton(QStringLiteral("Сохранить настройки"));
    page->addWidget(btn_save_settings);
    page->addStretch(1);
}

void MainWindow::_save_settings() {
    // The recording options are taken even when the hotkey checks below refuse the save.
    settings::record_mouse_move.write(storage.settings, chk_move->isChecked());
    settings::move_threshold_px.write(storage.settings, spin_thr->value());
    settings::move_min_interval_ms.write(storage.settings, spin_int->value());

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

    for (int i = 0; i < 4; ++i) settings::hotkeys[i]->write(storage.settings, keys[i]);
    settings::minimize_to_tray.write(storage.settings, chk_tray->isChecked());
    settings::autostart.write(storage.settings, chk_autostart->isChecked());

    hotkeys->set_bindings(_hotkey_bindings_from_settings());
    recorder->set_ignore_keys(_compute_ignore_keys());
    _refresh_hotkey_ui();
    _update_hint_text();

    // Told both ways: an entry left behind starts the program at the next login all the same.
    const bool autostart = settings::autostart.read(storage.settings);
    QString reason;
    if (!windows_set_autostart(backend, autostart, &reason)) {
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
