#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/step_edits.h"
#include "core/step_params.h"
#include "core/storage.h"
#include "core/window_binding.h"
#include "main_window.h"
#include "platform/input.h"
#include "step_form_pane.h"
#include "step_table_model.h"
#include "step_table_pane.h"
#include "step_texts.h"

const QList<std::pair<QString, QString>> MainWindow::_KEY_DISPLAY_TO_INTERNAL = {
    {QStringLiteral("Enter"), QStringLiteral("Key.enter")},
    {QStringLiteral("Tab"), QStringLiteral("Key.tab")},
    {QStringLiteral("Esc"), QStringLiteral("Key.esc")},
    {QStringLiteral("Space"), QStringLiteral("Key.space")},
    {QStringLiteral("↑"), QStringLiteral("Key.up")},
    {QStringLiteral("↓"), QStringLiteral("Key.down")},
    {QStringLiteral("←"), QStringLiteral("Key.left")},
    {QStringLiteral("→"), QStringLiteral("Key.right")},
    {QStringLiteral("Ctrl"), QStringLiteral("Key.ctrl")},
    {QStringLiteral("Shift"), QStringLiteral("Key.shift")},
    {QStringLiteral("Alt"), QStringLiteral("Key.alt")},
};

const QHash<QString, QString> MainWindow::_KEY_INTERNAL_TO_DISPLAY = [] {
    QHash<QString, QString> inverse;
    for (const auto& [display, key] : _KEY_DISPLAY_TO_INTERNAL) inverse.insert(key, display);
    return inverse;
}();

namespace {

// Characters are code points: a character outside the BMP is two UTF-16 units.
qsizetype first_char_length(const QString& s) {
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return 2;
    return std::min<qsizetype>(s.size(), 1);
}

bool is_one_char(const QString& s) {
    return !s.isEmpty() && first_char_length(s) == s.size();
}

QString first_char(const QString& s) {
    return s.left(first_char_length(s));
}

bool begins_with_key_dot(const QString& s) {
    return s.startsWith(QLatin1String("key."), Qt::CaseInsensitive);
}

// "Key." and everything after the first "." lower-cased.
QString key_dot_form(const QString& s) {
    return QStringLiteral("Key.") + s.mid(s.indexOf(u'.') + 1).toLower();
}

// What a whole-number field shows for a stored parameter: fractions cut, 0 for anything that is
// missing or no number, clamped to the field's range.
int shown_number(const Json* value, const QSpinBox* field) {
    const qint64 n = value ? json_whole_number(*value).value_or(0) : 0;
    return int(std::clamp<qint64>(n, field->minimum(), field->maximum()));
}

// A stored number that the field cannot show as it is (out of range, a fraction) stays while the
// field still shows what loading made of it, so editing another field of the step keeps it.
Json number_from_field(const Json& old_params, const char* key, const QSpinBox* field) {
    const Json* old = StepParams(old_params).find(key);
    if (old && old->is_number() && shown_number(old, field) == field->value()) return *old;
    return field->value();
}

// An offset in a window: «+120», «-5».
QString signed_number(int n) {
    return n < 0 ? QString::number(n) : QStringLiteral("+%1").arg(n);
}

// Blocks the signals of the form's fields for the time of a fill.
class FieldBlock {
public:
    explicit FieldBlock(const QList<QWidget*>& fields) {
        _blockers.reserve(fields.size());
        for (QWidget* w : fields) _blockers.emplace_back(w);
    }

private:
    std::vector<QSignalBlocker> _blockers;
};

}  // namespace

QList<QWidget*> MainWindow::_step_form_fields() const {
    return {_step_form->combo_step_type, _step_form->chk_step_enabled, _step_form->spin_delay,
            _step_form->spin_x,          _step_form->spin_y,           _step_form->combo_button,
            _step_form->chk_double,      _step_form->spin_dx,          _step_form->spin_dy,
            _step_form->edit_key};
}

void MainWindow::_populate_step_type_combo(QComboBox* combo) {
    for (const StepType type : _all_step_types())
        combo->addItem(_step_type_ru(type), step_type_text(type));
}

void MainWindow::_populate_key_combo(QComboBox* combo) {
    combo->addItem(QString(), QString());
    for (const auto& [display, key] : _KEY_DISPLAY_TO_INTERNAL) combo->addItem(display, key);
}

Json MainWindow::_default_params_for_type(StepType type) {
    return default_step_params(type);
}

