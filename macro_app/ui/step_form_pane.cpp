#include "step_form_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/format/json_reader.h"
#include "core/step_params.h"
#include "core/window_binding.h"
#include "pane_util.h"
#include "step_texts.h"

namespace {

// The keys the field's list offers, by the names it shows them with.
const QList<std::pair<QString, QString>> kKeyDisplayToInternal = {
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

const QHash<QString, QString> kKeyInternalToDisplay = [] {
    QHash<QString, QString> inverse;
    for (const auto& [display, key] : kKeyDisplayToInternal) inverse.insert(key, display);
    return inverse;
}();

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

QString key_display_to_internal(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    for (const auto& [display, key] : kKeyDisplayToInternal)
        if (display == t) return key;
    if (begins_with_key_dot(t)) return key_dot_form(t);
    return first_char(t);
}

QString key_internal_to_display(const QString& key) {
    const QString t = key.trimmed();
    if (t.isEmpty()) return {};
    if (begins_with_key_dot(t)) {
        const QString n = key_dot_form(t);
        return kKeyInternalToDisplay.value(n, n);
    }
    return first_char(t);
}

StepFormPane::StepFormPane(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = pane_column(this, 6);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignTop);

    const auto spin = [](int low, int high) {
        auto* box = new QSpinBox;
        box->setRange(low, high);
        box->setValue(0);
        return box;
    };

    _combo_step_type = named(new QComboBox, "combo_step_type");
    for (const StepType type : all_step_types())
        _combo_step_type->addItem(step_type_ru(type), step_type_text(type));
    _chk_step_enabled = named(new QCheckBox(QStringLiteral("Шаг включен")), "chk_step_enabled");
    _spin_delay = named(spin(0, int(kMaxDelayMs)), "spin_delay");
    _spin_x = named(spin(-100'000, 100'000), "spin_x");
    _spin_y = named(spin(-100'000, 100'000), "spin_y");
    _combo_button = named(new QComboBox, "combo_button");
    _combo_button->addItems(
        {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("middle")});
    _chk_double = named(new QCheckBox(QStringLiteral("Двойной клик")), "chk_double");
    _spin_dx = named(spin(-1000, 1000), "spin_dx");
    _spin_dy = named(spin(-1000, 1000), "spin_dy");
    _edit_key = named(new QComboBox, "edit_key");
    _edit_key->setEditable(true);
    // One character or a name from the list: completing "e" to "Enter" or keeping typed texts as
    // new items would store keys the user did not mean.
    _edit_key->setCompleter(nullptr);
    _edit_key->setInsertPolicy(QComboBox::NoInsert);
    _edit_key->lineEdit()->setPlaceholderText(QStringLiteral("Одна клавиша или символ"));
    _edit_key->setToolTip(
        QStringLiteral("Введите один символ (букву/цифру) или выберите клавишу из списка."));
    _edit_key->addItem(QString(), QString());
    for (const auto& [display, key] : kKeyDisplayToInternal) _edit_key->addItem(display, key);
    _btn_capture_pos =
        named(new QPushButton(QStringLiteral("Захват позиции (через 3 сек)")), "btn_capture_pos");

    form->addRow(QStringLiteral("Тип шага"), _combo_step_type);
    form->addRow(_chk_step_enabled);
    form->addRow(QStringLiteral("Задержка перед шагом (мс)"), _spin_delay);
    form->addRow(QStringLiteral("X"), _spin_x);
    form->addRow(QStringLiteral("Y"), _spin_y);
    form->addRow(QStringLiteral("Кнопка"), _combo_button);
    form->addRow(QString(), _chk_double);
    form->addRow(QStringLiteral("Прокрутка dx"), _spin_dx);
    form->addRow(QStringLiteral("Прокрутка dy"), _spin_dy);
    form->addRow(QStringLiteral("Клавиша"), _edit_key);
    form->addRow(QString(), _btn_capture_pos);
    _lbl_window = named(new QLabel, "lbl_window");
    // A long title wraps rather than widening the form.
    _lbl_window->setWordWrap(true);
    _lbl_window->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _btn_unbind = named(new QPushButton(QStringLiteral("Отвязать")), "btn_unbind");
    _btn_unbind->setToolTip(QStringLiteral("Шаг будет выполняться по координатам экрана"));
    auto* window_row = new QHBoxLayout;
    window_row->addWidget(_lbl_window, 1);
    window_row->addWidget(_btn_unbind, 0, Qt::AlignTop);
    form->addRow(QString(), window_row);

    page->addLayout(form);
    page->addStretch();

    connect(_combo_step_type, &QComboBox::currentIndexChanged, this,
            &StepFormPane::_on_type_changed);
    connect(_chk_step_enabled, &QCheckBox::toggled, this, &StepFormPane::_on_field_edited);
    for (QSpinBox* box : {_spin_delay, _spin_x, _spin_y, _spin_dx, _spin_dy})
        connect(box, &QSpinBox::valueChanged, this, &StepFormPane::_on_field_edited);
    connect(_combo_button, &QComboBox::currentTextChanged, this, &StepFormPane::_on_field_edited);
    connect(_chk_double, &QCheckBox::toggled, this, &StepFormPane::_on_field_edited);
    connect(_edit_key, &QComboBox::currentTextChanged, this, &StepFormPane::_on_key_text_changed);
    connect(_btn_capture_pos, &QPushButton::clicked, this, &StepFormPane::capture_requested);
    connect(_btn_unbind, &QPushButton::clicked, this, &StepFormPane::_on_unbind);
}

QList<QWidget*> StepFormPane::_fields() const {
    return {_combo_step_type, _chk_step_enabled, _spin_delay, _spin_x,  _spin_y,
            _combo_button,    _chk_double,       _spin_dx,    _spin_dy, _edit_key};
}

void StepFormPane::show_step(const Step* step) {
    if (!step) {
        _clear();
        return;
    }
    _step = *step;
    _enable_fields(step->type);
    const FieldBlock block(_fields());
    _combo_step_type->setCurrentIndex(_combo_step_type->findData(step_type_text(step->type)));
    _chk_step_enabled->setChecked(step->enabled);
    _spin_delay->setValue(int(std::clamp<qint64>(step->delay_ms, 0, _spin_delay->maximum())));
    const StepParams p(step->params);
    _spin_x->setValue(shown_number(p.find("x"), _spin_x));
    _spin_y->setValue(shown_number(p.find("y"), _spin_y));
    _spin_dx->setValue(shown_number(p.find("dx"), _spin_dx));
    _spin_dy->setValue(shown_number(p.find("dy"), _spin_dy));
    const Json* button = p.find("button");
    _set_button_field(button ? json_text(*button) : QStringLiteral("left"));
    _chk_double->setChecked(step_is_double(*step));
    const Json* key = p.find("key");
    _edit_key->setEditText(key_internal_to_display(key ? json_text(*key) : QString()));
    _show_window(step);
}

void StepFormPane::_clear() {
    _step.reset();
    {
        const FieldBlock block(_fields());
        _combo_step_type->setCurrentIndex(0);
        _chk_step_enabled->setChecked(false);
        _spin_delay->setValue(0);
        _spin_x->setValue(0);
        _spin_y->setValue(0);
        _set_button_field(QStringLiteral("left"));
        _chk_double->setChecked(false);
        _spin_dx->setValue(0);
        _spin_dy->setValue(0);
        _edit_key->setEditText(QString());
    }
    for (QWidget* field : _fields()) field->setEnabled(false);
    _btn_capture_pos->setEnabled(false);
    _show_window(nullptr);
}

void StepFormPane::_enable_fields(StepType type) {
    _combo_step_type->setEnabled(true);
    _chk_step_enabled->setEnabled(true);
    _spin_delay->setEnabled(true);
    const StepParamSet used = step_params_of(type);
    _spin_x->setEnabled(used.position);
    _spin_y->setEnabled(used.position);
    _btn_capture_pos->setEnabled(used.position);
    _combo_button->setEnabled(used.button);
    _chk_double->setEnabled(used.double_click);
    _spin_dx->setEnabled(used.scroll);
    _spin_dy->setEnabled(used.scroll);
    _edit_key->setEnabled(used.key);
}

void StepFormPane::_set_button_field(const QString& name) {
    // A button the list lacks (the recorder stores "x1" and the like) gets an item of its own for
    // as long as its step is shown, so the field shows it and editing the step keeps it.
    while (_combo_button->count() > 3) _combo_button->removeItem(3);
    if (_combo_button->findText(name) < 0) _combo_button->addItem(name);
    _combo_button->setCurrentText(name);
}

void StepFormPane::_show_window(const Step* step) {
    const std::optional<StepWindow> window = step ? step_window(step->params) : std::nullopt;
    _btn_unbind->setEnabled(window.has_value());
    if (!window) {
        _lbl_window->setText(QStringLiteral("Окно: —"));
        return;
    }
    QString text = QStringLiteral("Окно: ") + window_text(*window);
    if (window->has_position)
        text += QStringLiteral(", %1, %2").arg(signed_number(window->x), signed_number(window->y));
    _lbl_window->setText(text);
}

Step StepFormPane::_step_from_fields(const std::optional<Json>& window) {
    Step edited = *_step;
    Step* step = &edited;
    step->enabled = _chk_step_enabled->isChecked();
    // A recorded delay over the field's maximum stays while the field shows that maximum.
    if (std::clamp<qint64>(step->delay_ms, 0, _spin_delay->maximum()) != _spin_delay->value())
        step->delay_ms = _spin_delay->value();

    // Rebuilt from the fields the step's type uses: the other members go.
    const Json& old = step->params;
    const StepParamSet used = step_params_of(step->type);
    Json p = Json::object();
    if (used.position) {
        p["x"] = number_from_field(old, "x", _spin_x);
        p["y"] = number_from_field(old, "y", _spin_y);
    }
    if (used.button) p["button"] = _combo_button->currentText().toStdString();
    if (used.double_click) p["double"] = _chk_double->isChecked();
    if (used.scroll) {
        p["dx"] = number_from_field(old, "dx", _spin_dx);
        p["dy"] = number_from_field(old, "dy", _spin_dy);
    }
    if (used.key) {
        const Json* old_key = StepParams(old).find("key");
        const QString stored = old_key ? json_text(*old_key) : QString();
        const QString shown = _edit_key->currentText();
        // A key kept in the listener's own form ("<65027>") shows as its first character; it stays
        // as recorded while the field shows that.
        const bool keep = stored.trimmed().size() > 1 && !begins_with_key_dot(stored.trimmed()) &&
                          shown.trimmed() == key_internal_to_display(stored);
        const QString key = keep ? stored : key_display_to_internal(shown);
        p["key"] = key.toStdString();
        // A pasted "key.F5" or blanks show as stored; a field whose text stays is left alone.
        const QString display = key_internal_to_display(key);
        if (shown != display) {
            const QSignalBlocker block(_edit_key);
            _edit_key->setEditText(display);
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
        const int dx = _spin_x->value() - shown_number(StepParams(old).find("x"), _spin_x);
        const int dy = _spin_y->value() - shown_number(StepParams(old).find("y"), _spin_y);
        if (dx || dy) shift_window_offset(p, dx, dy);
    }
    step->params = std::move(p);
    return edited;
}

void StepFormPane::_emit_edit(const Step& edited, bool reload) {
    const QString field = changed_field(*_step, edited);
    _step = edited;
    emit step_edited(edited, field, reload);
}

void StepFormPane::_on_type_changed() {
    if (!_step) return;
    const std::optional<StepType> type =
        step_type_from_text(_combo_step_type->currentData().toString());
    if (!type || *type == _step->type) return;
    Step edited = *_step;
    edited.type = *type;
    edited.params = default_step_params(*type);
    // The form shows the fields of the new type.
    _emit_edit(edited, true);
}

void StepFormPane::_on_field_edited() {
    if (!_step) return;
    // The row shows the edit where it stands; the form already shows it, and reloading the form
    // would move the cursor of the field being typed in.
    _emit_edit(_step_from_fields(std::nullopt), false);
}

void StepFormPane::_on_key_text_changed() {
    const QString text = _edit_key->currentText().trimmed();
    const bool listed = std::any_of(kKeyDisplayToInternal.begin(), kKeyDisplayToInternal.end(),
                                    [&](const auto& entry) { return entry.first == text; });
    if (!text.isEmpty() && !listed && !begins_with_key_dot(text) && !is_one_char(text)) {
        {
            const QSignalBlocker block(_edit_key);
            _edit_key->setEditText(first_char(text));
        }
        emit message(QStringLiteral("Поле «Клавиша» принимает один символ. Для "
                                    "Enter/Tab и т.п. используйте список справа."),
                     3500);
    }
    _on_field_edited();
}

void StepFormPane::_on_unbind() {
    if (!_step || !step_window(_step->params)) return;
    Step edited = *_step;
    edited.params.erase(kWindowParam);
    _emit_edit(edited, true);
}

void StepFormPane::capture(int x, int y, const std::optional<Json>& window) {
    {
        // Both fields at once, as one action.
        const QSignalBlocker block_x(_spin_x);
        const QSignalBlocker block_y(_spin_y);
        _spin_x->setValue(x);
        _spin_y->setValue(y);
    }
    if (_step) _emit_edit(_step_from_fields(window), true);
}
