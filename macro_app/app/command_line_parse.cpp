/*
 * Turns an argument list into a Command that holds either one checked action with its values or an
 * error text. parse() returns at the first problem it meets, going from the parser's own failures
 * to help and version, then to the choice of action, its arguments and the number ranges.
 * is_command(), parse() and refuse_leftover() drop Qt's -display pair first, so that it counts
 * neither as a command nor as a mistake.
 */
#include <QCommandLineParser>
#include <QDir>
#include <variant>

#include "command_line_parts.h"

namespace command_line {

namespace {

// A whole number in [min, max], or an error text naming the option.
std::variant<int, QString> whole_number(const QString& option, const QString& text, int min,
                                        int max) {
    bool ok = false;
    // Read as 64 bits, so that 3000000000 still converts and is refused by the range check; the
    // cast below then loses nothing.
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

bool is_display_option(const QString& argument) {
    return argument == QStringLiteral("-display") || argument == QStringLiteral("--display");
}

}  // namespace

Command bad(const QString& error) {
    Command command;
    command.kind = Command::Kind::bad;
    command.error = error;
    return command;
}

Outcome refusal(const QString& error) {
    return {kBadRequest, {}, error + QStringLiteral("\nСправка: vadezaru --help\n")};
}

QStringList without_display(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The program name at index 0 stays, and so does a -display with no word after it. From
        // {app, -display, :1, --list} remains {app, --list}.
        if (i > 0 && i + 1 < arguments.size() && is_display_option(arguments[i]))
            ++i;
        else
            kept.append(arguments[i]);
    }
    return kept;
}

bool is_command(const QStringList& arguments) {
    const QStringList own = without_display(arguments);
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
    // parse() returns false on a mistake, where process() would print its own text and end the
    // program.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return bad(QStringLiteral("Неизвестный параметр: %1%2.")
                           .arg(unknown.first().size() == 1 ? u"-" : u"--", unknown.first()));
        // The parser takes the next word as a value whatever it looks like, so a value can be
        // missing only when the option is the last word.
        for (const QCommandLineOption* option : o.all()) {
            if (option->valueName().isEmpty()) continue;
            const QString name = QStringLiteral("--") + option->names().last();
            if (arguments.last() == name)
                return bad(QStringLiteral("После %1 нужно значение: %1 %2.")
                               .arg(name, option->valueName()));
        }
        // --list=x ends here: a value for an option that takes none.
        return bad(QStringLiteral("Неверные параметры."));
    }
    Command command;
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
    // Every action is counted: --list --quit gives 2 and --speed 2 alone gives 0, and both are
    // refused. `kind` keeps the last match, which is the choice only when the count is 1.
    int chosen = 0;
    for (const auto& [option, kind] : actions) {
        if (!parser.isSet(*option)) continue;
        ++chosen;
        command.kind = kind;
    }
    if (chosen != 1)
        return bad(QStringLiteral(
            "Укажите одно действие: --list, --play, --export, --import или --quit."));
    // The count above sees a repeated option once, and value() would return just the last of its
    // values.
    for (const QCommandLineOption* option : {&o.play, &o.export_macro, &o.import_file})
        if (parser.values(*option).size() > 1)
            return bad(QStringLiteral("Параметр --%1 указан дважды.").arg(option->names().first()));

    const QStringList positional = parser.positionalArguments();
    // In --export A b.json the parser takes A as the option's value and leaves b.json as the
    // positional argument. An unquoted --play My macro leaves `macro`, one too many.
    const qsizetype wanted = command.kind == Command::Kind::export_macro ? 1 : 0;
    if (positional.size() < wanted)
        return bad(
            QStringLiteral("После --export и имени сценария нужен файл: --export имя файл."));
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
            // Made absolute here, because a running instance that receives the command may have
            // another current folder.
            command.file = QDir::current().absoluteFilePath(positional.first());
            break;
        case Command::Kind::import_file:
            command.file = QDir::current().absoluteFilePath(parser.value(o.import_file));
            break;
        default:
            break;
    }
    if ((command.kind == Command::Kind::play || command.kind == Command::Kind::export_macro) &&
        command.name.isEmpty())
        return bad(QStringLiteral("Имя сценария не может быть пустым."));

    if (parser.isSet(o.speed)) {
        // A decimal comma as well as a point.
        const QString text = parser.value(o.speed);
        bool ok = false;
        // The replacement works on a copy, so that the error quotes what was typed. NaN fails any
        // comparison, so the negated range test refuses it too.
        const double speed = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        if (!ok || !(speed >= kMinSpeed && speed <= kMaxSpeed))
            return bad(QStringLiteral("Значение параметра --speed должно быть числом от 0,2 до 5, "
                                      "а не «%1».")
                           .arg(text));
        command.speed = speed;
    }
    // An absent option leaves the command's default in place. --from is bounded above only by int,
    // since the macro's length is not known yet; macro_to_play() checks it.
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

// The last complete pair wins: -display :0 -display :1 gives :1. Empty when there is none.
QString display_option(const QStringList& arguments) {
    QString name;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (is_display_option(arguments[i])) name = arguments[++i];
    return name;
}

// Names the first word left after the program name, such as a single-dash option that is_command()
// does not count.
std::optional<Outcome> refuse_leftover(const QStringList& given) {
    const QStringList arguments = without_display(given);
    if (arguments.size() <= 1) return std::nullopt;
    return refusal(QStringLiteral("Неизвестный параметр: %1.").arg(arguments[1]));
}

}  // namespace command_line