void MainWindow::_update_properties_tab_state() {
    const Macro* macro = _current_macro();
    const bool has_steps = macro && !macro->steps.isEmpty();
    tabs->setTabEnabled(_tab_props_idx, has_steps);
    if (has_steps) return;
    if (tabs->currentIndex() == _tab_props_idx) tabs->setCurrentIndex(_tab_sched_idx);
    _clear_step_form();
}

void MainWindow::_set_button_field(const QString& name) {
    // A button the list lacks (the recorder stores "x1" and the like) gets an item of its own for
    // as long as its step is shown, so the field shows it and editing the step keeps it.
    while (_step_form->combo_button->count() > 3) _step_form->combo_button->removeItem(3);
    if (_step_form->combo_button->findText(name) < 0) _step_form->combo_button->addItem(name);
    _step_form->combo_button->setCurrentText(name);
}

void MainWindow::_clear_step_form() {
    _current_step_id = Id();
    {
        const FieldBlock block(_step_form_fields());
        _step_form->combo_step_type->setCurrentIndex(0);
        _step_form->chk_step_enabled->setChecked(false);
        _step_form->spin_delay->setValue(0);
        _step_form->spin_x->setValue(0);
        _step_form->spin_y->setValue(0);
        _set_button_field(QStringLiteral("left"));
        _step_form->chk_double->setChecked(false);
        _step_form->spin_dx->setValue(0);
        _step_form->spin_dy->setValue(0);
        _step_form->edit_key->setEditText(QString());
    }
    for (QWidget* field : _step_form_fields()) field->setEnabled(false);
    _step_form->btn_capture_pos->setEnabled(false);
    _show_step_window(nullptr);
}

void MainWindow::_enable_step_form() {
    _step_form->combo_step_type->setEnabled(true);
    _step_form->chk_step_enabled->setEnabled(true);
    _step_form->spin_delay->setEnabled(true);
}

void MainWindow::_update_step_form_enabled(StepType type) {
    _enable_step_form();
    const StepParamSet used = step_params_of(type);
    _step_form->spin_x->setEnabled(used.position);
    _step_form->spin_y->setEnabled(used.position);
    _step_form->btn_capture_pos->setEnabled(used.position);
    _step_form->combo_button->setEnabled(used.button);
    _step_form->chk_double->setEnabled(used.double_click);
    _step_form->spin_dx->setEnabled(used.scroll);
    _step_form->spin_dy->setEnabled(used.scroll);
    _step_form->edit_key->setEnabled(used.key);
}

void MainWindow::_load_step_to_form() {
    const Step* step = _current_step();
    if (!step) {
        _clear_step_form();
        return;
    }
    _update_step_form_enabled(step->type);
    const FieldBlock block(_step_form_fields());
    _step_form->combo_step_type->setCurrentIndex(
        _step_form->combo_step_type->findData(step_type_text(step->type)));
    _step_form->chk_step_enabled->setChecked(step->enabled);
    _step_form->spin_delay->setValue(
        int(std::clamp<qint64>(step->delay_ms, 0, _step_form->spin_delay->maximum())));
    const StepParams p(step->params);
    _step_form->spin_x->setValue(shown_number(p.find("x"), _step_form->spin_x));
    _step_form->spin_y->setValue(shown_number(p.find("y"), _step_form->spin_y));
    _step_form->spin_dx->setValue(shown_number(p.find("dx"), _step_form->spin_dx));
    _step_form->spin_dy->setValue(shown_number(p.find("dy"), _step_form->spin_dy));
    const Json* button = p.find("button");
    _set_button_field(button ? json_text(*button) : QStringLiteral("left"));
    _step_form->chk_double->setChecked(step_is_double(*step));
    const Json* key = p.find("key");
    _step_form->edit_key->setEditText(_key_internal_to_display(key ? json_text(*key) : QString()));
    _show_step_window(step);
}

void MainWindow::_on_step_selected() {
    // The first selected cell, in the order the selection lists its cells.
    QModelIndex first;
    for (const QItemSelectionRange& range :
         _steps_pane->steps_table->selectionModel()->selection()) {
        if (range.isValid() && !range.isEmpty()) {
            first = range.topLeft();
            break;
        }
    }
    if (!first.isValid()) {
        _current_step_id = Id();
        _update_properties_tab_state();
        return;
    }
    _current_step_id = Id(first.data(Qt::UserRole).toString());
    _load_step_to_form();
    _update_properties_tab_state();
}

