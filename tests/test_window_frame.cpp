// The main window's frame and control state, and the macro list.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "ui/message_bar.h"
#include "ui/overlay.h"
#include "ui/qt_translation.h"
#include "window_fixture.h"

using F = WindowFixture;

namespace {

// The delete button's tooltip tells why it is off or what it does. With a single macro kLastMacro
// is shown even during a recording; kBusy needs at least two macros.
const QString kLastMacro = QStringLiteral("Нельзя удалить последний сценарий.");
const QString kBusy =
    QStringLiteral("Нельзя удалять сценарии во время записи или воспроизведения.");
const QString kDeletable = QStringLiteral("Удалить выбранный сценарий.");

// The usual start for the tests below. Both macros have steps, so selecting either loads a first
// step, and with two of them deleting is allowed.
QList<Macro> two_macros() {
    return {F::macro("A", {F::step(StepType::MOUSE_CLICK)}),
            F::macro("B", {F::step(StepType::KEY_PRESS), F::step(StepType::MOUSE_MOVE)})};
}

QStringList list_texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// Each test builds a window over a store of its own with the macros, jobs and settings it needs,
// works the controls by name, and compares what the widgets show with the store in memory and with
// the saved file. Message boxes and dialogs are answered by handlers that must be set before the
// click that opens them. The clock is the fixture's and starts at 2025-03-01T14:05:00, so times
// are exact. Tests that measure geometry show the window first, since layouts are settled only
// then.
class TestWindowFrame : public QObject {
    Q_OBJECT

private slots:
    void captions_and_hint_data();
    void captions_and_hint();
    void toolbar_fits_long_hotkeys_data();
    void toolbar_fits_long_hotkeys();
    void frame();
    void splitter_after_show();
    void nothing_cut_data();
    void nothing_cut();
    void step_columns_fill_the_table();
    void unavailable_input_is_told_once();
    void delete_button_state();
    void failed_save_shows_in_status_bar();
    void long_message_keeps_clear_of_the_credit();

    void huge_name_is_cut_for_display();
    void new_macro();
    void rename_data();
    void rename();
    void delete_answered_data();
    void delete_answered();
    void never_deletes_the_last();
    void ctrl_click_keeps_selection();
    void qt_texts_in_russian();
};

// An empty record or stop text means that the default key stays. The second row sets two keys of
// four, to show that set and default keys mix.
void TestWindowFrame::captions_and_hint_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("hint");
    QTest::newRow("defaults") << QString() << QString()
                              << QStringList{"● Запись (F9)", "■ Стоп (F10)",
                                             "⏸ Пауза/Продолжить (F8)",
                                             "▶ Воспроизвести (F7)"}
                              << "Готово. F9 — запись, F10 — стоп, F8 — пауза, F7 — воспроизвести.";
    QTest::newRow("not an F-key") << "Key.space"
                                  << "x"
                                  << QStringList{"● Запись (Key.space)", "■ Стоп (x)",
                                                 "⏸ Пауза/Продолжить (F8)",
                                                 "▶ Воспроизвести (F7)"}
                                  << "Готово. Key.space — запись, x — стоп, F8 — пауза, F7 — "
                                     "воспроизвести.";
}

void TestWindowFrame::captions_and_hint() {
    QFETCH(QString, record);
    QFETCH(QString, stop);
    QFETCH(QStringList, captions);
    QFETCH(QString, hint);
    Json settings = settings::defaults();
    if (!record.isEmpty()) settings["hotkey_record"] = record.toStdString();
    if (!stop.isEmpty()) settings["hotkey_stop"] = stop.toStdString();
    F f({F::macro("A", {})}, {}, settings);
    // The extra parentheses keep the commas between the braces from being taken as separate macro
    // arguments.
    QCOMPARE((QStringList{widget<QPushButton>(*f.w, "btn_record")->text(),
                          widget<QPushButton>(*f.w, "btn_stop")->text(),
                          widget<QPushButton>(*f.w, "btn_pause")->text(),
                          widget<QPushButton>(*f.w, "btn_play")->text()}),
             captions);
    // A font of this system draws the pause sign.
    QVERIFY(widget<QPushButton>(*f.w, "btn_pause")->icon().isNull());
    QCOMPARE(f.status(), hint);
}

void TestWindowFrame::toolbar_fits_long_hotkeys_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("scroll lock") << "Key.scroll_lock";
    QTest::newRow("volume down") << "Key.media_volume_down";
}

