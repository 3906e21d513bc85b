/*
 * Fills a form from an existing schedule job or from defaults, keeps a text preview in step with
 * the fields, and turns the fields back into a job. The constructor sets widget values first and
 * connects their signals afterwards; from then on changes lead to _update_preview, directly or
 * through _update_kind_ui. The chosen kind governs which fields are visible, how the next runs are
 * worked out and which schedule value build_job stores. Macros are tracked by the id kept in each
 * list row, not by the name on show.
 */
#include "job_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/scheduler.h"
#include "core/util.h"
#include "dialog_parts.h"
#include "modal.h"

namespace {

const QString kAbsent = QStringLiteral("—");
// The scheduler's dates, in the dialog and the jobs table alike.
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

}  // namespace

JobDialog::JobDialog(Clock& clock, const QList<Macro>& macros,
                     const std::optional<ScheduleJob>& job, const QList<Id>& preselect_macro_ids,
                     QWidget* parent)
    : QDialog(parent), _clock(clock), _job(job) {
    setWindowTitle(QStringLiteral("Задание планировщика"));
    setModal(true);
    resize(560, 600);
    // Russian dates and calendar names whatever the system's locale (Wine's is English).
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    // The clock is read once, so the date and the time below belong to the same moment even around
    // midnight.
    const QDateTime now = _clock.now_local();
    // The field shows minutes only: a job set to 09:05 runs at 09:05:00, not at the seconds of
    // the moment the dialog opened.
    const QDateTime this_minute(now.date(), QTime(now.time().hour(), now.time().minute()));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Название"), this));
    name = new QLineEdit(job ? job->name : QStringLiteral("Задание"), this);
    layout->addWidget(name);
    enabled = new QCheckBox(QStringLiteral("Включено"), this);
    enabled->setChecked(job ? job->enabled : true);
    layout->addWidget(enabled);

    layout->addWidget(new QLabel(QStringLiteral("Тип"), this));
    kind = new QComboBox(this);
    // Each item carries the kind's text form as data. Lookup and reading back go through that
    // data, so the visible wording and the order of items can change freely, except that the first
    // item is what a new job starts with.
    kind->addItem(QStringLiteral("Однократно"), job_kind_text(JobKind::ONCE));
    kind->addItem(QStringLiteral("Каждый день"), job_kind_text(JobKind::DAILY));
    kind->addItem(QStringLiteral("Каждые N минут"), job_kind_text(JobKind::INTERVAL));
    layout->addWidget(kind);

    lbl_run_at = new QLabel(QStringLiteral("Дата и время (для 'Однократно')"), this);
    layout->addWidget(lbl_run_at);
    run_at = new QDateTimeEdit(this);
    run_at->setCalendarPopup(true);
    run_at->setDisplayFormat(kDateTimeFormat);
    // A new job cannot be set in the past; an edited one may keep a moment that has passed.
    if (!job) run_at->setMinimumDateTime(this_minute);
    // At 14:37:52 this sets 14:37:00, equal to the minimum of a new job. For an edited job it
    // remains only if the stored moment is absent or can't be parsed.
    run_at->setDateTime(this_minute);
    layout->addWidget(run_at);

    lbl_daily_time = new QLabel(QStringLiteral("Время (для 'Каждый день')"), this);
    layout->addWidget(lbl_daily_time);
    daily_time = new QTimeEdit(this);
    daily_time->setDisplayFormat(QStringLiteral("HH:mm"));
    daily_time->setTime(QTime(9, 0));
    layout->addWidget(daily_time);

    lbl_interval = new QLabel(QStringLiteral("Интервал минут (для 'Каждые N минут')"), this);
    layout->addWidget(lbl_interval);
    interval = new QSpinBox(this);
    // From one minute to a full day (1440 = 24 * 60). The clamp for a stored interval further down
    // uses the same bounds, so the two must change together.
    interval->setRange(1, 1440);
    interval->setValue(30);
    layout->addWidget(interval);

    lbl_macros =
        new QLabel(QStringLiteral("Последовательность сценариев (множественный выбор)"), this);
    layout->addWidget(lbl_macros);
    list = new QListWidget(this);
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const Macro& macro : macros) {
        auto* item = new QListWidgetItem(shown_name(macro.name), list);
        // The id travels with the row because names needn't be unique; _select_macros and
        // build_job both read it from this role.
        item->setData(Qt::UserRole, macro.id.text());
    }
    layout->addWidget(list);

    auto* selection_row = new QHBoxLayout();
    btn_select_all = new QPushButton(QStringLiteral("Выбрать все"), this);
    btn_clear_sel = new QPushButton(QStringLiteral("Очистить"), this);
    connect(btn_select_all, &QPushButton::clicked, this, &JobDialog::_select_all_macros);
    connect(btn_clear_sel, &QPushButton::clicked, this, &JobDialog::_clear_macro_selection);
    selection_row->addWidget(btn_select_all);
    selection_row->addWidget(btn_clear_sel);
    selection_row->addStretch();
    layout->addLayout(selection_row);

    preview = new QLabel(this);
    preview->setWordWrap(true);
    preview->setStyleSheet(QStringLiteral("color: #666;"));
    layout->addWidget(preview);

    // "Сохранить" takes Enter: otherwise the first button after the name field, "Выбрать все",
    // would.
    layout->addLayout(accept_cancel_row(this, QStringLiteral("Сохранить"), btn_save, btn_cancel));

    if (job) {
        const int kind_index = kind->findData(job_kind_text(job->kind));
        // findData gives -1 for a kind that isn't in the box, and the first item then stays
        // chosen.
        if (kind_index >= 0) kind->setCurrentIndex(kind_index);
        if (const std::optional<QDateTime> moment = parse_iso(job->run_at_iso))
            run_at->setDateTime(*moment);
        if (const std::optional<QTime> time = _parse_hhmm(job->daily_time_hhmm))
            daily_time->setTime(*time);
        // An absent or zero interval keeps the default of 30. Others are clamped while still 64
        // bits wide, so a huge number can't wrap when cast to int: 5000 becomes 1440 and -5
        // becomes 1.
        if (job->interval_minutes && *job->interval_minutes != 0)
            interval->setValue(
                static_cast<int>(std::clamp<qint64>(*job->interval_minutes, 1, 1440)));
        _select_macros(job->macro_ids);
    } else if (!preselect_macro_ids.isEmpty()) {
        _select_macros(preselect_macro_ids);
    }

    // Connected only now, so that filling the fields triggers nothing.
    connect(kind, &QComboBox::currentIndexChanged, this, &JobDialog::_update_kind_ui);
    connect(enabled, &QCheckBox::toggled, this, &JobDialog::_update_preview);
    connect(run_at, &QDateTimeEdit::dateTimeChanged, this, &JobDialog::_update_preview);
    connect(daily_time, &QTimeEdit::timeChanged, this, &JobDialog::_update_preview);
    connect(interval, &QSpinBox::valueChanged, this, &JobDialog::_update_preview);
    connect(list, &QListWidget::itemSelectionChanged, this, &JobDialog::_update_preview);
    connect(name, &QLineEdit::textChanged, this, &JobDialog::_update_preview);

    // Called by hand because the kind was set before its signal was connected; without this call
    // all three groups of fields would be visible at first.
    _update_kind_ui();
    _update_preview();
}

