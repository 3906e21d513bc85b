/*
 * Checks the edits of a macro's step list: changing, moving, deleting and copying rows, thinning
 * out mouse moves, and turning clipboard or typed text into steps. An edit function reads the
 * steps and returns a StepsEdit; the list changes only when swap_steps() exchanges the two. The
 * same call with the same edit then takes the change back, and a further call makes it again, so a
 * test that undoes keeps one edit object. Results are compared as a short outline of the steps or
 * as exchange text.
 */
#include <QSet>
#include <QtTest>

#include "core/format/clipboard_steps.h"
#include "core/format/exchange_file.h"
#include "core/format/json_reader.h"
#include "core/step_edits.h"
#include "core/storage.h"

namespace {

using Rows = QList<qsizetype>;

// Steps a to e with delays 10 to 50; b is disabled. The comment names the step.
Macro sample() {
    Macro m;
    for (int i = 0; i < 5; ++i) {
        Step s;
        s.comment = QString(QChar(u'a' + i));
        s.delay_ms = 10 * (i + 1);
        s.enabled = i != 1;
        m.steps.append(s);
    }
    return m;
}

// "a10+ b20-": name, delay, enabled.
QString outline(const QList<Step>& steps) {
    QStringList parts;
    for (const Step& s : steps)
        parts << s.comment + QString::number(s.delay_ms) + (s.enabled ? u'+' : u'-');
    return parts.join(u' ');
}

Step move(int x, int y, qint64 delay) {
    Step s;
    s.type = StepType::MOUSE_MOVE;
    s.delay_ms = delay;
    s.params = Json::object({{"x", x}, {"y", y}});
    return s;
}

// The time from the start at which each step that is not a mouse move plays, and the end.
QList<qint64> times_of_other_steps(const QList<Step>& steps) {
    // A step plays after its own delay, so the delays of moves count towards the steps behind them
    // though the moves are not listed: a move of 100 and a click of 15 give 115 for the click and
    // 115 again for the end.
    QList<qint64> out;
    qint64 t = 0;
    for (const Step& s : steps) {
        t += s.delay_ms;
        if (s.type != StepType::MOUSE_MOVE) out.append(t);
    }
    out.append(t);
    return out;
}

// Runs one edit by its name in the data table, with fixed arguments such as 100 ms or a factor of
// 0.25. Only the edit comes back; the caller has to apply it.
StepsEdit command(const QString& name, const QList<Step>& steps, const Rows& rows) {
    if (name == "enable") return set_enabled(steps, rows, true);
    if (name == "disable") return set_enabled(steps, rows, false);
    if (name == "delay") return set_delay(steps, rows, 100);
    if (name == "multiply") return multiply_delays(steps, rows, 0.25);
    if (name == "delete") return delete_rows(steps, rows);
    if (name == "up") return move_rows(steps, rows, -1);
    if (name == "down") return move_rows(steps, rows, +1);
    if (name == "duplicate") return duplicate_rows(steps, rows);
    // Pastes below the lowest selected row, whatever the order of the rows: {3, 1, 2} inserts at
    // 4. Without a selection the place is 5, the end of sample().
    if (name == "paste")
        return insert_copies(steps, rows.isEmpty() ? 5 : std::ranges::max(rows) + 1,
                             steps_at(steps, rows));
    if (name == "simplify") return simplify_moves(steps, rows, 1, 0);
    // Ends the program, so a mistyped name in the table cannot pass as an edit that does nothing.
    qFatal("unknown command");
}

}  // namespace

