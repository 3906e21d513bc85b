// The X11 input backend against real X servers: Xvfb instances of the test's own, so that no
// window manager or other client takes part unless a test brings it.

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
// Xlib after Qt: its macros (None, Bool, KeyPress, ...) would break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/player.h"
#include "platform/input.h"
#include "platform/named_keys.h"
#include "platform/timing.h"
#include "platform/x11/connection.h"

using platform::EventTime;
using platform::InputError;
using platform::Key;

namespace {

// A private X server; DISPLAY points at it while it lives. It ends with the test process, also
// when that one aborts, and does not reset when its last client leaves (it would refuse
// connections for that moment).
class Xvfb {
public:
    explicit Xvfb(const QStringList& extra = {}) {
        _old_display = qgetenv("DISPLAY");
        _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _process.start("Xvfb", QStringList{"-displayfd", "1", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp", "-noreset"} +
                                   extra);
        QByteArray out;
        while (!out.contains('\n') && _process.waitForReadyRead(10000)) out += _process.readAll();
        if (out.trimmed().isEmpty()) return;
        qputenv("DISPLAY", ":" + out.trimmed());
        // Accepting connections can lag a moment behind announcing the display.
        _ok = QTest::qWaitFor(
            [] {
                Display* d = XOpenDisplay(nullptr);
                if (d) XCloseDisplay(d);
                return d != nullptr;
            },
            5000);
    }
    ~Xvfb() {
        qputenv("DISPLAY", _old_display);
        _process.terminate();
        _process.waitForFinished(5000);
    }
    bool ok() const { return _ok; }

private:
    QProcess _process;
    QByteArray _old_display;
    bool _ok = false;
};

// What recording stores for a key.
std::string stored(const Key& key) {
    switch (key.kind) {
        case Key::Kind::special:
            return "Key." + key.name;
        case Key::Kind::character:
            return key.name.empty() ? key.repr : key.name;
        case Key::Kind::other:
            return key.repr;
    }
    return key.repr;
}

// Plays a stored key string back, as playback does.
void play_stored(platform::InputInjector& injector, const std::string& s, bool down) {
    if (s.rfind("Key.", 0) == 0 && injector.has_special_key(s.substr(4)))
        injector.special_key(s.substr(4), down);
    else
        injector.text_key(s, down);
}

std::string first_name_of(const platform::SpecialKey& key) {
    for (const platform::SpecialKey& k : platform::special_keys())
        if (k.x11_keysym == key.x11_keysym) return std::string(k.name);
    return {};
}

struct Seen {
    std::string what;  // "press a", "release Key.enter", "click left down", "scroll 0 1", ...
    Key key;
    int x = 0;
    int y = 0;
    EventTime time = 0;
    int64_t arrived_us = 0;
};

// Collects what listeners report. While waiting it makes the server send a reply now and then:
// that is what makes it hand over recorded data, which it otherwise holds back for a while.
class Observer {
public:
    platform::KeyboardCallbacks keyboard() {
        return {[this](const Key& k, EventTime t) { add_key("press ", k, t); },
                [this](const Key& k, EventTime t) { add_key("release ", k, t); }};
    }
    platform::MouseCallbacks mouse() {
        return {[this](int x, int y, EventTime t) {
                    add({"move " + std::to_string(x) + " " + std::to_string(y), {}, x, y, t});
                },
                [this](int x, int y, const std::string& button, bool down, EventTime t) {
                    add({"click " + button + (down ? " down" : " up"), {}, x, y, t});
                },
                [this](int x, int y, int dx, int dy, EventTime t) {
                    add({"scroll " + std::to_string(dx) + " " + std::to_string(dy), {}, x, y, t});
                }};
    }

    // The next `n` events, or fewer after the time-out.
    std::vector<Seen> take(size_t n, Display* nudge, int timeout_ms = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::unique_lock lock(_mutex);
        while (_seen.size() < n && std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            if (nudge) XSync(nudge, False);
            lock.lock();
            _cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return _seen.size() >= n; });
        }
        std::vector<Seen> out(_seen.begin(), _seen.begin() + std::min(n, _seen.size()));
        _seen.erase(_seen.begin(), _seen.begin() + out.size());
        return out;
    }

    // The next `n` events other than the Shift and AltGr that the injector presses around a
    // character to get its level.
    // Without the Shift and AltGr presses around the keys; `alt_gr_presses` counts the latter.
    std::vector<Seen> take_typed(size_t n, Display* nudge, int* alt_gr_presses = nullptr) {
        std::vector<Seen> out;
        while (out.size() < n) {
            std::vector<Seen> one = take(1, nudge);
            if (one.empty()) break;
            const std::string& w = one[0].what;
            if (alt_gr_presses && w == "press Key.alt_gr") ++*alt_gr_presses;
            if (w.ends_with(" Key.shift") || w.ends_with(" Key.alt_gr")) continue;
            out.push_back(one[0]);
        }
        return out;
    }

    // Waits a little and drops whatever came.
    void drain(Display* nudge) { take(1000, nudge, 30); }

    static QStringList texts(const std::vector<Seen>& seen) {
        QStringList out;
        for (const Seen& s : seen) out << QString::fromStdString(s.what);
        return out;
    }

private:
    void add_key(const std::string& prefix, const Key& key, EventTime t) {
        add({prefix + stored(key), key, 0, 0, t});
    }
    void add(Seen s) {
        s.arrived_us = platform::x11::wall_us();
        std::lock_guard lock(_mutex);
        _seen.push_back(std::move(s));
        _cv.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Seen> _seen;
};

std::vector<KeySym> keyboard_mapping(Display* d) {
    int min = 0;
    int max = 0;
    XDisplayKeycodes(d, &min, &max);
    int width = 0;
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &width);
    std::vector<KeySym> out(syms, syms + (max - min + 1) * width);
    XFree(syms);
    out.push_back(static_cast<KeySym>(width));
    return out;
}