// The same named key for all four hotkeys: at the default size every toolbar shows all of its
// items, none hidden behind the extension button.
void TestWindowFrame::toolbar_fits_long_hotkeys() {
    QFETCH(QString, key);
    Json settings = settings::defaults();
    for (const char* name : {"hotkey_record", "hotkey_stop", "hotkey_pause", "hotkey_play"})
        settings[name] = key.toStdString();
    F f({F::macro("A", {})}, {}, settings);
    QVERIFY(f.show());
    QCOMPARE(f.w->width(), 1100);
    // Makes sure the long name has reached the caption; with short captions the checks below would
    // prove nothing.
    QVERIFY(widget<QPushButton>(*f.w, "btn_pause")->text().contains(key));
    const QList<QToolBar*> bars = f.w->findChildren<QToolBar*>();
    QVERIFY(!bars.isEmpty());
    for (QToolBar* bar : bars) {
        // Qt's own name for the button that appears when a toolbar has too little room. A bar
        // without one is fine.
        auto* extension = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY2(!extension || !extension->isVisible(), qPrintable(bar->windowTitle()));
        // An action for which the bar has no widget is skipped. The others must be visible and
        // wholly within the bar, as an item that does not fit is hidden or lies outside.
        for (QAction* action : bar->actions())
            if (QWidget* item = bar->widgetForAction(action))
                QVERIFY2(item->isVisible() && bar->rect().contains(item->geometry()),
                         qPrintable(bar->windowTitle()));
    }
}

void TestWindowFrame::frame() {
    F f(two_macros());
    MainWindow& w = *f.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Vadezaru — автоматизация действий удаленщика"));
    // 1040 × 620 at least, wider where the panes' minimum widths need it.
    QVERIFY(w.minimumWidth() >= 1040);
    QCOMPARE(w.minimumHeight(), 620);
    QCOMPARE(w.size(), QSize(1100, 700));
    // A size below the minimum is raised to it, so asking for 600 × 400 gives the smallest window.
    w.resize(600, 400);
    QCOMPARE(w.size(), w.minimumSize());

    QCOMPARE(widget<QTabWidget>(w, "tabs")->count(), 3);
    QCOMPARE(widget<QTabWidget>(w, "tabs")->tabText(0), QStringLiteral("Свойства шага"));
    QCOMPARE(widget<QTabWidget>(w, "tabs")->tabText(1), QStringLiteral("Планировщик"));
    QCOMPARE(widget<QTabWidget>(w, "tabs")->tabText(2), QStringLiteral("Настройки"));
    // The tabs hold the step's fields, the jobs and the settings, as the fixture counts them.
    QVERIFY(widget<QTabWidget>(w, "tabs")->widget(kStepTab)->isAncestorOf(
        widget<QComboBox>(w, "combo_step_type")));
    QVERIFY(widget<QTabWidget>(w, "tabs")->widget(kJobsTab)->isAncestorOf(
        widget<QTableWidget>(w, "jobs_table")));
    QVERIFY(widget<QTabWidget>(w, "tabs")
                ->widget(kSettingsTab)
                ->isAncestorOf(widget<QCheckBox>(w, "chk_tray")));
    // The first macro has steps: its first step is loaded and the properties tab is current.
    QCOMPARE(widget<QTabWidget>(w, "tabs")->currentIndex(), 0);
    QVERIFY(widget<QTabWidget>(w, "tabs")->isTabEnabled(0));
    // Without any click the start itself selects the first macro and loads its first step.
    QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);
    QCOMPARE(current_step(w), f.session->storage.macros[0].steps[0].id);

    QCOMPARE(widget<QSplitter>(w, "split")->count(), 3);
    // If children were collapsible, a pane could be dragged shut in spite of its minimum width.
    QVERIFY(!widget<QSplitter>(w, "split")->childrenCollapsible());
    QCOMPARE(widget<QSplitter>(w, "split")->handleWidth(), 8);
    // The design's minimum widths, more where a pane's contents need it.
    QVERIFY(widget<QSplitter>(w, "split")->widget(0)->minimumWidth() >= 240);
    QVERIFY(widget<QSplitter>(w, "split")->widget(1)->minimumWidth() >= 320);
    QVERIFY(widget<QSplitter>(w, "split")->widget(2)->minimumWidth() >= 440);

    QCOMPARE(widget<QSpinBox>(w, "spin_loops")->value(), 1);
    QCOMPARE(widget<QDoubleSpinBox>(w, "spin_speed")->value(), 1.0);
    QCOMPARE(widget<QSpinBox>(w, "spin_between")->value(), 0);
    // Stop stays usable even when nothing runs, while Pause is off until a run starts.
    QVERIFY(widget<QPushButton>(w, "btn_stop")->isEnabled());
    QVERIFY(widget<QPushButton>(w, "btn_play")->isEnabled() &&
            widget<QPushButton>(w, "btn_record")->isEnabled() &&
            !widget<QPushButton>(w, "btn_pause")->isEnabled());

    // Running from the start and repeating: one tick every 10 seconds.
    QTimer* refresh = timer(w, "jobs_refresh_timer");
    QVERIFY(refresh->isActive());
    QCOMPARE(refresh->interval(), 10'000);
    QVERIFY(!refresh->isSingleShot());
    QVERIFY(f.session->hotkeys && f.session->scheduler->is_running());

    // The credit names the version the project sets, and stays on the right whatever message
    // comes.
    QCOMPARE(widget<QLabel>(w, "credit_label")->text(),
             QStringLiteral("Vadezaru " VZ_PROJECT_VERSION));
    QCOMPARE(widget<QLabel>(w, "credit_label")->parentWidget(), w.statusBar());
    // Qt's status bar hides widgets added with addWidget() while it shows a temporary message, but
    // not permanent ones. The credit has to behave like the second kind.
    w.statusBar()->showMessage(QStringLiteral("x"));
    // isVisibleTo() answers as if the window were shown, which it is not in this test.
    QVERIFY(widget<QLabel>(w, "credit_label")->isVisibleTo(&w));
    QVERIFY(!w.statusBar()->isSizeGripEnabled());
}

