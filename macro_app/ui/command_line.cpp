/*
 * Turns the program's arguments into a Command, carries it out and gives an Outcome with an exit
 * code and texts. parse validates the options; run answers help, version and bad commands itself,
 * offers the others to a running instance, and falls back to run_alone, which loads the state in
 * this process. Import takes the lock before that fallback, because it writes the state. Commands
 * and outcomes also have JSON forms, and Command::from_json brings numbers back into range. finish
 * prints the texts and returns the code.
 */
#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <cstdio>

#include "core/clock.h"
#include "core/hotkeys.h"
#include "core/macro_files.h"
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

// The toolbar's ranges, so that a command plays nothing the window could not.
constexpr double kMinSpeed = 0.2;
constexpr double kMaxSpeed = 5.0;
constexpr int kMaxLoops = 9999;
constexpr int kMaxBetweenMs = 3'600'000;
// How long a command that writes the state waits for the lock, and how often it tries: another
// command may hold it (one import after another on a large state takes a while), or a window
// that is starting and does not answer yet.
constexpr int64_t kLockWaitUs = 120'000'000;
constexpr int64_t kLockRetryUs = 50'000;

// An option that takes a value, named `value` in the help.
QCommandLineOption valued(const char* name, const char* description, const char* value) {
    return {QString::fromLatin1(name), QString::fromUtf8(description), QString::fromUtf8(value)};
}

// The one definition of the options, shared by parse and help_text. An option has to be listed in
// all() as well, or the parser does not know it and the help leaves it out.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("показать эту справку")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("показать версию программы")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("вывести имена сценариев, по одному в строке")};
    QCommandLineOption play = valued("play", "воспроизвести первый сценарий с этим именем", "имя");
    QCommandLineOption speed = valued("speed", "скорость воспроизведения, от 0,2 до 5 (1)", "S");
    QCommandLineOption loops = valued("loops", "число повторов, от 1 до 9999 (1)", "N");
    QCommandLineOption between =
        valued("between", "пауза между повторами в миллисекундах, от 0 до 3600000 (0)", "мс");
    QCommandLineOption from = valued("from", "начать с шага с этим номером, считая с 1 (1)", "шаг");
    QCommandLineOption export_macro =
        valued("export", "записать первый сценарий с этим именем в файл", "имя");
    QCommandLineOption import_file =
        valued("import", "добавить сценарий из файла в начало списка", "файл");
    QCommandLineOption quit{QStringLiteral("quit"),
                            QStringLiteral("завершить запущенную программу, как «Выход» "
                                           "(она сначала сохраняет данные)")};

    // The order here is the order of the rows in the help. The pointers lead to this object's own
    // members, so they are good only while it lives.
    QList<const QCommandLineOption*> all() const {
        return {&help,    &version, &list,         &play,        &speed, &loops,
                &between, &from,    &export_macro, &import_file, &quit};
    }
};

// Carries a parse error inside a Command, so that parse needs a single return type; run later
// turns it into a refusal with the hint about the help.
Command bad(const QString& error) {
    Command command;
    command.kind = Command::Kind::bad;
    command.error = error;
    return command;
}

Outcome refusal(const QString& error) {
    return {kBadRequest, {}, error + QStringLiteral("\nСправка: vadezaru --help\n")};
}

// A whole number in [min, max], or an error text naming the option.
std::variant<int, QString> whole_number(const QString& option, const QString& text, int min,
                                        int max) {
    bool ok = false;
    // Read as 64 bits so that a number too large for int still meets the bounds: 3000000000 is
    // refused by the comparison with max, where a cast first would have changed its value. Empty
    // text or text that is no whole number leaves ok false.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        return QStringLiteral(
                   "Значение параметра --%1 должно быть целым числом от %2 до %3, а не "
                   "«%4».")
            .arg(option)
            .arg(min)
            .arg(max)
            .arg(text);
    return int(value);
}