bool same_key(const Key& a, const Key& b) {
    return a.kind == b.kind && a.name == b.name && a.repr == b.repr;
}

}  // namespace

class TestPlatformX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unavailable_data();
    void unavailable();
    void special_keys_round_trip_data();
    void special_keys_round_trip();
    void characters_round_trip_data();
    void characters_round_trip();
    void unknown_texts_are_refused_data();
    void unknown_texts_are_refused();
    void a_real_client_reads_typed_characters();
    void characters_prepared_for_a_run_data();
    void characters_prepared_for_a_run();
    void unmapped_keys_round_trip();
    void held_keys_and_buttons_outlive_the_injector();
    void release_held_lets_go_of_what_it_pressed();
    void stopped_run_releases_held_data();
    void stopped_run_releases_held();
    void run_gives_back_borrowed_keys_data();
    void run_gives_back_borrowed_keys();
    void releases_keys_it_did_not_press_data();
    void releases_keys_it_did_not_press();
    void follows_modifiers_another_program_changes_data();
    void follows_modifiers_another_program_changes();
    void buttons_round_trip_data();
    void buttons_round_trip();
    void wheel_steps_round_trip();
    void cursor_moves_are_clamped_data();
    void cursor_moves_are_clamped();
    void input_from_xdotool_data();
    void input_from_xdotool();
    void stop_ends_callbacks_and_restarts();
    void timestamps_follow_server_time_when_data_arrives_late();

private:
    std::vector<Seen> observe_key(const std::string& stored_key);

    std::unique_ptr<Xvfb> _xvfb;
    Display* _display = nullptr;  // the test's own connection
    std::unique_ptr<platform::InputBackend> _backend;
    Observer _observer;
    std::unique_ptr<platform::Listener> _keys;
    std::unique_ptr<platform::Listener> _mouse;
    std::unique_ptr<platform::InputInjector> _injector;
    std::vector<KeySym> _mapping_before;
};

void TestPlatformX11::initTestCase() {
    _xvfb = std::make_unique<Xvfb>();
    QVERIFY2(_xvfb->ok(), "Xvfb did not start");
    _backend = platform::create_input_backend();
    QCOMPARE(QString::fromStdString(_backend->unavailable_reason()), QString());
    _display = XOpenDisplay(nullptr);
    QVERIFY(_display);
    _keys = _backend->create_keyboard_listener(_observer.keyboard());
    _mouse = _backend->create_mouse_listener(_observer.mouse());
    QVERIFY_THROWS_NO_EXCEPTION(_keys->start());
    QVERIFY_THROWS_NO_EXCEPTION(_mouse->start());
    _mapping_before = keyboard_mapping(_display);
}

void TestPlatformX11::cleanupTestCase() {
    _keys.reset();
    _mouse.reset();
    if (_display) XCloseDisplay(_display);
    _xvfb.reset();
}

void TestPlatformX11::init() {
    _injector = _backend->create_injector();
    _observer.drain(_display);
}

void TestPlatformX11::cleanup() {
    _injector.reset();
    // Whatever a failed test left held would spoil the tests after it.
    const std::bitset<256> keys = platform::x11::held_keycodes(_display);
    for (unsigned k = 0; k < 256; ++k)
        if (keys[k]) XTestFakeKeyEvent(_display, k, False, CurrentTime);
    for (unsigned b = 1; b <= 3; ++b) XTestFakeButtonEvent(_display, b, False, CurrentTime);
    XSync(_display, False);
    _observer.drain(_display);
    QVERIFY2(keyboard_mapping(_display) == _mapping_before, "the keyboard mapping changed");
}

void TestPlatformX11::unavailable_data() {
    QTest::addColumn<QStringList>("xvfb");  // empty: no display at all
    QTest::addColumn<QString>("named");
    QTest::newRow("no display") << QStringList() << "DISPLAY";
    // Xvfb leaves XTEST out together with RECORD.
    QTest::newRow("no RECORD") << QStringList{"-extension", "RECORD"} << "RECORD";
}

void TestPlatformX11::unavailable() {
    QFETCH(QStringList, xvfb);
    QFETCH(QString, named);
    const QByteArray display = qgetenv("DISPLAY");
    std::unique_ptr<Xvfb> server;
    bool has_xtest = false;
    if (xvfb.isEmpty()) {
        qputenv("DISPLAY", "");
    } else {
        server = std::make_unique<Xvfb>(xvfb);
        QVERIFY(server->ok());
        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        has_xtest = XTestQueryExtension(d, &event, &error, &major, &minor);
        XCloseDisplay(d);
    }
    auto backend = platform::create_input_backend();
    const QString reason = QString::fromStdString(backend->unavailable_reason());
    QString listener_error;
    try {
        backend->create_keyboard_listener({})->start();
    } catch (const InputError& e) {
        listener_error = QString::fromUtf8(e.what());
    }
    QString injector_error;
    try {
        backend->create_injector();
    } catch (const InputError& e) {
        injector_error = QString::fromUtf8(e.what());
    }
    server.reset();
    qputenv("DISPLAY", display);
    QVERIFY2(reason.contains(named) && reason.contains("недоступ"), qPrintable(reason));
    QVERIFY2(listener_error.contains(named), qPrintable(listener_error));
    if (has_xtest)
        QCOMPARE(injector_error, QString());
    else
        QVERIFY2(injector_error.contains(xvfb.isEmpty() ? "DISPLAY" : "XTEST"),
                 qPrintable(injector_error));
}