void TestWindowFrame::splitter_after_show() {
    F f;
    QVERIFY(f.show());
    auto* split = widget<QSplitter>(*f.w, "split");
    const QList<int> sizes = split->sizes();
    QCOMPARE(sizes.size(), 3);
    // 280 : 520 : 440 of the 1064 pixels that the splitter has at 1100 wide gives the outer
    // panes less than their minimum widths; the centre pane takes the rest.
    QCOMPARE(f.w->width(), 1100);
    // The parts add up to 1240, so the left share would be 1064 * 280 / 1240 = 240 and the right
    // one 1064 * 440 / 1240 = 377. Neither reaches its minimum, so each outer pane ends at exactly
    // that minimum.
    QCOMPARE(sizes[0], split->widget(0)->minimumWidth());
    QCOMPARE(sizes[2], split->widget(2)->minimumWidth());
    // QSplitter::sizes() leaves out the handles, so the three widths alone make up the 1064.
    QCOMPARE(sizes[0] + sizes[1] + sizes[2], 1064);
    QVERIFY(sizes[1] >= split->widget(1)->minimumWidth());
}

void TestWindowFrame::nothing_cut_data() {
    QTest::addColumn<bool>("least");
    QTest::newRow("default size") << false;
    QTest::newRow("least size") << true;
}

