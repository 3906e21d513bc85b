#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <algorithm>

#include "core/clock.h"
#include "core/scheduler.h"
#include "core/storage.h"
#include "core/util.h"
#include "job_dialog.h"
#include "jobs_pane.h"
#include "main_window.h"
#include "modal.h"

namespace {

const QString kAbsent = QStringLiteral("—");

Id item_job_id(const QTableWidgetItem* item) {
    return Id(item->data(Qt::UserRole).toString());
}

const ScheduleJob* find_job(const QList<ScheduleJob>& jobs, const Id& job_id) {
    for (const ScheduleJob& job : jobs)
        if (job.id == job_id) return &job;
    return nullptr;
}

}  // namespace

void MainWindow::_reload_jobs_table() {
    _jobs_pane->jobs_table->setRowCount(0);
    const QDateTime now = clock.now_local();
    for (const ScheduleJob& job : storage.jobs) {
        const auto [next1, next2] = _job_next_runs_text(job, now);
        const QStringList cells = {job.enabled ? QStringLiteral("Да") : QStringLiteral("Нет"),
                                   shown_name(job.name),
                                   _job_kind_ru(job.kind),
                                   _job_params_text(job),
                                   next1,
                                   next2,
                                   _job_macros_text(job)};
        const int row = _jobs_pane->jobs_table->rowCount();
        _jobs_pane->jobs_table->insertRow(row);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::UserRole, job.id.text());
            _jobs_pane->jobs_table->setItem(row, column, item);
        }
    }
    _jobs_pane->fit_to_rows();
}

void MainWindow::_refresh_jobs_table_runtime() {
    if (!tabs || tabs->currentIndex() != _tab_sched_idx) return;
    const QList<QTableWidgetItem*> selected = _jobs_pane->jobs_table->selectedItems();
    const Id keep = selected.isEmpty() ? Id() : item_job_id(selected.first());
    // Selecting the row again scrolls to its first cell: the user keeps reading where they were.
    QScrollBar* bars[] = {_jobs_pane->jobs_table->horizontalScrollBar(),
                          _jobs_pane->jobs_table->verticalScrollBar()};
    const int at[] = {bars[0]->value(), bars[1]->value()};
    _reload_jobs_table();
    if (!keep.empty()) _select_job_by_id(keep);
    for (int i = 0; i < 2; ++i) bars[i]->setValue(at[i]);
}

