/*
 * Turns entries of a JSON settings map into typed values and back. Each read looks its key up
 * through one shared helper, falls back when the key is missing, and otherwise passes the value to
 * the JSON reader's conversion for its kind. Writes replace the entry without checking or clamping
 * it. The setting objects keep no state of their own, so the map passed in carries all of it.
 */
#include "settings.h"

#include <algorithm>

#include "core/format/json_reader.h"

namespace {

const Json* find(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

}  // namespace

bool FlagSetting::read(const Json& map) const {
    const Json* value = find(map, key);
    return value ? json_flag(*value) : default_value;
}

void FlagSetting::write(Json& map, bool value) const {
    map[key] = value;
}

qint64 NumberSetting::read(const Json& map) const {
    const Json* value = find(map, key);
    // A value that does not convert to a whole number gives the default too, just like a missing
    // key.
    return value ? json_whole_number(*value).value_or(default_value) : default_value;
}

// With a range of 1 to 100, a stored 250 comes back as 100 and a stored 0 as 1.
qint64 NumberSetting::read_in_range(const Json& map) const {
    return std::clamp(read(map), min, max);
}

void NumberSetting::write(Json& map, qint64 value) const {
    map[key] = value;
}

QString TextSetting::read(const Json& map) const {
    const Json* value = find(map, key);
    return value ? json_text(*value) : QString::fromLatin1(default_value);
}

void TextSetting::write(Json& map, const QString& value) const {
    map[key] = value.toStdString();
}

QMap<QString, QString> TextMapSetting::read(const Json& map) const {
    QMap<QString, QString> out;
    const Json* value = find(map, key);
    if (!value || !value->is_object()) return out;
    for (const auto& [name, text] : value->items())
        if (text.is_string()) out.insert(QString::fromStdString(name), json_text(text));
    return out;
}

// Builds a fresh object, so names absent from `value` disappear from the map instead of being
// merged.
void TextMapSetting::write(Json& map, const QMap<QString, QString>& value) const {
    Json object = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    map[key] = std::move(object);
}

Json settings::defaults() {
    Json map = Json::object();
    record_mouse_move.write(map, record_mouse_move.default_value);
    move_threshold_px.write(map, move_threshold_px.default_value);
    move_min_interval_ms.write(map, move_min_interval_ms.default_value);
    for (const TextSetting* hotkey : hotkeys)
        hotkey->write(map, QString::fromLatin1(hotkey->default_value));
    minimize_to_tray.write(map, minimize_to_tray.default_value);
    autostart.write(map, autostart.default_value);
    return map;
}