// Every pane has its minimum width, every widget of every pane and tab page lies inside it at the
// width it needs, every tab shows its title, and the step table shows its columns and their
// captions whole, without scrolling sideways.
void TestWindowFrame::nothing_cut() {
    QFETCH(bool, least);
    QList<Step> steps;
    // Two step types in turn, so that the last loop measures the type texts of both.
    for (int i = 0; i < 12; ++i)
        steps << F::step(i % 2 ? StepType::KEY_RELEASE : StepType::MOUSE_MOVE);
    F f({F::macro("A", steps)});
    QVERIFY(f.show());
    // Clamped to the minimum size, which the next check expects.
    if (least) f.w->resize(0, 0);
    QCoreApplication::processEvents();
    QCOMPARE(f.w->size(), least ? f.w->minimumSize() : QSize(1100, 700));
    // A failed QVERIFY2 leaves only this lambda: the failure is recorded, and the remaining panes
    // and pages are still checked.
    const auto check_inside = [](QWidget* area) {
        // Only direct children, as geometry() is given in the parent's coordinates and can be
        // compared with the rectangle of that parent alone.
        for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A child hidden within the area takes no room, and a window such as a popup has its
            // own screen position.
            if (!child->isVisibleTo(area) || child->isWindow()) continue;
            const QString what =
                QStringLiteral("%1 in %2")
                    .arg(child->metaObject()->className(), area->metaObject()->className());
            QVERIFY2(area->rect().contains(child->geometry()),
                     qPrintable(what + QStringLiteral(" sticks out")));
            // An explicit minimum is the widget's own least width, else its hint.
            const int needs = child->minimumWidth() > 0 ? child->minimumWidth()
                                                        : child->minimumSizeHint().width();
            QVERIFY2(child->width() >= needs,
                     qPrintable(what + QStringLiteral(" is narrower than it needs")));
        }
    };
    auto* split = widget<QSplitter>(*f.w, "split");
    for (int i = 0; i < split->count(); ++i) {
        QVERIFY2(split->sizes()[i] >= split->widget(i)->minimumWidth(),
                 qPrintable(QString::number(i)));
        check_inside(split->widget(i));
    }
    auto* tabs = widget<QTabWidget>(*f.w, "tabs");
    for (int t = 0; t < tabs->count(); ++t) {
        // When the titles need more than the bar's width, some tab lies partly outside the bar and
        // its title cannot be read whole.
        QVERIFY2(tabs->tabBar()->rect().contains(tabs->tabBar()->tabRect(t)),
                 qPrintable(tabs->tabText(t)));
        // Each page becomes current in turn and gets its events processed, since a page that has
        // not been shown may not have been laid out yet.
        tabs->setTabEnabled(t, true);
        tabs->setCurrentIndex(t);
        QCoreApplication::processEvents();
        check_inside(tabs->widget(t));
    }
    for (const char* name : {"chk_move", "chk_tray", "chk_autostart"}) {
        auto* box = widget<QCheckBox>(*f.w, name);
        // Stricter than check_inside(), which is content with a box's minimum: these captions must
        // have their full width.
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
    }

    auto* table = widget<QTableView>(*f.w, "steps_table");
    // A maximum of 0 means there is nowhere to scroll to.
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    // A caption may wrap at its spaces within the header's height.
    const QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics(header->font());
    for (int c = 0; c < header->count(); ++c) {
        const QString caption = header->model()->headerData(c, Qt::Horizontal).toString();
        // What the style adds around a caption: the size hint less the text on one line. With a
        // hint of 90 and a text of 70 the padding is 20, so a section of 80 leaves 60 and the
        // caption has to wrap.
        const int padding = header->sectionSizeHint(c) - metrics.size(0, caption).width();
        const QRect room(0, 0, header->sectionSize(c) - padding, header->height());
        // Wrapping happens only between words. A word too long, or one line too many, makes the
        // rectangle larger than the room, and the check fails.
        const QRect text = metrics.boundingRect(room, Qt::TextWordWrap, caption);
        QVERIFY2(room.contains(text), qPrintable(caption));
    }
    // So may a step's type, within the cell's text margins and its grid line.
    const int type_room =
        header->sectionSize(1) -
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) - 1;
    // Row heights can differ, so each type text is measured against the height of its own row.
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QString type = table->model()->index(row, 1).data().toString();
        const QRect room(0, 0, type_room, table->rowHeight(row));
        QVERIFY2(room.contains(table->fontMetrics().boundingRect(room, Qt::TextWordWrap, type)),
                 qPrintable(type));
    }
}

// The step table's columns fill its width, the description taking what the others leave, also
// with the vertical scroll bar and after the window grows; once the user drags a column, the
// widths are the user's.
void TestWindowFrame::step_columns_fill_the_table() {
    // Sixty rows are more than the table can show, so the vertical scroll bar appears and takes
    // width from the columns.
    F f({F::macro("A", QList<Step>(60, F::step(StepType::MOUSE_CLICK)))});
    QVERIFY(f.show());
    auto* table = widget<QTableView>(*f.w, "steps_table");
    QHeaderView* header = table->horizontalHeader();
    // Exactly equal: less would leave a gap on the right, more would need sideways scrolling.
    const auto filled = [&] { return header->length() == table->viewport()->width(); };
    // The bar and the new column widths may come only after some events, so the check is repeated
    // until it holds or time runs out.
    QTRY_VERIFY(table->verticalScrollBar()->isVisible());
    QTRY_VERIFY(filled());
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    const int description = header->sectionSize(2);
    f.w->resize(1400, 700);
    QTRY_VERIFY(filled());
    QVERIFY(header->sectionSize(2) > description);

    // The last pixel of the description column lies within the zone where the mouse grips the
    // section's edge. Moving it 40 pixels to the left makes the column narrower.
    const int edge = header->sectionViewportPosition(2) + header->sectionSize(2) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
    QTest::mouseMove(header->viewport(), QPoint(edge - 40, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 40, 5));
    const int dragged = header->sectionSize(2);
    QVERIFY(dragged < header->length() - header->sectionSize(0));
    // Had the automatic fitting still been on, this narrower window would change the column again;
    // the dragged width must stay.
    f.w->resize(1100, 700);
    QCoreApplication::processEvents();
    QCOMPARE(header->sectionSize(2), dragged);
}