void JobDialog::_select_macros(const QList<Id>& macro_ids) {
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // Only adds to the selection and leaves other rows as they are. An id with no matching row
        // is passed over.
        if (macro_ids.contains(Id(item->data(Qt::UserRole).toString()))) item->setSelected(true);
    }
}

JobKind JobDialog::_current_kind() const {
    // Falls back to a single run if the item's data doesn't name a kind, so callers always get a
    // usable value.
    return job_kind_from_text(kind->currentData().toString()).value_or(JobKind::ONCE);
}

// Hiding a field doesn't clear it: a user who switches from daily to interval and back finds the
// time still there. The preview and build_job look at the current kind, so hidden values have no
// effect.
void JobDialog::_update_kind_ui() {
    const JobKind current = _current_kind();
    lbl_run_at->setVisible(current == JobKind::ONCE);
    run_at->setVisible(current == JobKind::ONCE);
    lbl_daily_time->setVisible(current == JobKind::DAILY);
    daily_time->setVisible(current == JobKind::DAILY);
    lbl_interval->setVisible(current == JobKind::INTERVAL);
    interval->setVisible(current == JobKind::INTERVAL);
    _update_preview();
}

void JobDialog::_select_all_macros() {
    for (int row = 0; row < list->count(); ++row) list->item(row)->setSelected(true);
}

