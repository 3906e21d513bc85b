/*
 * Converts commands and outcomes to and from the JSON exchanged with the running instance. Reading
 * does not rely on the sender having gone through parse(): missing fields get defaults and numbers
 * are brought into range.
 */
#include <algorithm>

#include "command_line_parts.h"

namespace command_line {

// The kind travels as its enum number, so both ends must number the kinds alike.
QJsonObject Command::to_json() const {
    return {{QStringLiteral("kind"), int(kind)},     {QStringLiteral("name"), name},
            {QStringLiteral("file"), file},          {QStringLiteral("speed"), speed},
            {QStringLiteral("loops"), loops},        {QStringLiteral("between_ms"), between_ms},
            {QStringLiteral("from_step"), from_step}};
}

Command Command::from_json(const QJsonObject& object) {
    Command command;
    const int kind_value = object.value(QStringLiteral("kind")).toInt(-1);
    if (kind_value < int(Kind::list) || kind_value > int(Kind::quit))
        return bad(QStringLiteral("Неизвестная команда."));
    command.kind = Kind(kind_value);
    command.name = object.value(QStringLiteral("name")).toString();
    command.file = object.value(QStringLiteral("file")).toString();
    // Out-of-range numbers are clamped, not refused: speed 9 becomes 5 and loops 0 becomes 1.
    command.speed =
        std::clamp(object.value(QStringLiteral("speed")).toDouble(1.0), kMinSpeed, kMaxSpeed);
    command.loops = std::clamp(object.value(QStringLiteral("loops")).toInt(1), 1, kMaxLoops);
    command.between_ms =
        std::clamp(object.value(QStringLiteral("between_ms")).toInt(0), 0, kMaxBetweenMs);
    command.from_step = std::max(object.value(QStringLiteral("from_step")).toInt(1), 1);
    return command;
}

QJsonObject Outcome::to_json() const {
    return {
        {QStringLiteral("code"), code}, {QStringLiteral("out"), out}, {QStringLiteral("err"), err}};
}

Outcome Outcome::from_json(const QJsonObject& object) {
    // An answer without a numeric code, such as one that is not JSON, counts as a failure.
    return {object.value(QStringLiteral("code")).toInt(kFailed),
            object.value(QStringLiteral("out")).toString(),
            object.value(QStringLiteral("err")).toString()};
}

}  // namespace command_line
