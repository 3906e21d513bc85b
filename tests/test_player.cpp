/*
 * Drives Player and its worker through complete runs against a fake desktop and a virtual clock,
 * then compares the logged injector calls, their virtual moments, the progress reports and the
 * final message with tables of expected values. The worker runs on its own thread: the injector
 * hook and the clock's sleep hook are the two places where a test steps in to pause, stop, stall
 * or open a window at a chosen moment. Results come back as signals, so a test has to run the
 * event loop, through a spy's wait, before it reads them. Two tests build Player by hand, for a
 * real clock and for destruction in mid-run, and two check key parsing and argument limits without
 * starting a run.
 */
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/format/json_reader.h"
#include "core/player.h"
#include "core/window_binding.h"
#include "fake_clock.h"
#include "platform/fake/fake_backend.h"

namespace {

// Clock readings are in microseconds and step delays in milliseconds; this factor turns the second
// into the first.
constexpr int64_t kMs = 1000;

// With the default delay of 0 a step is due as soon as the one before it is done, so tests that
// look only at the calls need no virtual time to pass.
Step make_step(StepType type, Json params, qint64 delay_ms = 0, bool enabled = true) {
    Step s;
    s.type = type;
    s.params = std::move(params);
    s.delay_ms = delay_ms;
    s.enabled = enabled;
    return s;
}

// With y fixed at 0 a step is recognised in the log by its x alone: move_to(3) is logged as "move
// 3 0", the text that the hooks below compare with.
Step move_to(int x, qint64 delay_ms = 0, bool enabled = true) {
    return make_step(StepType::MOUSE_MOVE, Json{{"x", x}, {"y", 0}}, delay_ms, enabled);
}

// The default name is part of the error texts expected in unreadable_param_data, so changing it
// here breaks those rows.
Macro make_macro(QList<Step> steps, const QString& name = QStringLiteral("Вход")) {
    Macro m;
    m.name = name;
    m.steps = std::move(steps);
    return m;
}

// A player on virtual time and the fake desktop. Every injector call is logged with the virtual
// moment it was made.
struct Rig {
    // Declaration order matters: player is built from backend and clock, and the spies attach to
    // player, so each must exist before the next. Destruction goes the other way, which keeps
    // backend and clock alive until player is gone.
    platform::FakeBackend backend;
    FakeClock clock;
    Player player{backend, clock};
    QSignalSpy started{&player, &Player::started};
    QSignalSpy progress{&player, &Player::progress};
    QSignalSpy finished{&player, &Player::finished};
    // Filled on the worker thread while a run is on; the tests read it once the result has
    // arrived. Times are in virtual microseconds.
    std::vector<std::pair<std::string, int64_t>> stamped;
    // Runs inside each injector call on the worker thread, after the call is logged.
    std::function<void(const std::string&)> on_call;

    Rig() {
        backend.set_call_hook([this](const std::string& call) {
            // The moment is taken before on_call runs. A hook that advances the clock, as in
            // timeline and catch_up, therefore delays the calls after this one and leaves this
            // one's own stamp untouched.
            stamped.emplace_back(call, clock.monotonic_us());
            if (on_call) on_call(call);
        });
    }

    // Plays and waits for the run's result.
    [[nodiscard]] bool play(const QList<Macro>& macros, double speed = 1.0, int loops = 1,
                            int between_ms = 0, int start = 0) {
        // The 10 s limit is real time, while the run's own delays pass on the virtual clock, so a
        // run that hangs shows up as false here. Exactly one result is required: a test that plays
        // twice on one rig must clear `finished` in between, as key_step_activates_its_window
        // does.
        player.start(macros, speed, loops, between_ms, start);
        return finished.wait(10000) && finished.size() == 1;
    }

    // Reads the first result recorded, so it needs a finished run; `finished` carries the success
    // flag first and the message second.
    bool ok() const { return finished.at(0).at(0).toBool(); }
    QString message() const { return finished.at(0).at(1).toString(); }

    QStringList calls() const {
        QStringList out;
        for (const std::string& c : backend.calls()) out << QString::fromStdString(c);
        return out;
    }

    // Each pair is (steps done, steps in the whole run), in the order the reports arrived.
    QList<QPair<int, int>> reports() const {
        QList<QPair<int, int>> out;
        for (const QList<QVariant>& args : progress) out.append({args[0].toInt(), args[1].toInt()});
        return out;
    }

    // Virtual moments of the calls that begin with `prefix`.
    QList<int64_t> times(const std::string& prefix = "move") const {
        QList<int64_t> out;
        // rfind with position 0 can match just at the start of the text, which makes it a prefix
        // test: "button left down" does not pick up "button left up".
        for (const auto& [call, at] : stamped)
            if (call.rfind(prefix, 0) == 0) out.append(at);
        return out;
    }

    // The x of every pointer move, in order.
    QList<int> moved_x() const {
        QList<int> out;
        // The space in the prefix makes sure a coordinate follows: "move 12 0" splits into "move",
        // "12" and "0", and part 1 is the x.
        for (const QString& c : calls())
            if (c.startsWith(QLatin1String("move "))) out.append(c.split(' ')[1].toInt());
        return out;
    }
};

// The reports of a run that got through to its end: counted(3) is (1,3), (2,3), (3,3), and
// counted(0) is empty, as for a run with nothing to play.
QList<QPair<int, int>> counted(int total) {
    QList<QPair<int, int>> out;
    for (int i = 1; i <= total; ++i) out.append({i, total});
    return out;
}

// Lets expected moments be written in milliseconds and compared with the stamps: ms_list({10, 20})
// holds 10000 and 20000.
QList<int64_t> ms_list(std::initializer_list<int64_t> ms) {
    QList<int64_t> out;
    for (int64_t m : ms) out.append(m * kMs);
    return out;
}

// A step recorded at (x, y) over a window whose client area was at (client_x, client_y).
Step bound(StepType type, int x, int y, const platform::WindowInfo& window, qint64 delay_ms = 0) {
    // A scroll carries dx and dy in place of a button; with these values it is logged as "scroll 0
    // 1".
    Json params = type == StepType::MOUSE_SCROLL ? Json{{"x", x}, {"y", y}, {"dx", 0}, {"dy", 1}}
                                                 : Json{{"x", x}, {"y", y}, {"button", "left"}};
    // The window's description is stored beside the screen coordinates and does not replace them.
    // That is what lets a step fall back to x and y when its window is not found.
    params[kWindowParam] = pointer_window_param(window, x, y);
    return make_step(type, std::move(params), delay_ms);
}

// A key has no position, so its parameter is made from the window alone, unlike that of a pointer
// step.
Step bound_key(const char* key, const platform::WindowInfo& window, qint64 delay_ms = 0) {
    return make_step(StepType::KEY_PRESS,
                     Json{{"key", key}, {kWindowParam, key_window_param(window)}}, delay_ms);
}

// With the default client area at (100, 50), the point (130, 80) used by most bound steps lies 30
// right of and 30 below its corner. The expected positions below are the current corner plus that
// offset.
platform::WindowInfo recorded_window(const char* title, int client_x = 100, int client_y = 50,
                                     const char* program = "gedit") {
    return {0, program, "Gedit", title, client_x, client_y};
}

// The desktop of a machine where input cannot be synthesised.
class NoInjectorBackend : public platform::FakeBackend {
public:
    // The exception is raised when the injector is created, before any step. Its text comes back
    // in the result of input_unavailable, after the "Ошибка: " prefix.
    std::unique_ptr<platform::InputInjector> create_injector() override {
        throw platform::InputError("нет доступа к дисплею");
    }
};

}  // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// its namesake, which then runs once per row. A new test must be declared here to be run.
class TestPlayer : public QObject {
    Q_OBJECT

private slots:
    void parse_key_and_button_data();
    void parse_key_and_button();
    void clamps_data();
    void clamps();
    void plays_steps_data();
    void plays_steps();
    void exec_step_data();
    void exec_step();
    void unreadable_param_data();
    void unreadable_param();
    void injector_failure();
    void input_unavailable();
    void releases_held_after_stop_data();
    void releases_held_after_stop();
    void pause_freezes_delay();
    void stop_during_delay();
    void stop_while_paused();
    void stop_during_double_click_gap();
    void pause_after_last_delay_data();
    void pause_after_last_delay();
    void between_loops_data();
    void between_loops();
    void start_while_running_ignored();
    void idle_stop_and_pause();
    void timeline_data();
    void timeline();
    void catch_up_data();
    void catch_up();
    void finished_after_progress_real_time();
    void chooses_window_data();
    void chooses_window();
    void moves_follow_their_window();
    void desktop_looked_at_before_the_delay();
    void key_step_activates_its_window();
    void key_told_before_it_is_due_data();
    void key_told_before_it_is_due();
    void waits_for_window_data();
    void waits_for_window();
    void destroyed_while_running_data();
    void destroyed_while_running();
};

