/*
 * Carries out the commands that need only the stored macros, and finds and checks the macro for a
 * run. The same code serves a command running alone on the state it has loaded and the running
 * instance on its session's storage, so both give the same answers. Results come back as an
 * Outcome, with success text in `out` and errors in `err`; nothing is printed here.
 */
#include "command_line_parts.h"
#include "core/clock.h"
#include "core/macro_files.h"
#include "core/storage.h"
#include "core/util.h"

namespace command_line {

namespace {

// Names may repeat, and the first in list order wins; the match is exact. The pointer leads into
// storage.macros, so it must not be used after that list changes.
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

}  // namespace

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
            // The text is made before the macros are moved out of `imported` below.
            const QString done = import_done_text(*imported);
            if (!storage.prepend_saved(std::move(imported->macros), &error))
                return {
                    // simplified() folds an error of several lines into one.
                    kFailed,
                    {},
                    QStringLiteral("Не удалось сохранить данные: %1\n").arg(error.simplified())};
            return {kOk, done + u'\n', {}};
        }
        // Play lands here too: it needs a player, so callers go through macro_to_play() instead.
        default:
            return refusal(QStringLiteral("Неизвестная команда."));
    }
}

std::variant<Outcome, const Macro*> macro_to_play(const Command& command,
                                                  const AppStorage& storage) {
    const Macro* macro = first_named(storage, command.name);
    if (!macro) return no_such_macro(command.name);
    // A macro of 3 steps accepts 3 and refuses 4. Step 1 is let through even for a macro without
    // steps, so the default start is not reported as a wrong --from.
    if (command.from_step > 1 && command.from_step > macro->steps.size())
        return Outcome{kBadRequest,
                       {},
                       QStringLiteral("В сценарии «%1» шагов: %2; шага %3 нет.\n")
                           .arg(shown_name(macro->name))
                           .arg(macro->steps.size())
                           .arg(command.from_step)};
    return macro;
}

Outcome outcome_of_run(bool ok, const QString& message) {
    if (ok) return {kOk, {}, {}};
    return {kFailed, {}, message + u'\n'};
}

}  // namespace command_line
