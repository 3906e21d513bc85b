// The recorder over the real X11 listeners: input sent by xdotool, a peer client, is recorded as
// the expected steps.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>

#include "core/clock.h"
#include "core/recorder.h"
#include "platform/input.h"

// Xlib last: its macros break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Type and params, in their order; delays are real time here.
QString describe(const Step& s) {
    return step_type_text(s.type) + ' ' + QString::fromStdString(s.params.dump());
}

}  // namespace

class TestRecorderX11 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Without a client of its own the display has none between the backend's connections,
        // and the server starts afresh each time its last client leaves. This one selects no
        // input, so no client receives it.
        keeper = XOpenDisplay(nullptr);
        QVERIFY(keeper);
        backend = platform::create_input_backend();
        QVERIFY2(backend->unavailable_reason().empty(), backend->unavailable_reason().c_str());
    }

    void xdotool_input_becomes_steps() {
        QList<Macro> macros{Macro{}};
        Recorder recorder(*backend, system_clock(), [&](const Id& id) -> Macro* {
            for (Macro& m : macros)
                if (m.id == id) return &m;
            return nullptr;
        });
        recorder.set_include_mouse_move(false);
        QVERIFY2(recorder.start_new(macros.first()), qPrintable(recorder.last_error()));
        QElapsedTimer elapsed;
        elapsed.start();

        QStringList expected;
        // Each command's steps are awaited before the next command, so that the steps of the
        // mouse and of the keyboard listener cannot overtake each other.
        const auto run = [&](const QStringList& args, const QStringList& steps) {
            QCOMPARE(QProcess::execute("xdotool", args), 0);
            expected << steps;
            QTRY_COMPARE_WITH_TIMEOUT(macros.first().steps.size(), expected.size(), 10000);
        };
        run({"type", "--delay", "40", "a5"},
            {R"(key_press {"key":"a"})", R"(key_release {"key":"a"})", R"(key_press {"key":"5"})",
             R"(key_release {"key":"5"})"});
        run({"keydown", "shift", "key", "b", "keyup", "shift"},
            {R"(key_press {"key":"Key.shift"})", R"(key_press {"key":"B"})",
             R"(key_release {"key":"B"})", R"(key_release {"key":"Key.shift"})"});
        run({"key", "F9", "Return"},  // F9 is ignored
            {R"(key_press {"key":"Key.enter"})", R"(key_release {"key":"Key.enter"})"});
        run({"mousemove", "300", "200", "click", "1"},
            {R"(mouse_press {"x":300,"y":200,"button":"left"})",
             R"(mouse_release {"x":300,"y":200,"button":"left"})"});
        // xdotool sleeps 150 ms after each press and each release here. No client on the display
        // receives the input, so the server hands the recorded events over late and in bunches;
        // the delays still follow the events' own times.
        run({"key", "--delay", "300", "c", "d"},
            {R"(key_press {"key":"c"})", R"(key_release {"key":"c"})", R"(key_press {"key":"d"})",
             R"(key_release {"key":"d"})"});
        const qsizetype paced = expected.size() - 3;
        run({"mousemove", "40", "50", "click", "5"},
            {R"(mouse_scroll {"x":40,"y":50,"dx":0,"dy":-1})"});
        recorder.stop();

        QStringList got;
        qint64 total_ms = 0;
        for (const Step& s : macros.first().steps) {
            got << describe(s);
            total_ms += s.delay_ms;
        }
        QCOMPARE(got, expected);
        for (qsizetype i = paced; i < paced + 3; ++i) {
            const qint64 delay = macros.first().steps[i].delay_ms;
            QVERIFY2(delay >= 149 && delay < 1000, qPrintable(QString::number(delay)));
        }
        // The delays are measured: some time passed, and no more than really did.
        QVERIFY(total_ms > 0);
        QVERIFY(total_ms <= elapsed.elapsed());
    }

    // Focus moved with xdotool between two windows while keys are typed: each key press after
    // a move names its window, the others name none. Needs a window manager that keeps
    // _NET_ACTIVE_WINDOW; the test brings one of its own.
    void key_steps_note_the_focused_window() {
        QProcess wm;
        wm.start("icewm", {});
        QVERIFY(wm.waitForStarted());
        const auto cleanup = qScopeGuard([&] {
            wm.kill();
            wm.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            has_property(DefaultRootWindow(keeper), "_NET_SUPPORTING_WM_CHECK"), 30000);
        const Window first = open_window("Первое окно", "VzFirst");
        const Window second = open_window("Второе окно", "VzSecond");
        QTRY_VERIFY_WITH_TIMEOUT(
            has_property(first, "WM_STATE") && has_property(second, "WM_STATE"), 10000);

        QList<Macro> macros{Macro{}};
        Recorder recorder(*backend, system_clock(), [&](const Id& id) -> Macro* {
            for (Macro& m : macros)
                if (m.id == id) return &m;
            return nullptr;
        });
        QVERIFY2(recorder.start_new(macros.first()), qPrintable(recorder.last_error()));
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const auto in = [&](const char* title, const char* window_class) {
            return QStringLiteral(R"(,"window":{"program":"%1","class":"%2","title":"%3"})")
                .arg(program, window_class, title);
        };
        QStringList expected;
        const auto type = [&](Window window, const QStringList& keys, const QString& noted) {
            QCOMPARE(
                QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window)}),
                0);
            QCOMPARE(QProcess::execute("xdotool", QStringList{"key"} + keys), 0);
            for (const QString& key : keys) {
                expected << QStringLiteral(R"(key_press {"key":"%1"%2})")
                                .arg(key, key == keys.first() ? noted : QString())
                         << QStringLiteral(R"(key_release {"key":"%1"})").arg(key);
            }
            QTRY_COMPARE_WITH_TIMEOUT(macros.first().steps.size(), expected.size(), 10000);
        };
        type(first, {"a", "b"}, in("Первое окно", "VzFirst"));
        type(second, {"c", "d"}, in("Второе окно", "VzSecond"));
        type(first, {"e"}, in("Первое окно", "VzFirst"));
        type(first, {"f"}, {});  // activated again, but the focus never left it
        recorder.stop();

        QStringList got;
        for (const Step& s : macros.first().steps) got << describe(s);
        QCOMPARE(got, expected);
        XDestroyWindow(keeper, first);
        XDestroyWindow(keeper, second);
        XSync(keeper, False);
    }

    void cleanupTestCase() {
        backend.reset();
        if (keeper) XCloseDisplay(keeper);
    }

