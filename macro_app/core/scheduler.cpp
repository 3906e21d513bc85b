#include "scheduler.h"

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include "clock.h"
#include "storage.h"

namespace {

// The engine compares and adds wall-clock values; holding them as UTC keeps daylight-saving
// changes out of the arithmetic (a day is always 24 hours, a minute never skips an hour).
QDateTime wall(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}
QDateTime wall(const QDateTime& local) {
    return wall(local.date(), local.time());
}

// An interval long enough to overflow the date-time range is treated as this many minutes.
constexpr qint64 kMaxIntervalMinutes = 1'000'000'000;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

std::optional<QDateTime> parse_wall(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(*text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        // Digits beyond the millisecond are cut off, like the seconds' fraction on writing.
        const int ms = m.hasCaptured(7) ? m.captured(7).leftJustified(3, u'0').left(3).toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        if (!time.isValid()) return std::nullopt;
    }
    return wall(date, time);
}

// The smallest next + k * period (k >= 1) that lies strictly after now; next is at or before now.
QDateTime first_after(const QDateTime& next, qint64 period_ms, const QDateTime& now) {
    const qint64 behind = next.msecsTo(now);
    return next.addMSecs((behind / period_ms + 1) * period_ms);
}

}  // namespace

std::optional<QDateTime> parse_iso(const std::optional<QString>& text) {
    const std::optional<QDateTime> w = parse_wall(text);
    if (!w) return std::nullopt;
    return QDateTime(w->date(), w->time(), Qt::LocalTime);
}

QString iso(const QDateTime& dt) {
    return dt.date().toString(Qt::ISODate) + u'T' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

std::optional<std::pair<int, int>> _parse_hhmm(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    const QStringList fields = text->trimmed().split(u':');
    if (fields.size() != 2) return std::nullopt;
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?\d+\s*$)"));
    int values[2];
    for (int i = 0; i < 2; ++i) {
        if (!number.match(fields[i]).hasMatch()) return std::nullopt;
        bool ok = false;
        values[i] = fields[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (values[0] < 0 || values[0] > 23 || values[1] < 0 || values[1] > 59) return std::nullopt;
    return std::pair{values[0], values[1]};
}

QDateTime _next_daily_run(const QDateTime& now, int hh, int mm) {
    QDateTime target = now;
    target.setTime(QTime(hh, mm));
    return target > now ? target : target.addDays(1);
}

QDateTime add_minutes(const QDateTime& dt, qint64 minutes) {
    // Far beyond any calendar anyone schedules by, yet safe from overflow in seconds.
    constexpr qint64 kLimit = 1'000'000'000'000;
    const QDateTime shifted = wall(dt).addSecs(std::clamp(minutes, -kLimit, kLimit) * 60);
    QDateTime result = dt;
    result.setDate(shifted.date());
    result.setTime(shifted.time());
    return result;
}

Scheduler::Scheduler(AppStorage& _storage, Clock& clock, QObject* parent)
    : QObject(parent), storage(_storage), _clock(clock), _timer(new QTimer(this)) {
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &Scheduler::_tick);
}

void Scheduler::start() {
    _timer->start();
}
void Scheduler::stop() {
    _timer->stop();
}
bool Scheduler::is_running() const {
    return _timer->isActive();
}

void Scheduler::_tick() {
    const QDateTime now = wall(_clock.now_local());
    bool dirty = false;
    // By index and re-reading the size: a handler of `due` may run a nested event loop in which
    // the user edits the job list.
    for (qsizetype i = 0; i < storage.jobs.size(); ++i) {
        ScheduleJob& job = storage.jobs[i];
        if (!job.enabled || job.macro_ids.isEmpty()) continue;
        bool fire = false;
        switch (job.kind) {
            case JobKind::ONCE: {
                const std::optional<QDateTime> run_at = parse_wall(job.run_at_iso);
                if (!run_at || now < *run_at) break;
                job.enabled = false;
                job.next_run_iso.reset();
                dirty = fire = true;
                break;
            }
            case JobKind::DAILY: {
                const std::optional<std::pair<int, int>> hhmm = _parse_hhmm(job.daily_time_hhmm);
                if (!hhmm) break;
                const auto [hh, mm] = *hhmm;
                std::optional<QDateTime> next = parse_wall(job.next_run_iso);
                if (!next || next->time().hour() != hh || next->time().minute() != mm) {
                    next = _next_daily_run(now, hh, mm);
                    job.next_run_iso = iso(*next);
                    dirty = true;
                }
                if (now < *next) break;
                job.next_run_iso = iso(first_after(*next, kDayMs, now));
                dirty = fire = true;
                break;
            }
            case JobKind::INTERVAL: {
                if (!job.interval_minutes || *job.interval_minutes == 0) break;
                const qint64 minutes =
                    std::clamp<qint64>(*job.interval_minutes, 1, kMaxIntervalMinutes);
                const qint64 period_ms = minutes * 60 * 1000;
                const std::optional<QDateTime> next = parse_wall(job.next_run_iso);
                if (!next) {
                    job.next_run_iso = iso(now.addMSecs(period_ms));
                    dirty = true;
                    break;
                }
                if (now < *next) break;
                job.next_run_iso = iso(first_after(*next, period_ms, now));
                dirty = fire = true;
                break;
            }
        }
        if (fire) {
            const ScheduleJob fired = job;
            emit due(fired);
        }
    }
    // A failed save keeps the changes in memory; the next successful save writes them.
    if (dirty) storage.save();
}
