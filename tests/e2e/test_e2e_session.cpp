// The real program ended by the system in the middle of a recording, each time on an X server of
// its own with icewm and its notification area, as a desktop has: a signal (as at shutdown), the
// X server going away (killed, or ended with SIGTERM as at logout), and kill -9 some time into the
// recording. What was recorded is in state.json afterwards, and the program ends at once without
// a crash.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "desktop.h"

namespace {

const QStringList kTyped = {"a", "b", "c", "d", "e", "f"};

using desktop::wait_until;

// An X server with icewm, whose notification area the program's icon goes to.
class TrayDesktop {
public:
    bool start() {
        if (!_server.start()) return false;
        // The helpers of desktop.h, and the window manager, work on this display.
        qputenv("DISPLAY", _server.display().toLatin1());
        // Ready once its taskbar offers the notification area: a program started before that
        // shows no icon. icewm has been seen to come up without one after an earlier server of
        // the test ended; a window manager that does not offer it in 10 s is started again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            _window_manager.start(QStringLiteral("icewm"), {});
            if (_window_manager.waitForStarted(5000) &&
                wait_until(
                    [] {
                        return desktop::run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                                   .contains("window") &&
                               desktop::run("xwininfo", {"-root", "-tree"})
                                   .contains(QStringLiteral("\"SystemTray\""));
                    },
                    10000))
                return true;
            _window_manager.kill();
            _window_manager.waitForFinished(5000);
        }
        return false;
    }
    // SIGKILL, as a crash; SIGTERM, as the end of a session.
    void end(bool kill) {
        if (kill)
            _server.kill();
        else
            _server.terminate();
    }
    ~TrayDesktop() {
        _server.kill();
        _window_manager.kill();
        _window_manager.waitForFinished(5000);
    }
    QString display() const { return _server.display(); }

private:
    desktop::XServer _server;
    QProcess _window_manager;
};

}  // namespace

class SessionEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    QProcessEnvironment _env;

    QString state_path() const { return _home.filePath(".local/share/Vadezaru/data/state.json"); }

    QJsonArray macros() const {
        QFile f(state_path());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object()["macros"].toArray();
    }

    QStringList recorded_keys() const {
        QStringList keys;
        for (const QJsonValue& v : macros().first().toObject()["steps"].toArray()) {
            const QJsonObject s = v.toObject();
            if (s["type"].toString() == "key_press") keys << s["params"]["key"].toString();
        }
        return keys;
    }

    void xdotool(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(_env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(15000);
    }

    // The program started afresh on `display`, recording with F9.
    std::unique_ptr<QProcess> start_recording(const QString& display) {
        QDir(_home.path()).removeRecursively();
        QDir().mkpath(_home.path());
        _env.insert("DISPLAY", display);
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(_env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(VZ_PROGRAM, {});
        if (!wait_until([&] { return macros().size() == 1; }, 15000)) return nullptr;
        // The icon is in the notification area: the end must get past it.
        if (!wait_until([&] { return !desktop::tray_icon(program->processId()).isNull(); }, 10000))
            return nullptr;
        // The hotkeys listen a moment after the state is written.
        const bool recording = wait_until(
            [&] {
                xdotool({"key", "F9"});
                return wait_until([&] { return macros().size() == 2; }, 1000);
            },
            10000);
        // The macro is saved just before the listeners start.
        QTest::qWait(500);
        return recording ? std::move(program) : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY(_home.isValid());
        _env = desktop::program_environment(_home.path());
    }

    void recording_outlives_the_end_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("tries");
        QTest::newRow("SIGTERM") << "sigterm" << 5;
        QTest::newRow("X server killed") << "x-server-killed" << 10;
        QTest::newRow("X server ended with SIGTERM") << "x-server-ended" << 10;
        QTest::newRow("kill -9 after 12 s") << "kill-9" << 1;
    }

    void recording_outlives_the_end() {
        QFETCH(QString, ending);
        QFETCH(int, tries);
        for (int i = 1; i <= tries; ++i) {
            TrayDesktop x;
            QVERIFY(x.start());
            const std::unique_ptr<QProcess> program = start_recording(x.display());
            QVERIFY2(program, "F9 did not start a recording");
            QElapsedTimer recording;
            recording.start();
            xdotool({"type", "--delay", "80", kTyped.join("")});
            QTest::qWait(500);
            if (ending == "kill-9") QTest::qWait(12000 - int(recording.elapsed()));
            QElapsedTimer ending_took;
            ending_took.start();
            if (ending == "sigterm")
                program->terminate();
            else if (ending.startsWith("x-server"))
                x.end(ending == "x-server-killed");
            else
                program->kill();
            // Nothing is left to wait for once the display has gone.
            QVERIFY2(program->waitForFinished(ending.startsWith("x-server") ? 5000 : 15000),
                     "the program did not end");
            const QStringList keys = recorded_keys();
            qInfo("%s, try %d: %s after %lld ms, exit code %d, %d of %d typed keys saved",
                  qPrintable(ending), i,
                  program->exitStatus() == QProcess::NormalExit ? "ended" : "crashed",
                  ending_took.elapsed(), program->exitCode(), int(keys.size()), int(kTyped.size()));
            QCOMPARE(keys, kTyped);
            if (ending == "kill-9") continue;
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            if (ending == "sigterm") QCOMPARE(program->exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(SessionEndToEnd)
#include "test_e2e_session.moc"