// A key is special when it has the exact prefix "Key." and a name the injector knows: "Key.enter"
// gives "enter". Otherwise the whole text is kept, prefix included, as an ordinary key. A button
// that is unknown, empty or in another letter case becomes "left".
void TestPlayer::parse_key_and_button_data() {
    QTest::addColumn<bool>("is_button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("special");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty key") << false << "" << false << "";
    QTest::newRow("special") << false << "Key.enter" << true << "enter";
    QTest::newRow("special, exact case") << false << "Key.Enter" << false << "Key.Enter";
    QTest::newRow("prefix, exact case") << false << "key.enter" << false << "key.enter";
    QTest::newRow("unknown special") << false << "Key.nosuchkey" << false << "Key.nosuchkey";
    QTest::newRow("prefix alone") << false << "Key." << false << "Key.";
    QTest::newRow("character") << false << "é" << false << "é";
    QTest::newRow("key code form") << false << "<65027>" << false << "<65027>";
    QTest::newRow("right") << true << "right" << false << "right";
    QTest::newRow("x1") << true << "x1" << false << "x1";
    QTest::newRow("other case") << true << "Right" << false << "left";
    QTest::newRow("empty button") << true << "" << false << "left";
    QTest::newRow("unknown button") << true << "x9" << false << "left";
}

void TestPlayer::parse_key_and_button() {
    QFETCH(bool, is_button);
    QFETCH(QString, text);
    QFETCH(bool, special);
    QFETCH(QString, expected);
    platform::FakeBackend backend;
    // Both parsers are given an injector; no Player or clock is needed to check them.
    const auto injector = backend.create_injector();
    if (is_button) {
        QCOMPARE(parse_button(text, *injector), expected);
    } else {
        const ParsedKey key = parse_key(text, *injector);
        QCOMPARE(key.special, special);
        QCOMPARE(key.name, expected);
        // empty() has to agree with the name: of the key rows, the first alone expects an empty
        // one.
        QCOMPARE(key.empty(), expected.isEmpty());
    }
}

// Loops, pause and start index are given as doubles so that rows can hold fractions, NaN and
// values beyond int; the expected columns are ints, since the worker stores whole numbers.
void TestPlayer::clamps_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("loops");
    QTest::addColumn<double>("between");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("want_speed");
    QTest::addColumn<int>("want_loops");
    QTest::addColumn<int>("want_between");
    QTest::addColumn<int>("want_start");
    QTest::newRow("as given") << 2.5 << 3.0 << 200.0 << 4.0 << 2.5 << 3 << 200 << 4;
    QTest::newRow("lowest") << 0.1 << 1.0 << 0.0 << 0.0 << 0.1 << 1 << 0 << 0;
    QTest::newRow("below") << 0.05 << 0.0 << -5.0 << -2.0 << 0.1 << 1 << 0 << 0;
    QTest::newRow("negative") << -1.0 << -3.0 << -0.5 << -0.5 << 0.1 << 1 << 0 << 0;
    // Fractions are cut, not rounded: 2.9 loops become 2 and 12.7 ms become 12. Speed keeps its
    // fraction.
    QTest::newRow("fractions") << 0.7 << 2.9 << 12.7 << 3.9 << 0.7 << 2 << 12 << 3;
    // NaN compares false with every number, so it needs a defined outcome of its own: each
    // argument falls to its lowest value.
    QTest::newRow("not a number") << std::nan("") << std::nan("") << std::nan("") << std::nan("")
                                  << 0.1 << 1 << 0 << 0;
    // Converting 1e30 to int is undefined in C++, so the limit has to be applied while the value
    // is still a double. Speed is not cut at the top here: 1e9 stays 1e9.
    QTest::newRow("huge") << 1e9 << 1e30 << 1e30 << 1e30 << 1e9 << INT_MAX << INT_MAX << INT_MAX;
}

void TestPlayer::clamps() {
    QFETCH(double, speed);
    QFETCH(double, loops);
    QFETCH(double, between);
    QFETCH(double, start);
    platform::FakeBackend backend;
    FakeClock clock;
    // The worker is built but not started, so its fields can be read from this thread straight
    // after construction.
    const PlayerWorker w({}, backend.create_injector(), clock, speed, loops, between, start);
    QTEST(w.speed, "want_speed");
    QTEST(w.loop_count, "want_loops");
    QTEST(w.between_loops_delay_ms, "want_between");
    QTEST(w.start_step_index, "want_start");
    QVERIFY(!w.stop_requested());
    QVERIFY(!w.paused());
}

// Macros are written as texts of step x values, "~" marking a disabled step. Enabled steps wait
// 100 ms, disabled ones would wait 500 ms.
void TestPlayer::plays_steps_data() {
    QTest::addColumn<QStringList>("macros");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("loops");
    QTest::addColumn<QList<int>>("played");
    QTest::addColumn<QString>("message");
    const QString ready = QStringLiteral("Готово");
    // The start index counts from 0 and holds for the first loop alone: index 4 begins at the
    // fifth step, giving 6 steps, and the two later loops play all 10, 26 in total.
    QTest::newRow("start index with loops") << QStringList{"1 2 3 4 5 6 7 8 9 10"} << 4 << 3
                                            << QList<int>{5, 6, 7,  8, 9, 10, 1, 2, 3, 4, 5, 6, 7,
                                                          8, 9, 10, 1, 2, 3,  4, 5, 6, 7, 8, 9, 10}
                                            << ready;
    // An index past the end of the first macro skips that macro in the first loop and is not
    // carried into the next one: 11 and 12 are both played, although 5 minus the 3 steps skipped
    // would still point past them.
    QTest::newRow("start index past first macro")
        << QStringList{"1 2 3", "11 12"} << 5 << 2 << QList<int>{11, 12, 1, 2, 3, 11, 12} << ready;
    // The index applies to the first macro; the second one starts from its beginning, so 11 is
    // played.
    QTest::newRow("start index on second macro ignored")
        << QStringList{"1 2", "11 12 13"} << 1 << 1 << QList<int>{2, 11, 12, 13} << ready;
    // Index 2 is the disabled step 3, counted from 0 with the disabled steps included. It is
    // skipped and play begins at 4; counting enabled steps alone would have begun at 5.
    QTest::newRow("start index counts disabled steps")
        << QStringList{"~1 2 ~3 4 5"} << 2 << 1 << QList<int>{4, 5} << ready;
    QTest::newRow("disabled steps skipped")
        << QStringList{"1 ~2 3", "~4 5"} << 0 << 2 << QList<int>{1, 3, 5, 1, 3, 5} << ready;
    // Having steps but none enabled is a successful run with no reports, and so is an empty macro
    // below. An empty list of macros is the case that fails, with its own message.
    QTest::newRow("all disabled") << QStringList{"~1 ~2", "~3"} << 0 << 3 << QList<int>{} << ready;
    QTest::newRow("empty macro") << QStringList{""} << 0 << 1 << QList<int>{} << ready;
    QTest::newRow("no macros") << QStringList{} << 0 << 1 << QList<int>{}
                               << QStringLiteral("Нет сценариев для запуска");
}

