#include <QDir>
#include <QEventLoop>
#include <cstdio>

#include "command_line_parts.h"
#include "core/clock.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "core/version.h"
#include "instance_channel.h"
#include "platform/end_requests.h"
#include "platform/files.h"
#include "platform/input.h"

namespace command_line {

namespace {

// How long a command that writes the state waits for the lock, and how often it tries: another
// command may hold it (one import after another on a large state takes a while), or a window
// that is starting and does not answer yet.
constexpr int64_t kLockWaitUs = 120'000'000;
constexpr int64_t kLockRetryUs = 50'000;

}  // namespace

Outcome run_alone(const Command& command, const BackendSource& backend, Clock& clock,
                  bool holds_lock) {
    // Nothing runs that could be asked to end.
    if (command.kind == Command::Kind::quit)
        return {kOk, QStringLiteral("Программа Vadezaru не запущена.\n"), {}};
    AppStorage storage;
    storage.load();
    QString note;
    if (storage.found_unreadable_file() && !holds_lock)
        return {kFailed,
                {},
                QStringLiteral("Файл состояния «%1» не удалось прочитать; команда не выполнена.\n")
                    .arg(QDir::toNativeSeparators(storage.path))};
    if (storage.found_unreadable_file() && storage.set_aside_unreadable_file())
        note = storage.problem + u'\n';
    else if (!storage.problem.isEmpty())
        return {kFailed, {}, storage.problem + u'\n'};
    if (command.kind != Command::Kind::play) {
        Outcome outcome = execute_on_store(command, storage, clock);
        outcome.err.prepend(note);
        return outcome;
    }

    const auto checked = macro_to_play(command, storage);
    if (const auto* refused = std::get_if<Outcome>(&checked)) return *refused;
    const Macro& macro = *std::get<const Macro*>(checked);
    Player player(backend(), clock);
    player.set_release_held_after_stop(settings::release_held_after_stop.read(storage.settings));
    player.set_window_playback(window_playback(storage.settings));
    // The stop and pause hotkeys act on this run as on the window's.
    Hotkeys hotkeys(backend(), hotkey_bindings_from_settings(storage.settings));
    QObject::connect(&hotkeys, &Hotkeys::stop_pressed, &player, &Player::stop);
    QObject::connect(&hotkeys, &Hotkeys::pause_pressed, &player, &Player::toggle_pause);
    if (!hotkeys.start())
        platform::write_text(stderr, (hotkeys.last_error() + u'\n').toStdString());
    // Ended by the system (Ctrl+C, a logout), the run stops as with the stop hotkey, so that
    // held keys are let go of as the settings say.
    QString ended_by;
    const platform::EndRequests end_requests([&](const std::string& request) {
        QMetaObject::invokeMethod(
            &player,
            [&player, &ended_by, request = QString::fromStdString(request)] {
                ended_by = request;
                player.stop();
            },
            Qt::QueuedConnection);
    });
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(&player, &Player::finished, &loop, [&](bool ok, const QString& message) {
        outcome =
            ended_by.isEmpty()
                ? outcome_of_run(ok, message)
                : outcome_of_run(false,
                                 QStringLiteral("Воспроизведение остановлено: %1.").arg(ended_by));
        loop.quit();
    });
    player.start({macro}, command.speed, command.loops, command.between_ms, command.from_step - 1);
    loop.exec();
    return outcome;
}

Outcome run(const Command& command, const BackendSource& backend, Clock& clock,
            const LockTaker& take_lock) {
    switch (command.kind) {
        case Command::Kind::help:
            return {kOk, help_text(), {}};
        case Command::Kind::version:
            return {kOk, QStringLiteral("Vadezaru " VZ_VERSION_TEXT "\n"), {}};
        case Command::Kind::bad:
            return refusal(command.error);
        case Command::Kind::window:
            return refusal(QStringLiteral("Нет команды."));
        default:
            break;
    }
    QString error;
    const QString channel = instance_channel_name(data_dir(), &error);
    if (channel.isEmpty()) return {kFailed, {}, error + u'\n'};
    const bool writes_state = command.kind == Command::Kind::import_file;
    const int64_t deadline = clock.monotonic_us() + kLockWaitUs;
    for (;;) {
        if (std::optional<Outcome> answer = ask_running_instance(channel, command)) return *answer;
        if (!writes_state) return run_alone(command, backend, clock, false);
        QString lock_error;
        if (const std::shared_ptr<void> lock = take_lock(&lock_error))
            return run_alone(command, backend, clock, true);
        // Nothing writes the state without the lock.
        if (!lock_error.isEmpty()) return {kFailed, {}, lock_error + u'\n'};
        if (clock.monotonic_us() >= deadline)
            return {kFailed,
                    {},
                    QStringLiteral("Данные программы заняты уже %1 мин: их держит другая команда "
                                   "или окно Vadezaru, которое не отвечает на команды. Команда "
                                   "не выполнена; повторите её позже.\n")
                        .arg(kLockWaitUs / 60'000'000)};
        clock.sleep_until_us(clock.monotonic_us() + kLockRetryUs);
    }
}

int finish(const Outcome& outcome) {
    if (!outcome.out.isEmpty()) platform::write_text(stdout, outcome.out.toStdString());
    if (!outcome.err.isEmpty()) platform::write_text(stderr, outcome.err.toStdString());
    return outcome.code;
}

}  // namespace command_line
