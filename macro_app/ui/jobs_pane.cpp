#include "jobs_pane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "column_fit.h"
#include "pane_util.h"

JobsPane::JobsPane(QWidget* parent) : QWidget(parent) {
    // Margins of 4 rather than 6 at the sides: the seven captions then fit the table at the
    // window's default width, which widens only for the jobs' own texts.
    QVBoxLayout* page = pane_column(this, 6);
    page->setContentsMargins(4, 6, 4, 6);

    jobs_table = named(new QTableWidget(0, 7), "jobs_table");
    jobs_table->setHorizontalHeaderLabels(
        {QStringLiteral("Вкл"), QStringLiteral("Название"), QStringLiteral("Тип"),
         QStringLiteral("Параметры"), QStringLiteral("Ближайший запуск"),
         QStringLiteral("Следующий запуск"), QStringLiteral("Сценарии")});
    QHeaderView* header = jobs_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    jobs_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobs_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tab is narrow at the window's default size: captions and cells wrap at their spaces, so
    // that a column needs only its longest word, and a row is as high as its texts. Jobs are never
    // told by number, and a selected row is shown by its colour: no row numbers, no bold captions.
    ColumnFit::wrap_captions(header);
    header->setHighlightSections(false);
    jobs_table->verticalHeader()->hide();
    jobs_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    jobs_table->setWordWrap(true);
    _fit = new ColumnFit(jobs_table, [this](int room) { return _widths(room); });
    _fit->refit();
    page->addWidget(jobs_table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    btn_job_add = named(new QPushButton(QStringLiteral("Добавить")), "btn_job_add");
    btn_job_edit = named(new QPushButton(QStringLiteral("Изменить")), "btn_job_edit");
    btn_job_del = named(new QPushButton(QStringLiteral("Удалить")), "btn_job_del");
    buttons->addWidget(btn_job_add);
    buttons->addWidget(btn_job_edit);
    buttons->addWidget(btn_job_del);
    buttons->addStretch();
    page->addLayout(buttons);

    connect(btn_job_add, &QPushButton::clicked, this, &JobsPane::add_requested);
    connect(btn_job_edit, &QPushButton::clicked, this, &JobsPane::edit_requested);
    connect(btn_job_del, &QPushButton::clicked, this, &JobsPane::delete_requested);
    connect(jobs_table, &QTableWidget::itemDoubleClicked, this, &JobsPane::job_double_clicked);
}

void JobsPane::fit_to_rows() {
    _fit->refit();
}

int JobsPane::fitted_width() const {
    const QList<int> widths = _widths(0);
    return std::accumulate(widths.begin(), widths.end(), 0) + 2 * jobs_table->frameWidth();
}

QList<int> JobsPane::_widths(int room) const {
    QList<int> widths;
    for (int column = 0; column < jobs_table->columnCount(); ++column) {
        int width = ColumnFit::caption_width(jobs_table, column);
        for (int row = 0; row < jobs_table->rowCount(); ++row)
            if (const QTableWidgetItem* item = jobs_table->item(row, column))
                width = std::max(width, ColumnFit::cell_width(jobs_table, item->text()));
        widths.append(width);
    }
    // Room to spare goes to the job's name; the macros' column stretches to the edge anyway.
    const int spare = room - std::accumulate(widths.begin(), widths.end(), 0);
    if (spare > 0) widths[1] += spare / 2;
    return widths;
}
