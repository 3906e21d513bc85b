#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QPushButton;

// Asks for one macro's hotkey in the field the settings tab has for the global ones; an empty
// field takes the hotkey away. "Сохранить" closes it only when `check` takes the text; a check
// that refuses tells the user why (over the dialog it is given), and the dialog stays open with
// the text.
class HotkeyDialog : public QDialog {
    Q_OBJECT

public:
    using Check = std::function<bool(const QString& text, QWidget* over)>;
    HotkeyDialog(const QString& macro_name, const QString& shown, Check check,
                 QWidget* parent = nullptr);

    // The entered text without white space at either end.
    QString text() const;
    void accept() override;

    QComboBox* edit = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;

private:
    Check _check;
};
