// Key strings, hotkey names, the two derivations from the settings, and the global hotkeys over
// the fake backend.

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include "core/hotkeys.h"
#include "core/recorder.h"
#include "platform/fake/fake_backend.h"

using platform::FakeBackend;
using platform::Key;

// Lets Key be a column type: key_strings_data stores it in the test table and QFETCH reads it back
// through Qt's meta-type system. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Key)

namespace {

Key special(const char* name) {
    return FakeBackend::special(name);
}
Key character(const char* ch) {
    return FakeBackend::character(ch);
}

// Records the signals as the window receives them: queued to the GUI thread.
class Fired : public QObject {
public:
    // The context object `this` decides where the lambdas run. A signal emitted on another thread
    // is queued to the thread this object was created on, so a Fired has to be built on the main
    // thread. Build it after the Hotkeys it listens to, as the tests do, so that it is destroyed
    // first.
    explicit Fired(Hotkeys& hotkeys) {
        connect(&hotkeys, &Hotkeys::record_pressed, this, [this] { note("record"); });
        connect(&hotkeys, &Hotkeys::stop_pressed, this, [this] { note("stop"); });
        connect(&hotkeys, &Hotkeys::pause_pressed, this, [this] { note("pause"); });
        connect(&hotkeys, &Hotkeys::play_pressed, this, [this] { note("play"); });
        // The id is folded into the recorded name, so m1 shows up as "macro m1". The temporary
        // bytes behind constData() live until note() has returned.
        connect(&hotkeys, &Hotkeys::macro_pressed, this,
                [this](const QString& id) { note(("macro " + id).toUtf8().constData()); });
    }
    // Everything pushed so far, as the GUI thread has received it; then forgotten.
    QStringList take(FakeBackend& fake) {
        // The order matters: first the listener thread has to work through the pushed keys, which
        // puts the signals in this thread's event queue, and only then can processEvents run them.
        // The other way round, a late signal would turn up in the next take.
        fake.wait_delivered();
        QCoreApplication::processEvents();
        // Leaves the list empty, so each comparison covers only the keys pushed since the previous
        // take.
        return std::exchange(names, {});
    }
    QStringList names;
    // Set once and not reset by take, so a single check at the end of a test covers every signal
    // before it.
    bool off_gui_thread = false;

private:
    void note(const char* name) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            off_gui_thread = true;
        names << name;
    }
};

// The release matters: a key left down counts as held, and its next down would be taken for
// auto-repeat and fire nothing.
void tap(FakeBackend& fake, const Key& key) {
    fake.key_down(key);
    fake.key_up(key);
}

Json settings_with(std::initializer_list<std::pair<const char*, Json>> members) {
    Json s = Json::object();
    for (const auto& [k, v] : members) s[k] = v;
    return s;
}

// The same four keys that missing settings fall back to in bindings_from_settings.
const Json kDefaults = settings_with({{"hotkey_record", "Key.f9"},
                                      {"hotkey_stop", "Key.f10"},
                                      {"hotkey_pause", "Key.f8"},
                                      {"hotkey_play", "Key.f7"}});

// The parameters follow the order in which actions win when two share a key: record, stop, pause,
// play.
HotkeyBindings bindings(const char* record, const char* stop, const char* pause, const char* play) {
    return {{"record", record}, {"stop", stop}, {"pause", pause}, {"play", play}};
}

}  // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per
// row. The listener tests each build their own backend, Hotkeys and, where signals matter, a
// Fired, push fake key events and compare what take returns. No state passes from one test to
// another.
class TestHotkeys : public QObject {
    Q_OBJECT

private slots:
    void key_strings_data() {
        QTest::addColumn<Key>("key");
        QTest::addColumn<QString>("key_string");
        QTest::addColumn<QString>("hotkey");
        using K = Key::Kind;
        QTest::newRow("special") << special("enter") << "Key.enter"
                                 << "Key.enter";
        QTest::newRow("function key") << special("f9") << "Key.f9"
                                      << "Key.f9";
        QTest::newRow("right modifier") << special("ctrl_r") << "Key.ctrl_r"
                                        << "Key.ctrl_r";
        // The two names part ways for keys with a character: the key string is the character
        // itself, while the hotkey name is the bracketed code, so "a" gives "a" and "<97>".
        QTest::newRow("character") << Key{K::character, "a", "<97>"} << "a"
                                   << "<97>";
        QTest::newRow("shifted") << Key{K::character, "A", "<65>"} << "A"
                                 << "<65>";
        QTest::newRow("cyrillic") << Key{K::character, "я", "<1745>"} << "я"
                                  << "<1745>";
        // With no character to show, the key string falls back to the bracketed code as well. The
        // two rows below expect the same of other keys and of a special key without a name.
        QTest::newRow("no character") << Key{K::character, "", "<65027>"} << "<65027>"
                                      << "<65027>";
        QTest::newRow("other") << Key{K::other, "", "<269025042>"} << "<269025042>"
                               << "<269025042>";
        QTest::newRow("special without name") << Key{K::special, "", "<65470>"} << "<65470>"
                                              << "<65470>";
    }
    void key_strings() {
        QFETCH(Key, key);
        QFETCH(QString, key_string);
        QFETCH(QString, hotkey);
        QCOMPARE(key_to_str(key), key_string);
        QCOMPARE(hotkey_name(key), hotkey);
    }

