/*
 * Sends all message boxes through one function, ask(), which records the request and then either
 * passes it to an installed answerer or runs a real QMessageBox. File choosers and dialog runs
 * check an answerer of their own in the same way, but leave no record. The answerers, the check
 * box answer and the record are globals shared by the whole process and have no lock, so they
 * belong to the GUI thread like the widgets. What the testing functions set stays in force until
 * it is replaced or reset() runs.
 */
#include "modal.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>

namespace modal {

namespace {

// An empty function means that no answerer is set, and the real box opens.
std::function<QMessageBox::StandardButton(const testing::Box&)> g_box_answerer;
std::function<QString(const testing::FileRequest&)> g_file_answerer;
std::function<int(QDialog&)> g_dialog_answerer;
bool g_check_answer = false;
// Grows with every box, shown or answered; only reset() empties it.
QList<testing::Box> g_boxes;

// Each button in `names` must also be in `buttons`, since mb.button() gives null for one the box
// lacks. The check box appears only when `checked` is not null; `check` alone is just recorded.
QMessageBox::StandardButton ask(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
    const QList<std::pair<QMessageBox::StandardButton, QString>>& names = {},
    const QString& check = {}, bool* checked = nullptr) {
    // Recorded before it is answered, so an answerer already finds this box last in boxes().
    testing::Box box{icon, title, text, {}, check};
    for (const auto& [button, name] : names) box.buttons.append(name);
    g_boxes.append(box);
    if (g_box_answerer) {
        // Set before the answerer runs: calling answer_checks() inside it affects only later
        // boxes.
        if (checked) *checked = g_check_answer;
        return g_box_answerer(box);
    }
    QMessageBox mb(icon, title, text, buttons, parent);
    for (const auto& [button, name] : names) mb.button(button)->setText(name);
    mb.setDefaultButton(default_button);
    QCheckBox* check_box = nullptr;
    if (checked) {
        // Needs no parent or delete: setCheckBox() hands it to `mb`, which lives until the return,
        // after the state is read.
        check_box = new QCheckBox(check);
        check_box->setChecked(*checked);
        mb.setCheckBox(check_box);
    }
    const auto answer = static_cast<QMessageBox::StandardButton>(mb.exec());
    if (checked) *checked = check_box->isChecked();
    return answer;
}

}  // namespace

QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                        const QString& text) {
    return ask(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text) {
    return ask(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text) {
    return ask(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text) {
    return ask(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::NoButton);
}

QMessageBox::StandardButton information_with_check(QWidget* parent, const QString& title,
                                                   const QString& text, const QString& check,
                                                   bool* checked) {
    return ask(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok, {},
               check, checked);
}

// Retry is the default button, so a hasty Enter does not discard.
QMessageBox::StandardButton retry_or_discard(QWidget* parent, const QString& title,
                                             const QString& text, const QString& retry,
                                             const QString& discard) {
    return ask(parent, QMessageBox::Warning, title, text, QMessageBox::Retry | QMessageBox::Discard,
               QMessageBox::Retry, {{QMessageBox::Retry, retry}, {QMessageBox::Discard, discard}});
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter) {
    // An answerer plays a cancelled dialog by returning an empty string.
    if (g_file_answerer) return g_file_answerer({true, caption, path, filter});
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter) {
    if (g_file_answerer) return g_file_answerer({false, caption, dir, filter});
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

// With an answerer, the dialog's own result() and finished signal stay untouched unless the
// answerer ends the dialog itself.
int exec(QDialog& dialog) {
    if (g_dialog_answerer) return g_dialog_answerer(dialog);
    return dialog.exec();
}

namespace testing {

void answer_boxes(std::function<QMessageBox::StandardButton(const Box&)> answerer) {
    g_box_answerer = std::move(answerer);
}

void answer_files(std::function<QString(const FileRequest&)> answerer) {
    g_file_answerer = std::move(answerer);
}

void answer_checks(bool checked) {
    g_check_answer = checked;
}

void answer_dialogs(std::function<int(QDialog&)> answerer) {
    g_dialog_answerer = std::move(answerer);
}

// The live list, not a copy: later boxes and reset() change what the caller holds.
const QList<Box>& boxes() {
    return g_boxes;
}

void reset() {
    g_boxes.clear();
    g_box_answerer = nullptr;
    g_file_answerer = nullptr;
    g_dialog_answerer = nullptr;
    g_check_answer = false;
}

}  // namespace testing

}  // namespace modal
