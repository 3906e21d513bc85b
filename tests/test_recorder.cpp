// The recorder on virtual time and the fake listeners.

#include <QCoreApplication>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

#include "core/recorder.h"
#include "core/window_binding.h"
#include "core/window_lookups.h"
#include "fake_clock.h"
#include "platform/fake/fake_backend.h"

using platform::FakeBackend;
using platform::Key;

namespace {

Key special(const char* name) {
    return FakeBackend::special(name);
}
Key character(const char* ch) {
    return FakeBackend::character(ch);
}

// "key_press {"key":"a"} 250": type, params in their order, delay.
QString describe(const Step& s) {
    return QStringLiteral("%1 %2 %3")
        .arg(step_type_text(s.type), QString::fromStdString(s.params.dump()))
        .arg(s.delay_ms);
}

// Counts the drain requests that reach the recorder.
class MetaCallCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

// The window's side: the store's list of macros, the recorder, a virtual clock.
class Desk {
public:
    explicit Desk(const QSet<QString>& ignore = {})
        : recorder(
              fake, clock, [this](const Id& id) { return find(id); }, ignore) {
        macros.append(Macro{});
        // Steps are handed over at the next turn of the event loop; the tests of the hand-over
        // delay set their own.
        recorder.set_handover_delay_ms(0);
        QObject::connect(&recorder, &Recorder::step_recorded, &recorder, [this](const Step& s) {
            recorded << describe(s);
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                off_gui_thread = true;
        });
        QObject::connect(&recorder, &Recorder::status, &recorder,
                         [this](const QString& t) { signals_seen << "status " + t; });
        QObject::connect(&recorder, &Recorder::recording_started, &recorder,
                         [this] { signals_seen << "started"; });
        QObject::connect(&recorder, &Recorder::recording_stopped, &recorder, [this](const Id& id) {
            const Macro* m = find(id);
            signals_seen << QStringLiteral("stopped with %1 steps").arg(m ? m->steps.size() : -1);
        });
    }

    Macro* find(const Id& id) {
        for (Macro& m : macros)
            if (m.id == id) return &m;
        return nullptr;
    }

    void start() {
        QVERIFY(recorder.start_new(macros.first()));
        t0 = clock.wall_us();
    }
    // Moves virtual time to `ms` after the start (everything pushed before has been handled).
    void at(double ms) {
        fake.wait_delivered();
        clock.advance_us(t0 + int64_t(ms * 1000) - clock.wall_us());
    }
    void press(const Key& k) { fake.key_down(k); }
    void release(const Key& k) { fake.key_up(k); }
    // Everything pushed so far, appended on the GUI thread.
    QStringList steps() {
        fake.wait_delivered();
        QCoreApplication::processEvents();
        QStringList out;
        for (const Step& s : macros.first().steps) out << describe(s);
        return out;
    }

