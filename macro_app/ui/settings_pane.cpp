/*
 * Builds the settings form from a JSON map and writes the widgets' state back into a map when
 * asked. The map is read only during construction, so later changes to it do not reach the
 * widgets. The save button writes nothing itself: it passes the click on as save_requested. A
 * complete save takes write_recording_options(), write_other_options() and hotkeys(), because
 * neither write method stores the hotkeys.
 */
#include "settings_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "core/settings.h"
#include "core/util.h"
#include "pane_util.h"

namespace {

// A stored number outside the range shows clamped; the map keeps it until the next save.
QSpinBox* make_number_box(const NumberSetting& setting, const Json& map) {
    auto* box = new QSpinBox;
    // The range goes first because setValue() clamps to the range in force: under QSpinBox's
    // default of 0 to 99, a value of 250 would become 99.
    box->setRange(int(setting.min), int(setting.max));
    box->setValue(int(setting.read_in_range(map)));
    return box;
}

}  // namespace

// An action outside the table gives an empty string, which would leave its row without a label.
QString global_hotkey_label(const QString& action) {
    static const QHash<QString, QString> kLabels = {
        {QStringLiteral("record"), QStringLiteral("Запись")},
        {QStringLiteral("stop"), QStringLiteral("Стоп")},
        {QStringLiteral("pause"), QStringLiteral("Пауза")},
        {QStringLiteral("play"), QStringLiteral("Воспроизвести")}};
    return kLabels.value(action);
}

SettingsPane::SettingsPane(const Json& map, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = pane_column(this, 6);
    page->setSpacing(10);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignTop);

    // In one line the check box would be wider than the tab: its remark goes under its text.
    _chk_move = named(new QCheckBox(QStringLiteral("Записывать движение мыши")), "chk_move");
    _chk_move->setChecked(settings::record_mouse_move.read(map));
    form->addRow(_chk_move);
    auto* move_remark = new QLabel(QStringLiteral("(может сильно увеличить сценарий)"));
    move_remark->setWordWrap(true);
    // Indents the remark by the check box's indicator and the gap after it, so that it starts
    // under the text: an indicator of 16 px and a gap of 6 give 22.
    move_remark->setContentsMargins(
        style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, _chk_move) +
            style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, _chk_move),
        0, 0, 0);
    form->addRow(move_remark);

    _spin_thr = named(make_number_box(settings::move_threshold_px, map), "spin_thr");
    form->addRow(QStringLiteral("Порог движения (px)"), _spin_thr);

    _spin_int = named(make_number_box(settings::move_min_interval_ms, map), "spin_int");
    form->addRow(QStringLiteral("Мин. интервал (мс)"), _spin_int);

    // The empty label takes the field column, which keeps the heading in the label column; a
    // widget added alone would span both.
    form->addRow(new QLabel(QStringLiteral("Горячие клавиши (глобальные):")), new QLabel);

    // In the order of settings::hotkeys.
    const QString actions[] = {QStringLiteral("record"), QStringLiteral("stop"),
                               QStringLiteral("pause"), QStringLiteral("play")};
    // One index ties together the box, its setting, its object name (hk_record for 0) and its
    // label. Another hotkey therefore needs an entry at the same place in `actions` and one in the
    // label table.
    for (size_t i = 0; i < _hotkey_boxes.size(); ++i) {
        _hotkey_boxes[i] = make_hotkey_box(display_hotkey(settings::hotkeys[i]->read(map)));
        _hotkey_boxes[i]->setObjectName(QStringLiteral("hk_") + actions[i]);
        form->addRow(global_hotkey_label(actions[i]), _hotkey_boxes[i]);
    }

    _chk_tray =
        named(new QCheckBox(QStringLiteral("Сворачивать в системный трей при закрытии (крестик)")),
              "chk_tray");
    _chk_tray->setChecked(settings::minimize_to_tray.read(map));
    form->addRow(_chk_tray);

#ifdef Q_OS_WIN
    // Only the wording depends on the platform; the object name and the setting are the same.
    _chk_autostart = named(new QCheckBox(QStringLiteral("Запускать вместе с Windows (автозапуск)")),
                           "chk_autostart");
