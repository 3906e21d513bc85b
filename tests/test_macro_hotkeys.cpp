// A hotkey for each macro (the list's context menu, its dialog, playing through it) and letting
// go of held keys after a stop (the settings tab's check box).

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "app/app_session.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/util.h"
#include "injector_gate.h"
#include "ui/hotkey_dialog.h"
#include "window_fixture.h"

using F = WindowFixture;
using platform::FakeBackend;

namespace {

// Mouse moves to (1, 1), (2, 2), ..., each after `delay_ms`.
QList<Step> moves(int count, qint64 delay_ms = 0) {
    // Coordinates start at 1 and equal the step's place, so the injected calls tell which steps
    // ran and in what order: moves(3) plays as "move 1 1", "move 2 2", "move 3 3". A count of 0
    // gives an empty list.
    QList<Step> out;
    for (int i = 1; i <= count; ++i)
        out << F::step(StepType::MOUSE_MOVE, Json{{"x", i}, {"y", i}}, delay_ms);
    return out;
}

// Reads the rows as displayed, top to bottom, so a comparison covers the order of the macros as
// well as the hotkey shown after a name.
QStringList list_texts(const MainWindow& w) {
    QStringList out;
    const auto* list = widget<QListWidget>(w, "macros_list");
    for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
    return out;
}

// The field belongs to the dialog, so the pointer is used inside the dialog's handler and not kept
// after it.
QComboBox* hotkey_field(QDialog& dialog) {
    return widget<QComboBox>(dialog, "edit_hotkey");
}

// Binds the current macro's hotkey through the context menu's dialog, typing `text` into it and
// pressing "Сохранить".
void bind(MainWindow& w, const QString& text) {
    // The handler has to be in place before the action is triggered, because the dialog is
    // answered while trigger() runs. It returns d.result() instead of a fixed Accepted: when
    // accept() refuses the text, the result stays Rejected and the caller sees a dialog that was
    // not confirmed.
    modal::testing::answer_dialogs([text](QDialog& d) {
        hotkey_field(d)->setEditText(text);
        d.accept();
        return d.result();
    });
    widget<QAction>(w, "act_macro_hotkey")->trigger();
}

// A macro without an entry gives an empty string, which the tests compare with QString() to mean
// "no hotkey".
QString hotkey_of(const Json& settings, const Macro& macro) {
    return settings::macro_hotkeys.read(settings).value(macro.id.text());
}

// Waits for a run the session starts, then for its end.
bool played(AppSession& session) {
    // The start is awaited first, or a run that has not begun yet would pass for one that has
    // ended. If no run starts before the wait times out, the result is false and the second wait
    // is skipped.
    return QTest::qWaitFor([&] { return session.player->is_running(); }) &&
           QTest::qWaitFor([&] { return !session.player->is_running(); });
}

}  // namespace

