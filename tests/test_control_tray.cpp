// The notification-area icon on a real X desktop (Xvfb with icewm, which has a tray): closing
// hides, the icon toggles the window, and Exit ends the program after the clean-up.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>
#include <thread>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "injector_gate.h"
#include "window_fixture.h"

using F = WindowFixture;
using platform::FakeBackend;

namespace {

QAction* menu_action(MainWindow& w, const QString& text) {
    for (QAction* action : w.findChild<QSystemTrayIcon*>()->contextMenu()->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Runs the event loop until the program is asked to quit, after `act` ran inside it.
int run_until_quit(std::function<void()> act) {
    QTimer::singleShot(0, qApp, std::move(act));
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10'000);
    return QApplication::exec();
}

// Qt's own balloon on an X desktop without a notification service.
QWidget* balloon() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            return widget;
    return nullptr;
}

QStringList label_texts(QWidget* widget) {
    QStringList out;
    for (const QLabel* label : widget->findChildren<QLabel*>()) out << label->text();
    return out;
}

}  // namespace

class TestControlTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The window manager takes a moment to offer its notification area.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30'000);
    }

    // The icon and its menu; closing hides the window with a balloon and stops nothing.
    void close_hides_to_the_tray() {
        F f;
        QVERIFY(f.show());
        QVERIFY(f.tray());
        QVERIFY(f.tray()->isVisible());
        QStringList items;
        for (QAction* action : f.tray()->contextMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(items, (QStringList{"Показать", "Скрыть", "—", "Выход"}));

        f.w->close();
        QVERIFY(!f.w->isVisible());
        QVERIFY(f.tray()->isVisible());
        QVERIFY(f.session->hotkeys->is_running());
        QVERIFY(f.session->scheduler->is_running());
        QTRY_VERIFY(balloon());
        const QStringList texts = label_texts(balloon());
        QVERIFY2(texts.contains(QStringLiteral("Vadezaru")), qPrintable(texts.join(u'|')));
        QVERIFY2(
            texts.contains(QStringLiteral("Приложение свернуто в трей и продолжает работать.")),
            qPrintable(texts.join(u'|')));

        // The hidden window still plays what the hotkeys ask for, and comes back at its end.
        f.session->storage.macros[0].steps = {
            F::step(StepType::MOUSE_MOVE, Json{{"x", 3}, {"y", 4}})};
        f.backend.key_down(FakeBackend::special("f7"));
        f.backend.key_up(FakeBackend::special("f7"));
        QTRY_COMPARE(f.backend.calls(), std::vector<std::string>{"move 3 4"});
        QTRY_VERIFY(!f.session->player->is_running());
        QTRY_VERIFY(f.w->isVisible() && !f.w->isMinimized());
    }

    // The icon's tooltip names the program and what it is doing.
    void tooltip_tells_the_state() {
        F f({F::macro("A", {F::step(StepType::MOUSE_MOVE), F::step(StepType::MOUSE_MOVE)})});
        QVERIFY(f.show());
        const auto tip = [&f] { return f.tray()->toolTip(); };
        QCOMPARE(tip(), QStringLiteral("Vadezaru — ожидание"));
        InjectorGate gate(f.backend);
        gate.close();
        trigger(*f.w, "btn_play");
        QVERIFY(gate.wait_entered(1));
        QCOMPARE(tip(), QStringLiteral("Vadezaru — воспроизведение"));
        emit f.session->hotkeys->pause_pressed();
        QCOMPARE(tip(), QStringLiteral("Vadezaru — пауза"));
        emit f.session->hotkeys->pause_pressed();
        QCOMPARE(tip(), QStringLiteral("Vadezaru — воспроизведение"));
        trigger(*f.w, "btn_stop");
        gate.open();
        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(tip(), QStringLiteral("Vadezaru — ожидание"));
        trigger(*f.w, "btn_record");
        QTRY_COMPARE(tip(), QStringLiteral("Vadezaru — запись"));
        trigger(*f.w, "btn_stop");
        QTRY_COMPARE(tip(), QStringLiteral("Vadezaru — ожидание"));
    }

    // A click on the icon hides a minimised window and brings a hidden one back, normal and
    // active; the menu does the same.
    void icon_and_menu_toggle() {
        F f;
        QVERIFY(f.show());
        f.w->showMinimized();
        QTRY_VERIFY(f.w->isMinimized());

        // Clicks come at a user's pace: the window manager sees each change before the next.
        emit f.tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!f.w->isVisible());
        QTest::qWait(200);
        emit f.tray()->activated(QSystemTrayIcon::Context);
        QVERIFY(!f.w->isVisible());
        emit f.tray()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.w->isVisible());
        QTRY_VERIFY(!f.w->isMinimized());
        QTRY_VERIFY(f.w->isActiveWindow());

        menu_action(*f.w, QStringLiteral("Скрыть"))->trigger();
        QVERIFY(!f.w->isVisible());
        QTest::qWait(200);
        menu_action(*f.w, QStringLiteral("Показать"))->trigger();
        QVERIFY(f.w->isVisible());
        QTRY_VERIFY(f.w->isActiveWindow());
    }

    // Going over a menu's items and closing it leaves the status bar's text in place.
    void menus_keep_the_status_text_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("add step") << false;
        QTest::newRow("tray") << true;
    }

    void menus_keep_the_status_text() {
        QFETCH(bool, tray);
        F f({F::macro("A", {F::step(StepType::MOUSE_CLICK)})});
        QVERIFY(f.show());
        const QString hint = f.status();
        QVERIFY(hint.startsWith(QStringLiteral("Готово.")));
        QMenu* menu = tray ? f.tray()->contextMenu()
                           : f.w->findChild<QMenu*>(QStringLiteral("add_step_menu"));
        menu->popup(f.w->mapToGlobal(f.w->rect().center()));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
            QTRY_COMPARE(menu->activeAction(), action);
            QCOMPARE(f.status(), hint);
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(f.status(), hint);
    }

    // Exit while recording: the recording is stopped and saved before the program ends.
    void exit_during_recording() {
        F f;
        QVERIFY(f.show());
        trigger(*f.w, "btn_record");
        f.backend.key_down(FakeBackend::character("q"));
        f.backend.wait_delivered();
        QTRY_COMPARE(f.session->storage.macros[0].steps.size(), 1);
        f.backend.key_up(FakeBackend::character("q"));
        f.backend.wait_delivered();

        QCOMPARE(run_until_quit([&f] { menu_action(*f.w, QStringLiteral("Выход"))->trigger(); }),
                 0);
        QVERIFY(f.session->quitting());
        // Closed now, the window goes rather than to the notification area.
        QVERIFY(f.w->close());
        QVERIFY(!f.session->recorder->is_recording());
        QCOMPARE(f.saved()["macros"].size(), 2u);
        QCOMPARE(f.saved_steps(0).size(), 2u);
        QVERIFY(!f.tray()->isVisible());
        QVERIFY(!f.session->hotkeys->is_running());
        QVERIFY(!f.session->scheduler->is_running());
        QVERIFY(!f.w->isVisible());
    }

    // Exit while playing: the run is stopped and the program ends.
    void exit_during_playback() {
        F f({F::macro("A", {F::step(StepType::MOUSE_MOVE), F::step(StepType::MOUSE_MOVE)})});
        InjectorGate gate(f.backend);
        gate.close();
        trigger(*f.w, "btn_play");
        QVERIFY(gate.wait_entered(1));
        // Let go once the exit has asked the run to stop, while it waits for it.
        std::thread release = gate.open_when(
            [stopping = f.session->player->worker()] { return stopping->stop_requested(); });

        QCOMPARE(run_until_quit([&f] { menu_action(*f.w, QStringLiteral("Выход"))->trigger(); }),
                 0);
        release.join();
        QVERIFY(!f.tray()->isVisible());
        QTRY_VERIFY(!f.session->player->is_running());
        QCOMPARE(f.backend.calls().size(), 1u);
    }

    // With closing to the tray switched off in the settings, the next close ends the program.
    void close_with_tray_switched_off() {
        F f;
        f.answer_boxes(QMessageBox::Ok);
        QVERIFY(f.show());
        widget<QCheckBox>(*f.w, "chk_tray")->setChecked(false);
        trigger(*f.w, "btn_save_settings");

        QCOMPARE(run_until_quit([&f] { f.w->close(); }), 0);
        QVERIFY(!f.w->isVisible());
        QVERIFY(!f.tray()->isVisible());
        QVERIFY(!f.session->hotkeys->is_running());
    }
};

QTEST_MAIN(TestControlTray)
#include "test_control_tray.moc"
