// The command line: its parsing, and every command with every exit code, through a running
// instance (a window on the fake backend answering on its socket) and alone (on the state file of
// the data folder).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "app/command_line.h"
#include "app/instance_channel.h"
#include "core/format/exchange_file.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/storage.h"
#include "core/util.h"
#include "core/version.h"
#include "platform/memory.h"
#include "ui/overlay.h"
#include "window_fixture.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/peer.h"
#endif

using command_line::Command;
using command_line::Outcome;

Q_DECLARE_METATYPE(Command::Kind)

namespace {

Step key_step(const QString& key, bool down = true) {
    return WindowFixture::step(down ? StepType::KEY_PRESS : StepType::KEY_RELEASE,
                               Json{{"key", key.toStdString()}});
}

QList<Macro> sample_macros() {
    return {WindowFixture::macro(QStringLiteral("Ввод"), {key_step("a"), key_step("a", false),
                                                          key_step("b"), key_step("b", false)}),
            WindowFixture::macro(QStringLiteral("Ввод"), {key_step("z")}),
            WindowFixture::macro(QStringLiteral("Пусто"), {})};
}

#ifdef __GLIBC__
// What the process has in memory, and what of it the allocator holds for live objects, in MB.
double resident_mb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(getpagesize()) / 1048576.0;
}
double live_heap_mb() {
    return double(mallinfo2().uordblks) / 1048576.0;
}
#endif

#ifndef Q_OS_WIN
sockaddr_un socket_address(const QString& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// A client of the channel that sends nothing yet; -1 when no descriptor is left.
int raw_client(const QString& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = socket_address(name);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server sent a client into `got`; true once the server has ended the
// connection.
bool read_to_end(int fd, QByteArray& got) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, n);
            continue;
        }
        return n == 0 || errno == ECONNRESET;
    }
}
#endif

