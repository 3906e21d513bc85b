/*
 * Drives the job dialog and the rename dialog through their real widgets and checks the field
 * values, the preview text and the ScheduleJob that build_job() returns. The job dialog tests open
 * it under a FakeClock with the macros of three_macros(), so the expected dates all follow from
 * the clock's moment. Message boxes go through modal::testing: init() clears the record and
 * installs an answer before a test, cleanup() takes the answer away. Table-driven tests come in
 * pairs, where the column names and types of the _data slot must match the QFETCH lines of its
 * partner.
 */
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "core/scheduler.h"
#include "fake_clock.h"
#include "ui/job_dialog.h"
#include "ui/modal.h"
#include "ui/rename_dialog.h"

namespace {

// 14:05 on 1 March 2025, FakeClock's default moment.
const QDateTime kNow(QDate(2025, 3, 1), QTime(14, 5));

// Only the names are set. The tests preselect and compare macros by id, so they rely on each
// default-constructed Macro bringing an id of its own.
QList<Macro> three_macros() {
    QList<Macro> macros(3);
    macros[0].name = "Вход";
    macros[1].name = "Отчёт";
    macros[2].name = "Выход";
    return macros;
}

// Each arg() call fills the lowest-numbered marker left: kind takes %1, count takes %2, and the
// last call puts n1 in %3 and n2 in %4. Passing n1 and n2 together fills both in one pass, so the
// text of one is not searched for markers of the other.
QString preview_text(const QString& kind, int count, const QString& n1, const QString& n2) {
    return QStringLiteral(
               "Тип: %1. Выбрано сценариев: %2.\nБлижайший запуск: %3.\nСледующий "
               "запуск: %4.")
        .arg(kind)
        .arg(count)
        .arg(n1, n2);
}

}  // namespace

class TestJobDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. The selection test counts
    // recorded boxes from zero, which needs the reset; the Ok answer stands in for a user.
    void init() {
        modal::testing::reset();
        modal::testing::answer_boxes([](const modal::testing::Box&) { return QMessageBox::Ok; });
    }
    // Qt Test runs this also after a failed row, so the answer installed by init() does not
    // outlive its test.
    void cleanup() { modal::testing::answer_boxes({}); }

    void new_job_starts_with_its_defaults();
    void preview_data();
    void preview();
    void preview_follows_the_selection_and_save_needs_a_macro();
    void run_at_minimum_only_for_a_new_job();
    void dates_are_russian_whatever_the_system_locale();
    void editing_fills_the_fields_and_keeps_defaults_for_unreadable_texts();
    void build_job_data();
    void build_job();
    void build_job_ids();
    void rename_dialog_saves_on_enter_and_trims();
};

void TestJobDialog::new_job_starts_with_its_defaults() {
    FakeClock clock;
    const QList<Macro> macros = three_macros();
    // No job means a new one, and the last argument names the macros to preselect. The second
    // macro is chosen, so a dialog that simply selected the first row would fail below.
    JobDialog dialog(clock, macros, std::nullopt, {macros[1].id});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Задание планировщика"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(560, 600));
    QCOMPARE(dialog.name->text(), QStringLiteral("Задание"));
    QVERIFY(dialog.enabled->isChecked());
    QCOMPARE(dialog.kind->count(), 3);
    // The order once, daily, interval is relied on elsewhere: other tests pick a kind by index 0,
    // 1 or 2, and build_job() casts the same index to JobKind.
    QCOMPARE(dialog.kind->currentData().toString(), QStringLiteral("once"));
    QCOMPARE(dialog.kind->itemData(1).toString(), QStringLiteral("daily"));
    QCOMPARE(dialog.kind->itemData(2).toString(), QStringLiteral("interval"));
    QCOMPARE(dialog.run_at->dateTime(), kNow);
    QVERIFY(dialog.run_at->calendarPopup());
    QCOMPARE(dialog.daily_time->time(), QTime(9, 0));
    QCOMPARE(dialog.daily_time->displayFormat(), QStringLiteral("HH:mm"));
    QCOMPARE(dialog.interval->value(), 30);
    QCOMPARE(dialog.interval->minimum(), 1);
    QCOMPARE(dialog.interval->maximum(), 1440);
    QCOMPARE(dialog.list->selectionMode(), QAbstractItemView::MultiSelection);
    QCOMPARE(dialog.list->count(), 3);
    QCOMPARE(dialog.list->item(2)->text(), QStringLiteral("Выход"));
    // A row carries its macro's id as text under UserRole; the visible name alone could not tell
    // two macros of the same name apart.
    QCOMPARE(dialog.list->item(2)->data(Qt::UserRole).toString(), macros[2].id.text());
    QCOMPARE(dialog.list->selectedItems().size(), 1);
    QCOMPARE(dialog.list->selectedItems().first()->text(), QStringLiteral("Отчёт"));
    QVERIFY(dialog.preview->wordWrap());
    QCOMPARE(dialog.preview->styleSheet(), QStringLiteral("color: #666;"));
    QVERIFY(dialog.btn_save->isDefault());
    // Only the one-time pair is shown.
    QVERIFY(!dialog.run_at->isHidden());
    // isHidden() reports a widget's own hidden state, so it works although the dialog is never
    // shown here; isVisible() would be false for every field.
    QVERIFY(!dialog.lbl_run_at->isHidden());
    QVERIFY(dialog.daily_time->isHidden());
    QVERIFY(dialog.lbl_daily_time->isHidden());
    QVERIFY(dialog.interval->isHidden());
    QVERIFY(dialog.lbl_interval->isHidden());
    dialog.kind->setCurrentIndex(2);
    QVERIFY(dialog.run_at->isHidden());
    QVERIFY(!dialog.interval->isHidden());
    QVERIFY(!dialog.lbl_interval->isHidden());
}

