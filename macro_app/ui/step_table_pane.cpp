#include "step_table_pane.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "column_fit.h"
#include "pane_util.h"
#include "step_table_model.h"
#include "step_texts.h"

StepTablePane::StepTablePane(StepTableModel* model, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(320);
    QVBoxLayout* pane = pane_column(this, 8);
    pane->addWidget(new QLabel(QStringLiteral("Шаги сценария")));

    steps_table = named(new QTableView, "steps_table");
    steps_table->setModel(model);
    steps_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    steps_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the table for the next field, as everywhere else; the arrows walk
    // its rows. Ctrl+Tab leaves it too (eventFilter).
    steps_table->setTabKeyNavigation(false);
    steps_table->installEventFilter(this);
    QHeaderView* header = steps_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The pane is narrow at the window's default size: captions and step types wrap at their
    // spaces rather than being cut, so a column needs only its longest word.
    ColumnFit::wrap_captions(header);
    int widths[5];
    for (int column = 0; column < 5; ++column)
        widths[column] = ColumnFit::caption_width(steps_table, column);
    QStringList types;
    for (const StepType type : all_step_types()) types << step_type_ru(type);
    widths[1] = std::max(widths[1], ColumnFit::cell_width(steps_table, types.join(u' ')));
    // Beside the columns: the frame, the row numbers (bold where the row is selected, with a
    // caption's padding) and the vertical scroll bar of a long macro.
    QStyle* style = steps_table->style();
    const QFontMetrics header_metrics(header->font());
    QFont bold = header->font();
    bold.setBold(true);
    const int padding =
        header->sectionSizeHint(4) -
        header_metrics.size(0, model->headerData(4, Qt::Horizontal).toString()).width();
    const int beside = 2 * steps_table->frameWidth() + padding +
                       QFontMetrics(bold).size(0, QStringLiteral("9")).width() +
                       style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, steps_table);
    // The pane grows where the other columns leave the description less than its caption.
    const int margins = pane->contentsMargins().left() + pane->contentsMargins().right();
    const int others = widths[0] + widths[1] + widths[3] + widths[4];
    setMinimumWidth(std::max(minimumWidth(), margins + beside + others + widths[2]));
    // The description takes whatever the other columns leave of the table's width. Its caption
    // still shows whole without the padding, which long macros' wider row numbers may take.
    const int description_least =
        header_metrics.size(0, model->headerData(2, Qt::Horizontal).toString()).width() +
        2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    auto* fit = new ColumnFit(steps_table, [widths, others, description_least](int room) {
        return QList<int>{widths[0], widths[1], std::max(description_least, room - others),
                          widths[3], widths[4]};
    });
    fit->refit();
    pane->addWidget(steps_table, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    btn_add_step = named(new QPushButton(QStringLiteral("+ Шаг")), "btn_add_step");
    btn_up = named(new QPushButton(QStringLiteral("↑")), "btn_up");
    btn_down = named(new QPushButton(QStringLiteral("↓")), "btn_down");
    btn_del_step = named(new QPushButton(QStringLiteral("Удалить шаг")), "btn_del_step");
    // One arrow needs no more than a square; the style's least button width would widen the row
    // beyond the pane.
    for (QPushButton* arrow : {btn_up, btn_down}) arrow->setFixedWidth(arrow->sizeHint().height());
    row->addWidget(btn_add_step);
    row->addStretch();
    row->addWidget(btn_up);
    row->addWidget(btn_down);
    row->addWidget(btn_del_step);
    pane->addLayout(row);

    // What itemSelectionChanged is to a QTableWidget.
    connect(steps_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StepTablePane::selection_changed);
    connect(btn_up, &QPushButton::clicked, this, [this] { emit move_requested(-1); });
    connect(btn_down, &QPushButton::clicked, this, [this] { emit move_requested(+1); });
    connect(btn_del_step, &QPushButton::clicked, this, &StepTablePane::delete_requested);
}

bool StepTablePane::eventFilter(QObject* watched, QEvent* event) {
    // The view would take Ctrl+Tab for a search by the typed text; it moves on as Tab does.
    if (watched == steps_table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            QKeyEvent plain(QEvent::KeyPress, key->key(),
                            key->modifiers() & ~Qt::KeyboardModifiers(Qt::ControlModifier));
            return QCoreApplication::sendEvent(steps_table, &plain);
        }
    }
    return QWidget::eventFilter(watched, event);
}