void TestPlayer::plays_steps() {
    QFETCH(QStringList, macros);
    QFETCH(int, start);
    QFETCH(int, loops);
    QFETCH(QList<int>, played);
    QFETCH(QString, message);
    QList<Macro> list;
    for (const QString& text : macros) {
        QList<Step> steps;
        for (QString token : text.split(' ', Qt::SkipEmptyParts)) {
            // Must be read before the next statement, where remove() strips the mark from the
            // token itself.
            const bool enabled = !token.startsWith('~');
            steps.append(move_to(token.remove('~').toInt(), enabled ? 100 : 500, enabled));
        }
        list.append(make_macro(steps));
    }
    Rig rig;
    QVERIFY(rig.play(list, 1.0, loops, 0, start));
    QCOMPARE(rig.moved_x(), played);
    // The total announced covers what is really played: enabled steps, over all loops, from the
    // start index on. For the first row that is 26, not 3 times 10.
    QCOMPARE(rig.reports(), counted(played.size()));
    QCOMPARE(rig.message(), message);
    QCOMPARE(rig.ok(), message == QStringLiteral("Готово"));
    // Disabled steps are not waited for.
    QCOMPARE(rig.clock.monotonic_us(), played.size() * 100 * kMs);
}

void TestPlayer::exec_step_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("move") << "mouse_move" << QByteArray(R"({"x": 10, "y": 20})")
                          << QStringList{"move 10 20"};
    // Cut toward zero, not rounded down: -3.7 becomes -3 and not -4.
    QTest::newRow("fractions cut toward zero")
        << "mouse_move" << QByteArray(R"({"x": 10.9, "y": -3.7})") << QStringList{"move 10 -3"};
    // A missing value and an explicit null are treated alike: both read as 0.
    QTest::newRow("missing and null params")
        << "mouse_move" << QByteArray(R"({"y": null})") << QStringList{"move 0 0"};
    // Params that are null as a whole count as an empty set, so position and button take their
    // defaults, 0, 0 and left.
    QTest::newRow("no params") << "mouse_press" << QByteArray("null")
                               << QStringList{"move 0 0", "button left down"};
    QTest::newRow("press right") << "mouse_press"
                                 << QByteArray(R"({"x": 1, "y": 2, "button": "right"})")
                                 << QStringList{"move 1 2", "button right down"};
    // Button names are compared with their letter case, as in parse_key_and_button: "Right" is
    // unknown and becomes left.
    QTest::newRow("release, other case is left")
        << "mouse_release" << QByteArray(R"({"x": 1, "y": 2, "button": "Right"})")
        << QStringList{"move 1 2", "button left up"};
    QTest::newRow("click") << "mouse_click" << QByteArray(R"({"x": 3, "y": 4, "button": "middle"})")
                           << QStringList{"move 3 4", "button middle down", "button middle up"};
    QTest::newRow("double click") << "mouse_click"
                                  << QByteArray(R"({"x": 3, "y": 4, "double": true})")
                                  << QStringList{"move 3 4", "button left down", "button left up",
                                                 "button left down", "button left up"};
    // A number is accepted as yes or no here; a text in the same place is an error, see
    // unreadable_param_data.
    QTest::newRow("double given as a number")
        << "mouse_click" << QByteArray(R"({"double": 1})")
        << QStringList{"move 0 0", "button left down", "button left up", "button left down",
                       "button left up"};
    QTest::newRow("single click when double is false")
        << "mouse_click" << QByteArray(R"({"double": false})")
        << QStringList{"move 0 0", "button left down", "button left up"};
    // The recorded x and y are left unused: no "move" comes before the scroll, and the test checks
    // that the pointer stays where it was.
    QTest::newRow("scroll does not move the pointer")
        << "mouse_scroll" << QByteArray(R"({"x": 500, "y": 600, "dx": 0, "dy": -3})")
        << QStringList{"scroll 0 -3"};
    QTest::newRow("special key") << "key_press" << QByteArray(R"({"key": "Key.enter"})")
                                 << QStringList{"special enter down"};
    QTest::newRow("character key")
        << "key_release" << QByteArray(R"({"key": "a"})") << QStringList{"text a up"};
    // A name the injector does not know is sent as text with its prefix, the same fallback as in
    // parse_key.
    QTest::newRow("unknown special key as text")
        << "key_press" << QByteArray(R"({"key": "Key.nosuchkey"})")
        << QStringList{"text Key.nosuchkey down"};
    QTest::newRow("empty key") << "key_press" << QByteArray(R"({"key": ""})") << QStringList{};
    QTest::newRow("missing key") << "key_release" << QByteArray("{}") << QStringList{};
}

void TestPlayer::exec_step() {
    QFETCH(QString, type);
    QFETCH(QByteArray, params);
    QFETCH(QStringList, expected);
    Rig rig;
    // A starting place that no row moves to, so that a step which should leave the pointer alone
    // can be told from one that sends it to 0, 0.
    rig.backend.set_cursor(7, 8);
    // Both results are used without a check, so a row must hold a known type name and valid JSON.
    // The 40 ms delay is what the last line looks for.
    const Step step = make_step(*step_type_from_text(type), Json::parse(params.toStdString()), 40);
    QVERIFY(rig.play({make_macro({step})}));
    QCOMPARE(rig.calls(), expected);
    if (!expected.join(' ').contains(QLatin1String("move")))
        QCOMPARE(rig.backend.cursor(), std::make_pair(7, 8));
    // Also a step that issues nothing is waited for, counted and reported.
    QCOMPARE(rig.reports(), counted(1));
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
    // A lower bound, not an equality, since a double click also spends time in the gap between its
    // two clicks.
    QVERIFY(rig.clock.monotonic_us() >= 40 * kMs);
}

