#include "step_form_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/model.h"
#include "pane_util.h"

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

    combo_step_type = named(new QComboBox, "combo_step_type");
    chk_step_enabled = named(new QCheckBox(QStringLiteral("Шаг включен")), "chk_step_enabled");
    spin_delay = named(spin(0, int(kMaxDelayMs)), "spin_delay");
    spin_x = named(spin(-100'000, 100'000), "spin_x");
    spin_y = named(spin(-100'000, 100'000), "spin_y");
    combo_button = named(new QComboBox, "combo_button");
    combo_button->addItems(
        {QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("middle")});
    chk_double = named(new QCheckBox(QStringLiteral("Двойной клик")), "chk_double");
    spin_dx = named(spin(-1000, 1000), "spin_dx");
    spin_dy = named(spin(-1000, 1000), "spin_dy");
    edit_key = named(new QComboBox, "edit_key");
    edit_key->setEditable(true);
    // One character or a name from the list: completing "e" to "Enter" or keeping typed texts as
    // new items would store keys the user did not mean.
    edit_key->setCompleter(nullptr);
    edit_key->setInsertPolicy(QComboBox::NoInsert);
    edit_key->lineEdit()->setPlaceholderText(QStringLiteral("Одна клавиша или символ"));
    edit_key->setToolTip(
        QStringLiteral("Введите один символ (букву/цифру) или выберите клавишу из списка."));
    btn_capture_pos =
        named(new QPushButton(QStringLiteral("Захват позиции (через 3 сек)")), "btn_capture_pos");

    form->addRow(QStringLiteral("Тип шага"), combo_step_type);
    form->addRow(chk_step_enabled);
    form->addRow(QStringLiteral("Задержка перед шагом (мс)"), spin_delay);
    form->addRow(QStringLiteral("X"), spin_x);
    form->addRow(QStringLiteral("Y"), spin_y);
    form->addRow(QStringLiteral("Кнопка"), combo_button);
    form->addRow(QString(), chk_double);
    form->addRow(QStringLiteral("Прокрутка dx"), spin_dx);
    form->addRow(QStringLiteral("Прокрутка dy"), spin_dy);
    form->addRow(QStringLiteral("Клавиша"), edit_key);
    form->addRow(QString(), btn_capture_pos);
    lbl_window = named(new QLabel, "lbl_window");
    // A long title wraps rather than widening the form.
    lbl_window->setWordWrap(true);
    lbl_window->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btn_unbind = named(new QPushButton(QStringLiteral("Отвязать")), "btn_unbind");
    btn_unbind->setToolTip(QStringLiteral("Шаг будет выполняться по координатам экрана"));
    auto* window_row = new QHBoxLayout;
    window_row->addWidget(lbl_window, 1);
    window_row->addWidget(btn_unbind, 0, Qt::AlignTop);
    form->addRow(QString(), window_row);

    page->addLayout(form);
    page->addStretch();

    connect(combo_step_type, &QComboBox::currentIndexChanged, this, &StepFormPane::type_changed);
    connect(chk_step_enabled, &QCheckBox::toggled, this, &StepFormPane::edited);
    for (QSpinBox* box : {spin_delay, spin_x, spin_y, spin_dx, spin_dy})
        connect(box, &QSpinBox::valueChanged, this, &StepFormPane::edited);
    connect(combo_button, &QComboBox::currentTextChanged, this, &StepFormPane::edited);
    connect(chk_double, &QCheckBox::toggled, this, &StepFormPane::edited);
    connect(edit_key, &QComboBox::currentTextChanged, this, &StepFormPane::key_text_changed);
    connect(btn_capture_pos, &QPushButton::clicked, this, &StepFormPane::capture_requested);
    connect(btn_unbind, &QPushButton::clicked, this, &StepFormPane::unbind_requested);
}