std::vector<Seen> TestPlatformX11::observe_key(const std::string& stored_key) {
    play_stored(*_injector, stored_key, true);
    play_stored(*_injector, stored_key, false);
    return _observer.take(2, _display);
}

void TestPlatformX11::special_keys_round_trip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reported");
    for (const platform::SpecialKey& key : platform::special_keys())
        QTest::newRow(std::string(key.name).c_str())
            << QString::fromUtf8(key.name.data(), key.name.size())
            << QString::fromStdString(first_name_of(key));
}

void TestPlatformX11::special_keys_round_trip() {
    QFETCH(QString, name);
    QFETCH(QString, reported);
    _injector->special_key(name.toStdString(), true);
    _injector->special_key(name.toStdString(), false);
    const std::vector<Seen> first = _observer.take(2, _display);
    const QString as_stored = "Key." + reported;
    QCOMPARE(Observer::texts(first), (QStringList{"press " + as_stored, "release " + as_stored}));
    QCOMPARE(first[0].key.kind, Key::Kind::special);

    // What recording stored plays back as the same key.
    const std::vector<Seen> again = observe_key(stored(first[0].key));
    QCOMPARE(Observer::texts(again), Observer::texts(first));
    QVERIFY(same_key(again[0].key, first[0].key));
}

void TestPlatformX11::characters_round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held");  // a special key held around it, or caps_lock turned on
    QTest::addColumn<QString>("reported");
    const QStringList texts{"a", "A", "5", " ", "é", "я", "Ж", "€"};
    for (const QString& held : {QString(), QString("shift"), QString("caps_lock")}) {
        for (const QString& text : texts) {
            const QString row = (text == " " ? QString("space") : text) + " " +
                                (held.isEmpty() ? QString("plain") : held);
            QTest::newRow(row.toUtf8().constData())
                << text << held << (text == " " ? QString("Key.space") : text);
        }
    }
}

void TestPlatformX11::characters_round_trip() {
    QFETCH(QString, text);
    QFETCH(QString, held);
    QFETCH(QString, reported);
    const bool caps = held == "caps_lock";
    auto hold = [&](bool down) {
        if (held.isEmpty()) return;
        if (caps) {
            _injector->special_key("caps_lock", true);
            _injector->special_key("caps_lock", false);
        } else {
            _injector->special_key(held.toStdString(), down);
        }
        _observer.take(caps ? 2 : 1, _display);
    };

    hold(true);
    _injector->text_key(text.toStdString(), true);
    _injector->text_key(text.toStdString(), false);
    const std::vector<Seen> first = _observer.take_typed(2, _display);
    QCOMPARE(first.size(), size_t(2));
    play_stored(*_injector, stored(first[0].key), true);
    play_stored(*_injector, stored(first[1].key), false);
    const std::vector<Seen> again = _observer.take_typed(2, _display);
    hold(false);

    QCOMPARE(Observer::texts(first), (QStringList{"press " + reported, "release " + reported}));
    QCOMPARE(Observer::texts(again), Observer::texts(first));
    QVERIFY(same_key(again[0].key, first[0].key));
}

void TestPlatformX11::unknown_texts_are_refused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("two characters") << "ab";
    QTest::newRow("control character") << "\n";
    QTest::newRow("keysym zero") << "<0>";
    QTest::newRow("keycode past the last") << "<kc256>";
    QTest::newRow("keycode before the first") << "<kc7>";
    QTest::newRow("unknown special name") << "Key.nosuchkey";
}

void TestPlatformX11::unknown_texts_are_refused() {
    QFETCH(QString, text);
    try {
        _injector->text_key(text.toStdString(), true);
        QFAIL("no error");
    } catch (const InputError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("Не удаётся ввести"), e.what());
    }
    QVERIFY_THROWS_EXCEPTION(InputError, _injector->special_key("nosuchkey", true));
    QVERIFY(!_injector->has_special_key("nosuchkey"));
    QVERIFY_THROWS_EXCEPTION(InputError, _injector->button("Left", true));
    QCOMPARE(_observer.take(1, _display, 300).size(), size_t(0));
}

// xev reads the keys as a client of the display does, through Xlib's own copy of the mapping:
// the release of a character from a borrowed key must still read as that character.
void TestPlatformX11::a_real_client_reads_typed_characters() {
    QProcess xev;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "C.UTF-8");
    xev.setProcessEnvironment(env);
    xev.start("xev", {"-event", "keyboard", "-geometry", "300x300+0+0", "-name", "vz-xev"});
    QVERIFY(xev.waitForStarted());
    // Focus follows the pointer on a display without a window manager; wait until xev's window
    // is mapped and the pointer is over it.
    QVERIFY(QTest::qWaitFor(
        [this] {
            bool mapped = false;
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            XQueryTree(_display, DefaultRootWindow(_display), &root, &parent, &children, &n);
            for (unsigned c = 0; c < n && !mapped; ++c) {
                XWindowAttributes a{};
                XGetWindowAttributes(_display, children[c], &a);
                mapped = a.map_state == IsViewable && a.width == 300;
            }
            if (children) XFree(children);
            return mapped;
        },
        2000));
    _injector->set_cursor_pos(150, 150);
    // What xev has printed so far, once it has printed `count` key events.
    QString out;
    const auto printed = [&xev, &out](qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                out += QString::fromUtf8(xev.readAllStandardOutput());
                return out.count(QStringLiteral("KeyPress event")) +
                           out.count(QStringLiteral("KeyRelease event")) >=
                       count;
            },
            5000);
    };
    // xev reads the mapping with its first key; a change that comes while it does is lost to it.
    _injector->special_key("shift", true);
    _injector->special_key("shift", false);
    QVERIFY(printed(2));
    _observer.drain(_display);

    _injector->special_key("shift", true);
    _injector->text_key("Ж", true);
    _injector->text_key("Ж", false);
    _injector->special_key("shift", false);
    _injector->text_key("я", true);
    _injector->text_key("я", false);
    _injector->text_key("A", true);
    _injector->text_key("A", false);
    _injector->text_key("€", true);
    _injector->text_key("€", false);
    // Ends now, giving the borrowed keys back right after the last release.
    _injector.reset();
    _observer.drain(_display);
    QVERIFY(printed(16));
    xev.kill();
    xev.waitForFinished();

    QStringList typed;
    static const QRegularExpression event(
        "(KeyPress|KeyRelease) event.*?keysym 0x[0-9a-f]+, "
        "(\\w+)\\)",
        QRegularExpression::DotMatchesEverythingOption);
    for (const QString& block : out.split("\n\n")) {
        const QRegularExpressionMatch m = event.match(block);
        if (m.hasMatch()) typed << (m.captured(1) == "KeyPress" ? "+" : "-") + m.captured(2);
    }
    QCOMPARE(typed,
             (QStringList{"+Shift_L", "-Shift_L", "+Shift_L", "+Cyrillic_ZHE", "-Cyrillic_ZHE",
                          "-Shift_L", "+Cyrillic_ya", "-Cyrillic_ya", "+Shift_L", "+A", "-Shift_L",
                          "+Shift_L", "-A", "-Shift_L", "+EuroSign", "-EuroSign"}));
}