// The kind column is an index into the combo box. The body preselects one macro, hence the count 1
// in all the expected texts.
void TestJobDialog::preview_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("run_at_shift_s");  // from the moment of opening
    QTest::addColumn<QTime>("daily");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("expected");

    const QTime nine(9, 0);
    // The values of this row equal the dialog's defaults, so the setters in preview() change
    // nothing and the text compared is the one made on opening. A run time equal to now already
    // counts as overdue, and a one-time job has no following run.
    QTest::newRow("opened untouched")
        << 0 << true << 0 << nine << 30
        << preview_text("Однократно", 1, "01.03.2025 14:05 (просрочено)", "—");
    // 3659 seconds after 14:05:00 is 15:05:59. The preview shows 15:05, so seconds are cut off and
    // not rounded up to 15:06.
    QTest::newRow("one-time later") << 0 << true << 3600 + 59 << nine << 30
                                    << preview_text("Однократно", 1, "01.03.2025 15:05", "—");
    QTest::newRow("unchecked") << 0 << false << 3600 << nine << 30
                               << preview_text("Однократно", 1, "—", "—");
    // A daily time equal to now belongs to tomorrow, unlike the one-time job above, which stays at
    // now and is marked overdue.
    QTest::newRow("daily: time equal to now")
        << 1 << true << 0 << QTime(14, 5) << 30
        << preview_text("Каждый день", 1, "02.03.2025 14:05", "03.03.2025 14:05");
    QTest::newRow("daily: a minute ahead")
        << 1 << true << 0 << QTime(14, 6) << 30
        << preview_text("Каждый день", 1, "01.03.2025 14:06", "02.03.2025 14:06");
    QTest::newRow("daily: unchecked")
        << 1 << false << 0 << nine << 30 << preview_text("Каждый день", 1, "—", "—");
    // 1440 minutes are exactly one day and the largest value the field takes, so both runs keep
    // the time 14:05 and only the date moves.
    QTest::newRow("interval 1440")
        << 2 << true << 0 << nine << 1440
        << preview_text("Каждые N минут", 1, "02.03.2025 14:05", "03.03.2025 14:05");
    // Counted from now: 14:05 plus 45 minutes is 14:50, and 45 more make 15:35.
    QTest::newRow("interval 45") << 2 << true << 0 << nine << 45
                                 << preview_text("Каждые N минут", 1, "01.03.2025 14:50",
                                                 "01.03.2025 15:35");
}

void TestJobDialog::preview() {
    QFETCH(int, kind);
    QFETCH(bool, enabled);
    QFETCH(int, run_at_shift_s);
    QFETCH(QTime, daily);
    QFETCH(int, interval);
    QFETCH(QString, expected);

    FakeClock clock;
    const QList<Macro> macros = three_macros();
    JobDialog dialog(clock, macros, std::nullopt, {macros[0].id});
    // Set through the widgets, as the user would; the preview follows each edit.
    dialog.kind->setCurrentIndex(kind);
    // The shifts in the table are zero or more, so the minimum of a new job's field, which is the
    // moment of opening, does not alter them.
    dialog.run_at->setDateTime(kNow.addSecs(run_at_shift_s));
    dialog.daily_time->setTime(daily);
    dialog.interval->setValue(interval);
    dialog.enabled->setChecked(enabled);
    QCOMPARE(dialog.preview->text(), expected);
}