// The messages all name step 2, counted from 1, because the test puts the bad step second of
// three. The parameter is named too, except when params as a whole has the wrong shape.
void TestPlayer::unreadable_param_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("error");
    QTest::newRow("number as text") << "mouse_press" << QByteArray(R"({"x": "12", "y": 2})")
                                    << "параметр «x» шага 2 сценария «Вход» не является числом";
    QTest::newRow("number as object") << "mouse_click" << QByteArray(R"({"x": 1, "y": {}})")
                                      << "параметр «y» шага 2 сценария «Вход» не является числом";
    // A boolean is not taken for 1 or 0 where a number is wanted, though "double" does accept a
    // number.
    QTest::newRow("number as boolean") << "mouse_scroll" << QByteArray(R"({"dx": true})")
                                       << "параметр «dx» шага 2 сценария «Вход» не является числом";
    // 1e12 is a number, but beyond what a coordinate may be, so it gets another message than a
    // value of the wrong type.
    QTest::newRow("number out of range")
        << "mouse_move" << QByteArray(R"({"x": 1, "y": 1e12})")
        << "параметр «y» шага 2 сценария «Вход» вне допустимых пределов";
    // A literal too long for a 64-bit integer must still end as "out of range", not as a wrapped
    // or cut coordinate.
    QTest::newRow("number beyond 64 bits")
        << "mouse_move" << QByteArray(R"({"x": 99999999999999999999999, "y": 1})")
        << "параметр «x» шага 2 сценария «Вход» вне допустимых пределов";
    // x and y are good: the pointer must not move either.
    QTest::newRow("button as number")
        << "mouse_release" << QByteArray(R"({"x": 1, "y": 2, "button": 5})")
        << "параметр «button» шага 2 сценария «Вход» не является текстом";
    // Text is refused even though it could be read as a yes; of the values tried here, booleans
    // and numbers are what "double" accepts.
    QTest::newRow("double as text")
        << "mouse_click" << QByteArray(R"({"x": 1, "y": 2, "double": "yes"})")
        << "параметр «double» шага 2 сценария «Вход» не является значением «да» или «нет»";
    QTest::newRow("key as list") << "key_press" << QByteArray(R"({"key": ["a"]})")
                                 << "параметр «key» шага 2 сценария «Вход» не является текстом";
    QTest::newRow("params as list")
        << "mouse_move" << QByteArray("[1, 2]")
        << "параметры шага 2 сценария «Вход» не являются набором значений";
}

void TestPlayer::unreadable_param() {
    QFETCH(QString, type);
    QFETCH(QByteArray, params);
    QFETCH(QString, error);
    Rig rig;
    // Read as a file is read.
    const Step bad = make_step(*step_type_from_text(type), *read_json_text(params));
    // The good step before shows that the run had begun and keeps what it did; the good step after
    // shows that an error ends the run and does not skip just the bad step.
    QVERIFY(rig.play({make_macro({move_to(1), bad, move_to(3)})}));
    QCOMPARE(rig.calls(), QStringList{"move 1 0"});
    // The bad step is counted in the total of 3 but not reported as done.
    QCOMPARE(rig.reports(), (QList<QPair<int, int>>{{1, 3}}));
    QCOMPARE(rig.message(), QStringLiteral("Ошибка: ") + error);
    QVERIFY(!rig.ok());
}

void TestPlayer::injector_failure() {
    Rig rig;
    // Makes the fake injector fail on this one text, so that the error arises while a step is
    // being issued and not while its parameters are read.
    rig.backend.set_unpressable_texts({"ж"});
    const auto key = [](const char* k) { return make_step(StepType::KEY_PRESS, Json{{"key", k}}); };
    // Three steps in three loops make a total of 9. The failure in the first loop ends the whole
    // run: neither "b" nor the remaining loops are played, and the one report is (1, 9).
    QVERIFY(rig.play({make_macro({key("a"), key("ж"), key("b")})}, 1.0, 3));
    QCOMPARE(rig.calls(), QStringList{"text a down"});
    QCOMPARE(rig.reports(), (QList<QPair<int, int>>{{1, 9}}));
    QCOMPARE(rig.message(), QStringLiteral("Ошибка: не удалось нажать клавишу «ж»"));
    QVERIFY(!rig.ok());
}

void TestPlayer::input_unavailable() {
    NoInjectorBackend backend;
    FakeClock clock;
    Player player(backend, clock);
    QSignalSpy started(&player, &Player::started);
    QSignalSpy finished(&player, &Player::finished);
    player.start({make_macro({move_to(1)})}, 1.0, 1, 0);
    // Checked before the event loop runs, so `started` has to be emitted from within start()
    // itself. The missing injector is then reported through `finished`, not as an exception out of
    // start().
    QCOMPARE(started.size(), 1);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Ошибка: нет доступа к дисплею"));
    QVERIFY(!player.is_running());
}

void TestPlayer::releases_held_after_stop_data() {
    QTest::addColumn<bool>("release");
    QTest::addColumn<QString>("ending");  // stop, error or end
    QTest::addColumn<QStringList>("released");
    // The button is let go before the key, although the key was pressed first; the comparison
    // depends on this order.
    const QStringList both{"button left up", "special ctrl up"};
    QTest::newRow("stopped") << true << "stop" << both;
    QTest::newRow("failed") << true << "error" << both;
    // A macro that plays to its end keeps what it holds down even with the option on: the release
    // is for runs that were cut short.
    QTest::newRow("ended normally") << true << "end" << QStringList();
    QTest::newRow("off, stopped") << false << "stop" << QStringList();
    QTest::newRow("off, failed") << false << "error" << QStringList();
}

// Ctrl and the left button stay down; the key released by the macro itself is not released again.
void TestPlayer::releases_held_after_stop() {
    QFETCH(bool, release);
    QFETCH(QString, ending);
    QFETCH(QStringList, released);
    Rig rig;
    rig.backend.set_unpressable_texts({"ж"});
    rig.player.set_release_held_after_stop(release);
    const auto key = [](StepType type, const char* k) { return make_step(type, Json{{"key", k}}); };
    // "a" is pressed and released by the macro itself, so Ctrl and the left button are what
    // remains held when the run is cut short.
    QList<Step> steps{
        key(StepType::KEY_PRESS, "Key.ctrl"), key(StepType::KEY_PRESS, "a"),
        make_step(StepType::MOUSE_PRESS, Json{{"x", 5}, {"y", 5}, {"button", "left"}}),
        key(StepType::KEY_RELEASE, "a")};
    // The stop needs a delay to land in: the steps before have none, so the clock stands at 0
    // until this 1000 ms wait, and the hook below stops the run 300 ms into it.
    if (ending == "stop") steps << move_to(9, 1000);
    if (ending == "error") steps << key(StepType::KEY_PRESS, "ж");
    rig.clock.on_sleep = [&](FakeClock& c) {
        if (c.monotonic_us() >= 300 * kMs) rig.player.stop();
    };
    QVERIFY(rig.play({make_macro(steps)}));
    QCOMPARE(rig.ok(), ending == "end");
    QCOMPARE(rig.calls(), QStringList({"special ctrl down", "text a down", "move 5 5",
                                       "button left down", "text a up"}) +
                              released);
}

void TestPlayer::pause_freezes_delay() {
    Rig rig;
    // Remembers that the pause has been made, whereas worker()->paused() tells whether it still
    // lasts. Both are needed so that the hook pauses once and resumes once, however often it is
    // called.
    bool paused = false;
    rig.clock.on_sleep = [&](FakeClock& c) {
        const int64_t now = c.monotonic_us();
        // The pause has to fall on exactly 300 ms for the expected times to hold, which relies on
        // the worker sleeping through the delay in slices, one of which ends there.
        if (!paused && now == 300 * kMs) {
            paused = true;
            rig.player.toggle_pause();
        } else if (paused && now >= 5300 * kMs && rig.player.worker()->paused()) {
            rig.player.toggle_pause();
        }
    };
    QVERIFY(rig.play({make_macro({move_to(1, 1000), move_to(2, 100)})}));
    // 300 ms waited, 5 s paused, then the 700 ms left; the next step keeps its own delay.
    QCOMPARE(rig.times(), ms_list({6000, 6100}));
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
}