void TestWindowFrame::unavailable_input_is_told_once() {
    F f;
    // The first window goes before the backend is made unavailable, as the new one has to meet the
    // failure at its start.
    f.w.reset();
    f.backend.set_unavailable("Нет дисплея X11");
    f.restart();
    QVERIFY2(f.status().contains(QStringLiteral("Нет дисплея X11")), qPrintable(f.status()));
    // Told only in the status bar: no box stops the user.
    QVERIFY(modal::testing::boxes().isEmpty());
    // The window goes on working without global input.
    trigger(*f.w, "btn_new_macro");
    QCOMPARE(f.session->storage.macros.size(), 2);
}

void TestWindowFrame::delete_button_state() {
    {
        // The inner block ends this window before the second fixture is built.
        F f({F::macro("A", {})});
        QVERIFY(!widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());
        QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kLastMacro);
        QVERIFY(f.session->recorder->start_new(f.session->storage.macros[0]));
        // Both reasons hold now, a single macro and a recording, and the lasting one is shown.
        QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kLastMacro);
        f.session->recorder->stop();
    }
    F f(two_macros());
    QVERIFY(widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());
    QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kDeletable);

    QVERIFY(f.session->recorder->start_new(f.session->storage.macros[1]));
    QVERIFY(!widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());
    QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kBusy);
    QVERIFY(!widget<QPushButton>(*f.w, "btn_record")->isEnabled() &&
            !widget<QPushButton>(*f.w, "btn_play")->isEnabled());
    QVERIFY(widget<QPushButton>(*f.w, "btn_stop")->isEnabled());
    f.session->recorder->stop();
    QVERIFY(widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());

    // The run is reported finished only once events are processed.
    f.session->player->start({f.session->storage.macros[0]}, 1.0, 1, 0);
    QVERIFY(!widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());
    QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kBusy);
    QVERIFY(widget<QPushButton>(*f.w, "btn_pause")->isEnabled());
    // Lets the run end before the fixture is destroyed.
    QTRY_VERIFY(!f.session->player->is_running());
}

void TestWindowFrame::failed_save_shows_in_status_bar() {
    F f(two_macros());
    const QByteArray before = f.saved_bytes();
    f.break_saving();
    trigger(*f.w, "btn_new_macro");
    QVERIFY2(f.status().startsWith(QStringLiteral("Не удалось сохранить данные: ")),
             qPrintable(f.status()));
    // The error's own text must follow the fixed beginning, not an empty one.
    QVERIFY(f.status().size() > QStringLiteral("Не удалось сохранить данные: ").size());
    // Nothing is lost in memory, and the next save that works writes it all.
    QCOMPARE(f.session->storage.macros.size(), 3);
    QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->count(), 3);
    // A failed save leaves the old file byte for byte.
    QCOMPARE(f.saved_bytes(), before);
    // Pointing the store back at the good file undoes break_saving(); the new macro, so far only
    // in memory, is then written.
    f.session->storage.path = f.state_path;
    QVERIFY(f.session->save());
    QCOMPARE(f.saved()["macros"].size(), 3u);
}

// A save error names the whole path: in a deep data folder it is longer than the status bar has
// room for beside the credit.
void TestWindowFrame::long_message_keeps_clear_of_the_credit() {
    F f(two_macros());
    QVERIFY(f.show());
    f.break_saving();
    // Still a path that cannot be written, now with a folder name of 150 letters, so that the
    // message outgrows the bar.
    f.session->storage.path = f.dir.filePath(QStringLiteral("blocker/") + QString(150, u'д') +
                                             QStringLiteral("/state.json"));
    trigger(*f.w, "btn_new_macro");
    const QString message = f.status();
    QVERIFY2(message.startsWith(QStringLiteral("Не удалось сохранить данные: ")),
             qPrintable(message));
    // The bar keeps the whole message and cuts only what it draws, so the tooltip gives the rest.
    QCOMPARE(f.w->statusBar()->toolTip(), message);
    // The cast relies on the window having a MessageBar as its status bar; shown_message() gives
    // the text as drawn, while f.status() gives the whole.
    const QString shown = static_cast<MessageBar*>(f.w->statusBar())->shown_message();
    QVERIFY2(shown.endsWith(u'…'), qPrintable(shown));
    // The drawn text may be as wide as the credit's left edge less 6 pixels: with the credit at
    // 900, that is 894.
    const int room = widget<QLabel>(*f.w, "credit_label")->x() - 6;
    QVERIFY(f.w->statusBar()->fontMetrics().horizontalAdvance(shown) <= room);
    // A message that fits is drawn whole and has no tooltip.
    f.w->statusBar()->showMessage(QStringLiteral("Готово."));
    QCOMPARE(static_cast<MessageBar*>(f.w->statusBar())->shown_message(),
             QStringLiteral("Готово."));
    QCOMPARE(f.w->statusBar()->toolTip(), QString());
}

