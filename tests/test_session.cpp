// The session without its window: the history of edits, the macros' hotkeys across taking out and
// putting back, saving, and what a command or the end of the process asks of it. A window only
// shows what the session signals, so each test checks those signals too.

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/app_session.h"
#include "core/format/json_reader.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/step_params.h"
#include "fake_clock.h"
#include "platform/fake/fake_backend.h"

namespace {

Step click_step(qint64 delay_ms = 0) {
    Step s;
    s.type = StepType::MOUSE_CLICK;
    s.params = default_step_params(StepType::MOUSE_CLICK);
    s.delay_ms = delay_ms;
    return s;
}

Macro macro_of(const QString& name, qsizetype steps) {
    Macro m;
    m.name = name;
    for (qsizetype i = 0; i < steps; ++i) m.steps.append(click_step(i));
    return m;
}

QList<qint64> delays(const Macro& m) {
    QList<qint64> out;
    for (const Step& s : m.steps) out << s.delay_ms;
    return out;
}

// A session on a state file in a folder of its own, and what it signals.
struct Rig {
    explicit Rig(QList<Macro> macros = {macro_of(QStringLiteral("A"), 4)},
                 QList<ScheduleJob> jobs = {}) {
        AppStorage storage(dir.filePath(QStringLiteral("state.json")), clock);
        storage.macros = std::move(macros);
        storage.jobs = std::move(jobs);
        storage.settings = settings::defaults();
        storage.save();
        session = std::make_unique<AppSession>(std::move(storage), backend, clock);
        AppSession* s = session.get();
        QObject::connect(s, &AppSession::macros_changed, s,
                         [this](const Id& select) { selected << select; });
        QObject::connect(s, &AppSession::steps_changed, s,
                         [this](const Id&, bool same_rows, const QList<qsizetype>& r, bool keep) {
                             rows << r;
                             same << same_rows;
                             kept_form << keep;
                         });
        QObject::connect(s, &AppSession::jobs_changed, s,
                         [this](const Id& id, bool first) { jobs_seen << qMakePair(id, first); });
        QObject::connect(s, &AppSession::history_changed, s, [this] { ++history_changes; });
        QObject::connect(s, &AppSession::save_failed, s,
                         [this](const QString& e) { save_errors << e; });
    }
    ~Rig() {
        if (session->recorder->is_recording()) session->recorder->stop();
        if (session->player->is_running()) session->player->stop();
        QTRY_VERIFY(!session->busy());
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Macro& first() { return session->storage.macros.first(); }
    // The state file as it is on disk now.
    Json saved() const {
        QFile file(session->storage.path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return read_json_text(file.readAll()).value_or(nullptr);
    }
    QString hotkey_of(const Id& macro_id) const {
        return settings::macro_hotkeys.read(session->storage.settings).value(macro_id.text());
    }
    // 1: a recording into the second macro goes on, 2: a long run (0: neither).
    void hold(int busy) {
        if (busy == 1) QVERIFY(session->recorder->start_new(session->storage.macros[1]));
        if (busy == 2) session->player->start({macro_of(QStringLiteral("P"), 1000)}, 1, 1, 0);
    }
    void clear_seen() {
        selected.clear();
        rows.clear();
        same.clear();
        kept_form.clear();
        jobs_seen.clear();
        history_changes = 0;
    }

    QTemporaryDir dir;
    FakeClock clock;
    platform::FakeBackend backend;
    std::unique_ptr<AppSession> session;
    QList<Id> selected;
    QList<QList<qsizetype>> rows;
    QList<bool> same;
    QList<bool> kept_form;
    QList<QPair<Id, bool>> jobs_seen;
    int history_changes = 0;
    QStringList save_errors;
};

}  // namespace

class TestSession : public QObject {
    Q_OBJECT

