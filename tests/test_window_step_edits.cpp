#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "window_fixture.h"

using F = WindowFixture;
using Rows = QList<int>;

namespace {

// Steps a to e (the comment names them) with delays 10 to 50.
QList<Step> five_steps() {
    QList<Step> steps;
    for (int i = 0; i < 5; ++i) {
        Step s = F::step(StepType::MOUSE_CLICK, nullptr, 10 * (i + 1));
        s.comment = QString(QChar(u'a' + i));
        steps.append(s);
    }
    return steps;
}

void select_rows(MainWindow& w, const Rows& rows) {
    auto* table = widget<QTableView>(w, "steps_table");
    table->clearSelection();
    for (int r : rows)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void trigger(MainWindow& w, const char* action) {
    QAction* a = w.findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY(a);
    a->trigger();
}

// "a10+ b20-" from the state file: name, delay, enabled.
QString saved_outline(const F& f, size_t macro = 0) {
    QStringList parts;
    for (const Json& s : f.saved_steps(macro))
        parts << QString::fromStdString(s["comment"].get<std::string>()) +
                     QString::number(s["delay_ms"].get<qint64>()) +
                     (s["enabled"].get<bool>() ? u'+' : u'-');
    return parts.join(u' ');
}

}  // namespace

class TestWindowStepEdits : public QObject {
    Q_OBJECT

private slots:
    void menu_commands_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("expected");
        const QString same = "a10+ b20+ c30+ d40+ e50+";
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
        QTest::newRow("duplicate block")
            << "action_duplicate_steps" << block << "a10+ b20+ c30+ d40+ b20+ c30+ d40+ e50+";
        QTest::newRow("duplicate none") << "action_duplicate_steps" << none << same;
        QTest::newRow("cut single") << "action_cut_steps" << single << "a10+ c30+ d40+ e50+";
        QTest::newRow("cut block") << "action_cut_steps" << block << "a10+ e50+";
        QTest::newRow("cut whole") << "action_cut_steps" << whole << "";
        QTest::newRow("cut none") << "action_cut_steps" << none << same;
        QTest::newRow("delay block") << "action_set_delay" << block << "a10+ b7+ c7+ d7+ e50+";
        QTest::newRow("delay none") << "action_set_delay" << none << same;
        QTest::newRow("multiply whole")
            << "action_multiply_delays" << whole << "a7+ b14+ c21+ d28+ e35+";
    }

    // Each command saves at once, on exactly the selected rows.
    void menu_commands() {
        QFETCH(QString, action);
        QFETCH(Rows, rows);
        QFETCH(QString, expected);
        F f({F::macro("A", five_steps())});
        modal::testing::answer_dialogs([](QDialog& d) {
            auto& input = static_cast<QInputDialog&>(d);
            if (input.inputMode() == QInputDialog::IntInput)
                input.setIntValue(7);
            else
                input.setDoubleValue(0.7);
            return int(QDialog::Accepted);
        });
        const QByteArray before = f.saved_bytes();
        select_rows(*f.w, rows);
        trigger(*f.w, action.toLatin1().constData());
        QCOMPARE(saved_outline(f), expected);
        auto* undo = widget<QPushButton>(*f.w, "btn_undo");
        auto* redo = widget<QPushButton>(*f.w, "btn_redo");
        if (f.saved_bytes() == before) {
            QVERIFY(!undo->isEnabled());
            return;
        }
        const QByteArray after = f.saved_bytes();
        const QString name = f.w->findChild<QAction*>(action)->text().remove(u'…');
        QCOMPARE(undo->toolTip(), QStringLiteral("Отменить: ") + name);
        undo->click();
        QCOMPARE(f.saved_bytes(), before);
        QCOMPARE(redo->toolTip(), QStringLiteral("Повторить: ") + name);
        QVERIFY(!undo->isEnabled());
        QVERIFY(f.show());  // shortcuts need the window active
        QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.saved_bytes(), after);
        QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.saved_bytes(), before);
        QTest::keyClick(f.w.get(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f.saved_bytes(), after);
    }

    // An edit made outside the history (here the step form's) ends it: the history's actions
    // find their steps by position.
    void other_edits_end_the_history() {
        F f({F::macro("A", five_steps())});
        select_rows(*f.w, {1});
        trigger(*f.w, "action_duplicate_steps");
        QVERIFY(widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
        f.w->_delete_step();
        QVERIFY(!widget<QPushButton>(*f.w, "btn_undo")->isEnabled());
    }

    // Copied in one macro, pasted after the current row of another, with new identifiers.
    void copy_and_paste_between_two_macros() {
        F f({F::macro("A", five_steps()), F::macro("B", five_steps())});
        MainWindow& w = *f.w;
        select_rows(w, {3, 2});
        trigger(w, "action_copy_steps");
        w._select_macro(f.storage.macros[1].id);
        select_rows(w, {0});
        trigger(w, "action_paste_steps");
        QCOMPARE(saved_outline(f, 1), "a10+ c30+ d40+ b20+ c30+ d40+ e50+");
        const Json saved = f.saved();
        QVERIFY(saved["macros"][1]["steps"][1]["id"] != saved["macros"][0]["steps"][2]["id"]);
    }

    void pasting_other_text_says_so() {
        F f({F::macro("A", five_steps())});
        QApplication::clipboard()->setText(QStringLiteral("просто текст"));
        const QByteArray before = f.saved_bytes();
        trigger(*f.w, "action_paste_steps");
        QCOMPARE(f.saved_bytes(), before);
        QCOMPARE(f.status(), QStringLiteral("В буфере обмена нет шагов сценария."));
    }
};

QTEST_MAIN(TestWindowStepEdits)
#include "test_window_step_edits.moc"
