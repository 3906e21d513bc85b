#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "core/model.h"

class Clock;
class QCheckBox;
class QComboBox;
class QDateTime;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTime;
class QTimeEdit;

// Creates or edits one schedule job, with a preview of its next two runs. It touches no store:
// the caller takes the finished job from build_job after an accepted exec.
class JobDialog : public QDialog {
    Q_OBJECT

public:
    // `job`: the job to edit, or none for a new one; `preselect_macro_ids` is used for a new job
    // only. "Now" comes from `clock`.
    JobDialog(Clock& clock, const QList<Macro>& macros,
              const std::optional<ScheduleJob>& job = std::nullopt,
              const QList<Id>& preselect_macro_ids = {}, QWidget* parent = nullptr);

    // Refuses to close while no macro is selected.
    void accept() override;
    // A fresh job from the fields only: the other kinds' fields and the next run are absent. Its id
    // is `existing_id` when given, else the edited job's, else a new one.
    ScheduleJob build_job(const Id& existing_id = Id()) const;

    // The display date format of the scheduler: dd.MM.yyyy HH:mm.
    static QString _fmt_dt(const QDateTime& dt);

    QLineEdit* name = nullptr;
    QCheckBox* enabled = nullptr;
    QComboBox* kind = nullptr;
    QLabel* lbl_run_at = nullptr;
    QDateTimeEdit* run_at = nullptr;
    QLabel* lbl_daily_time = nullptr;
    QTimeEdit* daily_time = nullptr;
    QLabel* lbl_interval = nullptr;
    QSpinBox* interval = nullptr;
    QLabel* lbl_macros = nullptr;
    QListWidget* list = nullptr;
    QPushButton* btn_select_all = nullptr;
    QPushButton* btn_clear_sel = nullptr;
    QLabel* preview = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;

private:
    void _update_kind_ui();
    void _select_all_macros();
    void _clear_macro_selection();
    static std::optional<QTime> _parse_hhmm(const std::optional<QString>& text);
    std::pair<QString, QString> _next_runs() const;
    void _update_preview();
    void _select_macros(const QList<Id>& macro_ids);
    JobKind _current_kind() const;

    Clock& _clock;
    std::optional<ScheduleJob> _job;
};