    static void busy_rows() {
        QTest::addColumn<int>("busy");  // as Rig::hold takes it
        QTest::newRow("idle") << 0;
        QTest::newRow("recording") << 1;
        QTest::newRow("playing") << 2;
    }

private slots:
    // Each edit of the steps is undone and redone to the steps it left, saved, and the session
    // names the rows to select: the rows of before on undo, those the edit chose on redo.
    void steps_edit_undo_redo_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QList<qsizetype>>("rows");
        QTest::addColumn<bool>("same_rows");
        QTest::newRow("delete") << 0 << QList<qsizetype>{1, 2} << false;
        QTest::newRow("move down") << 1 << QList<qsizetype>{0} << true;
        QTest::newRow("delay") << 2 << QList<qsizetype>{3} << true;
        QTest::newRow("duplicate") << 3 << QList<qsizetype>{0, 1} << false;
    }
    void steps_edit_undo_redo() {
        QFETCH(int, edit);
        QFETCH(QList<qsizetype>, rows);
        QFETCH(bool, same_rows);
        Rig rig;
        const Id id = rig.first().id;
        const QList<qint64> before = delays(rig.first());
        const QList<Step>& steps = rig.first().steps;
        StepsEdit e = edit == 0   ? delete_rows(steps, rows)
                      : edit == 1 ? move_rows(steps, rows, 1)
                      : edit == 2 ? set_delay(steps, rows, 777)
                                  : duplicate_rows(steps, rows);
        const QList<qsizetype> rows_after = e.rows_after;
        rig.session->apply_steps_edit(id, std::move(e), QStringLiteral("Правка"), rows);
        const QList<qint64> after = delays(rig.first());
        QVERIFY(after != before);
        QCOMPARE(rig.saved()["macros"][0]["steps"].size(), size_t(after.size()));
        QVERIFY(rig.session->can_undo());
        QCOMPARE(rig.session->undo_text(), QStringLiteral("Правка"));
        QVERIFY(rig.history_changes > 0);

        rig.session->undo();
        QCOMPARE(delays(rig.first()), before);
        QCOMPARE(rig.saved()["macros"][0]["steps"].size(), size_t(before.size()));
        QVERIFY(!rig.session->can_undo());
        QCOMPARE(rig.session->redo_text(), QStringLiteral("Правка"));
        rig.session->redo();
        QCOMPARE(delays(rig.first()), after);

        QCOMPARE(rig.rows, (QList<QList<qsizetype>>{rows_after, rows, rows_after}));
        QCOMPARE(rig.same, (QList<bool>{same_rows, same_rows, same_rows}));
        QCOMPARE(rig.kept_form, (QList<bool>{false, false, false}));
    }

    // Consecutive edits with one key (typing into one field of the form) are one action, undone
    // at once; the form that made the first is left alone, and another key starts a new action.
    void merge_key_joins_consecutive_edits() {
        Rig rig;
        const Id id = rig.first().id;
        const QList<qint64> before = delays(rig.first());
        for (qint64 d : {1, 12, 123}) {
            StepsEdit e = set_delay(rig.first().steps, {2}, d);
            rig.session->apply_steps_edit(id, std::move(e), QStringLiteral("Задержка"), {2},
                                          QStringLiteral("2 delay"), /*from_form=*/true);
        }
        QCOMPARE(rig.kept_form, (QList<bool>{true, true, true}));
        StepsEdit other = set_delay(rig.first().steps, {0}, 5);
        rig.session->apply_steps_edit(id, std::move(other), QStringLiteral("Задержка"), {0},
                                      QStringLiteral("0 delay"));
        QCOMPARE(rig.session->history_size(), 2);
        rig.session->undo();
        QCOMPARE(rig.first().steps[2].delay_ms, 123);
        rig.session->undo();
        QCOMPARE(delays(rig.first()), before);
        QVERIFY(!rig.session->can_undo());
        // Redoing shows the edit in the form as well.
        rig.session->redo();
        QCOMPARE(rig.first().steps[2].delay_ms, 123);
        QCOMPARE(rig.kept_form.last(), false);
    }