// Every test builds its own WindowFixture, so bindings and settings made in one do not reach the
// next. Qt Test runs the private slots and feeds a test from the slot of the same name ending in
// _data, once per row.
class TestMacroHotkeys : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so answers and recorded boxes left by
    // one case cannot satisfy or spoil the checks of the next.
    void init() { modal::testing::reset(); }

    // Right-clicked, a macro becomes current and offers «Горячая клавиша…»; the dialog binds the
    // key, which the list shows beside the name and the state file keeps. Renaming starts from
    // the bare name; an empty field takes the hotkey away.
    void binding() {
        F f({F::macro("A", moves(1)), F::macro("B", moves(1))});
        // A copy, so that the id stays at hand whatever happens to the list of macros.
        const Macro b = f.session->storage.macros[1];
        QVERIFY(f.show());
        auto* list = widget<QListWidget>(*f.w, "macros_list");
        // The row's rectangle is in viewport coordinates. The event therefore goes to the viewport
        // with that point, and carries the same point mapped to the screen as its global position.
        const QPoint at = list->visualItemRect(list->item(1)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        auto* menu = widget<QMenu>(*f.w, "macros_menu");
        QTRY_VERIFY(menu->isVisible());
        // The popup has served its purpose; the action is triggered directly below, with no menu
        // left open over the window.
        menu->hide();
        QCOMPARE(f.session->current_macro_id(), b.id);
        auto* action = widget<QAction>(*f.w, "act_macro_hotkey");
        QVERIFY(menu->actions().contains(action));
        QCOMPARE(action->text(), QStringLiteral("Горячая клавиша…"));

        QString shown;
        QStringList choices;
        QString title;
        // The handler writes to locals by reference, which works because it runs inside
        // action->trigger() further down, while they are still alive.
        modal::testing::answer_dialogs([&](QDialog& d) {
            title = d.windowTitle();
            shown = hotkey_field(d)->currentText();
            for (int i = 0; i < hotkey_field(d)->count(); ++i)
                choices << hotkey_field(d)->itemText(i);
            // Spaces, even the inner one, and letter case do not matter: " f 5 " is stored as
            // "Key.f5" and displayed as "F5".
            hotkey_field(d)->setEditText(QStringLiteral(" f 5 "));
            return int(QDialog::Accepted);
        });
        action->trigger();
        QCOMPARE(title, QStringLiteral("Горячая клавиша"));
        QCOMPARE(shown, QString());
        // What the settings tab offers for the global hotkeys.
        auto* tab_field = widget<QComboBox>(*f.w, "hk_record");
        QStringList tab_choices;
        for (int i = 0; i < tab_field->count(); ++i) tab_choices << tab_field->itemText(i);
        QCOMPARE(choices, tab_choices);
        // Comparing the two lists is not enough, since two empty ones would be equal as well; the
        // size rules that out.
        QCOMPARE(choices.size(), 12);
        // The binding lives in three places that have to agree: the settings in memory, the state
        // file and the table the hotkey listener works from. A change that updates one and misses
        // another fails on one of these lines.
        QCOMPARE(hotkey_of(f.session->storage.settings, b), QStringLiteral("Key.f5"));
        QCOMPARE(hotkey_of(f.saved()["settings"], b), QStringLiteral("Key.f5"));
        QCOMPARE(f.session->hotkeys->macro_bindings(), (MacroHotkeys{{b.id.text(), "Key.f5"}}));
        QCOMPARE(list_texts(*f.w), (QStringList{"A", "B (F5)"}));
        // Showing the key changes the row's text, and that must not move the selection away from
        // B.
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(modal::testing::boxes().isEmpty());

        // The list now shows "B (F5)". Were the rename field filled from the row's text, the
        // suffix would end up in the name.
        modal::testing::answer_dialogs([&](QDialog& d) {
            shown = widget<QLineEdit>(d, "edit_name")->text();
            return int(QDialog::Rejected);
        });
        widget<QPushButton>(*f.w, "btn_rename_macro")->click();
        QCOMPARE(shown, QStringLiteral("B"));

        // The field opens with the display form "F5" although "Key.f5" is stored. Accepting it
        // empty removes the entry altogether instead of keeping one with an empty key, hence the
        // isEmpty() check on the bindings.
        modal::testing::answer_dialogs([&](QDialog& d) {
            shown = hotkey_field(d)->currentText();
            hotkey_field(d)->setEditText(QString());
            return int(QDialog::Accepted);
        });
        action->trigger();
        QCOMPARE(shown, QStringLiteral("F5"));
        QCOMPARE(hotkey_of(f.saved()["settings"], b), QString());
        QVERIFY(f.session->hotkeys->macro_bindings().isEmpty());
        QCOMPARE(list_texts(*f.w), (QStringList{"A", "B"}));
    }

    // "f9" and "Key.F10" show that a key is brought to one form before it is compared, and that
    // the warning names it in display form. "Enter" is not recognised without its prefix, whereas
    // "key.enter" in typing_keys_ask_first is. The F6 row depends on the binding that refusals()
    // gives to macro A.
    void refusals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        QTest::newRow("record") << "f9"
                                << "Клавиша F9 уже назначена глобальной горячей клавише «Запись».";
        QTest::newRow("stop") << "Key.F10"
                              << "Клавиша F10 уже назначена глобальной горячей клавише «Стоп».";
        QTest::newRow("another macro's") << "F6"
                                         << "Клавиша F6 уже назначена сценарию «A».";
        QTest::newRow("unrecognised")
            << "Enter"
            << "Не удалось распознать горячую клавишу «Enter». Укажите, например, F5.";
    }
    void refusals() {
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        F f({F::macro("A", moves(1)), F::macro("B", moves(1))});
        // A's key is written straight into the settings, so the single dialog of this test is the
        // one that gets refused.
        settings::macro_hotkeys.write(f.session->storage.settings,
                                      {{f.session->storage.macros[0].id.text(), "Key.f6"}});
        QVERIFY(f.session->storage.save());
        // Taken after the save, so the later comparison byte for byte shows that a refusal leaves
        // the state file as it was, A's binding included.
        const QByteArray saved = f.saved_bytes();
        // The dialog binds the current macro. It has to be B, or the F6 row would give A the key
        // it already holds.
        select_macro(*f.w, f.session->storage.macros[1].id);
        f.answer_boxes(QMessageBox::Ok);
        bind(*f.w, typed);
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(modal::testing::boxes()[0].icon, QMessageBox::Warning);
        QCOMPARE(modal::testing::boxes()[0].title, QStringLiteral("Горячая клавиша"));
        QCOMPARE(modal::testing::boxes()[0].text, warning);
        QCOMPARE(f.saved_bytes(), saved);
        QCOMPARE(hotkey_of(f.session->storage.settings, f.session->storage.macros[1]), QString());
    }

    // A refused key leaves the dialog open with the text typed; the next one is taken.
    void refused_key_keeps_the_dialog_open() {
        F f({F::macro("A", moves(1))});
        f.answer_boxes(QMessageBox::Ok);
        bool open_after_refusal = false;
        QString kept;
        modal::testing::answer_dialogs([&](QDialog& d) {
            // Without being shown, the dialog would report isVisible() as false and the check
            // after the refusal would say nothing.
            d.show();
            // The cast holds only as long as the action opens a HotkeyDialog. Clicking its button
            // takes the user's way through the check, twice in the same dialog.
            QPushButton* save = static_cast<HotkeyDialog&>(d).btn_save;
            hotkey_field(d)->setEditText(QStringLiteral("f9"));
            save->click();
            open_after_refusal = d.isVisible();
            kept = hotkey_field(d)->currentText();
            hotkey_field(d)->setEditText(QStringLiteral("F6"));
            save->click();
            return d.result();
        });
        widget<QAction>(*f.w, "act_macro_hotkey")->trigger();
        QVERIFY(open_after_refusal);
        QCOMPARE(kept, QStringLiteral("f9"));
        // One box in all: F9 raised it, and F6 was taken without another.
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(modal::testing::boxes()[0].text,
                 QStringLiteral("Клавиша F9 уже назначена глобальной горячей клавише «Запись»."));
        QCOMPARE(hotkey_of(f.saved()["settings"], f.session->storage.macros[0]),
                 QStringLiteral("Key.f6"));
    }

    // In the rows with an F key no question is expected, so "yes" has no effect there. "key.enter"
    // is typed in lower case and asked about as "Key.enter", because the question shows the
    // normalised form.
    void typing_keys_ask_first_data() {
        QTest::addColumn<QString>("field");  // the dialog's, or one of the settings tab
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("asked");  // the key named in the question, if one is asked
        QTest::newRow("macro, Space, yes") << "macro"
                                           << "Key.space" << true << "Key.space";
        QTest::newRow("macro, Enter, no") << "macro"
                                          << "key.enter" << false << "Key.enter";
        QTest::newRow("macro, F5") << "macro"
                                   << "F5" << false << "";
        QTest::newRow("settings, Tab, yes") << "hk_play"
                                            << "Key.tab" << true << "Key.tab";
        QTest::newRow("settings, Backspace, no") << "hk_record"
                                                 << "Key.backspace" << false << "Key.backspace";
        QTest::newRow("settings, F11") << "hk_play"
                                       << "F11" << false << "";
    }
    // A key that types or edits text would fire at every press while typing: it is bound only
    // when the user says so, for a macro and for a global hotkey alike.
    void typing_keys_ask_first() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, yes);
        QFETCH(QString, asked);
        F f({F::macro("A", moves(1))});
        // Only the question gets Yes or No. Saving the settings can bring up other boxes, and
        // those are answered with OK.
        modal::testing::answer_boxes([yes](const modal::testing::Box& box) {
            if (box.icon != QMessageBox::Question) return QMessageBox::Ok;
            return yes ? QMessageBox::Yes : QMessageBox::No;
        });
        QString bound;
        if (field == "macro") {
            bind(*f.w, typed);
            bound = hotkey_of(f.saved()["settings"], f.session->storage.macros[0]);
        } else {
            widget<QComboBox>(*f.w, field.toLatin1().constData())->setEditText(typed);
            widget<QPushButton>(*f.w, "btn_save_settings")->click();
            // Any field other than "hk_play" is read back as the record hotkey, so a row for a
            // third field needs its own case here.
            const TextSetting& setting =
                field == "hk_play" ? settings::hotkey_play : settings::hotkey_record;
            bound = setting.read(f.saved()["settings"]);
        }
        const QList<modal::testing::Box>& boxes = modal::testing::boxes();
        // With no question expected, a box of another kind may still appear. With one expected, it
        // has to be the first box, before anything is saved.
        if (asked.isEmpty()) {
            QVERIFY(boxes.isEmpty() || boxes[0].icon != QMessageBox::Question);
        } else {
            QVERIFY(!boxes.isEmpty());
            QCOMPARE(boxes[0].icon, QMessageBox::Question);
            QCOMPARE(
                boxes[0].text,
                QStringLiteral("Клавиша %1 используется при наборе текста; назначить всё равно?")
                    .arg(asked));
        }
        // A key is taken when nothing was asked or the answer was yes. "F5" with yes = false is
        // taken, since asked is empty; "key.enter" with yes = false is not, so the stored value
        // must differ from "Key.enter".
        const bool taken = asked.isEmpty() || yes;
        QCOMPARE(bound == normalize_hotkey(typed), taken);
    }

    void hotkey_fields_take_the_pressed_key_data() {
        QTest::addColumn<bool>("in_dialog");
        QTest::newRow("the macro's dialog") << true;
        QTest::newRow("the settings tab") << false;
    }
    // While a hotkey field has the focus, a global hotkey pressed goes into the field instead of
    // running its action; elsewhere it runs again.
    void hotkey_fields_take_the_pressed_key() {
        QFETCH(bool, in_dialog);
        F f({F::macro("A", moves(1))});
        QVERIFY(f.show());
        // F9 is the record hotkey and F8 the pause one: the first spy must stay silent while a
        // field has the focus, the second must fire once the focus is gone.
        QSignalSpy record(f.session->hotkeys, &Hotkeys::record_pressed);
        QSignalSpy pause(f.session->hotkeys, &Hotkeys::pause_pressed);
        QString typed;
        const auto press_into = [&](QComboBox* field) {
            field->setFocus();
            // The focus has to put the hotkeys on hold before the key is pressed. If that does not
            // happen in time, the lambda leaves `typed` empty and the comparison with "F9" below
            // fails.
            if (!QTest::qWaitFor([&] { return f.session->hotkeys->is_held(); })) return;
            // The listener sees the key, and so does the field.
            tap(f.backend, FakeBackend::special("f9"));
            // The fake backend reaches only the global listener, so the widget needs a key event
            // of its own. It goes to the line edit, which holds the text of an editable combo box.
            QTest::keyClick(field->lineEdit(), Qt::Key_F9);
            typed = field->currentText();
        };
        if (in_dialog) {
            modal::testing::answer_dialogs([&](QDialog& d) {
                d.show();
                // A widget gets the keyboard focus only in an active window. QVERIFY cannot be
                // used here, as it returns no value from a lambda that must return int, so a
                // failure shows up as an empty `typed`.
                if (QTest::qWaitForWindowActive(&d)) press_into(hotkey_field(d));
                return int(QDialog::Rejected);
            });
            widget<QAction>(*f.w, "act_macro_hotkey")->trigger();
        } else {
            // A field on a hidden tab page cannot take the focus, so the tab is brought forward
            // first. Moving the focus to the list afterwards ends the hold; in the other case
            // closing the dialog does.
            widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kSettingsTab);
            press_into(widget<QComboBox>(*f.w, "hk_stop"));
            widget<QListWidget>(*f.w, "macros_list")->setFocus();
        }
        QCOMPARE(typed, QStringLiteral("F9"));
        QCOMPARE(record.count(), 0);
        QVERIFY(!f.session->recorder->is_recording());
        // The hold may end a moment after the focus leaves, so this is waited for before F8 is
        // pressed; otherwise the key could still be swallowed.
        QTRY_VERIFY(!f.session->hotkeys->is_held());
        tap(f.backend, FakeBackend::special("f8"));
        QCOMPARE(pause.count(), 1);
    }

    // The settings tab refuses a global hotkey that a macro holds.
    void global_hotkey_on_a_macros_key() {
        // The mirror image of refusals(): there a macro asks for a global key, here a global
        // hotkey asks for a macro's. The warning has the same text but the title of the settings,
        // and pause keeps its F8.
        F f({F::macro("A", moves(1))});
        bind(*f.w, QStringLiteral("F6"));
        f.answer_boxes(QMessageBox::Ok);
        widget<QComboBox>(*f.w, "hk_pause")->setEditText(QStringLiteral("F6"));
        widget<QPushButton>(*f.w, "btn_save_settings")->click();
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(modal::testing::boxes()[0].title, QStringLiteral("Настройки"));
        QCOMPARE(modal::testing::boxes()[0].text,
                 QStringLiteral("Клавиша F6 уже назначена сценарию «A»."));
        QCOMPARE(settings::hotkey_pause.read(f.session->storage.settings),
                 QStringLiteral("Key.f8"));
    }

    // Pressed anywhere, the hotkey plays its own macro, not the selected one, with the toolbar's
    // speed, loops and pause, as the play button plays it; the window stays as it is. A playback
    // that runs takes no notice of it.
    void plays_through_the_hotkey() {
        // The macros differ in length, so the calls show which one played. B's delays add up to 2
        // x 400 = 800 ms a loop, which makes the speed visible in the elapsed time.
        F f({F::macro("A", moves(3)), F::macro("B", moves(2, 400))});
        const Id b = f.session->storage.macros[1].id;
        select_macro(*f.w, b);
        bind(*f.w, QStringLiteral("F5"));
        widget<QDoubleSpinBox>(*f.w, "spin_speed")->setValue(2.0);
        widget<QSpinBox>(*f.w, "spin_loops")->setValue(2);
        widget<QSpinBox>(*f.w, "spin_between")->setValue(300);
        const QStringList twice{"move 1 1", "move 2 2", "move 1 1", "move 2 2"};

        // The run started by the button serves as the measure for the one started by the hotkey.
        // Comparing the two times to the microsecond works on the fixture's clock; with real time
        // they would differ slightly.
        qint64 start = f.clock.monotonic_us();
        widget<QPushButton>(*f.w, "btn_play")->click();
        QVERIFY(played(*f.session));
        QCOMPARE(calls(f.backend), twice);
        const qint64 by_button = f.clock.monotonic_us() - start;

        QVERIFY(f.show());
        // A is now current while F5 belongs to B, so playing the selected macro by mistake would
        // give A's three moves.
        select_macro(*f.w, f.session->storage.macros[0].id);
        f.backend.clear_calls();
        start = f.clock.monotonic_us();
        tap(f.backend, FakeBackend::special("f5"));
        QVERIFY(played(*f.session));
        QCOMPARE(calls(f.backend), twice);
        QCOMPARE(f.clock.monotonic_us() - start, by_button);
        QVERIFY(!f.w->isMinimized());
        QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);

        f.backend.clear_calls();
        // A single loop, so that the expected calls are one pass through A.
        widget<QSpinBox>(*f.w, "spin_loops")->setValue(1);
        {
            // The closed gate holds the player at its first injection, so F5 is certain to arrive
            // during the run. It has to be opened before the end is awaited, or the run could
            // never finish.
            InjectorGate gate(f.backend);
            gate.close();
            emit f.session->hotkeys->play_pressed();
            QVERIFY(gate.wait_entered(1));
            tap(f.backend, FakeBackend::special("f5"));
            QCoreApplication::processEvents();
            gate.open();
            QTRY_VERIFY(!f.session->player->is_running());
        }
        // A start queued by F5 would only show once events are handled, so they are handled again
        // before checking that nothing runs and that none of B's moves were added.
        QCoreApplication::processEvents();
        QVERIFY(!f.session->player->is_running());
        QCOMPARE(calls(f.backend), (QStringList{"move 1 1", "move 2 2", "move 3 3"}));
    }

    // While a recording runs, a macro's hotkey starts nothing: the player stays idle and no call
    // has reached the backend by the time the recording is stopped.
    void ignored_while_recording() {
        F f({F::macro("A", moves(2))});
        bind(*f.w, QStringLiteral("F5"));
        widget<QPushButton>(*f.w, "btn_record")->click();
        QVERIFY(f.session->recorder->is_recording());
        tap(f.backend, FakeBackend::special("f5"));
        QCoreApplication::processEvents();
        QVERIFY(!f.session->player->is_running());
        widget<QPushButton>(*f.w, "btn_stop")->click();
        QVERIFY(calls(f.backend).isEmpty());
    }

    // Saved and read back by the next start of the program.
    void survives_a_restart() {
        // Declared outside the inner block, as is b_id: the first session is gone by the time the
        // second one reads the file, so its state is copied here while it still exists.
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        Id b_id;
        {
            F f({F::macro("A", moves(1)), F::macro("B", moves(2))});
            b_id = f.session->storage.macros[1].id;
            select_macro(*f.w, b_id);
            bind(*f.w, QStringLiteral("F12"));
            QVERIFY(QFile::copy(f.state_path, state));
        }
        // The clock and the backend are declared before the session that uses them, so they are
        // destroyed after it.
        FakeClock clock;
        FakeBackend backend;
        AppStorage storage(state, clock);
        // Loading comes before the move into the session; `storage` is not used after that.
        storage.load();
        AppSession session(std::move(storage), backend, clock);
        session.start();
        MainWindow w(session);
        QCOMPARE(session.hotkeys->macro_bindings(), (MacroHotkeys{{b_id.text(), "Key.f12"}}));
        QCOMPARE(list_texts(w), (QStringList{"A", "B (F12)"}));
        tap(backend, FakeBackend::special("f12"));
        QVERIFY(played(session));
        QCOMPARE(calls(backend), (QStringList{"move 1 1", "move 2 2"}));
    }

    // Undoing the deletion gives the hotkey back, unless another macro has taken it meanwhile.
    void deleting_the_macro_drops_its_hotkey() {
        F f({F::macro("A", moves(1)), F::macro("B", moves(1))});
        // Copies, because deleting B takes it out of the storage and a reference to it would
        // dangle.
        const Macro a = f.session->storage.macros[0];
        const Macro b = f.session->storage.macros[1];
        select_macro(*f.w, b.id);
        bind(*f.w, QStringLiteral("F5"));
        f.answer_boxes(QMessageBox::Yes);
        widget<QPushButton>(*f.w, "btn_delete_macro")->click();
        QCOMPARE(f.session->storage.macros.size(), 1);
        QCOMPARE(settings::macro_hotkeys.read(f.saved()["settings"]), MacroHotkeys());
        QVERIFY(f.session->hotkeys->macro_bindings().isEmpty());

        widget<QPushButton>(*f.w, "btn_undo")->click();
        QCOMPARE(f.session->storage.macros.size(), 2);
        // Undo has to restore the binding in the file and in the listener's table, not just the
        // macro in the list.
        const MacroHotkeys back{{b.id.text(), "Key.f5"}};
        QCOMPARE(settings::macro_hotkeys.read(f.saved()["settings"]), back);
        QCOMPARE(f.session->hotkeys->macro_bindings(), back);
        QCOMPARE(list_texts(*f.w), (QStringList{"A", "B (F5)"}));

        // Redo deletes B again and frees F5, which A then takes. The next undo brings B back
        // without a key, as one key serves one macro. That this undo restores B and leaves A's key
        // in place also shows that binding is not an undo step of its own.
        widget<QPushButton>(*f.w, "btn_redo")->click();
        select_macro(*f.w, a.id);
        bind(*f.w, QStringLiteral("F5"));
        widget<QPushButton>(*f.w, "btn_undo")->click();
        QCOMPARE(f.session->storage.macros.size(), 2);
        QCOMPARE(f.session->hotkeys->macro_bindings(), (MacroHotkeys{{a.id.text(), "Key.f5"}}));
    }

    // Off by default: a stopped run leaves Ctrl held; once the box is ticked and saved, a stopped
    // run lets go of it, and the state file keeps the choice.
    void release_held_after_stop() {
        // Ctrl is pressed and never released by the macro itself, so an "up" among the calls can
        // only come from the stop.
        const QList<Step> steps{
            F::step(StepType::KEY_PRESS, Json{{"key", "Key.ctrl"}}),
            F::step(StepType::MOUSE_MOVE, Json{{"x", 1}, {"y", 1}}),
        };
        F f({F::macro("A", steps)});
        auto* box = widget<QCheckBox>(*f.w, "chk_release_held");
        QVERIFY(!box->isChecked());
        QCOMPARE(box->text(),
                 QStringLiteral("Отпускать удерживаемые клавиши и кнопки после остановки"));
        // Plays the macro and stops it at a known point: the gate holds the Ctrl press, stop is
        // clicked meanwhile, and only then does the gate open. The press goes through but the move
        // after it does not, which is why no "move 1 1" is expected in either run.
        const auto stopped_run = [&] {
            f.backend.clear_calls();
            InjectorGate gate(f.backend);
            gate.close();
            widget<QPushButton>(*f.w, "btn_play")->click();
            // QVERIFY leaves the function with a bare return, which a lambda returning a list does
            // not allow. The inner lambda contains it: a failure is recorded, but stopped_run goes
            // on.
            [&] { QVERIFY(gate.wait_entered(1)); }();
            widget<QPushButton>(*f.w, "btn_stop")->click();
            gate.open();
            [&] { QTRY_VERIFY(!f.session->player->is_running()); }();
            return calls(f.backend);
        };
        QCOMPARE(stopped_run(), QStringList{"special ctrl down"});

        f.answer_boxes(QMessageBox::Ok);
        box->setChecked(true);
        widget<QPushButton>(*f.w, "btn_save_settings")->click();
        QCOMPARE(f.saved()["settings"]["release_held_after_stop"], Json(true));
        QCOMPARE(stopped_run(), (QStringList{"special ctrl down", "special ctrl up"}));

        // Read back at the next start.
        FakeBackend backend;
        // Reads the file the fixture has just saved, through a second session with its own
        // backend. The session is not started, since only the check box is looked at and no key is
        // pressed.
        AppStorage storage(f.state_path, f.clock);
        storage.load();
        AppSession session(std::move(storage), backend, f.clock);
        MainWindow again(session);
        QVERIFY(widget<QCheckBox>(again, "chk_release_held")->isChecked());
    }
};

// Supplies main() with the application object that widgets need. The .moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMacroHotkeys)
#include "test_macro_hotkeys.moc"
