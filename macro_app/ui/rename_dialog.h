#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Asks for a name; "Сохранить" is the default button, so Enter in the field saves.
class RenameDialog : public QDialog {
    Q_OBJECT

public:
    RenameDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    // The entered text without white space at either end.
    QString text() const;

    QLineEdit* edit = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;
};
