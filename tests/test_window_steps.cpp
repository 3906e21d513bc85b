// The step table and the step form of the main window.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "core/player.h"
#include "ui/step_form_pane.h"
#include "ui/step_texts.h"
#include "window_fixture.h"

using F = WindowFixture;
using T = StepType;

// Test data columns are stored and fetched by metatype, and these three types travel from the
// _data slots to the tests that way. The macro has to stand at global scope, so it comes before
// the unnamed namespace.
Q_DECLARE_METATYPE(StepType)
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(Step)

namespace {

// Where a run from the window starts, as its bubble says («шаг 1»: at the first step).
QString run_start(WindowFixture& f) {
    // The bubble's text is read while the run is on and before it is stopped. The wait for the
    // player to end keeps the run from overlapping whatever the test does next. If it doesn't end
    // in time, the result is an empty string, which matches no expected place.
    trigger(*f.w, "btn_play");
    const QString said = WindowFixture::overlay()->label->text();
    trigger(*f.w, "btn_stop");
    if (!QTest::qWaitFor([&f] { return !f.session->player->is_running(); })) return QString();
    // Cuts out what stands between the first opening bracket and the next closing one: a text
    // ending in «(шаг 4)» gives «шаг 4».
    return said.section(u'(', 1).section(u')', 0, 0);
}

// Five click steps told apart by their delays 1 to 5.
QList<Step> five_steps() {
    QList<Step> steps;
    // The delay serves as a name that stays with the step when it moves, so an expected order can
    // be written as a plain list such as 1, 3, 2, 4, 5.
    for (int i = 1; i <= 5; ++i) steps.append(F::step(T::MOUSE_CLICK, nullptr, i));
    return steps;
}

// Reads the order of the steps from memory, not from the saved file; the tests check the file
// separately.
QList<qint64> delays(const Macro& macro) {
    QList<qint64> out;
    for (const Step& s : macro.steps) out << s.delay_ms;
    return out;
}

// Goes through the model, so it sees what the table would show without painting anything. Numbers
// come back as text, and Qt::UserRole gives the step id kept behind the cell instead of the
// visible text.
QString cell(const QTableView* table, int row, int column, int role = Qt::DisplayRole) {
    return table->model()->index(row, column).data(role).toString();
}

// Parsed values keep the order of their members, and the tests compare them as dumped text. So the
// order in which members are written in these strings is part of what is expected.
Json json(const char* text) {
    return Json::parse(text);
}

}  // namespace

// Each test builds its own fixture with its own macros, so no test depends on what another left
// behind. An edit is usually checked in several places: the storage in memory, the saved file, the
// table and the form. A slot ending in _data fills the rows for the test of the same name, which
// then runs once per row.
class TestWindowSteps : public QObject {
    Q_OBJECT

private slots:
    void add_step_data();
    void add_step();
    void first_step_enables_tab_without_showing_it();
    void move_data();
    void move();
    void delete_step();
    void without_current_step_nothing_happens();
    void several_rows_selected();
    void descriptions_data();
    void descriptions();

    void fields_by_type_data();
    void fields_by_type();
    void typing_saves_every_value_data();
    void typing_saves_every_value();
    void key_rules_data();
    void key_rules();
    void key_field_data();
    void key_field();
    void type_change_resets_params();
    void detached_form_changes_nothing();
    void capture();
    void unshowable_values_survive_data();
    void unshowable_values_survive();
    void window_binding_in_form();
    void typing_keeps_focus();
    void editing_keeps_the_table_still();
    void failed_save_keeps_edit();
};

void TestWindowSteps::add_step_data() {
    // The number is both the position in the add menu and the position in all_step_types(), so the
    // two must stay in the same order. The params are the defaults a new step of that type begins
    // with.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Json>("params");
    QTest::addColumn<QString>("desc");
    QTest::newRow("move") << 0 << "Мышь: перемещение" << json(R"({"x":0,"y":0})")
                          << "Переместить мышь в (0,0)";
    QTest::newRow("press") << 1 << "Мышь: нажать" << json(R"({"x":0,"y":0,"button":"left"})")
                           << "Нажать left в (0,0)";
    QTest::newRow("release") << 2 << "Мышь: отпустить" << json(R"({"x":0,"y":0,"button":"left"})")
                             << "Отпустить left в (0,0)";
    QTest::newRow("click") << 3 << "Мышь: клик"
                           << json(R"({"x":0,"y":0,"button":"left","double":false})")
                           << "Клик left в (0,0)";
    QTest::newRow("scroll") << 4 << "Мышь: прокрутка" << json(R"({"dx":0,"dy":0})")
                            << "Прокрутка dx=0 dy=0";
    // With no key chosen yet, the description ends in a blank after the verb, and the blank is
    // part of the expected text.
    QTest::newRow("key press") << 5 << "Клавиатура: нажать" << json(R"({"key":""})") << "Нажать ";
    QTest::newRow("key release") << 6 << "Клавиатура: отпустить" << json(R"({"key":""})")
                                 << "Отпустить ";
}

void TestWindowSteps::add_step() {
    QFETCH(int, action);
    QFETCH(QString, name);
    QFETCH(Json, params);
    QFETCH(QString, desc);
    // The step already there has a key and a delay of 30, so values copied from it into the new
    // step would show up in the checks for params and for a delay of 0.
    F f({F::macro("A", {F::step(T::KEY_PRESS, json(R"({"key":"a"})"), 30)})});
    MainWindow& w = *f.w;
    QMenu* menu = w.findChild<QMenu*>(QStringLiteral("add_step_menu"));
    // The button must open the very menu object found by name; only then does triggering one of
    // its actions stand for a choice made from the button.
    QCOMPARE(widget<QPushButton>(w, "btn_add_step")->menu(), menu);
    QAction* act = menu->actions().at(action);
    QCOMPARE(act->text(), name);
    act->trigger();

    const Macro& m = f.session->storage.macros[0];
    QCOMPARE(m.steps.size(), 2);
    // Taken after the action has run: appending to the list can move its elements, and a reference
    // from before would then point at nothing.
    const Step& added = m.steps[1];
    QCOMPARE(added.type, all_step_types()[action]);
    QCOMPARE(added.delay_ms, 0);
    QVERIFY(added.enabled);
    // The same text is expected in memory and, below, in the file, so the defaults are saved at
    // once and not only on the first edit.
    QCOMPARE(added.params.dump(), params.dump());
    QCOMPARE(f.saved_steps()[1]["params"].dump(), params.dump());

    QCOMPARE(widget<QTableView>(w, "steps_table")->model()->rowCount(), 2);
    QCOMPARE((QStringList{cell(widget<QTableView>(w, "steps_table"), 1, 0),
                          cell(widget<QTableView>(w, "steps_table"), 1, 1),
                          cell(widget<QTableView>(w, "steps_table"), 1, 2),
                          cell(widget<QTableView>(w, "steps_table"), 1, 3),
                          cell(widget<QTableView>(w, "steps_table"), 1, 4)}),
             (QStringList{"2", name, desc, "0", "Да"}));
    // All five cells of the row carry the step's id, so the step can be found from whichever cell
    // is asked.
    for (int column = 0; column < 5; ++column)
        QCOMPARE(cell(widget<QTableView>(w, "steps_table"), 1, column, Qt::UserRole),
                 added.id.text());
    // Rows count from 0 here while the first column counts from 1, so the new step is row 1 and
    // shows the number 2. It becomes the only selected row and the step in the form.
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), QList<int>{1});
    QCOMPARE(current_step(w), added.id);
    QCOMPARE(widget<QComboBox>(w, "combo_step_type")->currentText(), name);
}

