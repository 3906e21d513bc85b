// The real program on a real X server, driven the way a user drives it: xdotool presses the
// global hotkeys, types and clicks; a small X client of our own stands for the application the
// user works in and logs what it receives. Scenarios run in order and build on each other.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop.h"

using namespace desktop;

namespace {

// xdotool reads this as a pattern and not as an exact title, so a window whose title merely
// contains these words matches as well. find_window then takes the first match of the process.
const QString kWindowName = QStringLiteral("автоматизация действий");
// The text "ab пр€" as the target's log spells it: one entry per key press, with the blank written
// as "space". A recorded macro names the same key "Key.space", so recorded keys cannot be compared
// with this list directly.
const QStringList kTyped = {"a", "b", "space", "п", "р", "€"};
// Function keys (the hotkeys the test presses) reach the focused window too, and so do the
// modifiers that playback holds around a character to reach its level; they are not text.
bool is_function_keysym(const QString& hex) {
    // A field that is not hexadecimal leaves `ok` false and the result false, so such a line still
    // counts as text instead of being dropped silently.
    bool ok = false;
    const uint sym = hex.toUInt(&ok, 16);
    // F9 has the keysym ffc6 and falls inside this range, while the letter "a" is 61 and stays
    // out. Without the filter, an F10 that ends a recording would be counted as a seventh typed
    // key.
    const bool function_key = sym >= 0xffbe && sym <= 0xffd5;
    // The second range holds the level shifts, such as fe03 for the third-level shift that many
    // layouts need for "€". Its press is logged as a line of its own just before the character.
    const bool modifier = (sym >= 0xffe1 && sym <= 0xffee) || (sym >= 0xfe01 && sym <= 0xfe13);
    return ok && (function_key || modifier);
}

// One key line of the target's log. The time is the X server's own stamp on the event, so the
// difference between two of them is the real pause between the keys, however late the log is read.
struct TargetKey {
    qint64 time_ms;
    QString text;
};

}  // namespace

// Drives one program through its whole life and checks it from two sides: what the target window
// logged and what state.json holds. Qt Test runs the private slots in the order they are declared,
// and that order matters: later slots rely on macros, the changed F6 hotkey and a running or ended
// program left by earlier ones. Most scenarios mark the log, send input with xdotool, then poll
// until the log, the state file or the windows show the result. A slot that is moved, or run
// alone, may lack what it builds on.
class EndToEnd : public QObject {
    Q_OBJECT

private:
    // Everything the run writes lives here: the program's data, the target logs, the exported
    // macro and the layout probe's own home. It is removed together with the test object.
    QTemporaryDir _home;
    // Given to the program, its command-line runs and the layout probe. The target windows inherit
    // the test's own environment instead.
    QProcessEnvironment _env;
    // Null while no program runs. The helpers that look for the program's windows take its process
    // id from here without a check, so they may be called only between start_app_and_wait and the
    // end of that program.
    QProcess* _app = nullptr;
    QProcess* _target = nullptr;
    QString _target_log;
    QString _target_window;
    // Index of the first log line that counts for the current check; the readers below skip
    // everything before it. The log itself is never cut.
    int _target_mark = 0;
    // A point inside the target window in screen coordinates, worked out once at the start. It
    // holds only while that window stays where it was, so a test that moves the window has to put
    // it back.
    QPoint _click_point;
    // Offsets from the main window's top-left corner, not screen positions, so they stay valid
    // when the window moves or the program is started again.
    QMap<QString, QPoint> _layout;

    // This location follows from the environment set up in initTestCase: with XDG_DATA_HOME
    // removed, user data falls back to .local/share under HOME.
    QString state_path() const { return _home.path() + "/.local/share/Vadezaru/data/state.json"; }

    // Reads the file afresh on each call, which is what lets the polling lambdas notice a save. A
    // missing or unreadable file gives an empty object, so lookups in it yield empty values and
    // the poll simply goes on.
    QJsonObject state() const { return read_state(state_path()); }

    // New recordings and imports are expected at the top of the list, so right after either this
    // is the macro just made. With no macros it is an empty object.
    QJsonObject first_macro() const { return state()["macros"].toArray().first().toObject(); }

