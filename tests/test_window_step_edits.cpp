/*
 * Runs the editing commands of the window, from menus, buttons, shortcuts and form fields, against
 * small macros and checks the saved state after them. Steps are written as name, delay and an
 * enabled sign, so an expected result reads as one line of text. A test registers its answers to
 * dialogs, message boxes and file requests first, then selects rows, then triggers the command.
 * The tests of single commands pass the bytes saved beforehand to check_undo_and_redo; others look
 * at the history itself: how edits are grouped, how much it holds and when undo is disabled. Focus
 * and shortcut tests show the window first, since keyboard focus needs it.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QUndoStack>
#include <QtTest>

#include "core/macro_files.h"
#include "core/recorder.h"
#include "window_fixture.h"

using F = WindowFixture;
using Rows = QList<int>;

namespace {

// Steps a to e (the comment names them) with delays 10 to 50.
QList<Step> five_steps() {
    QList<Step> steps;
    for (int i = 0; i < 5; ++i) {
        // Distinct delays let a test see both where a step went and whether its delay changed: the
        // steps read a10, b20, c30, d40, e50.
        Step s = F::step(StepType::MOUSE_CLICK, nullptr, 10 * (i + 1));
        s.comment = QString(QChar(u'a' + i));
        steps.append(s);
    }
    return steps;
}

// "a10+ b20-" from the state file: name, delay, enabled.
QString saved_outline(const F& f, size_t macro = 0) {
    // A step without a comment shows only its delay and sign, so a new step with no delay reads
    // 0+. A macro without steps gives an empty string.
    QStringList parts;
    for (const Json& s : f.saved_steps(macro))
        parts << QString::fromStdString(s["comment"].get<std::string>()) +
                     QString::number(s["delay_ms"].get<qint64>()) +
                     (s["enabled"].get<bool>() ? u'+' : u'-');
    return parts.join(u' ');
}

}  // namespace

// For a test with a function of the same name ending in _data, Qt Test runs that function first
// and then the test once per row. A fixture is built anew inside the test, so rows do not share
// macros or history.
class TestWindowStepEdits : public QObject {
    Q_OBJECT

private slots:
    void menu_commands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("expected");
        const QString same = "a10+ b20+ c30+ d40+ e50+";
        // None of these lists has a gap. The empty one stands for no selection, where a command
        // has to leave the macro alone.
        const Rows single{1}, block{1, 2, 3}, whole{0, 1, 2, 3, 4}, none;
        QTest::newRow("disable single")
            << "action_disable_steps" << single << "a10+ b20- c30+ d40+ e50+";
        QTest::newRow("disable block")
            << "action_disable_steps" << block << "a10+ b20- c30- d40- e50+";
        QTest::newRow("disable whole")
            << "action_disable_steps" << whole << "a10- b20- c30- d40- e50-";
        QTest::newRow("disable none") << "action_disable_steps" << none << same;
        QTest::newRow("duplicate single")
            << "action_duplicate_steps" << single << "a10+ b20+ b20+ c30+ d40+ e50+";
        // The copies go behind the whole block, b c d b c d, and not each behind its own original.
        QTest::newRow("duplicate block")
            << "action_duplicate_steps" << block << "a10+ b20+ c30+ d40+ b20+ c30+ d40+ e50+";
        QTest::newRow("duplicate none") << "action_duplicate_steps" << none << same;
        QTest::newRow("cut single") << "action_cut_steps" << single << "a10+ c30+ d40+ e50+";
        QTest::newRow("cut block") << "action_cut_steps" << block << "a10+ e50+";
        QTest::newRow("cut whole") << "action_cut_steps" << whole << "";
        QTest::newRow("cut none") << "action_cut_steps" << none << same;
        // The integer dialog is answered with 7, so b, c and d all get 7 ms whatever they had.
        QTest::newRow("delay block") << "action_set_delay" << block << "a10+ b7+ c7+ d7+ e50+";
        QTest::newRow("delay none") << "action_set_delay" << none << same;
        // The factor is 0.7: 10 becomes 7, 20 becomes 14, up to 50, which becomes 35.
        QTest::newRow("multiply whole")
            << "action_multiply_delays" << whole << "a7+ b14+ c21+ d28+ e35+";
        QTest::newRow("delete single") << "btn_del_step" << single << "a10+ c30+ d40+ e50+";
        QTest::newRow("delete block") << "btn_del_step" << block << "a10+ e50+";
        QTest::newRow("delete whole") << "btn_del_step" << whole << "";
        QTest::newRow("delete none") << "btn_del_step" << none << same;
        QTest::newRow("up single") << "btn_up" << single << "b20+ a10+ c30+ d40+ e50+";
        // The block keeps its inner order while the step above it jumps below: a b c d e becomes b
        // c d a e.
        QTest::newRow("up block") << "btn_up" << block << "b20+ c30+ d40+ a10+ e50+";
        // Nothing lies above the first row, so the move does nothing and must not leave an action
        // to undo either.
        QTest::newRow("up whole") << "btn_up" << whole << same;
        QTest::newRow("down block") << "btn_down" << block << "a10+ e50+ b20+ c30+ d40+";
        QTest::newRow("down none") << "btn_down" << none << same;
        // Adding a step needs no selection: the new step, with no name and no delay, goes to the
        // end.
        QTest::newRow("add step") << "add_step" << none << same + " 0+";
    }

    // Each command saves at once, on exactly the selected rows, as one action; deleting more
    // than one row asks once.
    void menu_commands() {
        QFETCH(QString, command);
        QFETCH(Rows, rows);
        QFETCH(QString, expected);
        F f({F::macro("A", five_steps())});
        // One handler serves both delay commands and tells them apart by input mode: whole
        // milliseconds for setting, a decimal factor for multiplying. Commands that open no dialog
        // never reach it.
        modal::testing::answer_dialogs([](QDialog& d) {
            auto& input = static_cast<QInputDialog&>(d);
            if (input.inputMode() == QInputDialog::IntInput)
                input.setIntValue(7);
            else
                input.setDoubleValue(0.7);
            return int(QDialog::Accepted);
        });
        f.answer_boxes(QMessageBox::Yes);
        const QByteArray before = f.saved_bytes();
        select_rows(*f.w, rows);
        QString name;
        if (command == "add_step") {
            // The entry is picked by its position, the fourth in the menu, so a new order of the
            // entries changes which type of step is added here.
            QAction* click = widget<QMenu>(*f.w, "add_step_menu")->actions().at(3);
            click->trigger();
            name = QStringLiteral("Добавить шаг");
        } else {
            trigger(*f.w, command);
        }
        QCOMPARE(saved_outline(f), expected);
        // The number of boxes is checked for the other commands too, so none of them may start
        // asking. Deleting one row, or none, asks nothing.
        QCOMPARE(modal::testing::boxes().size(),
                 command == "btn_del_step" && rows.size() > 1 ? 1 : 0);
        // Rows that expect no change stop here, as there is no action to undo. The expected
        // outline was already compared, so an edit that wrongly did nothing has failed before this
        // point.
        if (f.saved_bytes() == before) {
            QVERIFY(!widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
            return;
        }
        // For the other commands the name comes from the history itself. For menu actions it is
        // then compared with the menu text, less the ellipsis that marks a dialog; for buttons
        // only undo and redo are checked.
        if (name.isEmpty()) name = f.session->undo_text();
        if (command.startsWith(u"action_"))
            QCOMPARE(name, f.w->findChild<QAction*>(command)->text().remove(u'…'));
        check_undo_and_redo(f, before, name);
    }

    void delay_dialogs_take_the_shown_value_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // Rows 1 and 2 have 20 and 30 ms. The dialog opens with the delay of the first of them, so
        // confirming it unchanged gives c 20 as well.
        QTest::newRow("set") << "action_set_delay"
                             << "Задержка (мс) для выбранных шагов:"
                             << "a10+ b20+ c20+ d40+ e50+";
        // Confirming the factor as shown leaves 20 and 30 as they were, as a factor of 1 does.
        QTest::newRow("multiply")
            << "action_multiply_delays"
            << "Множитель (0,5 — вдвое короче).\nЗадержка не станет больше 3 600 000 мс:"
            << "a10+ b20+ c30+ d40+ e50+";
    }
    // ОК, as the dialog opens, takes the value it shows; the dialog says the longest delay.
    void delay_dialogs_take_the_shown_value() {
        QFETCH(QString, command);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        F f({F::macro("A", five_steps())});
        bool ok_enabled = false;
        QString shown_label;
        modal::testing::answer_dialogs([&](QDialog& d) {
            // The handler stands in for the dialog's own run, so the dialog must be shown here
            // before its button is pressed. If it never appears, ok_enabled stays false and the
            // test fails below.
            d.show();
            if (!QTest::qWaitForWindowExposed(&d)) return int(QDialog::Rejected);
            QPushButton* ok = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            ok_enabled = ok->isEnabled();
            shown_label = static_cast<QInputDialog&>(d).labelText();
            ok->click();
            // The click on OK closes the dialog and sets its result, so the code returned is the
            // dialog's own and not one made up by the test.
            return d.result();
        });
        select_rows(*f.w, {1, 2});
        trigger(*f.w, command);
        QVERIFY(ok_enabled);
        // The label may group digits with no-break spaces, which look the same but compare as
        // different; they become plain spaces first.
        QCOMPARE(shown_label.replace(QChar(0xa0), u' '), label);
        QCOMPARE(saved_outline(f), expected);
    }

    // The selection follows a moved block, so that the next press moves it on.
    void moved_block_stays_selected() {
        F f({F::macro("A", five_steps())});
        select_rows(*f.w, {2, 3});
        // The first press gives a c d b e, the second c d a b e. If the selection stayed on rows 2
        // and 3, the second press would move d and b instead.
        trigger(*f.w, "btn_up");
        trigger(*f.w, "btn_up");
        QCOMPARE(saved_outline(f), "c30+ d40+ a10+ b20+ e50+");
        QCOMPARE(selected_rows(widget<QTableView>(*f.w, "steps_table")), (QList<int>{0, 1}));
    }

    void macro_commands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::newRow("create") << "create"
                                << "Создать сценарий";
        QTest::newRow("rename") << "rename"
                                << "Переименовать";
        QTest::newRow("delete") << "delete"
                                << "Удалить сценарий";
        QTest::newRow("import") << "import"
                                << "Импорт";
        QTest::newRow("record") << "record"
                                << "Запись";
    }

    // Each edit of the macro list is one action, undone and redone with the identifiers and times
    // it had.
    void macro_commands() {
        QFETCH(QString, command);
        QFETCH(QString, name);
        F f({F::macro("A", five_steps()), F::macro("B", five_steps())});
        f.answer_boxes(QMessageBox::Yes);
        // Only commands that ask for a name use this answer; it is registered for all five to keep
        // the setup the same.
        modal::testing::answer_dialogs([](QDialog& d) {
            d.findChild<QLineEdit*>()->setText(QStringLiteral("Новое имя"));
            return int(QDialog::Accepted);
        });
        const QString file = f.dir.filePath(QStringLiteral("exchange.json"));
        // Written before the command runs, so that the import has a real file to read; the file
        // handler below returns this same path.
        QVERIFY(export_macro_file(f.session->storage.macros[0], file, nullptr));
        modal::testing::answer_files([&](const modal::testing::FileRequest&) { return file; });
        select_macro(*f.w, f.session->storage.macros[1].id);
        // Taken after macro B is made current, so the selection itself is not counted as part of
        // the edit.
        const QByteArray before = f.saved_bytes();
        if (command == "create") {
            trigger(*f.w, "btn_new_macro");
        } else if (command == "rename") {
            trigger(*f.w, "btn_rename_macro");
        } else if (command == "delete") {
            trigger(*f.w, "btn_delete_macro");
        } else if (command == "import") {
            trigger(*f.w, "btn_import");
        } else {
            trigger(*f.w, "btn_record");
            QVERIFY(f.session->recorder->is_recording());
            // History is closed during a recording: undoing then could change the list of macros
            // under the steps still coming in.
            QVERIFY(!widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
            f.backend.key_down(platform::FakeBackend::character("a"));
            f.backend.key_up(platform::FakeBackend::character("a"));
            // Recorded keys arrive through the event loop, so this waits instead of checking once.
            // Macro A had five steps, so a size of 2 at the front of the list means the recorded
            // press and release are there.
            QTRY_COMPARE(f.session->storage.macros[0].steps.size(), 2);
            trigger(*f.w, "btn_stop");
            // Stopping is waited for as well; the saved bytes are compared only once the recorder
            // has finished.
            QTRY_VERIFY(!f.session->recorder->is_recording());
        }
        // Without this check, a command that did nothing could go on to the undo check with no
        // edit behind it.
        QVERIFY(f.saved_bytes() != before);
        check_undo_and_redo(f, before, name);
    }

    // A deleted macro and its steps stay where they were, held by the history alone; undoing the
    // deletion puts the very same steps back.
    void deleted_macro_is_not_copied() {
        F f({F::macro("A", five_steps()), F::macro("B", five_steps())});
        f.answer_boxes(QMessageBox::Yes);
        // Only the address is kept and later compared, never read through. QList shares its data
        // between copies until one is changed, so an equal address means that the steps were not
        // duplicated one by one.
        const Step* steps = f.session->storage.macros[0].steps.constData();
        trigger(*f.w, "btn_delete_macro");
        QCOMPARE(f.session->storage.macros.size(), 1);
        widget<QPushButton>(*f.w, "btn_undo")->click();
        QCOMPARE(f.session->storage.macros[0].steps.constData(), steps);
        // The restored macro becomes current again, not just a part of the list.
        QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);
    }

    // Beyond its bound of steps the history gives up its oldest actions, never the newest.
    void history_keeps_a_bound_of_steps() {
        F f({F::macro("A", five_steps()), F::macro("B", five_steps()), F::macro("C", {})});
        // Deleting A holds five steps, deleting B makes ten, which is over six. Dropping the older
        // action leaves five, within the bound. Macro C has no steps and keeps the list from
        // running empty.
        f.session->undo_held_steps = 6;
        f.answer_boxes(QMessageBox::Yes);
        trigger(*f.w, "btn_delete_macro");  // A
        trigger(*f.w, "btn_delete_macro");  // B, which leaves A's five steps beyond the bound
        auto* undo = widget<QPushButton>(*f.w, "btn_undo");
        undo->click();
        QCOMPARE(f.session->storage.macros.size(), 2);
        QCOMPARE(f.session->storage.macros[0].name, QStringLiteral("B"));
        QVERIFY(!undo->isEnabled());
        // The shortcut is tried as well as the button: with the deletion of A given up, neither
        // may bring it back.
        QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.session->storage.macros.size(), 2);
    }

    // Typing into one field of one step is one action; the next field is another.
    void form_edits_of_one_field_are_one_action() {
        F f({F::macro("A", five_steps())});
        const QByteArray before = f.saved_bytes();
        select_rows(*f.w, {1});
        auto* delay = widget<QSpinBox>(*f.w, "spin_delay");
        // The values a spin box passes through while 250 is typed. Each is saved at once, yet the
        // three together count as one action.
        for (int ms : {2, 25, 250}) delay->setValue(ms);
        const QByteArray typed = f.saved_bytes();
        // Another field of the same step, which ends the run of delay edits and starts the second
        // action.
        widget<QCheckBox>(*f.w, "chk_step_enabled")->setChecked(false);
        QCOMPARE(saved_outline(f), "a10+ b250- c30+ d40+ e50+");
        QCOMPARE(f.session->history_size(), 2);
        auto* undo = widget<QPushButton>(*f.w, "btn_undo");
        undo->click();
        // One undo takes back only the check box and keeps the typed 250; the next returns
        // straight to 20, without stopping at 25 or 2.
        QCOMPARE(f.saved_bytes(), typed);
        QVERIFY(widget<QCheckBox>(*f.w, "chk_step_enabled")->isChecked());
        undo->click();
        QCOMPARE(f.saved_bytes(), before);
        QCOMPARE(delay->value(), 20);
    }

    // A captured position sets X and Y together: one action.
    void captured_position_is_one_action() {
        F f({F::macro("A", five_steps())});
        const QByteArray before = f.saved_bytes();
        select_rows(*f.w, {1});
        capture_at(f, 5, 6);
        QCOMPARE(f.saved_steps()[1]["params"]["x"], 5);
        QCOMPARE(f.saved_steps()[1]["params"]["y"], 6);
        // Two fields changed, but one undo has to restore both; with an action for each, the first
        // undo would leave a half-set position.
        QCOMPARE(f.session->history_size(), 1);
        widget<QPushButton>(*f.w, "btn_undo")->click();
        QCOMPARE(f.saved_bytes(), before);
    }

    // Copied in one macro, pasted after the current row of another, with new identifiers.
    void copy_and_paste_between_two_macros() {
        F f({F::macro("A", five_steps()), F::macro("B", five_steps())});
        MainWindow& w = *f.w;
        // Selected in reverse on purpose: the pasted steps still come in table order, c before d.
        select_rows(w, {3, 2});
        trigger(w, "action_copy_steps");
        select_macro(w, f.session->storage.macros[1].id);
        select_rows(w, {0});
        const QByteArray before = f.saved_bytes();
        trigger(w, "action_paste_steps");
        QCOMPARE(saved_outline(f, 1), "a10+ c30+ d40+ b20+ c30+ d40+ e50+");
        const Json saved = f.saved();
        // Row 1 of B is the pasted c and row 2 of A its source; they are alike in content but must
        // not share an identifier.
        QVERIFY(saved["macros"][1]["steps"][1]["id"] != saved["macros"][0]["steps"][2]["id"]);
        check_undo_and_redo(f, before, QStringLiteral("Вставить"));
    }

    void pasting_other_text_says_so_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing") << ""
                                 << "В буфере обмена нет шагов сценария.";
        QTest::newRow("a paste") << "action_paste_steps"
                                 << "Вставлено шагов: 2.";
        QTest::newRow("a cut") << "action_cut_steps"
                               << "Вырезано шагов: 2.";
    }
    // The message stays until a paste or cut works.
    void pasting_other_text_says_so() {
        QFETCH(QString, then);
        QFETCH(QString, status);
        F f({F::macro("A", five_steps())});
        // The clipboard belongs to the application, not to the fixture, so steps copied by an
        // earlier test could still be there. Plain text replaces them.
        QApplication::clipboard()->setText(QStringLiteral("просто текст"));
        const QByteArray before = f.saved_bytes();
        trigger(*f.w, "action_paste_steps");
        QCOMPARE(f.saved_bytes(), before);
        if (!then.isEmpty()) {
            // Copying puts real steps in place of the plain text, so the command that follows can
            // succeed and replace the message with its count of two.
            select_rows(*f.w, {1, 2});
            trigger(*f.w, "action_copy_steps");
            trigger(*f.w, then);
            QVERIFY(f.saved_bytes() != before);
        }
        QCOMPARE(f.status(), status);
    }

    void tab_leaves_the_step_table_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
        // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier still set.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
    }
    // No keyboard trap: the key takes the focus out of the table, whose current row stays.
    void tab_leaves_the_step_table() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        F f({F::macro("A", five_steps())});
        QVERIFY(f.show());
        auto* table = widget<QTableView>(*f.w, "steps_table");
        table->setFocus();
        select_rows(*f.w, {1});
        // Sets the current row explicitly, so the check at the end does not depend on what
        // selecting a row does to it.
        table->setCurrentIndex(table->model()->index(1, 0));
        QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(QApplication::focusWidget() != table);
        QCOMPARE(table->currentIndex().row(), 1);
    }

    void keys_act_where_the_focus_is_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");  // the first macro's steps | the macros' names
        QTest::newRow("Delete in the table") << "steps_table"
                                             << "Del"
                                             << "a10+ c30+ d40+ e50+ | A B";
        QTest::newRow("Ctrl+D") << "steps_table"
                                << "Ctrl+D"
                                << "a10+ b20+ b20+ c30+ d40+ e50+ | A B";
        QTest::newRow("Ctrl+C, Ctrl+V") << "steps_table"
                                        << "Ctrl+C, Ctrl+V"
                                        << "a10+ b20+ b20+ c30+ d40+ e50+ | A B";
        // After b is cut, c takes its row and becomes current, so the paste lands behind c and
        // gives a c b d e.
        QTest::newRow("Ctrl+X, Ctrl+V") << "steps_table"
                                        << "Ctrl+X, Ctrl+V"
                                        << "a10+ c30+ b20+ d40+ e50+ | A B";
        QTest::newRow("Alt+Up") << "steps_table"
                                << "Alt+Up"
                                << "b20+ a10+ c30+ d40+ e50+ | A B";
        QTest::newRow("Alt+Down") << "steps_table"
                                  << "Alt+Down"
                                  << "a10+ c30+ b20+ d40+ e50+ | A B";
        // With A gone, the first macro is B, which has no steps, so the part before the bar is
        // empty.
        QTest::newRow("Delete in the list") << "macros_list"
                                            << "Del"
                                            << " | B";
        QTest::newRow("F2 in the list") << "macros_list"
                                        << "F2"
                                        << "a10+ b20+ c30+ d40+ e50+ | Новое имя B";
    }
    // The keys shown in the menus act on what has the focus, asking as the buttons do.
    void keys_act_where_the_focus_is() {
        QFETCH(QString, focus);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        F f({F::macro("A", five_steps()), F::macro("B", {})});
        f.answer_boxes(QMessageBox::Yes);
        modal::testing::answer_dialogs([](QDialog& d) {
            d.findChild<QLineEdit*>()->setText(QStringLiteral("Новое имя"));
            return int(QDialog::Accepted);
        });
        QVERIFY(f.show());
        select_rows(*f.w, {1});
        // Looked up as a plain widget, because the target is a table in some rows and a list in
        // others.
        auto* target = f.w->findChild<QWidget*>(focus);
        target->setFocus();
        const QKeySequence sequence = QKeySequence::fromString(keys);
        // A text such as Ctrl+X, Ctrl+V is read as one sequence of two key combinations, which are
        // sent one after the other.
        for (int i = 0; i < sequence.count(); ++i)
            QTest::keyClick(target, sequence[i].key(), sequence[i].keyboardModifiers());
        QStringList names;
        for (const Macro& m : f.session->storage.macros) names << m.name;
        QCOMPARE(saved_outline(f) + " | " + names.join(u' '), expected);
        if (focus == "macros_list" && keys == "Del")
            QCOMPARE(modal::testing::boxes().value(0).text,
                     QStringLiteral("Удалить сценарий 'A'?"));
    }

    // Insert in the table offers the step types, as «+ Шаг» does.
    void insert_offers_the_step_types() {
        F f({F::macro("A", five_steps())});
        QVERIFY(f.show());
        auto* table = widget<QTableView>(*f.w, "steps_table");
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Insert);
        auto* menu = widget<QMenu>(*f.w, "add_step_menu");
        // The menu opens without blocking the key press, so the test waits until it is visible.
        QTRY_VERIFY(menu->isVisible());
        // Hidden before its action is triggered, so no open popup is left to take the input.
        menu->hide();
        menu->actions().at(3)->trigger();
        QCOMPARE(saved_outline(f), "a10+ b20+ c30+ d40+ e50+ 0+");
    }

    // The history has no limit of count: 105 additions are all taken back.
    void history_has_no_limit_of_count() {
        F f;
        QAction* click = widget<QMenu>(*f.w, "add_step_menu")->actions().at(3);
        for (int i = 0; i < 105; ++i) click->trigger();
        // Five more presses than there are additions: the extra ones find an empty history and
        // must change nothing.
        for (int i = 0; i < 110; ++i) trigger(*f.w, "btn_undo");
        QCOMPARE(f.session->storage.macros[0].steps.size(), 0);
        QVERIFY(!widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
    }
};

// The generated moc code for the class is included below, as the class is defined in this source
// file and not in a header.
QTEST_MAIN(TestWindowStepEdits)
#include "test_window_step_edits.moc"
