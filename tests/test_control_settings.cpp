// The settings tab: what it refuses, what it applies at once, and autostart.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/util.h"
#include "window_fixture.h"

using modal::testing::Box;
using platform::FakeBackend;

namespace {

// Drives the main window's settings tab through its own widgets and checks what a save does to the
// settings in memory, the state file, the live hotkeys and recorder, and the fake backend. Each
// test builds its own WindowFixture, so no state passes between tests. A test that saves first
// sets the answer for message boxes, then enters values and clicks the save button. The helpers
// fill the four hotkey boxes in one call and turn the shown message boxes into plain texts, so one
// comparison covers their number, order and wording.
void set_hotkeys(MainWindow& w, const QStringList& texts) {
    // The order is record, stop, pause, play, and texts must hold four entries in that order. In
    // refusals, keys[2] is therefore the text of the pause box.
    QComboBox* boxes[] = {widget<QComboBox>(w, "hk_record"), widget<QComboBox>(w, "hk_stop"),
                          widget<QComboBox>(w, "hk_pause"), widget<QComboBox>(w, "hk_play")};
    // setEditText puts in the text as if typed, whether or not the list has such an item, so rows
    // can hold spellings like "key.F9".
    for (int i = 0; i < 4; ++i) boxes[i]->setEditText(texts[i]);
}

QStringList box_texts() {
    QStringList out;
    // The title comes first, as in "Настройки: Сохранено.", which tells apart boxes that come from
    // different steps of one save.
    for (const Box& box : modal::testing::boxes()) out << box.title + ": " + box.text;
    return out;
}

}  // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the rows for the
// slot it is named after, which then runs once for each row.
class TestControlSettings : public QObject {
    Q_OBJECT

private slots:
    // A refused save changes no hotkey, nor the tray and autostart flags, but the three
    // recording options are taken: the next recording uses them and its save writes them.
    void refusals_data() {
        // QFETCH finds a column by this name and type, so both must match the variable declared in
        // refusals.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("warning");
        const QString repeated = QStringLiteral("Горячие клавиши не должны повторяться.");
        const QString missing = QStringLiteral("Все горячие клавиши должны быть заполнены.");
        // The texts "f9" and "key.F9" differ, yet they are one key, so the check for repeats has
        // to compare the keys after they are brought to one form. The clash is between the first
        // box and the third.
        QTest::newRow("f9 and key.F9") << QStringList{"f9", "F10", "key.F9", "F7"} << repeated;
        QTest::newRow("empty") << QStringList{"F9", "F10", "", "F7"} << missing;
        // A text that gives no usable key gets the same warning as an empty box. This row and the
        // next expect that for F25 and for a plain letter.
        QTest::newRow("F25") << QStringList{"F25", "F10", "F8", "F7"} << missing;
        QTest::newRow("a letter") << QStringList{"F9", "a", "F8", "F7"} << missing;
    }
    void refusals() {
        QFETCH(QStringList, keys);
        QFETCH(QString, warning);
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        // The bindings, the ignored keys and the file's bytes are taken before anything is
        // entered, so the comparisons after the click show what the refused save left alone.
        const HotkeyBindings bindings = f.session->hotkeys->bindings();
        const QSet<QString> ignored = f.session->recorder->ignore_keys();
        const QByteArray saved = f.saved_bytes();
        set_hotkeys(*f.w, keys);
        widget<QCheckBox>(*f.w, "chk_move")->setChecked(false);
        widget<QSpinBox>(*f.w, "spin_thr")->setValue(33);
        widget<QSpinBox>(*f.w, "spin_int")->setValue(77);
        widget<QCheckBox>(*f.w, "chk_tray")->setChecked(false);
        widget<QCheckBox>(*f.w, "chk_autostart")->setChecked(true);

        widget<QPushButton>(*f.w, "btn_save_settings")->click();
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(modal::testing::boxes()[0].icon, QMessageBox::Warning);
        QCOMPARE(box_texts(), QStringList{"Настройки: " + warning});
        QCOMPARE(f.session->hotkeys->bindings(), bindings);
        QCOMPARE(f.session->recorder->ignore_keys(), ignored);
        // The expected map is the defaults with three keys changed. Comparing the whole map also
        // catches a hotkey, tray or autostart value that slipped in.
        QCOMPARE(f.session->storage.settings, [] {
            Json s = settings::defaults();
            s["record_mouse_move"] = false;
            s["move_threshold_px"] = 33;
            s["move_min_interval_ms"] = 77;
            return s;
        }());
        // At this point the three recording options are in memory only; the file still has its old
        // bytes.
        QCOMPARE(f.saved_bytes(), saved);
        QVERIFY(f.backend.autostart_entries().empty());
        QCOMPARE(widget<QComboBox>(*f.w, "hk_pause")->currentText(),
                 keys[2]);  // the tab keeps what was entered

        // Starting a recording hands the stored options to the recorder, so they are checked there
        // only after this.
        trigger(*f.w, "btn_record");
        QVERIFY(f.session->recorder->is_recording());
        QCOMPARE(f.session->recorder->include_mouse_move(), false);
        QCOMPARE(f.session->recorder->move_threshold_px(), 33);
        QCOMPARE(f.session->recorder->move_min_interval_ms(), 77);
        // Read while the recording still runs: the file was unchanged after the refused save and
        // now holds 33, so starting the recording wrote it.
        QCOMPARE(f.saved()["settings"]["move_threshold_px"], 33);
        trigger(*f.w, "btn_stop");
    }

