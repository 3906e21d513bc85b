#pragma once

// The reading rules of every file the program takes in, written once over an accessor: they
// serve both simdjson's parsed documents (read straight into the model for speed) and JSON
// values held in memory. For the readers in this folder only; it brings in simdjson.

#include <simdjson.h>

#include <QString>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/model.h"

namespace json_access {

enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

struct JsonAccess {
    using Ref = const Json*;
    static Kind kind(Ref v) {
        switch (v->type()) {
            case Json::value_t::boolean:
                return Kind::boolean;
            case Json::value_t::number_integer:
                return Kind::integer;
            case Json::value_t::number_unsigned:
                return Kind::unsigned_integer;
            case Json::value_t::number_float:
                return Kind::floating;
            case Json::value_t::string:
                return Kind::string;
            case Json::value_t::array:
                return Kind::array;
            case Json::value_t::object:
                return Kind::object;
            case Json::value_t::binary:
                if (!kept_number_text(*v).empty()) return Kind::floating;
                break;
            case Json::value_t::null:
            case Json::value_t::discarded:
                break;
        }
        return Kind::null;
    }
    static bool boolean(Ref v) { return v->get<bool>(); }
    static int64_t integer(Ref v) { return v->get<int64_t>(); }
    static uint64_t unsigned_integer(Ref v) { return v->get<uint64_t>(); }
    static double floating(Ref v) {
        const std::string_view kept = kept_number_text(*v);
        return kept.empty() ? v->get<double>() : std::strtod(std::string(kept).c_str(), nullptr);
    }
    static std::string_view string(Ref v) { return v->get_ref<const std::string&>(); }
    static bool empty(Ref v) { return v->empty(); }
    static size_t size(Ref v) { return v->size(); }
    template <class F>
    static void for_each_element(Ref v, F&& f) {
        for (const Json& e : *v) f(&e);
    }
    template <class F>
    static void for_each_member(Ref v, F&& f) {
        if (!v->is_object()) return;  // an entry handed in by code may be anything
        for (const auto& [key, value] : v->get_ref<const Json::object_t&>()) f(key, &value);
    }
};

struct DomAccess {
    using Ref = simdjson::dom::element;
    static Kind kind(Ref v) {
        using T = simdjson::dom::element_type;
        switch (v.type()) {
            case T::BOOL:
                return Kind::boolean;
            case T::INT64:
                return Kind::integer;
            case T::UINT64:
                return Kind::unsigned_integer;
            case T::DOUBLE:
                return Kind::floating;
            case T::STRING:
                return Kind::string;
            case T::ARRAY:
                return Kind::array;
            case T::OBJECT:
                return Kind::object;
            case T::NULL_VALUE:
                break;
        }
        return Kind::null;
    }
    static bool boolean(Ref v) { return v.get_bool().value_unsafe(); }
    static int64_t integer(Ref v) { return v.get_int64().value_unsafe(); }
    static uint64_t unsigned_integer(Ref v) { return v.get_uint64().value_unsafe(); }
    static double floating(Ref v) { return v.get_double().value_unsafe(); }
    static std::string_view string(Ref v) { return v.get_string().value_unsafe(); }
    static bool empty(Ref v) {
        if (v.is_array()) {
            const auto a = array(v);
            return a.begin() == a.end();
        }
        const auto o = object(v);
        return o.begin() == o.end();
    }
    // Of an array or an object. Saturates at 0xFFFFFF; only used to reserve.
    static size_t size(Ref v) { return v.is_array() ? array(v).size() : object(v).size(); }
    template <class F>
    static void for_each_element(Ref v, F&& f) {
        for (Ref e : array(v)) f(e);
    }
    template <class F>
    static void for_each_member(Ref v, F&& f) {
        for (const auto field : object(v)) f(field.key, field.value);
    }

private:
    // Copied out of the result, which is a temporary.
    static simdjson::dom::array array(Ref v) { return v.get_array().value_unsafe(); }
    static simdjson::dom::object object(Ref v) { return v.get_object().value_unsafe(); }
};

inline QString from_utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Truncates toward zero; a value outside the 64-bit range has no whole-number reading.
inline std::optional<qint64> truncate_double(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(t);
}

// A whole decimal number, optionally signed, with white space around it.
inline std::optional<qint64> parse_whole_text(std::string_view utf8) {
    bool ok = false;
    const qint64 n = from_utf8(utf8).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

template <class A>
bool flag(typename A::Ref v) {
    switch (A::kind(v)) {
        case Kind::null:
            return false;
        case Kind::boolean:
            return A::boolean(v);
        case Kind::integer:
            return A::integer(v) != 0;
        case Kind::unsigned_integer:
            return A::unsigned_integer(v) != 0;
        case Kind::floating:
            return A::floating(v) != 0.0;
        case Kind::string:
            return !A::string(v).empty();
        case Kind::array:
        case Kind::object:
            return !A::empty(v);
    }
    return false;
}

template <class A>
std::optional<qint64> whole_number(typename A::Ref v) {
    switch (A::kind(v)) {
        case Kind::boolean:
            return A::boolean(v) ? 1 : 0;
        case Kind::integer:
            return A::integer(v);
        case Kind::unsigned_integer: {
            const uint64_t u = A::unsigned_integer(v);
            if (u > uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
            return static_cast<qint64>(u);
        }
        case Kind::floating:
            return truncate_double(A::floating(v));
        case Kind::string:
            return parse_whole_text(A::string(v));
        default:
            return std::nullopt;
    }
}

template <class A>
QString text(typename A::Ref v) {
    return A::kind(v) == Kind::string ? from_utf8(A::string(v)) : QString();
}

template <class A>
std::optional<QString> nonempty_text(const std::optional<typename A::Ref>& v) {
    if (!v || A::kind(*v) != Kind::string || A::string(*v).empty()) return std::nullopt;
    return from_utf8(A::string(*v));
}

template <class A>
bool is_nonempty(const std::optional<typename A::Ref>& v, Kind kind) {
    return v && A::kind(*v) == kind && !A::empty(*v);
}

template <class A>
Json to_json(typename A::Ref v);

// Takes every member of `source` into `target`: a key already there keeps its place and gets
// the new value, others are appended in order (so a key given twice ends with its last value).
template <class A>
void merge_object(Json& target, typename A::Ref source) {
    auto& members = target.get_ref<Json::object_t&>();
    if (members.empty()) members.reserve(A::size(source));
    // Objects with many members get an index, so that a hostile file cannot make this quadratic.
    constexpr size_t kLinear = 16;
    std::unordered_map<std::string, size_t> index;
    A::for_each_member(source, [&](std::string_view key, typename A::Ref value) {
        if (members.size() > kLinear && index.empty())
            for (size_t i = 0; i < members.size(); ++i) index.emplace(members.begin()[i].first, i);
        Json* existing = nullptr;
        if (index.empty()) {
            for (auto& m : members)
                if (m.first == key) existing = &m.second;
        } else if (const auto it = index.find(std::string(key)); it != index.end()) {
            existing = &members.begin()[it->second].second;
        }
        if (existing) {
            *existing = to_json<A>(value);
            return;
        }
        members.emplace_back(std::string(key), to_json<A>(value));
        if (!index.empty()) index.emplace(std::string(key), members.size() - 1);
    });
}

template <class A>
Json to_json(typename A::Ref v) {
    if constexpr (std::is_same_v<A, JsonAccess>) {
        return *v;
    } else {
        switch (A::kind(v)) {
            case Kind::null:
                return Json();
            case Kind::boolean:
                return Json(A::boolean(v));
            case Kind::integer:
                return Json(A::integer(v));
            case Kind::unsigned_integer:
                return Json(A::unsigned_integer(v));
            case Kind::floating:
                return Json(A::floating(v));
            case Kind::string:
                return Json(std::string(A::string(v)));
            case Kind::array: {
                Json array = Json::array();
                A::for_each_element(v, [&](typename A::Ref e) { array.push_back(to_json<A>(e)); });
                return array;
            }
            case Kind::object: {
                Json object = Json::object();
                merge_object<A>(object, v);
                return object;
            }
        }
        return Json();
    }
}

// How deeply a text the program takes in may nest (an exchange file, steps from the clipboard),
// and its own state file: that puts up to three levels around what was taken in (the macro list,
// the macro and its step list around pasted steps), and must still read back.
inline constexpr size_t kTakenDepth = simdjson::DEFAULT_MAX_DEPTH;
inline constexpr size_t kStateDepth = kTakenDepth + 3;

// A parsed text: simdjson's document (the parser owns it), or, for a text that holds a whole
// number beyond 64 bits (which simdjson refuses; such files are rare), nlohmann's with that
// number kept.
struct Parsed {
    std::optional<simdjson::dom::element> dom;
    std::optional<Json> kept;
    bool is_object() const { return dom ? dom->is_object() : kept && kept->is_object(); }
};

// Parses UTF-8 JSON text nested less than `depth` deep.
Parsed parse_json(simdjson::dom::parser& parser, const simdjson::padded_string& text, size_t depth,
                  QString* error);

}  // namespace json_access
