/*
 * Builds a modal dialog around one hotkey box and hands its trimmed text to a caller-supplied
 * check on accept. The check decides whether the dialog closes, and the caller can read the same
 * text through text() afterwards.
 */
#include "hotkey_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialog_parts.h"
#include "pane_util.h"

HotkeyDialog::HotkeyDialog(const QString& macro_name, const QString& shown, Check check,
                           QWidget* parent)
    : QDialog(parent), _check(std::move(check)) {
    setWindowTitle(QStringLiteral("Горячая клавиша"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel(QStringLiteral("Горячая клавиша сценария «%1»:").arg(macro_name), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    edit = named(make_hotkey_box(shown, this), "edit_hotkey");
    layout->addWidget(edit);
    auto* hint = new QLabel(QStringLiteral("Пустое поле — без горячей клавиши."), this);
    hint->setStyleSheet(QStringLiteral("color: #666;"));
    layout->addWidget(hint);
    layout->addLayout(accept_cancel_row(this, QStringLiteral("Сохранить"), btn_save, btn_cancel));
    const QFontMetrics metrics = fontMetrics();
    // The label wraps, so its size hint alone could leave the dialog narrow. The width is
    // therefore at least that of the label with a date-and-time style name, plus four average
    // characters; longer names still wrap.
    resize(std::max(sizeHint().width(),
                    metrics.horizontalAdvance(QStringLiteral("Горячая клавиша сценария «Сценарий "
                                                             "0000-00-00 00-00-00»:")) +
                        metrics.averageCharWidth() * 4),
           sizeHint().height());
}

QString HotkeyDialog::text() const {
    return edit->currentText().trimmed();
}

void HotkeyDialog::accept() {
    // An empty check accepts whatever was entered; calling an empty std::function would throw.
    if (!_check || _check(text(), this)) QDialog::accept();
}