    void bindings_from_settings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<HotkeyBindings>("expected");
        QTest::newRow("defaults") << QString::fromStdString(kDefaults.dump())
                                  << bindings("Key.f9", "Key.f10", "Key.f8", "Key.f7");
        QTest::newRow("missing keys take defaults")
            << R"({"hotkey_stop": "Key.f2"})" << bindings("Key.f9", "Key.f2", "Key.f8", "Key.f7");
        // Case, spaces and a bare prefix come through untouched. Tidying the text belongs to
        // compute_ignore_keys, not to this derivation.
        QTest::newRow("passed on as stored")
            << R"({"hotkey_record": "Key.F9", "hotkey_stop": " F10 ", "hotkey_pause": "",
                  "hotkey_play": "key."})"
            << bindings("Key.F9", " F10 ", "", "key.");
        // A value of the wrong type is not the same as a missing one: it yields an empty binding,
        // not the default.
        QTest::newRow("non-text values are empty")
            << R"({"hotkey_record": 9, "hotkey_stop": null, "hotkey_pause": true,
                  "hotkey_play": ["Key.f7"]})"
            << bindings("", "", "", "");
        QTest::newRow("not an object") << "[]" << bindings("Key.f9", "Key.f10", "Key.f8", "Key.f7");
    }
    void bindings_from_settings() {
        QFETCH(QString, settings);
        QFETCH(HotkeyBindings, expected);
        QCOMPARE(hotkey_bindings_from_settings(Json::parse(settings.toStdString())), expected);
    }

    void ignore_keys_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("defaults") << QString::fromStdString(kDefaults.dump())
                                  << QStringList{"Key.f10", "Key.f7", "Key.f8", "Key.f9"};
        // Unlike the bindings, this derivation fills in no defaults, so empty settings ignore
        // nothing.
        QTest::newRow("missing keys count as empty") << "{}" << QStringList{};
        QTest::newRow("all unrecognisable")
            << R"({"hotkey_record": "Enter", "hotkey_stop": "F25", "hotkey_pause": "",
                  "hotkey_play": 7})"
            << QStringList{};
        // "Key.F9" and " f 9 " both become "Key.f9" and collapse into one entry, "key." becomes
        // "Key.", and "KEY.ENTER" becomes "Key.enter": four settings, three results.
        QTest::newRow("normalised, equal ones once")
            << R"({"hotkey_record": "Key.F9", "hotkey_stop": " f 9 ", "hotkey_pause": "key.",
                  "hotkey_play": "KEY.ENTER"})"
            << QStringList{"Key.", "Key.enter", "Key.f9"};
    }
    void ignore_keys() {
        QFETCH(QString, settings);
        QFETCH(QStringList, expected);
        QStringList got = compute_ignore_keys(Json::parse(settings.toStdString())).values();
        // The result comes in no promised order, so it is sorted before comparing. Sorting is by
        // text, which is why the defaults row lists "Key.f10" ahead of "Key.f7".
        got.sort();
        QCOMPARE(got, expected);
    }

    void one_signal_per_press() {
        FakeBackend fake;
        Hotkeys hotkeys(fake);
        Fired fired(hotkeys);
        QVERIFY(hotkeys.start());

        // Five downs without an up count as one press, so a single "record" is expected.
        for (int i = 0; i < 5; ++i) fake.key_down(special("f9"));  // auto-repeat
        QCOMPARE(fired.take(fake), QStringList{"record"});
        fake.key_up(special("f9"));
        fake.key_down(special("f9"));
        QCOMPARE(fired.take(fake), QStringList{"record"});

        // A key whose up was never seen does not fire again until stop forgets it.
        fake.key_down(special("f9"));
        QCOMPARE(fired.take(fake), QStringList{});
        hotkeys.stop();
        QVERIFY(hotkeys.start());
        fake.key_down(special("f9"));
        QCOMPARE(fired.take(fake), QStringList{"record"});
        QVERIFY(!fired.off_gui_thread);
    }

    void each_action_and_binding_order() {
        FakeBackend fake;
        Hotkeys hotkeys(fake);
        Fired fired(hotkeys);
        QVERIFY(hotkeys.start());

        // The names come back in the order of the taps, not of the bindings. f11, enter and "a"
        // are bound to nothing and leave no trace.
        for (const char* k : {"f7", "f8", "f9", "f10", "f11", "enter"}) tap(fake, special(k));
        tap(fake, character("a"));
        QCOMPARE(fired.take(fake), (QStringList{"play", "pause", "record", "stop"}));

        // Held modifiers do not matter, and are tracked like any key.
        fake.key_down(special("ctrl"));
        tap(fake, special("f10"));
        fake.key_down(special("ctrl"));
        fake.key_up(special("ctrl"));
        QCOMPARE(fired.take(fake), QStringList{"stop"});

        // The same text for two actions: the first in the order record, stop, pause, play wins.
        hotkeys.set_bindings(bindings("Key.f5", "Key.f6", "Key.f6", "Key.f5"));
        tap(fake, special("f5"));
        tap(fake, special("f6"));
        QCOMPARE(fired.take(fake), (QStringList{"record", "stop"}));
        QVERIFY(!fired.off_gui_thread);
    }

    void set_bindings_while_running() {
        FakeBackend fake;
        // An empty binding given to the constructor takes the default, so stop becomes "Key.f10",
        // while "Key.F8" is kept exactly as written.
        Hotkeys hotkeys(fake, bindings("Key.f1", "", "Key.F8", "Key.f7"));
        Fired fired(hotkeys);
        QCOMPARE(hotkeys.bindings(), bindings("Key.f1", "Key.f10", "Key.F8", "Key.f7"));
        QVERIFY(hotkeys.start());

        // Key.F8 is never the name of a key the listener reports.
        for (const char* k : {"f9", "f1", "f10", "f8"}) tap(fake, special(k));
        QCOMPARE(fired.take(fake), (QStringList{"record", "stop"}));

        // The new bindings are merged into the current ones: an empty text keeps what was there
        // (record stays on f1, not back on its default), an unknown action such as "jump" is
        // dropped, and an absent one, here play, is unchanged.
        hotkeys.set_bindings(
            {{"record", ""}, {"pause", "Key.f8"}, {"jump", "Key.f2"}, {"stop", "Key.f3"}});
        QCOMPARE(hotkeys.bindings(), bindings("Key.f1", "Key.f3", "Key.f8", "Key.f7"));
        for (const char* k : {"f1", "f10", "f3", "f8", "f2"}) tap(fake, special(k));
        QCOMPARE(fired.take(fake), (QStringList{"record", "stop", "pause"}));
    }

    // Held, no press fires, neither a global nor a macro's hotkey; let go, they fire again. A key
    // pressed while held and released after does not fire on its release.
    void held_back_while_held() {
        FakeBackend fake;
        Hotkeys hotkeys(fake);
        Fired fired(hotkeys);
        QVERIFY(hotkeys.start());
        hotkeys.set_macro_bindings({{"m1", "Key.f5"}});
        hotkeys.hold(true);
        for (const char* k : {"f5", "f9", "f7"}) tap(fake, special(k));
        // Left down on purpose, so that its release falls after the hold has ended.
        fake.key_down(special("f10"));
        QCOMPARE(fired.take(fake), QStringList());
        hotkeys.hold(false);
        fake.key_up(special("f10"));
        for (const char* k : {"f5", "f9"}) tap(fake, special(k));
        QCOMPARE(fired.take(fake), (QStringList{"macro m1", "record"}));
    }

    void keys_that_type_text_data() {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<bool>("types");
        // Keys that insert or delete text count, as does a single letter or digit after the
        // prefix. "Key.ab" below has two characters and does not, and "key.Enter" shows that case
        // is ignored.
        for (const char* b :
             {"Key.space", "key.Enter", "Key.tab", "Key.backspace", "Key.delete", "Key.a", "Key.7"})
            QTest::newRow(b) << b << true;
        for (const char* b : {"F5", "Key.f13", "Key.pause", "Key.ctrl", "Key.up", "Key.ab"})
            QTest::newRow(b) << b << false;
        QTest::newRow("nothing") << "" << false;
    }
    void keys_that_type_text() {
        QFETCH(QString, binding);
        QFETCH(bool, types);
        QCOMPARE(hotkey_types_text(binding), types);
    }

    // A macro's hotkey fires once per press; a global hotkey on the same key takes it.
    void macro_bindings() {
        FakeBackend fake;
        Hotkeys hotkeys(fake);
        Fired fired(hotkeys);
        QVERIFY(hotkeys.start());
        // m3 shares f9 with the default for record, so the tap on f9 below yields "record" and
        // nothing for m3.
        hotkeys.set_macro_bindings({{"m1", "Key.f5"}, {"m2", "Key.f6"}, {"m3", "Key.f9"}});
        for (int i = 0; i < 3; ++i) fake.key_down(special("f5"));
        fake.key_up(special("f5"));
        for (const char* k : {"f6", "f9", "f11"}) tap(fake, special(k));
        QCOMPARE(fired.take(fake), (QStringList{"macro m1", "macro m2", "record"}));

        // Replaces the whole set, where set_bindings merges: m1 is gone, so f5 falls silent, and
        // m2 answers to f11 but no longer to f6.
        hotkeys.set_macro_bindings({{"m2", "Key.f11"}});
        for (const char* k : {"f5", "f6", "f11"}) tap(fake, special(k));
        QCOMPARE(fired.take(fake), QStringList{"macro m2"});
        QVERIFY(!fired.off_gui_thread);
    }

    void hotkey_owner_data() {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("macro_id");
        QTest::newRow("free") << "F5"
                              << ""
                              << "";
        // The binding is normalised before the lookup: "f 10" is matched as "Key.f10", the key of
        // stop.
        QTest::newRow("global, as typed") << "f 10"
                                          << "stop"
                                          << "";
        QTest::newRow("another macro's") << "Key.F6"
                                         << ""
                                         << "m2";
        QTest::newRow("the macro's own") << "F4"
                                         << ""
                                         << "";
        // Text that names no key cannot clash with anything, so it counts as free.
        QTest::newRow("unrecognised") << "Enter"
                                      << ""
                                      << "";
    }
    void hotkey_owner() {
        QFETCH(QString, binding);
        QFETCH(QString, action);
        QFETCH(QString, macro_id);
        Json map = kDefaults;
        // m3 holds a number, so every row also checks that an entry that is not text is passed
        // over.
        map["macro_hotkeys"] = {{"m1", "Key.f4"}, {"m2", "Key.f6"}, {"m3", 7}};
        // The leading :: is needed because this test slot has the same name and would hide the
        // free function. "m1" is the macro being edited, whose own key, f4, is not reported as
        // taken.
        const HotkeyOwner owner = ::hotkey_owner(map, binding, "m1");
        QCOMPARE(owner.action, action);
        QCOMPARE(owner.macro_id, macro_id);
        QCOMPARE(owner.free(), action.isEmpty() && macro_id.isEmpty());
    }

    void emitted_on_listener_thread_delivered_on_gui_thread() {
        FakeBackend fake;
        Hotkeys hotkeys(fake);
        Fired fired(hotkeys);
        // Atomic because the listener thread writes it while the test's thread reads it.
        std::atomic<bool> emitted_off_gui{false};
        connect(
            &hotkeys, &Hotkeys::play_pressed, &hotkeys,
            [&] {
                emitted_off_gui =
                    QThread::currentThread() != QCoreApplication::instance()->thread();
            },
            Qt::DirectConnection);
        QVERIFY(hotkeys.start());
        tap(fake, special("f7"));
        // Waits without running the event loop: the signal has been emitted by now, but its queued
        // copy has not reached Fired. Calling take here would deliver it and spoil the check on
        // names.
        fake.wait_delivered();
        QVERIFY(emitted_off_gui);
        QVERIFY(fired.names.isEmpty());  // not yet: queued
        QCOMPARE(fired.take(fake), QStringList{"play"});
        QVERIFY(!fired.off_gui_thread);
    }

    void unavailable_input() {
        FakeBackend fake;
        fake.set_unavailable("Нет дисплея");
        Hotkeys hotkeys(fake);
        QVERIFY(!hotkeys.start());
        QCOMPARE(hotkeys.last_error(), QString("Нет дисплея"));
        QVERIFY(!hotkeys.is_running());
        // Stopping after a failed start has to be harmless and leave the object able to start
        // again.
        hotkeys.stop();

        fake.set_unavailable("");
        QVERIFY(hotkeys.start());
        // A successful start clears the error left by the failed one.
        QVERIFY(hotkeys.last_error().isEmpty());
        QCOMPARE(fake.active_listeners(), 1);
        QVERIFY(hotkeys.start());  // running already: no second listener
        QCOMPARE(fake.active_listeners(), 1);
        hotkeys.stop();
        // Checked straight after stop with no waiting, so the listener must be gone by the time
        // stop returns.
        QCOMPARE(fake.active_listeners(), 0);
    }
};

// Supplies a QCoreApplication without any GUI, so the tests need no display. Its thread is the one
// the tests call the GUI thread, and both take and note depend on that instance.
QTEST_GUILESS_MAIN(TestHotkeys)
#include "test_hotkeys.moc"