// A macro named with megabytes of text keeps every character in the store and the file, while
// the list, the jobs table, messages, the overlay and dialogs show it cut.
void TestWindowFrame::huge_name_is_cut_for_display() {
    const QString huge = QString(4'000'000, u'я') + QStringLiteral("конец");
    const Macro macro = F::macro(huge, {F::step(StepType::KEY_PRESS)});
    ScheduleJob job;
    job.macro_ids = {macro.id};
    F f({macro, F::macro("B", {})}, {job});
    // Two conditions go together: under 1000 characters, and still with a piece of the name, so an
    // empty text would not pass.
    const auto short_enough = [](const QString& text) { return text.size() < 1000; };
    const auto shown = [](const QString& text) { return text.contains(QStringLiteral("яяя")); };

    const QString item = widget<QListWidget>(*f.w, "macros_list")->item(0)->text();
    QVERIFY(short_enough(item) && shown(item));
    const QString cell = widget<QTableWidget>(*f.w, "jobs_table")->item(0, 6)->text();
    QVERIFY(short_enough(cell) && shown(cell));

    QVERIFY(f.session->play_for_command(f.session->storage.macros[0], 1.0, 1, 0, 0));
    const QString overlay = f.overlay()->label->text();
    QVERIFY(short_enough(overlay) && shown(overlay));
    // Deleting is refused while a run goes on, so the box below needs the run to be over.
    QTRY_VERIFY(!f.session->player->is_running());

    // No keeps the macro for the rename that follows.
    f.answer_boxes(QMessageBox::No);
    trigger(*f.w, "btn_delete_macro");
    QVERIFY(short_enough(modal::testing::boxes().last().text));
    QString offered;
    modal::testing::answer_dialogs([&](QDialog& dialog) {
        offered = dialog.findChild<QLineEdit*>()->text();
        return int(QDialog::Accepted);
    });
    // The dialog is accepted with the cut name untouched. Storing that text would lose most of the
    // name, so an unchanged field must mean no rename.
    trigger(*f.w, "btn_rename_macro");
    QVERIFY(short_enough(offered) && shown(offered));
    // Taken back unchanged, the name stays whole.
    QCOMPARE(f.session->storage.macros[0].name, huge);
    QCOMPARE(f.saved()["macros"][0]["name"].get<std::string>(), huge.toStdString());
}

void TestWindowFrame::new_macro() {
    F f(two_macros());
    // Starts from the step tab, so that the move to the jobs tab is caused by the new macro.
    widget<QTabWidget>(*f.w, "tabs")->setCurrentIndex(kStepTab);
    // From the start at 14:05:00, 90 seconds lead to the 14:06:30 expected as the creation time.
    f.clock.advance_ms(90'000);
    QTest::mouseClick(widget<QPushButton>(*f.w, "btn_new_macro"), Qt::LeftButton);

    QCOMPARE(list_texts(widget<QListWidget>(*f.w, "macros_list")),
             (QStringList{"Новый сценарий", "A", "B"}));
    QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->currentRow(), 0);
    QVERIFY(widget<QListWidget>(*f.w, "macros_list")->item(0)->isSelected());
    const Macro& created = f.session->storage.macros[0];
    QCOMPARE(f.session->current_macro_id(), created.id);
    // The row carries the macro's id, so it is tied to the macro and not to its name or position.
    QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->item(0)->data(Qt::UserRole).toString(),
             created.id.text());
    QCOMPARE(created.created_at, QStringLiteral("2025-03-01T14:06:30"));
    QCOMPARE(created.updated_at, created.created_at);
    QCOMPARE(widget<QTableView>(*f.w, "steps_table")->model()->rowCount(), 0);
    QVERIFY(current_step(*f.w).empty());
    // A macro without steps has nothing to edit: the step tab is disabled, and since it was
    // current, the jobs tab takes its place.
    QVERIFY(!widget<QTabWidget>(*f.w, "tabs")->isTabEnabled(kStepTab));
    QCOMPARE(widget<QTabWidget>(*f.w, "tabs")->currentIndex(), kJobsTab);

    const Json saved = f.saved();
    QCOMPARE(saved["macros"].size(), 3u);
    QCOMPARE(saved["macros"][0]["name"], "Новый сценарий");
    QVERIFY(saved["macros"][0]["steps"].empty());
}