namespace {

// What an edit in the form changed: consecutive changes of one field of one step are one action.
QString changed_field(const Step& before, const Step& after) {
    if (before.type != after.type) return QStringLiteral("type");
    if (before.enabled != after.enabled) return QStringLiteral("enabled");
    if (before.delay_ms != after.delay_ms) return QStringLiteral("delay_ms");
    for (const auto& [key, value] : after.params.items())
        if (!before.params.contains(key) || before.params[key] != value)
            return QString::fromStdString(key);
    return QStringLiteral("params");
}

}  // namespace

void MainWindow::_apply_form_edit(Step edited, bool reload_form) {
    const Macro* macro = _current_macro();
    const Step* step = _current_step();
    if (!macro || !step) return;
    const QString key = step->id.text() + u'/' + changed_field(*step, edited);
    _apply_steps_edit(replace_step(macro->steps, _selected_step_index(), std::move(edited)),
                      QStringLiteral("Изменить шаг"), key, !reload_form);
}

void MainWindow::_on_step_type_changed() {
    const Step* step = _current_step();
    if (!step) return;
    const std::optional<StepType> type =
        step_type_from_text(_step_form->combo_step_type->currentData().toString());
    if (!type || *type == step->type) return;
    Step edited = *step;
    edited.type = *type;
    edited.params = _default_params_for_type(*type);
    // The form shows the fields of the new type.
    _apply_form_edit(std::move(edited), true);
}

Step MainWindow::_step_from_form(const Step& current, const std::optional<Json>& window) const {
    Step edited = current;
    Step* step = &edited;
    step->enabled = _step_form->chk_step_enabled->isChecked();
    // A recorded delay over the field's maximum stays while the field shows that maximum.
    if (std::clamp<qint64>(step->delay_ms, 0, _step_form->spin_delay->maximum()) !=
        _step_form->spin_delay->value())
        step->delay_ms = _step_form->spin_delay->value();

    // Rebuilt from the fields the step's type uses: the other members go.
    const Json& old = step->params;
    const StepParamSet used = step_params_of(step->type);
    Json p = Json::object();
    if (used.position) {
        p["x"] = number_from_field(old, "x", _step_form->spin_x);
        p["y"] = number_from_field(old, "y", _step_form->spin_y);
    }
    if (used.button) p["button"] = _step_form->combo_button->currentText().toStdString();
    if (used.double_click) p["double"] = _step_form->chk_double->isChecked();
    if (used.scroll) {
        p["dx"] = number_from_field(old, "dx", _step_form->spin_dx);
        p["dy"] = number_from_field(old, "dy", _step_form->spin_dy);
    }
    if (used.key) {
        const Json* old_key = StepParams(old).find("key");
        const QString stored = old_key ? json_text(*old_key) : QString();
        const QString shown = _step_form->edit_key->currentText();
        // A key kept in the listener's own form ("<65027>") shows as its first character; it stays
        // as recorded while the field shows that.
        const bool keep = stored.trimmed().size() > 1 && !begins_with_key_dot(stored.trimmed()) &&
                          shown.trimmed() == _key_internal_to_display(stored);
        const QString key = keep ? stored : _key_display_to_internal(shown);
        p["key"] = key.toStdString();
        // A pasted "key.F5" or blanks show as stored; a field whose text stays is left alone.
        const QString display = _key_internal_to_display(key);
        if (shown != display) {
            const QSignalBlocker block(_step_form->edit_key);
            _step_form->edit_key->setEditText(display);
        }
    }
    // Members the program does not use for any type (the step's window, whatever a file brought)
    // stay, after the type's own.
    static const std::set<std::string> known = {"x", "y", "button", "double", "dx", "dy", "key"};
    if (old.is_object()) {
        for (const auto& [key, value] : old.items())
            if (!known.count(key) && !p.contains(key)) p[key] = value;
    }
    if (window) {
        if (window->is_null())
            p.erase(kWindowParam);
        else
            p[kWindowParam] = *window;
    } else if (used.position) {
        // A position changed by hand moves as much in its window.
        const int dx = _step_form->spin_x->value() -
                       shown_number(StepParams(old).find("x"), _step_form->spin_x);
        const int dy = _step_form->spin_y->value() -
                       shown_number(StepParams(old).find("y"), _step_form->spin_y);
        if (dx || dy) shift_window_offset(p, dx, dy);
    }
    step->params = std::move(p);
    return edited;
}