void TestJobDialog::preview_follows_the_selection_and_save_needs_a_macro() {
    FakeClock clock;
    const QList<Macro> macros = three_macros();
    JobDialog dialog(clock, macros);
    QVERIFY(dialog.preview->text().startsWith("Тип: Однократно. Выбрано сценариев: 0."));

    // One click toggles one item, without a modifier key.
    const auto click = [&](int row) {
        // visualItemRect() answers in viewport coordinates, so the click has to go to the viewport
        // and not to the list itself.
        QListWidget* list = dialog.list;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    dialog.show();
    // The clicks below need a laid-out list: before the window is exposed the item rectangles may
    // not be final.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Rows 2 and 0 make two selected; the later second click on row 2 takes it out again and
    // leaves one.
    click(2);
    click(0);
    QVERIFY(dialog.preview->text().contains("Выбрано сценариев: 2."));
    click(2);
    QVERIFY(dialog.preview->text().contains("Выбрано сценариев: 1."));
    dialog.btn_select_all->click();
    QVERIFY(dialog.preview->text().contains("Выбрано сценариев: 3."));
    dialog.btn_clear_sel->click();
    QVERIFY(dialog.preview->text().contains("Выбрано сценариев: 0."));

    dialog.name->setText("Утро");
    // Enter presses the default button, Save. With nothing selected it must warn and leave the
    // dialog open with the typed name intact.
    QTest::keyClick(dialog.name, Qt::Key_Return);
    QCOMPARE(modal::testing::boxes().size(), 1);
    QCOMPARE(modal::testing::boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(modal::testing::boxes().first().title, QStringLiteral("Планировщик"));
    QCOMPARE(modal::testing::boxes().first().text,
             QStringLiteral("Выберите хотя бы один сценарий для запуска."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.name->text(), QStringLiteral("Утро"));

    // Enter in the name field saves once a macro is chosen.
    click(1);
    QTest::keyClick(dialog.name, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Still the one box from the refused attempt: the successful save raised no further warning.
    QCOMPARE(modal::testing::boxes().size(), 1);
}

void TestJobDialog::run_at_minimum_only_for_a_new_job() {
    // Opened at 14:05:32.250: the field starts at the minute it shows, so that a job set to a
    // minute runs at its start.
    FakeClock clock(kNow.addMSecs(32'250));
    const QList<Macro> macros = three_macros();
    JobDialog fresh(clock, macros);
    QCOMPARE(fresh.run_at->dateTime(), kNow);
    // The stored text has the seconds at 00, so the 32.250 seconds of the opening moment are gone
    // from the job and not merely from the display.
    QCOMPARE(fresh.build_job().run_at_iso, QStringLiteral("2025-03-01T14:05:00"));
    QCOMPARE(fresh.run_at->minimumDateTime(), kNow);
    // A day earlier lies below the minimum, so the field moves the value up to 14:05 of the
    // opening day.
    fresh.run_at->setDateTime(kNow.addDays(-1));
    QCOMPARE(fresh.run_at->dateTime(), kNow);

    // An existing job may have its run time in the past. With a minimum in place, merely opening
    // it would change 2024 to the current moment.
    ScheduleJob job;
    job.run_at_iso = "2024-01-02T03:04:05";
    JobDialog edited(clock, macros, job);
    QCOMPARE(edited.run_at->dateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // Even earlier than the job's own time, which shows that the stored time has not become the
    // minimum either.
    edited.run_at->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QCOMPARE(edited.run_at->dateTime(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QVERIFY(edited.preview->text().contains("01.01.2020 00:00 (просрочено)."));
}

void TestJobDialog::dates_are_russian_whatever_the_system_locale() {
    // Wine, for one, runs the program with an English system locale.
    struct DefaultLocale {
        // Default-constructed, so it holds the locale in force at this point; it must therefore be
        // created before setDefault() below. The destructor puts it back even when a failed
        // QCOMPARE returns early.
        const QLocale before;
        ~DefaultLocale() { QLocale::setDefault(before); }
    } restore;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FakeClock clock;
    const QList<Macro> macros = three_macros();
    ScheduleJob job;
    job.run_at_iso = "2025-11-07T21:05:00";
    JobDialog dialog(clock, macros, job);
    QCOMPARE(dialog.run_at->text(), QStringLiteral("07.11.2025 21:05"));
    QCOMPARE(dialog.daily_time->text(), QStringLiteral("09:00"));
    const QCalendarWidget* calendar = dialog.run_at->calendarWidget();
    // The long month name is the genitive used inside a date, "ноября"; had the calendar followed
    // the default locale, it would be "November".
    QCOMPARE(calendar->locale().monthName(11, QLocale::LongFormat), QStringLiteral("ноября"));
    QCOMPARE(calendar->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
}

void TestJobDialog::editing_fills_the_fields_and_keeps_defaults_for_unreadable_texts() {
    FakeClock clock;
    const QList<Macro> macros = three_macros();
    ScheduleJob daily;
    daily.name = "Ежедневно";
    daily.enabled = false;
    daily.kind = JobKind::DAILY;
    // Surrounding spaces and single digits are accepted: this reads as 07:05.
    daily.daily_time_hhmm = " 7:5 ";
    // Above the field's range, so the dialog shows the maximum, 1440.
    daily.interval_minutes = 5000;
    daily.run_at_iso = "2025-03-01T14:05:00Z";
    // The id in the middle matches none of the offered macros and selects nothing, so three ids
    // give two selected rows.
    daily.macro_ids = {macros[2].id, Id::create(), macros[0].id};
    JobDialog dialog(clock, macros, daily, {macros[1].id});
    QCOMPARE(dialog.name->text(), QStringLiteral("Ежедневно"));
    QVERIFY(!dialog.enabled->isChecked());
    QCOMPARE(dialog.kind->currentData().toString(), QStringLiteral("daily"));
    QCOMPARE(dialog.daily_time->time(), QTime(7, 5));
    QCOMPARE(dialog.interval->value(), 1440);
    QCOMPARE(dialog.run_at->dateTime(), kNow);  // unreadable: the moment of opening
    QVERIFY(!dialog.daily_time->isHidden());
    QVERIFY(dialog.run_at->isHidden());
    // The job's macros, not the preselection; filled from the top.
    QCOMPARE(dialog.list->selectedItems().size(), 2);
    QVERIFY(dialog.list->item(0)->isSelected());
    QVERIFY(dialog.list->item(2)->isSelected());
    // The daily time is readable, yet both runs are dashes because the job is switched off.
    QCOMPARE(dialog.preview->text(), preview_text("Каждый день", 2, "—", "—"));

    ScheduleJob odd;
    odd.kind = JobKind::INTERVAL;
    // A time with seconds is not accepted as hours and minutes, so the field keeps its default
    // 09:00.
    odd.daily_time_hhmm = "9:05:00";
    // Zero and negative values part ways: 0 counts as no interval and leaves the default 30, while
    // -7 below is passed on and limited to the minimum, 1.
    odd.interval_minutes = 0;
    JobDialog second(clock, macros, odd);
    QCOMPARE(second.daily_time->time(), QTime(9, 0));
    QCOMPARE(second.interval->value(), 30);
    ScheduleJob negative = odd;
    negative.interval_minutes = -7;
    JobDialog third(clock, macros, negative);
    QCOMPARE(third.interval->value(), 1);
}

// Lets ScheduleJob travel through a test table column; it has to stand at global scope and ahead
// of the first use in addColumn().
Q_DECLARE_METATYPE(ScheduleJob)

void TestJobDialog::build_job_data() {
    QTest::addColumn<ScheduleJob>("job");  // the job edited; an empty id: a new job
    QTest::addColumn<QString>("name");     // typed into the name field
    QTest::addColumn<int>("kind");         // chosen before saving
    QTest::addColumn<bool>("select_all");
    QTest::addColumn<QString>("expected_name");
    QTest::addColumn<int>("expected_macros");

    ScheduleJob none;
    // The empty id is a marker for the body, which then opens the dialog without a job.
    none.id = Id();
    QTest::newRow("blank name") << none << "   " << 0 << true << "Задание" << 3;
    QTest::newRow("name trimmed") << none << "  Утро " << 1 << true << "Утро" << 3;
    QTest::newRow("preselected only") << none << "Утро" << 2 << false << "Утро" << 1;

    ScheduleJob daily;
    daily.name = "Было";
    daily.kind = JobKind::DAILY;
    daily.daily_time_hhmm = "07:30";
    daily.run_at_iso = "2025-01-01T00:00:00";
    daily.next_run_iso = "2025-03-02T07:30:00";
    daily.macro_ids = {Id::create()};  // deleted since
    // The job's single id matches no macro, and the preselection does not apply to an edited job,
    // so no macro is left in the result.
    QTest::newRow("daily switched to interval") << daily << "Было" << 2 << false << "Было" << 0;
    QTest::newRow("daily kept") << daily << "Было" << 1 << true << "Было" << 3;
    // An emptied name falls back to the default "Задание", not to the job's former name.
    QTest::newRow("daily switched to once") << daily << "" << 0 << true << "Задание" << 3;
}

void TestJobDialog::build_job() {
    QFETCH(ScheduleJob, job);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(bool, select_all);
    QFETCH(QString, expected_name);
    QFETCH(int, expected_macros);

    FakeClock clock;
    const QList<Macro> macros = three_macros();
    const bool editing = !job.id.empty();
    JobDialog dialog(clock, macros, editing ? std::optional(job) : std::nullopt, {macros[1].id});
    dialog.name->setText(name);
    dialog.kind->setCurrentIndex(kind);
    // The seconds survive although the field shows minutes; the 900 milliseconds do not, giving
    // 18:30:45 in the result.
    dialog.run_at->setDateTime(QDateTime(QDate(2025, 3, 1), QTime(18, 30, 45, 900)));
    // All three parameters are set whatever the kind, so that the checks below can show that
    // build_job() keeps the chosen kind's value and leaves the other two empty.
    dialog.daily_time->setTime(QTime(6, 7));
    dialog.interval->setValue(90);
    if (select_all) dialog.btn_select_all->click();

    const ScheduleJob built = dialog.build_job();
    QCOMPARE(built.name, expected_name);
    QVERIFY(built.enabled);
    QCOMPARE(built.kind, static_cast<JobKind>(kind));
    QCOMPARE(built.macro_ids.size(), expected_macros);
    if (select_all) {
        // Every macro of the list, top to bottom; an id of a deleted macro drops out.
        QCOMPARE(built.macro_ids, QList<Id>({macros[0].id, macros[1].id, macros[2].id}));
    }
    QCOMPARE(built.run_at_iso,
             kind == 0 ? std::optional<QString>("2025-03-01T18:30:45") : std::nullopt);
    QCOMPARE(built.daily_time_hhmm, kind == 1 ? std::optional<QString>("06:07") : std::nullopt);
    QCOMPARE(built.interval_minutes, kind == 2 ? std::optional<qint64>(90) : std::nullopt);
    // Holds for "daily kept" too, which came in with a stored next run: saving drops it even when
    // the kind stays the same.
    QCOMPARE(built.next_run_iso, std::nullopt);
    if (editing) QCOMPARE(built.id, job.id);
}

// The id is picked in a fixed order: one passed to build_job() wins, then that of the edited job,
// and otherwise a new one is made.
void TestJobDialog::build_job_ids() {
    FakeClock clock;
    const QList<Macro> macros = three_macros();
    JobDialog fresh(clock, macros);
    const Id first = fresh.build_job().id;
    QCOMPARE(first.text().size(), 32);
    // Each call on a new job creates another id, so two results of the same dialog are two
    // different jobs to a caller.
    QVERIFY(fresh.build_job().id != first);
    const Id given = Id::create();
    QCOMPARE(fresh.build_job(given).id, given);

    ScheduleJob job;
    JobDialog edited(clock, macros, job);
    QCOMPARE(edited.build_job().id, job.id);
    QCOMPARE(edited.build_job(given).id, given);
}

void TestJobDialog::rename_dialog_saves_on_enter_and_trims() {
    RenameDialog dialog("Переименовать сценарий", "Старое");
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Переименовать сценарий"));
    QCOMPARE(dialog.edit->text(), QStringLiteral("Старое"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.edit->setFocus();
    dialog.edit->setText("  Новое имя ");
    QTest::keyClick(dialog.edit, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.text(), QStringLiteral("Новое имя"));

    RenameDialog cancelled("Переименовать сценарий", "Старое");
    cancelled.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cancelled));
    QTest::keyClick(cancelled.edit, Qt::Key_Escape);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    RenameDialog by_button("Переименовать сценарий", "Старое");
    by_button.show();
    by_button.btn_cancel->click();
    QCOMPARE(by_button.result(), int(QDialog::Rejected));
    // The same dialog is shown again after being cancelled, so Save must replace the earlier
    // Rejected result.
    by_button.show();
    by_button.btn_save->click();
    QCOMPARE(by_button.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestJobDialog)
#include "test_job_dialog.moc"
