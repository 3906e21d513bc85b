#pragma once

#include <QWidget>
#include <functional>

#include "core/model.h"

class ColumnFit;
class QDateTime;
class QTableWidget;

// The «Планировщик» tab: the jobs table and its buttons. It shows the jobs it is given; what the
// user asks for comes back as signals naming the job, which the window carries out.
class JobsPane : public QWidget {
    Q_OBJECT

public:
    explicit JobsPane(QWidget* parent = nullptr);

    // Shows the jobs, a row each, with their macros' names from `macros` and their next runs as
    // of `now`; nothing is selected afterwards. The columns take the widths their texts need, and
    // the rows the height of their wrapped texts.
    void show_jobs(const QList<ScheduleJob>& jobs, const QList<Macro>& macros,
                   const QDateTime& now);
    // The same for the passing of time: the first selected job stays selected, and the table
    // stays scrolled where the user left it.
    void refresh_jobs(const QList<ScheduleJob>& jobs, const QList<Macro>& macros,
                      const QDateTime& now);
    // Makes the job's row the selection, if it is there.
    void select_job(const Id& job_id);
    // What `measure` reads with the table held for a moment at the width that shows every column
    // whole, its frame included. A vertical scroll bar, when so many jobs come, takes its width
    // from the last column, which stretches.
    int measure_at_fitted_width(const std::function<int()>& measure);

signals:
    void add_requested();
    // For the first selected job, when one is selected.
    void edit_requested(const Id& job_id);
    void delete_requested(const Id& job_id);
    // A double click on the job's «Вкл» cell.
    void toggle_requested(const Id& job_id);

private:
    // The job of the first selected row (empty: none).
    Id _selected_job() const;
    int _fitted_width() const;
    QList<int> _widths(int room) const;

    QTableWidget* _jobs_table = nullptr;
    ColumnFit* _fit = nullptr;
};