    FakeClock clock;
    FakeBackend fake;
    QList<Macro> macros;
    Recorder recorder;
    int64_t t0 = 0;
    QStringList recorded;
    QStringList signals_seen;
    bool off_gui_thread = false;
};

const QSet<QString> kHotkeys{"Key.f9", "Key.f10", "Key.f8", "Key.f7"};

}  // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private slots:
    void delays_and_ignored_keys() {
        Desk d(kHotkeys);
        d.start();
        d.at(250);
        d.press(character("a"));
        d.at(310);
        d.release(character("a"));
        d.at(1000);
        d.press(special("f8"));  // ignored, and the clock restarts here
        d.at(1500);
        d.press(character("b"));
        d.at(1600);
        d.release(special("f8"));
        d.at(1700);
        d.release(character("b"));
        d.press(special("enter"));
        QCOMPARE(d.steps(),
                 (QStringList{R"(key_press {"key":"a"} 250)", R"(key_release {"key":"a"} 60)",
                              R"(key_press {"key":"b"} 500)", R"(key_release {"key":"b"} 100)",
                              R"(key_press {"key":"Key.enter"} 0)"}));
        QCOMPARE(d.recorded, d.steps());
        QVERIFY(!d.off_gui_thread);
    }

    void move_filter() {
        Desk d;
        d.recorder.set_include_mouse_move(true);
        d.start();
        d.at(20);
        d.fake.mouse_move(100, 100);  // the first move passes both tests
        d.at(70);
        d.fake.mouse_move(103, 102);  // distance 5
        d.at(80);
        d.fake.mouse_move(104, 102);  // distance 6: the whole 60 ms as its delay
        d.at(119);
        d.fake.mouse_move(300, 300);  // 39 ms after the last recorded move
        d.at(120);
        d.fake.mouse_move(104, 108);  // 40 ms: passes the time test, distance 6
        // Slow drift adds up from the last recorded move.
        for (int i = 1; i <= 6; ++i) {
            d.at(120 + 50 * i);
            d.fake.mouse_move(104 + i, 108);
        }
        QCOMPARE(d.steps(),
                 (QStringList{
                     R"(mouse_move {"x":100,"y":100} 20)", R"(mouse_move {"x":104,"y":102} 60)",
                     R"(mouse_move {"x":104,"y":108} 40)", R"(mouse_move {"x":110,"y":108} 300)"}));
    }

    void move_options_changed() {
        Desk d;
        d.recorder.set_include_mouse_move(true);
        d.recorder.set_move_threshold_px(50);
        d.recorder.set_move_min_interval_ms(10);
        QCOMPARE(d.recorder.move_threshold_px(), 50);
        QCOMPARE(d.recorder.move_min_interval_ms(), 10);
        d.start();
        d.fake.mouse_move(0, 0);
        d.at(10);
        d.fake.mouse_move(30, 19);
        d.at(20);
        d.fake.mouse_move(30, 20);
        d.fake.wait_delivered();
        d.recorder.set_include_mouse_move(false);  // while recording
        d.at(100);
        d.fake.mouse_move(500, 500);
        QCOMPARE(d.steps(), (QStringList{R"(mouse_move {"x":0,"y":0} 0)",
                                         R"(mouse_move {"x":30,"y":20} 20)"}));
    }

    void mouse_steps_without_moves() {
        Desk d({"left", "right", "Key.f9"});  // buttons are never ignored
        QVERIFY(!d.recorder.include_mouse_move());
        d.start();
        d.fake.mouse_move(5, 5);
        d.at(100);
        d.fake.mouse_button(10, 20, "left", true);
        d.fake.mouse_move(25, 35);
        d.at(150);
        d.fake.mouse_button(30, 40, "left", false);
        d.at(160);
        d.fake.mouse_button(30, 40, "right", true);
        d.fake.mouse_button(30, 40, "x1", false);
        d.at(200);
        d.fake.mouse_scroll(-3, 1200, 0, -1);
        d.fake.mouse_scroll(-3, 1200, 2, 1);
        QCOMPARE(d.steps(), (QStringList{R"(mouse_press {"x":10,"y":20,"button":"left"} 100)",
                                         R"(mouse_release {"x":30,"y":40,"button":"left"} 50)",
                                         R"(mouse_press {"x":30,"y":40,"button":"right"} 10)",
                                         R"(mouse_release {"x":30,"y":40,"button":"x1"} 0)",
                                         R"(mouse_scroll {"x":-3,"y":1200,"dx":0,"dy":-1} 40)",
                                         R"(mouse_scroll {"x":-3,"y":1200,"dx":2,"dy":1} 0)"}));
    }

    // Presses, releases and scrolls note the window under the pointer and where the pointer was
    // in it; moves note none; key steps note the focused window only when it changed. With
    // windows not noted nothing is looked up at all.
    void notes_windows_data() {
        QTest::addColumn<bool>("note");
        QTest::addColumn<QStringList>("expected");
        const QString editor = R"("program":"gedit","class":"Gedit","title":"Документ1 — gedit")";
        const QString term = R"("program":"xterm","class":"XTerm","title":"~")";
        QTest::newRow("noted")
            << true
            << QStringList{R"(mouse_move {"x":130,"y":80} 0)",
                           R"(mouse_press {"x":130,"y":80,"button":"left","window":{)" + editor +
                               R"(,"x":30,"y":30,"client_x":100,"client_y":50}} 0)",
                           R"(mouse_release {"x":131,"y":82,"button":"left","window":{)" + editor +
                               R"(,"x":31,"y":32,"client_x":100,"client_y":50}} 0)",
                           R"(mouse_scroll {"x":650,"y":60,"dx":0,"dy":1,"window":{)" + term +
                               R"(,"x":50,"y":10,"client_x":600,"client_y":50}} 0)",
                           R"(mouse_press {"x":5,"y":5,"button":"left"} 0)",
                           R"(key_press {"key":"a","window":{)" + editor + "}} 0",
                           R"(key_release {"key":"a"} 0)",
                           R"(key_press {"key":"b","window":{)" + term + "}} 0"};
        QTest::newRow("not noted")
            << false
            << QStringList{R"(mouse_move {"x":130,"y":80} 0)",
                           R"(mouse_press {"x":130,"y":80,"button":"left"} 0)",
                           R"(mouse_release {"x":131,"y":82,"button":"left"} 0)",
                           R"(mouse_scroll {"x":650,"y":60,"dx":0,"dy":1} 0)",
                           R"(mouse_press {"x":5,"y":5,"button":"left"} 0)",
                           R"(key_press {"key":"a"} 0)",
                           R"(key_release {"key":"a"} 0)",
                           R"(key_press {"key":"b"} 0)"};
    }
    void notes_windows() {
        QFETCH(bool, note);
        Desk d;
        const uint64_t editor = d.fake.open_window("gedit", "Gedit", "Документ1 — gedit", 100, 50);
        const uint64_t term = d.fake.open_window("xterm", "XTerm", "~", 600, 50);
        d.fake.focus_window(editor);
        d.recorder.set_include_mouse_move(true);
        d.recorder.set_note_windows(note);
        d.start();
        d.fake.mouse_move(130, 80);
        d.fake.mouse_button(130, 80, "left", true);
        d.fake.mouse_button(131, 82, "left", false);
        d.fake.mouse_scroll(650, 60, 0, 1);
        d.fake.mouse_button(5, 5, "left", true);  // the bare desktop
        d.steps();  // the two listeners' events at one moment could come in either order
        d.press(character("a"));
        d.release(character("a"));
        d.steps();  // every lookup so far is done before the focus moves
        d.fake.focus_window(term);
        d.press(character("b"));
        d.fake.wait_delivered();
        d.recorder.stop();
        QTEST(d.steps(), "expected");
        QCOMPARE(d.fake.window_lookups(), note ? 6 : 0);
    }

    // Typing asks the desktop nothing while the focus stays; a key press after a move of the
    // focus asks, and notes the window only when it is another one than the last noted.
    void key_presses_ask_for_the_focus_only_when_it_moved() {
        Desk d;
        const uint64_t editor = d.fake.open_window("gedit", "Gedit", "Документ1 — gedit", 100, 50);
        const uint64_t term = d.fake.open_window("xterm", "XTerm", "~", 600, 50);
        d.fake.focus_window(editor);
        d.start();
        const auto type = [&](const char* keys) {
            for (const char* k = keys; *k; ++k) {
                const std::string key(1, *k);
                d.press(character(key.c_str()));
                d.release(character(key.c_str()));
            }
            d.steps();  // every lookup so far is done before the focus moves
        };
        const auto lookups = [&](const char* keys) {
            type(keys);
            return d.fake.window_lookups();
        };
        QCOMPARE(lookups("abc"), 1);
        d.fake.focus_window(term);
        QCOMPARE(lookups("de"), 2);
        d.fake.focus_window(editor);  // and back before a key: the focus is where it was
        d.fake.focus_window(term);
        QCOMPARE(lookups("f"), 3);
        d.fake.close_window(term);  // the focus on no window
        QCOMPARE(lookups("g"), 4);
        d.fake.focus_window(editor);
        QCOMPARE(lookups("h"), 5);
        d.recorder.stop();

        const QString in_editor =
            R"(,"window":{"program":"gedit","class":"Gedit","title":"Документ1 — gedit"})";
        const QString in_term = R"(,"window":{"program":"xterm","class":"XTerm","title":"~"})";
        QStringList expected;
        for (const auto& [key, window] : std::vector<std::pair<QString, QString>>{{"a", in_editor},
                                                                                  {"b", {}},
                                                                                  {"c", {}},
                                                                                  {"d", in_term},
                                                                                  {"e", {}},
                                                                                  {"f", {}},
                                                                                  {"g", {}},
                                                                                  {"h", in_editor}})
            expected << QStringLiteral(R"(key_press {"key":"%1"%2} 0)").arg(key, window)
                     << QStringLiteral(R"(key_release {"key":"%1"} 0)").arg(key);
        QCOMPARE(d.steps(), expected);
    }

    // A lookup that does not come in time leaves its step unbound, while recording and at its
    // end; a key press whose focus was not known makes the next one ask again.
    void lookups_given_up() {
        Desk d;
        const uint64_t editor = d.fake.open_window("gedit", "Gedit", "Документ1 — gedit", 100, 50);
        d.fake.focus_window(editor);
        d.recorder.set_lookup_wait_ms(0);
        d.fake.hold_window_lookups(true);
        d.start();
        d.fake.mouse_button(130, 80, "left", true);
        d.steps();
        d.press(character("a"));
        d.steps();

        d.recorder.set_lookup_wait_ms(60'000);
        d.fake.hold_window_lookups(false);
        d.press(character("b"));
        d.steps();
        d.fake.mouse_button(131, 82, "left", false);
        d.steps();

        // The desktop holds its answer when the recording stops: the stop does not wait for it.
        d.recorder.set_lookup_wait_ms(0);
        d.fake.hold_window_lookups(true);
        QObject::connect(&d.recorder, &Recorder::step_recorded, &d.recorder,
                         [&] { d.fake.hold_window_lookups(false); });
        d.fake.mouse_button(132, 84, "left", true);
        d.fake.wait_delivered();
        d.recorder.stop();

        const QString editor_window =
            R"("window":{"program":"gedit","class":"Gedit","title":"Документ1 — gedit")";
        QCOMPARE(d.steps(),
                 (QStringList{R"(mouse_press {"x":130,"y":80,"button":"left"} 0)",
                              R"(key_press {"key":"a"} 0)",
                              R"(key_press {"key":"b",)" + editor_window + "}} 0",
                              R"(mouse_release {"x":131,"y":82,"button":"left",)" + editor_window +
                                  R"(,"x":31,"y":32,"client_x":100,"client_y":50}} 0)",
                              R"(mouse_press {"x":132,"y":84,"button":"left"} 0)"}));
    }

    // Clicks beyond the lookups' slots, while the desktop holds its answers, are not bound, and
    // a key press then refused asks again at the next one.
    void lookups_beyond_the_slots() {
        Desk d;
        const uint64_t editor = d.fake.open_window("gedit", "Gedit", "Документ1 — gedit", 100, 50);
        d.fake.focus_window(editor);
        d.recorder.set_lookup_wait_ms(60'000);
        d.fake.hold_window_lookups(true);
        d.start();
        for (uint64_t i = 0; i <= WindowLookups::kSlots; ++i)
            d.fake.mouse_button(130, 80, "left", i % 2 == 0);
        d.fake.wait_delivered();
        d.press(character("a"));
        d.fake.wait_delivered();
        d.fake.hold_window_lookups(false);
        d.steps();
        d.press(character("b"));
        d.fake.wait_delivered();
        d.recorder.stop();

        QStringList windows;
        for (const Step& s : d.macros.first().steps)
            windows << QString::fromStdString(s.params.value(kWindowParam, Json::object()).dump());
        const QString editor_window =
            R"({"program":"gedit","class":"Gedit","title":"Документ1 — gedit")";
        const auto slot_count = qsizetype(WindowLookups::kSlots);
        QCOMPARE(windows.count(editor_window + R"(,"x":30,"y":30,"client_x":100,"client_y":50})"),
                 slot_count);
        QCOMPARE(windows.mid(slot_count), (QStringList{"{}", "{}", editor_window + "}"}));
    }

    void start_and_stop() {
        Desk d;
        Macro& m = d.macros.first();
        m.steps.append(Step{});
        m.updated_at = "2000-01-01T00:00:00";
        d.clock.set_local(QDateTime(QDate(2025, 6, 1), QTime(10, 0, 0)));
        d.start();
        QVERIFY(d.recorder.is_recording());
        QVERIFY(m.steps.isEmpty());
        QCOMPARE(m.updated_at, QString("2025-06-01T10:00:00"));
        QCOMPARE(d.recorder.macro_id(), m.id);
        QCOMPARE(d.signals_seen, (QStringList{"started", "status Запись: активна (F10 — стоп)"}));

        // While recording, a second start does nothing.
        Macro other;
        QVERIFY(!d.recorder.start_new(other));
        QCOMPARE(d.recorder.macro_id(), m.id);
        QCOMPARE(d.signals_seen.size(), 2);

        // Stop appends what is still queued before it says so.
        d.press(character("x"));
        d.release(character("x"));
        d.fake.wait_delivered();
        d.clock.advance_ms(61'000);
        d.recorder.stop();
        QVERIFY(!d.recorder.is_recording());
        QCOMPARE(d.fake.active_listeners(), 0);
        QCOMPARE(d.signals_seen.mid(2),
                 (QStringList{"status Запись: остановлена", "stopped with 2 steps"}));
        QCOMPARE(m.updated_at, QString("2025-06-01T10:01:01"));
        QCOMPARE(d.recorded.size(), 2);

        // A late drain request finds nothing; a stop while idle does nothing.
        d.recorder.stop();
        QCOMPARE(d.steps().size(), 2);
        QCOMPARE(d.recorded.size(), 2);
        QCOMPARE(d.signals_seen.size(), 4);

        // The next recording starts afresh into the same macro.
        d.signals_seen.clear();
        d.start();
        QVERIFY(m.steps.isEmpty());
        d.at(5);
        d.press(character("y"));
        QCOMPARE(d.steps(), QStringList{R"(key_press {"key":"y"} 5)"});
    }

    void ignore_set_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("replacement");
        QTest::addColumn<QStringList>("recorded");
        // Keys pressed before and after the replacement: f9, f10, f8, a.
        QTest::newRow("empty gives the default")
            << QStringList{} << false << QStringList{} << QStringList{"Key.f8", "a", "Key.f8", "a"};
        QTest::newRow("given set") << QStringList{"Key.f8", "a"} << false << QStringList{}
                                   << QStringList{"Key.f9", "Key.f10", "Key.f9", "Key.f10"};
        QTest::newRow("replaced by an empty set while recording")
            << QStringList{} << true << QStringList{}
            << QStringList{"Key.f8", "a", "Key.f9", "Key.f10", "Key.f8", "a"};
        QTest::newRow("replaced while recording")
            << QStringList{"Key.f8"} << true << QStringList{"a", "Key.f10"}
            << QStringList{"Key.f9", "Key.f10", "a", "Key.f9", "Key.f8"};
    }
    void ignore_set() {
        QFETCH(QStringList, given);
        QFETCH(bool, replace);
        QFETCH(QStringList, replacement);
        QFETCH(QStringList, recorded);
        Desk d(QSet<QString>(given.begin(), given.end()));
        d.start();
        const auto press_all = [&] {
            for (const Key& k : {special("f9"), special("f10"), special("f8"), character("a")})
                d.press(k);
        };
        press_all();
        if (replace) {
            d.fake.wait_delivered();
            d.recorder.set_ignore_keys(QSet<QString>(replacement.begin(), replacement.end()));
        }
        press_all();
        QStringList keys;
        d.steps();
        for (const Step& s : d.macros.first().steps)
            keys << QString::fromStdString(s.params["key"].get<std::string>());
        QCOMPARE(keys, recorded);
    }

    void clock_set_back_data() {
        QTest::addColumn<qint64>("back_ms");
        QTest::newRow("an hour") << qint64(3'600'000);
        // Less than a late report can lag: still a step back, not a report to wait for.
        QTest::newRow("three seconds") << qint64(3'000);
        QTest::newRow("a few milliseconds") << qint64(20);
    }

    // The step after a step back gets 0 and the delays after it are normal again; a late report
    // of the other listener that comes after the step back still gives 0 and rewinds nothing.
    void clock_set_back() {
        QFETCH(qint64, back_ms);
        Desk d;
        d.start();
        d.at(100);
        d.press(character("a"));
        d.fake.wait_delivered();
        d.clock.shift_wall_us(-back_ms * 1000);
        d.press(character("b"));
        d.fake.wait_delivered();
        d.clock.advance_ms(30);
        d.press(character("c"));
        d.fake.wait_delivered();
        d.steps();
        d.fake.mouse_button(1, 2, "left", true, d.clock.wall_us() - 10'000);
        d.fake.wait_delivered();
        d.clock.advance_ms(40);
        d.release(character("c"));
        QCOMPARE(d.steps(),
                 (QStringList{R"(key_press {"key":"a"} 100)", R"(key_press {"key":"b"} 0)",
                              R"(key_press {"key":"c"} 30)",
                              R"(mouse_press {"x":1,"y":2,"button":"left"} 0)",
                              R"(key_release {"key":"c"} 40)"}));
    }

    void moves_after_clock_set_back() {
        Desk d;
        d.recorder.set_include_mouse_move(true);
        d.start();
        d.fake.mouse_move(0, 0);
        d.fake.wait_delivered();
        d.clock.shift_wall_us(-3'600'000'000);
        d.fake.mouse_move(10, 0);  // not held back for an hour
        QCOMPARE(d.steps(),
                 (QStringList{R"(mouse_move {"x":0,"y":0} 0)", R"(mouse_move {"x":10,"y":0} 0)"}));
    }

    void event_time_stamps() {
        Desk d;
        d.start();
        const int64_t t0 = d.t0;
        d.clock.advance_ms(999);  // the listener's own time stamps count, not the clock
        d.fake.key_down(character("a"), t0 + 250'400);
        d.fake.key_up(character("a"), t0 + 310'000);
        // The fraction truncation drops is carried into the next delay.
        d.fake.key_down(character("b"), t0 + 311'500);
        d.fake.key_up(character("b"), t0 + 313'000);
        d.fake.key_down(character("c"), t0 + 314'500);
        // Reported by the other listener after later steps were appended: 0, and the clock
        // stays where it is.
        d.steps();
        d.fake.mouse_button(1, 2, "left", true, t0 + 300'000);
        d.fake.wait_delivered();
        d.fake.key_up(character("c"), t0 + 320'000);
        d.fake.wait_delivered();
        // Without a stamp, the clock is read.
        d.fake.key_down(character("d"));
        QCOMPARE(d.steps(),
                 (QStringList{R"(key_press {"key":"a"} 250)", R"(key_release {"key":"a"} 60)",
                              R"(key_press {"key":"b"} 1)", R"(key_release {"key":"b"} 2)",
                              R"(key_press {"key":"c"} 1)",
                              R"(mouse_press {"x":1,"y":2,"button":"left"} 0)",
                              R"(key_release {"key":"c"} 6)", R"(key_press {"key":"d"} 679)"}));
    }

    void two_listeners_at_once() {
        Desk d;
        d.recorder.set_include_mouse_move(true);
        d.recorder.set_move_threshold_px(0);
        d.recorder.set_move_min_interval_ms(0);
        d.start();
        // Both threads stamp their events from one shared counter, 0.7 ms apart, and push them
        // at once; every event is named after its stamp.
        constexpr int kEach = 2000;
        std::atomic<int> tick{0};
        std::thread keys([&] {
            for (int i = 0; i < kEach; ++i) {
                const int n = ++tick;
                const Key k = character(std::to_string(n).c_str());
                i % 2 ? d.fake.key_up(k, d.t0 + 700 * n) : d.fake.key_down(k, d.t0 + 700 * n);
            }
        });
        std::thread mouse([&] {
            for (int i = 0; i < kEach; ++i) {
                const int n = ++tick;
                d.fake.mouse_move(n, 0, d.t0 + 700 * n);
            }
        });
        keys.join();
        mouse.join();
        d.steps();
        const QList<Step>& steps = d.macros.first().steps;
        QCOMPARE(steps.size(), 2 * kEach);
        // In the order of the stamps, whichever thread reported first, and each delay the time
        // since the step before.
        qint64 total = 0;
        for (int i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            const int n = s.type == StepType::MOUSE_MOVE
                              ? s.params["x"].get<int>()
                              : std::stoi(s.params["key"].get<std::string>());
            QCOMPARE(n, i + 1);
            total += s.delay_ms;
            QCOMPARE(total, 700 * n / 1000);
        }
    }

    void late_report_waits_for_the_handover() {
        Desk d;
        d.recorder.set_handover_delay_ms(10'000);
        d.start();
        d.fake.mouse_button(5, 5, "left", true, d.t0 + 200'000);
        // Stamped a little before the press it follows: a listener's own order stands.
        d.fake.mouse_button(5, 5, "left", false, d.t0 + 199'500);
        QCOMPARE(d.steps(), QStringList{});  // waiting for earlier events of the keyboard
        d.fake.key_down(special("enter"), d.t0 + 100'000);
        d.fake.wait_delivered();
        d.recorder.stop();
        QCOMPARE(d.recorded, (QStringList{R"(key_press {"key":"Key.enter"} 100)",
                                          R"(mouse_press {"x":5,"y":5,"button":"left"} 100)",
                                          R"(mouse_release {"x":5,"y":5,"button":"left"} 0)"}));
    }

    void handed_over_after_the_delay() {
        Desk d;
        d.recorder.set_handover_delay_ms(Recorder::kDefaultHandoverDelayMs);
        d.start();
        d.press(character("a"));
        QTRY_COMPARE(d.macros.first().steps.size(), 1);
        d.press(character("b"));
        QTRY_COMPARE(d.macros.first().steps.size(), 2);
        QVERIFY(d.recorder.is_recording());
    }

    void burst_drained_in_one_pass() {
        Desk d;
        MetaCallCounter calls;
        d.recorder.installEventFilter(&calls);
        d.start();
        for (int i = 0; i < 500; ++i) d.fake.mouse_button(i, i, "left", i % 2 == 0);
        QCOMPARE(d.steps().size(), 500);
        QCOMPARE(calls.count, 1);
        QCOMPARE(d.recorded.size(), 500);
        QCOMPARE(d.macros.first().steps[499].params["x"].get<int>(), 499);
    }

    void macro_list_changes_while_recording() {
        Desk d;
        const Id id = d.macros.first().id;
        d.start();
        d.press(character("a"));
        d.steps();
        // New macros at the top make the list reallocate; the steps still reach the right one.
        for (int i = 0; i < 100; ++i) d.macros.prepend(Macro{});
        d.press(character("b"));
        d.steps();
        QCOMPARE(d.find(id)->steps.size(), 2);
        // The macro deleted while recording: its steps are dropped, and stop still reports.
        d.macros.removeIf([&](const Macro& m) { return m.id == id; });
        d.press(character("c"));
        d.fake.wait_delivered();
        d.recorder.stop();
        QCOMPARE(d.signals_seen.last(), QString("stopped with -1 steps"));
        QCOMPARE(d.recorded.size(), 2);
    }

    void stop_from_a_step_handler() {
        Desk d;
        d.start();
        QObject::connect(&d.recorder, &Recorder::step_recorded, &d.recorder,
                         [&] { d.recorder.stop(); });
        for (int i = 0; i < 10; ++i) d.press(character("a"));
        d.steps();
        QCOMPARE(d.signals_seen.last(), QString("stopped with 10 steps"));
        QCOMPARE(d.recorded.size(), 10);
    }

    void unavailable_input() {
        Desk d;
        d.fake.set_unavailable("Нет дисплея X11");
        QVERIFY(!d.recorder.start_new(d.macros.first()));
        QVERIFY(!d.recorder.is_recording());
        QCOMPARE(d.recorder.last_error(), QString("Нет дисплея X11"));
        QCOMPARE(d.signals_seen, QStringList{"status Запись невозможна: Нет дисплея X11"});
        QCOMPARE(d.fake.active_listeners(), 0);
        d.recorder.stop();
        QCOMPARE(d.signals_seen.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecorder)
#include "test_recorder.moc"