// Names may repeat, and the first match in list order wins. The result is null when there is no
// match; otherwise it points into storage.macros and goes stale when that list changes.
const Macro* first_named(const AppStorage& storage, const QString& name) {
    for (const Macro& macro : storage.macros)
        if (macro.name == name) return &macro;
    return nullptr;
}

// A name as one line of --list: control characters (a line break, an escape that a terminal would
// obey) are written as escapes, so that each line is one name and shows what it holds.
QString list_line(const QString& name) {
    QString line;
    line.reserve(name.size() + 1);
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            line += QStringLiteral("\\n");
        else if (u == u'\r')
            line += QStringLiteral("\\r");
        else if (u == u'\t')
            line += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            line += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            line += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line + u'\n';
}

Outcome no_such_macro(const QString& name) {
    return {kBadRequest, {}, QStringLiteral("Нет сценария с именем «%1».\n").arg(name)};
}

bool is_display_option(const QString& argument) {
    return argument == QStringLiteral("-display") || argument == QStringLiteral("--display");
}

// The arguments without Qt's -display and its value.
QStringList without_display(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The first argument is the program's path and stays. A -display at the very end has no
        // value to drop, so it stays as well. For example, the list vadezaru, -display, :1, --list
        // becomes vadezaru, --list.
        if (i > 0 && i + 1 < arguments.size() && is_display_option(arguments[i]))
            ++i;
        else
            kept.append(arguments[i]);
    }
    return kept;
}

// `holds_lock`: the command may write the state (an unreadable file is then set aside, as the
// window does at its start); a command without it only reads.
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
    // Once the unreadable file is set aside, the command goes on and the problem text is kept as a
    // note for the user. If setting it aside fails, or loading met another problem, a problem text
    // ends the command in the next branch.
    if (storage.found_unreadable_file() && storage.set_aside_unreadable_file())
        note = storage.problem + u'\n';
    else if (!storage.problem.isEmpty())
        return {kFailed, {}, storage.problem + u'\n'};
    if (command.kind != Command::Kind::play) {
        Outcome outcome = execute_on_store(command, storage, clock);
        // The note goes before the command's own errors and leaves the code alone, so an import
        // that succeeds after a file was set aside returns kOk and still has text for stderr.
        outcome.err.prepend(note);
        return outcome;
    }

    const auto checked = macro_to_play(command, storage);
    if (const auto* refused = std::get_if<Outcome>(&checked)) return *refused;
    // This refers into storage, which is declared before the player and so outlives it.
    const Macro& macro = *std::get<const Macro*>(checked);
    Player player(backend(), clock);
    player.set_release_held_after_stop(settings::release_held_after_stop.read(storage.settings));
    player.set_window_playback(window_playback(storage.settings));
    // The stop and pause hotkeys act on this run as on the window's.
    Hotkeys hotkeys(backend(), hotkey_bindings_from_settings(storage.settings));
    QObject::connect(&hotkeys, &Hotkeys::stop_pressed, &player, &Player::stop);
    QObject::connect(&hotkeys, &Hotkeys::pause_pressed, &player, &Player::toggle_pause);
    // Hotkeys that fail to start are reported at once, and the run goes ahead without them.
    if (!hotkeys.start())
        platform::write_text(stderr, (hotkeys.last_error() + u'\n').toStdString());
    // Ended by the system (Ctrl+C, a logout), the run stops as with the stop hotkey, so that
    // held keys are let go of as the settings say.
    QString ended_by;
    const platform::EndRequests end_requests([&](const std::string& request) {
        // The queued call runs in the player's thread through its event loop, so ended_by and the
        // player are touched there whichever thread the request arrives on. The text is copied
        // into the inner lambda because that runs after this callback has returned.
        QMetaObject::invokeMethod(
            &player,
            [&player, &ended_by, request = QString::fromStdString(request)] {
                // Set before the stop, so that the handler of finished below finds it even when
                // the signal is emitted from within stop.
                ended_by = request;
                player.stop();
            },
            Qt::QueuedConnection);
    });
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(&player, &Player::finished, &loop, [&](bool ok, const QString& message) {
        // A request to end turns the result into a failure even when the player reports ok, and
        // its name replaces the player's message.
        outcome =
            ended_by.isEmpty()
                ? outcome_of_run(ok, message)
                : outcome_of_run(false,
                                 QStringLiteral("Воспроизведение остановлено: %1.").arg(ended_by));
        loop.quit();
    });
    // The user counts steps from 1 and the player from 0, so --from 3 is passed on as 2.
    player.start({macro}, command.speed, command.loops, command.between_ms, command.from_step - 1);
    loop.exec();
    return outcome;
}

}  // namespace

