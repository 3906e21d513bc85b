#pragma once

#include <QWidget>
#include <optional>

#include "core/model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// A key as the form's «Клавиша» field shows it and as a step stores it: «Enter» and
// "Key.enter", «a» and "a".
QString key_display_to_internal(const QString& text);
QString key_internal_to_display(const QString& key);

// The «Свойства шага» tab: the form that edits the current step. It shows the step it is given;
// what the user changes comes back as the edited step, which the window makes an action of.
class StepFormPane : public QWidget {
    Q_OBJECT

public:
    explicit StepFormPane(QWidget* parent = nullptr);

    // Shows the step in the fields, those its type does not use disabled; with none the fields
    // are empty and disabled.
    void show_step(const Step* step);
    // A captured screen position goes into the fields. The shown step takes it with `window` as
    // its window (null: none), or, when no window is given, moves its window's offset as much.
    void capture(int x, int y, const std::optional<Json>& window);

signals:
    // The user changed the shown step into `edited`; `field` names what changed, so that
    // consecutive changes of one field can be one action. When `reload`, the fields are to show
    // the step again once it is stored (a new type shows other fields); otherwise they show the
    // edit already and the form takes `edited` as its step.
    void step_edited(const Step& edited, const QString& field, bool reload);
    // A text for the status bar, for `timeout_ms` (0: until the next).
    void message(const QString& text, int timeout_ms);
    void capture_requested();

private:
    // The fields whose signals a fill blocks.
    QList<QWidget*> _fields() const;
    void _clear();
    void _enable_fields(StepType type);
    void _set_button_field(const QString& name);
    void _show_window(const Step* step);
    // The shown step as the fields give it; `window` replaces its window when given (null drops
    // it).
    Step _step_from_fields(const std::optional<Json>& window);
    void _emit_edit(const Step& edited, bool reload);
    void _on_type_changed();
    void _on_field_edited();
    void _on_key_text_changed();
    void _on_unbind();

    std::optional<Step> _step;  // the step shown

    QComboBox* _combo_step_type = nullptr;
    QCheckBox* _chk_step_enabled = nullptr;
    QSpinBox* _spin_delay = nullptr;
    QSpinBox* _spin_x = nullptr;
    QSpinBox* _spin_y = nullptr;
    QComboBox* _combo_button = nullptr;  // the three buttons, and for a while one more
    QCheckBox* _chk_double = nullptr;
    QSpinBox* _spin_dx = nullptr;
    QSpinBox* _spin_dy = nullptr;
    QComboBox* _edit_key = nullptr;
    QPushButton* _btn_capture_pos = nullptr;
    // The step's window: «Окно: …» and the button that drops it.
    QLabel* _lbl_window = nullptr;
    QPushButton* _btn_unbind = nullptr;
};