void TestWindowSteps::first_step_enables_tab_without_showing_it() {
    F f({F::macro("A", {})});
    MainWindow& w = *f.w;
    // With no step to edit, the step tab can't be opened and the form's fields are disabled too.
    QVERIFY(!widget<QTabWidget>(w, "tabs")->isTabEnabled(kStepTab));
    QCOMPARE(widget<QTabWidget>(w, "tabs")->currentIndex(), kJobsTab);
    QVERIFY(!widget<QComboBox>(w, "combo_step_type")->isEnabled() &&
            !widget<QSpinBox>(w, "spin_delay")->isEnabled());
    QVERIFY(current_step(w).empty());

    widget<QMenu>(w, "add_step_menu")->actions().at(4)->trigger();  // «Мышь: прокрутка»
    QVERIFY(widget<QTabWidget>(w, "tabs")->isTabEnabled(kStepTab));
    // Adding the first step makes the step tab available but leaves the user on the jobs tab.
    QCOMPARE(widget<QTabWidget>(w, "tabs")->currentIndex(), kJobsTab);
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[0].id);
    // The dx field is enabled for scroll steps only, so this shows that the new step was loaded
    // into the form although its tab is not in front.
    QVERIFY(widget<QSpinBox>(w, "spin_dx")->isEnabled());
}

void TestWindowSteps::move_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<qint64>>("order");
    // The row where the moved step ends up. At the two ends of the list it is the starting row:
    // row 0 can't go up and row 4 can't go down.
    QTest::addColumn<int>("selected");
    QTest::newRow("first up") << 0 << -1 << QList<qint64>{1, 2, 3, 4, 5} << 0;
    QTest::newRow("last down") << 4 << +1 << QList<qint64>{1, 2, 3, 4, 5} << 4;
    QTest::newRow("third up") << 2 << -1 << QList<qint64>{1, 3, 2, 4, 5} << 1;
    QTest::newRow("third down") << 2 << +1 << QList<qint64>{1, 2, 4, 3, 5} << 3;
    QTest::newRow("first down") << 0 << +1 << QList<qint64>{2, 1, 3, 4, 5} << 1;
}

void TestWindowSteps::move() {
    QFETCH(int, row);
    QFETCH(int, delta);
    QFETCH(QList<qint64>, order);
    QFETCH(int, selected);
    F f({F::macro("A", five_steps())});
    MainWindow& w = *f.w;
    widget<QTableView>(w, "steps_table")->selectRow(row);
    // The step is remembered by its id, since its row changes. The same id must be current after
    // the move, so the selection follows the step and doesn't stay on the old row.
    const Id moved = current_step(w);
    const QByteArray before = f.saved_bytes();
    QTest::mouseClick(
        delta < 0 ? widget<QPushButton>(w, "btn_up") : widget<QPushButton>(w, "btn_down"),
        Qt::LeftButton);

    QCOMPARE(delays(f.session->storage.macros[0]), order);
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), QList<int>{selected});
    QCOMPARE(current_step(w), moved);
    // The form must show the step that is now in the selected row; its delay tells which one that
    // is.
    QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(),
             int(f.session->storage.macros[0].steps[selected].delay_ms));
    // An unchanged order means the move was refused at an end of the list. Then the file must be
    // the same byte for byte.
    if (order == QList<qint64>{1, 2, 3, 4, 5}) {
        QCOMPARE(f.saved_bytes(), before);
    } else {
        // Delays run from 1 and rows from 0, so the step that began in row 2 has the delay 3. For
        // "third up" that 3 is looked for in row 1, in the file and in the table.
        QCOMPARE(f.saved_steps()[selected]["delay_ms"], row + 1);
        QCOMPARE(cell(widget<QTableView>(w, "steps_table"), selected, 3), QString::number(row + 1));
    }
}

void TestWindowSteps::delete_step() {
    F f({F::macro("A", five_steps()), F::macro("B", {F::step(T::KEY_PRESS)})});
    MainWindow& w = *f.w;
    // Row 2 holds the step with delay 3, so the delays left are 1, 2, 4, 5.
    widget<QTableView>(w, "steps_table")->selectRow(2);
    QTest::mouseClick(widget<QPushButton>(w, "btn_del_step"), Qt::LeftButton);
    QCOMPARE(delays(f.session->storage.macros[0]), (QList<qint64>{1, 2, 4, 5}));
    QCOMPARE(f.saved_steps().size(), 4u);
    QCOMPARE(widget<QTableView>(w, "steps_table")->model()->rowCount(), 4);
    // The number in the first column follows the row and not the step: the step with delay 4 used
    // to be number 4 and is now number 3.
    QCOMPARE(cell(widget<QTableView>(w, "steps_table"), 2, 0), QStringLiteral("3"));
    QCOMPARE(cell(widget<QTableView>(w, "steps_table"), 2, 3), QStringLiteral("4"));
    // The step that took the deleted one's place is the current one.
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), QList<int>{2});
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[2].id);
    QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(), 4);

    select_macro(w, f.session->storage.macros[1].id);
    // The step tab is brought to the front before the macro's only step is deleted. Otherwise the
    // return to the jobs tab checked below would prove nothing, as that tab could have been in
    // front all along.
    widget<QTabWidget>(w, "tabs")->setCurrentIndex(kStepTab);
    QTest::mouseClick(widget<QPushButton>(w, "btn_del_step"), Qt::LeftButton);
    QVERIFY(f.session->storage.macros[1].steps.isEmpty());
    QVERIFY(f.saved_steps(1).empty());
    QCOMPARE(widget<QTableView>(w, "steps_table")->model()->rowCount(), 0);
    QVERIFY(current_step(w).empty());
    // Deleting the last step takes the window back to the state of an empty macro: no current
    // step, the step tab disabled and left, and the form cleared to its first type and an empty
    // key.
    QVERIFY(!widget<QTabWidget>(w, "tabs")->isTabEnabled(kStepTab));
    QCOMPARE(widget<QTabWidget>(w, "tabs")->currentIndex(), kJobsTab);
    QVERIFY(!widget<QComboBox>(w, "combo_step_type")->isEnabled());
    QCOMPARE(widget<QComboBox>(w, "combo_step_type")->currentIndex(), 0);
    QCOMPARE(widget<QComboBox>(w, "edit_key")->currentText(), QString());
}