// The kind travels as its number, so both ends must agree on the order of the enumerators. The
// error text is not sent: run refuses a bad command before it asks any instance.
QJsonObject Command::to_json() const {
    return {{QStringLiteral("kind"), int(kind)},     {QStringLiteral("name"), name},
            {QStringLiteral("file"), file},          {QStringLiteral("speed"), speed},
            {QStringLiteral("loops"), loops},        {QStringLiteral("between_ms"), between_ms},
            {QStringLiteral("from_step"), from_step}};
}

// Numbers out of range are clamped rather than refused, so a speed of 9 becomes 5. An absent
// number gives a plain run: speed 1, one loop, no pause, from step 1. The check of the kind relies
// on list being the first and quit the last kind that may be sent, so a new command has to go
// between them.
Command Command::from_json(const QJsonObject& object) {
    Command command;
    const int kind_value = object.value(QStringLiteral("kind")).toInt(-1);
    if (kind_value < int(Kind::list) || kind_value > int(Kind::quit))
        return bad(QStringLiteral("Неизвестная команда."));
    command.kind = Kind(kind_value);
    command.name = object.value(QStringLiteral("name")).toString();
    command.file = object.value(QStringLiteral("file")).toString();
    command.speed =
        std::clamp(object.value(QStringLiteral("speed")).toDouble(1.0), kMinSpeed, kMaxSpeed);
    command.loops = std::clamp(object.value(QStringLiteral("loops")).toInt(1), 1, kMaxLoops);
    command.between_ms =
        std::clamp(object.value(QStringLiteral("between_ms")).toInt(0), 0, kMaxBetweenMs);
    // Only the lower bound is known here; the upper one depends on the macro's length and is
    // checked in macro_to_play.
    command.from_step = std::max(object.value(QStringLiteral("from_step")).toInt(1), 1);
    return command;
}

QJsonObject Outcome::to_json() const {
    return {
        {QStringLiteral("code"), code}, {QStringLiteral("out"), out}, {QStringLiteral("err"), err}};
}

Outcome Outcome::from_json(const QJsonObject& object) {
    // A reply without a numeric code counts as a failure.
    return {object.value(QStringLiteral("code")).toInt(kFailed),
            object.value(QStringLiteral("out")).toString(),
            object.value(QStringLiteral("err")).toString()};
}

bool is_command(const QStringList& arguments) {
    const QStringList own = without_display(arguments);
    // Starts at 1 to pass over the program's path. Whether the option exists does not matter here:
    // a mistyped --lst also makes this a command, and parse then names it as unknown.
    for (qsizetype i = 1; i < own.size(); ++i) {
        const QString& argument = own[i];
        // Qt's own options take one dash; every option of the program may take two.
        if (argument.startsWith(QStringLiteral("--")) || argument == QStringLiteral("-h") ||
            argument == QStringLiteral("-v"))
            return true;
    }
    return false;
}

