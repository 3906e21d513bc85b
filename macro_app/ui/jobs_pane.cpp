#include "jobs_pane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "pane_util.h"

JobsPane::JobsPane(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* page = pane_column(this, 6);

    jobs_table = named(new QTableWidget(0, 7), "jobs_table");
    jobs_table->setHorizontalHeaderLabels(
        {QStringLiteral("Вкл"), QStringLiteral("Название"), QStringLiteral("Тип"),
         QStringLiteral("Параметры"), QStringLiteral("Ближайший запуск"),
         QStringLiteral("Следующий запуск"), QStringLiteral("Сценарии")});
    jobs_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Columns start wide enough for their captions, so that none is cut; the user drags from there.
    QHeaderView* header = jobs_table->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c,
                              std::max(header->defaultSectionSize(), header->sectionSizeHint(c)));
    header->setStretchLastSection(true);
    jobs_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobs_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
