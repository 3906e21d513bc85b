// The command line's own runs, without the window, as a user starts them from a terminal: the
// stop and pause hotkeys act on them, a signal stops them without leaving keys or buttons held,
// and Qt's -display option sends them (and the window) to the display it names.

#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "desktop.h"
#include "x_held.h"

using namespace desktop;

namespace {

QJsonObject step(const QString& type, const QJsonObject& params, int delay_ms) {
    return {{"id", ""},        {"type", type},  {"delay_ms", delay_ms},
            {"enabled", true}, {"comment", ""}, {"params", params}};
}

QJsonObject key(const QString& type, const QString& name, int delay_ms) {
    return step(type, {{"key", name}}, delay_ms);
}

QJsonObject macro(const QString& id, const QString& name, const QJsonArray& steps) {
    return {{"id", id}, {"name", name}, {"created_at", ""}, {"updated_at", ""}, {"steps", steps}};
}

}  // namespace

class AloneEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    QProcessEnvironment _env;
    QProcess _target;
    QString _target_log;
    QString _target_window;

    QString state_path() const { return _home.filePath(".local/share/Vadezaru/data/state.json"); }

    // Keys typed into the other window so far.
    QStringList typed() const {
        QFile f(_target_log);
        QStringList keys;
        if (!f.open(QIODevice::ReadOnly)) return keys;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
            const QStringList parts = line.split(' ');
            if (parts.size() == 4 && parts[0] == "key" && parts[2] != "-") keys << parts[2];
        }
        return keys;
    }

    static QStringList held() {
        QStringList down;
        for (const std::string& what : x_held()) down << QString::fromStdString(what);
        return down;
    }

    // The program, with `arguments`, on the display of `env`.
    std::unique_ptr<QProcess> start(const QStringList& arguments,
                                    const QProcessEnvironment& env) const {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->start(VZ_PROGRAM, arguments);
        program->waitForStarted();
        return program;
    }

    void focus_target() {
        xdotool({"windowactivate", "--sync", _target_window});
        QTest::qWait(200);
    }