#else
    _chk_autostart =
        named(new QCheckBox(QStringLiteral("Запускать при входе в систему (автозапуск)")),
              "chk_autostart");
#endif
    _chk_autostart->setChecked(settings::autostart.read(map));
    form->addRow(_chk_autostart);

    _chk_release_held = named(
        new QCheckBox(QStringLiteral("Отпускать удерживаемые клавиши и кнопки после остановки")),
        "chk_release_held");
    _chk_release_held->setChecked(settings::release_held_after_stop.read(map));
    form->addRow(_chk_release_held);

    _chk_bind_windows =
        named(new QCheckBox(QStringLiteral("Привязка к окнам")), "chk_bind_windows");
    _chk_bind_windows->setToolTip(
        QStringLiteral("Запись запоминает окно каждого щелчка, воспроизведение находит его снова, "
                       "где бы оно ни было"));
    _chk_bind_windows->setChecked(settings::bind_windows.read(map));
    form->addRow(_chk_bind_windows);
    _spin_window_wait = named(make_number_box(settings::window_wait_s, map), "spin_window_wait");
    auto* wait_row = new QHBoxLayout;
    wait_row->addWidget(new QLabel(QStringLiteral("Ждать окно до")));
    wait_row->addWidget(_spin_window_wait);
    wait_row->addWidget(new QLabel(QStringLiteral("с")));
    wait_row->addStretch(1);
    form->addRow(wait_row);
    _combo_window_missing = named(new QComboBox, "combo_window_missing");
    // The second argument is the value that is stored, so the visible text can be reworded without
    // touching saved settings.
    _combo_window_missing->addItem(QStringLiteral("остановить"), QStringLiteral("stop"));
    _combo_window_missing->addItem(QStringLiteral("играть по экрану"), QStringLiteral("screen"));
    // findData() gives -1 for a stored value that is not in the list; max() turns that into 0, so
    // the box shows the "stop" entry and the next save stores it.
    _combo_window_missing->setCurrentIndex(
        std::max(0, _combo_window_missing->findData(settings::window_missing.read(map))));
    form->addRow(QStringLiteral("Если окно не найдено:"), _combo_window_missing);

    // The form's widgets were made without a parent; adding the form to the pane's layout makes
    // the pane their parent and owner.
    page->addLayout(form);
    auto* btn_save_settings =
        named(new QPushButton(QStringLiteral("Сохранить настройки")), "btn_save_settings");
    page->addWidget(btn_save_settings);
    page->addStretch(1);

    connect(btn_save_settings, &QPushButton::clicked, this, &SettingsPane::save_requested);
}

// Takes what the widgets show at this moment, whether or not the save button was pressed. A number
// that was clamped for display replaces the stored one here, even if the user never touched its
// box.
void SettingsPane::write_recording_options(Json& map) const {
    settings::record_mouse_move.write(map, _chk_move->isChecked());
    settings::move_threshold_px.write(map, _spin_thr->value());
    settings::move_min_interval_ms.write(map, _spin_int->value());
}

// Keeps the order of the boxes: record, stop, pause, play, so a caller can match the entries to
// settings::hotkeys by index. Two fields holding the same key give two equal entries.
QStringList SettingsPane::hotkeys() const {
    QStringList keys;
    for (const QComboBox* box : _hotkey_boxes) keys.append(normalize_hotkey(box->currentText()));
    return keys;
}

// Writes everything but the mouse movement options and the hotkeys.
void SettingsPane::write_other_options(Json& map) const {
    settings::minimize_to_tray.write(map, _chk_tray->isChecked());
    settings::autostart.write(map, _chk_autostart->isChecked());
    settings::release_held_after_stop.write(map, _chk_release_held->isChecked());
    settings::bind_windows.write(map, _chk_bind_windows->isChecked());
    settings::window_wait_s.write(map, _spin_window_wait->value());
    // The item's data, "stop" or "screen", is stored, not its Russian text; the constructor looks
    // the value up by the same data.
    settings::window_missing.write(map, _combo_window_missing->currentData().toString());
}