// The worker stops its own run at its first wait.
void stop_at_first_sleep(FakeClock& clock) {
    clock.on_sleep = [](FakeClock&) {
        if (auto* worker = qobject_cast<PlayerWorker*>(QThread::currentThread()))
            worker->request_stop();
    };
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir _root;

    // The program as it stands for a command: running (a window answering on the data folder's
    // socket) or not (its state only in the data folder).
    struct Desk {
        explicit Desk(bool running, Json settings = settings::defaults())
            : f(sample_macros(), {}, std::move(settings)) {
            if (running) {
                server = std::make_unique<InstanceServer>(*f.session);
                QVERIFY(server->listen(instance_channel_name(data_dir())));
            } else {
                store();
            }
        }
        // Without a running window, what the window's store holds goes to the data folder.
        void store() {
            if (server) return;
            AppStorage state(state_path(), f.clock);
            state.macros = f.session->storage.macros;
            state.settings = f.session->storage.settings;
            QVERIFY(state.save());
        }
        static QString state_path() { return data_dir() + QStringLiteral("/state.json"); }

        Outcome run(const QStringList& arguments) {
            return command_line::run(
                command_line::parse(QStringList{QStringLiteral("vadezaru")} + arguments),
                [this]() -> platform::InputBackend& { return f.backend; }, f.clock,
                [this](QString* error) {
                    ++locks_taken;
                    if (!lock_free) *error = lock_error;
                    return lock_free ? std::make_shared<int>(0) : std::shared_ptr<int>();
                });
        }
        // The macros as the program holds them now.
        QList<Macro> macros() {
            if (server) return f.session->storage.macros;
            AppStorage state(state_path(), f.clock);
            state.load();
            return state.macros;
        }

        WindowFixture f;
        std::unique_ptr<InstanceServer> server;
        bool lock_free = true;
        QString lock_error;  // why a lock that is not free cannot be made; empty: another holds it
        int locks_taken = 0;
    };

    // «Ввод» holds «a» for 500 ms; `release`: the settings let go of held keys after a stop.
    static std::unique_ptr<Desk> holding_desk(bool running, bool release) {
        Json settings = settings::defaults();
        settings::release_held_after_stop.write(settings, release);
        auto desk = std::make_unique<Desk>(running, settings);
        desk->f.session->storage.macros[0].steps[1].delay_ms = 500;
        desk->store();
        return desk;
    }

private slots:
    void initTestCase() {
        QVERIFY(_root.isValid());
        qputenv("LOCALAPPDATA", QFile::encodeName(_root.path()));
    }

    void cleanup() { QFile::remove(Desk::state_path()); }

    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Command::Kind>("kind");
        QTest::addColumn<QString>("error");  // a part of the message

        using K = Command::Kind;
        QTest::newRow("list") << QStringList{"--list"} << K::list << "";
        QTest::newRow("list on a display")
            << QStringList{"-display", ":1", "--list"} << K::list << "";
        QTest::newRow("play on a display")
            << QStringList{"--play", "A", "--display", ":1"} << K::play << "";
        QTest::newRow("play") << QStringList{"--play", "A"} << K::play << "";
        QTest::newRow("play, all options")
            << QStringList{"--play", "A",         "--speed", "2,5",    "--loops",
                           "3",      "--between", "100",     "--from", "2"}
            << K::play << "";
        QTest::newRow("export") << QStringList{"--export", "A", "a.json"} << K::export_macro << "";
        QTest::newRow("import") << QStringList{"--import", "a.json"} << K::import_file << "";
        QTest::newRow("quit") << QStringList{"--quit"} << K::quit << "";
        QTest::newRow("help") << QStringList{"--help"} << K::help << "";
        QTest::newRow("version") << QStringList{"-v"} << K::version << "";
        QTest::newRow("unknown option")
            << QStringList{"--plya", "A"} << K::bad << "Неизвестный параметр: --plya";
        QTest::newRow("missing value") << QStringList{"--play"} << K::bad << "После --play нужно";
        QTest::newRow("two actions")
            << QStringList{"--list", "--play", "A"} << K::bad << "Укажите одно действие";
        QTest::newRow("no action") << QStringList{"--loops", "2"} << K::bad << "одно действие";
        QTest::newRow("speed too high")
            << QStringList{"--play", "A", "--speed", "9"} << K::bad << "--speed";
        QTest::newRow("speed not a number")
            << QStringList{"--play", "A", "--speed", "быстро"} << K::bad << "«быстро»";
        QTest::newRow("no loops") << QStringList{"--play", "A", "--loops", "0"} << K::bad
                                  << "--loops должно быть целым числом от 1 до 9999";
        QTest::newRow("negative pause")
            << QStringList{"--play", "A", "--between", "-5"} << K::bad << "--between";
        QTest::newRow("step 0") << QStringList{"--play", "A", "--from", "0"} << K::bad << "--from";
        QTest::newRow("play option alone")
            << QStringList{"--list", "--speed", "2"} << K::bad << "только вместе с --play";
        QTest::newRow("extra argument")
            << QStringList{"--play", "A", "B"} << K::bad << "Лишний аргумент: «B»";
        QTest::newRow("export without file")
            << QStringList{"--export", "A"} << K::bad << "нужен файл";
        QTest::newRow("empty name") << QStringList{"--play", ""} << K::bad << "пустым";
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(Command::Kind, kind);
        QFETCH(QString, error);
        const QStringList all = QStringList{QStringLiteral("vadezaru")} + arguments;
        QVERIFY(command_line::is_command(all));
        const Command command = command_line::parse(all);
        QCOMPARE(command.kind, kind);
        QVERIFY2(command.error.contains(error), qPrintable(command.error));
        if (QTest::currentDataTag() == QByteArray("play, all options")) {
            QCOMPARE(command.speed, 2.5);
            QCOMPARE(command.loops, 3);
            QCOMPARE(command.between_ms, 100);
            QCOMPARE(command.from_step, 2);
        }
        if (kind == Command::Kind::import_file)
            QCOMPARE(command.file, QDir::current().absoluteFilePath(QStringLiteral("a.json")));
        if (kind == Command::Kind::bad) {
            // A wrong argument never reaches a store or a window.
            Desk desk(false);
            const Outcome outcome = desk.run(arguments);
            QCOMPARE(outcome.code, command_line::kBadRequest);
            QVERIFY(outcome.err.contains(error));
            QVERIFY(outcome.err.contains(QStringLiteral("vadezaru --help")));
            QCOMPARE(desk.locks_taken, 0);
        }
    }

    // Qt's own options start the window; what Qt leaves over refuses to.
    void window_arguments() {
        QVERIFY(!command_line::is_command({"vadezaru"}));
        QVERIFY(!command_line::is_command({"vadezaru", "-platform", "xcb"}));
        QVERIFY(!command_line::is_command({"vadezaru", "--display", ":1"}));
        QVERIFY(!command_line::refuse_leftover({"vadezaru", "-display", ":1"}));
        QCOMPARE(command_line::display_option({"vadezaru", "-display", ":1", "--list"}), ":1");
        QCOMPARE(command_line::display_option({"vadezaru", "--list"}), QString());
        QVERIFY(!command_line::refuse_leftover({"vadezaru"}));
        const auto refused = command_line::refuse_leftover({"vadezaru", "-lsit"});
        QVERIFY(refused);
        QCOMPARE(refused->code, command_line::kBadRequest);
        QVERIFY(refused->err.contains(QStringLiteral("Неизвестный параметр: -lsit")));
    }

    void help_and_version() {
        Desk desk(false);
        const Outcome help = desk.run({"--help"});
        QCOMPARE(help.code, command_line::kOk);
        for (const char* part : {"--play имя", "--speed S", "--export имя файл", "--import файл",
                                 "--list", "Коды возврата"})
            QVERIFY2(help.out.contains(QString::fromUtf8(part)), part);
        const Outcome version = desk.run({"--version"});
        QCOMPARE(version.code, command_line::kOk);
        QCOMPARE(version.out, QStringLiteral("Vadezaru " VZ_VERSION_TEXT "\n"));
    }

    void commands_data() {
        QTest::addColumn<bool>("running");
        for (const bool running : {false, true})
            QTest::newRow(running ? "running" : "alone") << running;
    }

    void commands() {
        QFETCH(bool, running);
        Desk desk(running);
        auto& calls = desk.f.backend;

        Outcome outcome = desk.run({"--list"});
        QCOMPARE(outcome.code, command_line::kOk);
        QCOMPARE(outcome.out, QStringLiteral("Ввод\nВвод\nПусто\n"));

        // The first macro of the name plays, with the options given.
        outcome = desk.run({"--play", "Ввод", "--loops", "2", "--from", "3"});
        QCOMPARE(outcome.code, command_line::kOk);
        QCOMPARE(outcome.err, QString());
        QCOMPARE(calls.calls(),
                 (std::vector<std::string>{"text b down", "text b up", "text a down", "text a up",
                                           "text b down", "text b up"}));
        calls.clear_calls();

        outcome = desk.run({"--play", "Нет такого"});
        QCOMPARE(outcome.code, command_line::kBadRequest);
        QCOMPARE(outcome.err, QStringLiteral("Нет сценария с именем «Нет такого».\n"));
        outcome = desk.run({"--play", "Ввод", "--from", "5"});
        QCOMPARE(outcome.code, command_line::kBadRequest);
        QVERIFY(outcome.err.contains(QStringLiteral("шага 5 нет")));
        QVERIFY(calls.calls().empty());

        // A run that fails, and one that is stopped.
        calls.set_unpressable_texts({"b"});
        outcome = desk.run({"--play", "Ввод"});
        QCOMPARE(outcome.code, command_line::kFailed);
        QVERIFY2(outcome.err.startsWith(QStringLiteral("Ошибка: ")), qPrintable(outcome.err));
        calls.set_unpressable_texts({});
        desk.f.session->storage.macros[0].steps[1].delay_ms = 500;
        desk.store();
        stop_at_first_sleep(desk.f.clock);
        outcome = desk.run({"--play", "Ввод"});
        desk.f.clock.on_sleep = nullptr;
        QCOMPARE(outcome.code, command_line::kFailed);
        QCOMPARE(outcome.err, QStringLiteral("Остановлено пользователем\n"));

        // Export writes what the window's export writes; import adds it on top.
        const QString file = QDir(_root.path()).filePath(QStringLiteral("ввод.json"));
        outcome = desk.run({"--export", "Ввод", file});
        QCOMPARE(outcome.code, command_line::kOk);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), write_macro_text(desk.macros().first()));
        QCOMPARE(desk.run({"--export", "Нет такого", file}).code, command_line::kBadRequest);

        outcome = desk.run({"--import", file});
        QCOMPARE(outcome.code, command_line::kOk);
        QList<Macro> macros = desk.macros();
        QCOMPARE(macros.size(), 4);
        QCOMPARE(macros.first().name, QStringLiteral("Ввод"));
        QCOMPARE(macros.first().steps.size(), 4);
        QVERIFY(macros.first().id != macros[1].id);
        QCOMPARE(desk.locks_taken, running ? 0 : 1);
        if (running) {
            // The window's list shows it at once, and the state file holds it.
            QCOMPARE(desk.f.w->findChild<QListWidget*>(QStringLiteral("macros_list"))->count(), 4);
            QCOMPARE(desk.f.saved()["macros"].size(), 4u);
            // As the window's own import, one action that undo takes back.
            auto* undo = desk.f.w->findChild<QPushButton*>(QStringLiteral("btn_undo"));
            QCOMPARE(undo->toolTip(), QStringLiteral("Отменить: Импорт"));
            undo->click();
            QCOMPARE(desk.f.saved()["macros"].size(), 3u);
            desk.f.w->findChild<QPushButton*>(QStringLiteral("btn_redo"))->click();
        }

        const QString broken = QDir(_root.path()).filePath(QStringLiteral("broken.json"));
        QFile out(broken);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[1, 2");
        out.close();
        outcome = desk.run({"--import", broken});
        QCOMPARE(outcome.code, command_line::kFailed);
        QVERIFY(outcome.err.startsWith(QStringLiteral("Не удалось прочитать JSON: ")));
        QCOMPARE(desk.macros().size(), 4);

        // A state file brings every macro it holds, and the answer says how many.
        AppStorage other(QDir(_root.path()).filePath(QStringLiteral("other-state.json")),
                         desk.f.clock);
        other.macros = {WindowFixture::macro(QStringLiteral("Чужой 1"), {key_step("x")}),
                        WindowFixture::macro(QStringLiteral("Чужой 2"), {})};
        QVERIFY(other.save());
        outcome = desk.run({"--import", other.path});
        QCOMPARE(outcome.code, command_line::kOk);
        QCOMPARE(outcome.out, QStringLiteral("Импортировано сценариев: 2.\n"));
        macros = desk.macros();
        QCOMPARE(macros.size(), 6);
        QCOMPARE(macros[0].name, QStringLiteral("Чужой 1"));
        QCOMPARE(macros[1].name, QStringLiteral("Чужой 2"));
        if (running) {
            desk.f.w->findChild<QPushButton*>(QStringLiteral("btn_undo"))->click();
            QCOMPARE(desk.f.saved()["macros"].size(), 4u);
        }
    }

    void list_escapes_control_characters_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        const struct {
            const char* row;
            QString name;
            QString line;
        } rows[] = {
            {"terminal escapes", QStringLiteral("\x1b[31mкрасный\x1b[0m\x07"),
             QStringLiteral("\\x1b[31mкрасный\\x1b[0m\\x07")},
            {"line breaks and tab", QStringLiteral("две\nстроки\r\tконец"),
             QStringLiteral("две\\nстроки\\r\\tконец")},
            {"other controls", QStringLiteral("a\u0085b\u2028c\u009b\u007f"),
             QStringLiteral("a\\u0085b\\u2028c\\u009b\\x7f")},
            {"plain", QStringLiteral("Ввод «1» \\ 2"), QStringLiteral("Ввод «1» \\ 2")},
        };
        for (const bool running : {false, true})
            for (const auto& row : rows)
                QTest::addRow("%s, %s", running ? "running" : "alone", row.row)
                    << running << row.name << row.line;
    }

    // Each name is one line that shows what the name holds, whatever it holds.
    void list_escapes_control_characters() {
        QFETCH(bool, running);
        QFETCH(QString, name);
        QFETCH(QString, line);
        Desk desk(running);
        desk.f.session->storage.macros[1].name = name;
        desk.store();
        const Outcome outcome = desk.run({"--list"});
        QCOMPARE(outcome.code, command_line::kOk);
        QCOMPARE(outcome.out, QStringLiteral("Ввод\n%1\nПусто\n").arg(line));
    }

    void stopped_run_releases_held_keys_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("release");
        for (const bool running : {false, true})
            for (const bool release : {false, true})
                QTest::addRow("%s, %s", running ? "running" : "alone", release ? "on" : "off")
                    << running << release;
    }

    // A run stopped with «a» held lets go of it when the settings say so, alone as through the
    // window.
    void stopped_run_releases_held_keys() {
        QFETCH(bool, running);
        QFETCH(bool, release);
        const auto held = holding_desk(running, release);
        Desk& desk = *held;
        stop_at_first_sleep(desk.f.clock);
        const Outcome outcome = desk.run({"--play", "Ввод"});
        desk.f.clock.on_sleep = nullptr;
        QCOMPARE(outcome.code, command_line::kFailed);
        std::vector<std::string> expected{"text a down"};
        if (release) expected.push_back("text a up");
        QCOMPARE(desk.f.backend.calls(), expected);
    }

    void quit_data() { commands_data(); }

    // --quit ends the running program as «Выход» does, once its answer is out; with none
    // running there is nothing to end.
    void quit() {
        QFETCH(bool, running);
        Desk desk(running);
        const Outcome outcome = desk.run({"--quit"});
        QCOMPARE(outcome.code, command_line::kOk);
        QCOMPARE(outcome.out, running ? QStringLiteral("Программа Vadezaru завершается.\n")
                                      : QStringLiteral("Программа Vadezaru не запущена.\n"));
        if (!running) return;
        QTRY_VERIFY(desk.f.session->quitting());
        QVERIFY(!desk.f.session->hotkeys->is_running());
    }

    void alone_run_ends_on_request_data() {
        QTest::addColumn<QString>("request");  // hotkeys pressed, or a signal
        QTest::addColumn<QString>("said");
        const QString stopped = QStringLiteral("Остановлено пользователем\n");
        QTest::newRow("F10") << "f10" << stopped;
        QTest::newRow("F8, then F10") << "f8 f10" << stopped;
        for (const char* name : {"SIGTERM", "SIGINT", "SIGHUP"})
            QTest::newRow(name) << name
                                << QStringLiteral("Воспроизведение остановлено: сигнал %1.\n")
                                       .arg(QString::fromLatin1(name));
    }

    // A run without the window obeys the stop and pause hotkeys, and a signal stops it as the
    // stop hotkey does: «a» held is let go of, the reason said, code 1.
    void alone_run_ends_on_request() {
        QFETCH(QString, request);
        QFETCH(QString, said);
        const auto held = holding_desk(false, true);
        Desk& desk = *held;
        bool paused = false;
        bool asked = false;
        desk.f.clock.on_sleep = [&](FakeClock&) {
            auto* worker = qobject_cast<PlayerWorker*>(QThread::currentThread());
            if (!worker || asked) return;
            asked = true;
            const auto wait_for = [](const std::function<bool()>& done) {
                QDeadlineTimer deadline(5000);
                while (!done() && !deadline.hasExpired()) QThread::yieldCurrentThread();
            };
            for (const QString& part : request.split(u' ')) {
                if (part.startsWith(QStringLiteral("SIG"))) {
                    const int sig = part == QStringLiteral("SIGTERM")  ? SIGTERM
                                    : part == QStringLiteral("SIGINT") ? SIGINT
                                                                       : SIGHUP;
                    std::raise(sig);
                } else {
                    const platform::Key key = platform::FakeBackend::special(part.toStdString());
                    desk.f.backend.key_down(key);
                    desk.f.backend.key_up(key);
                }
                if (part == QStringLiteral("f8")) {
                    wait_for([&] { return worker->paused(); });
                    paused = worker->paused();
                }
            }
            wait_for([&] { return worker->stop_requested(); });
        };
        const Outcome outcome = desk.run({"--play", "Ввод"});
        desk.f.clock.on_sleep = nullptr;
        QCOMPARE(outcome.code, command_line::kFailed);
        QCOMPARE(outcome.err, said);
        QCOMPARE(paused, request.contains(QStringLiteral("f8")));
        QCOMPARE(desk.f.backend.calls(), (std::vector<std::string>{"text a down", "text a up"}));
    }

    // The running instance plays nothing while it records, and says so.
    void running_instance_busy() {
        Desk desk(true);
        trigger(*desk.f.w, "btn_record");
        QVERIFY(desk.f.session->recorder->is_recording());
        const Outcome outcome = desk.run({"--play", "Ввод"});
        QCOMPARE(outcome.code, command_line::kFailed);
        QVERIFY(outcome.err.contains(QStringLiteral("записывает или воспроизводит")));
        trigger(*desk.f.w, "btn_stop");
    }

