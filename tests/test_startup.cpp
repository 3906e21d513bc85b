// The real program on an X display: the first start writes the example state, a second start with
// the same data folder is refused with a message and ends with code 0, whatever its temporary
// folder, while a copy with another data folder runs beside it; a crash does not block the next
// start, and the end of the event loop saves the state.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/format/json_reader.h"
#include "core/storage.h"
#include "full_disk.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// Windows on the display as wmctrl lists them: id, desktop, process id, host, title.
struct Window {
    QString id;
    qint64 pid;
    QString title;
};

QList<Window> windows() {
    QProcess p;
    p.start(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
    p.waitForFinished(5000);
    QList<Window> out;
    static const QRegularExpression line(
        QStringLiteral("^(\\S+)\\s+\\S+\\s+(\\d+)\\s+\\S+\\s?(.*)$"));
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const auto m = line.match(l);
        if (m.hasMatch()) out.append({m.captured(1), m.captured(2).toLongLong(), m.captured(3)});
    }
    return out;
}

// Waits for a window of the process whose title begins with `title`; its id or empty.
QString wait_for_window(const QProcess& process, const QString& title) {
    QString found;
    const bool appeared = QTest::qWaitFor(
        [&] {
            for (const Window& w : windows())
                if (w.pid == process.processId() && w.title.startsWith(title)) found = w.id;
            return !found.isEmpty();
        },
        15000);
    return appeared ? found : QString();
}

bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    QString _state_path;
    QList<QProcess*> _started;

    // The program with `home` as its home folder (the test's own unless told), its data folder
    // set there or, with `default_data_folder`, left to the default one below it.
    QProcess* start(const QString& home = {}, bool default_data_folder = false,
                    const QString& tmpdir = {}, const QStringList& arguments = {}) {
        return launch(environment(home, default_data_folder, tmpdir), arguments);
    }

    QProcess* launch(const QProcessEnvironment& env, const QStringList& arguments) {
        auto* p = new QProcess(this);
        p->setProcessEnvironment(env);
        // A window's messages go to the test's output; a command's are read.
        if (arguments.isEmpty()) p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(VZ_PROGRAM), arguments);
        _started.append(p);
        return p;
    }

    QProcessEnvironment environment(const QString& home = {}, bool default_data_folder = false,
                                    const QString& tmpdir = {}) const {
        const QDir dir(home.isEmpty() ? _home.path() : home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LOCALAPPDATA", "APPDATA", "DOVOZUVA_VUVUVUVE", "XDG_DATA_HOME"})
            env.remove(name);
        env.insert(QStringLiteral("HOME"), dir.path());
        if (!default_data_folder)
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!tmpdir.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tmpdir);
        return env;
    }

    // Runs a command to its end: its exit code, with what it wrote to standard error.
    static std::pair<int, QString> finished(QProcess& p) {
        if (!p.waitForFinished(240000)) return {-1, QStringLiteral("did not end")};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void initTestCase() {
        QVERIFY(_home.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display");
        _state_path = _home.filePath(QStringLiteral("share/Vadezaru/data/state.json"));
    }

    void cleanup() {
        // Only the processes this test started.
        for (QProcess* p : _started) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        _started.clear();
    }

    void first_start_and_second_instance() {
        QProcess* first = start();
        QVERIFY(first->waitForStarted());
        const QString main_window =
            wait_for_window(*first, QStringLiteral("Vadezaru — автоматизация"));
        QVERIFY2(!main_window.isEmpty(), "the main window did not appear");

        const QByteArray written = read_bytes(_state_path);
        AppStorage check(_state_path);
        check.load();
        QCOMPARE(check.macros.size(), 1);
        QCOMPARE(check.macros[0].name, QStringLiteral("Пример: клик + Enter"));
        QCOMPARE(check.macros[0].steps.size(), 3);
        const auto doc = read_json_text(written);
        QVERIFY(doc && doc->is_object());
        QCOMPARE((*doc)["settings"].size(), size_t(9));
        QVERIFY((*doc)["jobs"].empty());
        QVERIFY((*doc)["saved_at"].is_string());
#ifndef Q_OS_WIN
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(_state_path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(stat(QFile::encodeName(QFileInfo(_state_path).path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
#endif

        QProcess* second = start();
        QVERIFY(second->waitForStarted());
        const QString box = wait_for_window(*second, QStringLiteral("Vadezaru уже запущен"));
        QVERIFY2(!box.isEmpty(), "the second instance showed no message");
        QVERIFY(run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), box}));
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(read_bytes(_state_path), written);

        // After a crash of the running instance its lock file stays, and the next start runs
        // normally.
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QVERIFY(
            QFileInfo(QFileInfo(_state_path).path() + QStringLiteral("/instance.lock")).isFile());
        QProcess* after_crash = start();
        QVERIFY(
            !wait_for_window(*after_crash, QStringLiteral("Vadezaru — автоматизация")).isEmpty());
    }

    // The lock belongs to the data folder: another temporary folder does not make a second
    // instance, and the user's own copy, with the default data folder, does not stop a copy with
    // a data folder of its own (as every test has).
    void one_instance_per_data_folder_data() {
        QTest::addColumn<bool>("same_data_folder");
        QTest::newRow("another temporary folder") << true;
        QTest::newRow("the user's copy runs") << false;
    }

    void one_instance_per_data_folder() {
        QFETCH(bool, same_data_folder);
        QTemporaryDir user_home;
        QTemporaryDir tmpdir;
        QVERIFY(user_home.isValid() && tmpdir.isValid());
        QProcess* first = same_data_folder ? start() : start(user_home.path(), true);
        QVERIFY(!wait_for_window(*first, QStringLiteral("Vadezaru — автоматизация")).isEmpty());

        QProcess* second = start({}, false, same_data_folder ? tmpdir.path() : QString());
        if (same_data_folder) {
            QVERIFY2(!wait_for_window(*second, QStringLiteral("Vadezaru уже запущен")).isEmpty(),
                     "a start with another temporary folder was not refused");
        } else {
            QVERIFY2(
                !wait_for_window(*second, QStringLiteral("Vadezaru — автоматизация")).isEmpty(),
                "the user's running copy stopped a copy with another data folder");
        }
        QCOMPARE(first->state(), QProcess::Running);
        cleanup();  // before the folders go
    }

    // Without room for its lock file the program does not run: the window does not start and a
    // command that writes the state refuses, each saying why with the data folder named, and
    // ending with code 1. The state file stays as it was.
    void no_room_for_the_lock_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("window") << QStringList();
        QTest::newRow("--import") << QStringList{QStringLiteral("--import"), _home.filePath("x")};
    }
    void no_room_for_the_lock() {
        QFETCH(QStringList, arguments);
        FullDisk disk(_home.filePath(QStringLiteral("full")));
        if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here");
        const QString data = disk.path(QStringLiteral("share/Vadezaru/data"));
        QVERIFY(QDir().mkpath(data));
        const QByteArray state = R"({"macros": [{"name": "Мой"}]})";
        QFile f(data + QStringLiteral("/state.json"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(state) == state.size());
        f.close();
        QFile exchange(_home.filePath(QStringLiteral("x")));
        QVERIFY(exchange.open(QIODevice::WriteOnly));
        exchange.write(R"({"name": "Новый", "steps": []})");
        exchange.close();
        disk.fill();

        QProcess* p = start(disk.folder(), false, {}, arguments);
        if (arguments.isEmpty()) {
            const QString box = wait_for_window(*p, QStringLiteral("Vadezaru не запущен"));
            QVERIFY2(!box.isEmpty(), "the program started without its lock");
            QVERIFY(run(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), box}));
            QVERIFY(
                run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
        }
        QVERIFY(p->waitForFinished(10000));
        if (!arguments.isEmpty()) {
            const QString err = QString::fromUtf8(p->readAllStandardError());
            QVERIFY2(
                err.startsWith(QStringLiteral("На диске нет места: в папке данных «%1»").arg(data)),
                qPrintable(err));
        }
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        QCOMPARE(read_bytes(data + QStringLiteral("/state.json")), state);
    }

    // When the last save fails, a box asks whether to try again; the system ending the program
    // once more (a second SIGTERM, as a session manager sends) leaves it: the program ends, and
    // the state file holds what was last saved.
    void second_end_leaves_the_failed_last_save() {
        FullDisk disk(_home.filePath(QStringLiteral("full")));
        if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here");
        QProcess* p = start(disk.folder());
        QVERIFY(!wait_for_window(*p, QStringLiteral("Vadezaru — автоматизация")).isEmpty());
        const QString state = disk.path(QStringLiteral("share/Vadezaru/data/state.json"));
        const QByteArray saved = read_bytes(state);
        QVERIFY(!saved.isEmpty());
        disk.fill();
        p->terminate();
        QVERIFY2(!wait_for_window(*p, QStringLiteral("Не удалось сохранить данные")).isEmpty(),
                 "the failed save asked nothing");
        p->terminate();
        QVERIFY2(p->waitForFinished(5000), "a second SIGTERM did not end the program");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        QCOMPARE(read_bytes(state), saved);
    }

    // With closing to the notification area off, closing the window ends the event loop, and the
    // state is saved once more.
    void end_of_event_loop_saves() {
        QFile f(_state_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"settings": {"minimize_to_tray": false}, "macros": [{"name": "Мой"}]})");
        f.close();
        QProcess* p = start();
        const QString main_window = wait_for_window(*p, QStringLiteral("Vadezaru — автоматизация"));
        QVERIFY(!main_window.isEmpty());
        QVERIFY(run(QStringLiteral("wmctrl"),
                    {QStringLiteral("-i"), QStringLiteral("-c"), main_window}));
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QByteArray saved = read_bytes(_state_path);
        QVERIFY(saved.startsWith("{\n  \"settings\": {\n    \"record_mouse_move\": true,"));
        QVERIFY(saved.contains("\"name\": \"Мой\""));
    }

    // A state file that cannot be read is set aside at the start, and a box says so.
    void unreadable_state_is_set_aside_and_told() {
        QTemporaryDir home;
        const QString state = home.filePath(QStringLiteral("share/Vadezaru/data/state.json"));
        QVERIFY(QDir().mkpath(QFileInfo(state).path()));
        QFile f(state);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[1]");
        f.close();
        QProcess* p = start(home.path());
        QVERIFY2(!wait_for_window(*p, QStringLiteral("Данные программы")).isEmpty(),
                 "no box told of the unreadable file");
        const QDir folder(QFileInfo(state).path());
        const QStringList aside = folder.entryList({QStringLiteral("state.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_bytes(folder.filePath(aside.first())), QByteArray("[1]"));
        cleanup();  // before the folder goes
    }

    // A data folder too deep for a socket's address: a command finds the window whether or not
    // its environment names a runtime folder (one from cron names none).
    void command_finds_the_window_data() {
        QTest::addColumn<bool>("runtime_folder");
        QTest::newRow("with XDG_RUNTIME_DIR") << true;
        QTest::newRow("without XDG_RUNTIME_DIR") << false;
    }
    void command_finds_the_window() {
        QFETCH(bool, runtime_folder);
        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcessEnvironment env = environment(home.path(), true);
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   home.filePath(QStringLiteral("share/") + QString(90, u'd')));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess* window = launch(env, {});
        QVERIFY(!wait_for_window(*window, QStringLiteral("Vadezaru — автоматизация")).isEmpty());
        const QString file = home.filePath(QStringLiteral("один.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"name": "Из cron", "steps": []})");
        f.close();
        if (!runtime_folder) env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess* command = launch(env, {QStringLiteral("--import"), file});
        const auto [code, err] = finished(*command);
        QVERIFY2(code == 0, qPrintable(err));
        QCOMPARE(command->readAllStandardOutput(), QByteArray("Сценарий импортирован.\n"));
        cleanup();  // before the folders go
    }

    // Imports that run at once without a window wait for each other: each is done, once.
    void concurrent_imports_without_a_window() {
        QTemporaryDir home;
        const QProcessEnvironment env = environment(home.path());
        const QString state = home.filePath(QStringLiteral("share/Vadezaru/data/state.json"));
        QVERIFY(QDir().mkpath(QFileInfo(state).path()));
        {
            // A large state takes a while to read and write.
            AppStorage large(state);
            Macro macro;
            macro.name = QStringLiteral("Большой");
            for (int i = 0; i < 60'000; ++i) {
                Step step;
                step.type = StepType::MOUSE_MOVE;
                step.params = {{"x", i % 1000}, {"y", 7}};
                macro.steps.append(step);
            }
            large.macros = {macro};
            QVERIFY(large.save());
        }
        constexpr int kImports = 20;
        QList<QProcess*> imports;
        for (int i = 0; i < kImports; ++i) {
            const QString file = home.filePath(QStringLiteral("%1.json").arg(i));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral(R"({"name": "Импорт %1", "steps": []})").arg(i).toUtf8());
            f.close();
            imports.append(launch(env, {QStringLiteral("--import"), file}));
        }
        for (QProcess* p : imports) {
            const auto [code, err] = finished(*p);
            QVERIFY2(code == 0, qPrintable(err));
        }
        AppStorage after(state);
        after.load();
        QStringList names;
        for (const Macro& m : after.macros) names.append(m.name);
        QCOMPARE(names.size(), kImports + 1);
        for (int i = 0; i < kImports; ++i)
            QCOMPARE(names.count(QStringLiteral("Импорт %1").arg(i)), 1);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
