#include "step_table_pane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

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
    QHeaderView* header = steps_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The pane is narrow at the window's default size: captions and step types wrap at their
    // spaces rather than being cut, so a column needs only its longest word.
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    header->setTextElideMode(Qt::ElideNone);
    QStyle* style = steps_table->style();
    const QFontMetrics header_metrics(header->font());
    const int header_margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    header->setMinimumHeight(2 * header_metrics.height() + 2 * header_margin);
    // A caption's own width less what its words beyond the longest one take.
    const auto caption_width = [&](int column) {
        const QString text = model->headerData(column, Qt::Horizontal).toString();
        return header->sectionSizeHint(column) - header_metrics.size(0, text).width() +
               longest_word_width(header_metrics, text);
    };
    int widths[5];
    for (int column = 0; column < 5; ++column) widths[column] = caption_width(column);
    QStringList types;
    for (const StepType type : all_step_types()) types << step_type_ru(type);
    // A cell's text keeps the style's margin on each side, and the grid line takes a pixel.
    const int cell_margin =
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, steps_table) + 1) + 1;
    widths[1] = std::max(
        widths[1], longest_word_width(steps_table->fontMetrics(), types.join(' ')) + cell_margin);
    // Beside the columns: the frame, the row numbers (bold where the row is selected, with a
    // caption's padding) and the vertical scroll bar of a long macro.
    QFont bold = header->font();
    bold.setBold(true);
    const int padding =
        header->sectionSizeHint(4) -
        header_metrics.size(0, model->headerData(4, Qt::Horizontal).toString()).width();
    const int beside = 2 * steps_table->frameWidth() + padding +
                       QFontMetrics(bold).size(0, QStringLiteral("9")).width() +
                       style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, steps_table);
    // The description takes what the pane at its least width leaves; the pane grows where the
    // other columns leave the description less than its caption.
    const int margins = pane->contentsMargins().left() + pane->contentsMargins().right();
    const int others = widths[0] + widths[1] + widths[3] + widths[4];
    setMinimumWidth(std::max(minimumWidth(), margins + beside + others + widths[2]));
    widths[2] = minimumWidth() - margins - beside - others;
    for (int column = 0; column < 5; ++column) steps_table->setColumnWidth(column, widths[column]);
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