    // The actions together hold at most undo_held_steps steps: the oldest give theirs up and can
    // no longer be undone, the newest always can.
    void held_steps_trim_the_oldest() {
        Rig rig({macro_of(QStringLiteral("A"), 10)});
        rig.session->undo_held_steps = 5;
        const Id id = rig.first().id;
        for (int i = 0; i < 3; ++i) {
            StepsEdit e = delete_rows(rig.first().steps, {0, 1, 2});
            rig.session->apply_steps_edit(id, std::move(e), QStringLiteral("Удалить"), {0});
        }
        QCOMPARE(rig.first().steps.size(), 1);
        rig.session->undo();
        QCOMPARE(rig.first().steps.size(), 4);
        QVERIFY(!rig.session->can_undo());
        rig.session->undo();
        QCOMPARE(rig.first().steps.size(), 4);
        rig.session->redo();
        QCOMPARE(rig.first().steps.size(), 1);
    }

    // While a recording or a run holds on to the macros, nothing is undone or redone.
    void busy_refuses_undo_data() { busy_rows(); }
    void busy_refuses_undo() {
        QFETCH(int, busy);
        Rig rig({macro_of(QStringLiteral("A"), 4), macro_of(QStringLiteral("B"), 0)});
        const Id id = rig.first().id;
        for (int i = 0; i < 2; ++i)
            rig.session->apply_steps_edit(id, delete_rows(rig.first().steps, {0}),
                                          QStringLiteral("Удалить"), {0});
        rig.session->undo();
        QVERIFY(rig.session->can_undo() && rig.session->can_redo());
        rig.hold(busy);
        QCOMPARE(rig.session->busy(), busy != 0);
        QCOMPARE(rig.session->can_undo(), busy == 0);
        QCOMPARE(rig.session->can_redo(), busy == 0);
        rig.session->undo();
        QCOMPARE(rig.first().steps.size(), busy == 0 ? 4 : 3);
        rig.session->redo();
        QCOMPARE(rig.first().steps.size(), 3);
    }

    // Taken out and put back, a macro gets its hotkey again, unless another macro took the key
    // meanwhile.
    void macros_keep_their_hotkeys_data() {
        QTest::addColumn<bool>("taken_meanwhile");
        QTest::newRow("key free") << false;
        QTest::newRow("key taken meanwhile") << true;
    }
    void macros_keep_their_hotkeys() {
        QFETCH(bool, taken_meanwhile);
        Rig rig({macro_of(QStringLiteral("A"), 1), macro_of(QStringLiteral("B"), 1)});
        const Id a = rig.session->storage.macros[0].id;
        const Id b = rig.session->storage.macros[1].id;
        const QString key = QStringLiteral("Key.f5");
        rig.session->set_macro_hotkey(a, key);
        rig.session->set_current_macro_id(a);
        rig.clear_seen();

        rig.session->delete_macro(a);
        QCOMPARE(rig.session->storage.macros.size(), 1);
        QVERIFY(rig.hotkey_of(a).isEmpty());
        QCOMPARE(rig.saved()["macros"].size(), size_t(1));
        if (taken_meanwhile) rig.session->set_macro_hotkey(b, key);
        rig.session->undo();
        QCOMPARE(rig.session->storage.macros.first().id, a);
        QCOMPARE(rig.hotkey_of(a), taken_meanwhile ? QString() : key);
        QCOMPARE(rig.hotkey_of(b), taken_meanwhile ? key : QString());
        QCOMPARE(rig.session->hotkeys->macro_bindings(),
                 (MacroHotkeys{{(taken_meanwhile ? b : a).text(), key}}));
        QCOMPARE(rig.saved()["macros"].size(), size_t(2));
        // Deleting selects the first macro left; taking it back selects the macro again.
        QCOMPARE(rig.selected, (QList<Id>{b, a}));
    }