    // Forwards only the error channel, so the program's messages appear in the test's output while
    // its standard output is captured. A failed launch is not reported here; the callers notice it
    // when the window or box they wait for does not come. They also delete the process.
    QProcess* start_program() {
        auto* p = new QProcess(this);
        p->setProcessEnvironment(_env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(VZ_PROGRAM, {});
        p->waitForStarted();
        return p;
    }

    QString main_window(bool visible_only = true) const {
        return find_window(_app->processId(), kWindowName, visible_only);
    }

    // The main window hides when a recording or playback starts and returns when it ends, so the
    // tests use its visibility as the sign of both. After it has been closed to the tray it stays
    // hidden during a run, and this sign no longer works.
    bool main_window_visible() const { return !main_window().isEmpty(); }

    // xdotool prints window ids in decimal both here and in its searches, so the two can be
    // compared as plain strings.
    QString focused_window() const { return xdotool({"getwindowfocus"}); }

    // The overlay: the program's window on screen other than the main window and the tray icon.
    QString overlay_window() const {
        // Searched among hidden windows too, so that the id is known whatever state the main
        // window is in and can be left out below.
        const QString main = main_window(false);
        for (const QString& w :
             xdotool({"search", "--onlyvisible", "--pid", QString::number(_app->processId())})
                 .split('\n')) {
            // When nothing is found, splitting the empty output still gives one empty string,
            // which must not be taken for a window id.
            if (w.isEmpty() || w == main) continue;
            const QString g = xdotool({"getwindowgeometry", "--shell", w});
            const auto m = QRegularExpression("WIDTH=(\\d+)").match(g);
            // The same limit as in tray_icon, seen from the other side: a window 64 pixels wide is
            // taken for the icon, one of 65 for the overlay.
            if (m.hasMatch() && m.captured(1).toInt() > 64) return w;
        }
        return {};
    }

    // Whether the window manager lists the window among those it gives a taskbar button.
    static bool managed_by_window_manager(const QString& window) {
        const QString list = run("xprop", {"-root", "_NET_CLIENT_LIST"});
        // xprop lists ids in hexadecimal and xdotool gives them in decimal: 4194307 has to be
        // looked up as 0x400003. The word boundary below keeps it from matching the start of a
        // longer id such as 0x4000031.
        const QString hex = "0x" + QString::number(window.toULongLong(), 16);
        return list.contains(QRegularExpression(hex + "\\b"));
    }

    // A failed QVERIFY2 leaves only this helper, not the slot that called it. By then `_app` is
    // already set, so cleanup can still end the process.
    void start_app_and_wait() {
        _app = start_program();
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 15000),
                 "the program was started, but its window never appeared");
    }

    // Can be called at any time, also twice or after the program has ended. It asks politely
    // first, which gives the program up to 5 seconds to finish, and kills it only after that.
    void quit_app_forcefully() {
        if (!_app) return;
        if (_app->state() != QProcess::NotRunning) {
            _app->terminate();
            if (!_app->waitForFinished(5000)) {
                _app->kill();
                _app->waitForFinished(5000);
            }
        }
        delete _app;
        // Marks that no program runs, so that the call in cleanupTestCase returns at once if a
        // test has already ended it.
        _app = nullptr;
    }

    QList<TargetKey> target_keys_since_mark() const {
        QFile f(_target_log);
        QList<TargetKey> keys;
        if (!f.open(QIODevice::ReadOnly)) return keys;
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The log ends with a line break, so the last piece of the split is empty; it has a single
        // field and drops out below. "key 5000 b 62" gives the text "b" at 5000, while "key 5000 -
        // ffc6", an F9, is left out.
        for (int i = _target_mark; i < lines.size(); ++i) {
            const QStringList parts = lines[i].split(' ');
            if (parts.size() == 4 && parts[0] == "key" && !is_function_keysym(parts[3]))
                keys.append({parts[1].toLongLong(), parts[2]});
        }
        return keys;
    }

    // Where the other window received left clicks since the mark.
    QList<QPoint> clicks_since_mark() const {
        QFile f(_target_log);
        QList<QPoint> clicks;
        if (!f.open(QIODevice::ReadOnly)) return clicks;
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        for (int i = _target_mark; i < lines.size(); ++i) {
            const QStringList parts = lines[i].split(' ');
            // A line such as "button 5200 1 160 210" has five fields and gives the point (160,
            // 210) on the screen. Other buttons are passed over, so a right click is not counted.
            if (parts.size() == 5 && parts[0] == "button" && parts[2] == "1")
                clicks.append(QPoint(parts[3].toInt(), parts[4].toInt()));
        }
        return clicks;
    }

    int target_line_count() const {
        QFile f(_target_log);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        // Splitting gives one piece more than there are line breaks: "ready" with its line break
        // makes two pieces and counts as one line. A missing file counts as zero, which lets
        // initTestCase wait for the target's first line.
        return QString::fromUtf8(f.readAll()).split('\n').size() - 1;
    }

    // Has to come before the input whose effect is checked; after it, part of that effect could
    // fall in front of the mark and be lost.
    void mark_target() { _target_mark = target_line_count(); }

    QStringList texts(const QList<TargetKey>& keys) const {
        QStringList out;
        for (const TargetKey& k : keys) out << k.text;
        return out;
    }

    // The pause gives the program time to react before the next step. Where a test must strike
    // while a playback is still under way, it calls xdotool directly and avoids the delay.
    void press(const QString& key) {
        xdotool({"key", key});
        QTest::qWait(150);
    }

    // Where the controls of the main window are, from a window of the same class built alike.
    QPoint control(const QString& name) {
        // The probe is run once, on first use, with a home of its own so that it leaves the
        // program's state alone. A control at (30, 20) in a window at (100, 50) is clicked at
        // (130, 70). The main window must be on screen, and the control's tab must be the open
        // one; an unknown name gives the window's corner.
        if (_layout.isEmpty()) _layout = control_layout(VZ_LAYOUT, _env, _home.path() + "/probe");
        return window_origin(main_window()) + _layout.value(name);
    }

    QString wait_window(const QString& name, int timeout_ms = 5000) {
        // The qualification is needed: inside the class the plain name finds this member first and
        // hides the function of the namespace.
        return desktop::wait_window(_app->processId(), name, timeout_ms);
    }

    bool confirm(const QString& name) { return desktop::confirm(_app->processId(), name); }

    bool play_and_wait_for_text() {
        mark_target();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        const bool all =
            wait_until([&] { return target_keys_since_mark().size() >= kTyped.size(); }, 10000);
        // Waited for even when the text did not arrive in full, so that the run is over before the
        // result is returned and the program is ready for the next step.
        wait_until([&] { return main_window_visible(); }, 5000);
        // Only the first six entries are compared, so keys that arrive after the expected text do
        // not spoil the result.
        return all && texts(target_keys_since_mark()).mid(0, kTyped.size()) == kTyped;
    }