void TestPlayer::stop_during_delay() {
    Rig rig;
    rig.clock.on_sleep = [&](FakeClock& c) {
        if (c.monotonic_us() >= 300 * kMs) rig.player.stop();
    };
    // Two loops are asked for so that a stop which ended the current delay or loop alone would
    // show up as calls in the log.
    QVERIFY(rig.play({make_macro({move_to(1, 1000), move_to(2)})}, 1.0, 2));
    QVERIFY(rig.calls().isEmpty());
    QVERIFY(rig.reports().isEmpty());
    QCOMPARE(rig.message(), QStringLiteral("Остановлено пользователем"));
    QVERIFY(!rig.ok());
    // Noticed within one polling slice.
    QVERIFY(rig.clock.monotonic_us() <= 350 * kMs);
}

void TestPlayer::stop_while_paused() {
    Rig rig;
    // The pause is set from inside the first step's injector call, so it is in force before the
    // worker turns to the second step.
    rig.on_call = [&](const std::string&) { rig.player.toggle_pause(); };
    // Virtual time goes on while the run is paused because the worker keeps sleeping in short
    // slices; that is how this hook gets its chance to stop it at 2000 ms.
    rig.clock.on_sleep = [&](FakeClock& c) {
        if (c.monotonic_us() >= 2000 * kMs) rig.player.stop();
    };
    // The next step has no delay: only the wait while paused stands between them.
    QVERIFY(rig.play({make_macro({move_to(1), move_to(2)})}));
    QCOMPARE(rig.calls(), QStringList{"move 1 0"});
    // The step during which the pause came is still finished and reported.
    QCOMPARE(rig.reports(), (QList<QPair<int, int>>{{1, 2}}));
    QCOMPARE(rig.message(), QStringLiteral("Остановлено пользователем"));
    QVERIFY(rig.clock.monotonic_us() <= 2050 * kMs);
}

void TestPlayer::stop_during_double_click_gap() {
    Rig rig;
    // Three calls logged are the move, the press and the release of the first click, so the stop
    // lands in the gap before the second one.
    rig.clock.on_sleep = [&](FakeClock&) {
        if (rig.backend.calls().size() == 3) rig.player.stop();
    };
    const Step dbl = make_step(StepType::MOUSE_CLICK, Json{{"x", 5}, {"y", 6}, {"double", true}});
    // At speed 0.2 the gap is 300 ms.
    QVERIFY(rig.play({make_macro({dbl, move_to(9)})}, 0.2));
    // A double click is finished once begun: the stop cuts the gap short, the second press and
    // release still follow, and then move_to(9) is left out.
    QCOMPARE(rig.calls(), (QStringList{"move 5 6", "button left down", "button left up",
                                       "button left down", "button left up"}));
    const QList<int64_t> presses = rig.times("button left down");
    QCOMPARE(presses.size(), 2);
    // The low speed makes the gap much longer than a polling slice, so at most 50 ms between the
    // presses proves that the stop shortened it.
    QVERIFY(presses[1] - presses[0] <= 50 * kMs);
    QCOMPARE(rig.reports(), (QList<QPair<int, int>>{{1, 2}}));
    QCOMPARE(rig.message(), QStringLiteral("Остановлено пользователем"));
}

void TestPlayer::pause_after_last_delay_data() {
    QTest::addColumn<bool>("while_issuing");
    QTest::newRow("as the delay runs out") << false;
    QTest::newRow("while the last step is issued") << true;
}

// A pause that arrives when nothing is left to wait for must not hold the run. Nobody resumes it
// here, so a worker that waited after the last step would run into the time limit of play().
void TestPlayer::pause_after_last_delay() {
    QFETCH(bool, while_issuing);
    Rig rig;
    if (while_issuing) {
        rig.on_call = [&](const std::string& call) {
            if (call == "move 2 0") rig.player.toggle_pause();
        };
    } else {
        rig.clock.on_sleep = [&](FakeClock& c) {
            // 1100 ms is 100 + 1000, the very moment at which the last step falls due.
            if (c.monotonic_us() == 1100 * kMs) rig.player.toggle_pause();
        };
    }
    QVERIFY(rig.play({make_macro({move_to(1, 100), move_to(2, 1000)})}));
    QCOMPARE(rig.calls(), (QStringList{"move 1 0", "move 2 0"}));
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
    QVERIFY(rig.ok());
}

void TestPlayer::between_loops_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<int64_t>>("loop_starts");
    // The 1000 ms between loops are divided by the speed like any delay: 500 ms at speed 2 and
    // 2000 ms at speed 0.5. The single step has no delay of its own, so these are the moments of
    // its calls.
    QTest::newRow("speed 1") << 1.0 << ms_list({0, 1000, 2000});
    QTest::newRow("speed 2") << 2.0 << ms_list({0, 500, 1000});
    QTest::newRow("speed 0.5") << 0.5 << ms_list({0, 2000, 4000});
}

void TestPlayer::between_loops() {
    QFETCH(double, speed);
    QFETCH(QList<int64_t>, loop_starts);
    Rig rig;
    QVERIFY(rig.play({make_macro({move_to(1)})}, speed, 3, 1000));
    // Three loops have two gaps between them, hence three starts, and the clock stops at the last
    // of them.
    QCOMPARE(rig.times(), loop_starts);
    // No pause after the last loop.
    QCOMPARE(rig.clock.monotonic_us(), loop_starts.last());
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
}

void TestPlayer::start_while_running_ignored() {
    Rig rig;
    rig.player.start({make_macro({move_to(1), move_to(2)})}, 1.0, 1, 0);
    QVERIFY(rig.player.is_running());
    // Comes while the first run is on and must leave no trace: no second `started`, no second
    // result and no move to 99.
    rig.player.start({make_macro({move_to(99)})}, 1.0, 1, 0);
    QVERIFY(rig.finished.wait(10000));
    // Lets any stray signal of the ignored start arrive before the counts are checked.
    QCoreApplication::processEvents();
    QCOMPARE(rig.started.size(), 1);
    QCOMPARE(rig.finished.size(), 1);
    QCOMPARE(rig.moved_x(), (QList<int>{1, 2}));
    // Once idle again, a new run starts.
    QVERIFY(!rig.player.is_running());
    rig.player.start({make_macro({move_to(3)})}, 1.0, 1, 0);
    // play() cannot be used for this run: it insists on a single result and the spy already holds
    // the first one.
    QVERIFY(rig.finished.wait(10000));
    QCOMPARE(rig.moved_x(), (QList<int>{1, 2, 3}));
}

void TestPlayer::idle_stop_and_pause() {
    Rig rig;
    // No worker exists yet, so both calls must do nothing and emit nothing; the event loop is run
    // below before that is checked, in case a signal were queued.
    rig.player.stop();
    rig.player.toggle_pause();
    QVERIFY(!rig.player.is_running());
    QVERIFY(rig.player.worker() == nullptr);
    QCoreApplication::processEvents();
    QVERIFY(rig.started.isEmpty() && rig.progress.isEmpty() && rig.finished.isEmpty());
    // Nothing carried over to the next run: it begins unpaused and without a stop request.
    QVERIFY(rig.play({make_macro({move_to(1, 100)})}));
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
    QCOMPARE(rig.times(), ms_list({100}));
}

