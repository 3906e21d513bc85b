/*
 * Lays out the help as two columns between a fixed introduction and the exit codes. The rows come
 * from Options and are gathered before printing, because the padding depends on the widest left
 * column.
 */
#include <algorithm>
#include <utility>

#include "command_line_parts.h"

namespace command_line {

QString help_text() {
    const Options o;
    QString text = QStringLiteral(
        "Использование: vadezaru [параметр...]\n"
        "Без параметров открывает окно программы. С параметром выполняет команду: если\n"
        "программа уже запущена, команду выполняет она, иначе команда работает без окна.\n"
        "\n"
        "Параметры:\n");
    QList<std::pair<QString, QString>> rows;
    qsizetype width = 0;
    for (const QCommandLineOption* option : o.all()) {
        // One letter gets one dash: the names h and help give "-h, --help".
        QStringList names;
        for (const QString& name : option->names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString left = names.join(QStringLiteral(", "));
        if (!option->valueName().isEmpty()) left += u' ' + option->valueName();
        // An option has a single value name, so the second argument of the export is added by
        // hand.
        if (option == &o.export_macro) left += QStringLiteral(" файл");
        width = std::max(width, left.size());
        rows.append({left, option->description()});
    }
    // Both texts go into one arg call, so a "%2" inside the left one would stay as it is.
    for (const auto& [left, description] : rows)
        text += QStringLiteral("  %1  %2\n").arg(left.leftJustified(width), description);
    text += QStringLiteral(
        "\n"
        "Коды возврата: 0 — выполнено (воспроизведение дошло до конца); 1 — ошибка или\n"
        "воспроизведение остановлено; 2 — нет сценария с таким именем или неверный параметр.\n");
    return text;
}

}  // namespace command_line
