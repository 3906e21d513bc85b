// Recording and playback from the toolbar, the hotkeys and the scheduler, and ending the program
// without a notification area.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "injector_gate.h"
#include "ui/overlay.h"
#include "ui/step_table_model.h"
#include "window_fixture.h"

using F = WindowFixture;
using platform::FakeBackend;

namespace {

// A window's title longer than the overlay's usual width.
const QString kLongTitle =
    QStringLiteral("Квартальный отчёт отдела продаж, окончательная редакция — gedit");

const QString kHint =
    QStringLiteral("Готово. F9 — запись, F10 — стоп, F8 — пауза, F7 — воспроизвести.");

// Mouse moves to (1, 1), (2, 2), ...: the injector log tells which steps were played.
QList<Step> moves(int count, int first = 1) {
    QList<Step> out;
    for (int i = first; i < first + count; ++i)
        out << F::step(StepType::MOUSE_MOVE, Json{{"x", i}, {"y", i}});
    return out;
}

// Everything the step table shows, with its selection.
QStringList table_view(const MainWindow& w) {
    QStringList out;
    const QAbstractItemModel* model = widget<QTableView>(w, "steps_table")->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            cells << index.data().toString() << index.data(Qt::UserRole).toString();
        }
        out << cells.join(u'|');
    }
    for (const QModelIndex& index :
         widget<QTableView>(w, "steps_table")->selectionModel()->selectedRows())
        out << QStringLiteral("selected %1").arg(index.row());
    out << QStringLiteral("current ") + current_step(w).text();
    return out;
}

// The status-bar messages, in order.
struct StatusLog {
    explicit StatusLog(MainWindow& w) {
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, w.statusBar(),
                         [this](const QString& text) {
                             if (!text.isEmpty()) messages << text;
                         });
    }
    QStringList messages;
};

ScheduleJob once_job(const QString& name, QList<Id> macro_ids, const QDateTime& at) {
    ScheduleJob job;
    job.name = name;
    job.kind = JobKind::ONCE;
    job.run_at_iso = at.toString(Qt::ISODate);
    job.next_run_iso = job.run_at_iso;
    job.macro_ids = std::move(macro_ids);
    return job;
}

}  // namespace

class TestControl : public QObject {
    Q_OBJECT

private slots:
    void init() { modal::testing::reset(); }