// inject_us is the time each injector call takes and oversleep_us the time by which each sleep
// overruns.
void TestPlayer::timeline_data() {
    QTest::addColumn<qint64>("delay_ms");
    QTest::addColumn<double>("speed");
    QTest::addColumn<int64_t>("inject_us");
    QTest::addColumn<int64_t>("oversleep_us");
    QTest::newRow("exact") << qint64(10) << 1.0 << int64_t(0) << int64_t(0);
    QTest::newRow("slow injection") << qint64(10) << 1.0 << int64_t(3000) << int64_t(0);
    QTest::newRow("oversleeping") << qint64(10) << 1.0 << int64_t(0) << int64_t(400);
    QTest::newRow("both, speed 3") << qint64(10) << 3.0 << int64_t(2000) << int64_t(300);
    // 120 ms at speed 0.7 is about 171 ms, longer than one polling slice, so several sleeps
    // overrun within a single delay. Their errors must not add up.
    QTest::newRow("many slices, speed 0.7") << qint64(120) << 0.7 << int64_t(5000) << int64_t(400);
    // 4 ms at speed 5 is 800 us per step, so due times have to be kept finer than whole
    // milliseconds.
    QTest::newRow("below a millisecond") << qint64(4) << 5.0 << int64_t(100) << int64_t(50);
}

void TestPlayer::timeline() {
    QFETCH(qint64, delay_ms);
    QFETCH(double, speed);
    QFETCH(int64_t, inject_us);
    QFETCH(int64_t, oversleep_us);
    Rig rig;
    // Runs after the call has been stamped, so the cost of an injection can show up in the next
    // step's time and not in its own.
    rig.on_call = [&](const std::string&) { rig.clock.advance_us(inject_us); };
    rig.clock.on_sleep = [&](FakeClock& c) { c.advance_us(oversleep_us); };
    QList<Step> steps;
    for (int i = 1; i <= 40; ++i) steps.append(move_to(i, delay_ms));
    QVERIFY(rig.play({make_macro(steps)}, speed));
    const QList<int64_t> at = rig.times();
    QCOMPARE(at.size(), 40);
    // Each step is due when the one before was due plus its delay: late by one oversleep at
    // most, whatever came before.
    for (int i = 0; i < at.size(); ++i) {
        // Steps have equal delays, so step n is due at n delays divided by the speed: at speed 3,
        // step 3 falls at 3 * 10 * 1000 / 3 = 10000 us.
        const double ideal = (i + 1) * delay_ms * 1000.0 / speed;
        const double late = at[i] - ideal;
        // The microsecond of tolerance on each side covers due times that are not whole. Were each
        // delay counted from the end of the call before, the slow injection row would be 39 * 3 =
        // 117 ms late at step 40.
        QVERIFY2(late > -1 && late < oversleep_us + 1,
                 qPrintable(QStringLiteral("step %1 late by %2 us").arg(i + 1).arg(late)));
    }
}

void TestPlayer::catch_up_data() {
    QTest::addColumn<int64_t>("stall_ms");
    QTest::addColumn<QList<int64_t>>("expected");
    // Step 3 is issued at 30 ms and blocks until 230. Step 4 was due at 40 and is so late that the
    // timeline starts anew from it: 230, then 240, 250 and 260, with no burst of overdue steps.
    QTest::newRow("long stall restarts the timeline")
        << int64_t(200) << ms_list({10, 20, 30, 230, 240, 250, 260});
    // The block ends at 60 ms. Steps 4, 5 and 6, due at 40, 50 and 60, go out at once, and step 7
    // is back on the original timeline at 70.
    QTest::newRow("short stall is caught up")
        << int64_t(30) << ms_list({10, 20, 30, 60, 60, 60, 70});
}

void TestPlayer::catch_up() {
    QFETCH(int64_t, stall_ms);
    QFETCH(QList<int64_t>, expected);
    Rig rig;
    rig.on_call = [&](const std::string& call) {
        if (call == "move 3 0") rig.clock.advance_ms(stall_ms);
    };
    QList<Step> steps;
    for (int i = 1; i <= 7; ++i) steps.append(move_to(i, 10));
    QVERIFY(rig.play({make_macro(steps)}));
    QCOMPARE(rig.times(), expected);
}

void TestPlayer::finished_after_progress_real_time() {
    platform::FakeBackend backend;
    // The real clock is used here, so the order of signals is checked with threads that truly run
    // side by side; the delays are kept to a few milliseconds.
    Player player(backend, system_clock());
    bool returned = false;
    bool started_ok = false;
    QList<bool> running_in_progress;
    // The starting values are the opposite of what is expected, so a handler that was not called
    // fails the checks.
    int progress_at_finish = -1;
    bool running_at_finish = true;
    bool worker_at_finish = true;
    connect(&player, &Player::started, this,
            [&] { started_ok = !returned && player.is_running(); });
    connect(&player, &Player::progress, this,
            [&](int, int) { running_in_progress.append(player.is_running()); });
    // By the time a receiver hears of the end, the player is idle and has no worker.
    connect(&player, &Player::finished, this, [&](bool, const QString&) {
        progress_at_finish = running_in_progress.size();
        running_at_finish = player.is_running();
        worker_at_finish = player.worker() != nullptr;
    });
    // Created after the handlers above are connected. Qt calls receivers in the order of
    // connection, so when this spy has its entry the values have been recorded.
    QSignalSpy finished(&player, &Player::finished);
    QList<Step> steps;
    for (int i = 1; i <= 5; ++i) steps.append(move_to(i, 2));
    player.start({make_macro(steps)}, 1.0, 2, 5);
    returned = true;
    QVERIFY(finished.wait(10000));
    QVERIFY(started_ok);
    // Five steps in two loops give 10 reports, each delivered while the player still counts as
    // running, and all of them before the result.
    QCOMPARE(running_in_progress, QList<bool>(10, true));
    QCOMPARE(progress_at_finish, 10);
    QVERIFY(!running_at_finish);
    QVERIFY(!worker_at_finish);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Готово"));
}

void TestPlayer::destroyed_while_running_data() {
    QTest::addColumn<bool>("stuck");
    QTest::newRow("paused: stopped and deleted at once") << false;
    QTest::newRow("stuck in the injector: left to end on its own") << true;
}

void TestPlayer::destroyed_while_running() {
    QFETCH(bool, stuck);
    platform::FakeBackend backend;
    FakeClock clock;
    // `entered` tells the test that the worker is inside the first call; `release` keeps it there
    // in the stuck case until the test lets it go.
    QSemaphore entered, release;
    // Held by pointer so that the player can be destroyed in the middle of the test, while the
    // backend and the clock, which a worker left behind still uses, live on.
    auto player = std::make_unique<Player>(backend, clock);
    backend.set_call_hook([&](const std::string& call) {
        if (call != "move 1 0") return;
        // Set before `entered` is released, so that the pause is certainly in place when the test
        // goes on to destroy the player.
        if (!stuck) player->toggle_pause();
        entered.release();
        if (stuck) release.acquire();
    });
    player->start({make_macro({move_to(1), move_to(2, 100)})}, 1.0, 1, 0);
    // Fetched now because the player will be gone when it is needed. In the paused case the worker
    // is deleted together with the player, so below it is touched in the stuck case alone.
    PlayerWorker* worker = player->worker();
    bool deleted = false;
    connect(worker, &QObject::destroyed, this, [&] { deleted = true; });
    QVERIFY(entered.tryAcquire(1, 10000));

    QElapsedTimer timer;
    timer.start();
    player.reset();
    // Destruction may wait for the worker, but not for long: a worker held in the injector must
    // not hang whoever destroys the player.
    QVERIFY(timer.elapsed() < 2000);
    // A paused worker has been stopped and deleted by the time the destructor returns; a stuck one
    // is still there.
    QCOMPARE(deleted, !stuck);
    if (stuck) {
        QVERIFY(worker->isRunning());
        // Lets the blocked call return. The worker then ends by itself and its deletion is waited
        // for with the event loop running.
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(deleted, 10000);
    }
    // The stop reached it: the step after the one in progress was never issued.
    QCOMPARE(backend.calls(), std::vector<std::string>{"move 1 0"});
}

