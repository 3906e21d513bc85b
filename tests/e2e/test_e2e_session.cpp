// The real program ended by the system in the middle of a recording, each time on an X server of
// its own: a signal (as at shutdown), the X server going away (as at logout), and kill -9 some
// time into the recording. What was recorded is in state.json afterwards, and the program ends
// without a crash.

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

// A bare Xvfb; the display number is chosen by the server itself.
class XServer {
public:
    bool start() {
        _process.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
        if (!_process.waitForStarted(5000)) return false;
        wait_until([&] { return _process.canReadLine(); }, 5000);
        const QString number = QString::fromLatin1(_process.readLine()).trimmed();
        if (number.isEmpty()) return false;
        _display = QStringLiteral(":") + number;
        return true;
    }
    void kill() {
        _process.kill();
        _process.waitForFinished(5000);
    }
    ~XServer() { kill(); }
    QString display() const { return _display; }

private:
    QProcess _process;
    QString _display;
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
        _env = QProcessEnvironment::systemEnvironment();
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA", "DOVOZUVA_VUVUVUVE"})
            _env.remove(var);
        _env.insert("HOME", _home.path());
        _env.insert("QT_QPA_PLATFORM", "xcb");
    }

    void recording_outlives_the_end_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("tries");
        QTest::newRow("SIGTERM") << "sigterm" << 5;
        QTest::newRow("X server gone") << "x-server" << 10;
        QTest::newRow("kill -9 after 12 s") << "kill-9" << 1;
    }

    void recording_outlives_the_end() {
        QFETCH(QString, ending);
        QFETCH(int, tries);
        for (int i = 1; i <= tries; ++i) {
            XServer x;
            QVERIFY(x.start());
            const std::unique_ptr<QProcess> program = start_recording(x.display());
            QVERIFY2(program, "F9 did not start a recording");
            QElapsedTimer recording;
            recording.start();
            xdotool({"type", "--delay", "80", kTyped.join("")});
            QTest::qWait(500);
            if (ending == "sigterm") {
                program->terminate();
            } else if (ending == "x-server") {
                x.kill();
            } else {
                QTest::qWait(12000 - int(recording.elapsed()));
                program->kill();
            }
            QVERIFY2(program->waitForFinished(15000), "the program did not end");
            const QStringList keys = recorded_keys();
            qInfo("%s, try %d: %s, exit code %d, %d of %d typed keys saved", qPrintable(ending), i,
                  program->exitStatus() == QProcess::NormalExit ? "ended" : "crashed",
                  program->exitCode(), int(keys.size()), int(kTyped.size()));
            QCOMPARE(keys, kTyped);
            if (ending == "kill-9") continue;
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
            if (ending == "sigterm") QCOMPARE(program->exitCode(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(SessionEndToEnd)
#include "test_e2e_session.moc"