void TestPlatformX11::characters_prepared_for_a_run_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("changes_at_most");  // keyboard mapping changes while typing
    QTest::addColumn<int>("third_level");      // keys given letters on the third level too
    // Two keys down at a time, and another program changes the modifiers between them.
    QTest::addColumn<bool>("chords");
    // Xvfb's US layout has 19 spare keys. The 33 letters of the Russian alphabet fit onto them,
    // the 14 least typed on the third level.
    QTest::newRow("Russian") << QString("Съешь же ещё этих мягких французских булок, да выпей чаю")
                             << 0 << 14 << false;
    // The state is read again then, while AltGr's latch waits for a key.
    QTest::newRow("Russian in twos, NumLock locked and unlocked between")
        << QString("Съешь же ещё этих мягких французских булок, да выпей чаю") << 0 << 14 << true;
    // Letters on the layout between and after them, which AltGr held from the letters before
    // must not change.
    QTest::newRow("Russian and Latin")
        << QString("Съешь же ещё этих мягких французских булок, да выпей чаю; ЧАЙ и Jam, TEA") << 0
        << 14 << false;
    // More than fit: the rest are mapped as they come, on the one spare key left for them.
    QTest::newRow("Russian and Greek")
        << QString("Съешь же ещё этих мягких французских булок αβγδεζηθικλμνξοπρστυφχψω") << 100
        << 18 << false;
    // Few enough for a key each: typed on the first two levels.
    QTest::newRow("a few letters") << QString("жук у жука, Жук") << 0 << 0 << false;
}

namespace {

bool key_is_down(Display* d, KeySym keysym) {
    return platform::x11::held_keycodes(d)[XKeysymToKeycode(d, keysym)];
}

// The changes of the keyboard mapping announced to `watch` since the last call: the ranges of
// keys the core notices name (the server may announce one change more than once), and the
// server's time of the last XKB notice.
int mapping_changes(Display* watch, int xkb_event, Time* last = nullptr) {
    XSync(watch, False);
    std::set<std::pair<int, int>> ranges;
    while (XPending(watch)) {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (ev.type == MappingNotify && ev.xmapping.request == MappingKeyboard)
            ranges.emplace(ev.xmapping.first_keycode, ev.xmapping.count);
        else if (ev.type == xkb_event && last)
            *last = reinterpret_cast<const XkbEvent&>(ev).any.time;
    }
    return static_cast<int>(ranges.size());
}

// The keys given more than two levels.
int keys_past_second_level(Display* d) {
    XkbDescPtr desc = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    int n = 0;
    for (int k = desc->min_key_code; k <= desc->max_key_code; ++k)
        n += XkbKeyGroupWidth(desc, k, XkbGroup1Index) > 2;
    XkbFreeKeyboard(desc, XkbAllComponentsMask, True);
    return n;
}

}  // namespace

