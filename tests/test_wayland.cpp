// On a Wayland session the window says once, at start, what it cannot see or drive there; the
// box can be turned off for good.

#include <QtTest>

#include "core/settings.h"
#include "window_fixture.h"

// Starts the window with the session variables set by the test and looks at the message boxes and
// the status bar that follow. The answers are given after the fixture is built and before events
// run, so boxes_at_start() has to come last in that order. A second start with the saved settings
// shows what a tick in the box leaves behind.
class TestWayland : public QObject {
    Q_OBJECT

    static QList<modal::testing::Box> boxes_at_start() {
        QCoreApplication::processEvents();
        return modal::testing::boxes();
    }

private slots:
    void cleanup() {
        // The variables belong to the process and would reach the next row's window.
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void told_once_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("session type")
            << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland") << true;
        QTest::newRow("display") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0")
                                 << true;
        QTest::newRow("X11 session")
            << QByteArray("XDG_SESSION_TYPE") << QByteArray("x11") << false;
    }

    void told_once() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, wayland);
        qputenv(variable.constData(), value);
        // Either variable alone is enough to tell Wayland, so the other must not be left over from
        // the machine's own session.
        qunsetenv(variable == "WAYLAND_DISPLAY" ? "XDG_SESSION_TYPE" : "WAYLAND_DISPLAY");

        auto f = std::make_unique<WindowFixture>();
        f->answer_boxes(QMessageBox::Ok);
        modal::testing::answer_checks(true);
        const auto boxes = boxes_at_start();
        // Under X11 the usual ready message stays in the status bar.
        if (!wayland) {
            QVERIFY(boxes.isEmpty());
            QVERIFY(f->status().startsWith(QStringLiteral("Готово.")));
            return;
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Сеанс Wayland"));
        QVERIFY(boxes[0].text.contains(QStringLiteral("только в программах")));
        QVERIFY(boxes[0].text.contains(QStringLiteral("сеанс X11")));
        QCOMPARE(boxes[0].check, QStringLiteral("Больше не показывать"));
        QVERIFY(f->status().startsWith(QStringLiteral("Сеанс Wayland: ")));
        // Ticked: kept in the settings, and the next start tells only the status bar.
        QCOMPARE(f->saved()["settings"]["show_wayland_notice"], Json(false));
        // A copy that outlives the first fixture, which the assignment below deletes.
        Json kept = f->saved()["settings"];
        f = std::make_unique<WindowFixture>(QList<Macro>{WindowFixture::macro("A", {})},
                                            QList<ScheduleJob>{}, kept);
        f->answer_boxes(QMessageBox::Ok);
        QVERIFY(boxes_at_start().isEmpty());
        QVERIFY(f->status().startsWith(QStringLiteral("Сеанс Wayland: ")));
    }

    // Left unticked, the box comes again at the next start.
    void shown_again_unless_ticked() {
        qputenv("XDG_SESSION_TYPE", "wayland");
        WindowFixture f;
        f.answer_boxes(QMessageBox::Ok);
        QCOMPARE(boxes_at_start().size(), 1);
        // An unticked box writes nothing: the key is missing from the file, not stored as true.
        QVERIFY(!f.saved()["settings"].contains("show_wayland_notice"));
    }
};

QTEST_MAIN(TestWayland)
#include "test_wayland.moc"