void TestWindowSteps::without_current_step_nothing_happens() {
    F f({F::macro("A", five_steps())});
    MainWindow& w = *f.w;
    widget<QTableView>(w, "steps_table")->selectRow(2);
    // clearSelection() removes the selection but leaves the view's current index on row 2. The
    // window must go by the selection; going by the index, the three buttons would still act on
    // that row.
    widget<QTableView>(w, "steps_table")->clearSelection();
    QVERIFY(current_step(w).empty());
    const QByteArray before = f.saved_bytes();
    trigger(w, "btn_up");
    trigger(w, "btn_down");
    trigger(w, "btn_del_step");
    QCOMPARE(delays(f.session->storage.macros[0]), (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(f.saved_bytes(), before);
    // With no current step, a run starts at the beginning of the macro.
    QCOMPARE(run_start(f), QStringLiteral("шаг 1"));
}

void TestWindowSteps::several_rows_selected() {
    F f({F::macro("A", five_steps())});
    MainWindow& w = *f.w;
    // Row 3 first, then row 1 added: the first selected cell is row 3's.
    widget<QTableView>(w, "steps_table")->selectRow(3);
    const QModelIndex row1 = widget<QTableView>(w, "steps_table")->model()->index(1, 0);
    // The selection model is used directly to add a row to the selection; another selectRow() call
    // could replace the first row.
    widget<QTableView>(w, "steps_table")
        ->selectionModel()
        ->select(row1, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // selected_rows() gives the rows in ascending order, whatever the order in which they were
    // selected.
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), (QList<int>{1, 3}));
    // With several rows selected, the current step is the one selected first, not the topmost. Row
    // 3 is the fourth step, so the run begins at «шаг 4».
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[3].id);
    QCOMPARE(run_start(f), QStringLiteral("шаг 4"));
    // The answer has to be set before the deletion is triggered, because the question comes up
    // while the trigger is still being handled.
    f.answer_boxes(QMessageBox::Yes);
    trigger(w, "btn_del_step");
    // Rows 1 and 3 hold the delays 2 and 4; both steps go, and 1, 3, 5 stay. The question is asked
    // once for the whole selection and gives the number of steps.
    QCOMPARE(delays(f.session->storage.macros[0]), (QList<qint64>{1, 3, 5}));
    QCOMPARE(modal::testing::boxes().size(), 1);
    QCOMPARE(modal::testing::boxes()[0].text, QStringLiteral("Удалить выбранные шаги (2)?"));
}

void TestWindowSteps::descriptions_data() {
    QTest::addColumn<StepType>("type");
    QTest::addColumn<Json>("params");
    QTest::addColumn<QString>("desc");
    QTest::newRow("move") << T::MOUSE_MOVE << json(R"({"x":-5,"y":1200})")
                          << "Переместить мышь в (-5,1200)";
    // Descriptions are also made for incomplete params: a missing coordinate counts as 0, and a
    // missing button, further down, as left.
    QTest::newRow("move without y")
        << T::MOUSE_MOVE << json(R"({"x":7})") << "Переместить мышь в (7,0)";
    QTest::newRow("press right") << T::MOUSE_PRESS << json(R"({"x":1,"y":2,"button":"right"})")
                                 << "Нажать right в (1,2)";
    QTest::newRow("release, no button")
        << T::MOUSE_RELEASE << json(R"({"x":1,"y":2})") << "Отпустить left в (1,2)";
    QTest::newRow("click x1") << T::MOUSE_CLICK << json(R"({"x":3,"y":4,"button":"x1"})")
                              << "Клик x1 в (3,4)";
    QTest::newRow("double click") << T::MOUSE_CLICK
                                  << json(R"({"x":3,"y":4,"button":"left","double":true})")
                                  << "Клик left в (3,4) (двойной)";
    QTest::newRow("single click") << T::MOUSE_CLICK
                                  << json(R"({"x":3,"y":4,"button":"left","double":false})")
                                  << "Клик left в (3,4)";
    QTest::newRow("scroll") << T::MOUSE_SCROLL << json(R"({"dx":-1,"dy":3})")
                            << "Прокрутка dx=-1 dy=3";
    // A scroll step is described by dx and dy alone. The x and y it carries are left out, and the
    // missing amounts count as 0.
    QTest::newRow("scroll without dx, dy")
        << T::MOUSE_SCROLL << json(R"({"x":5,"y":6})") << "Прокрутка dx=0 dy=0";
    // Params that are null and not an object are treated as if every member were missing.
    QTest::newRow("no params") << T::MOUSE_SCROLL << json("null") << "Прокрутка dx=0 dy=0";
    QTest::newRow("enter") << T::KEY_PRESS << json(R"({"key":"Key.enter"})") << "Нажать Key.enter";
    QTest::newRow("release a") << T::KEY_RELEASE << json(R"({"key":"a"})") << "Отпустить a";
    QTest::newRow("no key") << T::KEY_RELEASE << json("{}") << "Отпустить ";
    // A step bound to a window names the program at the end. When the program is empty, as in the
    // next row, the title in quotation marks takes its place.
    QTest::newRow("click into a window")
        << T::MOUSE_CLICK
        << json(R"({"x":3,"y":4,"button":"left","window":{"program":"gedit","title":"Д"}})")
        << "Клик left в (3,4) в gedit";
    QTest::newRow("key into a window of no known program")
        << T::KEY_PRESS << json(R"({"key":"a","window":{"program":"","title":"xev"}})")
        << "Нажать a в «xev»";
}

void TestWindowSteps::descriptions() {
    QFETCH(StepType, type);
    QFETCH(Json, params);
    QFETCH(QString, desc);
    // The description depends on the type and the params only, so a bare step is enough and no
    // window is needed.
    Step s;
    s.type = type;
    s.params = params;
    QCOMPARE(step_desc(s), desc);
}