// The step recorded at (130, 80) in «Документ1 — gedit» at (100, 50): where it clicks now.
void TestPlayer::chooses_window_data() {
    QTest::addColumn<QStringList>("windows");  // program|class|title|x|y, bottom first
    QTest::addColumn<QString>("expected");
    QTest::newRow("where it was") << QStringList{"gedit|Gedit|Документ1 — gedit|100|50"}
                                  << "move 130 80";
    // The click keeps its offset in the client area: the corner (400, 300) plus (30, 30) gives 430
    // 330.
    QTest::newRow("moved") << QStringList{"gedit|Gedit|Документ1 — gedit|400|300"}
                           << "move 430 330";
    // The exact title wins over the stacking order: the lower window at (10, 10) is taken, giving
    // 40 40.
    QTest::newRow("exact title below another")
        << QStringList{"gedit|Gedit|Документ1 — gedit|10|10",
                       "gedit|Gedit|Документ2 — gedit|500|500"}
        << "move 40 40";
    // With no exact title, the one that shares more with the recorded title wins, again over a
    // window lying above it.
    QTest::newRow("most shared title")
        << QStringList{"gedit|Gedit|Документ2 — gedit|10|10", "gedit|Gedit|Заметки — gedit|500|500"}
        << "move 40 40";
    // Neither title has anything in common with the recorded one, so the window on top, opened
    // last, is chosen: 500 + 30 = 530.
    QTest::newRow("topmost among equals")
        << QStringList{"gedit|Gedit|x|10|10", "gedit|Gedit|y|500|500"} << "move 530 530";
    // Differences of letter case in the program name do not rule a window out.
    QTest::newRow("program in other letter case")
        << QStringList{"GEDIT|Gedit|Документ1 — gedit|10|10"} << "move 40 40";
    // Program and class must both match; the same title is not enough. With no window left, the
    // step is played at its recorded screen position.
    QTest::newRow("another class or program is not it")
        << QStringList{"gedit|Other|Документ1 — gedit|10|10", "kate|Gedit|Документ1 — gedit|20|20"}
        << "move 130 80";
}

void TestPlayer::chooses_window() {
    QFETCH(QStringList, windows);
    QFETCH(QString, expected);
    Rig rig;
    for (const QString& w : windows) {
        const QStringList f = w.split('|');
        rig.backend.open_window(f[0].toStdString(), f[1].toStdString(), f[2].toStdString(),
                                f[3].toInt(), f[4].toInt());
    }
    // A window that never comes plays by the screen position here, at once.
    rig.player.set_window_playback({true, 0, true});
    QVERIFY(rig.play({make_macro(
        {bound(StepType::MOUSE_CLICK, 130, 80, recorded_window("Документ1 — gedit"))})}));
    // The move is the first of the click's calls and the one that shows the window chosen. value()
    // yields an empty text when nothing was logged, so the comparison fails in an orderly way.
    QCOMPARE(rig.calls().value(0), expected);
    QCOMPARE(rig.message(), QStringLiteral("Готово"));
}

// A drag inside a window that has moved stays inside it: the moves after a bound step go by as
// much as its window moved, up to the next step with a position; a scroll carries them too.
void TestPlayer::moves_follow_their_window() {
    Rig rig;
    rig.backend.open_window("gedit", "Gedit", "Документ1", 300, 250);
    // Recorded with its corner at (100, 50) and now at (300, 250), so the shift is 200 both ways.
    const platform::WindowInfo w = recorded_window("Документ1");
    const Step unbound_press = make_step(StepType::MOUSE_PRESS, Json{{"x", 5}, {"y", 6}});
    QVERIFY(rig.play(
        {make_macro({move_to(1), bound(StepType::MOUSE_PRESS, 130, 80, w), move_to(140),
                     bound(StepType::MOUSE_RELEASE, 150, 90, w), move_to(160), unbound_press,
                     move_to(170), bound(StepType::MOUSE_SCROLL, 180, 90, w), move_to(190)})}));
    // The first move precedes any bound step and stays at 1 0. After the bound press the shift
    // applies: 140 0 becomes 340 200. The unbound press at 5 6 ends it, so 170 0 stays as it is,
    // and the bound scroll, which moves nothing itself, brings it back: 190 0 becomes 390 200.
    QCOMPARE(rig.calls(),
             (QStringList{"move 1 0", "move 330 280", "button left down", "move 340 200",
                          "move 350 290", "button left up", "move 360 200", "move 5 6",
                          "button left down", "move 170 0", "scroll 0 1", "move 390 200"}));
}

// The whole desktop is listed while a bound step's delay runs, not when it is due; the steps after
// it look only at the window found.
void TestPlayer::desktop_looked_at_before_the_delay() {
    Rig rig;
    rig.backend.open_window("gedit", "Gedit", "Документ1", 300, 250);
    const platform::WindowInfo w = recorded_window("Документ1");
    QList<int> listed_at_sleeps;
    // Notes at each sleep how often the desktop had been listed so far, which shows whether the
    // listing came before or after the wait.
    rig.clock.on_sleep = [&](FakeClock&) {
        listed_at_sleeps.append(rig.backend.desktop_listings());
    };
    QVERIFY(rig.play({make_macro({bound(StepType::MOUSE_CLICK, 130, 80, w, 100),
                                  bound(StepType::MOUSE_CLICK, 140, 90, w, 100)})}));
    QCOMPARE(rig.calls(), (QStringList{"move 330 280", "button left down", "button left up",
                                       "move 340 290", "button left down", "button left up"}));
    QVERIFY(!listed_at_sleeps.isEmpty());
    // The count is already 1 at the first sleep, so the search was done before the delay began to
    // run, leaving the deadline free of it.
    QCOMPARE(listed_at_sleeps.first(), 1);
    // Still 1 after both clicks: the second step did not list the desktop again.
    QCOMPARE(rig.backend.desktop_listings(), 1);
}

// A key step types into its window: activated first when another one has the focus.
void TestPlayer::key_step_activates_its_window() {
    Rig rig;
    rig.backend.open_window("gedit", "Gedit", "Документ1", 100, 50);
    const uint64_t term = rig.backend.open_window("xterm", "XTerm", "~", 600, 50);
    // Puts the focus on another window, so that the first key has a reason to bring its own
    // forward.
    rig.backend.focus_window(term);
    const platform::WindowInfo w = recorded_window("Документ1");
    QVERIFY(rig.play({make_macro({bound_key("a", w), bound_key("b", w)})}));
    // One activation serves both keys: when "b" is due its window already has the focus.
    QCOMPARE(rig.calls(), (QStringList{"activate Документ1", "text a down", "text b down"}));
    rig.backend.clear_calls();
    // play() accepts a single result, so the one from the first run has to go before the rig is
    // used again.
    rig.finished.clear();
    rig.backend.focus_window(term);
    // With binding to windows off, the key goes to whatever has the focus, here the terminal, and
    // nothing is activated.
    rig.player.set_window_playback({false, 10, false});
    QVERIFY(rig.play({make_macro({bound_key("a", w)})}));
    QCOMPARE(rig.calls(), QStringList{"text a down"});
}