// The characters of a run that the layout lacks are mapped once, before the first is typed, in
// one change that the other clients take in before the first key: a window manager grabs its
// shortcuts anew on every change announced, and the server takes keys late while it does.
// AltGr's level comes without AltGr's key: every key press costs the server a look through the
// passive grabs.
void TestPlatformX11::characters_prepared_for_a_run() {
    QFETCH(QString, text);
    QFETCH(int, changes_at_most);
    QFETCH(int, third_level);
    QFETCH(bool, chords);
    Display* watch = XOpenDisplay(nullptr);
    QVERIFY(watch);
    int xkb_event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    QVERIFY(XkbQueryExtension(watch, nullptr, &xkb_event, &error, &major, &minor));
    XkbSelectEvents(watch, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    // The keys reach the root window: no other window is there to take them.
    XSelectInput(watch, DefaultRootWindow(watch), KeyPressMask);
    const int before = keys_past_second_level(watch);
    std::vector<std::string> texts;
    for (QChar c : text) texts.push_back(QString(c).toStdString());
    _injector->prepare_texts(texts);
    Time changed_at = 0;
    QCOMPARE(mapping_changes(watch, xkb_event, &changed_at), 1);
    QCOMPARE(keys_past_second_level(watch) - before, third_level);

    QStringList expected;
    const auto send = [&](const std::string& t, bool down) {
        _injector->text_key(t, down);
        expected << (down ? "press " : "release ") +
                        (t == " " ? QString("Key.space") : QString::fromStdString(t));
    };
    for (size_t i = 0; i < texts.size(); i += chords ? 2 : 1) {
        const size_t last = chords ? std::min(i + 1, texts.size() - 1) : i;
        for (size_t j = i; j <= last; ++j) send(texts[j], true);
        for (size_t j = i; j <= last; ++j) send(texts[j], false);
        // Never locked between letters: a lock outlives a run cut off there, and the user's own
        // AltGr does not clear it.
        XkbStateRec between{};
        XkbGetState(_display, XkbUseCoreKbd, &between);
        QCOMPARE(unsigned(between.locked_mods), 0u);
        if (chords) {
            XkbLockModifiers(watch, XkbUseCoreKbd, Mod2Mask, Mod2Mask);
            XkbLockModifiers(watch, XkbUseCoreKbd, Mod2Mask, 0);
            XSync(watch, False);
        }
    }
    int alt_gr = 0;
    QCOMPARE(Observer::texts(_observer.take_typed(expected.size(), _display, &alt_gr)), expected);
    QCOMPARE(alt_gr, 0);
    // AltGr's level, latched from one letter for the next, is gone before the run waits.
    _injector->before_wait();
    const auto modifiers = [this] {
        XkbStateRec state{};
        XkbGetState(_display, XkbUseCoreKbd, &state);
        return unsigned(state.latched_mods | state.locked_mods | state.mods);
    };
    // Sent, not waited for: the server may take it after this connection's request.
    QTRY_COMPARE(modifiers(), 0u);
    XSync(watch, False);
    Time first_key_at = 0;
    int changes = 0;
    while (XPending(watch)) {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (ev.type == xkb_event) ++changes;
        if (ev.type == KeyPress && !first_key_at) first_key_at = ev.xkey.time;
    }
    QVERIFY2(changes <= changes_at_most, qPrintable(QString("%1 mapping changes").arg(changes)));
    // Milliseconds by the server's clock; the wait is 30.
    QVERIFY2(first_key_at >= changed_at + 29,
             qPrintable(QString("the first key %1 ms after the change")
                            .arg(qint64(first_key_at) - qint64(changed_at))));
    // Given back in one change too.
    _injector.reset();
    QCOMPARE(mapping_changes(watch, xkb_event), 1);
    XCloseDisplay(watch);
}

// A key without any keysym (93 on Xvfb's keyboard) is recorded under its keycode and plays back
// as that key.
void TestPlatformX11::unmapped_keys_round_trip() {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "93"});
    QVERIFY(xdotool.waitForFinished(10000));
    const std::vector<Seen> first = _observer.take(2, _display);
    QCOMPARE(Observer::texts(first), (QStringList{"press <kc93>", "release <kc93>"}));
    const std::vector<Seen> again = observe_key(stored(first[0].key));
    QCOMPARE(Observer::texts(again), Observer::texts(first));
}

namespace {

unsigned pointer_buttons(Display* d) {
    return platform::x11::query_pointer(d).buttons & (Button1Mask | Button2Mask | Button3Mask);
}

}  // namespace

// A macro may end holding a key or a button, to leave a drag to the user: the end of the run
// lets go of nothing.
void TestPlatformX11::held_keys_and_buttons_outlive_the_injector() {
    _injector->set_cursor_pos(200, 200);
    _observer.drain(_display);
    _injector->special_key("ctrl", true);
    _injector->text_key("x", true);
    _injector->button("left", true);
    // Two listeners: their reports come in either order.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    QCOMPARE(sorted(Observer::texts(_observer.take(3, _display))),
             (QStringList{"click left down", "press Key.ctrl", "press x"}));
    _injector.reset();
    QCOMPARE(Observer::texts(_observer.take(1, _display, 300)), QStringList());
    QVERIFY(key_is_down(_display, XK_Control_L));
    QVERIFY(key_is_down(_display, XK_x));
    QCOMPARE(pointer_buttons(_display), unsigned(Button1Mask));

    // The next run's injector lets go of them.
    _injector = _backend->create_injector();
    _injector->text_key("x", false);
    _injector->special_key("ctrl", false);
    _injector->button("left", false);
    QCOMPARE(sorted(Observer::texts(_observer.take(3, _display))),
             (QStringList{"click left up", "release Key.ctrl", "release x"}));
    QVERIFY(!key_is_down(_display, XK_Control_L));
    QVERIFY(!key_is_down(_display, XK_x));
    QCOMPARE(pointer_buttons(_display), 0u);
}

// A key with Shift added, one on a borrowed keycode, a modifier and two buttons; one key the
// injector released itself stays released.
void TestPlatformX11::release_held_lets_go_of_what_it_pressed() {
    _injector->set_cursor_pos(200, 200);
    _observer.drain(_display);
    _injector->special_key("ctrl", true);
    _injector->text_key("A", true);
    _injector->text_key("ж", true);
    _injector->text_key("x", true);
    _injector->text_key("x", false);
    _injector->button("left", true);
    _injector->button("right", true);
    QCOMPARE(Observer::texts(_observer.take_typed(7, _display)).size(), 7);
    QVERIFY(key_is_down(_display, XK_Control_L));
    QCOMPARE(pointer_buttons(_display), unsigned(Button1Mask | Button3Mask));

    _injector->release_held();
    QStringList released = Observer::texts(_observer.take_typed(5, _display));
    released.sort();
    QCOMPARE(released, (QStringList{"click left up", "click right up", "release A",
                                    "release Key.ctrl", "release ж"}));
    QVERIFY(platform::x11::held_keycodes(_display).none());
    QCOMPARE(pointer_buttons(_display), 0u);
    // Nothing is held any more, so a second call sends nothing.
    _injector->release_held();
    QCOMPARE(Observer::texts(_observer.take(1, _display, 300)), QStringList());
}