void MainWindow::_select_job_by_id(const Id& job_id) {
    for (int row = 0; row < _jobs_pane->jobs_table->rowCount(); ++row) {
        const QTableWidgetItem* item = _jobs_pane->jobs_table->item(row, 0);
        if (item && item_job_id(item) == job_id) {
            // Not selectRow: with Ctrl held it would add to the selection instead of replacing it.
            _jobs_pane->jobs_table->selectionModel()->setCurrentIndex(
                _jobs_pane->jobs_table->model()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
}

void MainWindow::_show_job(const Id& job_id) {
    tabs->setCurrentIndex(_tab_sched_idx);
    _reload_jobs_table();
    _select_job_by_id(job_id);
}

void MainWindow::_on_job_table_double_clicked(QTableWidgetItem* item) {
    if (!item || item->column() != 0) return;
    const ScheduleJob* job = find_job(storage.jobs, item_job_id(item));
    if (!job) return;
    ScheduleJob toggled = *job;
    toggled.enabled = !toggled.enabled;
    const QString verb =
        toggled.enabled ? QStringLiteral("Включить задание") : QStringLiteral("Выключить задание");
    _change_job(toggled.id, toggled, QStringLiteral("%1 «%2»").arg(verb, shown_name(toggled.name)));
    _select_job_by_id(toggled.id);
}

void MainWindow::_job_add() {
    QList<Id> preselect;
    if (!_current_macro_id.empty()) preselect.append(_current_macro_id);
    JobDialog dialog(clock, storage.macros, std::nullopt, preselect, this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    const ScheduleJob job = dialog.build_job();
    _change_job(job.id, job, QStringLiteral("Добавить задание «%1»").arg(shown_name(job.name)));
}

void MainWindow::_job_edit() {
    const QList<QTableWidgetItem*> selected = _jobs_pane->jobs_table->selectedItems();
    if (selected.isEmpty()) return;
    const Id job_id = item_job_id(selected.first());
    const ScheduleJob* job = find_job(storage.jobs, job_id);
    if (!job) return;
    // The engine and the refresh keep running while the dialog is open; it works on a copy.
    JobDialog dialog(clock, storage.macros, *job, {}, this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    // The dialog ran an event loop of its own: the job may have gone meanwhile.
    if (!find_job(storage.jobs, job_id)) return;
    const ScheduleJob edited = dialog.build_job(job_id);
    _change_job(job_id, edited,
                QStringLiteral("Изменить задание «%1»").arg(shown_name(edited.name)));
}

void MainWindow::_job_del() {
    const QList<QTableWidgetItem*> selected = _jobs_pane->jobs_table->selectedItems();
    if (selected.isEmpty()) return;
    const Id job_id = item_job_id(selected.first());
    const ScheduleJob* job = find_job(storage.jobs, job_id);
    if (!job) return;
    const QString name = job->name;
    const QString text = QStringLiteral("Удалить задание '%1'?").arg(shown_name(name));
    if (modal::question(this, QStringLiteral("Удалить"), text) != QMessageBox::Yes) return;
    if (find_job(storage.jobs, job_id))
        _change_job(job_id, std::nullopt,
                    QStringLiteral("Удалить задание «%1»").arg(shown_name(name)));
}

QString MainWindow::_fmt_dt(const QDateTime& dt) {
    return JobDialog::_fmt_dt(dt);
}

QString MainWindow::_job_kind_ru(JobKind kind) {
    switch (kind) {
        case JobKind::ONCE:
            return QStringLiteral("Однократно");
        case JobKind::DAILY:
            return QStringLiteral("Каждый день");
        case JobKind::INTERVAL:
            return QStringLiteral("Интервал");
    }
    return QStringLiteral("Однократно");
}

QString MainWindow::_job_params_text(const ScheduleJob& job) {
    switch (job.kind) {
        case JobKind::ONCE: {
            if (job.run_at_iso.value_or(QString()).isEmpty()) return kAbsent;
            // The moment as the next-run columns show it, which wraps between the date and the
            // time in a narrow column; a text that does not read is shown as stored.
            const std::optional<QDateTime> run_at = parse_iso(job.run_at_iso);
            return run_at ? _fmt_dt(*run_at) : *job.run_at_iso;
        }
        case JobKind::DAILY:
            return job.daily_time_hhmm.value_or(QString()).isEmpty() ? kAbsent
                                                                     : *job.daily_time_hhmm;
        case JobKind::INTERVAL: {
            const qint64 n = job.interval_minutes.value_or(0);
            return n > 0 ? QStringLiteral("%1 мин").arg(n) : kAbsent;
        }
    }
    return kAbsent;
}

QString MainWindow::_job_macros_text(const ScheduleJob& job) const {
    QStringList parts;
    for (const Id& macro_id : job.macro_ids) {
        const Macro* macro = storage.find_macro(macro_id);
        parts.append(macro ? shown_name(macro->name) : u'[' + macro_id.text().left(6) + u']');
    }
    return parts.join(QStringLiteral(" → "));
}

std::pair<QString, QString> MainWindow::_job_next_runs_text(const ScheduleJob& job,
                                                            const QDateTime& now) const {
    if (!job.enabled) return {kAbsent, kAbsent};
    switch (job.kind) {
        case JobKind::ONCE: {
            const std::optional<QDateTime> run_at = parse_iso(job.run_at_iso);
            if (!run_at) return {kAbsent, kAbsent};
            if (*run_at <= now)
                return {_fmt_dt(*run_at) + QStringLiteral(" (просрочено)"), kAbsent};
            return {_fmt_dt(*run_at), kAbsent};
        }
        case JobKind::DAILY: {
            const std::optional<std::pair<int, int>> hhmm = _parse_hhmm(job.daily_time_hhmm);
            if (!hhmm) return {kAbsent, kAbsent};
            const QDateTime target = _next_daily_run(now, hhmm->first, hhmm->second);
            return {_fmt_dt(target), _fmt_dt(target.addDays(1))};
        }
        case JobKind::INTERVAL: {
            const qint64 n = job.interval_minutes.value_or(0);
            if (n <= 0) return {kAbsent, kAbsent};
            std::optional<QDateTime> next = parse_iso(job.next_run_iso);
            if (!next || *next <= now) next = add_minutes(now, n);
            return {_fmt_dt(*next), _fmt_dt(add_minutes(*next, n))};
        }
    }
    return {kAbsent, kAbsent};
}
