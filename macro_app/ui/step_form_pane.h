#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The «Свойства шага» tab: the form that edits the current step. The window fills the type and
// key lists, loads the step into the fields and applies what the signals report.
class StepFormPane : public QWidget {
    Q_OBJECT

public:
    explicit StepFormPane(QWidget* parent = nullptr);

    QComboBox* combo_step_type = nullptr;
    QCheckBox* chk_step_enabled = nullptr;
    QSpinBox* spin_delay = nullptr;
    QSpinBox* spin_x = nullptr;
    QSpinBox* spin_y = nullptr;
    QComboBox* combo_button = nullptr;  // the three buttons, and for a while one more
    QCheckBox* chk_double = nullptr;
    QSpinBox* spin_dx = nullptr;
    QSpinBox* spin_dy = nullptr;
    QComboBox* edit_key = nullptr;
    QPushButton* btn_capture_pos = nullptr;
    // The step's window: «Окно: …» and the button that drops it.
    QLabel* lbl_window = nullptr;
    QPushButton* btn_unbind = nullptr;

signals:
    void type_changed();
    // A field other than the type and the key has a new value.
    void edited();
    void key_text_changed();
    void capture_requested();
    void unbind_requested();
};
