// The Windows program as a Windows user meets it, under Wine on an X display with icewm: the
// installer that CPack built installs it silently into a fresh Wine prefix, and the installed
// program is started and driven with xdotool (hotkeys, typing, clicks into a small Windows
// program of the test that logs what it receives), then uninstalled. Scenarios run in order and
// build on each other.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "e2e/desktop.h"

using namespace desktop;

namespace {

const QString kWindowName = QStringLiteral("автоматизация действий");
const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// What the target program logged: one entry a line, see wine_target.cpp.
struct Event {
    QString kind;
    qint64 us;
    QString arg;
};

QJsonObject step(const QString& type, const QJsonObject& params, int delay) {
    return {{"id", ""},        {"type", type},  {"delay_ms", delay},
            {"enabled", true}, {"comment", ""}, {"params", params}};
}

}  // namespace

class WineEndToEnd : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QProcessEnvironment _env;
    QString _user;   // the Wine user's name
    QString _local;  // %LOCALAPPDATA% of the Wine user, as a Linux path
    QString _install_dir;
    QString _installer;
    QString _app_code;  // where the running program's exit code appears when it ends
    int _starts = 0;
    QProcess* _target = nullptr;
    QString _target_log;
    QString _target_window;
    int _target_mark = 0;
    QMap<QString, QPoint> _layout;
    QString _shots;

    QString state_path() const { return _local + "/Vadezaru/data/state.json"; }

    QByteArray state_bytes() const {
        QFile f(state_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject state() const { return read_state(state_path()); }
    QJsonObject first_macro() const { return state()["macros"].toArray().first().toObject(); }

    // A program under Wine; its output is read only when `capture` (with a pipe on its output,
    // QProcess does not see a Windows program end).
    // Starts a Windows program from a shell that writes its exit code into a file when it ends
    // (QProcess does not see a program under Wine end); that file's path. Its standard output and
    // error go to that path with .out and .err.
    QString start_wine_logged(const QStringList& args) {
        const QString code = _dir.path() + QStringLiteral("/exit-%1").arg(++_starts);
        QProcess p;
        p.setProcessEnvironment(_env);
        p.setProgram("bash");
        p.setArguments(
            QStringList{"-c", QStringLiteral("wine \"$@\" >%1.out 2>%1.err; echo $? >%1").arg(code),
                        "bash"} +
            args);
        p.startDetached();
        return code;
    }

    // A command of the installed program, run to its end: its exit code, and what it wrote.
    int app_command(const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
        const QString code = start_wine_logged(QStringList{_install_dir + "/vadezaru.exe"} + args);
        const int result = exit_code(code, 30000);
        for (const auto& [text, suffix] : {std::pair{out, ".out"}, std::pair{err, ".err"}}) {
            QFile f(code + suffix);
            if (text && f.open(QIODevice::ReadOnly))
                *text = QString::fromUtf8(f.readAll()).remove(u'\r');
        }
        return result;
    }

    // The exit code written there, once the program has ended; -1 if it runs on.
    static int exit_code(const QString& code_file, int timeout_ms) {
        QFile f(code_file);
        wait_until([&] { return f.exists() && f.size() > 0; }, timeout_ms);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
    }
    static bool running(const QString& code_file) { return !QFile::exists(code_file); }

    QProcess* start_wine(const QStringList& args, bool capture = false) {
        auto* p = new QProcess(this);
        p->setProcessEnvironment(_env);
        p->setProcessChannelMode(capture ? QProcess::ForwardedErrorChannel
                                         : QProcess::ForwardedChannels);
        p->start(QStringLiteral("wine"), args);
        p->waitForStarted();
        return p;
    }

    // Runs a Windows program to its end; its exit code, and its output in `out`.
    int wine(const QStringList& args, QString* out = nullptr, int timeout_ms = 60000) {
        QProcess* p = start_wine(args, out != nullptr);
        p->waitForFinished(timeout_ms);
        if (out) *out = QString::fromUtf8(p->readAllStandardOutput());
        const int code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        delete p;
        return code;
    }

    QString run_value() {
        QString out;
        wine({"reg", "query", kRunKey, "/v", "Vadezaru"}, &out);
        const auto m = QRegularExpression(QStringLiteral("Vadezaru\\s+REG_SZ\\s+(.*)")).match(out);
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }

    // A window on screen whose title matches (Wine's windows are X windows of their own).
    static QString find_window(const QString& name) { return desktop::find_window(0, name); }
    QString main_window() const { return find_window(kWindowName); }
    bool main_window_visible() const { return !main_window().isEmpty(); }

    static QString wait_window(const QString& name, int timeout_ms = 10000) {
        return desktop::wait_window(0, name, timeout_ms);
    }

    void start_app() {
        _app_code = start_wine_logged({_install_dir + "/vadezaru.exe"});
        QVERIFY2(!wait_window(kWindowName, 30000).isEmpty(),
                 "the installed program was started, but its window never appeared");
        QTest::qWait(1000);
    }

    QList<Event> target_events_since_mark() const {
        QFile f(_target_log);
        QList<Event> out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        for (int i = _target_mark; i < lines.size(); ++i) {
            const QStringList parts = lines[i].split(' ');
            if (parts.size() < 3) continue;
            // The hotkeys (F7 to F10) reach the focused window too.
            if ((parts[0] == "down" || parts[0] == "up") && parts[2].toInt(nullptr, 16) >= 0x76 &&
                parts[2].toInt(nullptr, 16) <= 0x79)
                continue;
            out.append({parts[0], parts[1].toLongLong(), parts.mid(2).join(' ')});
        }
        return out;
    }
    QList<Event> target_chars_since_mark() const {
        QList<Event> out;
        for (const Event& e : target_events_since_mark())
            if (e.kind == "char") out.append(e);
        return out;
    }
    void mark_target() {
        QFile f(_target_log);
        _target_mark = f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    }

    // Gives a window the focus with a click on its title bar, as a user does: icewm gives none
    // to a new Wine window by itself, and xdotool's windowactivate does not reach it.
    static void activate(const QString& window) {
        const QPoint title = window_origin(window) + QPoint(window_size(window).width() / 2, -10);
        wait_until(
            [&] {
                xdotool({"mousemove", QString::number(title.x()), QString::number(title.y())});
                xdotool({"click", "1"});
                QTest::qWait(400);
                return xdotool({"getactivewindow"}) == window;
            },
            5000);
        QTest::qWait(200);
    }

    // The Windows program the user works in, started at first use: it stays on top.
    void start_target() {
        if (_target) return;
        _target_log = _dir.path() + "/target.log";
        _target = start_wine({QStringLiteral(VZ_MINGW_BUILD) + "/wine_target.exe",
                              "Z:" + _target_log, "vz-wine-target"});
        _target_window = wait_window("vz-wine-target", 30000);
        QVERIFY(!_target_window.isEmpty());
    }

    void key(const QString& k) {
        xdotool({"key", k});
        QTest::qWait(200);
    }

    void click_at(QPoint p, int button = 1) {
        // Without --sync, which waits for ever when the pointer is there already.
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(100);
        xdotool({"click", QString::number(button)});
        QTest::qWait(400);
    }

    // Where the controls of the main window are: from a window of the same class, built at the
    // same size under the same Wine, style and fonts.
    QPoint control(const QString& name) {
        if (_layout.isEmpty()) {
            QString out;
            wine({QStringLiteral(VZ_MINGW_BUILD) + "/wine_layout.exe"}, &out);
            if (out.isEmpty()) qWarning("the layout probe printed nothing");
            for (const QString& line : out.split('\n')) {
                const QStringList parts = line.trimmed().split(' ');
                if (parts.size() == 3)
                    _layout[parts[0]] = QPoint(parts[1].toInt(), parts[2].toInt());
            }
        }
        [&] { QVERIFY2(_layout.contains(name), qPrintable("no place known for " + name)); }();
        return window_origin(main_window()) + _layout.value(name);
    }

    // The program's icon in icewm's notification area, where Wine docks it.
    static QPoint tray_icon() {
        const QString w = find_window(QStringLiteral("^YXTrayEmbedder$"));
        if (w.isEmpty()) return {};
        const QSize s = window_size(w);
        return window_origin(w) + QPoint(s.width() / 2, s.height() / 2);
    }

    QImage grab(const QString& window, const QString& name) {
        const QString file = _shots + "/" + name + ".png";
        QProcess::execute(QStringLiteral("import"), {"-window", window, file});
        return QImage(file);
    }

    // A window that painted shows more than one colour; one left unpainted is a black (or
    // otherwise flat) rectangle.
    static bool painted(const QImage& image) {
        if (image.isNull()) return false;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
        return colours.size() > 3;
    }

    // Answers a box of the program with Return after checking that it painted.
    void confirm_painted(const QString& name, const QString& shot) {
        const QString box = wait_window(name);
        QVERIFY2(!box.isEmpty(), qPrintable("no box «" + name + "» appeared"));
        QTest::qWait(1000);
        QVERIFY2(painted(grab(box, shot)),
                 qPrintable("the box «" + name + "» is an unpainted rectangle"));
        activate(box);
        key("Return");
        QVERIFY(wait_until([&] { return find_window(name).isEmpty(); }, 5000));
    }

    void exit_from_tray() {
        const QPoint icon = tray_icon();
        QVERIFY2(!icon.isNull(), "there is no icon in the notification area");
        // A menu opened while Wine was busy may miss the keys: the user opens it again.
        int code = -1;
        for (int attempt = 0; attempt < 3 && running(_app_code); ++attempt) {
            click_at(icon, 3);
            QTest::qWait(1000);
            key("Up");
            key("Return");
            code = exit_code(_app_code, 10000);
            if (running(_app_code)) key("Escape");
        }
        QVERIFY2(!running(_app_code), "«Выход» in the icon's menu did not end the program");
        QCOMPARE(code, 0);
    }

private slots:
    void initTestCase() {
        QDir build(QStringLiteral(VZ_MINGW_BUILD));
        const QStringList found = build.entryList({"vadezaru-*-windows-x64.exe"}, QDir::Files);
        if (found.isEmpty() || !build.exists("wine_target.exe"))
            QSKIP("no Windows build in " VZ_MINGW_BUILD
                  " (scripts/build-win.sh makes it; "
                  "scripts/test.sh runs it before the tests)");
        _installer = build.filePath(found.first());
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(_dir.isValid());
        _shots = build.filePath("wine-shots");
        QDir().mkpath(_shots);

        _env = QProcessEnvironment::systemEnvironment();
        _env.insert("WINEPREFIX", _dir.path() + "/prefix");
        _env.insert("WINEARCH", "win64");
        // No Mono or Gecko: their installers would wait for a click.
        _env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        for (const char* var : {"DOVOZUVA_VUVUVUVE", "QT_QPA_PLATFORM"}) _env.remove(var);
        QProcess boot;
        boot.setProcessEnvironment(_env);
        boot.start("wineboot", {"--init"});
        QVERIFY(boot.waitForFinished(120000));
        QCOMPARE(wine({"winecfg", "-v", "win10"}), 0);
        const QString drive_c = _dir.path() + "/prefix/drive_c";
        // Wine names the Windows user after the Linux one.
        _user = QDir(drive_c + "/users")
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression("^(?!Public$)"))
                    .value(0);
        const QString user = _user;
        _local = drive_c + "/users/" + user + "/AppData/Local";
        QVERIFY(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            drive_c + "/windows/Fonts/DejaVuSans.ttf"));

        QCOMPARE(wine({_installer, "/S"}, nullptr, 120000), 0);
        _install_dir = _local + "/Programs/Vadezaru";
        QVERIFY2(QFile::exists(_install_dir + "/vadezaru.exe"),
                 "the silent install put no vadezaru.exe into %LOCALAPPDATA%\\Programs\\Vadezaru");
        QVERIFY2(
            QFile::exists(drive_c + "/users/" + user +
                          "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vadezaru.lnk"),
            "the installer made no Start menu entry");
        QString out;
        wine({"reg", "query",
              "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vadezaru", "/v",
              "UninstallString"},
             &out);
        QVERIFY2(out.contains("Uninstall.exe"), "no uninstaller is registered for the user");
    }

    void cleanupTestCase() {
        if (_target && _target->state() != QProcess::NotRunning) {
            _target->kill();
            _target->waitForFinished(5000);
        }
        QProcess kill;
        kill.setProcessEnvironment(_env);
        kill.start("wineserver", {"-k"});
        kill.waitForFinished(10000);
    }

    void first_start_writes_the_example_with_crlf() {
        start_app();
        const QByteArray bytes = state_bytes();
        QVERIFY2(!bytes.isEmpty(),
                 "the first start left no state.json in %LOCALAPPDATA%\\Vadezaru\\data");
        QVERIFY2(bytes.contains("\r\n") && bytes.count("\n") == bytes.count("\r\n"),
                 "state.json does not end its lines with CR LF");
        QCOMPARE(first_macro()["name"].toString(), QStringLiteral("Пример: клик + Enter"));
        QVERIFY2(painted(grab(main_window(), "main-window")), "the main window did not paint");
        QVERIFY2(!tray_icon().isNull(), "there is no icon in the notification area");
    }

    void second_start_is_refused() {
        const QString second = start_wine_logged({_install_dir + "/vadezaru.exe"});
        QVERIFY2(!wait_window("уже запущен", 30000).isEmpty(),
                 "a second start showed no box saying that the program already runs");
        confirm_painted("уже запущен", "second-instance");
        const int code = exit_code(second, 20000);
        QVERIFY2(!running(second), "the second instance did not end after its box");
        QCOMPARE(code, 0);
        QVERIFY(running(_app_code));
    }

    // With the program running, commands are done by it: an import that it saves at once (a
    // command alone would wait in vain for the lock that it holds), its list, a run into the
    // target program, and a Russian refusal.
    void commands_go_through_the_running_program() {
        const QString file = _dir.path() + "/typed.json";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(
                    QJsonObject{{"name", "Команда"},
                                {"steps", QJsonArray{step("key_press", {{"key", "q"}}, 300),
                                                     step("key_release", {{"key", "q"}}, 20)}}})
                    .toJson());
        f.close();
        QString out;
        QString err;
        QCOMPARE(app_command({"--import", "Z:" + file}, &out, &err), 0);
        QVERIFY2(state_bytes().contains("Команда"), "the running program did not save the import");
        QCOMPARE(app_command({"--list"}, &out), 0);
        QCOMPARE(out, QStringLiteral("Команда\nПример: клик + Enter\n"));  // imports come first

        start_target();
        activate(_target_window);
        mark_target();
        QCOMPARE(app_command({"--play", "Команда"}), 0);
        const QList<Event> typed = target_chars_since_mark();
        QCOMPARE(typed.size(), 1);
        QCOMPARE(typed.first().arg, QStringLiteral("q"));
        QCOMPARE(app_command({"--play", "Нет такого"}, &out, &err), 2);
        // After the Wine launcher's own words.
        QVERIFY2(err.endsWith(QStringLiteral("\nНет сценария с именем «Нет такого».\n")),
                 qPrintable(err));
        QVERIFY(running(_app_code));
    }

    void screenshots_of_the_window_and_the_job_dialog() {
        activate(main_window());
        click_at(control("tab_scheduler"));
        click_at(control("btn_job_add"));
        const QString dialog = wait_window("Задание");
        QVERIFY2(!dialog.isEmpty(), "«Добавить» on the scheduler tab opened no job dialog");
        QTest::qWait(800);
        QVERIFY2(painted(grab(dialog, "job-dialog")), "the job dialog did not paint");
        activate(dialog);
        key("Escape");
        QVERIFY(wait_until([&] { return find_window("Задание").isEmpty(); }, 5000));
    }

    void close_hides_to_tray_and_exit_saves() {
        QProcess::execute("wmctrl", {"-i", "-c", main_window()});
        QVERIFY2(wait_until([&] { return !main_window_visible(); }, 5000),
                 "closing the window did not hide it");
        QTest::qWait(500);
        QVERIFY2(running(_app_code), "closing the window ended the program");
        click_at(tray_icon());
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 5000),
                 "a click on the notification-area icon did not bring the window back");
        const QDateTime before = QFileInfo(state_path()).lastModified();
        QTest::qWait(1100);
        exit_from_tray();
        QVERIFY2(QFileInfo(state_path()).lastModified() > before,
                 "the program ended without saving state.json");
    }

    // A macro of Latin, Cyrillic and € characters, played with F7 into the target program.
    void play_text_with_hotkey() {
        QJsonObject doc = state();
        QJsonArray macros = doc["macros"].toArray();
        // The first key waits until the window has gone down.
        const QList<QPair<QString, int>> text = {
            {"a", 800}, {"b", 300}, {"п", 300}, {"€", 150}, {"Z", 450}};
        QJsonArray steps;
        for (const auto& [k, delay] : text) {
            steps.append(step("key_press", {{"key", k}}, delay));
            steps.append(step("key_release", {{"key", k}}, 20));
        }
        macros.prepend(QJsonObject{{"id", "7e470000000000000000000000000001"},
                                   {"name", "Текст"},
                                   {"created_at", ""},
                                   {"updated_at", ""},
                                   {"steps", steps}});
        doc["macros"] = macros;
        QFile f(state_path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(doc).toJson());
        f.close();

        start_app();
        start_target();
        activate(_target_window);
        QTest::qWait(500);
        mark_target();
        key("F7");
        QVERIFY2(wait_until([&] { return target_chars_since_mark().size() >= text.size(); }, 15000),
                 "F7 played, but the target program did not receive the text");
        const QList<Event> got = target_chars_since_mark();
        QStringList seen;
        for (const Event& e : got) seen << e.arg;
        QCOMPARE(seen.mid(0, text.size()), (QStringList{"a", "b", "п", "€", "Z"}));
        // Under Wine the first key after the window has gone down reaches the target some 30 ms
        // late (the focus changes hands then), so the pauses are compared from the second on.
        // On a busy two-core machine Wine hands a single key over up to some 60 ms late; the
        // pauses here are 170 ms and more, so 100 ms still tells a kept pause from a lost or
        // doubled one, and bench/wine_playback.sh measures the precision.
        for (int i = 2; i < text.size(); ++i) {
            const qint64 played = (got[i].us - got[i - 1].us) / 1000;
            const qint64 macro = text[i].second + 20;
            QVERIFY2(qAbs(played - macro) <= 100,
                     qPrintable(QString("a pause of %1 ms in the macro reached the target as %2 ms")
                                    .arg(macro)
                                    .arg(played)));
        }
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 5000),
                 "after playback the window did not come back");
    }

    void record_typing_and_clicks_with_hotkeys() {
        const int before = state()["macros"].toArray().size();
        activate(_target_window);
        QTest::qWait(500);
        key("F9");
        QVERIFY2(wait_until([&] { return state()["macros"].toArray().size() == before + 1; }, 8000),
                 "F9 did not put a new macro into state.json");
        QVERIFY2(xdotool({"getactivewindow"}) == _target_window,
                 "the recording's overlay took the focus from the window the user works in");
        mark_target();
        const QPoint click = window_origin(_target_window) + QPoint(120, 90);
        click_at(click);
        for (const QString& k : QStringList{"a", "b", "space", "c"}) {
            xdotool({"key", k});
            QTest::qWait(k == QStringLiteral("b") ? 600 : 250);
        }
        key("F10");
        QVERIFY2(wait_until([&] { return main_window_visible(); }, 8000),
                 "F10 did not end the recording: the window did not come back");
        QVERIFY2(wait_until([&] { return recorded_presses(first_macro()).size() >= 4; }, 5000),
                 "the typed keys are not in the recorded macro");

        const QJsonObject macro = first_macro();
        QVERIFY(macro["name"].toString().startsWith(QStringLiteral("Сценарий ")));
        const auto recorded = recorded_presses(macro);
        QStringList keys;
        for (const auto& p : recorded) keys << p.first;
        QCOMPARE(keys, (QStringList{"a", "b", "Key.space", "c"}));
        bool clicked = false;
        for (const QJsonValue& v : macro["steps"].toArray()) {
            const QJsonObject s = v.toObject();
            if (s["type"] != "mouse_press") continue;
            const QJsonObject p = s["params"].toObject();
            QCOMPARE(p["button"].toString(), QStringLiteral("left"));
            QCOMPARE(QPoint(p["x"].toInt(), p["y"].toInt()), click);
            clicked = true;
        }
        QVERIFY2(clicked, "the click into the target program was not recorded");
        // The pauses recorded are the ones the target program saw.
        QList<Event> downs;
        for (const Event& e : target_events_since_mark())
            if (e.kind == "down") downs.append(e);
        QCOMPARE(downs.size(), 4);
        for (int i = 1; i < 4; ++i) {
            const qint64 seen = (downs[i].us - downs[i - 1].us) / 1000;
            const qint64 got = recorded[i].second - recorded[i - 1].second;
            QVERIFY2(qAbs(seen - got) <= 30,
                     qPrintable(
                         QString("keys %1 ms apart were recorded %2 ms apart").arg(seen).arg(got)));
        }
    }

    // The click just recorded names the target's window and where in its client area it was;
    // with the window moved, the run clicks at the same place in it.
    void recorded_click_follows_its_moved_window() {
        // Where in the client area the clicks reached the target since the mark.
        const auto clicks = [&] {
            QList<QPoint> out;
            for (const Event& e : target_events_since_mark()) {
                const QStringList at = e.arg.split(' ');
                if (e.kind == "click" && at.size() == 4) out.append({at[2].toInt(), at[3].toInt()});
            }
            return out;
        };
        const QList<QPoint> recorded = clicks();
        QCOMPARE(recorded.size(), 1);
        const QJsonObject macro = first_macro();
        QJsonObject press;
        for (const QJsonValue& v : macro["steps"].toArray())
            if (v.toObject()["type"] == "mouse_press") press = v.toObject()["params"].toObject();
        const QJsonObject noted = press["window"].toObject();
        QCOMPARE(noted["program"].toString(), QStringLiteral("wine_target.exe"));
        QCOMPARE(noted["class"].toString(), QStringLiteral("vz_wine_target"));
        QCOMPARE(noted["title"].toString(), QStringLiteral("vz-wine-target"));
        const QPoint offset(noted["x"].toInt(), noted["y"].toInt());
        QCOMPARE(offset, recorded.first());

        const QPoint home = window_origin(_target_window);
        xdotool({"windowmove", "--sync", _target_window, "500", "260"});
        QVERIFY(wait_until([&] { return window_origin(_target_window) != home; }, 5000));
        QTest::qWait(500);
        mark_target();
        QCOMPARE(app_command({"--play", macro["name"].toString()}), 0);
        const QList<QPoint> played = clicks();
        QVERIFY2(!played.isEmpty(), "the moved window received no click");
        const QPoint off = played.last() - offset;
        qInfo("landing after a move under Wine: %+d, %+d px off", off.x(), off.y());
        QCOMPARE(played.last(), offset);
        xdotool({"windowmove", "--sync", _target_window, QString::number(home.x()),
                 QString::number(home.y())});
    }

    void export_and_import_through_the_dialogs() {
        const QJsonObject recorded = first_macro();
        // Both dialogs open in the exports folder; the user types a name.
        const QString file = _local + "/Vadezaru/exports/exported.json";
        activate(main_window());
        click_at(control("btn_export"));
        const QString dialog = wait_window("Экспорт сценария");
        QVERIFY2(!dialog.isEmpty(), "«Экспорт» opened no save dialog");
        QTest::qWait(1000);
        activate(dialog);
        key("End");
        key("shift+Home");
        xdotool({"type", "exported.json"});
        key("Return");
        confirm_painted("^Экспорт$", "export-box");
        if (!QFile::exists(file)) {
            QProcess f;
            f.start("find", {_dir.path(), "-name", "exported*"});
            f.waitForFinished();
            qWarning("exported: %s", f.readAllStandardOutput().constData());
        }
        QVERIFY2(QFile::exists(file), "the export box was shown, but there is no file");

        click_at(control("btn_import"));
        const QString open = wait_window("Импорт сценария");
        QVERIFY2(!open.isEmpty(), "«Импорт» opened no open dialog");
        QTest::qWait(1000);
        activate(open);
        key("End");
        key("shift+Home");
        xdotool({"type", "exported.json"});
        key("Return");
        confirm_painted("^Импорт$", "import-box");
        const QJsonObject imported = first_macro();
        QCOMPARE(imported["name"], recorded["name"]);
        QVERIFY(imported["id"] != recorded["id"]);
        QCOMPARE(imported["steps"].toArray().size(), recorded["steps"].toArray().size());
    }

    void autostart_box_writes_and_removes_the_run_value() {
        activate(main_window());
        click_at(control("tab_settings"));
        QVERIFY2(painted(grab(main_window(), "settings-tab")), "the settings tab did not paint");
        const QString expected = '"' + QStringLiteral("C:\\users\\") + _user +
                                 "\\AppData\\Local\\Programs\\Vadezaru\\vadezaru.exe" + '"';
        for (const bool on : {true, false, true}) {
            click_at(control("chk_autostart"));
            click_at(control("btn_save_settings"));
            confirm_painted("^Настройки$", "saved-box");
            QCOMPARE(run_value().compare(expected, Qt::CaseInsensitive) == 0, on);
        }
    }

    // The session ends while a recording runs (Windows sends WM_QUERYENDSESSION and
    // WM_ENDSESSION to every window, then ends the programs): what was recorded is saved.
    void session_end_saves_the_recording() {
        const int before = state()["macros"].toArray().size();
        activate(_target_window);
        key("F9");
        QVERIFY2(wait_until([&] { return state()["macros"].toArray().size() == before + 1; }, 8000),
                 "F9 did not put a new macro into state.json");
        for (const QString& k : QStringList{"x", "y"}) key(k);
        QTest::qWait(300);
        QCOMPARE(wine({"wineboot", "--end-session"}), 0);
        exit_code(_app_code, 15000);
        QVERIFY2(!running(_app_code), "the program outlived the end of the session");
        QList<QString> keys;
        for (const auto& p : recorded_presses(first_macro())) keys << p.first;
        QCOMPARE(keys, (QList<QString>{"x", "y"}));
    }

    void uninstall_removes_the_program_and_keeps_the_data() {
        QVERIFY(!run_value().isEmpty());
        QCOMPARE(wine({_install_dir + "/Uninstall.exe", "/S"}), 0);
        QVERIFY2(wait_until([&] { return !QFile::exists(_install_dir + "/vadezaru.exe"); }, 30000),
                 "the uninstaller left vadezaru.exe");
        QVERIFY2(wait_until([&] { return !QFileInfo::exists(_install_dir); }, 15000),
                 "the uninstaller left the program's folder");
        QVERIFY2(run_value().isEmpty(), "the uninstaller left the autostart value");
        QVERIFY2(!QFile::exists(_dir.path() + "/prefix/drive_c/users/" + _user +
                                "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/"
                                "Vadezaru.lnk"),
                 "the uninstaller left the Start menu entry");
        QString out;
        wine({"reg", "query",
              "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vadezaru"},
             &out);
        QVERIFY2(!out.contains("UninstallString"), "the uninstaller left its registration");
        QVERIFY2(!state()["macros"].toArray().isEmpty(), "the uninstaller removed the user's data");
    }
};

QTEST_GUILESS_MAIN(WineEndToEnd)
#include "test_wine_e2e.moc"