    // New hotkeys act at once: F13 starts a recording, the old F9 is an ordinary key that gets
    // recorded, and the new stop key (a named key, which types text: the user is asked) ends it
    // unrecorded.
    void accepted_hotkeys_apply_at_once() {
        WindowFixture f;
        // Yes answers the question about Key.space, without which the save would not go on, and
        // also closes the box that reports success.
        f.answer_boxes(QMessageBox::Yes);
        // The spellings are mixed on purpose: "key.space" must be stored as Key.space, "f8" as
        // Key.f8 and "F13" as Key.f13.
        set_hotkeys(*f.w, {"F13", "key.space", "f8", "F7"});

        widget<QPushButton>(*f.w, "btn_save_settings")->click();
        // The question has to come before the report of success, and the list comparison checks
        // that order too.
        QCOMPARE(box_texts(),
                 (QStringList{"Настройки: Клавиша Key.space используется при наборе текста; "
                              "назначить всё равно?",
                              "Настройки: Сохранено."}));
        QCOMPARE(f.saved()["settings"]["hotkey_record"], "Key.f13");
        QCOMPARE(f.saved()["settings"]["hotkey_stop"], "Key.space");
        QCOMPARE(f.session->hotkeys->bindings(), (HotkeyBindings{{"record", "Key.f13"},
                                                                 {"stop", "Key.space"},
                                                                 {"pause", "Key.f8"},
                                                                 {"play", "Key.f7"}}));
        // The recorder skips exactly the four bound keys. F9 is no longer among them, which is why
        // it can be recorded below.
        QCOMPARE(f.session->recorder->ignore_keys(),
                 (QSet<QString>{"Key.f13", "Key.space", "Key.f8", "Key.f7"}));
        // A function key is shown by its short name, F13, while another named key keeps its stored
        // text, Key.space.
        QCOMPARE(widget<QPushButton>(*f.w, "btn_record")->text(), QStringLiteral("● Запись (F13)"));
        QCOMPARE(widget<QPushButton>(*f.w, "btn_stop")->text(),
                 QStringLiteral("■ Стоп (Key.space)"));
        QCOMPARE(f.status(), QStringLiteral("Готово. F13 — запись, Key.space — стоп, F8 — пауза, "
                                            "F7 — воспроизвести."));

        // Nothing should happen here, so there is nothing to wait for. Pending events are
        // processed first, so that a start queued by the old key would show up in the check.
        tap(f.backend, FakeBackend::special("f9"));
        QCoreApplication::processEvents();
        QVERIFY(!f.session->recorder->is_recording());
        tap(f.backend, FakeBackend::special("f13"));
        QTRY_VERIFY(f.session->recorder->is_recording());
        // F9 is tapped only once the recording runs, and must give one press and one release. The
        // tap of Key.space ends the recording and leaves no step, as the list of keys below shows.
        tap(f.backend, FakeBackend::special("f9"));
        tap(f.backend, FakeBackend::special("space"));
        QTRY_VERIFY(!f.session->recorder->is_recording());
        QStringList keys;
        for (const Step& step : f.session->storage.macros[0].steps)
            keys << step_type_text(step.type) + " " + json_text(step.params["key"]);
        QCOMPARE(keys, (QStringList{"key_press Key.f9", "key_release Key.f9"}));
    }

