#include "storage.h"

#include <cmath>
#include <limits>

namespace {

// Truncates toward zero; a value outside the 64-bit range has no whole-number reading.
std::optional<qint64> truncate_double(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(t);
}

// A whole decimal number, optionally signed, with white space around it.
std::optional<qint64> parse_whole_text(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    if (i == t.size()) return std::nullopt;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; i < t.size(); ++i) {
        const ushort c = t[i].unicode();
        if (c < '0' || c > '9') return std::nullopt;
        const quint64 digit = c - '0';
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
}

}  // namespace

bool json_flag(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<qint64>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<quint64>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
        case Json::value_t::binary:
            return !value.empty();
        case Json::value_t::discarded:
            break;
    }
    return false;
}

std::optional<qint64> json_whole_number(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<qint64>();
        case Json::value_t::number_unsigned: {
            const quint64 u = value.get<quint64>();
            if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
            return static_cast<qint64>(u);
        }
        case Json::value_t::number_float:
            return truncate_double(value.get<double>());
        case Json::value_t::string:
            return parse_whole_text(QString::fromStdString(value.get_ref<const std::string&>()));
        default:
            return std::nullopt;
    }
}

QString json_text(const Json& value) {
    if (!value.is_string()) return {};
    return QString::fromStdString(value.get_ref<const std::string&>());
}

bool AppStorage::setting_flag(const char* key, bool def) const {
    const auto it = settings.find(key);
    return it == settings.end() ? def : json_flag(*it);
}

qint64 AppStorage::setting_int(const char* key, qint64 def) const {
    const auto it = settings.find(key);
    if (it == settings.end()) return def;
    return json_whole_number(*it).value_or(def);
}

QString AppStorage::setting_text(const char* key, const QString& def) const {
    const auto it = settings.find(key);
    return it == settings.end() ? def : json_text(*it);
}
