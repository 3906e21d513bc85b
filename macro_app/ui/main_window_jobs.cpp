/*
 * Shows the scheduled jobs and turns the user's requests on them into session edits. Adding,
 * editing, switching and deleting all go through `session.change_job` with a text naming the
 * action, and none of them writes to the stored list directly. Jobs are looked up by id, and again
 * after a dialog, because its event loop lets the list change.
 */
#include <QTabWidget>

#include "app/app_session.h"
#include "core/clock.h"
#include "core/storage.h"
#include "core/util.h"
#include "job_dialog.h"
#include "jobs_pane.h"
#include "main_window.h"
#include "modal.h"

namespace {

// The result points into the list and holds only until the list changes; null when the id is not
// there.
const ScheduleJob* find_job(const QList<ScheduleJob>& jobs, const Id& job_id) {
    for (const ScheduleJob& job : jobs)
        if (job.id == job_id) return &job;
    return nullptr;
}

}  // namespace

void MainWindow::_reload_jobs_table() {
    _jobs_pane->show_jobs(session.storage.jobs, session.storage.macros, session.clock.now_local());
}

void MainWindow::_refresh_jobs_table_runtime() {
    // Nothing is redrawn while another tab is in front.
    if (!tabs || tabs->currentIndex() != _tab_sched_idx) return;
    _jobs_pane->refresh_jobs(session.storage.jobs, session.storage.macros,
                             session.clock.now_local());
}

void MainWindow::_show_job(const Id& job_id) {
    tabs->setCurrentIndex(_tab_sched_idx);
    // The rows are rebuilt before the selection, so that a job just added can be found among them.
    _reload_jobs_table();
    _jobs_pane->select_job(job_id);
}

void MainWindow::_toggle_job(const Id& job_id) {
    const ScheduleJob* job = find_job(session.storage.jobs, job_id);
    if (!job) return;
    // The change is made on a copy, and the verb follows the new state: a job that was on becomes
    // off and is named «Выключить».
    ScheduleJob toggled = *job;
    toggled.enabled = !toggled.enabled;
    const QString verb =
        toggled.enabled ? QStringLiteral("Включить задание") : QStringLiteral("Выключить задание");
    session.change_job(toggled.id, toggled,
                       QStringLiteral("%1 «%2»").arg(verb, shown_name(toggled.name)));
    _jobs_pane->select_job(toggled.id);
}

void MainWindow::_job_add() {
    QList<Id> preselect;
    // The current macro, if there is one, is offered as the new job's first choice.
    if (!session.current_macro_id().empty()) preselect.append(session.current_macro_id());
    JobDialog dialog(session.clock, session.storage.macros, std::nullopt, preselect, this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    const ScheduleJob job = dialog.build_job();
    session.change_job(job.id, job,
                       QStringLiteral("Добавить задание «%1»").arg(shown_name(job.name)));
}

void MainWindow::_job_edit(const Id& job_id) {
    const ScheduleJob* job = find_job(session.storage.jobs, job_id);
    if (!job) return;
    // The engine and the refresh keep running while the dialog is open; it works on a copy.
    JobDialog dialog(session.clock, session.storage.macros, *job, {}, this);
    if (modal::exec(dialog) != QDialog::Accepted) return;
    // The dialog ran an event loop of its own: the job may have gone meanwhile.
    if (!find_job(session.storage.jobs, job_id)) return;
    const ScheduleJob edited = dialog.build_job(job_id);
    session.change_job(job_id, edited,
                       QStringLiteral("Изменить задание «%1»").arg(shown_name(edited.name)));
}

void MainWindow::_job_del(const Id& job_id) {
    const ScheduleJob* job = find_job(session.storage.jobs, job_id);
    if (!job) return;
    // The name is copied before the question, since `job` may dangle once the box has run its
    // event loop.
    const QString name = job->name;
    const QString text = QStringLiteral("Удалить задание '%1'?").arg(shown_name(name));
    if (modal::question(this, QStringLiteral("Удалить"), text) != QMessageBox::Yes) return;
    // Looked up again so that a job already gone is not deleted twice; `std::nullopt` in place of
    // a job means removal.
    if (find_job(session.storage.jobs, job_id))
        session.change_job(job_id, std::nullopt,
                           QStringLiteral("Удалить задание «%1»").arg(shown_name(name)));
}