    // A stored number beyond a spin box shows clamped; the map keeps it until the next save.
    void stored_values_shown() {
        // The variable shares its name with the namespace. A name before :: is looked up only
        // among namespaces and types, so the call still finds settings::defaults.
        Json settings = settings::defaults();
        // One number lies above its box's range and the next below: 500 shows as 100, and 5 shows
        // as 10.
        settings["move_threshold_px"] = 500;
        settings["move_min_interval_ms"] = 5;
        settings["hotkey_record"] = "Key.f13";
        settings["hotkey_stop"] = "Key.space";
        settings["minimize_to_tray"] = false;
        WindowFixture f({WindowFixture::macro("A", {})}, {}, settings);
        QCOMPARE(widget<QSpinBox>(*f.w, "spin_thr")->value(), 100);
        QCOMPARE(widget<QSpinBox>(*f.w, "spin_int")->value(), 10);
        QCOMPARE(widget<QComboBox>(*f.w, "hk_record")->currentText(), QStringLiteral("F13"));
        QCOMPARE(widget<QComboBox>(*f.w, "hk_stop")->currentText(), QStringLiteral("Key.space"));
        QCOMPARE(widget<QComboBox>(*f.w, "hk_play")->currentText(), QStringLiteral("F7"));
        QCOMPARE(widget<QComboBox>(*f.w, "hk_record")->count(), 12);
        QVERIFY(widget<QCheckBox>(*f.w, "chk_move")->isChecked());
        QVERIFY(!widget<QCheckBox>(*f.w, "chk_tray")->isChecked());
        QVERIFY(!widget<QCheckBox>(*f.w, "chk_autostart")->isChecked());

        trigger(*f.w, "btn_record");
        // The recorder gets the stored 500 and not the 100 on show, so filling the tab must not
        // write the clamped values back to the map.
        QCOMPARE(f.session->recorder->move_threshold_px(), 500);
        trigger(*f.w, "btn_stop");

        f.answer_boxes(QMessageBox::Ok);
        // The empty play key makes the save a refused one, yet the recording options are still
        // taken from the boxes. That replaces 500 with 100 and 5 with 10.
        widget<QComboBox>(*f.w, "hk_play")->setEditText(QString());
        trigger(*f.w, "btn_save_settings");
        QCOMPARE(f.session->storage.settings["move_threshold_px"], 100);
        QCOMPARE(f.session->storage.settings["move_min_interval_ms"], 10);
    }

    // The window options: shown as stored, saved, and followed by the next run of a click
    // recorded into «Документ1» at (100, 50), which is now at (400, 300) or not open at all.
    void window_options_data() {
        QTest::addColumn<bool>("bind");
        QTest::addColumn<int>("wait_s");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<QString>("status");
        // The click was recorded at (130, 80) with the window's client area at (100, 50), which is
        // 30 to the right and 30 down. With the client area at (400, 300) it lands on (430, 330).
        const QStringList in_window{"move 430 330", "button left down", "button left up"};
        // Without a window to follow, the recorded screen position (130, 80) is used as it is.
        const QStringList by_screen{"move 130 80", "button left down", "button left up"};
        const QString done = QStringLiteral("Готово");
        QTest::newRow("bound") << true << 10 << "stop" << true << in_window << done;
        QTest::newRow("not bound") << false << 10 << "stop" << true << by_screen << done;
        // Nothing may be played in this row, and the status names the title, the program and the
        // seconds waited.
        QTest::newRow("missing, stop")
            << true << 3 << "stop" << false << QStringList{}
            << QStringLiteral("Окно «Документ1» (gedit) не найдено за 3 с.");
        QTest::newRow("missing, by screen") << true << 3 << "screen" << false << by_screen << done;
    }
    void window_options() {
        QFETCH(bool, bind);
        QFETCH(int, wait_s);
        QFETCH(QString, missing);
        QFETCH(bool, open);
        QFETCH(QStringList, played);
        QFETCH(QString, status);
        Json click = {{"x", 130}, {"y", 80}, {"button", "left"}};
        click["window"] = {
            {"program", "gedit"}, {"class", "Gedit"}, {"title", "Документ1"}, {"x", 30}, {"y", 30},
            {"client_x", 100},    {"client_y", 50}};
        // A wait of 7 s appears in none of the rows, so the first checks can pass only if the tab
        // shows what was stored. The bind option is left at its default, which is on.
        Json stored = settings::defaults();
        stored["window_wait_s"] = 7;
        stored["window_missing"] = "screen";
        WindowFixture f(
            {WindowFixture::macro("A", {WindowFixture::step(StepType::MOUSE_CLICK, click)})}, {},
            stored);
        QVERIFY(widget<QCheckBox>(*f.w, "chk_bind_windows")->isChecked());
        QCOMPARE(widget<QSpinBox>(*f.w, "spin_window_wait")->value(), 7);
        QCOMPARE(widget<QComboBox>(*f.w, "combo_window_missing")->currentText(),
                 QStringLiteral("играть по экрану"));

        widget<QCheckBox>(*f.w, "chk_bind_windows")->setChecked(bind);
        widget<QSpinBox>(*f.w, "spin_window_wait")->setValue(wait_s);
        auto* combo = widget<QComboBox>(*f.w, "combo_window_missing");
        // The item is found by the value that gets stored, "stop" or "screen", and not by its
        // translated caption.
        combo->setCurrentIndex(combo->findData(missing));
        f.answer_boxes(QMessageBox::Ok);
        widget<QPushButton>(*f.w, "btn_save_settings")->click();
        QCOMPARE(f.saved()["settings"]["bind_windows"], bind);
        QCOMPARE(f.saved()["settings"]["window_wait_s"], wait_s);
        QCOMPARE(f.saved()["settings"]["window_missing"], missing.toStdString());

        if (open) f.backend.open_window("gedit", "Gedit", "Документ1", 400, 300);
        // Forgets earlier calls, so that the comparison below sees only what this run sends.
        f.backend.clear_calls();
        emit f.session->hotkeys->play_pressed();
        // QTRY_VERIFY gives up after five seconds by default; the 3 s wait of the rows without a
        // window fits within that.
        QTRY_VERIFY(!f.session->player->is_running());
        QStringList calls;
        for (const std::string& c : f.backend.calls()) calls << QString::fromStdString(c);
        QCOMPARE(calls, played);
        QCOMPARE(f.status(), status);
    }

