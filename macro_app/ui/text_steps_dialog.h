#pragma once

#include <QDialog>
#include <QList>

#include "core/model.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Asks for a text and the delay between its keys; the caller inserts `steps()` after an accepted
// exec. The preview counts the steps the text gives.
class TextStepsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TextStepsDialog(QWidget* parent = nullptr);

    // A key press and a key release for each character of the text.
    QList<Step> steps() const;

    QPlainTextEdit* text = nullptr;
    QSpinBox* delay = nullptr;
    QLabel* preview = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_insert = nullptr;

private:
    void _update_preview();
};
