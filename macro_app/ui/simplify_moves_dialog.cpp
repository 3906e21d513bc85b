/*
 * Builds a small form of two limits and a scope checkbox, and shows beforehand how many steps they
 * would remove. Each change of a field runs `_update_preview`, which computes the whole edit on
 * the dialog's own list of steps and counts what it removes. The preview and the caller's final
 * request both go through `edit`, so for the same steps and values they agree.
 */
#include "simplify_moves_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "dialog_parts.h"

SimplifyMovesDialog::SimplifyMovesDialog(const QList<Step>& steps,
                                         const QList<qsizetype>& selected_rows, QWidget* parent)
    : QDialog(parent), _steps(steps), _selected_rows(selected_rows) {
    setWindowTitle(QStringLiteral("Упростить движения мыши"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(
        QStringLiteral("Удаляются перемещения мыши, лежащие почти на прямой между соседними, и "
                       "слишком частые. Их задержки переходят к следующему шагу, так что "
                       "клики и клавиши выполняются в прежнее время."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    auto* form = new QFormLayout();
    max_px = new QSpinBox(this);
    max_px->setRange(0, 1000);
    max_px->setValue(3);
    form->addRow(QStringLiteral("Отклонение от прямой не больше (пикс.):"), max_px);
    min_ms = new QSpinBox(this);
    min_ms->setRange(0, 60000);
    min_ms->setValue(20);
    form->addRow(QStringLiteral("Интервал между перемещениями меньше (мс):"), min_ms);
    layout->addLayout(form);
    // One selected row counts as no block: the box is then disabled and unchecked, so `rows`
    // returns an empty list and the whole macro is simplified.
    const bool block = selected_rows.size() > 1;
    only_selected = new QCheckBox(
        block ? QStringLiteral("Только выделенные шаги (%1)").arg(grouped(selected_rows.size()))
              : QStringLiteral("Только выделенные шаги (выделите несколько)"),
        this);
    only_selected->setEnabled(block);
    only_selected->setChecked(block);
    layout->addWidget(only_selected);
    preview = new QLabel(this);
    layout->addWidget(preview);
    // Has to come before the first `_update_preview`, which uses `btn_simplify`.
    layout->addLayout(
        accept_cancel_row(this, QStringLiteral("Упростить"), btn_simplify, btn_cancel));
    connect(max_px, &QSpinBox::valueChanged, this, &SimplifyMovesDialog::_update_preview);
    connect(min_ms, &QSpinBox::valueChanged, this, &SimplifyMovesDialog::_update_preview);
    connect(only_selected, &QCheckBox::toggled, this, &SimplifyMovesDialog::_update_preview);
    // The starting values were set before the signals were connected, so the first preview is
    // asked for here.
    _update_preview();
    // A word-wrapped label can be squeezed narrow and tall; about 56 average characters keeps its
    // lines readable.
    explanation->setMinimumWidth(fontMetrics().averageCharWidth() * 56);
}

QList<qsizetype> SimplifyMovesDialog::rows() const {
    return only_selected->isChecked() ? _selected_rows : QList<qsizetype>();
}

StepsEdit SimplifyMovesDialog::edit(const QList<Step>& steps) const {
    return simplify_moves(steps, rows(), max_px->value(), min_ms->value());
}

void SimplifyMovesDialog::_update_preview() {
    const qsizetype n = removed_count(edit(_steps));
    // The total follows the scope: with 40 of 500 steps selected and the box checked it is 40,
    // otherwise 500.
    const qsizetype of = only_selected->isChecked() ? _selected_rows.size() : _steps.size();
    preview->setText(
        n > 0 ? QStringLiteral("Будет удалено шагов: %1 из %2.").arg(grouped(n), grouped(of))
              : QStringLiteral("Удалять нечего: все перемещения нужны."));
    // With nothing to remove the dialog can't be accepted through this button.
    btn_simplify->setEnabled(n > 0);
}
