#pragma once

// The schedule engine and the date-time rules that the job dialog and the jobs table share with it.
// Every date-time here is a local wall-clock value with no zone or offset.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

#include "model.h"

class AppStorage;
class Clock;
class QTimer;

// An ISO 8601 local date-time: the program's own YYYY-MM-DDTHH:MM:SS, the same with a fraction of
// a second (kept to the millisecond), with a blank for the T or without seconds, or a date alone
// (its midnight). Absent, empty or unreadable text, and any text with a UTC designator or an
// offset, gives nothing. The result is in local time.
std::optional<QDateTime> parse_iso(const std::optional<QString>& text);
// YYYY-MM-DDTHH:MM:SS; the fraction of a second is cut off.
QString iso(const QDateTime& dt);
// "H:M" with whole decimal fields (blanks and a sign allowed), hour 0..23, minute 0..59.
std::optional<std::pair<int, int>> _parse_hhmm(const std::optional<QString>& text);
// The first moment strictly after `now` at hh:mm:00 (today or tomorrow).
QDateTime _next_daily_run(const QDateTime& now, int hh, int mm);
// Calendar arithmetic on the wall-clock value: no correction for daylight-saving changes.
QDateTime add_minutes(const QDateTime& dt, qint64 minutes);

// Decides once a second which jobs are due, records the run in the job and emits `due`.
class Scheduler : public QObject {
    Q_OBJECT

public:
    Scheduler(AppStorage& storage, Clock& clock, QObject* parent = nullptr);

    AppStorage& storage;

    void start();
    void stop();
    bool is_running() const;

    // The timer's slot; public so that tests can tick at any virtual moment.
    void _tick();

signals:
    // Emitted on the GUI thread after the job's own fields were updated; the job is a copy.
    void due(const ScheduleJob& job);

private:
    Clock& _clock;
    QTimer* _timer;
};