// An empty expected name stands for no change at all: neither the name nor the time nor the file.
void TestWindowFrame::rename_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("trimmed") << "  Вход в систему \t" << int(QDialog::Accepted) << "Вход в систему";
    QTest::newRow("same name") << "B" << int(QDialog::Accepted) << "B";
    QTest::newRow("blank") << "   " << int(QDialog::Accepted) << QString();
    QTest::newRow("cancelled") << "C" << int(QDialog::Rejected) << QString();
}

void TestWindowFrame::rename() {
    QFETCH(QString, typed);
    QFETCH(int, code);
    QFETCH(QString, name);
    F f(two_macros());
    select_macro(*f.w, f.session->storage.macros[1].id);
    const QByteArray before = f.saved_bytes();
    const QString old_updated = f.session->storage.macros[1].updated_at;
    // Time has to pass, or a changed updated_at would look the same as one left alone.
    f.clock.advance_ms(5000);
    QString title, initial;
    int width = 0, dialog_width_needed = 0;
    bool name_fits = false;
    // Called inside the click below, while the dialog is open; it measures, types and returns the
    // result code, so the captured variables are filled when the click returns.
    modal::testing::answer_dialogs([&](QDialog& dialog) {
        title = dialog.windowTitle();
        auto* edit = dialog.findChild<QLineEdit*>();
        initial = edit->text();
        // The title beside the title bar's icon and buttons, and a recorded macro's name.
        width = dialog.width();
        dialog_width_needed = dialog.fontMetrics().horizontalAdvance(title) + 100;
        const QString recorded = QStringLiteral("Сценарий 2026-03-01 09-05-07");
        // Lays the dialog out now, so that the field's width is the final one.
        dialog.layout()->activate();
        name_fits = edit->width() > edit->fontMetrics().horizontalAdvance(recorded) + 12;
        edit->setText(typed);
        return code;
    });
    QTest::mouseClick(widget<QPushButton>(*f.w, "btn_rename_macro"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Переименовать сценарий"));
    QCOMPARE(initial, QStringLiteral("B"));
    QVERIFY2(width >= dialog_width_needed,
             qPrintable(QStringLiteral("the dialog is %1 px wide").arg(width)));
    QVERIFY2(name_fits, "a recorded macro's name does not fit the field");

    if (name.isEmpty()) {
        QCOMPARE(f.session->storage.macros[1].name, QStringLiteral("B"));
        QCOMPARE(f.session->storage.macros[1].updated_at, old_updated);
        QCOMPARE(f.saved_bytes(), before);
        return;
    }
    QCOMPARE(f.session->storage.macros[1].name, name);
    // Five seconds after 14:05:00. Accepting the same name also counts as a change and moves the
    // time.
    QCOMPARE(f.session->storage.macros[1].updated_at, QStringLiteral("2025-03-01T14:05:05"));
    QCOMPARE(list_texts(widget<QListWidget>(*f.w, "macros_list")), (QStringList{"A", name}));
    QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->currentRow(), 1);
    QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[1].id);
    QCOMPARE(f.saved()["macros"][1]["name"], name.toStdString());
}

void TestWindowFrame::delete_answered_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

void TestWindowFrame::delete_answered() {
    QFETCH(int, answer);
    QList<Macro> macros = two_macros();
    macros.append(F::macro("C", {}));
    ScheduleJob job;
    job.macro_ids = {macros[1].id, macros[2].id};
    F f(macros, {job});
    // A copy of the id: after the deletion, macros[1] is C.
    const Id b = f.session->storage.macros[1].id;
    select_macro(*f.w, b);
    const QByteArray before = f.saved_bytes();
    f.answer_boxes(QMessageBox::StandardButton(answer));
    QTest::mouseClick(widget<QPushButton>(*f.w, "btn_delete_macro"), Qt::LeftButton);

    QCOMPARE(modal::testing::boxes().size(), 1);
    QCOMPARE(modal::testing::boxes()[0].icon, QMessageBox::Question);
    QCOMPARE(modal::testing::boxes()[0].title, QStringLiteral("Удалить"));
    QCOMPARE(modal::testing::boxes()[0].text, QStringLiteral("Удалить сценарий 'B'?"));
    if (answer == QMessageBox::No) {
        QCOMPARE(list_texts(widget<QListWidget>(*f.w, "macros_list")),
                 (QStringList{"A", "B", "C"}));
        QCOMPARE(f.session->current_macro_id(), b);
        QCOMPARE(f.saved_bytes(), before);
        return;
    }
    QCOMPARE(list_texts(widget<QListWidget>(*f.w, "macros_list")), (QStringList{"A", "C"}));
    QVERIFY(!f.session->storage.find_macro(b));
    // The selection goes to the first macro, not to C, which moved into the free place.
    QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[0].id);
    QCOMPARE(widget<QListWidget>(*f.w, "macros_list")->currentRow(), 0);
    QCOMPARE(current_step(*f.w), f.session->storage.macros[0].steps[0].id);
    // The job still names the deleted macro.
    QCOMPARE(f.session->storage.jobs[0].macro_ids, (QList<Id>{b, f.session->storage.macros[1].id}));
    const Json saved = f.saved();
    QCOMPARE(saved["macros"].size(), 2u);
    QCOMPARE(saved["jobs"][0]["macro_ids"][0], b.text().toStdString());
}