private:
    bool has_property(Window w, const char* name) {
        int count = 0;
        Atom* atoms = XListProperties(keeper, w, &count);
        const Atom wanted = XInternAtom(keeper, name, False);
        const bool found = atoms && std::find(atoms, atoms + count, wanted) != atoms + count;
        if (atoms) XFree(atoms);
        return found;
    }

    // A top-level window of this process with a title and a class, mapped.
    Window open_window(const QString& title, const char* window_class) {
        const Window w =
            XCreateSimpleWindow(keeper, DefaultRootWindow(keeper), 100, 100, 300, 200, 0, 0, 0);
        const QByteArray utf8 = title.toUtf8();
        XChangeProperty(keeper, w, XInternAtom(keeper, "_NET_WM_NAME", False),
                        XInternAtom(keeper, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.constData()),
                        static_cast<int>(utf8.size()));
        const long pid = QCoreApplication::applicationPid();
        XChangeProperty(keeper, w, XInternAtom(keeper, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        QByteArray name("vz"), klass(window_class);
        XClassHint hint{name.data(), klass.data()};
        XSetClassHint(keeper, w, &hint);
        XMapWindow(keeper, w);
        XSync(keeper, False);
        return w;
    }

    Display* keeper = nullptr;
    std::unique_ptr<platform::InputBackend> backend;
};

QTEST_GUILESS_MAIN(TestRecorderX11)
#include "test_recorder_x11.moc"