void TestPlatformX11::stopped_run_releases_held_data() {
    QTest::addColumn<bool>("release");
    QTest::newRow("told to release") << true;
    QTest::newRow("not told") << false;
}

// A run stopped with Ctrl and the left button down leaves the server holding them unless the
// player is told to let go.
void TestPlatformX11::stopped_run_releases_held() {
    QFETCH(bool, release);
    Player player(*_backend, system_clock());
    player.set_release_held_after_stop(release);
    const auto step = [](StepType type, Json params, qint64 delay_ms = 0) {
        Step s;
        s.type = type;
        s.params = std::move(params);
        s.delay_ms = delay_ms;
        return s;
    };
    Macro macro;
    macro.steps = {step(StepType::KEY_PRESS, Json{{"key", "Key.ctrl"}}),
                   step(StepType::MOUSE_PRESS, Json{{"x", 100}, {"y", 100}, {"button", "left"}}),
                   step(StepType::MOUSE_MOVE, Json{{"x", 5}, {"y", 5}}, 60'000)};
    QSignalSpy finished(&player, &Player::finished);
    player.start({macro}, 1.0, 1, 0, 0);
    QTRY_COMPARE(pointer_buttons(_display), unsigned(Button1Mask));
    QVERIFY(key_is_down(_display, XK_Control_L));
    player.stop();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    XSync(_display, False);
    QCOMPARE(key_is_down(_display, XK_Control_L), !release);
    QCOMPARE(pointer_buttons(_display), release ? 0u : unsigned(Button1Mask));
}

void TestPlatformX11::run_gives_back_borrowed_keys_data() {
    QTest::addColumn<bool>("fails");     // a bad step after the press ends the run
    QTest::addColumn<bool>("remapped");  // another program maps the borrowed key over ours
    QTest::addColumn<QString>("message");
    QTest::newRow("stopped") << false << false << "Остановлено пользователем";
    QTest::newRow("failed") << true << false
                            << "Ошибка: параметр «x» шага 2 сценария «Ввод» не является числом";
    QTest::newRow("taken by another program")
        << false << true
        << "Остановлено пользователем. Код клавиши %1 занят другой программой и оставлен как "
           "есть.";
}

// A run that ends with a character off the layout still down gives its key back all the same:
// a key left mapped would type that character for every program after it.
void TestPlatformX11::run_gives_back_borrowed_keys() {
    QFETCH(bool, fails);
    QFETCH(bool, remapped);
    QFETCH(QString, message);
    _injector.reset();
    Player player(*_backend, system_clock());
    Step press;
    press.type = StepType::KEY_PRESS;
    press.params = Json{{"key", "ж"}};
    Step next;
    next.type = StepType::MOUSE_MOVE;
    next.params = Json{{"x", fails ? Json("много") : Json(5)}, {"y", 5}};
    next.delay_ms = fails ? 0 : 60'000;
    Macro macro;
    macro.name = "Ввод";
    macro.steps = {press, next};
    QSignalSpy finished(&player, &Player::finished);
    player.start({macro}, 1.0, 1, 0, 0);
    QCOMPARE(Observer::texts(_observer.take_typed(1, _display)), QStringList{"press ж"});
    int keycode = 0;
    const KeySym theirs = XK_d;
    if (remapped) {
        const std::vector<KeySym> mapping = keyboard_mapping(_display);
        const auto zhe = std::find(mapping.begin(), mapping.end(), XK_Cyrillic_zhe);
        QVERIFY(zhe != mapping.end());
        int min = 0;
        int max = 0;
        XDisplayKeycodes(_display, &min, &max);
        keycode = min + int(zhe - mapping.begin()) / int(mapping.back());
        KeySym syms[] = {theirs};
        XChangeKeyboardMapping(_display, keycode, 1, syms, 1);
        XSync(_display, False);
    }
    player.stop();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][1].toString(), message.arg(keycode));
    XSync(_display, False);
    QVERIFY(platform::x11::held_keycodes(_display).none());
    if (remapped) {
        int width = 0;
        KeySym* now = XGetKeyboardMapping(_display, KeyCode(keycode), 1, &width);
        QCOMPARE(now[0], theirs);
        XFree(now);
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(_display, keycode, 1, &none, 1);
        XSync(_display, False);
    }
    // cleanup() finds the mapping as it was.
}

void TestPlatformX11::releases_keys_it_did_not_press_data() {
    QTest::addColumn<QString>("held");    // as xdotool names it
    QTest::addColumn<QString>("stored");  // the key string of the release step
    QTest::newRow("shift") << "Shift_L"
                           << "Key.shift";
    QTest::newRow("letter") << "a"
                            << "a";
    QTest::newRow("unmapped key") << "93"
                                  << "<kc93>";
}

// The user holds a key down; a release step of the macro releases it.
void TestPlatformX11::releases_keys_it_did_not_press() {
    QFETCH(QString, held);
    QFETCH(QString, stored);
    QProcess xdotool;
    xdotool.start("xdotool", {"keydown", held});
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(Observer::texts(_observer.take(1, _display)), QStringList{"press " + stored});
    play_stored(*_injector, stored.toStdString(), false);
    QCOMPARE(Observer::texts(_observer.take(1, _display)), QStringList{"release " + stored});
    QVERIFY(platform::x11::held_keycodes(_display).none());
}

void TestPlatformX11::follows_modifiers_another_program_changes_data() {
    QTest::addColumn<QString>("first");       // typed before the change
    QTest::addColumn<QStringList>("change");  // xdotool's arguments
    QTest::addColumn<QStringList>("undo");
    QTest::addColumn<int>("events");  // what the change shows to the observer
    QTest::newRow("shift held") << "a" << QStringList{"keydown", "Shift_L"}
                                << QStringList{"keyup", "Shift_L"} << 1;
    // After a letter with a Shift of the injector's own around it.
    QTest::newRow("caps lock on") << "A" << QStringList{"key", "Caps_Lock"}
                                  << QStringList{"key", "Caps_Lock"} << 2;
}