void TestWindowFrame::never_deletes_the_last() {
    F f(two_macros());
    f.answer_boxes(QMessageBox::Yes);
    trigger(*f.w, "btn_delete_macro");
    QCOMPARE(f.session->storage.macros.size(), 1);
    QVERIFY(!widget<QPushButton>(*f.w, "btn_delete_macro")->isEnabled());
    QCOMPARE(widget<QPushButton>(*f.w, "btn_delete_macro")->toolTip(), kLastMacro);
    // The action must follow the button, or it would still offer to delete the last macro.
    QVERIFY(!f.w->findChild<QAction*>(QStringLiteral("action_delete_macro"))->isEnabled());

    // The store lost its other macro before the window showed it: the button, still enabled,
    // refuses, and is disabled from then on.
    F g(two_macros());
    // Changes the store without telling the window, so the button's state is out of date and the
    // click reaches the check made at deletion itself.
    g.session->storage.macros.removeLast();
    const QByteArray before = g.saved_bytes();
    g.answer_boxes(QMessageBox::Ok);
    trigger(*g.w, "btn_delete_macro");
    QCOMPARE(modal::testing::boxes().size(), 1);
    QCOMPARE(modal::testing::boxes()[0].icon, QMessageBox::Information);
    QCOMPARE(modal::testing::boxes()[0].title, QStringLiteral("Нельзя"));
    QCOMPARE(modal::testing::boxes()[0].text,
             QStringLiteral("Нельзя удалить последний сценарий. В приложении всегда должен быть "
                            "хотя бы один сценарий."));
    QCOMPARE(g.session->storage.macros.size(), 1);
    // A refusal saves nothing: the file still has both macros, though memory holds one.
    QCOMPARE(g.saved_bytes(), before);
    QVERIFY(!widget<QPushButton>(*g.w, "btn_delete_macro")->isEnabled());
    QCOMPARE(widget<QPushButton>(*g.w, "btn_delete_macro")->toolTip(), kLastMacro);
}

void TestWindowFrame::ctrl_click_keeps_selection() {
    F f(two_macros());
    QVERIFY(f.show());
    QListWidget* list = widget<QListWidget>(*f.w, "macros_list");
    // visualItemRect() gives viewport coordinates, so the clicks are sent to the viewport and not
    // to the list.
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[1].id);
    // In a list that allows it, a click with Ctrl on the selected item deselects it and would
    // leave no macro selected; here it must stay.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    QVERIFY(list->item(1)->isSelected());
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(f.session->current_macro_id(), f.session->storage.macros[1].id);
    QCOMPARE(current_step(*f.w), f.session->storage.macros[1].steps[0].id);
}

void TestWindowFrame::qt_texts_in_russian() {
    // A default QLocale is a copy of the current default, kept to be put back at the end.
    const QLocale before;
    QVERIFY2(install_qt_translation(), "Qt's Russian translation was not found");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Удалить"), QStringLiteral("Удалить?"),
                    QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the shortcut letter and is not part of the word.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
    // Whatever the locale of the system: a date edit shows no English month.
    const QDateTimeEdit date(QDateTime(QDate(2026, 12, 21), QTime(6, 22)));
    QVERIFY2(date.text().startsWith(QStringLiteral("21.12.2026")), qPrintable(date.text()));
    QLocale::setDefault(before);
    // An installed translator works for the whole application, so tests run after this one would
    // get Russian texts too. It is found as a child of the application object.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
}

QTEST_MAIN(TestWindowFrame)
#include "test_window_frame.moc"