// The injector hears of a key 10 ms before it is due (at once when the delay is shorter), so that
// nothing is left to do at the deadline but sending it; a key bound to a window is not told: the
// window it brings up may change what the key needs.
void TestPlayer::key_told_before_it_is_due_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("expected");
    const platform::WindowInfo w = recorded_window("Документ1");
    // Due times are 100, 104 and 154 ms. The first key is told at 90; the second has a delay of 4
    // ms, less than the 10 ms lead, and is told at once, at 100; the third is told at 144.
    QTest::newRow("long and short delays")
        << QList<Step>{make_step(StepType::KEY_PRESS, Json{{"key", "a"}}, 100),
                       make_step(StepType::KEY_RELEASE, Json{{"key", "a"}}, 4),
                       make_step(StepType::KEY_PRESS, Json{{"key", "Key.enter"}}, 50)}
        << QStringList{"prepare text a down @90",         "text a down @100",
                       "prepare text a up @100",          "text a up @104",
                       "prepare special enter down @144", "special enter down @154"};
    // The bound key is issued with no "prepare" before it, the empty one issues nothing, and the
    // number in place of a text ends the run; neither of the last two may reach the injector as a
    // notice.
    QTest::newRow("bound, empty and unreadable keys are not told")
        << QList<Step>{bound_key("a", w, 100),
                       make_step(StepType::KEY_PRESS, Json{{"key", ""}}, 20),
                       make_step(StepType::KEY_PRESS, Json{{"key", 5}}, 20)}
        << QStringList{"activate Документ1 @100", "text a down @100"};
}

void TestPlayer::key_told_before_it_is_due() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, expected);
    Rig rig;
    rig.backend.open_window("gedit", "Gedit", "Документ1", 100, 50);
    // Notices go into the same list as the calls, so the comparison covers their order relative to
    // each other as well as their times.
    rig.backend.set_prepare_hook([&](const std::string& key) {
        rig.stamped.emplace_back("prepare " + key, rig.clock.monotonic_us());
    });
    std::ignore = rig.play({make_macro(steps)});
    QStringList stamped;
    for (const auto& [call, at] : rig.stamped)
        stamped << QStringLiteral("%1 @%2").arg(QString::fromStdString(call)).arg(at / kMs);
    QCOMPARE(stamped, expected);
}

// The second step's window is missing at first; the wait is 10 s. The wait moves the steps after
// it on by its length and nothing else; a stop or a pause acts during it at once.
void TestPlayer::waits_for_window_data() {
    QTest::addColumn<int>("opens_at_ms");  // -1: never
    QTest::addColumn<int>("stop_at_ms");   // -1: no stop
    QTest::addColumn<int>("pause_ms");     // paused from 500 ms for this long
    QTest::addColumn<bool>("screen");      // «играть по экрану»
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int64_t>>("moves_at");
    QTest::addColumn<QString>("message");
    const QString done = QStringLiteral("Готово");
    // The move after the click goes as far as the window has moved.
    // A window that appears is clicked once it has stood still for one look (50 ms).
    QTest::newRow("opens 2 s late") << 2000 << -1 << 0 << false
                                    << QStringList{"move 1 0", "move 430 330", "button left down",
                                                   "button left up", "move 302 250"}
                                    << ms_list({100, 2050, 2350}) << done;
    // The window opens at 2000 ms, in the middle of the pause from 500 to 3500. It is clicked one
    // look after the resume, at 3550, and the last move follows its own 300 ms later.
    QTest::newRow("pause during the wait")
        << 2000 << -1 << 3000 << false
        << QStringList{"move 1 0", "move 430 330", "button left down", "button left up",
                       "move 302 250"}
        << ms_list({100, 3550, 3850}) << done;
    QTest::newRow("stop during the wait")
        << -1 << 1000 << 0 << false << QStringList{"move 1 0"} << ms_list({100})
        << QStringLiteral("Остановлено пользователем");
    // The run fails with a message that names the window's title, its program and the length of
    // the wait.
    QTest::newRow("never opens") << -1 << -1 << 0 << false << QStringList{"move 1 0"}
                                 << ms_list({100})
                                 << QStringLiteral("Окно «Документ1» (gedit) не найдено за 10 с.");
    // The click was due at 200 ms and the wait of 10 s ends at 10200. It is then played at its
    // recorded place, and the move after it is not shifted.
    QTest::newRow("never opens, played by screen")
        << -1 << -1 << 0 << true
        << QStringList{"move 1 0", "move 130 80", "button left down", "button left up", "move 2 0"}
        << ms_list({100, 10200, 10500}) << done;
}

void TestPlayer::waits_for_window() {
    QFETCH(int, opens_at_ms);
    QFETCH(int, stop_at_ms);
    QFETCH(int, pause_ms);
    QFETCH(bool, screen);
    QFETCH(QStringList, expected);
    QFETCH(QList<int64_t>, moves_at);
    QFETCH(QString, message);
    Rig rig;
    // Steps are bound to their windows, a missing one is waited for up to 10 s, and `screen`
    // decides whether the step is then played by its screen position or the run fails.
    rig.player.set_window_playback({true, 10, screen});
    QSignalSpy waits(&rig.player, &Player::window_wait);
    // The hook runs at every sleep, so these flags keep the opening, the pause and the stop from
    // happening more than once.
    bool opened = false, paused = false, stopped = false;
    int64_t stopped_at = 0;
    rig.clock.on_sleep = [&](FakeClock& c) {
        const int64_t now = c.monotonic_us();
        if (opens_at_ms >= 0 && !opened && now >= opens_at_ms * kMs) {
            opened = true;
            // The corner has moved from (100, 50) to (400, 300), a shift of 300 and 250: the click
            // at 130 80 goes to 430 330 and the later move to 2 0 goes to 302 250.
            rig.backend.open_window("gedit", "Gedit", "Документ1", 400, 300);
        }
        if (pause_ms > 0 && !paused && now >= 500 * kMs) {
            paused = true;
            rig.player.toggle_pause();
        } else if (paused && rig.player.worker()->paused() && now >= (500 + pause_ms) * kMs) {
            rig.player.toggle_pause();
        }
        if (stop_at_ms >= 0 && !stopped && now >= stop_at_ms * kMs) {
            stopped = true;
            stopped_at = now;
            rig.player.stop();
        }
    };
    // The delays put the first move at 100 ms and the bound click at 200; the last move comes 300
    // ms after the click, whenever that takes place.
    QVERIFY(rig.play({make_macro(
        {move_to(1, 100), bound(StepType::MOUSE_CLICK, 130, 80, recorded_window("Документ1"), 100),
         move_to(2, 300)})}));
    QCOMPARE(rig.calls(), expected);
    QCOMPARE(rig.times(), moves_at);
    QCOMPARE(rig.message(), message);
    // The wait is announced with the window's title and its end with an empty one. Both arrive in
    // every row, also when the run is stopped or fails, so a display of the wait can be taken
    // down.
    QCOMPARE(waits.size(), 2);
    QCOMPARE(waits.at(0).at(0).toString(), QStringLiteral("Документ1"));
    QCOMPARE(waits.at(1).at(0).toString(), QString());
    // The wait notices a stop within one 50 ms slice and does not run on to the end of the 10 s.
    if (stopped) QVERIFY(rig.clock.monotonic_us() - stopped_at <= 50 * kMs);
}

// Starts a QCoreApplication without a GUI: the signals from the worker thread need an event loop,
// and with the fake backend no display is used. The include after it is required because a class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