// Between two letters of the injector the user changes the modifiers: the second letter still
// comes out as typed, though the injector knew the state without them from the first.
void TestPlatformX11::follows_modifiers_another_program_changes() {
    QFETCH(QString, first);
    QFETCH(QStringList, change);
    QFETCH(QStringList, undo);
    QFETCH(int, events);
    const auto type = [&](const QString& text) {
        _injector->text_key(text.toStdString(), true);
        _injector->text_key(text.toStdString(), false);
        return Observer::texts(_observer.take_typed(2, _display));
    };
    const auto xdotool = [&](const QStringList& args) {
        QProcess process;
        process.start("xdotool", args);
        QVERIFY(process.waitForFinished(10000));
        _observer.take(events, _display);
    };
    QCOMPARE(type(first), (QStringList{"press " + first, "release " + first}));
    _observer.drain(_display);  // the release of a Shift around it
    xdotool(change);
    const QStringList typed = type("a");
    xdotool(undo);
    QCOMPARE(typed, (QStringList{"press a", "release a"}));
}

void TestPlatformX11::buttons_round_trip_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"left", "middle", "right", "x1", "x2", "button10"})
        QTest::newRow(name) << name;
}

void TestPlatformX11::buttons_round_trip() {
    QFETCH(QString, name);
    _injector->set_cursor_pos(321, 123);
    _observer.drain(_display);
    QVERIFY(_injector->has_button(name.toStdString()));
    for (int pass = 0; pass < 2; ++pass) {
        _injector->button(name.toStdString(), true);
        _injector->button(name.toStdString(), false);
        const std::vector<Seen> seen = _observer.take(2, _display);
        QCOMPARE(Observer::texts(seen),
                 (QStringList{"click " + name + " down", "click " + name + " up"}));
        QCOMPARE(seen[0].x, 321);
        QCOMPARE(seen[0].y, 123);
    }
}

void TestPlatformX11::wheel_steps_round_trip() {
    _injector->set_cursor_pos(400, 300);
    _observer.drain(_display);
    const std::vector<std::pair<int, int>> turns{{0, 2}, {0, -3}, {-1, 0}, {2, 0}};
    QStringList expected;
    for (auto [dx, dy] : turns) {
        for (int i = 0; i < std::abs(dy); ++i)
            expected << QString("scroll 0 %1").arg(dy > 0 ? 1 : -1);
        for (int i = 0; i < std::abs(dx); ++i)
            expected << QString("scroll %1 0").arg(dx > 0 ? 1 : -1);
        _injector->scroll(dx, dy);
    }
    const std::vector<Seen> seen = _observer.take(expected.size(), _display);
    QCOMPARE(Observer::texts(seen), expected);
    QCOMPARE(seen[0].x, 400);
    QCOMPARE(seen[0].y, 300);

    // Each recorded step played back is the same step.
    for (const Seen& s : seen) {
        const QStringList parts = QString::fromStdString(s.what).split(' ');
        _injector->scroll(parts[1].toInt(), parts[2].toInt());
    }
    QCOMPARE(Observer::texts(_observer.take(expected.size(), _display)), expected);
    QCOMPARE(_observer.take(1, _display, 200).size(), size_t(0));  // no releases reported
}

void TestPlatformX11::cursor_moves_are_clamped_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("seen_x");
    QTest::addColumn<int>("seen_y");
    QTest::newRow("inside") << 100 << 200 << 100 << 200;
    QTest::newRow("negative") << -50 << -7 << 0 << 0;
    QTest::newRow("far") << 5000 << 100000 << 1279 << 799;
    QTest::newRow("far negative") << -40000 << 300 << 0 << 300;
    QTest::newRow("corner") << 1279 << 799 << 1279 << 799;
}

void TestPlatformX11::cursor_moves_are_clamped() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, seen_x);
    QFETCH(int, seen_y);
    _injector->set_cursor_pos(640, 400);
    _observer.drain(_display);
    _injector->set_cursor_pos(x, y);
    QCOMPARE(_injector->cursor_pos(), std::make_pair(seen_x, seen_y));
    const std::vector<Seen> seen = _observer.take(1, _display);
    QCOMPARE(Observer::texts(seen), QStringList{QString("move %1 %2").arg(seen_x).arg(seen_y)});

    _injector->set_cursor_pos(640, 400);
    _observer.drain(_display);
    _injector->set_cursor_pos(seen[0].x, seen[0].y);
    QCOMPARE(Observer::texts(_observer.take(1, _display)), Observer::texts(seen));
}

void TestPlatformX11::input_from_xdotool_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("key a") << QStringList{"key", "a"} << QStringList{"press a", "release a"};
    QTest::newRow("shift+b") << QStringList{"key", "shift+b"}
                             << QStringList{"press Key.shift", "press B", "release Key.shift",
                                            "release B"};
    QTest::newRow("Return") << QStringList{"key", "Return"}
                            << QStringList{"press Key.enter", "release Key.enter"};
    // xdotool adds the left Control for a Control modifier.
    QTest::newRow("ctrl_r+F9") << QStringList{"key", "Control_R+F9"}
                               << QStringList{"press Key.ctrl",     "press Key.ctrl_r",
                                              "press Key.f9",       "release Key.ctrl",
                                              "release Key.ctrl_r", "release Key.f9"};
    // xdotool maps the character onto a spare key and takes it back before the release.
    QTest::newRow("type я") << QStringList{"type", "я"} << QStringList{"press я", "release я"};
    QTest::newRow("click 3") << QStringList{"click", "3"}
                             << QStringList{"click right down", "click right up"};
    QTest::newRow("wheel down") << QStringList{"click", "5"} << QStringList{"scroll 0 -1"};
    QTest::newRow("mousemove") << QStringList{"mousemove", "10", "20"} << QStringList{"move 10 20"};
}

