#include "json_read.h"

#include <simdjson.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage.h"

namespace {

// Reading. The rules are written once, over an accessor, and serve both the parsed state file
// (simdjson's document, read straight into the model for speed) and JSON values held in memory.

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

QString from_utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Truncates toward zero; a value outside the 64-bit range has no whole-number reading.
std::optional<qint64> truncate_double(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(t);
}

// A whole decimal number, optionally signed, with white space around it.
std::optional<qint64> parse_whole_text(std::string_view utf8) {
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

template <size_t N>
std::optional<size_t> stored_text_index(const std::array<std::string_view, N>& texts,
                                        std::string_view s) {
    for (size_t i = 0; i < N; ++i)
        if (texts[i] == s) return i;
    return std::nullopt;
}

template <class A>
Id read_id(const std::optional<typename A::Ref>& v) {
    if (!v || A::kind(*v) != Kind::string || A::string(*v).empty()) return Id::create();
    return Id(A::string(*v));
}

// The values of the named members of an object, by position in `names`; a member given twice
// counts with its last value.
template <class A, size_t N>
std::array<std::optional<typename A::Ref>, N> members(
    typename A::Ref object, const std::array<std::string_view, N>& names) {
    std::array<std::optional<typename A::Ref>, N> found;
    A::for_each_member(object, [&](std::string_view key, typename A::Ref v) {
        for (size_t i = 0; i < N; ++i)
            if (key == names[i]) found[i] = v;
    });
    return found;
}

template <class A>
Step read_step(typename A::Ref entry) {
    static constexpr std::array<std::string_view, 6> kNames = {"id",      "type",    "delay_ms",
                                                               "enabled", "comment", "params"};
    const auto [id, type, delay, enabled, comment, params] = members<A>(entry, kNames);
    StepType step_type = StepType::MOUSE_CLICK;
    if (type && A::kind(*type) == Kind::string)
        if (const auto i = stored_text_index(kStepTypeTexts, A::string(*type)))
            step_type = static_cast<StepType>(*i);
    Json step_params = Json::object();
    if (is_nonempty<A>(params, Kind::object)) merge_object<A>(step_params, *params);
    return Step{read_id<A>(id),
                step_type,
                delay ? whole_number<A>(*delay).value_or(0) : 0,
                !enabled || flag<A>(*enabled),
                comment ? text<A>(*comment) : QString(),
                std::move(step_params)};
}

// The object elements of a step array, each read as a step; nothing for any other value.
template <class A>
void append_steps(QList<Step>& steps, typename A::Ref array) {
    if (A::kind(array) != Kind::array) return;
    A::for_each_element(array, [&](typename A::Ref e) {
        if (A::kind(e) == Kind::object) steps.append(read_step<A>(e));
    });
}

// A macro entry as its members are met; a member given twice counts with its last value.
struct MacroFields {
    std::optional<Id> id;
    std::optional<QString> name;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;
    QList<Step> steps;
};

template <class A>
void take_macro_member(MacroFields& m, std::string_view key, typename A::Ref v) {
    const std::optional<typename A::Ref> value(v);
    if (key == "id") {
        m.id = read_id<A>(value);
    } else if (key == "name") {
        m.name = nonempty_text<A>(value);
    } else if (key == "created_at") {
        m.created_at = nonempty_text<A>(value);
    } else if (key == "updated_at") {
        m.updated_at = nonempty_text<A>(value);
    } else if (key == "steps") {
        m.steps.clear();
        if (A::kind(v) == Kind::array) m.steps.reserve(qsizetype(A::size(v)));
        append_steps<A>(m.steps, v);
    }
}

Macro macro_of(MacroFields&& m, const QString& now) {
    return Macro{m.id ? std::move(*m.id) : Id::create(),
                 m.name.value_or(QStringLiteral("Сценарий")), std::move(m.steps),
                 m.created_at.value_or(now), m.updated_at.value_or(now)};
}

template <class A>
Macro read_macro(typename A::Ref entry, const QString& now) {
    MacroFields fields;
    A::for_each_member(entry, [&](std::string_view key, typename A::Ref v) {
        take_macro_member<A>(fields, key, v);
    });
    return macro_of(std::move(fields), now);
}

template <class A>
std::optional<QString> optional_text(const std::optional<typename A::Ref>& v) {
    if (!v || A::kind(*v) != Kind::string) return std::nullopt;
    return from_utf8(A::string(*v));
}

template <class A>
ScheduleJob read_job(typename A::Ref entry) {
    using Ref = typename A::Ref;
    static constexpr std::array<std::string_view, 9> kNames = {"id",
                                                               "name",
                                                               "enabled",
                                                               "kind",
                                                               "run_at_iso",
                                                               "daily_time_hhmm",
                                                               "interval_minutes",
                                                               "next_run_iso",
                                                               "macro_ids"};
    const auto [id, name, enabled, kind, run_at, daily, interval, next_run, macro_ids] =
        members<A>(entry, kNames);
    JobKind job_kind = JobKind::ONCE;
    if (kind && A::kind(*kind) == Kind::string)
        if (const auto i = stored_text_index(kJobKindTexts, A::string(*kind)))
            job_kind = static_cast<JobKind>(*i);
    QList<Id> ids;
    if (macro_ids && A::kind(*macro_ids) == Kind::array)
        A::for_each_element(*macro_ids, [&](Ref e) {
            if (A::kind(e) == Kind::string) ids.append(Id(A::string(e)));
        });
    return ScheduleJob{read_id<A>(id),
                       nonempty_text<A>(name).value_or(QStringLiteral("Задание")),
                       !enabled || flag<A>(*enabled),
                       job_kind,
                       optional_text<A>(run_at),
                       optional_text<A>(daily),
                       interval ? whole_number<A>(*interval) : std::nullopt,
                       optional_text<A>(next_run),
                       std::move(ids)};
}

// The state file's top object as its members are met; a member given twice counts with its last
// value.
struct StateFields {
    std::optional<Json> settings;  // when an object that is not empty
    QList<Macro> macros;
    QList<ScheduleJob> jobs;
};

template <class A>
void take_state_member(StateFields& f, std::string_view key, typename A::Ref v,
                       const QString& now) {
    using Ref = typename A::Ref;
    if (key == "settings") {
        f.settings.reset();
        if (is_nonempty<A>(v, Kind::object)) f.settings = to_json<A>(v);
    } else if (key == "macros") {
        f.macros.clear();
        if (A::kind(v) == Kind::array)
            A::for_each_element(v, [&](Ref e) {
                if (A::kind(e) == Kind::object) f.macros.append(read_macro<A>(e, now));
            });
    } else if (key == "jobs") {
        f.jobs.clear();
        if (A::kind(v) == Kind::array)
            A::for_each_element(v, [&](Ref e) {
                if (A::kind(e) == Kind::object) f.jobs.append(read_job<A>(e));
            });
    }
}

void apply_state(AppStorage& storage, StateFields&& f) {
    if (f.settings) merge_object<JsonAccess>(storage.settings, &*f.settings);
    storage.macros = std::move(f.macros);
    storage.jobs = std::move(f.jobs);
}

template <class A>
void read_state(AppStorage& storage, typename A::Ref root, const QString& now) {
    StateFields fields;
    A::for_each_member(root, [&](std::string_view key, typename A::Ref v) {
        take_state_member<A>(fields, key, v, now);
    });
    apply_state(storage, std::move(fields));
}

// How deeply a text the program takes in may nest (an exchange file, steps from the clipboard),
// and its own state file: that puts up to three levels around what was taken in (the macro list,
// the macro and its step list around pasted steps), and must still read back.
constexpr size_t kTakenDepth = simdjson::DEFAULT_MAX_DEPTH;
constexpr size_t kStateDepth = kTakenDepth + 3;

// Builds the document as nlohmann's reader does, except that a whole number beyond 64 bits is
// kept as its text, and nesting as deep as `depth` is refused.
class KeepingLargeNumbers {
public:
    KeepingLargeNumbers(Json& result, size_t depth) : _dom(result, false), _depth(depth) {}
    bool null() { return _dom.null(); }
    bool boolean(bool v) { return _dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return _dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return _dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        if (text.find_first_of(".eE") != std::string::npos) return _dom.number_float(v, text);
        Json kept = kept_number(text);
        return _dom.binary(kept.get_binary());
    }
    bool string(Json::string_t& v) { return _dom.string(v); }
    bool binary(Json::binary_t& v) { return _dom.binary(v); }
    bool start_object(size_t n) { return ++_level < _depth && _dom.start_object(n); }
    bool key(Json::string_t& v) { return _dom.key(v); }
    bool end_object() {
        --_level;
        return _dom.end_object();
    }
    bool start_array(size_t n) { return ++_level < _depth && _dom.start_array(n); }
    bool end_array() {
        --_level;
        return _dom.end_array();
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> _dom;
    size_t _depth;
    size_t _level = 0;
};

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
                  QString* error) {
    auto fail = [&](const char* message) {
        if (error) *error = QString::fromUtf8(message);
        return Parsed{};
    };
    if (text.size() >= 3 && std::string_view(text.data(), 3) == "\xEF\xBB\xBF")
        return fail("Файл начинается с метки порядка байтов (BOM).");
    if (parser.allocate(std::max(text.size(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY), depth) !=
        simdjson::SUCCESS)
        return fail("Не хватает памяти, чтобы прочитать файл.");
    const auto result = parser.parse(text);
    if (result.error() == simdjson::UTF8_ERROR) return fail("Файл не в кодировке UTF-8.");
    if (result.error() == simdjson::NUMBER_ERROR) {
        Json kept;
        KeepingLargeNumbers sax(kept, depth);
        if (Json::sax_parse(text.data(), text.data() + text.size(), &sax)) return {{}, kept};
    }
    if (result.error()) return fail("Файл не является корректным JSON.");
    return {result.value_unsafe(), {}};
}

// The object elements of a step array, read as the state file reads steps, with new identifiers.
template <class A>
QList<Step> steps_with_new_ids(typename A::Ref array) {
    QList<Step> steps;
    if (A::kind(array) != Kind::array) return steps;
    steps.reserve(qsizetype(A::size(array)));
    A::for_each_element(array, [&](typename A::Ref entry) {
        if (A::kind(entry) != Kind::object) return;
        Step step = read_step<A>(entry);
        step.id = Id::create();
        steps.append(std::move(step));
    });
    return steps;
}

// The state file read a piece at a time, so that neither its whole text nor its whole parsed
// document is ever held beside the model that is made of it (both are several times the file,
// and a recording can be hundreds of megabytes). The skeleton (the top object, the macro list,
// each macro) is walked here; every other value is parsed in place in the window by simdjson,
// and a step list a piece of steps at a time. What this walk does not take for valid is read
// again whole by the reader of any JSON text, which decides: so the walk need only read valid
// files right and never take an invalid one.
class StateFilePieces {
public:
    StateFilePieces(QFile& file, size_t piece)
        : _file(file),
          _piece_size(std::max<size_t>(piece, 1)),
          _buffer(_with_padding(2 * _piece_size)) {}

    // Into `f`; false when the walk does not take the file for valid.
    bool read(StateFields& f, const QString& now) {
        if (_next() != '{') return false;
        const bool read = _walk_object([&](std::string_view key) {
            if (key == "macros" && _next() == '[') {
                f.macros.clear();
                return _walk_array(
                    [&] { return _next() == '{' ? _macro(f.macros, now) : _skip(2); });
            }
            return _take(
                1, [&](simdjson::dom::element v) { take_state_member<DomAccess>(f, key, v, now); });
        });
        return read && _next() == kEnd && !_failed;
    }

private:
    static constexpr int kEnd = -1;
    static constexpr size_t _with_padding(size_t bytes) {
        return bytes + simdjson::SIMDJSON_PADDING;
    }
    size_t _window_capacity() const { return _buffer.size() - simdjson::SIMDJSON_PADDING; }

    // Reads on into the window, keeping what is from _keep on; the window grows when that fills
    // it. False at the end of the file.
    bool _more() {
        if (_at_end) return false;
        if (_keep > 0) {
            std::memmove(_buffer.data(), _buffer.data() + _keep, _end - _keep);
            _pos -= _keep;
            _end -= _keep;
            _keep = 0;
        }
        if (_end == _window_capacity()) _buffer.resize(_with_padding(2 * _window_capacity()));
        const qint64 n = _file.read(_buffer.data() + _end, qint64(_window_capacity() - _end));
        if (n < 0) _failed = true;
        if (n <= 0) {
            _at_end = true;
            return false;
        }
        _end += size_t(n);
        return true;
    }

    // The next character that is not white space, or kEnd.
    int _next() {
        for (;; ++_pos) {
            if (_pos == _end && !_more()) return kEnd;
            const char c = _buffer[_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return static_cast<unsigned char>(c);
        }
    }

    // Moves past the value at _pos (not validated: the parse that follows does that).
    bool _skip_value() {
        const char first = _buffer[_pos];
        if (first != '"' && first != '{' && first != '[') {
            const size_t start = _pos - _keep;
            for (;; ++_pos) {
                if (_pos == _end && !_more()) break;
                const char c = _buffer[_pos];
                if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' ||
                    c == '\t')
                    break;
            }
            return _pos - _keep > start;
        }
        int depth = 0;
        bool in_text = false;
        for (;; ++_pos) {
            if (_pos == _end && !_more()) return false;
            const char c = _buffer[_pos];
            if (in_text) {
                if (c == '\\') {
                    ++_pos;
                    if (_pos == _end && !_more()) return false;
                } else if (c == '"') {
                    in_text = false;
                    if (depth == 0) break;
                }
                continue;
            }
            if (c == '"') {
                in_text = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth <= 0) {
                break;
            }
        }
        ++_pos;
        return true;
    }

    // Parses [from, to) of the window in place, as if `levels` containers stood around it.
    std::optional<simdjson::dom::element> _parse(size_t from, size_t to, size_t levels) {
        const size_t depth = kStateDepth - levels;
        if (_parser.allocate(std::max({to - from, _parser.capacity(), _piece_size}), depth) !=
            simdjson::SUCCESS)
            return std::nullopt;
        const auto result = _parser.parse(_buffer.data() + from, to - from, false);
        if (result.error()) return std::nullopt;
        return result.value_unsafe();
    }

    // The value at _pos, parsed, to `use`; `levels` containers stand around it in the file.
    template <class Use>
    bool _take(size_t levels, Use&& use) {
        _keep = _pos;
        if (!_skip_value()) return false;
        const auto value = _parse(_keep, _pos, levels);
        if (!value) return false;
        use(*value);
        return true;
    }
    bool _skip(size_t levels) {
        return _take(levels, [](simdjson::dom::element) {});
    }

    // Calls `member(key)` with _pos at each member's value, which it must move past.
    template <class Member>
    bool _walk_object(Member&& member) {
        ++_pos;
        int c = _next();
        if (c == '}') {
            ++_pos;
            return true;
        }
        for (std::string key;;) {
            if (c != '"' || !_take(0, [&](simdjson::dom::element k) {
                    key = std::string(DomAccess::string(k));
                }))
                return false;
            if (_next() != ':') return false;
            ++_pos;
            if (_next() == kEnd || !member(std::string_view(key))) return false;
            c = _next();
            ++_pos;
            if (c == '}') return true;
            if (c != ',') return false;
            c = _next();
        }
    }

    // Calls `element()` with _pos at each element, which it must move past.
    template <class Element>
    bool _walk_array(Element&& element) {
        ++_pos;
        if (_next() == ']') {
            ++_pos;
            return true;
        }
        for (;;) {
            if (_next() == kEnd || !element()) return false;
            const int c = _next();
            ++_pos;
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }

    bool _macro(QList<Macro>& macros, const QString& now) {
        MacroFields fields;
        const bool read = _walk_object([&](std::string_view key) {
            if (key == "steps" && _next() == '[') {
                fields.steps.clear();
                return _steps(fields.steps);
            }
            return _take(
                3, [&](simdjson::dom::element v) { take_macro_member<DomAccess>(fields, key, v); });
        });
        if (read) macros.append(macro_of(std::move(fields), now));
        return read;
    }

    // A step list, whose '[' is at _pos, a piece at a time. A piece runs from the separator
    // before its first step (read as the opening bracket) to the one after its last (read as the
    // closing one), both in place.
    bool _steps(QList<Step>& out) {
        _keep = _pos;
        ++_pos;
        for (;;) {
            while (_end - _keep < _piece_size && _more()) {
            }
            const size_t cut = _likely_cut();
            if (cut && _read_piece(cut, out)) continue;
            // Step by step to where a piece can end.
            _pos = _keep + 1;
            if (_next() == ']' && _buffer[_keep] == '[') {
                ++_pos;
                return true;
            }
            for (;;) {
                if (_next() == kEnd || !_skip_value()) return false;
                const int c = _next();
                if (c == ']') {
                    const bool read = _read_piece(_pos, out);
                    ++_pos;
                    return read;
                }
                if (c != ',') return false;
                if (_pos - _keep >= _piece_size) {
                    if (!_read_piece(_pos, out)) return false;
                    break;
                }
                ++_pos;
            }
        }
    }

    // The last comma in the window between two objects ("}, {"), or 0: where a piece of a
    // recording usually ends. It may be one nested in a step; the parse then refuses the piece.
    size_t _likely_cut() const {
        const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
        for (size_t i = _end; i-- > _keep + 1;) {
            if (_buffer[i] != ',') continue;
            size_t before = i - 1;
            while (before > _keep && space(_buffer[before])) --before;
            size_t after = i + 1;
            while (after < _end && space(_buffer[after])) ++after;
            if (_buffer[before] == '}' && after < _end && _buffer[after] == '{') return i;
        }
        return 0;
    }

    // Reads the steps of the piece that ends at the separator at `cut`; on success the next piece
    // starts there.
    bool _read_piece(size_t cut, QList<Step>& out) {
        const char opening = _buffer[_keep];
        const char separator = _buffer[cut];
        _buffer[_keep] = '[';
        _buffer[cut] = ']';
        const auto array = _parse(_keep, cut + 1, 3);
        _buffer[cut] = separator;
        if (!array) {
            _buffer[_keep] = opening;
            return false;
        }
        const qsizetype before = out.size();
        append_steps<DomAccess>(out, *array);
        // A long list: room for as many steps as the rest of the file would hold at this rate,
        // though for no more than one per 64 bytes (tiny steps first and other data after them
        // must not take more room than the file has).
        if (before == 0 && separator == ',' && out.size() > 0) {
            const double per_step = std::max(64.0, double(cut - _keep) / double(out.size()));
            const double rest = double(_file.size() - _file.pos()) + double(_end - cut);
            out.reserve(out.size() + qsizetype(rest / per_step));
        }
        _keep = _pos = cut;
        return true;
    }

    QFile& _file;
    const size_t _piece_size;
    std::vector<char> _buffer;
    size_t _keep = 0;  // the first byte of the window still needed
    size_t _pos = 0;
    size_t _end = 0;
    bool _at_end = false;
    bool _failed = false;
    simdjson::dom::parser _parser;
};

// An exchange file's macro: its name and its steps with new identifiers.
template <class A>
std::optional<ImportedMacros> exchange_macros(typename A::Ref root, const QString& now,
                                              QString* error) {
    static constexpr std::array<std::string_view, 3> kNames = {"name", "steps", "macros"};
    const auto [name, steps, macros] = members<A>(root, kNames);
    ImportedMacros imported;
    // The program's own state file: every macro in it, each under new identifiers.
    if (macros && A::kind(*macros) == Kind::array) {
        imported.from_state_file = true;
        A::for_each_element(*macros, [&](typename A::Ref entry) {
            if (A::kind(entry) != Kind::object) return;
            Macro macro = read_macro<A>(entry, now);
            macro.id = Id::create();
            for (Step& step : macro.steps) step.id = Id::create();
            macro.created_at = macro.updated_at = now;
            imported.macros.append(std::move(macro));
        });
        if (imported.macros.isEmpty()) {
            if (error) *error = QStringLiteral("в файле данных программы нет сценариев");
            return std::nullopt;
        }
        return imported;
    }
    Macro macro;
    macro.name = name ? text<A>(*name) : QString();
    if (macro.name.isEmpty()) macro.name = QStringLiteral("Импортированный сценарий");
    macro.created_at = macro.updated_at = now;
    if (steps) macro.steps = steps_with_new_ids<A>(*steps);
    imported.macros.append(std::move(macro));
    return imported;
}

}  // namespace

bool json_flag(const Json& value) {
    return flag<JsonAccess>(&value);
}

std::optional<qint64> json_whole_number(const Json& value) {
    return whole_number<JsonAccess>(&value);
}

QString json_text(const Json& value) {
    return text<JsonAccess>(&value);
}

std::optional<Json> read_json_text(const QByteArray& bytes, QString* error) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(bytes.constData(), size_t(bytes.size()));
    Parsed root = parse_json(parser, text, kTakenDepth, error);
    if (root.dom) return to_json<DomAccess>(*root.dom);
    return std::move(root.kept);
}

bool read_state_file(QFile& file, const QString& now, AppStorage& storage, size_t piece) {
    {
        StateFields fields;
        if (StateFilePieces(file, piece).read(fields, now)) {
            apply_state(storage, std::move(fields));
            return true;
        }
    }
    // Read whole, for the verdict on a file that is not valid, or for a whole number beyond 64
    // bits, which only nlohmann's reader keeps.
    simdjson::dom::parser parser;
    Parsed root;
    {
        // Straight into simdjson's padded buffer: no copy of a large file. The text goes before
        // the model is made (the document holds copies of its strings), so that the two never
        // take memory at the same time.
        simdjson::padded_string text(size_t(file.size()));
        if (!file.seek(0) || file.read(text.data(), qint64(text.size())) != qint64(text.size()) ||
            !file.atEnd())
            return false;
        root = parse_json(parser, text, kStateDepth, nullptr);
    }
    if (!root.is_object()) return false;
    if (root.dom)
        read_state<DomAccess>(storage, *root.dom, now);
    else
        read_state<JsonAccess>(storage, &*root.kept, now);
    return true;
}

std::optional<ImportedMacros> read_import_text(const QByteArray& bytes, const QString& now,
                                               QString* error) {
    // Read straight from the parsed document, as the state file is: a tree of JSON values first
    // would take several times the time and memory of a large recording.
    const std::string_view bom = "\xEF\xBB\xBF";
    const qsizetype skip = bytes.startsWith(bom) ? qsizetype(bom.size()) : 0;
    simdjson::dom::parser parser;
    const simdjson::padded_string input(bytes.constData() + skip, size_t(bytes.size() - skip));
    const Parsed root = parse_json(parser, input, kTakenDepth, error);
    if (!root.dom && !root.kept) return std::nullopt;
    if (!root.is_object()) {
        if (error) *error = QStringLiteral("в файле не объект JSON");
        return std::nullopt;
    }
    return root.dom ? exchange_macros<DomAccess>(*root.dom, now, error)
                    : exchange_macros<JsonAccess>(&*root.kept, now, error);
}

std::optional<QList<Step>> read_steps_text(const QByteArray& bytes, QString* error) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(bytes.constData(), size_t(bytes.size()));
    const Parsed root = parse_json(parser, text, kTakenDepth, nullptr);
    QList<Step> steps;
    if (root.dom && root.dom->is_array()) {
        steps = steps_with_new_ids<DomAccess>(*root.dom);
    } else if (root.dom && root.dom->is_object()) {
        const auto found = (*root.dom)["steps"];
        if (!found.error()) steps = steps_with_new_ids<DomAccess>(found.value_unsafe());
    } else if (root.kept) {
        const Json* array = root.kept->is_object() && root.kept->contains("steps")
                                ? &(*root.kept)["steps"]
                                : &*root.kept;
        steps = steps_with_new_ids<JsonAccess>(array);
    }
    if (steps.isEmpty()) {
        if (error) *error = QStringLiteral("В буфере обмена нет шагов сценария.");
        return std::nullopt;
    }
    return steps;
}

Macro AppStorage::macro_from_entry(const Json& entry) {
    return read_macro<JsonAccess>(&entry, now_iso());
}

Step AppStorage::step_from_entry(const Json& entry) {
    return read_step<JsonAccess>(&entry);
}

ScheduleJob AppStorage::job_from_entry(const Json& entry) {
    return read_job<JsonAccess>(&entry);
}