    // New macros are one action: undone they go with their hotkeys, redone they come back with
    // them, where they were, and the first becomes current.
    void inserted_macros_undo_redo() {
        Rig rig;
        const Id a = rig.first().id;
        Macro n1 = macro_of(QStringLiteral("N1"), 2);
        Macro n2 = macro_of(QStringLiteral("N2"), 0);
        const Id id1 = n1.id;
        const Id id2 = n2.id;
        rig.session->set_current_macro_id(a);
        rig.session->insert_macros({n1, n2}, 0, QStringLiteral("Импорт"));
        rig.session->set_macro_hotkey(id2, QStringLiteral("Key.f6"));
        QCOMPARE(rig.session->storage.macros.size(), 3);
        rig.session->undo();
        QCOMPARE(rig.session->storage.macros.size(), 1);
        QVERIFY(rig.hotkey_of(id2).isEmpty());
        rig.session->redo();
        QCOMPARE(rig.session->storage.macros[0].id, id1);
        QCOMPARE(rig.session->storage.macros[1].id, id2);
        QCOMPARE(rig.session->storage.macros[0].steps.size(), 2);
        QCOMPARE(rig.hotkey_of(id2), QStringLiteral("Key.f6"));
        QCOMPARE(rig.selected, (QList<Id>{id1, a, id1}));
        QCOMPARE(rig.saved()["macros"].size(), size_t(3));
    }

    void rename_undo_redo() {
        Rig rig;
        const Id a = rig.first().id;
        const QString updated = rig.first().updated_at;
        rig.clock.advance_ms(60'000);
        rig.session->rename_macro(a, QStringLiteral("Б"));
        QCOMPARE(rig.first().name, QStringLiteral("Б"));
        QVERIFY(rig.first().updated_at != updated);
        QCOMPARE(rig.session->undo_text(), QStringLiteral("Переименовать"));
        rig.session->undo();
        QCOMPARE(rig.first().name, QStringLiteral("A"));
        QCOMPARE(rig.first().updated_at, updated);
        QCOMPARE(QString::fromStdString(rig.saved()["macros"][0]["name"].get<std::string>()),
                 QStringLiteral("A"));
        rig.session->redo();
        QCOMPARE(rig.first().name, QStringLiteral("Б"));
        QCOMPARE(rig.selected, (QList<Id>{a, a, a}));
    }

    // A job put in, changed and taken out, each undone and redone; only the first doing is in
    // sight of the jobs table.
    void change_job_undo_redo() {
        ScheduleJob old_job;
        old_job.name = QStringLiteral("Старое");
        Rig rig({macro_of(QStringLiteral("A"), 1)}, {old_job});
        ScheduleJob added;
        added.name = QStringLiteral("Новое");
        rig.session->change_job(added.id, added, QStringLiteral("Добавить задание"));
        QCOMPARE(rig.session->storage.jobs.size(), 2);
        QCOMPARE(rig.session->storage.jobs.last().id, added.id);
        ScheduleJob renamed = old_job;
        renamed.name = QStringLiteral("Иное");
        rig.session->change_job(old_job.id, renamed, QStringLiteral("Изменить задание"));
        rig.session->change_job(added.id, std::nullopt, QStringLiteral("Удалить задание"));
        QCOMPARE(rig.session->storage.jobs.size(), 1);
        QCOMPARE(rig.saved()["jobs"].size(), size_t(1));
        rig.session->undo();
        QCOMPARE(rig.session->storage.jobs.size(), 2);
        QCOMPARE(rig.session->storage.jobs.last().id, added.id);
        rig.session->undo();
        QCOMPARE(rig.session->storage.jobs.first().name, QStringLiteral("Старое"));
        rig.session->undo();
        QCOMPARE(rig.session->storage.jobs.size(), 1);
        QCOMPARE(rig.saved()["jobs"].size(), size_t(1));
        rig.session->redo();
        QCOMPARE(rig.session->storage.jobs.last().name, QStringLiteral("Новое"));
        using Seen = QPair<Id, bool>;
        QCOMPARE(rig.jobs_seen, (QList<Seen>{{added.id, true},
                                             {old_job.id, true},
                                             {added.id, true},
                                             {added.id, false},
                                             {old_job.id, false},
                                             {added.id, false},
                                             {added.id, false}}));
    }

    // A save that fails says why in Russian and leaves the session knowing it; once saving works
    // again, so does the session.
    void failed_save_is_told_and_recovers() {
        Rig rig;
        const QString path = rig.session->storage.path;
        const QString blocker = rig.dir.filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        int state_changes = 0;
        QObject::connect(rig.session.get(), &AppSession::save_state_changed, rig.session.get(),
                         [&] { ++state_changes; });
        rig.session->storage.path = blocker + QStringLiteral("/state.json");
        rig.session->rename_macro(rig.first().id, QStringLiteral("Б"));
        QVERIFY(rig.session->last_save_failed());
        QCOMPARE(rig.save_errors.size(), 1);
        QVERIFY2(rig.save_errors.first().contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))),
                 qPrintable(rig.save_errors.first()));
        QCOMPARE(state_changes, 1);
        QVERIFY(!rig.session->save());
        QCOMPARE(state_changes, 1);