void TestWindowSteps::fields_by_type_data() {
    // Enabled: X, Y, capture, button, double, dx, dy, key.
    QTest::addColumn<StepType>("type");
    QTest::addColumn<QList<bool>>("enabled");
    // The capture button goes with X and Y: it is enabled for exactly the types that have a
    // position.
    QTest::newRow("move") << T::MOUSE_MOVE << QList<bool>{1, 1, 1, 0, 0, 0, 0, 0};
    QTest::newRow("press") << T::MOUSE_PRESS << QList<bool>{1, 1, 1, 1, 0, 0, 0, 0};
    QTest::newRow("release") << T::MOUSE_RELEASE << QList<bool>{1, 1, 1, 1, 0, 0, 0, 0};
    QTest::newRow("click") << T::MOUSE_CLICK << QList<bool>{1, 1, 1, 1, 1, 0, 0, 0};
    QTest::newRow("scroll") << T::MOUSE_SCROLL << QList<bool>{0, 0, 0, 0, 0, 1, 1, 0};
    QTest::newRow("key press") << T::KEY_PRESS << QList<bool>{0, 0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("key release") << T::KEY_RELEASE << QList<bool>{0, 0, 0, 0, 0, 0, 0, 1};
}

void TestWindowSteps::fields_by_type() {
    QFETCH(StepType, type);
    QFETCH(QList<bool>, enabled);
    // The step is loaded after a step of another kind, so every field has to be set again.
    F f({F::macro(
        "A", {F::step(T::MOUSE_SCROLL, json(R"({"dx":2,"dy":-3})"), 9),
              F::step(T::MOUSE_CLICK, json(R"({"x":12,"y":-34,"button":"middle","double":true})"),
                      77, false),
              F::step(T::KEY_PRESS, json(R"({"key":"Key.tab"})"), 5)})});
    MainWindow& w = *f.w;
    const QByteArray before = f.saved_bytes();
    // Picks the step whose params suit the type: the scroll step is row 0, the key step row 2, and
    // the click step row 1 serves all the other mouse types.
    const int row = type == T::MOUSE_SCROLL                            ? 0
                    : (type == T::KEY_PRESS || type == T::KEY_RELEASE) ? 2
                                                                       : 1;
    Step& s = f.session->storage.macros[0].steps[row];
    // The type is changed in memory only, so neither the form nor the file knows of it yet. The
    // form picks it up when the row is selected again.
    s.type = type;
    // A different row is selected first, because selecting a row that is already selected changes
    // nothing and would not load the step. Row 1 is reached from row 2, and the other two from row
    // 1.
    widget<QTableView>(w, "steps_table")->selectRow(row == 1 ? 2 : 1);
    widget<QTableView>(w, "steps_table")->selectRow(row);

    QCOMPARE((QList<bool>{widget<QSpinBox>(w, "spin_x")->isEnabled(),
                          widget<QSpinBox>(w, "spin_y")->isEnabled(),
                          widget<QPushButton>(w, "btn_capture_pos")->isEnabled(),
                          widget<QComboBox>(w, "combo_button")->isEnabled(),
                          widget<QCheckBox>(w, "chk_double")->isEnabled(),
                          widget<QSpinBox>(w, "spin_dx")->isEnabled(),
                          widget<QSpinBox>(w, "spin_dy")->isEnabled(),
                          widget<QComboBox>(w, "edit_key")->isEnabled()}),
             enabled);
    // These three fields belong to every step, so they are enabled whatever the type.
    QVERIFY(widget<QComboBox>(w, "combo_step_type")->isEnabled() &&
            widget<QCheckBox>(w, "chk_step_enabled")->isEnabled() &&
            widget<QSpinBox>(w, "spin_delay")->isEnabled());
    QCOMPARE(widget<QComboBox>(w, "combo_step_type")->currentData().toString(),
             step_type_text(type));
    QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(), int(s.delay_ms));
    QCOMPARE(widget<QCheckBox>(w, "chk_step_enabled")->isChecked(), s.enabled);
    if (row == 1) {
        QCOMPARE((QList<int>{widget<QSpinBox>(w, "spin_x")->value(),
                             widget<QSpinBox>(w, "spin_y")->value()}),
                 (QList<int>{12, -34}));
        // The button and the double mark are loaded from the params even for types that keep those
        // fields disabled. A move step made from the click step still shows "middle".
        QCOMPARE(widget<QComboBox>(w, "combo_button")->currentText(), QStringLiteral("middle"));
        QVERIFY(widget<QCheckBox>(w, "chk_double")->isChecked());
    }
    if (row == 0)
        QCOMPARE((QList<int>{widget<QSpinBox>(w, "spin_dx")->value(),
                             widget<QSpinBox>(w, "spin_dy")->value()}),
                 (QList<int>{2, -3}));
    // The key is stored as "Key.tab" but shown under its display name.
    if (row == 2) QCOMPARE(widget<QComboBox>(w, "edit_key")->currentText(), QStringLiteral("Tab"));
    // Loading writes nothing back.
    QCOMPARE(f.saved_bytes(), before);
}

void TestWindowSteps::typing_saves_every_value_data() {
    QTest::addColumn<Step>("first");
    QTest::addColumn<Step>("edited");
    QTest::addColumn<QString>("field");  // the step member or parameter typed into
    QTest::addColumn<QString>("typed");
    // The values found in the file after each key press: typing "150" has to save 1, then 15, then
    // 150.
    QTest::addColumn<QList<qint64>>("stored");
    const auto click = F::step(T::MOUSE_CLICK, nullptr, 40);
    QTest::newRow("delay, first row longer")
        << F::step(T::KEY_PRESS, nullptr, 777) << click << "delay_ms"
        << "150" << QList<qint64>{1, 15, 150};
    // Each value is shown in the first row's field for a moment, which moved the cursor.
    QTest::newRow("delay, first row shorter")
        << F::step(T::KEY_PRESS, nullptr, 0) << click << "delay_ms"
        << "150" << QList<qint64>{1, 15, 150};
    QTest::newRow("x") << F::step(T::MOUSE_MOVE) << click << "x"
                       << "350" << QList<qint64>{3, 35, 350};
    QTest::newRow("dy") << F::step(T::MOUSE_SCROLL) << F::step(T::MOUSE_SCROLL) << "dy"
                        << "120" << QList<qint64>{1, 12, 120};
}