void TestPlatformX11::input_from_xdotool() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    _injector->set_cursor_pos(500, 500);
    _observer.drain(_display);
    QProcess xdotool;
    xdotool.start("xdotool", args);
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
    QCOMPARE(Observer::texts(_observer.take(expected.size(), _display)), expected);
    QCOMPARE(_observer.take(1, _display, 200).size(), size_t(0));
}

void TestPlatformX11::stop_ends_callbacks_and_restarts() {
    Observer own;
    auto listener = _backend->create_keyboard_listener(own.keyboard());
    listener->start();
    listener->start();  // already running: nothing changes
    _injector->special_key("f5", true);
    _injector->special_key("f5", false);
    // A round trip on the injector's connection: the server has taken the keys before it is told
    // to stop recording on another connection.
    _injector->cursor_pos();
    listener->stop();  // delivers what the server still held
    listener->stop();
    QCOMPARE(Observer::texts(own.take(2, nullptr, 0)),
             (QStringList{"press Key.f5", "release Key.f5"}));
    _injector->special_key("f6", true);
    _injector->special_key("f6", false);
    _observer.take(2, _display);
    QCOMPARE(own.take(1, _display, 300).size(), size_t(0));

    listener->start();
    _injector->special_key("f7", true);
    _injector->special_key("f7", false);
    QCOMPARE(Observer::texts(own.take(2, _display)),
             (QStringList{"press Key.f7", "release Key.f7"}));
    listener.reset();
}

// On a display where no client receives the input, the server hands recorded events over only
// when it has output for some client anyway: they arrive late and in bursts. Their times must
// still be those at which they happened.
void TestPlatformX11::timestamps_follow_server_time_when_data_arrives_late() {
    Xvfb bare;
    QVERIFY(bare.ok());
    auto backend = platform::create_input_backend();
    Observer observer;
    auto listener = backend->create_keyboard_listener(observer.keyboard());
    QVERIFY_THROWS_NO_EXCEPTION(listener->start());
    Display* d = XOpenDisplay(nullptr);
    QVERIFY(d);
    const unsigned keycode = XKeysymToKeycode(d, XK_b);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause_us(1000, 20000);
    const int count = 120;
    std::vector<int64_t> sent;
    std::vector<bool> clean;  // sent without the test being held up while sending
    for (int i = 0; i < count; ++i) {
        platform::precise_sleep_us(pause_us(random));
        const int64_t before = platform::x11::wall_us();
        // No reply is asked for: a reply would make the server hand the data over at once.
        XTestFakeKeyEvent(d, keycode, i % 2 == 0, CurrentTime);
        XFlush(d);
        sent.push_back(before);
        clean.push_back(platform::x11::wall_us() - before < 300);
    }
    const std::vector<Seen> seen = observer.take(count, nullptr, 10000);
    listener->stop();
    XCloseDisplay(d);
    QCOMPARE(seen.size(), size_t(count));

    std::vector<int64_t> errors;
    std::vector<int64_t> arrival_errors;
    int64_t latest = 0;
    for (int i = 1; i < count; ++i) {
        latest = std::max(latest, seen[i].arrived_us - sent[i]);
        if (!clean[i] || !clean[i - 1]) continue;
        const int64_t actual = sent[i] - sent[i - 1];
        errors.push_back(std::abs((seen[i].time - seen[i - 1].time) - actual));
        arrival_errors.push_back(std::abs((seen[i].arrived_us - seen[i - 1].arrived_us) - actual));
    }
    QVERIFY(errors.size() > count / 2);
    std::sort(errors.begin(), errors.end());
    std::sort(arrival_errors.begin(), arrival_errors.end());
    const int64_t median = errors[errors.size() / 2];
    const int64_t p90 = errors[errors.size() * 9 / 10];
    // No drift: how far each time lies from its sending, early in the run and late in it. The
    // medians keep an event the loaded machine held up from counting.
    auto offset_median = [&](int from, int to) {
        std::vector<int64_t> offsets;
        for (int i = from; i < to; ++i)
            if (clean[i]) offsets.push_back(seen[i].time - sent[i]);
        std::sort(offsets.begin(), offsets.end());
        return offsets.empty() ? INT64_MAX / 2 : offsets[offsets.size() / 2];
    };
    const int64_t early = offset_median(0, count / 3);
    const int64_t drift = std::abs(offset_median(count - count / 3, count) - early);
    qInfo(
        "interval error: median %lld us, 90%% %lld us, max %lld us, drift %lld us; by "
        "arrival: median %lld us, max %lld us; latest arrival %lld ms after the event",
        static_cast<long long>(median), static_cast<long long>(p90),
        static_cast<long long>(errors.back()), static_cast<long long>(drift),
        static_cast<long long>(arrival_errors[arrival_errors.size() / 2]),
        static_cast<long long>(arrival_errors.back()), static_cast<long long>(latest / 1000));
    QVERIFY2(latest > 20000, "the events were not held back; the test shows nothing");
    QVERIFY(median <= 600);
    QVERIFY(p90 <= 1500);
    QVERIFY(drift <= 500);
    // Absolute times: wall-clock microseconds just after the sending times.
    QVERIFY(early >= -600 && early < 1000);
}

QTEST_GUILESS_MAIN(TestPlatformX11)
#include "test_platform_x11.moc"