    // A recording fills a new macro on top of the list while the table follows it row by row;
    // the pause hotkey neither acts nor is recorded, the stop hotkey ends it.
    void record_live_and_stop() {
        F f({F::macro("Старый", moves(2))});
        f.clock.set_local(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
        QVERIFY(!f.w->isVisible());  // as when hidden in the notification area

        widget<QPushButton>(*f.w, "btn_record")->click();
        QVERIFY(f.session->recorder->is_recording());
        QCOMPARE(f.session->storage.macros.size(), 2);
        const Id id = f.session->storage.macros[0].id;
        QCOMPARE(f.session->storage.macros[0].name, QStringLiteral("Сценарий 2026-03-01 09-05-07"));
        QCOMPARE(f.session->storage.macros[0].created_at, QStringLiteral("2026-03-01T09:05:07"));
        QCOMPARE(f.saved()["macros"][0]["name"], "Сценарий 2026-03-01 09-05-07");
        QCOMPARE(f.session->current_macro_id(), id);
        QVERIFY(f.overlay()->isVisible());
        QCOMPARE(f.overlay()->label->text(), QStringLiteral("Запись активна. F10 — стоп."));
        QVERIFY(f.w->isVisible());
        QVERIFY(f.w->isMinimized());
        QVERIFY(!widget<QPushButton>(*f.w, "btn_record")->isEnabled());
        QVERIFY(!widget<QPushButton>(*f.w, "btn_play")->isEnabled());

        f.clock.advance_ms(250);
        f.backend.key_down(FakeBackend::character("a"));
        QTRY_COMPARE(widget<QTableView>(*f.w, "steps_table")->model()->rowCount(), 1);
        f.clock.advance_ms(60);
        f.backend.key_up(FakeBackend::character("a"));
        QTRY_COMPARE(widget<QTableView>(*f.w, "steps_table")->model()->rowCount(), 2);

        QSignalSpy pause(f.session->hotkeys, &Hotkeys::pause_pressed);
        f.clock.advance_ms(1000);
        tap(f.backend, FakeBackend::special("f8"));
        QTRY_COMPARE(pause.count(), 1);
        f.clock.advance_ms(500);
        f.backend.key_down(FakeBackend::character("b"));
        f.backend.wait_delivered();  // the two listeners' threads are not ordered otherwise
        f.backend.mouse_button(5, 6, "left", true);
        QTRY_COMPARE(widget<QTableView>(*f.w, "steps_table")->model()->rowCount(), 4);
        QVERIFY(f.session->recorder->is_recording());
        QVERIFY(!f.session->player->is_running());

        // Shown anew, the macro chosen again, the table is as the recording built it.
        const QStringList live = table_view(*f.w);
        select_macro(*f.w, f.session->storage.macros[1].id);
        select_macro(*f.w, id);
        QCOMPARE(live, table_view(*f.w));

        tap(f.backend, FakeBackend::special("f10"));
        QTRY_VERIFY(!f.session->recorder->is_recording());
        QVERIFY(!f.overlay()->isVisible());
        QVERIFY(f.w->isVisible());
        QVERIFY(!f.w->isMinimized());
        QCOMPARE(f.session->current_macro_id(), id);
        QVERIFY(widget<QPushButton>(*f.w, "btn_record")->isEnabled());

        QStringList saved;
        for (const Json& step : f.saved_steps(0))
            saved << QString::fromStdString(step["type"].get<std::string>() + " " +
                                            std::to_string(step["delay_ms"].get<int>()));
        QCOMPARE(saved, (QStringList{"key_press 250", "key_release 60", "key_press 500",
                                     "mouse_press 0"}));

        QCOMPARE(f.status(), QStringLiteral("Запись: остановлена"));
        QTimer* hint = timer(*f.w, "hint_timer");
        QVERIFY(hint && hint->isActive());
        QCOMPARE(hint->interval(), 3000);
        QVERIFY(hint->isSingleShot());
        fire(hint);
        QCOMPARE(f.status(), kHint);
    }

    // A recording stopped before any input leaves its empty macro on top.
    void record_nothing() {
        F f;
        trigger(*f.w, "btn_record");
        trigger(*f.w, "btn_stop");
        QCOMPARE(f.session->storage.macros.size(), 2);
        QVERIFY(f.session->storage.macros[0].steps.isEmpty());
        QCOMPARE(f.saved()["macros"].size(), 2u);
        QCOMPARE(widget<QTableView>(*f.w, "steps_table")->model()->rowCount(), 0);
    }

    // A recording that cannot be written leaves the reason in the status bar, not the ready hint.
    void record_stopped_but_not_saved() {
        F f;
        trigger(*f.w, "btn_record");
        f.break_saving();
        trigger(*f.w, "btn_stop");
        QVERIFY2(f.status().startsWith(QStringLiteral("Не удалось сохранить данные")),
                 qPrintable(f.status()));
        const QTimer* hint = timer(*f.w, "hint_timer");
        QVERIFY(!hint || !hint->isActive());
    }

    // A full disk during a recording, with the window out of sight: the overlay says so and the
    // recording goes on in memory; once there is room again, the next save takes the line away.
    void full_disk_while_recording() {
        F f;
        widget<QPushButton>(*f.w, "btn_record")->click();
        QVERIFY(f.session->recorder->is_recording());
        if (!f.fill_disk()) QSKIP("cannot mount a small tmpfs here");
        const QByteArray last_saved = f.saved_bytes();
        QTimer* saving = timer(*f.w, "record_save_timer");
        QCOMPARE(saving->interval(), 10'000);
        fire(saving);
        QTRY_COMPARE(f.overlay()->label->text(),
                     QStringLiteral("Запись активна. F10 — стоп.\n"
                                    "Не удаётся сохранить: на диске нет места"));
        QVERIFY(f.overlay()->isVisible());
        f.backend.key_down(FakeBackend::character("a"));
        QTRY_COMPARE(f.session->storage.macros[0].steps.size(), 1);
        QVERIFY(f.session->recorder->is_recording());
        QCOMPARE(f.saved_bytes(), last_saved);

        f.disk->free();
        fire(saving);
        QCOMPARE(f.overlay()->label->text(), QStringLiteral("Запись активна. F10 — стоп."));
        QCOMPARE(f.saved()["macros"][0]["steps"].size(), 1u);
    }

    // Without global input nothing is recorded and no empty macro is left behind.
    void record_without_global_input() {
        F f({F::macro("A", moves(1))});
        const Id before = f.session->current_macro_id();
        f.backend.set_unavailable("нет доступа к вводу");
        trigger(*f.w, "btn_record");
        QVERIFY(!f.session->recorder->is_recording());
        QCOMPARE(f.session->storage.macros.size(), 1);
        QCOMPARE(f.saved()["macros"].size(), 1u);
        QCOMPARE(f.session->current_macro_id(), before);
        QVERIFY(!f.overlay()->isVisible());
        QVERIFY(!f.w->isMinimized());
        QVERIFY2(f.status().contains(QStringLiteral("нет доступа к вводу")),
                 qPrintable(f.status()));
        QVERIFY(widget<QPushButton>(*f.w, "btn_record")->isEnabled());
    }

    // The bubble: frameless, on top, never taking the focus, in the top right corner.
    void overlay() {
        Overlay overlay;
        QVERIFY(!overlay.parent());
        const Qt::WindowFlags flags = overlay.windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        // Clicks on it reach the window under it.
        QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
        QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(overlay.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(overlay.size(), QSize(260, 52));
        QCOMPARE(overlay.label->text(), QStringLiteral("Режим: —"));
        QVERIFY(overlay.label->styleSheet().contains(QStringLiteral("rgba(20,20,20,180)")));
        overlay.set_text(QStringLiteral("Запись активна. F10 — стоп."));
        QCOMPARE(overlay.label->text(), QStringLiteral("Запись активна. F10 — стоп."));

        overlay.show_top_right();
        QVERIFY(overlay.isVisible());
        const QRect g = overlay.screen()->availableGeometry();
        QCOMPARE(overlay.pos(), QPoint(g.right() - overlay.width() - 18, g.top() + 18));
        overlay.hide();

        // A text wider than the bubble widens it, and the corner is kept from the new width.
        overlay.set_text(
            QStringLiteral("Планировщик: ежедневная выгрузка отчётов в бухгалтерию. "
                           "F10 — стоп. F8 — пауза."));
        overlay.show_top_right();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QVERIFY(overlay.width() > 260);
        QCOMPARE(overlay.pos(), QPoint(g.right() - overlay.width() - 18, g.top() + 18));
        // Only the rounded box is the window: no margin, black without a compositing manager.
        QVERIFY(overlay.mask().contains(overlay.rect().center()));
        QVERIFY(!overlay.mask().contains(QPoint(5, 5)));
        QVERIFY(!overlay.mask().contains(QPoint(11, 11)));
        overlay.hide();

        // A job's name too long for the screen is cut in the middle; the bubble stays inside the
        // screen, and the hotkeys at the end still show.
        const QString suffix = QStringLiteral(". F10 — стоп. F8 — пауза.");
        overlay.set_text(QStringLiteral("Планировщик: ") +
                         QStringLiteral("Выгрузка отчётов ").repeated(40) + suffix);
        overlay.show_top_right();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QVERIFY2(overlay.width() <= g.width() - 2 * 18,
                 qPrintable(QString::number(overlay.width())));
        QCOMPARE(overlay.pos(), QPoint(g.right() - overlay.width() - 18, g.top() + 18));
        const QString shown = overlay.label->text();
        QVERIFY2(shown.contains(u'…'), qPrintable(shown));
        QVERIFY(shown.startsWith(QStringLiteral("Планировщик: Выгрузка")));
        QVERIFY(shown.endsWith(suffix));
        QVERIFY(overlay.label->contentsRect().width() >=
                overlay.label->fontMetrics().horizontalAdvance(shown));
        overlay.hide();

        // A short text afterwards gets a small bubble again.
        overlay.set_text(QStringLiteral("Запись активна. F10 — стоп."));
        overlay.show_top_right();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QCOMPARE(overlay.size(), overlay.sizeHint().expandedTo(QSize(260, 52)));
        QVERIFY(overlay.width() < 400);
        QCOMPARE(overlay.pos(), QPoint(g.right() - overlay.width() - 18, g.top() + 18));
        QVERIFY(overlay.rect().contains(overlay.mask().boundingRect()));
        overlay.hide();
    }

    // The four boxes; the hotkeys do nothing and show nothing while something runs.
    void refusals_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("record");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("record while playing")
            << "playing" << true << int(QMessageBox::Warning) << "Нельзя"
            << "Сначала остановите воспроизведение.";
        QTest::newRow("play while recording")
            << "recording" << false << int(QMessageBox::Warning) << "Нельзя"
            << "Сначала остановите запись.";
        QTest::newRow("play without a macro")
            << "no macro" << false << int(QMessageBox::Information) << "Нет сценария"
            << "Выберите сценарий.";
        QTest::newRow("play an empty macro")
            << "empty" << false << int(QMessageBox::Information) << "Пусто"
            << "В сценарии нет шагов.";
    }
    void refusals() {
        QFETCH(QString, state);
        QFETCH(bool, record);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, text);
        F f(state == "no macro"
                ? QList<Macro>{}
                : QList<Macro>{F::macro("A", state == "empty" ? QList<Step>{} : moves(2))});
        f.answer_boxes(QMessageBox::Ok);
        InjectorGate gate(f.backend);
        if (state == "playing") {
            gate.close();
            trigger(*f.w, "btn_play");
            QVERIFY(gate.wait_entered(1));
        } else if (state == "recording") {
            trigger(*f.w, "btn_record");
        }
        const int macros = f.session->storage.macros.size();
        modal::testing::reset();
        f.answer_boxes(QMessageBox::Ok);

        // A hotkey that cannot act because something runs shows nothing.
        if (state == "playing") emit f.session->hotkeys->record_pressed();
        if (state == "recording") emit f.session->hotkeys->play_pressed();
        QVERIFY(modal::testing::boxes().isEmpty());
        if (record) {
            widget<QPushButton>(*f.w, "btn_record")->setEnabled(true);
            widget<QPushButton>(*f.w, "btn_record")->click();
        } else {
            widget<QPushButton>(*f.w, "btn_play")->setEnabled(true);
            widget<QPushButton>(*f.w, "btn_play")->click();
        }
        QCOMPARE(modal::testing::boxes().size(), 1);
        QCOMPARE(int(modal::testing::boxes()[0].icon), icon);
        QCOMPARE(modal::testing::boxes()[0].title, title);
        QCOMPARE(modal::testing::boxes()[0].text, text);
        QCOMPARE(f.session->storage.macros.size(), macros);
        QCOMPARE(f.session->player->is_running(), state == "playing");
        QCOMPARE(f.session->recorder->is_recording(), state == "recording");

        gate.open();
        trigger(*f.w, "btn_stop");
        QTRY_VERIFY(!f.session->player->is_running());
    }

    // Playback starts at the selected step (later loops from the first), with the overlay naming
    // it, the window minimised, progress in the status bar and the final message at the end.
    void play_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("loops");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("fifth step")
            << 4 << 1 << "Воспроизведение (шаг 5). F10 — стоп. F8 — пауза."
            << QStringList{"move 5 5", "move 6 6"}
            << QStringList{"Воспроизведение: запущено", "Воспроизведение: 1/2",
                           "Воспроизведение: 2/2", "Готово"};
        QTest::newRow("nothing selected")
            << -1 << 1 << "Воспроизведение (шаг 1). F10 — стоп. F8 — пауза."
            << QStringList{"move 1 1", "move 2 2", "move 3 3", "move 4 4", "move 5 5", "move 6 6"}
            << QStringList{};
        QTest::newRow("fifth step, two loops")
            << 4 << 2 << "Воспроизведение (шаг 5). F10 — стоп. F8 — пауза."
            << QStringList{"move 5 5", "move 6 6", "move 1 1", "move 2 2",
                           "move 3 3", "move 4 4", "move 5 5", "move 6 6"}
            << QStringList{};
    }
    void play() {
        QFETCH(int, selected);
        QFETCH(int, loops);
        QFETCH(QString, overlay);
        QFETCH(QStringList, played);
        QFETCH(QStringList, status);
        F f({F::macro("A", moves(6))});
        if (selected < 0) {
            widget<QTableView>(*f.w, "steps_table")->clearSelection();
        } else {
            widget<QTableView>(*f.w, "steps_table")->selectRow(selected);
        }
        widget<QSpinBox>(*f.w, "spin_loops")->setValue(loops);
        StatusLog log(*f.w);

        widget<QPushButton>(*f.w, "btn_play")->click();
        QVERIFY(f.session->player->is_running());
        QVERIFY(f.overlay()->isVisible());
        QCOMPARE(f.overlay()->label->text(), overlay);
        QVERIFY(f.w->isMinimized());
        QVERIFY(!widget<QPushButton>(*f.w, "btn_play")->isEnabled());
        QVERIFY(!widget<QPushButton>(*f.w, "btn_record")->isEnabled());
        QVERIFY(widget<QPushButton>(*f.w, "btn_pause")->isEnabled());

        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(calls(f.backend), played);
        QVERIFY(!f.overlay()->isVisible());
        QVERIFY(f.w->isVisible());
        QVERIFY(!f.w->isMinimized());
        QVERIFY(widget<QPushButton>(*f.w, "btn_play")->isEnabled());
        QCOMPARE(f.status(), QStringLiteral("Готово"));
        if (!status.isEmpty()) QCOMPARE(log.messages, status);
        QCOMPARE(log.messages.last(), QStringLiteral("Готово"));
        QCOMPARE(log.messages[log.messages.size() - 2],
                 QStringLiteral("Воспроизведение: %1/%1").arg(played.size()));

        // The final message stays until the hint timer, unless another message came meanwhile.
        QTimer* hint = timer(*f.w, "hint_timer");
        QVERIFY(hint && hint->isActive());
        fire(hint);
        QCOMPARE(f.status(), kHint);
        widget<QPushButton>(*f.w, "btn_play")->click();
        QTRY_COMPARE(f.status(), QStringLiteral("Готово"));
        f.w->statusBar()->showMessage(QStringLiteral("Другое"));
        fire(hint);
        QCOMPARE(f.status(), QStringLiteral("Другое"));
    }