void TestWindowSteps::typing_saves_every_value() {
    QFETCH(Step, first);
    QFETCH(Step, edited);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, stored);
    F f({F::macro("A", {first, edited})});
    MainWindow& w = *f.w;
    const std::string key = field.toStdString();
    // The file is read anew on each call, so the value is what was really written. The delay is a
    // member of the step itself, while other fields lie under its params. The result is a copy, as
    // the parsed step is gone when the lambda returns.
    const auto saved = [&] {
        const Json s = f.saved_steps()[1];
        return key == "delay_ms" ? s[key] : s["params"][key];
    };
    const Json before = saved();
    widget<QTableView>(w, "steps_table")->selectRow(1);
    QSpinBox* spin = field == "delay_ms" ? widget<QSpinBox>(w, "spin_delay")
                     : field == "x"      ? widget<QSpinBox>(w, "spin_x")
                                         : widget<QSpinBox>(w, "spin_dy");
    // The keys go to the line edit inside the spin box, since the text, the cursor and the
    // selection checked below are kept there.
    QLineEdit* edit = spin->findChild<QLineEdit*>();
    edit->selectAll();
    // Clearing the field first means the digits that follow make up the whole value and are not
    // added to the old one.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(saved(), before);  // an empty field is no value
    QList<qint64> values;
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(edit, typed[i].toLatin1());
        values << saved().get<qint64>();
        // The field being typed in keeps its text, cursor and (empty) selection.
        QCOMPARE(edit->text(), typed.left(i + 1));
        QCOMPARE(edit->cursorPosition(), i + 1);
        QVERIFY(!edit->hasSelectedText());
    }
    QCOMPARE(values, stored);
    // Column 3 shows the delay and column 2 the description. An edited delay is looked for as
    // typed, and an edited parameter through the description built from the stored step.
    QCOMPARE(widget<QTableView>(w, "steps_table")
                 ->model()
                 ->index(1, field == "delay_ms" ? 3 : 2)
                 .data()
                 .toString(),
             field == "delay_ms" ? typed : step_desc(f.session->storage.macros[0].steps[1]));
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[1].id);
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), QList<int>{1});
}

void TestWindowSteps::key_rules_data() {
    // Each row tests two separate conversions: display to internal, and stored to shown. The two
    // inputs need not belong together, so a row isn't always a round trip.
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("internal");  // display → internal
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");  // stored → display
    QTest::newRow("empty") << "  "
                           << ""
                           << " "
                           << "";
    QTest::newRow("arrow") << "↑"
                           << "Key.up"
                           << "Key.up"
                           << "↑";
    QTest::newRow("Enter") << "Enter"
                           << "Key.enter"
                           << "Key.ENTER"
                           << "Enter";
    // "enter" is not a display name, as these must match exactly, so it is taken as text and only
    // its first character stays. The stored form is looked up without regard to case.
    QTest::newRow("names are case-sensitive") << "enter"
                                              << "e"
                                              << "key.Enter"
                                              << "Enter";
    // Blanks around the text are dropped, the prefix becomes "Key." and the rest lower case. This
    // key has no display name of its own, so it is shown in its stored form.
    QTest::newRow("capitals after key.") << " KEY.F5 "
                                         << "Key.f5"
                                         << "Key.F5"
                                         << "Key.f5";
    // Only the first dot ends the prefix; later dots belong to the name and stay in it.
    QTest::newRow("after the first dot") << "key.Num.Lock"
                                         << "Key.num.lock"
                                         << "Key.a.B"
                                         << "Key.a.b";
    QTest::newRow("one character") << "ж"
                                   << "ж"
                                   << "ж"
                                   << "ж";
    // Text that is neither a display name nor a "Key." form is cut to one character in both
    // directions. So "<65027>" is shown as "<", and the shown text can't be turned back into the
    // stored value.
    QTest::newRow("first character") << "abc"
                                     << "a"
                                     << "<65027>"
                                     << "<";
    // This character takes two UTF-16 units in a QString. Cutting by units would leave half of it,
    // so the first character has to be counted as a whole.
    QTest::newRow("outside the BMP") << "😀x"
                                     << "😀"
                                     << "😀"
                                     << "😀";
}

void TestWindowSteps::key_rules() {
    QFETCH(QString, display);
    QFETCH(QString, internal);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(key_display_to_internal(display), internal);
    QCOMPARE(key_internal_to_display(stored), shown);
}

void TestWindowSteps::key_field_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("item");       // chosen from the list, or -1
    QTest::addColumn<QString>("typed");  // typed (Latin-1 only) or else pasted at the end
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("cut");
    // Entry 1 of the list is Enter and entry 0 is the empty one, so choosing entry 0 clears the
    // key.
    QTest::newRow("Enter from the list") << "a" << 1 << ""
                                         << "Key.enter"
                                         << "Enter" << false;
    QTest::newRow("empty item") << "a" << 0 << ""
                                << ""
                                << "" << false;
    QTest::newRow("arrow") << "" << -1 << "↑"
                           << "Key.up"
                           << "↑" << false;
    // The field briefly holds "ab", is cut back to "a" and explains itself in the status bar. The
    // stored key stays as it was.
    QTest::newRow("second character") << "a" << -1 << "b"
                                      << "a"
                                      << "a" << true;
    // The list contains "Enter", and a combo box that completes while typing could turn the "e"
    // into that.
    QTest::newRow("no completion to Enter") << "" << -1 << "e"
                                            << "e"
                                            << "e" << false;
    QTest::newRow("blanks") << "" << -1 << "   "
                            << ""
                            << "" << false;
    // The text arrives in one piece, so its prefix is recognised and nothing is cut. Typed key by
    // key, it would be reduced to one character at the second key.
    QTest::newRow("key string pasted") << "" << -1 << "key.PAGE_UP ✓"
                                       << "Key.page_up ✓"
                                       << "Key.page_up ✓" << false;
    // Nothing is edited in this row: the field shows the display name, while the file keeps the
    // spelling it was loaded with.
    QTest::newRow("loaded in other case") << "KEY.ESC" << -1 << ""
                                          << "KEY.ESC"
                                          << "Esc" << false;
}

void TestWindowSteps::key_field() {
    QFETCH(QString, stored);
    QFETCH(int, item);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, field);
    QFETCH(bool, cut);
    Json params = Json::object();
    params["key"] = stored.toStdString();
    F f({F::macro("A", {F::step(T::KEY_RELEASE, params)})});
    MainWindow& w = *f.w;
    // With the focus in the field, as when the user types.
    QVERIFY(f.show());
    widget<QTabWidget>(w, "tabs")->setCurrentIndex(kStepTab);
    widget<QComboBox>(w, "edit_key")->setFocus();
    // The window system may give the focus with a delay, so the test waits for it and doesn't
    // check just once.
    QTRY_VERIFY(widget<QComboBox>(w, "edit_key")->lineEdit()->hasFocus());
    if (item >= 0) widget<QComboBox>(w, "edit_key")->setCurrentIndex(item);
    QLineEdit* edit = widget<QComboBox>(w, "edit_key")->lineEdit();
    // Puts the cursor at the end with nothing selected, so new text follows the old key and
    // doesn't replace it.
    edit->end(false);
    // Simulated key clicks can only send characters that fit in one byte. Text with a character
    // from 128 up is inserted in one step instead, which stands for a paste.
    const bool latin1 =
        std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 128; });
    if (latin1)
        QTest::keyClicks(edit, typed);
    else
        edit->insert(typed);

    QCOMPARE(f.saved_steps()[0]["params"]["key"], saved.toStdString());
    QCOMPARE(widget<QComboBox>(w, "edit_key")->currentText(), field);
    const QString message = QStringLiteral(
        "Поле «Клавиша» принимает один символ. Для Enter/Tab и т.п. используйте список справа.");
    // Compares two truth values, so the message must appear when text was cut and must not appear
    // otherwise.
    QCOMPARE(f.status() == message, cut);
    if (cut) {
        // The message is only temporary: the timer under the status bar is running and set to 3.5
        // seconds.
        auto* timer = w.statusBar()->findChild<QTimer*>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 3500);
    }
}

