/*
 * Builds the closing button row of a dialog and formats numbers for display. accept_cancel_row
 * makes both buttons children of the dialog, connects them to its accept and reject, and hands
 * them back through the reference arguments. The returned layout has no parent yet, so the caller
 * has to add it to the dialog's own.
 */
#include "dialog_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>

QHBoxLayout* accept_cancel_row(QDialog* dialog, const QString& accept_text, QPushButton*& accept,
                               QPushButton*& cancel) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    accept = new QPushButton(accept_text, dialog);
    accept->setDefault(true);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    row->addWidget(accept);
    return row;
}

QString grouped(qsizetype n) {
    // The locale is fixed, so the grouping does not follow the system's settings.
    return QLocale(QLocale::Russian).toString(n);
}