    // Pause and stop reach a running playback from the hotkeys and the pause button; the pause
    // shows nowhere.
    void pause_and_stop_while_playing() {
        F f({F::macro("A", moves(3))});
        InjectorGate gate(f.backend);
        gate.close();
        emit f.session->hotkeys->play_pressed();
        QVERIFY(gate.wait_entered(1));
        const QString overlay = f.overlay()->label->text();

        tap(f.backend, FakeBackend::special("f8"));
        QTRY_VERIFY(f.session->player->worker()->paused());
        QCOMPARE(f.overlay()->label->text(), overlay);
        widget<QPushButton>(*f.w, "btn_pause")->click();
        QVERIFY(!f.session->player->worker()->paused());
        tap(f.backend, FakeBackend::special("f10"));
        QTRY_VERIFY(f.session->player->worker()->stop_requested());
        gate.open();
        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(f.status(), QStringLiteral("Остановлено пользователем"));
        QCOMPARE(calls(f.backend), QStringList{"move 1 1"});
    }

    // A step waits for its window with the overlay saying so in full, the hotkeys that act
    // meanwhile included; the run's own text comes back when the window opens, and a window that
    // never comes ends the run with its name in the status bar and nothing clicked.
    void waiting_for_a_window_data() {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<QString>("status");
        QTest::newRow("opens") << true
                               << QStringList{"move 430 330", "button left down", "button left up"}
                               << QStringLiteral("Готово");
        QTest::newRow("never opens")
            << false << QStringList{}
            << QStringLiteral("Окно «%1» (gedit) не найдено за 10 с.").arg(kLongTitle);
    }
    void waiting_for_a_window() {
        QFETCH(bool, opens);
        QFETCH(QStringList, played);
        QFETCH(QString, status);
        Json click = {{"x", 130}, {"y", 80}, {"button", "left"}};
        click["window"] = {{"program", "gedit"},
                           {"class", "Gedit"},
                           {"title", kLongTitle.toStdString()},
                           {"x", 30},
                           {"y", 30},
                           {"client_x", 100},
                           {"client_y", 50}};
        F f({F::macro("A", {F::step(StepType::MOUSE_CLICK, click)})});
        // The wait holds at its first second until the overlay has been looked at.
        std::atomic<bool> looked = false;
        bool opened = false;
        f.clock.on_sleep = [&](FakeClock& c) {
            while (!looked && c.monotonic_us() >= 1'000'000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (looked && opens && !opened) {
                opened = true;
                f.backend.open_window("gedit", "Gedit", kLongTitle.toStdString(), 400, 300);
            }
        };
        // Also when a check fails: the run then ends with the fixture.
        const auto let_go = qScopeGuard([&] { looked = true; });
        emit f.session->hotkeys->play_pressed();
        const QString playing = f.overlay()->text();
        const QString waiting =
            QStringLiteral("Ожидание окна «%1»…\nF10 — стоп. F8 — пауза.").arg(kLongTitle);
        QTRY_COMPARE(f.overlay()->label->text(), waiting);
        QVERIFY(f.overlay()->isVisible());
        // Grown for the wait's text, the bubble is placed again: it stays on the screen.
        QVERIFY2(f.overlay()->screen()->availableGeometry().contains(f.overlay()->geometry()),
                 "the bubble of the wait reaches over the screen's edge");
        looked = true;
        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(calls(f.backend), played);
        QCOMPARE(f.status(), status);
        if (opens) QCOMPARE(f.overlay()->text(), playing);
    }

    // The stop hotkey while idle only refreshes the controls; pause while idle does nothing.
    void idle_hotkeys() {
        F f({F::macro("A", moves(1))});
        widget<QPushButton>(*f.w, "btn_play")->setEnabled(false);
        emit f.session->hotkeys->pause_pressed();
        emit f.session->hotkeys->stop_pressed();
        QVERIFY(widget<QPushButton>(*f.w, "btn_play")->isEnabled());
        QVERIFY(!f.session->player->is_running());
        QVERIFY(!f.session->recorder->is_recording());
        QCOMPARE(f.status(), kHint);
    }

    // A due job plays its macros in its order, with the toolbar's settings, from the first step,
    // and leaves the window as it was: shown or hidden in the notification area.
    void scheduled_run_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("window shown") << true;
        QTest::newRow("window hidden") << false;
    }
    void scheduled_run() {
        QFETCH(bool, shown);
        F f({F::macro("A", moves(2)), F::macro("B", moves(1, 7))});
        if (shown) f.w->show();
        widget<QTableView>(*f.w, "steps_table")->selectRow(1);
        widget<QSpinBox>(*f.w, "spin_loops")->setValue(2);
        ScheduleJob job;
        job.name = QStringLiteral("Утро");
        job.macro_ids = {f.session->storage.macros[1].id, Id::create(),
                         f.session->storage.macros[0].id};

        emit f.session->scheduler->due(job);
        QVERIFY(f.session->player->is_running());
        QVERIFY(f.overlay()->isVisible());
        QCOMPARE(f.overlay()->label->text(),
                 QStringLiteral("Планировщик: Утро. F10 — стоп. F8 — пауза."));
        QCOMPARE(f.w->isVisible(), shown);
        QVERIFY(!f.w->isMinimized());

        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(calls(f.backend), (QStringList{"move 7 7", "move 1 1", "move 2 2", "move 7 7",
                                                "move 1 1", "move 2 2"}));
        QVERIFY(!f.overlay()->isVisible());
        QCOMPARE(f.w->isVisible(), shown);
        QVERIFY(!f.w->isMinimized());
        QCOMPARE(f.status(), QStringLiteral("Готово"));
        // A run from the window afterwards brings the window back when it ends.
        trigger(*f.w, "btn_play");
        QVERIFY(f.w->isMinimized());
        QTRY_VERIFY(!f.session->player->is_running());
        QVERIFY(f.w->isVisible() && !f.w->isMinimized());
    }