void TestWindowSteps::type_change_resets_params() {
    F f({F::macro(
        "A", {F::step(T::KEY_PRESS),
              F::step(T::MOUSE_CLICK, json(R"({"x":200,"y":200,"button":"right"})"), 50, false)})});
    MainWindow& w = *f.w;
    widget<QTableView>(w, "steps_table")->selectRow(1);
    const QByteArray before = f.saved_bytes();
    // Choosing the type the step already has is no change, so its position and button stay and
    // nothing is written.
    widget<QComboBox>(w, "combo_step_type")
        ->setCurrentIndex(widget<QComboBox>(w, "combo_step_type")->findData("mouse_click"));
    QCOMPARE(f.saved_bytes(), before);

    widget<QComboBox>(w, "combo_step_type")
        ->setCurrentIndex(widget<QComboBox>(w, "combo_step_type")->findData("mouse_move"));
    // Another type replaces the params with that type's defaults: the position 200, 200 becomes 0,
    // 0 and the button goes. The delay of 50 and the disabled state belong to the step and are
    // kept.
    const Step& s = f.session->storage.macros[0].steps[1];
    QCOMPARE(s.type, T::MOUSE_MOVE);
    QCOMPARE(s.params.dump(), std::string(R"({"x":0,"y":0})"));
    QCOMPARE(s.delay_ms, 50);
    QVERIFY(!s.enabled);
    QCOMPARE(f.saved_steps()[1]["type"], "mouse_move");
    QCOMPARE(current_step(w), s.id);
    QCOMPARE(selected_rows(widget<QTableView>(w, "steps_table")), QList<int>{1});
    // The form has to be loaded again after the change; otherwise it would still show 200, 200 and
    // could save that back with the next edit.
    QCOMPARE((QList<int>{widget<QSpinBox>(w, "spin_x")->value(),
                         widget<QSpinBox>(w, "spin_y")->value()}),
             (QList<int>{0, 0}));
    QVERIFY(!widget<QComboBox>(w, "combo_button")->isEnabled());
    QCOMPARE(cell(widget<QTableView>(w, "steps_table"), 1, 1), QStringLiteral("Мышь: перемещение"));
}

void TestWindowSteps::detached_form_changes_nothing() {
    F f({F::macro("A", {F::step(T::KEY_PRESS), F::step(T::MOUSE_CLICK, nullptr, 25)})});
    MainWindow& w = *f.w;
    widget<QTableView>(w, "steps_table")->selectRow(1);
    widget<QTableView>(w, "steps_table")->clearSelection();
    QVERIFY(current_step(w).empty());
    // Clearing the selection leaves the form as it was, enabled and showing the delay 25, but with
    // no step behind it. Edits made now have nowhere to go.
    QVERIFY(widget<QTabWidget>(w, "tabs")->isTabEnabled(kStepTab));
    QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(), 25);
    QVERIFY(widget<QSpinBox>(w, "spin_delay")->isEnabled() &&
            widget<QSpinBox>(w, "spin_x")->isEnabled());

    const QByteArray before = f.saved_bytes();
    // One common field, one parameter and the type are changed, as each is saved in a different
    // part of the step. None of them may reach the step that was shown last.
    widget<QSpinBox>(w, "spin_delay")->setValue(99);
    widget<QSpinBox>(w, "spin_x")->setValue(5);
    widget<QComboBox>(w, "combo_step_type")->setCurrentIndex(4);
    QCOMPARE(f.saved_bytes(), before);
    QCOMPARE(f.session->storage.macros[0].steps[1].delay_ms, 25);
}

void TestWindowSteps::capture() {
    F f({F::macro("A", {F::step(T::MOUSE_CLICK, json(R"({"x":1,"y":2,"button":"left"})")),
                        F::step(T::KEY_PRESS, json(R"({"key":"q"})"))})});
    MainWindow& w = *f.w;
    f.backend.set_cursor(300, 400);

    // Lists the captures still waiting. Timers that have already fired may still be children of
    // the window, so only the active ones count.
    const auto started = [&] {
        QList<QTimer*> out;
        for (QTimer* t : w.findChildren<QTimer*>(QStringLiteral("capture_timer")))
            if (t->isActive()) out << t;
        return out;
    };
    // A check that fails in here returns from the lambda only, and the test itself goes on after
    // it.
    const auto finish = [&](QTimer* t) {
        QCOMPARE(t->interval(), 3000);
        QVERIFY(t->isSingleShot());
        fire(t);  // instead of waiting three seconds
        QCOMPARE(f.status(), QStringLiteral("Позиция захвачена: 300, 400"));
    };

    QTest::mouseClick(widget<QPushButton>(w, "btn_capture_pos"), Qt::LeftButton);
    QCOMPARE(f.status(), QStringLiteral("Захват позиции через 3 секунды…"));
    QCOMPARE(started().size(), 1);
    finish(started()[0]);
    // Saving completes the params: the step was loaded without "double", and the member is written
    // with its default together with the captured position.
    QCOMPARE(f.saved_steps()[0]["params"].dump(),
             std::string(R"({"x":300,"y":400,"button":"left","double":false})"));

    // Started on the click step, finished on the key step: the key step gets no position.
    QTest::mouseClick(widget<QPushButton>(w, "btn_capture_pos"), Qt::LeftButton);
    // value(0) gives a null pointer for an empty list, so a capture that didn't start fails the
    // next check and doesn't end the program.
    QTimer* capture = started().value(0);
    QVERIFY(capture);
    widget<QTableView>(w, "steps_table")->selectRow(1);
    // The pointer is moved after the capture has begun, and the status names the new place: the
    // position is read when the timer fires, not when the button is pressed.
    f.backend.set_cursor(-7, 9);
    fire(capture);
    QCOMPARE(f.status(), QStringLiteral("Позиция захвачена: -7, 9"));
    QCOMPARE(f.saved_steps()[1]["params"].dump(), std::string(R"({"key":"q"})"));
    // The step the capture was started on gets nothing either and keeps 300 from the first
    // capture.
    QCOMPARE(f.saved_steps()[0]["params"]["x"], 300);
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[1].id);

    // Every press is a capture of its own.
    widget<QTableView>(w, "steps_table")->selectRow(0);
    QTest::mouseClick(widget<QPushButton>(w, "btn_capture_pos"), Qt::LeftButton);
    QTest::mouseClick(widget<QPushButton>(w, "btn_capture_pos"), Qt::LeftButton);
    // The second press neither restarts nor replaces the first one, so two timers wait side by
    // side.
    QCOMPARE(started().size(), 2);
}

