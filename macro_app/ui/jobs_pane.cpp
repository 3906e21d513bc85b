/*
 * Fills a seven-column table with scheduled jobs and turns clicks into signals that name a job.
 * Free functions turn a job into cell texts, and each cell keeps its job's id under Qt::UserRole,
 * which is how a selection or a double click finds the way back from a row to its job. A refresh
 * is a full rebuild, so the selection and the scroll position are saved before it and put back
 * after. Column widths are worked out in one place, both for fitting the table on screen and for
 * telling the window how wide it would like to be.
 */
#include "jobs_pane.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "column_fit.h"
#include "core/scheduler.h"
#include "core/util.h"
#include "job_dialog.h"
#include "pane_util.h"

namespace {

// Shown for a value that is missing or does not apply, such as the run after a one-time job's.
const QString kAbsent = QStringLiteral("—");

// Works for any cell of a row, since show_jobs stores the id in all of them; the item must not be
// null.
Id item_job_id(const QTableWidgetItem* item) {
    return Id(item->data(Qt::UserRole).toString());
}

QString fmt_dt(const QDateTime& dt) {
    return JobDialog::_fmt_dt(dt);
}

QString job_kind_ru(JobKind kind) {
    switch (kind) {
        case JobKind::ONCE:
            return QStringLiteral("Однократно");
        case JobKind::DAILY:
            return QStringLiteral("Каждый день");
        case JobKind::INTERVAL:
            return QStringLiteral("Интервал");
    }
    // Reached by a value outside the enumerators, which then reads as a one-time job.
    return QStringLiteral("Однократно");
}

QString job_params_text(const ScheduleJob& job) {
    switch (job.kind) {
        case JobKind::ONCE: {
            // A missing and an empty text count the same here, so the dereference below is reached
            // only with a text present.
            if (job.run_at_iso.value_or(QString()).isEmpty()) return kAbsent;
            // The moment as the next-run columns show it, which wraps between the date and the
            // time in a narrow column; a text that does not read is shown as stored.
            const std::optional<QDateTime> run_at = parse_iso(job.run_at_iso);
            return run_at ? fmt_dt(*run_at) : *job.run_at_iso;
        }
        // The time is shown as stored, without parsing: a text that _parse_hhmm rejects still
        // appears here, while both next-run columns show the dash.
        case JobKind::DAILY:
            return job.daily_time_hhmm.value_or(QString()).isEmpty() ? kAbsent
                                                                     : *job.daily_time_hhmm;
        case JobKind::INTERVAL: {
            // A missing interval counts as 0, so missing, zero and negative all give the dash; 15
            // gives "15 мин".
            const qint64 n = job.interval_minutes.value_or(0);
            return n > 0 ? QStringLiteral("%1 мин").arg(n) : kAbsent;
        }
    }
    return kAbsent;
}

// Keeps the job's own order and its repeats. An id with no macro in the list is shown by its first
// six characters in brackets, so a job of one known macro and the unknown id 12345678 reads as the
// name, an arrow and [123456]. A job without macros gives an empty text.
QString job_macros_text(const ScheduleJob& job, const QList<Macro>& macros) {
    QStringList parts;
    for (const Id& macro_id : job.macro_ids) {
        const auto macro = std::find_if(macros.begin(), macros.end(),
                                        [&](const Macro& m) { return m.id == macro_id; });
        parts.append(macro != macros.end() ? shown_name(macro->name)
                                           : u'[' + macro_id.text().left(6) + u']');
    }
    return parts.join(QStringLiteral(" → "));
}

// Returns the nearest run and the one after it, both reckoned from the `now` passed in and not
// from the clock, so the rows of one fill agree on the moment. A disabled job has neither,
// whatever its fields hold.
std::pair<QString, QString> job_next_runs_text(const ScheduleJob& job, const QDateTime& now) {
    if (!job.enabled) return {kAbsent, kAbsent};
    switch (job.kind) {
        case JobKind::ONCE: {
            const std::optional<QDateTime> run_at = parse_iso(job.run_at_iso);
            if (!run_at) return {kAbsent, kAbsent};
            // A time equal to `now` already counts as overdue.
            if (*run_at <= now) return {fmt_dt(*run_at) + QStringLiteral(" (просрочено)"), kAbsent};
            return {fmt_dt(*run_at), kAbsent};
        }
        case JobKind::DAILY: {
            const std::optional<std::pair<int, int>> hhmm = _parse_hhmm(job.daily_time_hhmm);
            if (!hhmm) return {kAbsent, kAbsent};
            const QDateTime target = _next_daily_run(now, hhmm->first, hhmm->second);
            // A day is added rather than 24 hours, which keeps the clock time of a local date
            // across a daylight saving change.
            return {fmt_dt(target), fmt_dt(target.addDays(1))};
        }
        case JobKind::INTERVAL: {
            const qint64 n = job.interval_minutes.value_or(0);
            if (n <= 0) return {kAbsent, kAbsent};
            std::optional<QDateTime> next = parse_iso(job.next_run_iso);
            // The stored run counts only while it lies ahead; otherwise the interval starts from
            // `now`. With 15 minutes at 12:00, a stored 12:05 gives 12:05 and 12:20, while a
            // stored 11:50 gives 12:15 and 12:30.
            if (!next || *next <= now) next = add_minutes(now, n);
            return {fmt_dt(*next), fmt_dt(add_minutes(*next, n))};
        }
    }
    return {kAbsent, kAbsent};
}

}  // namespace