#ifdef __GLIBC__
    // An import through the running window gives back what reading the file took, as the
    // window's own import does: what the process holds grows by about the new macro alone.
    void running_import_gives_memory_back() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP(
            "AddressSanitizer holds freed memory in its quarantine, so the resident size says "
            "nothing here");
#endif
        Desk desk(true);
        QList<Step> steps;
        for (int i = 0; i < 200'000; ++i)
            steps.append(
                WindowFixture::step(StepType::MOUSE_MOVE, Json{{"x", i % 1000}, {"y", 5}}));
        const QString file = QDir(_root.path()).filePath(QStringLiteral("large.json"));
        QVERIFY(write_file_atomically(
            file, write_macro_text(WindowFixture::macro(QStringLiteral("Большой"), steps)),
            nullptr));
        steps.clear();
        platform::release_free_memory();
        const double resident = resident_mb();
        const double live = live_heap_mb();
        QCOMPARE(desk.run({"--import", file}).code, command_line::kOk);
        const double grown = resident_mb() - resident;
        const double held = live_heap_mb() - live;
        QVERIFY2(grown < held * 2 + 16, qPrintable(QStringLiteral("%1 MB more resident, %2 MB "
                                                                  "held by the new macro")
                                                       .arg(grown)
                                                       .arg(held)));
        QFile::remove(file);
    }