void TestWindowSteps::unshowable_values_survive_data() {
    QTest::addColumn<StepType>("type");
    QTest::addColumn<Json>("params");
    QTest::addColumn<qint64>("delay");
    QTest::addColumn<QString>("edit");  // the field the user changes
    QTest::addColumn<Json>("saved_params");
    // A value of -1 means that the saved delay is not checked for this row.
    QTest::addColumn<qint64>("saved_delay");
    // The delay is above the field's largest value, 3600000, which is what the form shows.
    // Changing another field must not write the shown number over the stored one.
    QTest::newRow("long delay") << T::KEY_PRESS << json(R"({"key":"a"})") << qint64(5'000'000)
                                << "enabled" << json(R"({"key":"a"})") << qint64(5'000'000);
    // Here the user changes the delay itself, counting from what is shown: 3600000 less 1 is
    // 3599999. Only then is the long value given up.
    QTest::newRow("long delay edited")
        << T::KEY_PRESS << json(R"({"key":"a"})") << qint64(5'000'000) << "delay"
        << json(R"({"key":"a"})") << qint64(3'599'999);
    QTest::newRow("listener's own key form")
        << T::KEY_PRESS << json(R"({"key":"<65027>"})") << qint64(0) << "delay"
        << json(R"({"key":"<65027>"})") << qint64(-1);
    // The button list has no entry for "x1", but the name is shown all the same, and changing the
    // double mark must not replace it with a listed button.
    QTest::newRow("button without item")
        << T::MOUSE_CLICK << json(R"({"x":1,"y":2,"button":"x1","double":false})") << qint64(0)
        << "double" << json(R"({"x":1,"y":2,"button":"x1","double":true})") << qint64(0);
    // The X field can't hold 250000. Only Y is edited, so the stored X has to come through
    // unchanged and not as the nearest value the field can show.
    QTest::newRow("x out of range") << T::MOUSE_MOVE << json(R"({"x":250000,"y":2})") << qint64(0)
                                    << "y" << json(R"({"x":250000,"y":3})") << qint64(0);
    // The step's window and what a file brought: an edit of the step keeps them.
    QTest::newRow("window of a key step")
        << T::KEY_PRESS << json(R"({"key":"a","window":{"program":"gedit","title":"Д"}})")
        << qint64(0) << "delay" << json(R"({"key":"a","window":{"program":"gedit","title":"Д"}})")
        << qint64(-1);
    // A member the form doesn't know is kept as it is, in its old place among the others.
    QTest::newRow("unknown member")
        << T::MOUSE_CLICK << json(R"({"x":1,"y":2,"button":"x1","double":false,"note":[1]})")
        << qint64(0) << "double" << json(R"({"x":1,"y":2,"button":"x1","double":true,"note":[1]})")
        << qint64(0);
    // Y by hand from 80 to 3: the place in the window moves as much.
    QTest::newRow("position in a window")
        << T::MOUSE_PRESS
        << json(R"({"x":130,"y":80,"button":"left","window":{"program":"gedit",)"
                R"("class":"Gedit","title":"Д","x":30,"y":30,"client_x":100,"client_y":50}})")
        << qint64(0) << "y"
        << json(R"({"x":130,"y":3,"button":"left","window":{"program":"gedit",)"
                R"("class":"Gedit","title":"Д","x":30,"y":-47,"client_x":100,"client_y":50}})")
        << qint64(0);
    // A coordinate stored as text is read as a number, and the next edit of the step writes it
    // back as one, even though the edit was made to Y.
    QTest::newRow("x as text is repaired")
        << T::MOUSE_MOVE << json(R"({"x":"12","y":2})") << qint64(0) << "y"
        << json(R"({"x":12,"y":3})") << qint64(0);
}

void TestWindowSteps::unshowable_values_survive() {
    QFETCH(StepType, type);
    QFETCH(Json, params);
    QFETCH(qint64, delay);
    QFETCH(QString, edit);
    QFETCH(Json, saved_params);
    QFETCH(qint64, saved_delay);
    F f({F::macro("A", {F::step(type, params, delay)})});
    MainWindow& w = *f.w;
    // The form shows its upper limit for a longer delay. This is looked at before any edit, so it
    // is the result of loading alone.
    if (delay > 3'600'000) QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(), 3'600'000);
    if (edit == "enabled") widget<QCheckBox>(w, "chk_step_enabled")->toggle();
    if (edit == "delay")
        widget<QSpinBox>(w, "spin_delay")->setValue(widget<QSpinBox>(w, "spin_delay")->value() - 1);
    if (edit == "double") widget<QCheckBox>(w, "chk_double")->toggle();
    // For the step in a window, Y goes from 80 to 3, which is 77 less, so its place in the window
    // goes from 30 to -47. The sum stays right: 50 for the window's origin and -47 give 3.
    if (edit == "y") widget<QSpinBox>(w, "spin_y")->setValue(3);
    // Both click rows use the unlisted button, and its name must still be in the form after the
    // edit has been saved.
    if (type == T::MOUSE_CLICK)
        QCOMPARE(widget<QComboBox>(w, "combo_button")->currentText(), QStringLiteral("x1"));
    const Json s = f.saved_steps()[0];
    QCOMPARE(s["params"].dump(), saved_params.dump());
    if (saved_delay >= 0) QCOMPARE(s["delay_ms"].get<qint64>(), saved_delay);
}