JobsPane::JobsPane(QWidget* parent) : QWidget(parent) {
    // Margins of 4 rather than 6 at the sides: the seven captions then fit the table at the
    // window's default width, which widens only for the jobs' own texts.
    QVBoxLayout* page = pane_column(this, 6);
    page->setContentsMargins(4, 6, 4, 6);

    _jobs_table = named(new QTableWidget(0, 7), "jobs_table");
    // The order is tied to the code below: show_jobs lists its cells in the same order, a double
    // click toggles in column 0, and _widths gives spare room to column 1.
    _jobs_table->setHorizontalHeaderLabels(
        {QStringLiteral("Вкл"), QStringLiteral("Название"), QStringLiteral("Тип"),
         QStringLiteral("Параметры"), QStringLiteral("Ближайший запуск"),
         QStringLiteral("Следующий запуск"), QStringLiteral("Сценарии")});
    QHeaderView* header = _jobs_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    _jobs_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _jobs_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tab is narrow at the window's default size: captions and cells wrap at their spaces, so
    // that a column needs only its longest word, and a row is as high as its texts. Jobs are never
    // told by number, and a selected row is shown by its colour: no row numbers, no bold captions.
    ColumnFit::wrap_captions(header);
    header->setHighlightSections(false);
    _jobs_table->verticalHeader()->hide();
    _jobs_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _jobs_table->setWordWrap(true);
    // The callback measures the rows present when it runs, so every change of rows needs a refit.
    // The one below sees an empty table and fits the captions alone.
    _fit = new ColumnFit(_jobs_table, [this](int room) { return _widths(room); });
    _fit->refit();
    page->addWidget(_jobs_table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    auto* btn_job_add = named(new QPushButton(QStringLiteral("Добавить")), "btn_job_add");
    auto* btn_job_edit = named(new QPushButton(QStringLiteral("Изменить")), "btn_job_edit");
    auto* btn_job_del = named(new QPushButton(QStringLiteral("Удалить")), "btn_job_del");
    buttons->addWidget(btn_job_add);
    buttons->addWidget(btn_job_edit);
    buttons->addWidget(btn_job_del);
    buttons->addStretch();
    page->addLayout(buttons);

    connect(btn_job_add, &QPushButton::clicked, this, &JobsPane::add_requested);
    // Edit and delete act on the first selected job; with none selected they do nothing.
    connect(btn_job_edit, &QPushButton::clicked, this, [this] {
        if (const Id job_id = _selected_job(); !job_id.empty()) emit edit_requested(job_id);
    });
    connect(btn_job_del, &QPushButton::clicked, this, [this] {
        if (const Id job_id = _selected_job(); !job_id.empty()) emit delete_requested(job_id);
    });
    connect(_jobs_table, &QTableWidget::itemDoubleClicked, this, [this](QTableWidgetItem* item) {
        // The cell's text stays as it is here; the new state appears when the table is next
        // filled.
        if (item && item->column() == 0) emit toggle_requested(item_job_id(item));
    });
}

void JobsPane::show_jobs(const QList<ScheduleJob>& jobs, const QList<Macro>& macros,
                         const QDateTime& now) {
    // Deletes the old items and with them the selection, so whoever wants to keep the selection
    // must read it before this call.
    _jobs_table->setRowCount(0);
    for (const ScheduleJob& job : jobs) {
        const auto [next1, next2] = job_next_runs_text(job, now);
        const QStringList cells = {job.enabled ? QStringLiteral("Да") : QStringLiteral("Нет"),
                                   shown_name(job.name),
                                   job_kind_ru(job.kind),
                                   job_params_text(job),
                                   next1,
                                   next2,
                                   job_macros_text(job, macros)};
        const int row = _jobs_table->rowCount();
        _jobs_table->insertRow(row);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::UserRole, job.id.text());
            // The table takes ownership of the item.
            _jobs_table->setItem(row, column, item);
        }
    }
    // Has to follow the last row, because the widths are measured from the cells' texts.
    _fit->refit();
}

