// Driving a real program on an X display the way a user does: xdotool finds its windows, moves
// the pointer, clicks and presses keys. Shared by the tests that start the program itself.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>
#include <functional>

namespace desktop {

inline QString run(const QString& program, const QStringList& args, int* exit_code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    if (exit_code) *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList& args) {
    return run("xdotool", args);
}

inline bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QTest::qWait(50);
    }
    return true;
}

inline QPoint window_origin(const QString& window) {
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    const auto m = QRegularExpression("X=(-?\\d+)\\s+Y=(-?\\d+)").match(geometry);
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint();
}

inline QSize window_size(const QString& window) {
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    const auto m = QRegularExpression("WIDTH=(\\d+)\\s+HEIGHT=(\\d+)").match(geometry);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// The first window of the process whose name matches, or nothing; pid 0: of any process (a
// program under Wine is not the process that owns its windows).
inline QString find_window(qint64 pid, const QString& name, bool visible_only = true) {
    QStringList args{"search", "--all"};
    if (visible_only) args << "--onlyvisible";
    if (pid) args << "--pid" << QString::number(pid);
    args << "--name" << name;
    return xdotool(args).split('\n').value(0);
}

// A window of the process whose name matches, once it is on screen.
inline QString wait_window(qint64 pid, const QString& name, int timeout_ms = 5000) {
    QString id;
    wait_until(
        [&] {
            id = find_window(pid, name);
            return !id.isEmpty();
        },
        timeout_ms);
    return id;
}

inline void click_at(QPoint p, int button = 1) {
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    xdotool({"click", QString::number(button)});
    QTest::qWait(200);
}

// Answers a box or dialog of the process with Return.
inline bool confirm(qint64 pid, const QString& name) {
    const QString id = wait_window(pid, name);
    if (id.isEmpty()) return false;
    xdotool({"windowactivate", "--sync", id});
    xdotool({"key", "Return"});
    return wait_until([&] { return wait_window(pid, name, 0).isEmpty(); }, 5000);
}

// The notification-area icon: the process's small window in icewm's tray.
inline QPoint tray_icon(qint64 pid) {
    for (const QString& w :
         xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).split('\n')) {
        if (w.isEmpty()) continue;
        const QSize size = window_size(w);
        if (size.isValid() && size.width() <= 64)
            return window_origin(w) + QPoint(size.width() / 2, size.height() / 2);
    }
    return {};
}

// «Выход», the last item of the icon's menu.
inline void exit_from_tray(qint64 pid) {
    click_at(tray_icon(pid), 3);
    QTest::qWait(500);
    xdotool({"key", "Up"});
    xdotool({"key", "Return"});
}

// Where the main window's controls are, from the layout probe: a window of the same class built
// alike on the same display, with HOME pointing to a folder of its own.
inline QMap<QString, QPoint> control_layout(const QString& probe, QProcessEnvironment env,
                                            const QString& probe_home) {
    QProcess p;
    env.insert("HOME", probe_home);
    p.setProcessEnvironment(env);
    p.start(probe, {});
    p.waitForFinished(20000);
    QMap<QString, QPoint> layout;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const QStringList parts = line.split(' ');
        if (parts.size() == 3) layout[parts[0]] = QPoint(parts[1].toInt(), parts[2].toInt());
    }
    return layout;
}

// The state file as an object; empty while there is none.
inline QJsonObject read_state(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject();
}

// The key presses of a macro entry, in order, each with its time from the macro's start (ms).
inline QList<QPair<QString, qint64>> recorded_presses(const QJsonObject& macro) {
    QList<QPair<QString, qint64>> out;
    qint64 at = 0;
    for (const QJsonValue& v : macro["steps"].toArray()) {
        const QJsonObject s = v.toObject();
        at += s["delay_ms"].toInteger();
        if (s["type"].toString() == "key_press")
            out.append({s["params"].toObject()["key"].toString(), at});
    }
    return out;
}

// The environment of the program under test: its data under `home`, on X11.
inline QProcessEnvironment program_environment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA", "DOVOZUVA_VUVUVUVE"})
        env.remove(var);
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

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
    // SIGTERM, as at the end of a session.
    void terminate() {
        _process.terminate();
        _process.waitForFinished(5000);
    }
    ~XServer() { kill(); }
    QString display() const { return _display; }

private:
    QProcess _process;
    QString _display;
};

}  // namespace desktop