// The form shows the step's window; a capture takes the window under the pointer with the
// position; «Отвязать» drops it; undo brings it back.
void TestWindowSteps::window_binding_in_form() {
    F f({F::macro(
        "A", {F::step(T::MOUSE_CLICK, json(R"({"x":130,"y":80,"button":"left","double":false,)"
                                           R"("window":{"program":"gedit","class":"Gedit","title":)"
                                           R"("Документ1 — gedit","x":30,"y":30,"client_x":100,)"
                                           R"("client_y":50}})"))})});
    MainWindow& w = *f.w;
    auto* label = widget<QLabel>(w, "lbl_window");
    auto* unbind = widget<QPushButton>(w, "btn_unbind");
    // The two offsets are the place inside the window: 130 less 100 and 80 less 50 are both 30.
    QCOMPARE(label->text(), QStringLiteral("Окно: Документ1 — gedit (gedit), +30, +30"));
    QVERIFY(unbind->isEnabled());

    f.backend.open_window("xterm", "XTerm", "~", 500, 400);
    // The window begins at 500, 400, so a point at height 390 is 10 above it and hits no window.
    // The old binding must go then, or the step would be tied to a window it no longer points
    // into.
    capture_at(f, 520, 390);  // over the bare desktop: the step plays by screen position
    QVERIFY(!f.saved_steps()[0]["params"].contains("window"));
    QCOMPARE(label->text(), QStringLiteral("Окно: —"));
    QVERIFY(!unbind->isEnabled());
    // This point is inside: 520 less 500 is 20, and 410 less 400 is 10. Both the screen position
    // and the place in the window are stored.
    capture_at(f, 520, 410);
    QCOMPARE(f.saved_steps()[0]["params"].dump(),
             std::string(R"({"x":520,"y":410,"button":"left","double":false,"window":{"program":)"
                         R"("xterm","class":"XTerm","title":"~","x":20,"y":10,"client_x":500,)"
                         R"("client_y":400}})"));
    QCOMPARE(label->text(), QStringLiteral("Окно: ~ (xterm), +20, +10"));

    // Unbinding removes only the window; the step keeps its screen position.
    QTest::mouseClick(unbind, Qt::LeftButton);
    QCOMPARE(f.saved_steps()[0]["params"].dump(),
             std::string(R"({"x":520,"y":410,"button":"left","double":false})"));
    QCOMPARE(label->text(), QStringLiteral("Окно: —"));
    // One undo takes back the unbinding and nothing more, so the window that returns is the one
    // captured last and not the one the step was loaded with.
    widget<QPushButton>(w, "btn_undo")->click();
    QCOMPARE(f.saved_steps()[0]["params"]["window"]["program"], Json("xterm"));
    QCOMPARE(label->text(), QStringLiteral("Окно: ~ (xterm), +20, +10"));
}

void TestWindowSteps::typing_keeps_focus() {
    // The first step is a key step: rebuilding the table loads it on the way and disables X.
    F f({F::macro("A", {F::step(T::KEY_PRESS), F::step(T::MOUSE_MOVE)})});
    QVERIFY(f.show());
    MainWindow& w = *f.w;
    widget<QTabWidget>(w, "tabs")->setCurrentIndex(kStepTab);
    widget<QTableView>(w, "steps_table")->selectRow(1);
    widget<QSpinBox>(w, "spin_x")->setFocus();
    QTRY_VERIFY(widget<QSpinBox>(w, "spin_x")->hasFocus());
    widget<QSpinBox>(w, "spin_x")->findChild<QLineEdit*>()->selectAll();
    // Each key goes to whatever has the focus at that moment and not to a fixed field. If saving
    // the 4 moved the focus away, the 2 would land elsewhere and the value would not be 42.
    for (const char c : {'4', '2'}) QTest::keyClick(QApplication::focusWidget(), c);
    QVERIFY(widget<QSpinBox>(w, "spin_x")->hasFocus());
    QCOMPARE(f.saved_steps()[1]["params"]["x"], 42);
    // Y is checked too, because a digit that strayed into the neighbouring field would show up
    // there.
    QCOMPARE(f.saved_steps()[1]["params"]["y"], 0);
}

void TestWindowSteps::editing_keeps_the_table_still() {
    QList<Step> steps;
    // A hundred rows are far more than fit in view, so the table really has something to scroll.
    for (int i = 0; i < 100; ++i) steps.append(F::step(T::MOUSE_CLICK, nullptr, i));
    F f({F::macro("A", steps)});
    QVERIFY(f.show());
    MainWindow& w = *f.w;
    QTableView* table = widget<QTableView>(w, "steps_table");
    const QModelIndex row80 = table->model()->index(79, 2);
    table->selectRow(79);
    // The row is placed mid-view, so a table that scrolled to the top, or only just far enough to
    // show the row, would put it somewhere else.
    table->scrollTo(row80, QAbstractItemView::PositionAtCenter);
    QScrollBar* sideways = table->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    // Makes sure that the table can scroll sideways at all. With a value of 0, the later
    // comparisons would hold even if the position had been reset.
    QVERIFY(sideways->value() > 0);
    // The rectangle is measured from the visible area and not from the start of the table, so the
    // same top means the table has not scrolled up or down.
    const int top = table->visualRect(row80).top();
    const int left = sideways->value();

    widget<QCheckBox>(w, "chk_step_enabled")->click();
    QCOMPARE(f.saved_steps()[79]["enabled"], false);
    QCOMPARE(table->visualRect(row80).top(), top);
    QCOMPARE(sideways->value(), left);

    // Changing the type alters more of the row than the enabled mark does, as its name and
    // description change as well, and the table must still stay where it is.
    widget<QComboBox>(w, "combo_step_type")->setCurrentIndex(0);
    QCOMPARE(f.saved_steps()[79]["type"], "mouse_move");
    QCOMPARE(table->visualRect(row80).top(), top);
    QCOMPARE(sideways->value(), left);
    QCOMPARE(selected_rows(table), QList<int>{79});
}

void TestWindowSteps::failed_save_keeps_edit() {
    F f({F::macro("A", {F::step(T::MOUSE_CLICK, nullptr, 10)})});
    MainWindow& w = *f.w;
    // Saving is broken only after the window is up, so the edit below is the first change that
    // meets the failure.
    f.break_saving();
    widget<QSpinBox>(w, "spin_delay")->setValue(20);
    QVERIFY2(f.status().startsWith(QStringLiteral("Не удалось сохранить данные: ")),
             qPrintable(f.status()));
    // A failed save undoes nothing: the new delay stays in memory, in the form and in the table,
    // while the status bar reports the error.
    QCOMPARE(f.session->storage.macros[0].steps[0].delay_ms, 20);
    QCOMPARE(widget<QSpinBox>(w, "spin_delay")->value(), 20);
    QCOMPARE(cell(widget<QTableView>(w, "steps_table"), 0, 3), QStringLiteral("20"));
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file and not in a header, so its moc output has to be included after it.
QTEST_MAIN(TestWindowSteps)
#include "test_window_steps.moc"
