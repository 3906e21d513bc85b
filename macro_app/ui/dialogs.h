#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "core/model.h"
#include "core/step_edits.h"

class Clock;
class QCheckBox;
class QComboBox;
class QDateTime;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTime;
class QTimeEdit;

// Asks for a name; "Сохранить" is the default button, so Enter in the field saves.
class RenameDialog : public QDialog {
    Q_OBJECT

public:
    RenameDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    // The entered text without white space at either end.
    QString text() const;

    QLineEdit* edit = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;
};

// Asks for one macro's hotkey in the field the settings tab has for the global ones; an empty
// field takes the hotkey away. "Сохранить" closes it only when `check` takes the text; a check
// that refuses tells the user why (over the dialog it is given), and the dialog stays open with
// the text.
class HotkeyDialog : public QDialog {
    Q_OBJECT

public:
    using Check = std::function<bool(const QString& text, QWidget* over)>;
    HotkeyDialog(const QString& macro_name, const QString& shown, Check check,
                 QWidget* parent = nullptr);

    // The entered text without white space at either end.
    QString text() const;
    void accept() override;

    QComboBox* edit = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;

private:
    Check _check;
};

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

// Asks for a text and the delay between its keys; the caller inserts `steps()` after an accepted
// exec. The preview counts the steps the text gives.
class TextStepsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TextStepsDialog(QWidget* parent = nullptr);

    // A key press and a key release for each character of the text.
    QList<Step> steps() const;

    QPlainTextEdit* text = nullptr;
    QSpinBox* delay = nullptr;
    QLabel* preview = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_insert = nullptr;

private:
    void _update_preview();
};

// Asks how far a mouse move may lie off the straight line and how soon it may follow the
// previous move, showing how many steps would go. With two or more rows selected it offers to
// simplify only those. It touches no macro: after an accepted exec the caller makes `edit` of
// the macro's steps as they are then.
class SimplifyMovesDialog : public QDialog {
    Q_OBJECT

public:
    SimplifyMovesDialog(const QList<Step>& steps, const QList<qsizetype>& selected_rows,
                        QWidget* parent = nullptr);

    // The rows to simplify: the selected ones, or none for the whole macro.
    QList<qsizetype> rows() const;
    // The edit for the given steps with the dialog's values.
    StepsEdit edit(const QList<Step>& steps) const;

    QSpinBox* max_px = nullptr;
    QSpinBox* min_ms = nullptr;
    QCheckBox* only_selected = nullptr;
    QLabel* preview = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_simplify = nullptr;

private:
    void _update_preview();

    QList<Step> _steps;  // shared, not copied; the macro's own list may move meanwhile
    QList<qsizetype> _selected_rows;
};
