#include "rename_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialog_parts.h"
#include "pane_util.h"

namespace {

// What a title bar holds besides the title: the icon and three buttons, with room to spare.
constexpr int kTitleBarExtras = 140;

}  // namespace

RenameDialog::RenameDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Название:"), this));
    edit = named(new QLineEdit(text, this), "edit_name");
    layout->addWidget(edit);
    layout->addLayout(accept_cancel_row(this, QStringLiteral("Сохранить"), btn_save, btn_cancel));
    // Wide enough for a recorded macro's name in the field and for the title beside the title
    // bar's icon and buttons.
    const QFontMetrics metrics = fontMetrics();
    edit->setMinimumWidth(
        metrics.horizontalAdvance(QStringLiteral("Сценарий 0000-00-00 00-00-00")) +
        metrics.averageCharWidth() * 4);
    resize(std::max(sizeHint().width(), metrics.horizontalAdvance(title) + kTitleBarExtras),
           sizeHint().height());
}

QString RenameDialog::text() const {
    return edit->text().trimmed();
}