#endif

    // While the window runs, a run it plays for a command shows the overlay and leaves the
    // window as it is.
    void running_instance_plays_like_a_job() {
        Desk desk(true);
        QVERIFY(desk.f.show());
        QString overlay;
        QObject::connect(desk.f.session->player, &Player::started, desk.f.w.get(),
                         [&] { overlay = desk.f.overlay()->label->text(); });
        QCOMPARE(desk.run({"--play", "Ввод"}).code, command_line::kOk);
        QCOMPARE(overlay, QStringLiteral("Командная строка: Ввод. F10 — стоп. F8 — пауза."));
        QVERIFY(!desk.f.w->isMinimized());
        QVERIFY(!desk.f.overlay()->isVisible());
    }

    // An import waits for whoever holds the lock (another command, or a copy that does not answer
    // yet) for two minutes, and then gives up and says why.
    void import_waits_for_the_lock() {
        Desk desk(false);
        desk.lock_free = false;
        const int64_t start = desk.f.clock.monotonic_us();
        const Outcome outcome = desk.run({"--import", "x.json"});
        QCOMPARE(outcome.code, command_line::kFailed);
        QVERIFY2(outcome.err.startsWith(QStringLiteral("Данные программы заняты уже 2 мин")),
                 qPrintable(outcome.err));
        QVERIFY(desk.f.clock.monotonic_us() - start >= 120'000'000);
        QVERIFY(desk.locks_taken > 1);
        QCOMPARE(desk.macros().size(), 3);
    }

    // An import into the running window that cannot be saved is reported as failed and is not in
    // the list afterwards, through the «Импорт» button as through --import; once saving works,
    // the same import is done and reported so, and the list holds it once.
    void import_that_cannot_be_saved_data() {
        QTest::addColumn<bool>("button");
        QTest::newRow("«Импорт»") << true;
        QTest::newRow("--import") << false;
    }
    void import_that_cannot_be_saved() {
        QFETCH(bool, button);
        Desk desk(true);
        const QString file = QDir(_root.path()).filePath(QStringLiteral("ввод.json"));
        QCOMPARE(desk.run({"--export", "Ввод", file}).code, command_line::kOk);
        desk.f.answer_boxes(QMessageBox::Ok);
        modal::testing::answer_files([&](const modal::testing::FileRequest&) { return file; });
        // What the user is told: the box's title and text, or the command's code and texts.
        const auto import = [&]() -> QString {
            if (button) {
                trigger(*desk.f.w, "btn_import");
                const modal::testing::Box box = modal::testing::boxes().last();
                return box.title + u'|' + box.text.section(u'\n', 0, 0);
            }
            const Outcome outcome = desk.run({"--import", file});
            return QString::number(outcome.code) + u'|' + outcome.out +
                   outcome.err.section(u':', 0, 0);
        };
        const QString good_file = desk.f.session->storage.path;
        const QByteArray before = desk.f.saved_bytes();
        auto* list = desk.f.w->findChild<QListWidget*>(QStringLiteral("macros_list"));

        desk.f.break_saving();
        QCOMPARE(import(), button ? QStringLiteral("Ошибка|Сценарий не импортирован.")
                                  : QStringLiteral("1|Не удалось сохранить данные"));
        QCOMPARE(desk.f.session->storage.macros.size(), 3);
        QCOMPARE(list->count(), 3);
        QCOMPARE(desk.f.saved_bytes(), before);
        auto* undo = desk.f.w->findChild<QPushButton*>(QStringLiteral("btn_undo"));
        QVERIFY(!undo->isEnabled());

        desk.f.session->storage.path = good_file;
        QCOMPARE(import(), button ? QStringLiteral("Импорт|Сценарий импортирован.")
                                  : QStringLiteral("0|Сценарий импортирован.\n"));
        QCOMPARE(desk.f.session->storage.macros.size(), 4);
        QCOMPARE(list->count(), 4);
        QCOMPARE(desk.f.saved()["macros"].size(), 4u);
        QCOMPARE(undo->toolTip(), QStringLiteral("Отменить: Импорт"));
    }

    // A lock that cannot be made (a full disk) lets no import write the state: it is refused at
    // once with the reason.
    void import_without_a_lock_is_refused() {
        Desk desk(false);
        desk.lock_free = false;
        desk.lock_error = QStringLiteral("На диске нет места: …");
        const Outcome outcome = desk.run({"--import", "x.json"});
        QCOMPARE(outcome.code, command_line::kFailed);
        QCOMPARE(outcome.err, desk.lock_error + u'\n');
        QCOMPARE(desk.locks_taken, 1);
        QCOMPARE(desk.macros().size(), 3);
    }

