/*
 * Checks the scheduler's text parsing, its daily arithmetic and its tick, all against fixed
 * moments. The parsing and date tests call free functions row by row. The job tests put jobs
 * straight into a store, set a virtual clock and call the tick directly, then compare the recorded
 * signals, the jobs in memory and sometimes the state file. No event loop runs, so real time plays
 * no part in the results. The clock has to be set before the tick, since the tick judges the jobs
 * by it.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/scheduler.h"
#include "core/storage.h"
#include "fake_clock.h"

using OptText = std::optional<QString>;
using OptHhmm = std::optional<std::pair<int, int>>;
// Test columns are looked up by meta-type, so the types used in them are declared here. The
// aliases are needed because a macro would split std::pair<int, int> at its comma.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptHhmm)
Q_DECLARE_METATYPE(ScheduleJob)

namespace {

// Gives local time, the only kind the scheduler's stored texts stand for.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The macro id belongs to no macro in the rig's store. Its presence is what counts: a job with an
// empty id list does not fire.
ScheduleJob once(const OptText& run_at) {
    ScheduleJob job;
    job.kind = JobKind::ONCE;
    job.run_at_iso = run_at;
    job.macro_ids = {Id::create()};
    return job;
}

// Leaving out next gives a job that was never scheduled, so its first tick only computes the next
// run.
ScheduleJob daily(const OptText& hhmm, const OptText& next = std::nullopt) {
    ScheduleJob job;
    job.kind = JobKind::DAILY;
    job.daily_time_hhmm = hhmm;
    job.next_run_iso = next;
    job.macro_ids = {Id::create()};
    return job;
}

// The minutes are 64-bit so that a row can pass the largest qint64.
ScheduleJob interval(std::optional<qint64> minutes, const OptText& next = std::nullopt) {
    ScheduleJob job;
    job.kind = JobKind::INTERVAL;
    job.interval_minutes = minutes;
    job.next_run_iso = next;
    job.macro_ids = {Id::create()};
    return job;
}

// Takes the job by value, so the builders can be nested and the caller's job stays as it was.
ScheduleJob without_macros(ScheduleJob job) {
    job.macro_ids.clear();
    return job;
}

ScheduleJob disabled(ScheduleJob job) {
    job.enabled = false;
    return job;
}

// A file that can't be opened reads as empty, which still differs from kUntouched.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, so this helper must be void, and a failure here
// ends the helper but not the calling test. The bytes reach the disk when f is destroyed at the
// end.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A store on a temporary file, a virtual clock and the engine, with every `due` recorded.
struct Rig {
    // The order of the members matters: storage needs the folder and the clock, and the scheduler
    // needs the storage. Destruction runs backwards, so the folder is removed last.
    QTemporaryDir dir;
    FakeClock clock;
    AppStorage storage{dir.filePath("state.json"), clock};
    Scheduler scheduler{storage, clock};
    QList<ScheduleJob> fired;

    Rig() {
        storage.macros = {Macro()};
        // With no context object the lambda is called directly inside the emit, so fired is
        // complete when the tick returns. It holds copies, which show each job as it was when
        // signalled, whatever happens to the stored one later.
        QObject::connect(&scheduler, &Scheduler::due,
                         [this](const ScheduleJob& job) { fired.append(job); });
    }
    // Calls the tick by hand instead of waiting for the timer. The clock keeps this moment
    // afterwards, so another _tick() sees the same time.
    void tick_at(const QDateTime& now) {
        clock.set_local(now);
        scheduler._tick();
    }
};

// This is not JSON, so no saved state can equal it, and any write to the file shows.
const QByteArray kUntouched = "untouched";

}  // namespace

// Qt Test runs the private slots in the order they are declared. It pairs a slot with the one of
// the same name ending in _data, whose rows it runs one by one.
class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void parse_iso_cases_data();
    void parse_iso_cases();
    void iso_cuts_the_fraction();
    void parse_hhmm_cases_data();
    void parse_hhmm_cases();
    void next_daily_run_cases_data();
    void next_daily_run_cases();

    void rules_data();
    void rules();
    void two_jobs_due_in_one_tick_fire_in_list_order_and_save_once();
    void disabled_job_keeps_its_next_run_and_fires_when_enabled_again();
    void tick_that_changes_nothing_writes_nothing();
    void failed_save_keeps_the_changes_in_memory();
    void timer_runs_between_start_and_stop();
};

void TestScheduler::parse_iso_cases_data() {
    QTest::addColumn<OptText>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: absent

    QTest::newRow("absent") << OptText() << QDateTime();
    QTest::newRow("empty") << OptText("") << QDateTime();
    QTest::newRow("own form") << OptText("2025-03-01T14:05:07") << at(2025, 3, 1, 14, 5, 7);
    QTest::newRow("fraction kept")
        << OptText("2025-03-01T14:05:07.25") << at(2025, 3, 1, 14, 5, 7, 250);
    // Digits past the milliseconds are dropped: .123999 gives 123, where rounding would give 124.
    QTest::newRow("microseconds cut")
        << OptText("2025-03-01T14:05:07.123999") << at(2025, 3, 1, 14, 5, 7, 123);
    QTest::newRow("date alone") << OptText("2025-03-01") << at(2025, 3, 1, 0, 0);
    QTest::newRow("no seconds") << OptText("2025-03-01T14:05") << at(2025, 3, 1, 14, 5);
    QTest::newRow("blank separator") << OptText("2025-03-01 14:05:07") << at(2025, 3, 1, 14, 5, 7);
    // A text with a zone is refused, not converted to local time. A job holding such a text is
    // then treated as having an unreadable moment.
    QTest::newRow("utc designator") << OptText("2025-03-01T14:05:07Z") << QDateTime();
    QTest::newRow("positive offset") << OptText("2025-03-01T14:05:07+03:00") << QDateTime();
    QTest::newRow("negative offset") << OptText("2025-03-01T14:05:07-0500") << QDateTime();
    // The offset follows a bare date here, so a check that looks for a zone only after a time
    // would miss it.
    QTest::newRow("date with offset") << OptText("2025-03-01+03:00") << QDateTime();
    QTest::newRow("no such day") << OptText("2025-02-29T10:00:00") << QDateTime();
    QTest::newRow("hour 24") << OptText("2025-03-01T24:00:00") << QDateTime();
    QTest::newRow("garbage") << OptText("завтра") << QDateTime();
    QTest::newRow("trailing text") << OptText("2025-03-01T14:05:07 x") << QDateTime();
}

// Date, time and spec are compared apart, because comparing two QDateTime values compares instants
// and would let a UTC result pass where local time equals UTC.
void TestScheduler::parse_iso_cases() {
    QFETCH(OptText, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> got = parse_iso(text);
    QCOMPARE(got.has_value(), expected.isValid());
    if (got) {
        QCOMPARE(got->date(), expected.date());
        QCOMPARE(got->time(), expected.time());
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
    }
}

// Cutting never moves a moment forward: 07.999 seconds becomes 07, not 08. Next runs written this
// way fall on whole seconds.
void TestScheduler::iso_cuts_the_fraction() {
    QCOMPARE(iso(at(2025, 3, 1, 9, 5, 7, 999)), QStringLiteral("2025-03-01T09:05:07"));
    QCOMPARE(iso(at(2025, 12, 31, 23, 59, 59)), QStringLiteral("2025-12-31T23:59:59"));
}

void TestScheduler::parse_hhmm_cases_data() {
    QTest::addColumn<OptText>("text");
    QTest::addColumn<OptHhmm>("expected");

    QTest::newRow("absent") << OptText() << OptHhmm();
    QTest::newRow("empty") << OptText("") << OptHhmm();
    QTest::newRow("09:05") << OptText("09:05") << OptHhmm({9, 5});
    QTest::newRow("9:05") << OptText("9:05") << OptHhmm({9, 5});
    QTest::newRow("blanks around fields") << OptText("  9 : 05 ") << OptHhmm({9, 5});
    // Signs are allowed and the range is judged on the number: -0 is 0 and fits, while -1 below
    // does not.
    QTest::newRow("signs") << OptText("+9:-0") << OptHhmm({9, 0});
    QTest::newRow("edges") << OptText("23:59") << OptHhmm({23, 59});
    QTest::newRow("midnight") << OptText("0:0") << OptHhmm({0, 0});
    QTest::newRow("three fields") << OptText("9:05:00") << OptHhmm();
    QTest::newRow("hour 24") << OptText("24:00") << OptHhmm();
    QTest::newRow("minute 60") << OptText("12:60") << OptHhmm();
    QTest::newRow("negative hour") << OptText("-1:00") << OptHhmm();
    QTest::newRow("dot") << OptText("9.05") << OptHhmm();
    QTest::newRow("empty field") << OptText("9:") << OptHhmm();
    QTest::newRow("sign alone") << OptText("+:05") << OptHhmm();
    QTest::newRow("letters") << OptText("9h:05") << OptHhmm();
    QTest::newRow("blank inside number") << OptText("1 2:05") << OptHhmm();
    // Twenty digits exceed 64 bits, so the field must be refused rather than wrap round into some
    // valid hour.
    QTest::newRow("huge") << OptText("99999999999999999999:00") << OptHhmm();
}

void TestScheduler::parse_hhmm_cases() {
    QFETCH(OptText, text);
    QFETCH(OptHhmm, expected);
    QCOMPARE(_parse_hhmm(text), expected);
}

void TestScheduler::next_daily_run_cases_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("hh");
    QTest::addColumn<int>("mm");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("later today") << at(2025, 3, 1, 8, 59, 59) << 9 << 0 << at(2025, 3, 1, 9, 0);
    QTest::newRow("a millisecond before")
        << at(2025, 3, 1, 8, 59, 59, 999) << 9 << 0 << at(2025, 3, 1, 9, 0);
    // The result must lie strictly after now. Equality counts as passed, so the run moves to the
    // next day.
    QTest::newRow("exactly now: tomorrow")
        << at(2025, 3, 1, 9, 0) << 9 << 0 << at(2025, 3, 2, 9, 0);
    // The candidate is 09:00:00, already 30 seconds behind, although the hour and minute still
    // match.
    QTest::newRow("same minute, later second")
        << at(2025, 3, 1, 9, 0, 30) << 9 << 0 << at(2025, 3, 2, 9, 0);
    QTest::newRow("earlier today") << at(2025, 3, 1, 14, 5) << 9 << 0 << at(2025, 3, 2, 9, 0);
    QTest::newRow("over the month end")
        << at(2025, 2, 28, 23, 30) << 0 << 15 << at(2025, 3, 1, 0, 15);
}

void TestScheduler::next_daily_run_cases() {
    QFETCH(QDateTime, now);
    QFETCH(int, hh);
    QFETCH(int, mm);
    QFETCH(QDateTime, expected);
    const QDateTime got = _next_daily_run(now, hh, mm);
    QCOMPARE(got, expected);
    QCOMPARE(got.time().msec(), 0);
    // If the result could equal now, a job just fired would be due again at the same moment.
    QVERIFY(got > now);
}

// Each row is one job, one tick at now, and what must be left: whether due was signalled, the
// enabled flag and the next run. A one-shot job that fires ends disabled with no next run, while a
// repeating one stays enabled and moves on.
void TestScheduler::rules_data() {
    QTest::addColumn<ScheduleJob>("job");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("fires");
    QTest::addColumn<bool>("enabled_after");
    QTest::addColumn<OptText>("next_after");

    const OptText none;
    const OptText run_at("2025-03-01T14:05:00");
    const QDateTime moment = at(2025, 3, 1, 14, 5);

    QTest::newRow("once: at its moment") << once(run_at) << moment << true << false << none;
    QTest::newRow("once: a millisecond before")
        << once(run_at) << moment.addMSecs(-1) << false << true << none;
    QTest::newRow("once: after") << once(run_at) << moment.addSecs(1) << true << false << none;
    // The stale next run shows that a one-shot job goes by run_at_iso alone, and that firing
    // clears the field. It fires however late the program starts.
    ScheduleJob closed = once(run_at);
    closed.next_run_iso = "2025-01-01T00:00:00";
    QTest::newRow("once: program was closed for a week")
        << closed << moment.addDays(7) << true << false << none;
    // The moment is 500 ms past the second and now is 400 ms past it. Were the fraction cut before
    // comparing, the job would fire 400 ms early.
    QTest::newRow("once: fraction compared") << once(OptText("2025-03-01T14:05:00.500"))
                                             << moment.addMSecs(400) << false << true << none;
    QTest::newRow("once: absent moment") << once(none) << moment << false << true << none;
    QTest::newRow("once: empty moment") << once(OptText("")) << moment << false << true << none;
    QTest::newRow("once: unreadable moment")
        << once(OptText("01.03.2025 14:05")) << moment << false << true << none;
    // A day exceeds every zone offset, so a converted moment would be due anywhere. Not firing
    // shows that the text was refused.
    QTest::newRow("once: moment in UTC")
        << once(OptText("2025-03-01T14:05:00Z")) << moment.addDays(1) << false << true << none;
    // The job stays enabled: its single run is not used up while there is nothing to play.
    QTest::newRow("once: no macro ids")
        << without_macros(once(run_at)) << moment << false << true << none;
    QTest::newRow("once: disabled") << disabled(once(run_at)) << moment << false << false << none;

    QTest::newRow("daily: computed at 08:59:59")
        << daily(OptText("09:00")) << at(2025, 3, 1, 8, 59, 59) << false << true
        << OptText("2025-03-01T09:00:00");
    // Without a stored next run a tick only schedules, even exactly at the daily time, so the
    // first run is tomorrow's.
    QTest::newRow("daily: computed at 09:00:00") << daily(OptText("09:00")) << at(2025, 3, 1, 9, 0)
                                                 << false << true << OptText("2025-03-02T09:00:00");
    QTest::newRow("daily: due at its stored moment")
        << daily(OptText("09:00"), OptText("2025-03-01T09:00:00")) << at(2025, 3, 1, 9, 0) << true
        << true << OptText("2025-03-02T09:00:00");
    // The stored moment moves in whole days until it passes now: 03-01 09:00:30 is still behind
    // 10:00, so it lands on 03-02 09:00:30. Only hour and minute are matched against the daily
    // time, so the 30 seconds survive.
    QTest::newRow("daily: three days behind fires once, keeps its seconds")
        << daily(OptText("9:00"), OptText("2025-02-26T09:00:30")) << at(2025, 3, 1, 10, 0) << true
        << true << OptText("2025-03-02T09:00:30");
    // The catch-up run does not use up today's: 03-01 09:00 is still ahead of 08:00 and becomes
    // the next run.
    QTest::newRow("daily: three days behind, later today still to come")
        << daily(OptText("09:00"), OptText("2025-02-26T09:00:00")) << at(2025, 3, 1, 8, 0) << true
        << true << OptText("2025-03-01T09:00:00");
    // A stored hour that disagrees with the daily time means the next run is out of date. It is
    // computed afresh from now and the passed moment does not fire.
    QTest::newRow("daily: stored with another hour is recomputed")
        << daily(OptText("09:00"), OptText("2025-02-26T08:00:00")) << at(2025, 3, 1, 10, 0) << false
        << true << OptText("2025-03-02T09:00:00");
    QTest::newRow("daily: stored with another minute is recomputed")
        << daily(OptText("09:00"), OptText("2025-02-26T09:01:00")) << at(2025, 3, 1, 8, 0) << false
        << true << OptText("2025-03-01T09:00:00");
    QTest::newRow("daily: stored far ahead is waited for")
        << daily(OptText("09:00"), OptText("2025-03-20T09:00:00")) << at(2025, 3, 1, 10, 0) << false
        << true << OptText("2025-03-20T09:00:00");
    QTest::newRow("daily: unreadable next run is recomputed")
        << daily(OptText("09:00"), OptText("2025-02-26T09:00:00+01:00")) << at(2025, 3, 1, 10, 0)
        << false << true << OptText("2025-03-02T09:00:00");
    // With no readable time the job is left alone: the passed next run neither fires nor is
    // cleared.
    QTest::newRow("daily: unreadable time keeps its next run")
        << daily(OptText("24:00"), OptText("2025-02-26T09:00:00")) << at(2025, 3, 1, 10, 0) << false
        << true << OptText("2025-02-26T09:00:00");
    QTest::newRow("daily: absent time")
        << daily(none) << at(2025, 3, 1, 10, 0) << false << true << none;
    QTest::newRow("daily: no macro ids get no next run")
        << without_macros(daily(OptText("09:00"))) << at(2025, 3, 1, 10, 0) << false << true
        << none;
    QTest::newRow("daily: disabled keeps its passed next run")
        << disabled(daily(OptText("09:00"), OptText("2025-02-26T09:00:00")))
        << at(2025, 3, 1, 10, 0) << false << false << OptText("2025-02-26T09:00:00");

    // 14:05:00.750 plus 30 minutes is 14:35:00.750, stored without its fraction.
    QTest::newRow("interval: just saved is scheduled, not fired")
        << interval(30) << at(2025, 3, 1, 14, 5, 0, 750) << false << true
        << OptText("2025-03-01T14:35:00");
    // The next run is counted from the stored one in steps of 10 minutes: 10:10, 10:20, 10:30,
    // then 10:40, the first after 10:35:20. Counting from now would give 10:45:20 and drift with
    // every late tick.
    QTest::newRow("interval: 35 minutes behind fires once and keeps its phase")
        << interval(10, OptText("2025-03-01T10:00:00")) << at(2025, 3, 1, 10, 35, 20) << true
        << true << OptText("2025-03-01T10:40:00");
    QTest::newRow("interval: exactly due")
        << interval(10, OptText("2025-03-01T10:00:00")) << at(2025, 3, 1, 10, 0) << true << true
        << OptText("2025-03-01T10:10:00");
    // 10:30 is itself a step but equals now, so the next run must be one step further, at 10:40.
    QTest::newRow("interval: a whole number of intervals behind")
        << interval(10, OptText("2025-03-01T10:00:00")) << at(2025, 3, 1, 10, 30) << true << true
        << OptText("2025-03-01T10:40:00");
    QTest::newRow("interval: not yet due")
        << interval(10, OptText("2025-03-01T10:00:00")) << at(2025, 3, 1, 9, 59, 59, 999) << false
        << true << OptText("2025-03-01T10:00:00");
    QTest::newRow("interval: unreadable next run is rescheduled")
        << interval(10, OptText("later")) << at(2025, 3, 1, 10, 0) << false << true
        << OptText("2025-03-01T10:10:00");
    QTest::newRow("interval: 0 is never scheduled")
        << interval(0) << at(2025, 3, 1, 10, 0) << false << true << none;
    // Zero is treated like an absent interval, so even an overdue next run stays as it is.
    QTest::newRow("interval: 0 with a passed next run never fires")
        << interval(0, OptText("2025-03-01T09:00:00")) << at(2025, 3, 1, 10, 0) << false << true
        << OptText("2025-03-01T09:00:00");
    QTest::newRow("interval: absent")
        << interval(std::nullopt) << at(2025, 3, 1, 10, 0) << false << true << none;
    QTest::newRow("interval: negative counts as one minute, scheduled")
        << interval(-5) << at(2025, 3, 1, 10, 0, 30) << false << true
        << OptText("2025-03-01T10:01:30");
    // With one-minute steps from 10:00, the first moment after 10:02:30 is 10:03.
    QTest::newRow("interval: negative counts as one minute, fired")
        << interval(-5, OptText("2025-03-01T10:00:00")) << at(2025, 3, 1, 10, 2, 30) << true << true
        << OptText("2025-03-01T10:03:00");
    // The interval is capped at 1,000,000,000 minutes, about 1,900 years, which keeps the year at
    // four digits. Turning the largest qint64 of minutes into seconds would overflow. The LL
    // suffix keeps the product here in 64 bits.
    QTest::newRow("interval: absurdly long is not an overflow")
        << interval(std::numeric_limits<qint64>::max()) << at(2025, 3, 1, 10, 0) << false << true
        << OptText(iso(at(2025, 3, 1, 10, 0).addSecs(1'000'000'000LL * 60)));
    QTest::newRow("interval: no macro ids")
        << without_macros(interval(10, OptText("2025-03-01T10:00:00"))) << at(2025, 3, 1, 11, 0)
        << false << true << OptText("2025-03-01T10:00:00");
}

// Runs one row through a rig of its own. The store gets a copy of the job, so the fetched one
// still holds the values from before the tick.
void TestScheduler::rules() {
    QFETCH(ScheduleJob, job);
    QFETCH(QDateTime, now);
    QFETCH(bool, fires);
    QFETCH(bool, enabled_after);
    QFETCH(OptText, next_after);

    Rig rig;
    rig.storage.jobs = {job};
    rig.tick_at(now);

    const ScheduleJob& after = rig.storage.jobs.first();
    QCOMPARE(rig.fired.size(), fires ? 1 : 0);
    QCOMPARE(after.enabled, enabled_after);
    QCOMPARE(after.next_run_iso, next_after);
    // The engine writes nothing but these two fields.
    QCOMPARE(after.run_at_iso, job.run_at_iso);
    QCOMPARE(after.daily_time_hhmm, job.daily_time_hhmm);
    QCOMPARE(after.interval_minutes, job.interval_minutes);
    QCOMPARE(after.macro_ids, job.macro_ids);
    if (fires) {
        // The handler sees the job as already updated.
        QCOMPARE(rig.fired.first().id, job.id);
        QCOMPARE(rig.fired.first().enabled, enabled_after);
        QCOMPARE(rig.fired.first().next_run_iso, next_after);
        // Catch-up fires once: the moment just computed lies ahead.
        rig.fired.clear();
        // The clock has not moved, so a second signal would mean that the next run was left at or
        // before now, or that a one-shot job stayed enabled.
        rig.scheduler._tick();
        QCOMPARE(rig.fired.size(), 0);
    }
}

// The one-shot job was due an hour before the interval job but stands after it in the list, so the
// expected order can't come from sorting by time.
void TestScheduler::two_jobs_due_in_one_tick_fire_in_list_order_and_save_once() {
    Rig rig;
    ScheduleJob waiting = daily(OptText("18:00"), OptText("2025-03-01T18:00:00"));
    ScheduleJob first = interval(10, OptText("2025-03-01T10:00:00"));
    ScheduleJob second = once(OptText("2025-03-01T09:00:00"));
    rig.storage.jobs = {waiting, first, second};
    write_all(rig.storage.path, kUntouched);

    QList<QByteArray> file_during_due;
    // Reads the file during each signal, while the tick is still under way.
    QObject::connect(&rig.scheduler, &Scheduler::due, [&](const ScheduleJob&) {
        file_during_due.append(read_all(rig.storage.path));
    });
    rig.tick_at(at(2025, 3, 1, 10, 0));

    QCOMPARE(rig.fired.size(), 2);
    QCOMPARE(rig.fired[0].id, first.id);
    QCOMPARE(rig.fired[1].id, second.id);
    // Nothing is written while the tick walks the jobs; one write holds both changes.
    QCOMPARE(file_during_due, QList<QByteArray>({kUntouched, kUntouched}));
    // A second store loaded from the disk shows what was really written, not what the first one
    // holds in memory.
    AppStorage reread(rig.storage.path);
    reread.load();
    QCOMPARE(reread.jobs.size(), 3);
    QCOMPARE(reread.jobs[0].next_run_iso, OptText("2025-03-01T18:00:00"));
    QCOMPARE(reread.jobs[1].next_run_iso, OptText("2025-03-01T10:10:00"));
    QCOMPARE(reread.jobs[2].enabled, false);
}

void TestScheduler::disabled_job_keeps_its_next_run_and_fires_when_enabled_again() {
    Rig rig;
    rig.storage.jobs = {disabled(interval(10, OptText("2025-03-01T10:00:00")))};
    rig.tick_at(at(2025, 3, 1, 10, 0));
    rig.tick_at(at(2025, 3, 1, 11, 5));
    QCOMPARE(rig.fired.size(), 0);
    QCOMPARE(rig.storage.jobs[0].next_run_iso, OptText("2025-03-01T10:00:00"));

    rig.storage.jobs[0].enabled = true;
    // The run missed while disabled fires once, late. The next keeps the phase of 10:00, giving
    // 11:10 and not 11:15:01.
    rig.tick_at(at(2025, 3, 1, 11, 5, 1));
    QCOMPARE(rig.fired.size(), 1);
    QCOMPARE(rig.storage.jobs[0].next_run_iso, OptText("2025-03-01T11:10:00"));
}

void TestScheduler::tick_that_changes_nothing_writes_nothing() {
    Rig rig;
    // Each job has its own reason to be left alone: two next runs ahead, a one-shot moment ahead,
    // a passed moment on a disabled job, and a job without macros, which is not even given a next
    // run.
    rig.storage.jobs = {daily(OptText("09:00"), OptText("2025-03-02T09:00:00")),
                        interval(10, OptText("2025-03-01T15:00:00")),
                        once(OptText("2025-03-02T00:00:00")), disabled(once(OptText("2025-03-01"))),
                        without_macros(interval(5))};
    write_all(rig.storage.path, kUntouched);
    rig.tick_at(at(2025, 3, 1, 14, 5));
    // One millisecond before the interval job is due, the last moment at which nothing may change.
    rig.tick_at(at(2025, 3, 1, 14, 59, 59, 999));
    QCOMPARE(rig.fired.size(), 0);
    QCOMPARE(read_all(rig.storage.path), kUntouched);

    // The first change is written.
    rig.tick_at(at(2025, 3, 1, 15, 0));
    QCOMPARE(rig.fired.size(), 1);
    QVERIFY(read_all(rig.storage.path) != kUntouched);
}

// The changes have to stay in memory even when the disk refuses them: a one-shot job left enabled
// would be due again at the following tick, a second later.
void TestScheduler::failed_save_keeps_the_changes_in_memory() {
    Rig rig;
    // A folder where the file should be: every save fails.
    QVERIFY(QDir().mkpath(rig.storage.path));
    rig.storage.jobs = {once(OptText("2025-03-01T14:00:00")), interval(10)};
    rig.tick_at(at(2025, 3, 1, 14, 5));
    QCOMPARE(rig.fired.size(), 1);
    QCOMPARE(rig.storage.jobs[0].enabled, false);
    QCOMPARE(rig.storage.jobs[1].next_run_iso, OptText("2025-03-01T14:15:00"));
    // The folder is still in place, so the save did fail and did not replace it.
    QVERIFY(QFileInfo(rig.storage.path).isDir());
}

void TestScheduler::timer_runs_between_start_and_stop() {
    Rig rig;
    // The timer is found as a child object of the scheduler. It exists before start() but does not
    // run, which is why the other tests can drive the tick alone.
    auto* timer = rig.scheduler.findChild<QTimer*>();
    QVERIFY(timer);
    // The one-second period bounds the usual delay between a job's moment and its signal.
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(!rig.scheduler.is_running());
    rig.scheduler.start();
    QVERIFY(rig.scheduler.is_running());
    rig.scheduler.stop();
    QVERIFY(!rig.scheduler.is_running());
}

// Makes a QCoreApplication, so the tests run without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScheduler)
#include "test_scheduler.moc"