    // A job due while recording, or naming no existing macro, does nothing.
    void scheduled_run_skipped() {
        F f({F::macro("A", moves(1))});
        ScheduleJob gone;
        gone.macro_ids = {Id::create()};
        emit f.session->scheduler->due(gone);
        QVERIFY(!f.session->player->is_running());
        QVERIFY(!f.overlay()->isVisible());

        trigger(*f.w, "btn_record");
        ScheduleJob job;
        job.macro_ids = {f.session->storage.macros[1].id};
        emit f.session->scheduler->due(job);
        QVERIFY(!f.session->player->is_running());
        QCOMPARE(f.overlay()->label->text(), QStringLiteral("Запись активна. F10 — стоп."));
        QVERIFY(f.w->isMinimized());  // as the recording left it
        trigger(*f.w, "btn_stop");
    }

    // Two jobs due in one tick: the first plays, the second is skipped, and neither comes back.
    void two_jobs_in_one_tick() {
        const QDateTime past = FakeClock().now_local().addSecs(-60);
        const QList<Macro> macros{F::macro("A", moves(1)), F::macro("B", moves(1, 5))};
        F f(macros, {once_job("J1", {macros[0].id}, past), once_job("J2", {macros[1].id}, past)});
        f.session->scheduler->_tick();
        QVERIFY(f.session->player->is_running());
        QTRY_VERIFY(!f.session->player->is_running());
        f.session->scheduler->_tick();
        QCoreApplication::processEvents();
        QCOMPARE(calls(f.backend), QStringList{"move 1 1"});
        QVERIFY(!f.session->storage.jobs[0].enabled);
        QVERIFY(!f.session->storage.jobs[1].enabled);
    }