void JobsPane::refresh_jobs(const QList<ScheduleJob>& jobs, const QList<Macro>& macros,
                            const QDateTime& now) {
    // Read before show_jobs, which empties the table. If the job is gone by then, select_job finds
    // no row and nothing is selected.
    const Id keep = _selected_job();
    // Selecting the row again scrolls to its first cell: the user keeps reading where they were.
    QScrollBar* bars[] = {_jobs_table->horizontalScrollBar(), _jobs_table->verticalScrollBar()};
    const int at[] = {bars[0]->value(), bars[1]->value()};
    show_jobs(jobs, macros, now);
    if (!keep.empty()) select_job(keep);
    // Comes last, since both the rebuild and the reselection can move the bars.
    for (int i = 0; i < 2; ++i) bars[i]->setValue(at[i]);
}

// Stops at the first row with this id; an unknown id leaves the selection as it was.
void JobsPane::select_job(const Id& job_id) {
    for (int row = 0; row < _jobs_table->rowCount(); ++row) {
        const QTableWidgetItem* item = _jobs_table->item(row, 0);
        if (item && item_job_id(item) == job_id) {
            // Not selectRow: with Ctrl held it would add to the selection instead of replacing it.
            _jobs_table->selectionModel()->setCurrentIndex(
                _jobs_table->model()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
}

// Rows are selected whole, so any selected cell will do. The empty id is what callers test for to
// see that nothing is selected.
Id JobsPane::_selected_job() const {
    const QList<QTableWidgetItem*> selected = _jobs_table->selectedItems();
    return selected.isEmpty() ? Id() : item_job_id(selected.first());
}

// The width is set as a minimum, not by resizing, because the layouts around the table count
// minimums in their size hints even before anything is shown. `measure` should therefore read
// hints, and the old minimum returns as soon as it is done.
int JobsPane::measure_at_fitted_width(const std::function<int()>& measure) {
    const int table_minimum = _jobs_table->minimumWidth();
    _jobs_table->setMinimumWidth(_fitted_width());
    const int measured = measure();
    _jobs_table->setMinimumWidth(table_minimum);
    return measured;
}

// A room of 0 leaves nothing to spare, so these are the bare needs. Columns adding up to 600 with
// a frame of 1 give 602.
int JobsPane::_fitted_width() const {
    const QList<int> widths = _widths(0);
    return std::accumulate(widths.begin(), widths.end(), 0) + 2 * _jobs_table->frameWidth();
}

// Each column gets the larger of its caption's width and its widest cell's; in an empty table the
// captions decide.
QList<int> JobsPane::_widths(int room) const {
    QList<int> widths;
    for (int column = 0; column < _jobs_table->columnCount(); ++column) {
        int width = ColumnFit::caption_width(_jobs_table, column);
        for (int row = 0; row < _jobs_table->rowCount(); ++row)
            if (const QTableWidgetItem* item = _jobs_table->item(row, column))
                width = std::max(width, ColumnFit::cell_width(_jobs_table, item->text()));
        widths.append(width);
    }
    // Room to spare goes to the job's name; the macros' column stretches to the edge anyway.
    const int spare = room - std::accumulate(widths.begin(), widths.end(), 0);
    // With 700 of room and 600 needed, the name gets 50 more and the other 50 is left to the last
    // column. Where room falls short, the widths stay at their needs and may exceed it.
    if (spare > 0) widths[1] += spare / 2;
    return widths;
}