#ifndef Q_OS_WIN
    // The folder a socket may lie in is the user's alone; another's, a link or a file is refused.
    void private_folder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::newRow("missing") << "missing" << true;
        QTest::newRow("the user's, open to others") << "open" << true;
        QTest::newRow("symbolic link to the user's") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's") << "foreign" << false;
    }
    void private_folder() {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        const QString path = QDir(_root.path()).filePath(QStringLiteral("private-") + kind);
        const QByteArray native = QFile::encodeName(path);
        if (kind == u"open" || kind == u"foreign") {
            QVERIFY(::mkdir(native.constData(), 0755) == 0);
            if (kind == u"foreign") {
                if (getuid() != 0) QSKIP("only root makes a folder of another user");
                QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
            }
        } else if (kind == u"link") {
            QVERIFY(QDir(_root.path()).mkdir(QStringLiteral("linked")));
            QVERIFY(QFile::link(QDir(_root.path()).filePath(QStringLiteral("linked")), path));
        } else if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(platform::make_private_folder(native.toStdString()), usable);
        struct stat st {};
        QCOMPARE(::lstat(native.constData(), &st), 0);
        if (usable) QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // A command asks nothing of a server that runs as another user, and believes no answer of it.
    void server_of_another_user_is_refused() {
        if (getuid() != 0) QSKIP("only root serves as another user");
        Desk desk(false);
        const QString name = instance_channel_name(data_dir());
        const sockaddr_un address = socket_address(name);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t server = fork();
        if (server == 0) {
            // Made in the data folder, listening as nobody.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            ::unlink(address.sun_path);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                setgid(65534) != 0 || setuid(65534) != 0 || listen(fd, 4) != 0)
                _exit(1);
            [[maybe_unused]] const auto told = write(ready[1], "r", 1);
            for (;;) {
                const int client = accept(fd, nullptr, nullptr);
                const char forged[] = "{\"code\": 0, \"out\": \"подделка\\n\", \"err\": \"\"}\n";
                [[maybe_unused]] const auto sent =
                    send(client, forged, sizeof forged - 1, MSG_NOSIGNAL);
                ::close(client);
            }
        }
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        const Outcome outcome = desk.run({"--list"});
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        QFile::remove(name);
        QCOMPARE(outcome.code, command_line::kFailed);
        QCOMPARE(outcome.out, QString());
        QVERIFY2(outcome.err.contains(QStringLiteral("другого пользователя")),
                 qPrintable(outcome.err));
    }

    // The channel serves a bounded number of clients at once and tells the others so, ends a
    // connection whose line grows past its bound, and outlasts running out of descriptors.
    void channel_is_bounded() {
        Desk desk(true);
        const QString name = instance_channel_name(data_dir());
        const auto window_answers = [&] {
            return desk.run({"--list"}).out == QStringLiteral("Ввод\nВвод\nПусто\n");
        };
        std::vector<int> held;
        for (int i = 0; i < 40; ++i) held.push_back(raw_client(name));
        std::vector<QByteArray> got(held.size());
        const auto ended = [&] {
            int n = 0;
            for (size_t i = 0; i < held.size(); ++i) n += read_to_end(held[i], got[i]);
            return n;
        };
        QVERIFY(QTest::qWaitFor([&] { return ended() == 8; }, 10000));
        for (size_t i = 0; i < held.size(); ++i)
            if (!got[i].isEmpty())
                QVERIFY2(Outcome::from_json(QJsonDocument::fromJson(got[i]).object())
                             .err.contains(QStringLiteral("уже выполняет 32 команды")),
                         got[i].constData());
        const Outcome busy = desk.run({"--list"});
        QCOMPARE(busy.code, command_line::kFailed);
        QVERIFY2(busy.err.contains(QStringLiteral("повторите команду позже")),
                 qPrintable(busy.out + busy.err));
        for (const int fd : held) ::close(fd);
        QVERIFY(QTest::qWaitFor(window_answers, 10000));

        // A line without end.
        const int flood = raw_client(name);
        const QByteArray junk(3 << 20, 'x');
        qsizetype sent = 0;
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (sent < junk.size()) {
                    const ssize_t n = send(flood, junk.constData() + sent,
                                           size_t(junk.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0) sent += n;
                    return n < 0 && errno != EAGAIN;
                }
                return read_to_end(flood, answer);
            },
            10000));
        ::close(flood);
        QVERIFY(sent < junk.size());

        // No descriptor left for the server to accept with: the clients wait, the channel stays.
        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        struct rlimit low = saved;
        low.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count() + 16);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> many;
        for (int fd; (fd = raw_client(name)) >= 0;) many.push_back(fd);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (const int fd : many) ::close(fd);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(!many.empty());
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(QTest::qWaitFor(window_answers, 10000));
    }

    // A command that meets an unreadable state file says so; one that holds the lock sets it
    // aside first, and names the copy.
    void unreadable_state_is_told() {
        Desk desk(false);
        QFile state(Desk::state_path());
        QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write("[1]");
        state.close();
        Outcome outcome = desk.run({"--list"});
        QCOMPARE(outcome.code, command_line::kFailed);
        QVERIFY2(outcome.err.contains(QDir::toNativeSeparators(Desk::state_path())),
                 qPrintable(outcome.err));
        const QString file = QDir(_root.path()).filePath(QStringLiteral("один.json"));
        QVERIFY(write_file_atomically(file, write_macro_text(sample_macros().first()), nullptr));
        outcome = desk.run({"--import", file});
        QCOMPARE(outcome.code, command_line::kOk);
        const QStringList aside =
            QDir(data_dir()).entryList({QStringLiteral("state.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(outcome.err.contains(aside.first()), qPrintable(outcome.err));
        QFile::remove(QDir(data_dir()).filePath(aside.first()));
        QCOMPARE(desk.macros().first().name, QStringLiteral("Ввод"));
    }

    // Only the user reaches the socket: it lies in the private data folder and is the user's
    // alone.
    void socket_is_private() {
        Desk desk(true);
        const QString name = instance_channel_name(data_dir());
        QCOMPARE(QFileInfo(name).path(), data_dir());
        const QFileInfo socket(name);
        QVERIFY(socket.exists());
        QCOMPARE(socket.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(data_dir()).permissions() & (QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }
#endif
};

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
