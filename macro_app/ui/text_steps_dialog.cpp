/*
 * Turns typed text into key steps: each edit recounts the keys for the preview and the insert
 * button, while the steps themselves are built from the text and the delay only when asked for.
 */
#include "text_steps_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/step_edits.h"
#include "dialog_parts.h"

TextStepsDialog::TextStepsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Текст в шаги"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Текст (перевод строки — Enter, табуляция — Tab):"), this));
    text = new QPlainTextEdit(this);
    // Tab is part of the text, as a line break is.
    text->setTabChangesFocus(false);
    layout->addWidget(text, 1);
    auto* form = new QFormLayout();
    delay = new QSpinBox(this);
    delay->setRange(0, int(kMaxDelayMs));
    delay->setValue(50);
    form->addRow(QStringLiteral("Задержка между клавишами (мс):"), delay);
    layout->addLayout(form);
    preview = new QLabel(this);
    layout->addWidget(preview);
    layout->addLayout(accept_cancel_row(this, QStringLiteral("Вставить"), btn_insert, btn_cancel));
    connect(text, &QPlainTextEdit::textChanged, this, &TextStepsDialog::_update_preview);
    // No edit has fired the signal yet, so the empty state is set here; this must follow the
    // button row, since the update uses the insert button.
    _update_preview();
    const QFontMetrics metrics = fontMetrics();
    resize(metrics.averageCharWidth() * 60, metrics.lineSpacing() * 16);
}

// Reads both widgets at the time of the call, so the dialog must still exist then.
QList<Step> TextStepsDialog::steps() const {
    return text_to_steps(text->toPlainText(), delay->value());
}

void TextStepsDialog::_update_preview() {
    // A press and a release for each key.
    const qsizetype n = 2 * text_keys(text->toPlainText()).size();
    preview->setText(QStringLiteral("Будет добавлено шагов: %1.").arg(grouped(n)));
    // Three keys make n 6 and allow inserting; no keys make it 0 and block it.
    btn_insert->setEnabled(n > 0);
}