class TestStepEdits : public QObject {
    Q_OBJECT

private slots:
    void each_command_and_its_undo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Rows>("selected");
        // The block is listed out of order while the expected selections are sorted: an edit must
        // not depend on the order in which rows were picked.
        const Rows single{1}, block{3, 1, 2}, whole{0, 1, 2, 3, 4}, none;
        const QString same = "a10+ b20- c30+ d40+ e50+";
        struct Case {
            const char* name;
            Rows rows;
            QString expected;
            Rows selected;
        };
        // Multiplying rounds halves up: by 0.25, 10 gives 2.5 and so 3, 30 gives 7.5 and so 8, 50
        // gives 12.5 and so 13. Moving the whole list changes nothing and keeps the selection.
        // After a deletion the row that moved into the gap is selected, here row 1.
        const QList<Case> cases = {
            {"enable", single, "a10+ b20+ c30+ d40+ e50+", single},
            {"enable", block, "a10+ b20+ c30+ d40+ e50+", {1, 2, 3}},
            {"enable", whole, "a10+ b20+ c30+ d40+ e50+", whole},
            {"enable", none, same, none},
            {"disable", single, same, single},
            {"disable", block, "a10+ b20- c30- d40- e50+", {1, 2, 3}},
            {"disable", whole, "a10- b20- c30- d40- e50-", whole},
            {"delay", single, "a10+ b100- c30+ d40+ e50+", single},
            {"delay", block, "a10+ b100- c100+ d100+ e50+", {1, 2, 3}},
            {"delay", whole, "a100+ b100- c100+ d100+ e100+", whole},
            {"delay", none, same, none},
            {"multiply", single, "a10+ b5- c30+ d40+ e50+", single},
            {"multiply", block, "a10+ b5- c8+ d10+ e50+", {1, 2, 3}},
            {"multiply", whole, "a3+ b5- c8+ d10+ e13+", whole},
            {"delete", single, "a10+ c30+ d40+ e50+", single},
            {"delete", block, "a10+ e50+", single},
            {"delete", whole, "", none},
            {"delete", none, same, none},
            {"up", single, "b20- a10+ c30+ d40+ e50+", {0}},
            {"up", block, "b20- c30+ d40+ a10+ e50+", Rows{0, 1, 2}},
            {"up", whole, same, whole},
            {"up", none, same, none},
            {"down", single, "a10+ c30+ b20- d40+ e50+", {2}},
            {"down", block, "a10+ e50+ b20- c30+ d40+", {2, 3, 4}},
            {"down", whole, same, whole},
            {"duplicate", single, "a10+ b20- b20- c30+ d40+ e50+", {2}},
            {"duplicate", block, "a10+ b20- c30+ d40+ b20- c30+ d40+ e50+", {4, 5, 6}},
            {"duplicate", whole, same + " " + same, {5, 6, 7, 8, 9}},
            {"duplicate", none, same, none},
            {"paste", block, "a10+ b20- c30+ d40+ b20- c30+ d40+ e50+", {4, 5, 6}},
            {"paste", none, same, none},
        };
        for (const Case& c : cases)
            QTest::addRow("%s %s", c.name,
                          c.rows.isEmpty()     ? "none"
                          : c.rows.size() == 1 ? "single"
                          : c.rows.size() == 5 ? "whole"
                                               : "block")
                << QString(c.name) << c.rows << c.expected << c.selected;
    }

    // The edit does what it says, taking it back gives the same exchange text byte for byte,
    // and doing it again gives the edited steps again; copies never share an identifier.
    void each_command_and_its_undo() {
        QFETCH(QString, name);
        QFETCH(Rows, rows);
        QFETCH(QString, expected);
        QFETCH(Rows, selected);
        Macro m = sample();
        const QByteArray before = write_macro_text(m);
        StepsEdit edit = command(name, m.steps, rows);
        // An edit that changes nothing must say so itself: empty() has to be true exactly when the
        // expected outline equals the present one, as when the disabled b is disabled again.
        QCOMPARE(edit.empty(), expected == outline(m.steps));
        // The swap leaves the previous rows in the edit, so the same object undoes and then
        // redoes. It fits only the list as the last swap left it; another change in between would
        // break the undo.
        swap_steps(m.steps, edit);
        QCOMPARE(outline(m.steps), expected);
        QCOMPARE(edit.rows_after, selected);
        QSet<QString> ids;
        for (const Step& s : m.steps) ids.insert(s.id.text());
        QCOMPARE(ids.size(), m.steps.size());
        const QByteArray after = write_macro_text(m);
        swap_steps(m.steps, edit);
        QCOMPARE(write_macro_text(m), before);
        swap_steps(m.steps, edit);
        QCOMPARE(write_macro_text(m), after);
    }

    // In the first row -40 * 0.5 = -20 becomes 0 and 3 * 0.5 = 1.5 becomes 2. In the second, 40000
    // * 100 = 4000000 is cut to the limit while 30000 * 100 = 3000000 is not, so the row holds as
    // long as kMaxDelayMs lies between the two.
    void multiplied_delays_stay_within_limits_data() {
        QTest::addColumn<QList<qint64>>("delays");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QList<qint64>>("expected");
        // A state file may hold a negative delay.
        QTest::newRow("never below zero") << QList<qint64>{-40, 3} << 0.5 << QList<qint64>{0, 2};
        // No longer than the form can show.
        QTest::newRow("never beyond the longest")
            << QList<qint64>{kMaxDelayMs, 40'000, 30'000} << 100.0
            << QList<qint64>{kMaxDelayMs, kMaxDelayMs, 3'000'000};
    }
    void multiplied_delays_stay_within_limits() {
        QFETCH(QList<qint64>, delays);
        QFETCH(double, factor);
        QFETCH(QList<qint64>, expected);
        QList<Step> steps(delays.size());
        QList<qsizetype> rows;
        for (qsizetype i = 0; i < delays.size(); ++i) {
            steps[i].delay_ms = delays[i];
            rows.append(i);
        }
        StepsEdit edit = multiply_delays(steps, rows, factor);
        swap_steps(steps, edit);
        for (qsizetype i = 0; i < delays.size(); ++i) QCOMPARE(steps[i].delay_ms, expected[i]);
    }

    // Copied from one macro and pasted into another: the same steps, comments and extra params
    // included, with identifiers of their own.
    void clipboard_round_trip_between_two_macros() {
        Macro from = sample();
        from.steps[2].type = StepType::KEY_PRESS;
        from.steps[2].params = Json::object({{"key", "ж"}, {"extra", Json::array({1, 2})}});
        Macro to = sample();
        // Rows given as {3, 2} still come out as c, d: the copy follows the order of the macro,
        // not that of the selection.
        const QByteArray clip = write_steps_text(steps_at(from.steps, {3, 2}));
        const auto pasted = read_steps_text(clip);
        QVERIFY(pasted);
        StepsEdit edit = insert_copies(to.steps, 1, *pasted);
        swap_steps(to.steps, edit);
        QCOMPARE(outline(to.steps), "a10+ c30+ d40+ b20- c30+ d40+ e50+");
        for (int i = 0; i < 2; ++i) {
            // The copies went in at index 1, so rows 1 and 2 of the target answer to rows 2 and 3
            // of the source.
            const Step& copy = to.steps[1 + i];
            const Step& original = from.steps[2 + i];
            QVERIFY(copy.id != original.id);
            QCOMPARE(copy.type, original.type);
            QCOMPARE(copy.params, original.params);
        }
        // The text is the export file's step layout: the steps of an exported file paste too.
        const auto from_file = read_steps_text(write_macro_text(from));
        QVERIFY(from_file);
        QCOMPARE(outline(*from_file), outline(from.steps));
    }

    void clipboard_text_without_steps_is_refused_data() {
        // The rows go from text that is no JSON to valid JSON of the wrong shape. An empty array
        // is refused too, so having no steps is an error and not an empty paste.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain text") << QByteArray("привет");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("array of numbers") << QByteArray("[1, 2]");
        QTest::newRow("object without steps") << QByteArray("{\"name\": \"x\"}");
    }

    void clipboard_text_without_steps_is_refused() {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!read_steps_text(text, &error));
        QVERIFY(!error.isEmpty());
    }

    void text_becomes_key_presses_and_releases() {
        // A space is the key the recorder writes for it, which the step form shows as Space.
        const QList<Step> steps = text_to_steps(QStringLiteral("aБ\r\n\t😀 \n"), 30);
        QStringList keys;
        // Steps come in pairs, a press and its release, and only the press carries the delay. The
        // nine UTF-16 units of the text give seven keys: CR LF makes one Key.enter, and the emoji,
        // a surrogate pair, makes one key.
        for (qsizetype i = 0; i < steps.size(); i += 2) {
            QCOMPARE(steps[i].type, StepType::KEY_PRESS);
            QCOMPARE(steps[i].delay_ms, 30);
            QCOMPARE(steps[i + 1].type, StepType::KEY_RELEASE);
            QCOMPARE(steps[i + 1].delay_ms, 0);
            QCOMPARE(steps[i + 1].params, steps[i].params);
            keys << json_text(steps[i].params["key"]);
        }
        QCOMPARE(keys,
                 QStringList({"a", "Б", "Key.enter", "Key.tab", "😀", "Key.space", "Key.enter"}));
    }

    // An empty row list stands for the whole macro here, while for the other commands it means no
    // rows. The 5 px bend separates the first two rows: a tolerance of 6 px takes it in, and two
    // more moves go. The third sets 25 ms against moves that follow one another by 10 or 20 ms.
    void simplified_moves_keep_every_other_time_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<double>("max_px");
        QTest::addColumn<qint64>("min_ms");
        QTest::addColumn<qsizetype>("dropped");
        // Rows 0-4 a straight line, 5 a click, 6-9 a bent line (8 off by 5 px), 10 a key.
        QTest::newRow("whole macro, near the line") << Rows{} << 1.0 << qint64(0) << qsizetype(4);
        QTest::newRow("whole macro, wider") << Rows{} << 6.0 << qint64(0) << qsizetype(6);
        QTest::newRow("whole macro, too soon") << Rows{} << 0.0 << qint64(25) << qsizetype(5);
        QTest::newRow("block") << Rows{0, 1, 2} << 1.0 << qint64(0) << qsizetype(2);
        QTest::newRow("single row") << Rows{7} << 6.0 << qint64(0) << qsizetype(1);
    }

    // A recorded-like path: the click and the key keep their times exactly, and so does the end.
    void simplified_moves_keep_every_other_time() {
        QFETCH(Rows, rows);
        QFETCH(double, max_px);
        QFETCH(qint64, min_ms);
        QFETCH(qsizetype, dropped);
        QList<Step> steps = {move(0, 0, 100), move(10, 10, 10), move(20, 20, 10), move(30, 30, 10),
                             move(40, 40, 10)};
        // Keeps the default type, which must be other than MOUSE_MOVE here, or the time of the
        // click would not be listed.
        Step click;
        click.params = Json::object({{"x", 40}, {"y", 40}, {"button", "left"}, {"double", false}});
        click.delay_ms = 15;
        steps << click << move(50, 40, 20) << move(60, 40, 20) << move(70, 45, 20)
              << move(80, 40, 20);
        steps << text_to_steps(QStringLiteral("x"), 7).first();
        // The click plays at 100 + 4 * 10 + 15 = 155 and the key at 155 + 4 * 20 + 7 = 242, which
        // is also the end. To keep these, the delay of a dropped move has to pass to a step kept
        // behind it.
        const QList<qint64> times = times_of_other_steps(steps);
        StepsEdit edit = simplify_moves(steps, rows, max_px, min_ms);
        // Counted before the swap, after which the edit holds the rows for the other direction.
        QCOMPARE(removed_count(edit), dropped);
        const QByteArray before = write_steps_text(steps);
        swap_steps(steps, edit);
        QCOMPARE(steps.size(), 11 - dropped);
        QCOMPARE(times_of_other_steps(steps), times);
        // The last move before the key must stay, so that the pointer still ends at x = 80; an x
        // that is no whole number gives -1 and fails.
        QCOMPARE(json_whole_number(steps[steps.size() - 2].params["x"]).value_or(-1), qint64(80));
        swap_steps(steps, edit);
        QCOMPARE(write_steps_text(steps), before);
    }

    void duplicated_macro_is_a_copy_with_new_identifiers() {
        Macro m = sample();
        m.name = QStringLiteral("Вход");
        // The caller passes the time in, and both stamps take it, so the copy does not inherit the
        // dates of the original.
        const Macro copy = duplicate_macro(m, QStringLiteral("2026-01-02T03:04:05"));
        QCOMPARE(copy.name, QStringLiteral("Вход (копия)"));
        QVERIFY(copy.id != m.id);
        QCOMPARE(copy.created_at, QStringLiteral("2026-01-02T03:04:05"));
        QCOMPARE(copy.updated_at, copy.created_at);
        QCOMPARE(outline(copy.steps), outline(m.steps));
        for (qsizetype i = 0; i < m.steps.size(); ++i) QVERIFY(copy.steps[i].id != m.steps[i].id);
    }
};

QTEST_GUILESS_MAIN(TestStepEdits)
#include "test_step_edits.moc"