private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display for the end-to-end run");
        QVERIFY(_home.isValid());
        _env = desktop::program_environment(_home.path());

        // A run paused while it holds a key leaves that key to the server's auto-repeat, which
        // would type on into the other window.
        run("xset", {"r", "off"});
        _target_log = _home.filePath("target.log");
        _target.start(VZ_TARGET, {_target_log, "vz-alone-target"});
        QVERIFY(wait_until([&] { return QFile(_target_log).size() > 0; }, 5000));
        _target_window = wait_window(0, "vz-alone-target");
        QVERIFY(!_target_window.isEmpty());

        // «Долгий» types 300 «a» over 15 s; «Держит» holds Shift, «a» and the left button, then
        // waits.
        QJsonArray typing;
        for (int i = 0; i < 300; ++i) {
            typing.append(key("key_press", "a", 50));
            typing.append(key("key_release", "a", 0));
        }
        const QPoint inside = window_origin(_target_window) + QPoint(100, 100);
        const QJsonArray holding{
            key("key_press", "Key.shift", 0), key("key_press", "a", 10),
            step("mouse_press", {{"x", inside.x()}, {"y", inside.y()}, {"button", "left"}}, 10),
            key("key_press", "b", 60000)};
        QJsonObject settings{{"release_held_after_stop", true}};
        const QJsonObject doc{
            {"settings", settings},
            {"macros", QJsonArray{macro("5c0e0000000000000000000000000011", "Долгий", typing),
                                  macro("5c0e0000000000000000000000000012", "Держит", holding)}},
            {"jobs", QJsonArray{}}};
        QDir().mkpath(QFileInfo(state_path()).path());
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(doc).toJson());
    }

    void cleanupTestCase() {
        _target.kill();
        _target.waitForFinished(3000);
    }

    // F8 pauses a run without the window and resumes it, F10 stops it: code 1, the reason said.
    void hotkeys_act_on_a_run_alone() {
        focus_target();
        const qsizetype before = typed().size();
        const auto program = start({"--play", "Долгий"}, _env);
        QVERIFY2(wait_until([&] { return typed().size() >= before + 3; }, 10000),
                 "the run typed nothing into the other window");
        press_and_settle("F8");
        // The other window may take its keys late on a busy machine: paused is when none has
        // come for a second.
        qsizetype at_pause = 0;
        QVERIFY2(wait_until(
                     [&] {
                         at_pause = typed().size();
                         QTest::qWait(1000);
                         return typed().size() == at_pause;
                     },
                     8000),
                 "F8 did not pause a run without the window");
        press_and_settle("F8");
        QVERIFY2(wait_until([&] { return typed().size() >= at_pause + 5; }, 5000),
                 "the second F8 did not resume the run");
        press_and_settle("F10");
        QVERIFY2(program->state() == QProcess::NotRunning || program->waitForFinished(5000),
                 "F10 did not stop a run without the window");
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program->readAllStandardError()),
                 QStringLiteral("Остановлено пользователем\n"));
        QVERIFY(typed().size() < before + 300);
    }

    void signal_stops_a_run_alone_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }

    // A signal in the middle of a run that holds Shift, a key and a button: the run stops as F10
    // would, and the X server holds nothing afterwards.
    void signal_stops_a_run_alone() {
        QFETCH(int, sig);
        QFETCH(QString, name);
        QVERIFY2(held().isEmpty(), qPrintable(held().join(", ")));
        const auto program = start({"--play", "Держит"}, _env);
        QVERIFY2(
            wait_until([&] { return held().size() == 3; }, 10000),
            qPrintable("the run did not hold Shift, «a» and the button: " + held().join(", ")));
        ::kill(pid_t(program->processId()), sig);
        QVERIFY(program->waitForFinished(5000));
        const QStringList left = held();
        if (!left.isEmpty()) xdotool({"keyup", "shift", "a", "mouseup", "1"});
        QVERIFY2(program->exitStatus() == QProcess::NormalExit,
                 qPrintable(name + " ended the run at once"));
        QCOMPARE(program->exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program->readAllStandardError()),
                 QStringLiteral("Воспроизведение остановлено: сигнал %1.\n").arg(name));
        QVERIFY2(left.isEmpty(), qPrintable("still held after " + name + ": " + left.join(", ")));
    }

    // With $DISPLAY naming another X server, -display sends commands and the window, with its
    // hotkeys, recording and playback, to the display it names.
    void display_option_names_the_display() {
        XServer elsewhere;
        QVERIFY(elsewhere.start());
        QProcessEnvironment env = _env;
        env.insert("DISPLAY", elsewhere.display());
        const QString here = qEnvironmentVariable("DISPLAY");

        const auto list = start({"-display", here, "--list"}, env);
        QVERIFY(list->waitForFinished(10000));
        QVERIFY2(list->exitCode() == 0, list->readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(list->readAllStandardOutput()),
                 QStringLiteral("Долгий\nДержит\n"));

        // The window on this display: F9 here records what is typed here, F10 stops.
        const auto window = start({"-display", here}, env);
        QVERIFY2(!wait_window(window->processId(), "автоматизация действий", 15000).isEmpty(),
                 "the window did not open on the display that -display names");
        const auto macros = [&] {
            QFile f(state_path());
            return f.open(QIODevice::ReadOnly)
                       ? QJsonDocument::fromJson(f.readAll())["macros"].toArray()
                       : QJsonArray();
        };
        QVERIFY(wait_until(
            [&] {
                xdotool({"key", "F9"});
                return wait_until([&] { return macros().size() == 3; }, 1000);
            },
            10000));
        focus_target();
        const qsizetype before = typed().size();
        xdotool({"type", "--delay", "80", "xyz"});
        QTest::qWait(300);
        xdotool({"key", "F10"});
        QStringList recorded;
        QVERIFY2(wait_until(
                     [&] {
                         recorded.clear();
                         for (const QJsonValue& v : macros().first()["steps"].toArray())
                             if (v["type"] == "key_press")
                                 recorded << v["params"]["key"].toString();
                         return recorded.size() >= 3;
                     },
                     5000),
                 "F9 on the display that -display names recorded nothing");
        QCOMPARE(recorded, (QStringList{"x", "y", "z"}));
        window->terminate();
        QVERIFY(window->waitForFinished(10000));

        // The recording, played alone on this display.
        const QString name = macros().first()["name"].toString();
        const auto play = start({"-display", here, "--play", name}, env);
        QVERIFY(play->waitForFinished(10000));
        QVERIFY2(play->exitCode() == 0, play->readAllStandardError().constData());
        QVERIFY2(wait_until([&] { return typed().size() >= before + 6; }, 3000),
                 "--play with -display typed nothing here");
        QCOMPARE(typed().mid(before + 3, 3), (QStringList{"x", "y", "z"}));
    }

private:
    void press_and_settle(const QString& name) {
        xdotool({"key", name});
        QTest::qWait(150);
    }
};

QTEST_GUILESS_MAIN(AloneEndToEnd)
#include "test_e2e_alone.moc"
