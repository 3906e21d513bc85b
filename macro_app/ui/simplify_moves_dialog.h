#pragma once

#include <QDialog>
#include <QList>

#include "core/model.h"
#include "core/step_edits.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Asks how far a mouse move may lie off the straight line and how soon it may follow the
// previous move, showing how many steps would go. With two or more rows selected it offers to
// simplify only those. It touches no macro: after an accepted exec the caller makes `edit` of
// the macro's steps as they are then.
class SimplifyMovesDialog : public QDialog {
    Q_OBJECT

public:
    SimplifyMovesDialog(const QList<Step>& steps, const QList<qsizetype>& selected_rows,
                        QWidget* parent = nullptr);

    // The rows to simplify: the selected ones, or none for the whole macro.
    QList<qsizetype> rows() const;
    // The edit for the given steps with the dialog's values.
    StepsEdit edit(const QList<Step>& steps) const;

    QSpinBox* max_px = nullptr;
    QSpinBox* min_ms = nullptr;
    QCheckBox* only_selected = nullptr;
    QLabel* preview = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_simplify = nullptr;

private:
    void _update_preview();

    QList<Step> _steps;  // shared, not copied; the macro's own list may move meanwhile
    QList<qsizetype> _selected_rows;
};