Command parse(const QStringList& given) {
    const QStringList arguments = without_display(given);
    const Options o;
    QCommandLineParser parser;
    for (const QCommandLineOption* option : o.all()) parser.addOption(*option);
    // Unlike QCommandLineParser::process, parse neither prints nor exits on an error, so the
    // failure can be turned into this program's own message.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return bad(QStringLiteral("Неизвестный параметр: %1%2.")
                           .arg(unknown.first().size() == 1 ? u"-" : u"--", unknown.first()));
        // With no unknown names, the usual cause is an option at the end of the line without its
        // value. The loop finds which option that is, so that the message can show the value it
        // needs.
        for (const QCommandLineOption* option : o.all()) {
            if (option->valueName().isEmpty()) continue;
            const QString name = QStringLiteral("--") + option->names().last();
            if (arguments.last() == name)
                return bad(QStringLiteral("После %1 нужно значение: %1 %2.")
                               .arg(name, option->valueName()));
        }
        return bad(QStringLiteral("Неверные параметры."));
    }
    Command command;
    // Help and version come before the count of actions, so they also work next to an action or
    // with none. When both are given, help wins.
    if (parser.isSet(o.help)) {
        command.kind = Command::Kind::help;
        return command;
    }
    if (parser.isSet(o.version)) {
        command.kind = Command::Kind::version;
        return command;
    }

    const QList<std::pair<const QCommandLineOption*, Command::Kind>> actions = {
        {&o.list, Command::Kind::list},
        {&o.play, Command::Kind::play},
        {&o.export_macro, Command::Kind::export_macro},
        {&o.import_file, Command::Kind::import_file},
        {&o.quit, Command::Kind::quit}};
    // Counting catches both mistakes with one test: no action gives 0, and --list with --quit
    // gives 2. The kind set in the loop is used only when the count is exactly 1.
    int chosen = 0;
    for (const auto& [option, kind] : actions) {
        if (!parser.isSet(*option)) continue;
        ++chosen;
        command.kind = kind;
    }
    if (chosen != 1)
        return bad(QStringLiteral(
            "Укажите одно действие: --list, --play, --export, --import или --quit."));
    // isSet is true once however often an option is repeated, so two --play options pass the count
    // above; only the list of values shows the repeat.
    for (const QCommandLineOption* option : {&o.play, &o.export_macro, &o.import_file})
        if (parser.values(*option).size() > 1)
            return bad(QStringLiteral("Параметр --%1 указан дважды.").arg(option->names().first()));

    const QStringList positional = parser.positionalArguments();
    // An option carries one value, so --export takes the macro's name as its value and the file as
    // a plain argument. No other action has plain arguments.
    const qsizetype wanted = command.kind == Command::Kind::export_macro ? 1 : 0;
    if (positional.size() < wanted)
        return bad(
            QStringLiteral("После --export и имени сценария нужен файл: --export имя файл."));
    // The allowed arguments come first, so the index wanted is that of the first surplus one.
    if (positional.size() > wanted)
        return bad(QStringLiteral("Лишний аргумент: «%1».").arg(positional[wanted]));

    const bool play_options = parser.isSet(o.speed) || parser.isSet(o.loops) ||
                              parser.isSet(o.between) || parser.isSet(o.from);
    if (play_options && command.kind != Command::Kind::play)
        return bad(
            QStringLiteral("Параметры --speed, --loops, --between и --from действуют "
                           "только вместе с --play."));

    switch (command.kind) {
        case Command::Kind::play:
            command.name = parser.value(o.play);
            break;
        case Command::Kind::export_macro:
            command.name = parser.value(o.export_macro);
            // Resolved here, against the directory the command was typed in, because a running
            // instance that carries the command out may have a different current directory.
            command.file = QDir::current().absoluteFilePath(positional.first());
            break;
        case Command::Kind::import_file:
            command.file = QDir::current().absoluteFilePath(parser.value(o.import_file));
            break;
        default:
            break;
    }
    // An option given with an empty string still counts as set, so the name needs its own check.
    if ((command.kind == Command::Kind::play || command.kind == Command::Kind::export_macro) &&
        command.name.isEmpty())
        return bad(QStringLiteral("Имя сценария не может быть пустым."));

    if (parser.isSet(o.speed)) {
        // A decimal comma as well as a point.
        const QString text = parser.value(o.speed);
        bool ok = false;
        // The replacement works on a copy, so 0,5 is read as 0.5 while the error message shows the
        // text as typed.
        const double speed = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        if (!ok || !(speed >= kMinSpeed && speed <= kMaxSpeed))
            return bad(QStringLiteral("Значение параметра --speed должно быть числом от 0,2 до 5, "
                                      "а не «%1».")
                           .arg(text));
        command.speed = speed;
    }
    // Each row ties an option to the field it fills and its bounds, so 0 is refused for --loops
    // but accepted for --between. Fields whose option is absent keep their defaults.
    const struct {
        const QCommandLineOption* option;
        int* field;
        int min;
        int max;
    } numbers[] = {{&o.loops, &command.loops, 1, kMaxLoops},
                   {&o.between, &command.between_ms, 0, kMaxBetweenMs},
                   {&o.from, &command.from_step, 1, std::numeric_limits<int>::max()}};
    for (const auto& number : numbers) {
        if (!parser.isSet(*number.option)) continue;
        const auto value = whole_number(number.option->names().first(),
                                        parser.value(*number.option), number.min, number.max);
        if (const auto* error = std::get_if<QString>(&value)) return bad(*error);
        *number.field = std::get<int>(value);
    }
    return command;
}