    // Exit during playback: the worker is asked to stop and waited for at most 2 s; one that is
    // still stuck in the injector is left behind without a fault, also when the window goes.
    void exit_during_playback_data() {
        QTest::addColumn<bool>("stuck");
        QTest::newRow("ends within the wait") << false;
        QTest::newRow("still running after the wait") << true;
    }
    void exit_during_playback() {
        QFETCH(bool, stuck);
        F f({F::macro("A", moves(3))});
        InjectorGate gate(f.backend);
        gate.close();
        trigger(*f.w, "btn_play");
        QVERIFY(gate.wait_entered(1));
        QPointer<PlayerWorker> worker = f.session->player->worker();
        std::thread release;
        if (!stuck)
            // Let go once the exit has asked the run to stop, while it waits for it.
            release =
                gate.open_when([stopping = worker.data()] { return stopping->stop_requested(); });

        QElapsedTimer timer;
        timer.start();
        f.session->request_quit();
        const qint64 waited = timer.elapsed();
        if (release.joinable()) release.join();
        QVERIFY(f.session->quitting());
        QVERIFY(!f.session->hotkeys->is_running());
        QVERIFY(!f.session->scheduler->is_running());
        QVERIFY(worker);
        if (stuck) {
            QVERIFY2(waited >= 1900 && waited < 4000, qPrintable(QString::number(waited)));
            QVERIFY(worker->isRunning());
            f.w.reset();
            gate.open();
            QTRY_VERIFY(worker.isNull());
        } else {
            QVERIFY2(waited < 1500, qPrintable(QString::number(waited)));
            QVERIFY(worker->isFinished());
            QTRY_COMPARE(f.status(), QStringLiteral("Остановлено пользователем"));
        }
        QCOMPARE(calls(f.backend), QStringList{"move 1 1"});
    }

    // Without a notification area a close request ends the program, whatever the setting says.
    void close_without_notification_area_ends_the_program() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        F f;
        QVERIFY(!f.tray());
        QVERIFY(settings::minimize_to_tray.read(f.session->storage.settings));
        f.w->show();
        QTimer::singleShot(0, f.w.get(), [&f] { f.w->close(); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!f.w->isVisible());
        QVERIFY(!f.session->hotkeys->is_running());
        QVERIFY(!f.session->scheduler->is_running());
    }
};

QTEST_MAIN(TestControl)
#include "test_control.moc"
