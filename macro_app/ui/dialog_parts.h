#pragma once

#include <QString>
#include <QtGlobal>

class QDialog;
class QHBoxLayout;
class QPushButton;

// The row that ends every dialog: "Отмена" before the accepting button on every platform (the
// platform order of QDialogButtonBox would swap them on Windows), the accepting one taking Enter.
QHBoxLayout* accept_cancel_row(QDialog* dialog, const QString& accept_text, QPushButton*& accept,
                               QPushButton*& cancel);

// A number in the group style of the UI: 100 000.
QString grouped(qsizetype n);
