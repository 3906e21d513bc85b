/*
 * Checks the jobs tab of the main window: how stored jobs turn into table rows, and how the
 * buttons, a double-click, the refresh timer and undo act on them. A test builds a WindowFixture
 * from macros and jobs, acts on widgets found by name, and compares the table with the session's
 * storage and the saved data. Dialogs and boxes are answered by handlers that must be installed
 * before the action that opens them. Time starts at 14:05 on 1 March 2025 and moves when a test
 * moves the clock; scheduler ticks and timer refreshes are triggered by hand.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "core/player.h"
#include "core/scheduler.h"
#include "ui/job_dialog.h"
#include "ui/rename_dialog.h"
#include "window_fixture.h"

// Needed for the table column of cells_data() and for reading the job back out of a recorded due
// signal with value<ScheduleJob>().
Q_DECLARE_METATYPE(ScheduleJob)

namespace {

// Fixed ids of 32 hexadecimal digits, so that expected texts can be written down in advance.
// kMissing belongs to no macro, and its first six digits turn up in the macros column.
const Id kMacroA(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
const Id kMacroB(QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
const Id kMissing(QStringLiteral("0123456789abcdef0123456789abcdef"));

// The first macro has a click step, which the playback test looks for in the backend's calls; the
// second has no steps. The ids given by the fixture are replaced by the fixed ones.
QList<Macro> two_macros() {
    Macro a = WindowFixture::macro("Вход", {WindowFixture::step(StepType::MOUSE_CLICK)});
    a.id = kMacroA;
    Macro b = WindowFixture::macro("Отчёт", {});
    b.id = kMacroB;
    return {a, b};
}

// By default the job runs kMacroA, which is why "Вход" ends nearly all the expected rows below.
ScheduleJob job(const QString& name, JobKind kind, QList<Id> macros = {kMacroA}) {
    ScheduleJob j;
    j.name = name;
    j.kind = kind;
    j.macro_ids = std::move(macros);
    return j;
}

// Taking an optional lets a row tell an absent time from an empty text.
ScheduleJob once(const std::optional<QString>& run_at, bool enabled = true) {
    ScheduleJob j = job("Разово", JobKind::ONCE);
    j.run_at_iso = run_at;
    j.enabled = enabled;
    return j;
}

ScheduleJob daily(const std::optional<QString>& hhmm, const std::optional<QString>& next = {}) {
    ScheduleJob j = job("Утро", JobKind::DAILY);
    j.daily_time_hhmm = hhmm;
    j.next_run_iso = next;
    return j;
}

// The count is passed on unchecked, so zero, negative and absent intervals can be stored as they
// might come from saved data.
ScheduleJob interval(std::optional<qint64> n, const std::optional<QString>& next = {}) {
    ScheduleJob j = job("Часто", JobKind::INTERVAL);
    j.interval_minutes = n;
    j.next_run_iso = next;
    return j;
}

// Needs an item in every cell of the row: a missing one would be a null pointer here.
QStringList row_texts(QTableWidget* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) texts.append(table->item(row, c)->text());
    return texts;
}

// The job of the first selected item, as the table reports it.
Id first_selected_job(QTableWidget* table) {
    // The selection must not be empty. Qt does not promise the order of selectedItems(), so tests
    // that select two rows ask this function which job comes first and do not assume the upper
    // one.
    return Id(table->selectedItems().first()->data(Qt::UserRole).toString());
}

}  // namespace

class TestJobsTable : public QObject {
    Q_OBJECT

private slots:
    void table_layout();
    void cells_data();
    void cells();
    void double_click_data();
    void double_click();
    void nothing_selected_or_no_jobs_does_nothing();
    void add_preselects_the_current_macro_and_appends();
    void edit_acts_on_the_first_selected_job_in_place();
    void delete_asks_and_removes_the_first_selected_job();
    void refresh_keeps_the_first_selected_job_while_the_tab_is_current();
    void renaming_a_macro_updates_the_macros_column();
    void columns_show_their_texts_at_the_default_size();
    void new_one_time_job_left_untouched_plays_on_the_next_tick();
    void job_changes_are_actions_of_the_one_history_data();
    void job_changes_are_actions_of_the_one_history();
};

void TestJobsTable::table_layout() {
    WindowFixture f(two_macros(), {daily("09:00")});
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    QCOMPARE(table->columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < 7; ++c) headers.append(table->horizontalHeaderItem(c)->text());
    QCOMPARE(headers, QStringList({"Вкл", "Название", "Тип", "Параметры", "Ближайший запуск",
                                   "Следующий запуск", "Сценарии"}));
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Without sorting the rows keep the order of the stored jobs, and the tests can use one index
    // for both.
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    for (int c = 0; c < 7; ++c)
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive);
    QCOMPARE(widget<QPushButton>(*f.w, "btn_job_add")->text(), QStringLiteral("Добавить"));
    QCOMPARE(widget<QPushButton>(*f.w, "btn_job_edit")->text(), QStringLiteral("Изменить"));
    QCOMPARE(widget<QPushButton>(*f.w, "btn_job_del")->text(), QStringLiteral("Удалить"));
    QCOMPARE(widget<QTabWidget>(*f.w, "tabs")->widget(kJobsTab)->isAncestorOf(table), true);
    // The start-up reload shows the jobs, every cell carrying the job's id.
    QCOMPARE(table->rowCount(), 1);
    // With the id on all seven cells, whichever item is clicked or selected leads to its job.
    for (int c = 0; c < 7; ++c)
        QCOMPARE(table->item(0, c)->data(Qt::UserRole).toString(),
                 f.session->storage.jobs[0].id.text());
}

// The cells are, in order: switched on, name, kind, parameter, nearest run, the run after it,
// macros. The parameter shows what is stored, while the two runs are forecasts from the current
// time.
void TestJobsTable::cells_data() {
    QTest::addColumn<ScheduleJob>("job");
    QTest::addColumn<QStringList>("cells");  // at 14:05 on 1 March 2025

    QTest::newRow("once, ahead")
        << once("2025-03-01T18:30:00")
        << QStringList{"Да", "Разово", "Однократно", "01.03.2025 18:30", "01.03.2025 18:30",
                       "—",  "Вход"};
    // The comparison includes equality: a run time of exactly now is already overdue, though still
    // shown as the nearest run.
    QTest::newRow("once, at now: overdue")
        << once("2025-03-01T14:05:00")
        << QStringList{
               "Да", "Разово", "Однократно", "01.03.2025 14:05", "01.03.2025 14:05 (просрочено)",
               "—",  "Вход"};
    // The parameter stays readable for a job that is switched off; only the forecasts turn into
    // dashes.
    QTest::newRow("once, fired") << once("2025-03-01T12:00:00", false)
                                 << QStringList{"Нет", "Разово", "Однократно", "01.03.2025 12:00",
                                                "—",   "—",      "Вход"};
    // Text that is no date is shown as it stands, so the user can see what is stored, but it
    // yields no forecast.
    QTest::newRow("once, unreadable")
        << once("завтра") << QStringList{"Да", "Разово", "Однократно", "завтра", "—", "—", "Вход"};
    QTest::newRow("once, absent") << once(std::nullopt)
                                  << QStringList{"Да", "Разово", "Однократно", "—",
                                                 "—",  "—",      "Вход"};
    QTest::newRow("once, empty") << once("") << QStringList{"Да", "Разово", "Однократно", "—",
                                                            "—",  "—",      "Вход"};
    // For a daily job the forecast comes from the time of day alone. 09:00 has passed at 14:05, so
    // the runs are on 2 and 3 March, and the stored 20 March plays no part.
    QTest::newRow("daily, passed today; stored next run ignored")
        << daily("09:00", "2025-03-20T09:00:00")
        << QStringList{
               "Да",  "Утро", "Каждый день", "09:00", "02.03.2025 09:00", "03.03.2025 09:00",
               "Вход"};
    // Read as 18:00 for the forecast, yet shown with its leading space and single zero: the
    // parameter column does not normalise the text.
    QTest::newRow("daily, later today, stored as typed")
        << daily(" 18:0")
        << QStringList{
               "Да",  "Утро", "Каждый день", " 18:0", "01.03.2025 18:00", "02.03.2025 18:00",
               "Вход"};
    QTest::newRow("daily, unreadable")
        << daily("25:00") << QStringList{"Да", "Утро", "Каждый день", "25:00", "—", "—", "Вход"};
    ScheduleJob daily_off = daily("18:00");
    daily_off.enabled = false;
    QTest::newRow("daily, disabled")
        << daily_off << QStringList{"Нет", "Утро", "Каждый день", "18:00", "—", "—", "Вход"};
    // Without a stored next run the interval counts from now: 14:05 plus 30 minutes is 14:35, then
    // 15:05.
    QTest::newRow("interval, no next run")
        << interval(30)
        << QStringList{"Да",  "Часто", "Интервал", "30 мин", "01.03.2025 14:35", "01.03.2025 15:05",
                       "Вход"};
    // A stored next run still ahead is taken as it is, 14:20, and the interval is added for the
    // run after it, 14:50.
    QTest::newRow("interval, next run ahead")
        << interval(30, "2025-03-01T14:20:00")
        << QStringList{"Да",  "Часто", "Интервал", "30 мин", "01.03.2025 14:20", "01.03.2025 14:50",
                       "Вход"};
    // Equal to now is not ahead, so the count restarts from now: 14:35 and not 14:05.
    QTest::newRow("interval, next run at now")
        << interval(30, "2025-03-01T14:05:00")
        << QStringList{"Да",  "Часто", "Интервал", "30 мин", "01.03.2025 14:35", "01.03.2025 15:05",
                       "Вход"};
    // A passed next run is not stepped forward in its old rhythm. From 09:00 that would give
    // 14:30; counting from now gives 14:35.
    QTest::newRow("interval, next run passed")
        << interval(30, "2025-03-01T09:00:00")
        << QStringList{"Да",  "Часто", "Интервал", "30 мин", "01.03.2025 14:35", "01.03.2025 15:05",
                       "Вход"};
    // A time with a UTC offset counts as unreadable and is treated like no next run, again 14:35.
    QTest::newRow("interval, unreadable next run")
        << interval(30, "2025-03-01T14:20:00+03:00")
        << QStringList{"Да",  "Часто", "Интервал", "30 мин", "01.03.2025 14:35", "01.03.2025 15:05",
                       "Вход"};
    // An interval of zero has no meaning as a parameter either, so that column is a dash too, as
    // it is for the negative and absent ones below.
    QTest::newRow("interval 0") << interval(0)
                                << QStringList{"Да", "Часто", "Интервал", "—", "—", "—", "Вход"};
    QTest::newRow("interval negative")
        << interval(-5) << QStringList{"Да", "Часто", "Интервал", "—", "—", "—", "Вход"};
    QTest::newRow("interval absent")
        << interval(std::nullopt) << QStringList{"Да", "Часто", "Интервал", "—", "—", "—", "Вход"};
    ScheduleJob interval_off = interval(30, "2025-03-01T14:20:00");
    interval_off.enabled = false;
    QTest::newRow("interval, disabled")
        << interval_off << QStringList{"Нет", "Часто", "Интервал", "30 мин", "—", "—", "Вход"};
    ScheduleJob several = once("2025-03-02T08:00:00");
    // The column keeps the job's own order, not that of the macro list, and a deleted macro is
    // represented by the first six characters of its id in brackets.
    several.macro_ids = {kMacroB, kMissing, kMacroA};
    QTest::newRow("macros, one of them deleted") << several
                                                 << QStringList{"Да",
                                                                "Разово",
                                                                "Однократно",
                                                                "02.03.2025 08:00",
                                                                "02.03.2025 08:00",
                                                                "—",
                                                                "Отчёт → [012345] → Вход"};
    // Having nothing to play does not affect the forecast: 14:05 plus 10 minutes is 14:15, then
    // 14:25.
    ScheduleJob no_macros = interval(10);
    no_macros.macro_ids.clear();
    QTest::newRow("no macros: runs still shown")
        << no_macros
        << QStringList{"Да", "Часто", "Интервал", "10 мин", "01.03.2025 14:15", "01.03.2025 14:25",
                       ""};
}

void TestJobsTable::cells() {
    QFETCH(ScheduleJob, job);
    QFETCH(QStringList, cells);
    // The job under test goes second, behind another one, so a table that filled only its first
    // row or mixed up rows would be noticed.
    WindowFixture f(two_macros(), {interval(5), job});
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->rowCount(), 2);
    QCOMPARE(row_texts(widget<QTableWidget>(*f.w, "jobs_table"), 1), cells);
    QVERIFY(widget<QTableWidget>(*f.w, "jobs_table")->selectedItems().isEmpty());
}

void TestJobsTable::double_click_data() {
    QTest::addColumn<int>("column");
    // One data row per column: the body expects a change for column 0 and none for the other six.
    for (int c = 0; c < 7; ++c) QTest::addRow("column %d", c) << c;
}

void TestJobsTable::double_click() {
    QFETCH(int, column);
    // A one-time job as it looks after its run: switched off, with its time in the past.
    ScheduleJob fired = once("2025-03-01T12:00:00", false);
    fired.next_run_iso = "2025-03-01T12:00:00";
    WindowFixture f(two_macros(), {daily("09:00"), fired, interval(10)});
    int dialogs = 0;
    // Counts any dialog that opens. The count must stay zero, because a double-click does not
    // start editing in any column.
    modal::testing::answer_dialogs([&](QDialog&) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    QVERIFY(f.show());
    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kJobsTab);
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    const QByteArray before = f.saved_bytes();

    QTableWidgetItem* item = table->item(1, column);
    // The right-hand columns can lie outside the visible part, where a click would miss them; the
    // check below confirms that the point is inside the viewport.
    table->scrollToItem(item);
    const QPoint cell = table->visualItemRect(item).center();
    QVERIFY(table->viewport()->rect().contains(cell));
    // A widget's double-click arrives after the press and release of the first click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);

    QCOMPARE(dialogs, 0);
    // Away from the first column the double-click must leave both the job and the saved bytes as
    // they were.
    if (column != 0) {
        QVERIFY(!f.session->storage.jobs[1].enabled);
        QCOMPARE(f.saved_bytes(), before);
        return;
    }
    // Switched on again, saved, still selected; nothing else of the job changed.
    QVERIFY(f.session->storage.jobs[1].enabled);
    QCOMPARE(f.session->storage.jobs[1].next_run_iso,
             std::optional<QString>("2025-03-01T12:00:00"));
    // Read from the saved data, so the toggle has been written at once and not only changed in
    // memory.
    QVERIFY(f.saved()["jobs"][1]["enabled"] == Json(true));
    // Switched on again, the job gets its forecast back, and as 12:00 is before 14:05 it is marked
    // overdue.
    QCOMPARE(row_texts(table, 1).mid(0, 5),
             QStringList({"Да", "Разово", "Однократно", "01.03.2025 12:00",
                          "01.03.2025 12:00 (просрочено)"}));
    QCOMPARE(selected_rows(table), QList<int>({1}));

    // The engine runs it again on its next tick and switches it off.
    QSignalSpy due(f.session->scheduler, &Scheduler::due);
    f.session->scheduler->_tick();
    QCOMPARE(due.size(), 1);
    QVERIFY(!f.session->storage.jobs[1].enabled);
}

void TestJobsTable::nothing_selected_or_no_jobs_does_nothing() {
    int dialogs = 0;
    // Accepted is the answer that would change something, so a dialog opened by mistake would show
    // in the jobs as well as in the count.
    modal::testing::answer_dialogs([&](QDialog&) {
        ++dialogs;
        return int(QDialog::Accepted);
    });
    {
        WindowFixture f(two_macros(), {});
        f.answer_boxes(QMessageBox::Yes);
        QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->rowCount(), 0);
        trigger(*f.w, "btn_job_edit");
        trigger(*f.w, "btn_job_del");
        QVERIFY(modal::testing::boxes().isEmpty());
    }
    {
        WindowFixture f(two_macros(), {daily("09:00")});
        f.answer_boxes(QMessageBox::Yes);
        trigger(*f.w, "btn_job_edit");
        trigger(*f.w, "btn_job_del");
        QCOMPARE(f.session->storage.jobs.size(), 1);
        // A selection whose job has gone meanwhile.
        select_rows(widget<QTableWidget>(*f.w, "jobs_table"), {0});
        // Clearing the storage directly does not reload the table, so the row and its id remain
        // while the job is gone. The actions must look the id up and stop when nothing is found.
        f.session->storage.jobs.clear();
        trigger(*f.w, "btn_job_edit");
        trigger(*f.w, "btn_job_del");
        auto* table = widget<QTableWidget>(*f.w, "jobs_table");
        // Sends the signal by hand for the stale row, which covers the toggle besides the two
        // buttons.
        emit table->itemDoubleClicked(table->item(0, 0));
        QVERIFY(modal::testing::boxes().isEmpty());
        QVERIFY(f.session->storage.jobs.isEmpty());
    }
    QCOMPARE(dialogs, 0);
}

void TestJobsTable::add_preselects_the_current_macro_and_appends() {
    WindowFixture f(two_macros(), {daily("09:00")});
    select_macro(*f.w, kMacroB);
    QStringList offered;
    // Runs in place of the user, while the dialog is open. The cast to a reference throws if some
    // other kind of dialog turns up.
    modal::testing::answer_dialogs([&](QDialog& d) {
        auto& dialog = dynamic_cast<JobDialog&>(d);
        for (const QListWidgetItem* item : dialog.list->selectedItems())
            offered.append(item->text());
        dialog.name->setText("Новое");
        return int(QDialog::Accepted);
    });
    widget<QPushButton>(*f.w, "btn_job_add")->click();
    QCOMPARE(offered, QStringList({"Отчёт"}));
    QCOMPARE(f.session->storage.jobs.size(), 2);
    QCOMPARE(f.session->storage.jobs[1].name, QStringLiteral("Новое"));
    // The macro comes from the current selection in the macro list, kMacroB, although the existing
    // job uses kMacroA.
    QCOMPARE(f.session->storage.jobs[1].macro_ids, QList<Id>({kMacroB}));
    QCOMPARE(f.saved()["jobs"].size(), 2u);
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->rowCount(), 2);
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->item(1, 1)->text(), QStringLiteral("Новое"));
    QVERIFY(widget<QTableWidget>(*f.w, "jobs_table")->selectedItems().isEmpty());

    modal::testing::answer_dialogs([](QDialog&) { return int(QDialog::Rejected); });
    // Taken after the successful add, so the comparison below shows that a cancelled dialog writes
    // nothing.
    const QByteArray before = f.saved_bytes();
    widget<QPushButton>(*f.w, "btn_job_add")->click();
    QCOMPARE(f.session->storage.jobs.size(), 2);
    QCOMPARE(f.saved_bytes(), before);
}

void TestJobsTable::edit_acts_on_the_first_selected_job_in_place() {
    WindowFixture f(two_macros(), {daily("09:00", "2025-03-02T09:00:00"), interval(10),
                                   once("2025-03-02T10:00:00")});
    // A copy from before the edit, used to find the edited job's position and to show that the
    // other two kept their names.
    const QList<ScheduleJob> original = f.session->storage.jobs;
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    select_rows(table, {2, 0});
    // Either of the two rows may come first, so the job is identified by its id, and its position
    // is then searched for.
    const Id target = first_selected_job(table);
    int position = -1;
    for (int i = 0; i < original.size(); ++i)
        if (original[i].id == target) position = i;

    QString shown_name;
    modal::testing::answer_dialogs([&](QDialog& d) {
        auto& dialog = dynamic_cast<JobDialog&>(d);
        shown_name = dialog.name->text();
        dialog.name->setText("Изменено");
        // Index 2 is the interval kind. Whichever job is the target, its daily time, run time and
        // stored next run must be empty afterwards.
        dialog.kind->setCurrentIndex(2);
        dialog.interval->setValue(45);
        return int(QDialog::Accepted);
    });
    widget<QPushButton>(*f.w, "btn_job_edit")->click();

    QCOMPARE(shown_name, original[position].name);
    QCOMPARE(f.session->storage.jobs.size(), 3);
    const ScheduleJob& edited = f.session->storage.jobs[position];
    QCOMPARE(edited.id, target);
    QCOMPARE(edited.name, QStringLiteral("Изменено"));
    QCOMPARE(edited.kind, JobKind::INTERVAL);
    QCOMPARE(edited.interval_minutes, std::optional<qint64>(45));
    QCOMPARE(edited.daily_time_hhmm, std::nullopt);
    QCOMPARE(edited.run_at_iso, std::nullopt);
    QCOMPARE(edited.next_run_iso, std::nullopt);
    for (int i = 0; i < 3; ++i)
        if (i != position) QCOMPARE(f.session->storage.jobs[i].name, original[i].name);
    // The same position in the saved data: an edited job is replaced where it stood and not moved
    // to the end.
    QVERIFY(f.saved()["jobs"][size_t(position)]["name"] == Json("Изменено"));
    QCOMPARE(table->item(position, 1)->text(), QStringLiteral("Изменено"));
    // Unlike the toggle by double-click, an edit leaves no row selected.
    QVERIFY(table->selectedItems().isEmpty());
}

void TestJobsTable::delete_asks_and_removes_the_first_selected_job() {
    QList<ScheduleJob> jobs{daily("09:00"), interval(10), once("2025-03-02T10:00:00")};
    jobs[0].name = "Первое";
    jobs[1].name = "Второе";
    jobs[2].name = "Третье";
    WindowFixture f(two_macros(), jobs);
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    select_rows(table, {1, 2});
    const Id target = first_selected_job(table);
    // The question quotes the job's name, so the name has to be looked up for whichever of the two
    // selected jobs is the target.
    QString name;
    for (const ScheduleJob& j : f.session->storage.jobs)
        if (j.id == target) name = j.name;

    f.answer_boxes(QMessageBox::No);
    widget<QPushButton>(*f.w, "btn_job_del")->click();
    QCOMPARE(f.session->storage.jobs.size(), 3);
    QCOMPARE(modal::testing::boxes().size(), 1);
    QCOMPARE(modal::testing::boxes().first().title, QStringLiteral("Удалить"));
    QCOMPARE(modal::testing::boxes().first().text,
             QStringLiteral("Удалить задание '%1'?").arg(name));

    f.answer_boxes(QMessageBox::Yes);
    // Nothing is selected anew after the refusal: answering No leaves the selection, so the same
    // job is the target again.
    widget<QPushButton>(*f.w, "btn_job_del")->click();
    QCOMPARE(f.session->storage.jobs.size(), 2);
    // Two rows were selected but one job goes; the size of 2 above and this loop together show
    // that it is the right one.
    for (const ScheduleJob& j : f.session->storage.jobs) QVERIFY(j.id != target);
    QCOMPARE(f.saved()["jobs"].size(), 2u);
    QCOMPARE(table->rowCount(), 2);
}

void TestJobsTable::refresh_keeps_the_first_selected_job_while_the_tab_is_current() {
    WindowFixture f(two_macros(), {daily("09:00"), interval(10), once("2025-03-01T15:00:00")});
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    QTimer* refresh = timer(*f.w, "jobs_refresh_timer");
    // In milliseconds, so ten seconds. The test does not wait for it but triggers the timer
    // through fire().
    QCOMPARE(refresh->interval(), 10'000);

    // Another tab is current: the table stays as it was.
    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kSettingsTab);
    select_rows(table, {2, 1});
    const Id keep = first_selected_job(table);
    // Moves the time to the moment of the one-time job, so the tick below runs it and switches it
    // off in storage.
    f.clock.set_local(QDateTime(QDate(2025, 3, 1), QTime(15, 0)));
    f.session->scheduler->_tick();
    QVERIFY(!f.session->storage.jobs[2].enabled);
    fire(refresh);
    // Storage already says off, but the refresh skipped the table because another tab is current:
    // the old text and both selected rows remain.
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("Да"));
    QCOMPARE(selected_rows(table), QList<int>({1, 2}));

    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kJobsTab);
    fire(refresh);
    // Now the refresh reads the storage again. Row 1 is the ten-minute interval job, so its
    // nearest run below is 15:00 plus 10 minutes.
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("Нет"));
    // The passing of time shows too: 15:00 is now the moment of the daily forecast's base.
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("01.03.2025 15:10"));
    // A refresh reduces a selection of two rows to one, the job that came first before it, found
    // again by its id.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(first_selected_job(table), keep);

    // The user's scroll position stays, also with a row selected: at the window's least width
    // the columns are wider than the table.
    QVERIFY(f.show());
    // Resizing takes effect in the layout only once events are processed; the scroll bar's maximum
    // read below depends on that.
    f.w->resize(f.w->minimumSize());
    QCoreApplication::processEvents();
    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kJobsTab);
    select_rows(table, {1});
    QScrollBar* sideways = table->horizontalScrollBar();
    sideways->setValue(sideways->maximum());
    // Makes sure there is something to scroll, as otherwise the comparison after the refresh would
    // hold trivially at 0.
    QVERIFY(sideways->value() > 0);
    const int left = sideways->value();
    fire(refresh);
    QCOMPARE(sideways->value(), left);
    QCOMPARE(selected_rows(table), QList<int>{1});

    // With nothing selected, nothing is selected afterwards.
    table->clearSelection();
    fire(refresh);
    QVERIFY(table->selectedItems().isEmpty());
}

// At the window's default size every caption and every cell shows whole, wrapped at its spaces
// within its column and its row; the user can still drag a column.
void TestJobsTable::columns_show_their_texts_at_the_default_size() {
    // Long names, and two macros in one cell, so that the texts have to wrap and the columns
    // compete for the width.
    ScheduleJob morning = daily("09:00");
    morning.name = QStringLiteral("Утренний вход в систему бухгалтерии");
    morning.macro_ids = {kMacroA, kMacroB};
    ScheduleJob report = interval(45);
    report.name = QStringLiteral("Отчёт для руководителя отдела");
    // 09:30 has passed and the job is switched on, so its nearest run carries the suffix
    // "(просрочено)", the longest text this column shows here.
    ScheduleJob late = once("2025-03-01T09:30:00");
    late.name = QStringLiteral("Разовая выгрузка за квартал");
    WindowFixture f(two_macros(), {morning, report, late});
    QVERIFY(f.show());
    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kJobsTab);
    QCoreApplication::processEvents();
    // The design's 700 high; as much wider than its 1100 as these jobs need, and no wider.
    QCOMPARE(f.w->height(), 700);
    QVERIFY(f.w->width() > 1100 && f.w->width() < 1300);
    auto* table = widget<QTableWidget>(*f.w, "jobs_table");
    QHeaderView* header = table->horizontalHeader();
    // Every column whole in the table's width, none to be scrolled to.
    QVERIFY2(header->length() <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2 px")
                            .arg(header->length())
                            .arg(table->viewport()->width())));
    QVERIFY(!table->horizontalScrollBar()->isVisible());

    const QFontMetrics caption_metrics(header->font());
    // A caption keeps this margin on both sides, hence twice the value when the room is worked out
    // below.
    const int caption_margin =
        table->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // A cell's text keeps the style's margin on each side, and the grid line takes a pixel.
    const int cell_margin =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    // boundingRect() wraps the text to the width of the room and returns the space it really
    // takes. Too many lines make it higher than the room and a single overlong word makes it
    // wider; in both cases contains() is false.
    const auto fits = [](const QFontMetrics& metrics, const QRect& room, const QString& text) {
        return room.contains(metrics.boundingRect(room, Qt::TextWordWrap, text));
    };
    for (int c = 0; c < table->columnCount(); ++c) {
        const QString caption = table->horizontalHeaderItem(c)->text();
        QVERIFY2(fits(caption_metrics,
                      QRect(0, 0, header->sectionSize(c) - 2 * caption_margin, header->height()),
                      caption),
                 qPrintable(caption));
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString text = table->item(row, c)->text();
            // Width after the margins, height as the row has it: a row too low for its wrapped
            // lines fails just like a column too narrow for a word.
            const QRect room(0, 0, header->sectionSize(c) - cell_margin, table->rowHeight(row));
            QVERIFY2(fits(table->fontMetrics(), room, text),
                     qPrintable(
                         QStringLiteral("%1: «%2» in %3 px").arg(caption, text).arg(room.width())));
        }
    }
    // Jobs have no numbers: the row numbers would only take room.
    QVERIFY(!table->verticalHeader()->isVisible());
    for (int c = 0; c < table->columnCount(); ++c)
        QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
}

void TestJobsTable::renaming_a_macro_updates_the_macros_column() {
    ScheduleJob both = daily("09:00");
    // Both jobs use kMacroA, one together with kMacroB, so the rename has to reach two rows and
    // leave the other name in the cell alone.
    both.macro_ids = {kMacroA, kMacroB};
    WindowFixture f(two_macros(), {both, interval(10)});
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->item(0, 6)->text(),
             QStringLiteral("Вход → Отчёт"));
    select_macro(*f.w, kMacroA);
    modal::testing::answer_dialogs([](QDialog& d) {
        // The spaces around the new name must be gone in the table, as the dialog trims its text.
        dynamic_cast<RenameDialog&>(d).edit->setText("  Вход в систему ");
        return int(QDialog::Accepted);
    });
    trigger(*f.w, "btn_rename_macro");
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->item(0, 6)->text(),
             QStringLiteral("Вход в систему → Отчёт"));
    QCOMPARE(widget<QTableWidget>(*f.w, "jobs_table")->item(1, 6)->text(),
             QStringLiteral("Вход в систему"));
}

void TestJobsTable::new_one_time_job_left_untouched_plays_on_the_next_tick() {
    WindowFixture f(two_macros(), {});
    select_macro(*f.w, kMacroA);
    // Accepts the dialog with its defaults: kind once, run time at the minute of opening, and the
    // current macro preselected.
    modal::testing::answer_dialogs([](QDialog& d) {
        d.accept();
        return d.result();
    });
    widget<QPushButton>(*f.w, "btn_job_add")->click();
    QCOMPARE(f.session->storage.jobs.size(), 1);
    // A copy and not a reference, because the tick below changes the stored job.
    const ScheduleJob added = f.session->storage.jobs.first();
    QCOMPARE(added.run_at_iso, std::optional<QString>("2025-03-01T14:05:00"));

    QSignalSpy due(f.session->scheduler, &Scheduler::due);
    QSignalSpy finished(f.session->player, &Player::finished);
    // One second past the run time. A new one-time job saved at once is due right away and does
    // not have to be given a later time.
    f.clock.advance_ms(1000);
    f.session->scheduler->_tick();
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first().first().value<ScheduleJob>().id, added.id);
    // A one-time job is switched off as it fires, so a following tick does not run it again.
    QVERIFY(!f.session->storage.jobs.first().enabled);
    // Playback finishes later than the tick returns, so the test waits, at most five seconds,
    // before it reads the result.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Готово"));
    const std::vector<std::string> calls = f.backend.calls();
    // The macro's single click step has to reach the backend as a press and a release.
    QVERIFY(std::find(calls.begin(), calls.end(), "button left down") != calls.end());
    QVERIFY(std::find(calls.begin(), calls.end(), "button left up") != calls.end());
}

void TestJobsTable::job_changes_are_actions_of_the_one_history_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    // The accepted dialog is not edited here, so the action bears the default job name. An edit is
    // named after the new name, "Правка", while delete and disable use the name of row 1.
    QTest::newRow("add") << "add"
                         << "Добавить задание «Задание»";
    QTest::newRow("edit") << "edit"
                          << "Изменить задание «Правка»";
    QTest::newRow("delete") << "delete"
                            << "Удалить задание «Часто»";
    // The interval job of row 1 starts switched on, so the double-click on its first cell switches
    // it off.
    QTest::newRow("disable") << "disable"
                             << "Выключить задание «Часто»";
}

// Ctrl+Z takes back the change of jobs, not the rename before it, and says what it took back;
// the jobs table comes up where it was done from another tab.
void TestJobsTable::job_changes_are_actions_of_the_one_history() {
    QFETCH(QString, command);
    QFETCH(QString, name);
    WindowFixture f(two_macros(), {daily("09:00"), interval(10), once("2025-03-02T10:00:00")});
    f.answer_boxes(QMessageBox::Yes);
    // Serves both dialogs that can open: for "edit" it types a new name, and for "add" it accepts
    // the fields as they are.
    modal::testing::answer_dialogs([command](QDialog& d) {
        if (command == "edit") static_cast<JobDialog&>(d).name->setText("Правка");
        return int(QDialog::Accepted);
    });
    QVERIFY(f.show());
    auto* tabs = widget<QTabWidget>(*f.w, "tabs");
    tabs->setCurrentIndex(kJobsTab);
    // Puts an earlier action into the history, to show that macros and jobs share one sequence and
    // that the first undo stops short of the rename.
    f.session->rename_macro(kMacroA, "Новое имя");
    // The state the first undo must restore byte for byte: after the rename, before the change of
    // jobs.
    const QByteArray renamed = f.saved_bytes();
    QTableWidget* table = widget<QTableWidget>(*f.w, "jobs_table");
    select_rows(table, {1});
    if (command == "add")
        widget<QPushButton>(*f.w, "btn_job_add")->click();
    else if (command == "edit")
        widget<QPushButton>(*f.w, "btn_job_edit")->click();
    else if (command == "delete")
        widget<QPushButton>(*f.w, "btn_job_del")->click();
    else
        emit table->itemDoubleClicked(table->item(1, 0));
    const QByteArray changed = f.saved_bytes();
    // Guards the comparisons below: if the command had changed nothing, undoing it could not be
    // told from doing nothing.
    QVERIFY(changed != renamed);

    // Leaves the jobs tab, so that undo and redo each have to bring it to the front themselves.
    tabs->setCurrentIndex(kSettingsTab);
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), renamed);
    QCOMPARE(f.status(), QStringLiteral("Отменено: %1.").arg(name));
    QCOMPARE(tabs->currentIndex(), kJobsTab);
    QCOMPARE(table->rowCount(), 3);
    tabs->setCurrentIndex(kSettingsTab);
    QTest::keyClick(f.w.get(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.saved_bytes(), changed);
    QCOMPARE(f.status(), QStringLiteral("Повторено: %1.").arg(name));
    QCOMPARE(tabs->currentIndex(), kJobsTab);
    // The first undo takes back the repeated change of jobs, the second the rename that lies
    // beneath it.
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.status(), QStringLiteral("Отменено: Переименовать."));
    QCOMPARE(f.session->storage.macros[0].name, QStringLiteral("Вход"));
}

QTEST_MAIN(TestJobsTable)
#include "test_jobs_table.moc"