        rig.session->storage.path = path;
        QVERIFY(rig.session->save());
        QVERIFY(!rig.session->last_save_failed());
        QCOMPARE(state_changes, 2);
        QCOMPARE(rig.save_errors.size(), 2);
        QCOMPARE(QString::fromStdString(rig.saved()["macros"][0]["name"].get<std::string>()),
                 QStringLiteral("Б"));
    }

    // A run asked for by a command plays unless a recording or a run goes on.
    void play_for_command_data() { busy_rows(); }
    void play_for_command() {
        QFETCH(int, busy);
        Rig rig({macro_of(QStringLiteral("A"), 1), macro_of(QStringLiteral("B"), 0)});
        QStringList asked;
        QObject::connect(rig.session.get(), &AppSession::play_requested, rig.session.get(),
                         [&](const QList<Macro>& macros, const QString& what, double speed,
                             int loops, int between_ms, int start) {
                             asked << QStringLiteral("%1 %2 %3 %4 %5 %6")
                                          .arg(what)
                                          .arg(macros.size())
                                          .arg(speed)
                                          .arg(loops)
                                          .arg(between_ms)
                                          .arg(start);
                         });
        rig.hold(busy);
        const bool played = rig.session->play_for_command(rig.first(), 2.0, 3, 100, 0);
        QCOMPARE(played, busy == 0);
        QCOMPARE(asked, busy == 0 ? QStringList{QStringLiteral("Командная строка: A 1 2 3 100 0")}
                                  : QStringList{});
    }

    void start_and_stop_data() {
        QTest::addColumn<QString>("unavailable");  // the backend's reason, empty: input works
        QTest::newRow("global input") << QString();
        QTest::newRow("no global input") << QStringLiteral("Нет дисплея X11");
    }
    // The start listens for the hotkeys and runs the scheduler, saying why when global input is
    // missing; the stop ends the recording, the hotkeys and the scheduler.
    void start_and_stop() {
        QFETCH(QString, unavailable);
        Rig rig({macro_of(QStringLiteral("A"), 0)});
        if (!unavailable.isEmpty()) rig.backend.set_unavailable(unavailable.toStdString());
        rig.session->start();
        QCOMPARE(rig.session->input_problem(), unavailable);
        QCOMPARE(rig.session->hotkeys->is_running(), unavailable.isEmpty());
        QVERIFY(rig.session->scheduler->is_running());
        QCOMPARE(rig.session->recorder->start_new(rig.first()), unavailable.isEmpty());
        rig.session->stop();
        QVERIFY(!rig.session->recorder->is_recording());
        QVERIFY(!rig.session->hotkeys->is_running());
        QVERIFY(!rig.session->scheduler->is_running());
    }

    // The process made to end mid-recording keeps on disk every step recorded so far.
    void forced_end_keeps_the_recording() {
        Rig rig({macro_of(QStringLiteral("A"), 0)});
        QVERIFY(rig.session->recorder->start_new(rig.first()));
        rig.backend.mouse_move(10, 20);
        rig.backend.mouse_button(10, 20, "left", true);
        rig.backend.mouse_button(10, 20, "left", false);
        rig.backend.wait_delivered();
        rig.session->save_before_forced_end();
        QVERIFY(rig.saved()["macros"][0]["steps"].size() >= 2);
        QVERIFY(rig.session->recorder->is_recording());
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
