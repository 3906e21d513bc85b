/*
 * Drives three edits of a macro through the window and checks what gets saved: a text typed in as
 * key steps, mouse moves thinned out, and a whole macro duplicated. A test builds a fixture,
 * selects rows or a macro, triggers the command and compares the saved JSON in a short text form.
 * Where a dialog opens, its answer has to be registered before the trigger, because the dialog is
 * answered while the command runs. Edits that change something end in check_undo_and_redo, which
 * gets the bytes saved before the edit; the tests where nothing may change compare those bytes
 * directly.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include "ui/simplify_moves_dialog.h"
#include "ui/text_steps_dialog.h"
#include "window_fixture.h"

using F = WindowFixture;
using Rows = QList<int>;

namespace {

// "c:a" for a click named a, "m" for a move, "+x"/"-x" for a press and release of key x.
QString outline(const Json& steps) {
    QStringList parts;
    for (const Json& s : steps) {
        const std::string type = s["type"].get<std::string>();
        // Only key steps have a key: a missing member of a const value cannot be read.
        if (type == "key_press")
            parts << "+" + json_text(s["params"]["key"]);
        else if (type == "key_release")
            parts << "-" + json_text(s["params"]["key"]);
        else if (type == "mouse_move")
            parts << "m";
        else
            parts << "c:" + json_text(s["comment"]);
    }
    return parts.join(u' ');
}

Step named_click(const QString& name, qint64 delay_ms = 10) {
    Step s = F::step(StepType::MOUSE_CLICK, nullptr, delay_ms);
    s.comment = name;
    return s;
}

Step move(int x, int y, qint64 delay_ms) {
    return F::step(StepType::MOUSE_MOVE, Json::object({{"x", x}, {"y", y}}), delay_ms);
}

// A recorded-like path: a quick, slightly shaky drag, a press, a slower line with a bend in it,
// a release and a key.
QList<Step> recorded_path() {
    QList<Step> steps;
    steps << move(0, 0, 300);
    // Odd points lie 3 px below the straight line from (0, 0) to (80, 40): i = 1 gives (10, 8)
    // where the line has (10, 5). Even points, such as (20, 10), lie on it.
    for (int i = 1; i <= 8; ++i) steps << move(10 * i, 5 * i + (i % 2) * 3, 8);
    steps << F::step(StepType::MOUSE_PRESS,
                     Json::object({{"x", 80}, {"y", 40}, {"button", "left"}}), 40);
    // Only the third point leaves the line y = 40, at (110, 60). The last one ends at (140, 40),
    // where the button is then released.
    for (int i = 1; i <= 6; ++i) steps << move(80 + 10 * i, 40 + (i == 3 ? 20 : 0), 30);
    steps << F::step(StepType::MOUSE_RELEASE,
                     Json::object({{"x", 140}, {"y", 40}, {"button", "left"}}), 25);
    steps << F::step(StepType::KEY_PRESS, Json::object({{"key", "a"}}), 120);
    return steps;
}

// When each step that is not a move plays, from the start, and when the last step plays.
QList<qint64> times_of_other_steps(const Json& steps) {
    QList<qint64> out;
    // Delays add up over the moves too, so a dropped move must hand its delay on or the later
    // times shift. For recorded_path the press plays at 300 + 8 * 8 + 40 = 404, the release at 404
    // + 6 * 30 + 25 = 609 and the key at 729.
    qint64 t = 0;
    for (const Json& s : steps) {
        t += s["delay_ms"].get<qint64>();
        if (s["type"] != "mouse_move") out.append(t);
    }
    // The end is added even when the last step was already counted, so recorded_path gives 404,
    // 609, 729, 729. This also covers a macro that ends in moves, whose length would otherwise go
    // unchecked.
    out.append(t);
    return out;
}

}  // namespace

class TestWindowMacroEdits : public QObject {
    Q_OBJECT

private slots:
    void text_into_steps_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Rows>("selected");
        QTest::newRow("after the current row")
            << 3 << Rows{1} << "c:a c:b +h -h +Key.space -Key.space +Key.enter -Key.enter c:c"
            << Rows{2, 3, 4, 5, 6, 7};
        // With two rows selected the new steps go after row 0, not after the whole selection, so b
        // moves down behind them.
        QTest::newRow("after the first of a block")
            << 3 << Rows{0, 1} << "c:a +h -h +Key.space -Key.space +Key.enter -Key.enter c:b c:c"
            << Rows{1, 2, 3, 4, 5, 6};
        QTest::newRow("no current row: at the end")
            << 3 << Rows{} << "c:a c:b c:c +h -h +Key.space -Key.space +Key.enter -Key.enter"
            << Rows{3, 4, 5, 6, 7, 8};
        QTest::newRow("empty macro")
            << 0 << Rows{} << "+h -h +Key.space -Key.space +Key.enter -Key.enter"
            << Rows{0, 1, 2, 3, 4, 5};
    }

    // The text becomes a press and a release per character, after the current row, with the
    // chosen delay before each press; the new steps are selected; one undoable action.
    void text_into_steps() {
        QFETCH(int, steps);
        QFETCH(Rows, rows);
        QFETCH(QString, expected);
        QFETCH(Rows, selected);
        QList<Step> list;
        for (int i = 0; i < steps; ++i) list << named_click(QString(QChar(u'a' + i)));
        F f({F::macro("A", list)});
        select_rows(*f.w, rows);
        QString preview;
        // The handler only collects values, and the checks wait until trigger returns: QCOMPARE
        // leaves the function it stands in with a bare return, which does not fit a lambda that
        // returns the dialog's code.
        modal::testing::answer_dialogs([&](QDialog& d) {
            // A cast to a reference throws if some other dialog opens, so a wrong dialog cannot
            // pass unnoticed.
            auto& dialog = dynamic_cast<TextStepsDialog&>(d);
            // Three characters, one of them a space and one a line break, make six steps: a press
            // and a release for h, Key.space and Key.enter.
            dialog.text->setPlainText(QStringLiteral("h \n"));
            dialog.delay->setValue(35);
            preview = dialog.preview->text();
            return int(QDialog::Accepted);
        });
        const QByteArray before = f.saved_bytes();
        trigger(*f.w, "action_text_steps");
        QCOMPARE(preview, QStringLiteral("Будет добавлено шагов: 6."));
        const Json saved = f.saved_steps();
        QCOMPARE(outline(saved), expected);
        // Only the presses carry the chosen 35 ms; a release follows its press with no delay.
        for (const int r : selected)
            QCOMPARE(saved[size_t(r)]["delay_ms"].get<qint64>(),
                     saved[size_t(r)]["type"] == "key_press" ? 35 : 0);
        Rows now_selected;
        for (const QModelIndex& index :
             widget<QTableView>(*f.w, "steps_table")->selectionModel()->selectedRows())
            now_selected << index.row();
        // Qt gives the selected rows in no promised order, so they are sorted before the
        // comparison.
        std::ranges::sort(now_selected);
        QCOMPARE(now_selected, selected);
        check_undo_and_redo(f, before, QStringLiteral("Текст"));
    }

    void text_dialog_cancelled_or_empty_changes_nothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::newRow("cancelled") << "abc" << int(QDialog::Rejected);
        QTest::newRow("empty text") << "" << int(QDialog::Accepted);
    }

    void text_dialog_cancelled_or_empty_changes_nothing() {
        QFETCH(QString, text);
        QFETCH(int, code);
        F f({F::macro("A", {named_click("a")})});
        modal::testing::answer_dialogs([&](QDialog& d) {
            dynamic_cast<TextStepsDialog&>(d).text->setPlainText(text);
            return code;
        });
        const QByteArray before = f.saved_bytes();
        trigger(*f.w, "action_text_steps");
        QCOMPARE(f.saved_bytes(), before);
        // Unchanged bytes alone would not show an empty action left in the history; the disabled
        // button does.
        QVERIFY(!widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
    }

    void simplified_moves_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("max_px");
        QTest::addColumn<int>("min_ms");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("dropped");
        // One row selected: the whole macro, as nothing else is offered. The shaky drag lies
        // 2.7 px off the line, the bend 20 px; 0 px still drops the moves exactly on the line.
        QTest::newRow("whole macro, near the line")
            << Rows{0} << 1 << 0 << "Будет удалено шагов: 2 из 18." << 2;
        // The eight drag moves come 8 ms apart, under the limit of 20, while those after the press
        // come 30 ms apart. The limit of 0 px still applies here as well.
        QTest::newRow("whole macro, too soon")
            << Rows{} << 0 << 20 << "Будет удалено шагов: 7 из 18." << 7;
        // 25 px exceeds both the 2.7 px shake and the 20 px bend. Of the 15 moves three remain,
        // beside the press, the release and the key.
        QTest::newRow("whole macro, wide enough for the bend")
            << Rows{0} << 25 << 0 << "Будет удалено шагов: 12 из 18." << 12;
        // The preview counts against the four selected steps here, not against the 18 of the
        // macro.
        QTest::newRow("block") << Rows{0, 1, 2, 3} << 25 << 0 << "Будет удалено шагов: 3 из 4."
                               << 3;
    }

    // The clicks and keys keep their times exactly, and so does the end; one undoable action.
    void simplified_moves() {
        QFETCH(Rows, rows);
        QFETCH(int, max_px);
        QFETCH(int, min_ms);
        QFETCH(QString, preview);
        QFETCH(int, dropped);
        F f({F::macro("A", recorded_path())});
        select_rows(*f.w, rows);
        QString shown;
        bool only_selected = false;
        modal::testing::answer_dialogs([&](QDialog& d) {
            auto& dialog = dynamic_cast<SimplifyMovesDialog&>(d);
            only_selected = dialog.only_selected->isChecked();
            dialog.max_px->setValue(max_px);
            dialog.min_ms->setValue(min_ms);
            // Read after both limits are set, so it shows that the preview follows the fields
            // while the dialog is open.
            shown = dialog.preview->text();
            return int(QDialog::Accepted);
        });
        const QByteArray before = f.saved_bytes();
        // Measured on the saved steps before the edit, to be compared with the same measure after
        // it.
        const QList<qint64> times = times_of_other_steps(f.saved_steps());
        trigger(*f.w, "action_simplify_moves");
        // The box starts out checked only for a selection of two rows or more; with no row or a
        // single one the whole macro is simplified.
        QCOMPARE(only_selected, rows.size() > 1);
        QCOMPARE(shown, preview);
        const Json saved = f.saved_steps();
        QCOMPARE(int(saved.size()), 18 - dropped);
        QCOMPARE(times_of_other_steps(saved), times);
        check_undo_and_redo(f, before, QStringLiteral("Упростить движения мыши"));
    }

    // Nothing to drop: the dialog says so and cannot be accepted.
    void nothing_to_simplify() {
        // A lone move between two clicks has no neighbouring moves to form a path with, so it has
        // to stay.
        F f({F::macro("A", {named_click("a"), move(5, 5, 10), named_click("b")})});
        QString shown;
        bool can_accept = true;
        modal::testing::answer_dialogs([&](QDialog& d) {
            auto& dialog = dynamic_cast<SimplifyMovesDialog&>(d);
            shown = dialog.preview->text();
            can_accept = dialog.btn_simplify->isEnabled();
            return int(QDialog::Rejected);
        });
        const QByteArray before = f.saved_bytes();
        trigger(*f.w, "action_simplify_moves");
        QCOMPARE(shown, QStringLiteral("Удалять нечего: все перемещения нужны."));
        QVERIFY(!can_accept);
        QCOMPARE(f.saved_bytes(), before);
    }

    void duplicated_macro_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("by_menu");
        QTest::newRow("middle, button") << 1 << false;
        // Macro C has no steps, so this row also covers the copy of an empty macro, placed at the
        // very end of the list.
        QTest::newRow("last, context menu") << 2 << true;
        QTest::newRow("first, context menu") << 0 << true;
    }

    // A copy named "<name> (копия)" right after the original, with identifiers of its own, made
    // current; one undoable action.
    void duplicated_macro() {
        QFETCH(int, current);
        QFETCH(bool, by_menu);
        F f({F::macro("A", {named_click("a")}), F::macro("B", {named_click("b"), named_click("c")}),
             F::macro("C", {})});
        // Held by value, because the command inserts into the list this element lives in, and the
        // name and identifier are still needed afterwards.
        const Macro original = f.session->storage.macros[current];
        select_macro(*f.w, original.id);
        const QByteArray before = f.saved_bytes();
        if (by_menu)
            trigger(*f.w, "action_duplicate_macro");
        else
            widget<QPushButton>(*f.w, "btn_duplicate_macro")->click();
        const Json saved = f.saved()["macros"];
        QCOMPARE(int(saved.size()), 4);
        const Json& copy = saved[size_t(current + 1)];
        QCOMPARE(json_text(copy["name"]), original.name + QStringLiteral(" (копия)"));
        QVERIFY(json_text(copy["id"]) != original.id.text());
        QCOMPARE(outline(copy["steps"]), outline(saved[size_t(current)]["steps"]));
        // Same steps, but no shared identifiers: the outline above compares only what the steps
        // do, so the identifiers need a check of their own.
        for (size_t i = 0; i < copy["steps"].size(); ++i)
            QVERIFY(copy["steps"][i]["id"] != saved[size_t(current)]["steps"][i]["id"]);
        QCOMPARE(f.session->current_macro_id().text(), json_text(copy["id"]));
        QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->currentRow(), current + 1);
        check_undo_and_redo(f, before, QStringLiteral("Дублировать сценарий"));
        // Undoing must also bring back the current macro, which the duplication had moved on to
        // the copy.
        QCOMPARE(f.session->current_macro_id(), original.id);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included below; without it the program would not link.
QTEST_MAIN(TestWindowMacroEdits)
#include "test_window_macro_edits.moc"