    // Every save writes or removes the entry; a failure either way is told with its reason.
    void autostart_data() {
        QTest::addColumn<bool>("was_on");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<QStringList>("boxes");
        const QString saved = QStringLiteral("Настройки: Сохранено.");
        const QString failed_on = QStringLiteral(
            "Автозапуск: Не удалось включить автозапуск. Попробуйте снова.\n\nнет доступа");
        const QString failed_off =
            QStringLiteral("Автозапуск: Не удалось выключить автозапуск.\n\nнет доступа");
        QTest::newRow("on") << false << true << false << QStringList{saved};
        QTest::newRow("off") << true << false << false << QStringList{saved};
        QTest::newRow("off, no entry") << false << false << false << QStringList{saved};
        // A failure to change autostart does not stop the save: its box comes first and the report
        // of success still follows.
        QTest::newRow("on fails") << false << true << true << QStringList{failed_on, saved};
        QTest::newRow("off fails") << true << false << true << QStringList{failed_off, saved};
    }
    void autostart() {
        QFETCH(bool, was_on);
        QFETCH(bool, enable);
        QFETCH(bool, broken);
        QFETCH(QStringList, boxes);
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        // The entry is the program's name with the path of its executable, written with the
        // platform's own separators.
        const std::map<std::string, std::string> entry = {
            {"Vadezaru", QDir::toNativeSeparators(app_executable_path()).toStdString()}};
        if (was_on) f.backend.set_autostart_entries(entry);
        if (broken) f.backend.set_autostart_failure("нет доступа");
        widget<QCheckBox>(*f.w, "chk_autostart")->setChecked(enable);

        trigger(*f.w, "btn_save_settings");
        QCOMPARE(box_texts(), boxes);
        // The setting holds what the user asked for, even in the rows where the backend could not
        // carry it out.
        QCOMPARE(f.session->storage.settings["autostart"], enable);
        QCOMPARE(f.saved()["settings"]["autostart"], enable);
        // decltype(entry){} is an empty map of the same type, so both branches of the condition
        // agree. The entries are not compared after a failure.
        if (!broken) QCOMPARE(f.backend.autostart_entries(), enable ? entry : decltype(entry){});
    }

    // The check box names the platform's way of starting programs.
    void autostart_caption() {
        WindowFixture f;
#ifdef Q_OS_WIN
        QCOMPARE(widget<QCheckBox>(*f.w, "chk_autostart")->text(),
                 QStringLiteral("Запускать вместе с Windows (автозапуск)"));
#else
        QCOMPARE(widget<QCheckBox>(*f.w, "chk_autostart")->text(),
                 QStringLiteral("Запускать при входе в систему (автозапуск)"));
#endif
    }

    // "Сохранено." only when the store was written; the reason stays in the status bar.
    void failed_store_save() {
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        f.break_saving();
        trigger(*f.w, "btn_save_settings");
        // Neither the report of success nor a warning box may appear.
        QVERIFY(modal::testing::boxes().isEmpty());
        // Only the start is compared, since the reason after the colon comes from the failed
        // write. The full status is printed if the check fails.
        QVERIFY2(f.status().startsWith(QStringLiteral("Не удалось сохранить данные: ")),
                 qPrintable(f.status()));
    }
};

// QTEST_MAIN creates the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestControlSettings)
#include "test_control_settings.moc"