void MainWindow::_apply_step_changes() {
    const Step* current = _current_step();
    if (!current) return;
    // The row shows the edit where it stands; the form already shows it, and reloading the form
    // would move the cursor of the field being typed in.
    _apply_form_edit(_step_from_form(*current, std::nullopt), false);
}

void MainWindow::_unbind_step_window() {
    const Step* current = _current_step();
    if (!current || !step_window(current->params)) return;
    Step edited = *current;
    edited.params.erase(kWindowParam);
    _apply_form_edit(std::move(edited), true);
}

void MainWindow::_show_step_window(const Step* step) {
    const std::optional<StepWindow> window = step ? step_window(step->params) : std::nullopt;
    _step_form->btn_unbind->setEnabled(window.has_value());
    if (!window) {
        _step_form->lbl_window->setText(QStringLiteral("Окно: —"));
        return;
    }
    QString text = QStringLiteral("Окно: ") + window_text(*window);
    if (window->has_position)
        text += QStringLiteral(", %1, %2").arg(signed_number(window->x), signed_number(window->y));
    _step_form->lbl_window->setText(text);
}

void MainWindow::_on_key_text_changed() {
    const QString text = _step_form->edit_key->currentText().trimmed();
    const bool named = std::any_of(_KEY_DISPLAY_TO_INTERNAL.begin(), _KEY_DISPLAY_TO_INTERNAL.end(),
                                   [&](const auto& entry) { return entry.first == text; });
    if (!text.isEmpty() && !named && !begins_with_key_dot(text) && !is_one_char(text)) {
        {
            const QSignalBlocker block(_step_form->edit_key);
            _step_form->edit_key->setEditText(first_char(text));
        }
        statusBar()->showMessage(QStringLiteral("Поле «Клавиша» принимает один символ. Для "
                                                "Enter/Tab и т.п. используйте список справа."),
                                 3500);
    }
    _apply_step_changes();
}

void MainWindow::_capture_pos() {
    statusBar()->showMessage(QStringLiteral("Захват позиции через 3 секунды…"));
    // A timer of its own per press: every press ends in a capture of its own.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("capture_timer"));
    timer->setSingleShot(true);
    timer->setInterval(3000);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        std::pair<int, int> pos;
        try {
            pos = backend.create_injector()->cursor_pos();
        } catch (const platform::InputError& e) {
            statusBar()->showMessage(QStringLiteral("Не удалось узнать позицию курсора: %1")
                                         .arg(QString::fromStdString(e.what())));
            return;
        }
        _do_capture(pos.first, pos.second);
    });
    timer->start();
}

void MainWindow::_do_capture(int x, int y) {
    {
        // Both fields at once, as one action.
        const QSignalBlocker block_x(_step_form->spin_x);
        const QSignalBlocker block_y(_step_form->spin_y);
        _step_form->spin_x->setValue(x);
        _step_form->spin_y->setValue(y);
    }
    if (const Step* current = _current_step()) {
        // The window there comes with the position; over the bare desktop the step loses its
        // window and plays by screen position.
        std::optional<Json> window = Json();
        if (step_params_of(current->type).position && window_playback(storage.settings).bind) {
            try {
                if (std::unique_ptr<platform::DesktopWindows> desktop =
                        backend.create_desktop_windows())
                    if (const std::optional<platform::WindowInfo> w = desktop->window_at(x, y))
                        window = pointer_window_param(*w, x, y);
            } catch (const platform::InputError&) {
                // Captured without its window: the position alone is what was asked for.
            }
        } else {
            window.reset();
        }
        _apply_form_edit(_step_from_form(*current, window), true);
    }
    statusBar()->showMessage(QStringLiteral("Позиция захвачена: %1, %2").arg(x).arg(y));
}

QString MainWindow::_key_display_to_internal(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    for (const auto& [display, key] : _KEY_DISPLAY_TO_INTERNAL)
        if (display == t) return key;
    if (begins_with_key_dot(t)) return key_dot_form(t);
    return first_char(t);
}

QString MainWindow::_key_internal_to_display(const QString& key) {
    const QString t = key.trimmed();
    if (t.isEmpty()) return {};
    if (begins_with_key_dot(t)) {
        const QString n = key_dot_form(t);
        return _KEY_INTERNAL_TO_DISPLAY.value(n, n);
    }
    return first_char(t);
}
