#pragma once

// Every modal box, file dialog and dialog run goes through here, so that tests can answer them
// instead of leaving them open.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace modal {

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text);
// Yes and No; the answer.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text);

// An information box with a check box named `check` under its text; `checked` gives the check
// box's first state and takes its last.
QMessageBox::StandardButton information_with_check(QWidget* parent, const QString& title,
                                                   const QString& text, const QString& check,
                                                   bool* checked);

// Retry (named `retry`) and Discard (named `discard`); the answer.
QMessageBox::StandardButton retry_or_discard(QWidget* parent, const QString& title,
                                             const QString& text, const QString& retry,
                                             const QString& discard);

// The chosen path, or empty when cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter);
QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter);

// Runs a dialog modally; the QDialog::DialogCode it ended with.
int exec(QDialog& dialog);

namespace testing {

struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QStringList buttons;  // texts of the buttons given names of their own
    QString check;        // the check box's text, if the box has one
};

struct FileRequest {
    bool save;
    QString caption;
    QString path;  // proposed path or start folder
    QString filter;
};

// While an answerer is set, nothing is shown: the answerer decides. Without one, boxes are shown.
void answer_boxes(std::function<QMessageBox::StandardButton(const Box&)> answerer);
void answer_files(std::function<QString(const FileRequest&)> answerer);
// What the answered boxes' check boxes are left at (unticked unless told).
void answer_checks(bool checked);
// Gets the dialog filled and returns the code it "ended" with (it is never shown).
void answer_dialogs(std::function<int(QDialog&)> answerer);
// Every box asked for since the last reset, in order.
const QList<Box>& boxes();
void reset();

}  // namespace testing

}  // namespace modal