private slots:
    // A check that fails here keeps Qt Test from running the scenarios at all, since each of them
    // needs the target window and the environment prepared below.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display for the end-to-end run");
        QVERIFY(_home.isValid());
        _env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA",
                                "DOVOZUVA_VUVUVUVE", "QT_QPA_PLATFORM"})
            _env.remove(var);
        _env.insert("HOME", _home.path());
        // Keeps the program on X11 even when the test is started from a Wayland session, where
        // xdotool could not find its windows.
        _env.insert("QT_QPA_PLATFORM", "xcb");

        _target_log = _home.path() + "/target.log";
        _target = new QProcess(this);
        _target->start(VZ_TARGET, {_target_log, "vz-e2e-target"});
        // The target writes its first line only after it has chosen its events and asked for its
        // window to be shown, so one line means that it is ready to log.
        QVERIFY(wait_until([&] { return target_line_count() > 0; }, 5000));
        QVERIFY(wait_until(
            [&] {
                // Looked for separately, because a window appears some time after it was asked for
                // and its id is known only then.
                _target_window = xdotool({"search", "--onlyvisible", "--name", "vz-e2e-target"});
                return !_target_window.isEmpty();
            },
            5000));
        const QString geometry = xdotool({"getwindowgeometry", "--shell", _target_window});
        const QRegularExpression re("X=(\\d+)\\s+Y=(\\d+)");
        const auto m = re.match(geometry);
        QVERIFY(m.hasMatch());
        // The position is read back because the window manager may have placed the window
        // elsewhere than it asked. With the origin at (40, 120) the point is (160, 210), well
        // inside the 500 × 400 window.
        _click_point = QPoint(m.captured(1).toInt() + 120, m.captured(2).toInt() + 90);
    }

    void cleanupTestCase() {
        quit_app_forcefully();
        if (_target) {
            _target->kill();
            _target->waitForFinished(3000);
        }
    }

    // Begins with an empty home, so the state file and the example macro checked here must come
    // from the program itself. typed_number_keeps_its_digits later edits the second of these three
    // steps.
    void first_start() {
        start_app_and_wait();
        QVERIFY2(QFile::exists(state_path()),
                 "after the first start there is no state.json in the per-user data folder");
        const QJsonObject macro = first_macro();
        QCOMPARE(macro["name"].toString(), QStringLiteral("Пример: клик + Enter"));
        QCOMPARE(macro["steps"].toArray().size(), 3);
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Any permission bit for the group or for others fails the check: mode 0600 passes, 0644
        // does not.
        QVERIFY2(!(QFile::permissions(state_path()) & others),
                 "state.json can be read by other users");
    }

    void second_instance_is_refused() {
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        QProcess* second = start_program();
        QString box;
        QVERIFY2(
            wait_until(
                [&] {
                    // Searched by the second process's id, so that no window of the first instance
                    // can be taken for the box.
                    box = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                   QString::number(second->processId()), "--name", "уже запущен"});
                    return !box.isEmpty();
                },
                10000),
            "a second start showed no box saying that the program already runs");
        xdotool({"windowactivate", "--sync", box.split('\n').first()});
        xdotool({"key", "Return"});
        QVERIFY2(second->waitForFinished(10000), "the second instance did not end after its box");
        // Being refused counts as a normal end, unlike a failed command-line run, which gives a
        // code other than zero.
        QCOMPARE(second->exitCode(), 0);
        delete second;
        QVERIFY2(_app->state() == QProcess::Running, "the first instance ended too");
        QVERIFY(main_window_visible());
        // The file has stayed open since the bytes were first read, so it must be rewound;
        // otherwise the second read would start at its end and return nothing.
        f.seek(0);
        QCOMPARE(f.readAll(), before);
    }

    // The example's first step waits 0 ms: showing it for a moment on each keystroke moved the
    // cursor of the field, and 150 typed over the second step's delay was stored as 105.
    void typed_number_keeps_its_digits() {
        xdotool({"windowactivate", "--sync", main_window()});
        // Selecting the second row makes the delay field show that step, so the number typed next
        // belongs to it.
        click_at(control("steps_row2"));
        click_at(control("spin_delay"));
        xdotool({"key", "ctrl+a"});
        // 120 ms between the digits leaves the program time to handle each one before the next
        // arrives, which is the situation this test is about.
        xdotool({"type", "--delay", "120", "150"});
        const auto delay = [&] {
            // Read from the state file and not from the field, so the check covers what was
            // stored.
            return first_macro()["steps"].toArray()[1].toObject()["delay_ms"].toInteger();
        };
        QVERIFY2(wait_until([&] { return delay() == 150; }, 3000),
                 qPrintable(QString("150 typed into the delay was stored as %1").arg(delay())));
    }

    // Typing into another application while the overlay is up: the overlay never takes the
    // keyboard focus, neither when a recording starts nor when a keyboard-only macro plays.
    void overlay_leaves_the_focus_alone() {
        xdotool({"windowactivate", "--sync", _target_window});
        QTest::qWait(300);
        // Makes sure that the target really had the focus beforehand; the later comparisons would
        // otherwise prove nothing about the overlay.
        QCOMPARE(focused_window(), _target_window);
        mark_target();
        press("F9");
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "F9 did not start a recording");
        // The main window hides first; the extra half second gives the overlay time to come up and
        // to take the focus if it were going to.
        QTest::qWait(500);
        QVERIFY2(focused_window() == _target_window,
                 "starting a recording took the focus from the other window");
        const QString overlay = overlay_window();
        QVERIFY2(!overlay.isEmpty(), "no overlay while recording");
        QVERIFY2(!managed_by_window_manager(overlay), "the overlay has a taskbar button");
        xdotool({"type", "--delay", "120", "ab пр€"});
        QTest::qWait(300);
        QCOMPARE(focused_window(), _target_window);
        press("F10");
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));
        QCOMPARE(texts(target_keys_since_mark()).mid(0, kTyped.size()), kTyped);
        // The window may return before the recorded steps are in the file, so the file is polled
        // as well.
        QVERIFY(wait_until([&] { return recorded_presses(first_macro()).size() >= 6; }, 5000));
        // A click in the macro would move the focus by itself, so the second half of the test only
        // makes sense if every step is a key.
        for (const QJsonValue& v : first_macro()["steps"].toArray())
            QVERIFY(v.toObject()["type"].toString().startsWith("key_"));

        xdotool({"windowactivate", "--sync", _target_window});
        QTest::qWait(300);
        mark_target();
        press("F7");
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000), "F7 did not play");
        QTest::qWait(300);
        // Taken during the run and compared later: once all the text has arrived the playback may
        // be over, and the focus at that moment would say nothing about the overlay.
        const QString focus_while_playing = focused_window();
        QVERIFY2(
            wait_until([&] { return target_keys_since_mark().size() >= kTyped.size(); }, 10000),
            qPrintable("a keyboard-only macro played, but the other window received only: " +
                       texts(target_keys_since_mark()).join(' ')));
        QCOMPARE(texts(target_keys_since_mark()).mid(0, kTyped.size()), kTyped);
        QVERIFY2(focus_while_playing == _target_window, "the playback took the focus");
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));
    }

    void record_with_hotkeys() {
        const int macros_before = state()["macros"].toArray().size();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F9");
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "F9 did not start a recording: the window stayed on screen");
        // The new macro has to be in the file as soon as recording starts, before any key or click
        // has been given to it.
        QVERIFY2(wait_until([&] { return state()["macros"].toArray().size() == macros_before + 1; },
                            5000),
                 "F9 did not put a new macro into state.json");
        xdotool({"windowactivate", "--sync", _target_window});
        QTest::qWait(300);
        mark_target();
        xdotool({"mousemove", "--sync", QString::number(_click_point.x()),
                 QString::number(_click_point.y())});
        xdotool({"click", "1"});
        QTest::qWait(200);
        // The long delay makes each recorded pause large enough for a lost or doubled one to stand
        // out from ordinary timing noise in this test and the next.
        xdotool({"type", "--delay", "250", "ab пр€"});
        QTest::qWait(300);
        press("F10");
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 5000),
                 "F10 did not end the recording: the window did not come back");
        QVERIFY2(wait_until([&] { return recorded_presses(first_macro()).size() >= 6; }, 5000),
                 "the typed keys are not in the recorded macro");

        const QJsonObject macro = first_macro();
        QVERIFY(macro["name"].toString().startsWith(QStringLiteral("Сценарий ")));
        QStringList keys;
        for (const auto& p : recorded_presses(macro)) keys << p.first;
        QCOMPARE(keys, (QStringList{"a", "b", "Key.space", "п", "р", "€"}));
        // The loop checks only the presses it finds, so without this flag a macro with no click at
        // all would pass.
        bool clicked = false;
        for (const QJsonValue& v : macro["steps"].toArray()) {
            const QJsonObject s = v.toObject();
            const QString key = s["params"].toObject()["key"].toString();
            QVERIFY2(key != "Key.f9" && key != "Key.f10", "a hotkey was recorded into the macro");
            if (s["type"] == "mouse_press") {
                const QJsonObject p = s["params"].toObject();
                QCOMPARE(p["button"].toString(), QStringLiteral("left"));
                QCOMPARE(p["x"].toInt(), _click_point.x());
                QCOMPARE(p["y"].toInt(), _click_point.y());
                clicked = true;
            }
        }
        QVERIFY2(clicked, "the click into the other window was not recorded");
        // The other window received the keys while they were recorded: the recorded pauses are
        // the ones it saw, to the millisecond of the server's clock.
        const auto presses = recorded_presses(macro);
        const QList<TargetKey> seen = target_keys_since_mark();
        QCOMPARE(texts(seen).mid(0, kTyped.size()), kTyped);
        // The texts of both lists were compared above, so entry i means the same key in each.
        // Counting starts at 1 because a pause needs the key before it.
        for (int i = 1; i < kTyped.size(); ++i) {
            const qint64 recorded = presses[i].second - presses[i - 1].second;
            const qint64 real = seen[i].time_ms - seen[i - 1].time_ms;
            // With stamps 9000 and 9250 the real pause is 250 ms: 252 recorded passes, 253 fails.
            // Only differences are compared, since the macro counts from its own start and the
            // server from another moment.
            QVERIFY2(qAbs(recorded - real) <= 2,
                     qPrintable(QString("keys typed %1 ms apart were recorded %2 ms apart")
                                    .arg(real)
                                    .arg(recorded)));
        }
    }

    void play_with_hotkey() {
        mark_target();
        // The playback starts with the main window active. The macro's recorded click comes before
        // its keys and brings the other window forward to receive them.
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        QVERIFY2(
            wait_until([&] { return target_keys_since_mark().size() >= kTyped.size(); }, 10000),
            qPrintable("F7 played, but the other window received only: " +
                       texts(target_keys_since_mark()).join(' ')));
        // The run ends before anything is checked, so that a failed check leaves the next test
        // a program that is ready for F7 again.
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 5000),
                 "after playback the window did not come back");
        const QList<TargetKey> got = target_keys_since_mark();
        QCOMPARE(texts(got).mid(0, kTyped.size()), kTyped);
        // Timers that drift, a lost pause or one played twice are off by a whole pause (over
        // 100 ms here); a busy machine delays the server by a few milliseconds, not more.
        const auto presses = recorded_presses(first_macro());
        for (int i = 1; i < kTyped.size(); ++i) {
            const qint64 played = got[i].time_ms - got[i - 1].time_ms;
            const qint64 recorded = presses[i].second - presses[i - 1].second;
            // A pause recorded as 250 ms may be played as anything from 225 to 275 ms. The measure
            // is the macro's own recorded time, so an error made in recording does not show up
            // here as one of playback.
            QVERIFY2(qAbs(played - recorded) <= 25,
                     qPrintable(QString("a pause recorded as %1 ms was played as %2 ms")
                                    .arg(recorded)
                                    .arg(played)));
        }
    }

    void pause_resume_and_stop() {
        mark_target();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        QVERIFY(wait_until([&] { return target_keys_since_mark().size() >= 1; }, 10000));
        // Sent without the delay in press, so that the pause comes while most of the text is still
        // to be played.
        xdotool({"key", "F8"});
        QTest::qWait(100);
        const int at_pause = target_keys_since_mark().size();
        QTest::qWait(1200);
        // At about 250 ms a key, a playback that went on would deliver some four more keys in 1200
        // ms. One is allowed for, as it may already have been on its way when the count was taken.
        QVERIFY2(target_keys_since_mark().size() <= at_pause + 1,
                 "F8 did not pause the playback: keys kept arriving");
        xdotool({"key", "F8"});
        QVERIFY2(wait_until([&] { return target_keys_since_mark().size() >= kTyped.size(); }, 8000),
                 "the second F8 did not resume the playback");
        // The mark was set before F7, so this covers the keys from both sides of the pause: one
        // dropped or repeated on resuming would shift the sequence.
        QCOMPARE(texts(target_keys_since_mark()).mid(0, kTyped.size()), kTyped);
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));

        mark_target();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        QVERIFY(wait_until([&] { return target_keys_since_mark().size() >= 1; }, 10000));
        xdotool({"key", "F10"});
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 3000),
                 "F10 during playback did not bring the window back");
        // The window returning is not enough to show that the run has stopped; this wait gives any
        // keys still to come the time to arrive.
        QTest::qWait(1200);
        QVERIFY2(target_keys_since_mark().size() < kTyped.size(),
                 "F10 did not stop the playback: every key still arrived");
    }

    void export_and_import() {
        const QJsonObject recorded = first_macro();
        const QString file = _home.path() + "/exported.json";
        click_at(control("btn_export"));
        const QString dialog = wait_window("Экспорт сценария");
        QVERIFY2(!dialog.isEmpty(), "«Экспорт» opened no save dialog");
        xdotool({"windowactivate", "--sync", dialog});
        // Replaces whatever name the dialog suggests, so that the full path typed next stands
        // alone in the field.
        xdotool({"key", "ctrl+a"});
        xdotool({"type", file});
        xdotool({"key", "Return"});
        // The anchors matter: without them the pattern would also match the save dialog, whose
        // title begins with the same word.
        QVERIFY2(confirm("^Экспорт$"), "no box said that the macro was exported");
        QVERIFY2(QFile::exists(file), "the export box was shown, but there is no file");

        click_at(control("btn_import"));
        const QString open = wait_window("Импорт сценария");
        QVERIFY2(!open.isEmpty(), "«Импорт» opened no open dialog");
        xdotool({"windowactivate", "--sync", open});
        xdotool({"key", "ctrl+a"});
        xdotool({"type", file});
        xdotool({"key", "Return"});
        QVERIFY2(confirm("^Импорт$"), "no box said that the macro was imported");

        const QJsonObject imported = first_macro();
        QCOMPARE(imported["name"], recorded["name"]);
        // The import must be a copy under a new id; with the same id the two macros could not be
        // told apart by jobs or hotkeys, which refer to macros by id.
        QVERIFY(imported["id"] != recorded["id"]);
        QCOMPARE(imported["steps"].toArray().size(), recorded["steps"].toArray().size());
        QVERIFY2(play_and_wait_for_text(), "the imported copy did not type the same text");
    }

    void settings_change_the_record_hotkey() {
        const int macros_before = state()["macros"].toArray().size();
        xdotool({"windowactivate", "--sync", main_window()});
        click_at(control("tab_settings"));
        click_at(control("hk_record"));
        xdotool({"key", "ctrl+a"});
        // These are the characters "F" and "6" typed into the field, not the F6 key. They are
        // stored as "Key.f6", the form checked below.
        xdotool({"type", "F6"});
        click_at(control("btn_save_settings"));
        QVERIFY2(confirm("^Настройки$"), "saving the settings showed no «Сохранено.» box");
        QCOMPARE(state()["settings"].toObject()["hotkey_record"].toString(),
                 QStringLiteral("Key.f6"));

        press("F9");
        // Nothing is expected to happen, so there is nothing to poll for; the wait gives the old
        // hotkey a full second to show an effect.
        QTest::qWait(1000);
        QVERIFY2(main_window_visible() && state()["macros"].toArray().size() == macros_before,
                 "the old record hotkey F9 still started a recording");
        press("F6");
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "the new record hotkey F6 did not start a recording");
        press("F10");
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));
        // The macro made by this short recording stays in the state above the typing macro, so a
        // later test that needs the typing macro first has to move it. F6 also remains the record
        // hotkey from here on.
        QCOMPARE(state()["macros"].toArray().size(), macros_before + 1);
    }

    void tray_hide_show_and_exit() {
        const QString window = main_window();
        // Asks the window to close as its title-bar button would, without ending the process, so
        // the program itself decides what closing means.
        run("wmctrl", {"-i", "-c", window});
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "closing the window did not hide it");
        QTest::qWait(500);
        QVERIFY2(_app->state() == QProcess::Running, "closing the window ended the program");
        const QPoint icon = tray_icon(_app->processId());
        QVERIFY2(!icon.isNull(), "there is no icon in the notification area");
        click_at(icon);
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 5000),
                 "a click on the notification-area icon did not bring the window back");

        const QDateTime saved_before = QFileInfo(state_path()).lastModified();
        // Longer than a second, so that the two times differ even where file times are kept in
        // whole seconds. The save on exit is recognised by a strictly later time.
        QTest::qWait(1100);
        exit_from_tray(_app->processId());
        QVERIFY2(_app->waitForFinished(10000),
                 "«Выход» in the icon's menu did not end the program");
        QCOMPARE(_app->exitCode(), 0);
        QVERIFY2(QFileInfo(state_path()).lastModified() > saved_before,
                 "the program ended without saving state.json");
        delete _app;
        // No program runs after this test, and the next one needs that in order to edit the state
        // file.
        _app = nullptr;
    }

    void scheduled_job_plays_while_hidden() {
        // A macro that clicks into the other window and types «z», due a few seconds from now.
        QJsonObject doc = state();
        QJsonArray macros = doc["macros"].toArray();
        const QString macro_id = "5c0e0000000000000000000000000001";
        // Builds one step in the form the state file uses. The delay is the wait before that step:
        // below, "z" is pressed 100 ms after the click and released 20 ms later.
        auto step = [](const QString& type, QJsonObject params, int delay) {
            return QJsonObject{{"id", ""},        {"type", type},  {"delay_ms", delay},
                               {"enabled", true}, {"comment", ""}, {"params", params}};
        };
        macros.append(QJsonObject{{"id", macro_id},
                                  {"name", "Из планировщика"},
                                  {"created_at", ""},
                                  {"updated_at", ""},
                                  {"steps", QJsonArray{step("mouse_click",
                                                            {{"x", _click_point.x()},
                                                             {"y", _click_point.y()},
                                                             {"button", "left"},
                                                             {"double", false}},
                                                            0),
                                                       step("key_press", {{"key", "z"}}, 100),
                                                       step("key_release", {{"key", "z"}}, 20)}}});
        doc["macros"] = macros;
        // Local time in whole seconds, without a zone. Six seconds leave room to start the program
        // and hide its window before the job comes due.
        const QString at =
            QDateTime::currentDateTime().addSecs(6).toString("yyyy-MM-dd'T'HH:mm:ss");
        doc["jobs"] = QJsonArray{QJsonObject{{"id", "5c0e0000000000000000000000000002"},
                                             {"name", "Проверка"},
                                             {"enabled", true},
                                             {"kind", "once"},
                                             {"run_at_iso", at},
                                             {"macro_ids", QJsonArray{macro_id}}}};
        // Written only while no program runs. A running one holds its own copy of the state and
        // could overwrite the edit with its next save.
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(doc).toJson());
        f.close();

        start_app_and_wait();
        mark_target();
        run("wmctrl", {"-i", "-c", main_window()});
        QVERIFY(wait_until([&] { return !main_window_visible(); }, 5000));
        QVERIFY2(wait_until(
                     [&] {
                         const auto keys = target_keys_since_mark();
                         // The last key is enough to look for, because the log holds presses only,
                         // so the release of "z" adds no line after it.
                         return !keys.isEmpty() && keys.last().text == "z";
                     },
                     30000),
                 "the job came due, but nothing was typed into the other window");
        QTest::qWait(500);
        QVERIFY2(!main_window_visible(), "the scheduled run showed the hidden window");
        QVERIFY2(wait_until(
                     [&] {
                         // The switch is polled in the file because it may be saved a little after
                         // the last key has been played.
                         const QJsonObject job = state()["jobs"].toArray().first().toObject();
                         return !job["enabled"].toBool();
                     },
                     5000),
                 "the one-time job was not switched off after it ran");
    }

    // The command line plays through the running program, and alone when none runs; its exit
    // code says how the run ended.
    void command_line_plays() {
        const auto command = [&](const QStringList& arguments, int* code) {
            QProcess p;
            p.setProcessEnvironment(_env);
            p.start(VZ_PROGRAM, arguments);
            p.waitForFinished(20000);
            *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            // Both channels are joined, so the checks below do not depend on which of them a
            // message is written to.
            return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        };
        int code = -1;
        // The first round uses the program left running by the previous test, the second runs with
        // none. The loop therefore ends without a running program, which the next test relies on
        // when it edits the state file.
        for (const bool running : {true, false}) {
            if (!running) quit_app_forcefully();
            // Splitting into lines makes this a comparison with a whole line, so a longer name
            // that merely contains this one would not do.
            QVERIFY(command({"--list"}, &code).split('\n').contains("Из планировщика"));
            QCOMPARE(code, 0);
            mark_target();
            const QString said = command({"--play", "Из планировщика"}, &code);
            QVERIFY2(code == 0, qPrintable(said));
            QVERIFY2(wait_until(
                         [&] {
                             const auto keys = target_keys_since_mark();
                             return !keys.isEmpty() && keys.last().text == "z";
                         },
                         5000),
                     running ? "--play through the running program typed nothing"
                             : "--play without the program typed nothing");
            QVERIFY(command({"--play", "Нет такого"}, &code).contains("Нет сценария"));
            // Code 2 stands for a macro that was not found, apart from the 1 that
            // click_finds_its_window expects from a run that began and failed.
            QCOMPARE(code, 2);
        }
    }

    // A hotkey given to a macro through the list's context menu plays it into the program the user
    // works in, which keeps the focus.
    void macro_hotkey_plays_into_another_program() {
        // The typing macro recorded above comes first in the list.
        QJsonObject doc = state();
        QJsonArray macros = doc["macros"].toArray();
        for (qsizetype i = 0; i < macros.size(); ++i) {
            // The first macro with at least six key presses is taken for the typing one. This
            // passes over the short recording and the scheduled macro, which has a single press.
            if (recorded_presses(macros[i].toObject()).size() < kTyped.size()) continue;
            const QJsonValue typing = macros.takeAt(i);
            macros.prepend(typing);
            // Taking and prepending have shifted the positions, so the loop must not go on with
            // its index; one macro is all that is needed.
            break;
        }
        doc["macros"] = macros;
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(doc).toJson());
        f.close();

        start_app_and_wait();
        // Read after the start, so the id is the one under which the running program will store
        // the hotkey.
        const QJsonObject macro = first_macro();
        xdotool({"windowactivate", "--sync", main_window()});
        click_at(control("macros_row1"), 3);
        QTest::qWait(300);
        // «Горячая клавиша…» is the menu's third item.
        xdotool({"key", "Down", "Down", "Down", "Return"});
        const QString dialog = wait_window("^Горячая клавиша$");
        QVERIFY2(!dialog.isEmpty(), "«Горячая клавиша…» in the list's menu opened no dialog");
        xdotool({"windowactivate", "--sync", dialog});
        xdotool({"type", "F5"});
        xdotool({"key", "Return"});
        // Hotkeys are kept as a map from macro id to key name, so the look-up goes by the id and
        // would find nothing under the macro's name.
        QVERIFY2(wait_until(
                     [&] {
                         return state()["settings"].toObject()["macro_hotkeys"].toObject().value(
                                    macro["id"].toString()) == QStringLiteral("Key.f5");
                     },
                     5000),
                 "the macro's hotkey was not saved");

        xdotool({"windowactivate", "--sync", _target_window});
        QTest::qWait(300);
        mark_target();
        press("F5");
        QVERIFY2(
            wait_until([&] { return target_keys_since_mark().size() >= kTyped.size(); }, 10000),
            qPrintable("F5 played, but the other window received only: " +
                       texts(target_keys_since_mark()).join(' ')));
        QCOMPARE(texts(target_keys_since_mark()).mid(0, kTyped.size()), kTyped);
        QCOMPARE(focused_window(), _target_window);
    }

    // The overlay lets clicks through: a click recorded where it shows reaches the window under
    // it, and so does the click played there by a job whose long name is cut to fit the screen.
    void overlay_lets_clicks_through() {
        // Remembered so that the window can be put back at the end of the test, as `_click_point`
        // was computed for this place.
        const QPoint home = window_origin(_target_window);
        // At (700, 0) the 500 pixels of the window reach to 1200 along the top edge of the screen,
        // to lie under the overlay. The containment check below confirms that it really does.
        xdotool({"windowmove", "--sync", _target_window, "700", "0"});
        xdotool({"windowactivate", "--sync", _target_window});
        // F6 records since the settings changed it; pressed again while recording, it does
        // nothing.
        QVERIFY2(wait_until(
                     [&] {
                         press("F6");
                         return wait_until([&] { return !overlay_window().isEmpty(); }, 2000);
                     },
                     10000),
                 "no overlay while recording");
        const QString overlay = overlay_window();
        const QPoint spot = window_origin(overlay) + QPoint(window_size(overlay).width() / 2,
                                                            window_size(overlay).height() / 2);
        const QRect target(window_origin(_target_window), window_size(_target_window));
        // A condition of the test, not its subject: without the target under this point, a click
        // that passed through the overlay would leave no trace in the log.
        QVERIFY2(target.contains(spot), "the other window is not under the overlay");
        mark_target();
        click_at(spot);
        // The target logs screen coordinates, so the same point must appear exactly, with no
        // conversion to the window's own coordinates.
        QVERIFY2(wait_until([&] { return clicks_since_mark().contains(spot); }, 3000),
                 "a click on the overlay while recording did not reach the window under it");
        press("F10");
        QVERIFY(wait_until([&] { return overlay_window().isEmpty(); }, 5000));
        QJsonObject doc = state();
        const QJsonObject recorded = doc["macros"].toArray().first().toObject();
        QVERIFY(recorded["name"].toString().startsWith(QStringLiteral("Сценарий ")));

        quit_app_forcefully();
        // Ten copies of 28 characters make a name of 280, far too long to be shown whole on a
        // screen 1280 pixels wide.
        const QString name = QStringLiteral("Ежедневная выгрузка отчётов ").repeated(10);
        // Read again once the program has ended, so that anything it saved on its way out is kept
        // when the file is rewritten.
        doc = state();
        doc["jobs"] = QJsonArray{
            QJsonObject{{"id", "5c0e0000000000000000000000000003"},
                        {"name", name},
                        {"enabled", true},
                        {"kind", "once"},
                        {"run_at_iso",
                         QDateTime::currentDateTime().addSecs(5).toString("yyyy-MM-dd'T'HH:mm:ss")},
                        {"macro_ids", QJsonArray{recorded["id"]}}}};
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(doc).toJson());
        f.close();
        start_app_and_wait();
        run("wmctrl", {"-i", "-c", main_window()});
        QVERIFY(wait_until([&] { return !main_window_visible(); }, 5000));
        // Set before the overlay is waited for, because the job's click may come as soon as the
        // overlay shows.
        mark_target();
        QVERIFY2(wait_until([&] { return !overlay_window().isEmpty(); }, 30000),
                 "the job came due, but no overlay showed");
        const QString job_overlay = overlay_window();
        const QRect shown(window_origin(job_overlay), window_size(job_overlay));
        // The whole rectangle has to lie on the screen, so an overlay that is too wide fails just
        // as one placed past an edge does.
        QVERIFY2(QRect(0, 0, 1280, 800).contains(shown),
                 qPrintable(QString("the overlay of a job with a long name is at %1, %2, %3 × %4, "
                                    "off the 1280 × 800 screen")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
        // The job plays the macro recorded above, whose click was at this same point, now with the
        // job's overlay on screen.
        QVERIFY2(wait_until([&] { return clicks_since_mark().contains(spot); }, 10000),
                 "the click played under the overlay did not reach the window under it");
        xdotool({"windowmove", "--sync", _target_window, QString::number(home.x()),
                 QString::number(home.y())});
    }

    // A click recorded into a window lands at the same place in it after the window has moved, in
    // a window that opens only after the run has begun, and nowhere when the window never comes.
    void click_finds_its_window() {
        const QString title = QStringLiteral("vz-e2e-bound");
        // A class of its own: a window of the same program and class would be taken for it
        // whatever its title (as another document of an editor is), and the target of the other
        // tests is one.
        const QString window_class = QStringLiteral("VzE2eBound");
        // A log of its own keeps clicks into this window apart from those into the shared target,
        // which is how a click that went astray can be recognised.
        const QString log = _home.path() + "/bound.log";
        QProcess* bound = nullptr;
        QString window;
        const auto open_bound = [&] {
            bound = new QProcess(this);
            bound->start(VZ_TARGET, {log, title, window_class});
            return wait_until(
                [&] {
                    // Matched as a whole title. The id lands in `window`, which the rest of the
                    // test reads, so each opening replaces the id of the window closed before.
                    window = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
                    return !window.isEmpty();
                },
                5000);
        };
        const auto close_bound = [&] {
            bound->kill();
            bound->waitForFinished(3000);
            delete bound;
            wait_until(
                [&] {
                    // Hidden windows are searched as well, so this returns only once the server no
                    // longer knows the window; a leftover could still be taken for the one the
                    // macro wants.
                    return xdotool({"search", "--name", "^" + title + "$"}).isEmpty();
                },
                5000);
        };
        // Where the clicks reached the window, as the desktop's coordinates.
        const auto clicks = [&] {
            QList<QPoint> out;
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly)) return out;
            for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
                const QStringList parts = line.split(' ');
                if (parts.size() == 5 && parts[0] == "button")
                    out.append({parts[3].toInt(), parts[4].toInt()});
            }
            return out;
        };
        const QPoint offset(150, 100);

        QVERIFY(open_bound());
        xdotool({"windowmove", "--sync", window, "300", "200"});
        QTest::qWait(300);
        // Read back rather than assumed to be (300, 200), because the window manager's frame may
        // shift the contents.
        const QPoint recorded_origin = window_origin(window);
        xdotool({"windowactivate", "--sync", main_window()});
        press("F6");  // the record hotkey since the settings were changed above
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "F6 did not start a recording");
        click_at(recorded_origin + offset);
        QTest::qWait(300);
        press("F10");
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));
        QJsonObject press_params;
        QVERIFY(wait_until(
            [&] {
                // The file is polled until the step is in it. An empty object means that no press
                // has been saved yet.
                for (const QJsonValue& v : first_macro()["steps"].toArray())
                    if (v.toObject()["type"] == "mouse_press")
                        press_params = v.toObject()["params"].toObject();
                return !press_params.isEmpty();
            },
            5000));
        const QJsonObject noted = press_params["window"].toObject();
        QCOMPARE(noted["program"].toString(), QStringLiteral("e2e_target"));
        QCOMPARE(noted["class"].toString(), window_class);
        QCOMPARE(noted["title"].toString(), title);
        // The step keeps the click relative to the window and the window's origin beside it: a
        // click at (450, 300) with the origin at (300, 200) is noted as (150, 100).
        QCOMPARE(QPoint(noted["x"].toInt(), noted["y"].toInt()), offset);
        QCOMPARE(QPoint(noted["client_x"].toInt(), noted["client_y"].toInt()), recorded_origin);

        // Moved: the click follows the window.
        xdotool({"windowmove", "--sync", window, "520", "330"});
        QTest::qWait(300);
        const QPoint moved_origin = window_origin(window);
        // If the window had not moved, a click replayed at its old screen position would pass the
        // next check too.
        QVERIFY(moved_origin != recorded_origin);
        // The log already holds the click made while recording, so a new one shows only as a
        // higher count.
        const int before = clicks().size();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        QVERIFY2(wait_until([&] { return clicks().size() > before; }, 10000),
                 "the moved window received no click");
        // With the origin now at (520, 330), a click that followed the window lands at (670, 430),
        // which again gives (150, 100).
        const QPoint landed = clicks().last() - moved_origin;
        qInfo("landing after a move: %+d, %+d px off", landed.x() - offset.x(),
              landed.y() - offset.y());
        QCOMPARE(landed, offset);
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));

        // Opened 2 s after F7: the step waits for it, and clicks nothing else meanwhile.
        close_bound();
        QFile::remove(log);
        mark_target();
        xdotool({"windowactivate", "--sync", main_window()});
        press("F7");
        // Well inside the 10 seconds that the program's message at the end of this test names as
        // its limit for finding a window.
        QTest::qWait(2000);
        QVERIFY(open_bound());
        QVERIFY2(wait_until([&] { return !clicks().isEmpty(); }, 10000),
                 "the window that opened late received no click");
        // The origin is asked for anew, since this is a different window and may have opened at
        // another place.
        const QPoint late = clicks().last() - window_origin(window);
        qInfo("landing in a late window: %+d, %+d px off", late.x() - offset.x(),
              late.y() - offset.y());
        QCOMPARE(late, offset);
        QVERIFY2(clicks_since_mark().isEmpty(), "a click went to another window during the wait");
        QVERIFY(wait_until([&] { return main_window_visible(); }, 5000));

        // Never there: the run ends with the reason and clicks nothing.
        close_bound();
        mark_target();
        QProcess p;
        p.setProcessEnvironment(_env);
        p.start(VZ_PROGRAM, {"--play", first_macro()["name"].toString()});
        // The program gives up only after its 10 seconds, so the limit here has to be clearly
        // longer.
        QVERIFY(p.waitForFinished(30000));
        const QString said =
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(
            said.contains(QStringLiteral("Окно «%1» (e2e_target) не найдено за 10 с.").arg(title)),
            qPrintable(said));
        QCOMPARE(p.exitCode(), 1);
        QFile f(_target_log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Looks for a press of any button, which is stricter than clicks_since_mark with its left
        // clicks only.
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n').mid(_target_mark);
        QVERIFY2(lines.filter(QRegularExpression("^button ")).isEmpty(),
                 "the click went to another window");
    }
};

// The test shows no window of its own and only needs an event loop for its waits, so it runs
// without a GUI application object.
QTEST_GUILESS_MAIN(EndToEnd)
#include "test_e2e.moc"