QString display_option(const QStringList& arguments) {
    QString name;
    // The last one given wins. Stepping past the value keeps it from being read as an option
    // itself, and the loop's bound leaves out a -display that has no value after it. The result is
    // empty when none is found.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (is_display_option(arguments[i])) name = arguments[++i];
    return name;
}

QString help_text() {
    const Options o;
    QString text = QStringLiteral(
        "Использование: vadezaru [параметр...]\n"
        "Без параметров открывает окно программы. С параметром выполняет команду: если\n"
        "программа уже запущена, команду выполняет она, иначе команда работает без окна.\n"
        "\n"
        "Параметры:\n");
    QList<std::pair<QString, QString>> rows;
    // The rows are gathered first, because the left column can be padded only when its widest
    // entry is known.
    qsizetype width = 0;
    for (const QCommandLineOption* option : o.all()) {
        QStringList names;
        for (const QString& name : option->names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = names.join(QStringLiteral(", "));
        if (!option->valueName().isEmpty()) left += u' ' + option->valueName();
        // The file is a plain argument that the option object knows nothing of, so it is added by
        // hand.
        if (option == &o.export_macro) left += QStringLiteral(" файл");
        width = std::max(width, left.size());
        rows.append({left, option->description()});
    }
    for (const auto& [left, description] : rows)
        text += QStringLiteral("  %1  %2\n").arg(left.leftJustified(width), description);
    text += QStringLiteral(
        "\n"
        "Коды возврата: 0 — выполнено (воспроизведение дошло до конца); 1 — ошибка или\n"
        "воспроизведение остановлено; 2 — нет сценария с таким именем или неверный параметр.\n");
    return text;
}

std::optional<Outcome> refuse_leftover(const QStringList& given) {
    const QStringList arguments = without_display(given);
    // One argument left means just the program's path, so there is nothing to refuse.
    if (arguments.size() <= 1) return std::nullopt;
    return refusal(QStringLiteral("Неизвестный параметр: %1.").arg(arguments[1]));
}

Outcome run(const Command& command, const BackendSource& backend, Clock& clock,
            const LockTaker& take_lock) {
    // These kinds need neither the state nor the channel, so they are answered before the
    // channel's name is worked out and cannot fail with it.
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
    // The monotonic clock keeps the wait at its length even if the system time is changed
    // meanwhile.
    const int64_t deadline = clock.monotonic_us() + kLockWaitUs;
    for (;;) {
        // Asked again in each round: a window that was still starting when the command first tried
        // may answer now, and then it does the work itself.
        if (std::optional<Outcome> answer = ask_running_instance(channel, command)) return *answer;
        // Every kind but import leaves the loop here in the first round, without waiting for the
        // lock.
        if (!writes_state) return run_alone(command, backend, clock, false);
        QString lock_error;
        // A null lock with an error text is a failure and ends the command; a null lock without
        // one means to try again. When taken, the lock is held until run_alone has returned its
        // outcome, as the variable lives as long as the if statement.
        if (const std::shared_ptr<void> lock = take_lock(&lock_error))
            return run_alone(command, backend, clock, true);
        // Nothing writes the state without the lock.
        if (!lock_error.isEmpty()) return {kFailed, {}, lock_error + u'\n'};
        // Checked after an attempt, so at least one is made. The message gets its minutes from the
        // same constant: 120000000 / 60000000 gives 2.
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

// Works on a store the caller has already loaded, and covers list, export and import. Other kinds,
// play among them, end in the refusal at the bottom, so callers have to deal with those before
// calling this.
Outcome execute_on_store(const Command& command, AppStorage& storage, Clock& clock) {
    switch (command.kind) {
        case Command::Kind::list: {
            QString out;
            for (const Macro& macro : storage.macros) out += list_line(macro.name);
            return {kOk, out, {}};
        }
        case Command::Kind::export_macro: {
            const Macro* macro = first_named(storage, command.name);
            if (!macro) return no_such_macro(command.name);
            QString error;
            if (!export_macro_file(*macro, command.file, &error))
                return {kFailed, {}, error + u'\n'};
            return {kOk, QStringLiteral("Сценарий экспортирован.\n"), {}};
        }
        case Command::Kind::import_file: {
            QString error;
            std::optional<ImportedMacros> imported =
                import_macro_file(command.file, now_iso(clock), &error);
            if (!imported) return {kFailed, {}, error + u'\n'};
            // The text has to be made before the macros are moved out of imported in the next
            // statement.
            const QString done = import_done_text(*imported);
            if (!storage.prepend_saved(std::move(imported->macros), &error))
                return {
                    kFailed,
                    {},
                    QStringLiteral("Не удалось сохранить данные: %1\n").arg(error.simplified())};
            return {kOk, done + u'\n', {}};
        }
        default:
            return refusal(QStringLiteral("Неизвестная команда."));
    }
}

// Gives either a finished refusal or a pointer into storage.macros, which stays good only while
// that list is left alone.
std::variant<Outcome, const Macro*> macro_to_play(const Command& command,
                                                  const AppStorage& storage) {
    const Macro* macro = first_named(storage, command.name);
    if (!macro) return no_such_macro(command.name);
    // With 5 steps, 5 is accepted and 6 refused. Step 1 passes even for a macro without steps, so
    // an empty macro is not refused here.
    if (command.from_step > 1 && command.from_step > macro->steps.size())
        return Outcome{kBadRequest,
                       {},
                       QStringLiteral("В сценарии «%1» шагов: %2; шага %3 нет.\n")
                           .arg(shown_name(macro->name))
                           .arg(macro->steps.size())
                           .arg(command.from_step)};
    return macro;
}

// A run that reached its end prints nothing, and its message is dropped.
Outcome outcome_of_run(bool ok, const QString& message) {
    if (ok) return {kOk, {}, {}};
    return {kFailed, {}, message + u'\n'};
}

// Both texts may be present: an import that first set an unreadable file aside reports its result
// on stdout and the note on stderr.
int finish(const Outcome& outcome) {
    if (!outcome.out.isEmpty()) platform::write_text(stdout, outcome.out.toStdString());
    if (!outcome.err.isEmpty()) platform::write_text(stderr, outcome.err.toStdString());
    return outcome.code;
}

}  // namespace command_line
