#include "scheduler.h"

#include <QTimer>

#include "clock.h"
#include "storage.h"

std::optional<QDateTime> parse_iso(const std::optional<QString>&) {
    return std::nullopt;
}
QString iso(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}
std::optional<std::pair<int, int>> _parse_hhmm(const std::optional<QString>&) {
    return std::nullopt;
}
QDateTime _next_daily_run(const QDateTime& now, int, int) {
    return now;
}

Scheduler::Scheduler(AppStorage& storage_, Clock& clock, QObject* parent)
    : QObject(parent), storage(storage_), _clock(clock), _timer(new QTimer(this)) {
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
void Scheduler::_tick() {}