void JobDialog::_clear_macro_selection() {
    for (int row = 0; row < list->count(); ++row) list->item(row)->setSelected(false);
}

std::optional<QTime> JobDialog::_parse_hhmm(const std::optional<QString>& text) {
    // The leading :: reaches the free function. Without it, the member of the same name would hide
    // that function and the call would refer to itself.
    const std::optional<std::pair<int, int>> hhmm = ::_parse_hhmm(text);
    if (!hhmm) return std::nullopt;
    return QTime(hhmm->first, hhmm->second);
}

QString JobDialog::_fmt_dt(const QDateTime& dt) {
    return dt.toString(kDateTimeFormat);
}

std::pair<QString, QString> JobDialog::_next_runs() const {
    // A disabled job shows dashes whatever its other fields hold.
    if (!enabled->isChecked()) return {kAbsent, kAbsent};
    const QDateTime now = _clock.now_local();
    switch (_current_kind()) {
        case JobKind::ONCE: {
            const QDateTime dt = run_at->dateTime();
            // An equal moment counts as overdue too. Since the field works in whole minutes, a job
            // set to 09:05 is already marked so at 09:05:30.
            if (dt <= now) return {_fmt_dt(dt) + QStringLiteral(" (просрочено)"), kAbsent};
            return {_fmt_dt(dt), kAbsent};
        }
        case JobKind::DAILY: {
            const QTime time = daily_time->time();
            const QDateTime target = _next_daily_run(now, time.hour(), time.minute());
            // The second run is the same clock time on the next calendar day, not a fixed 24 hours
            // later, which can differ where clocks change.
            return {_fmt_dt(target), _fmt_dt(target.addDays(1))};
        }
        case JobKind::INTERVAL: {
            const int n = interval->value();
            // Counted from now, not from any earlier run of the job: with 30 minutes at 10:00 the
            // preview shows 10:30 and 11:00.
            return {_fmt_dt(add_minutes(now, n)), _fmt_dt(add_minutes(now, 2 * qint64(n)))};
        }
    }
    return {kAbsent, kAbsent};
}

void JobDialog::_update_preview() {
    // The current time is read afresh on each call, but only a field change leads here, so the
    // shown times don't move while the dialog sits idle.
    const auto [n1, n2] = _next_runs();
    preview->setText(QStringLiteral("Тип: %1. Выбрано сценариев: %2.\nБлижайший запуск: %3.\n"
                                    "Следующий запуск: %4.")
                         .arg(kind->currentText())
                         .arg(list->selectedItems().size())
                         .arg(n1, n2));
}

void JobDialog::accept() {
    // Stops before QDialog::accept(), so exec() doesn't return and the entered fields are kept.
    if (list->selectedItems().isEmpty()) {
        modal::warning(this, QStringLiteral("Планировщик"),
                       QStringLiteral("Выберите хотя бы один сценарий для запуска."));
        return;
    }
    QDialog::accept();
}

ScheduleJob JobDialog::build_job(const Id& existing_id) const {
    ScheduleJob job;
    if (!existing_id.empty())
        job.id = existing_id;
    else if (_job)
        job.id = _job->id;
    // A name of nothing but spaces counts as empty and gets the same default as a new job.
    const QString trimmed = name->text().trimmed();
    job.name = trimmed.isEmpty() ? QStringLiteral("Задание") : trimmed;
    job.enabled = enabled->isChecked();
    job.kind = _current_kind();
    for (const QListWidgetItem* item : list->selectedItems())
        job.macro_ids.append(Id(item->data(Qt::UserRole).toString()));
    // Only the chosen kind's value is written; the other two stay as a default-constructed job has
    // them, even if their hidden fields were edited.
    switch (job.kind) {
        case JobKind::ONCE:
            job.run_at_iso = iso(run_at->dateTime());
            break;
        case JobKind::DAILY:
            // Zero-padded to two digits each, so five past nine is stored as "09:05".
            job.daily_time_hhmm = daily_time->time().toString(QStringLiteral("HH:mm"));
            break;
        case JobKind::INTERVAL:
            job.interval_minutes = interval->value();
            break;
    }
    return job;
}
