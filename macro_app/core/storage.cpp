#include "storage.h"

#include <simdjson.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "settings.h"
#include "util.h"

namespace {

// ---------------------------------------------------------------------------------------------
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
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded:
                break;
        }
        return Kind::null;
    }
    static bool boolean(Ref v) { return v->get<bool>(); }
    static int64_t integer(Ref v) { return v->get<int64_t>(); }
    static uint64_t unsigned_integer(Ref v) { return v->get<uint64_t>(); }
    static double floating(Ref v) { return v->get<double>(); }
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
    // Saturates at 0xFFFFFF; only used to reserve.
    static size_t size(Ref v) { return array(v).size(); }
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
    const auto t = nonempty_text<A>(v);
    return t ? Id(*t) : Id::create();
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
        if (const auto i = stored_text_index(STEP_TYPE_TEXTS, A::string(*type)))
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

template <class A>
Macro read_macro(typename A::Ref entry, const QString& now) {
    using Ref = typename A::Ref;
    static constexpr std::array<std::string_view, 5> kNames = {"id", "name", "created_at",
                                                               "updated_at", "steps"};
    const auto [id, name, created_at, updated_at, steps] = members<A>(entry, kNames);
    QList<Step> macro_steps;
    if (steps && A::kind(*steps) == Kind::array) {
        macro_steps.reserve(qsizetype(A::size(*steps)));
        A::for_each_element(*steps, [&](Ref e) {
            if (A::kind(e) == Kind::object) macro_steps.append(read_step<A>(e));
        });
    }
    return Macro{read_id<A>(id), nonempty_text<A>(name).value_or(QStringLiteral("Сценарий")),
                 std::move(macro_steps), nonempty_text<A>(created_at).value_or(now),
                 nonempty_text<A>(updated_at).value_or(now)};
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
        if (const auto i = stored_text_index(JOB_KIND_TEXTS, A::string(*kind)))
            job_kind = static_cast<JobKind>(*i);
    QList<Id> ids;
    if (macro_ids && A::kind(*macro_ids) == Kind::array)
        A::for_each_element(*macro_ids, [&](Ref e) {
            if (A::kind(e) == Kind::string) ids.append(Id(from_utf8(A::string(e))));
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

template <class A>
void read_state(AppStorage& storage, typename A::Ref root, const QString& now) {
    using Ref = typename A::Ref;
    static constexpr std::array<std::string_view, 3> kNames = {"settings", "macros", "jobs"};
    const auto [settings, macros, jobs] = members<A>(root, kNames);
    if (is_nonempty<A>(settings, Kind::object)) merge_object<A>(storage.settings, *settings);
    storage.macros.clear();
    if (macros && A::kind(*macros) == Kind::array)
        A::for_each_element(*macros, [&](Ref e) {
            if (A::kind(e) == Kind::object) storage.macros.append(read_macro<A>(e, now));
        });
    storage.jobs.clear();
    if (jobs && A::kind(*jobs) == Kind::array)
        A::for_each_element(*jobs, [&](Ref e) {
            if (A::kind(e) == Kind::object) storage.jobs.append(read_job<A>(e));
        });
}

// Parses UTF-8 JSON text; the parser owns the document that the result points into.
std::optional<simdjson::dom::element> parse_json(simdjson::dom::parser& parser,
                                                 const simdjson::padded_string& text,
                                                 QString* error) {
    auto fail = [&](const char* message) {
        if (error) *error = QString::fromUtf8(message);
        return std::nullopt;
    };
    if (text.size() >= 3 && std::string_view(text.data(), 3) == "\xEF\xBB\xBF")
        return fail("Файл начинается с метки порядка байтов (BOM).");
    const auto result = parser.parse(text);
    if (result.error() == simdjson::UTF8_ERROR) return fail("Файл не в кодировке UTF-8.");
    if (result.error()) return fail("Файл не является корректным JSON.");
    return result.value_unsafe();
}

// ---------------------------------------------------------------------------------------------
// Writing. The layouts of the entries are written once, over an emitter: the text writer makes
// the JSON text style straight into one buffer, the builder makes JSON values.

#ifdef Q_OS_WIN
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// Length of the well-formed UTF-8 sequence at p, or 0.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return 0;
    if (size_t(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// A growing byte buffer with inline appends: the state file's writer spends its time in them.
class Buffer {
public:
    void reserve(size_t capacity) {
        if (capacity > capacity_) reallocate(capacity);
    }
    Q_ALWAYS_INLINE Buffer& operator+=(char c) {
        *room(1) = c;
        ++size_;
        return *this;
    }
    Q_ALWAYS_INLINE Buffer& operator+=(std::string_view s) { return append(s.data(), s.size()); }
    Q_ALWAYS_INLINE Buffer& append(std::string_view s) { return append(s.data(), s.size()); }
    Q_ALWAYS_INLINE Buffer& append(const char* data, size_t n) {
        std::memcpy(room(n), data, n);
        size_ += n;
        return *this;
    }
    Q_ALWAYS_INLINE Buffer& append(size_t n, char c) {
        std::memset(room(n), c, n);
        size_ += n;
        return *this;
    }
    std::string_view view() const { return {data_.get(), size_}; }

private:
    Q_ALWAYS_INLINE char* room(size_t n) {
        if (size_ + n > capacity_) reallocate(std::max(2 * capacity_, size_ + n + 4096));
        return data_.get() + size_;
    }
    void reallocate(size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Bytes that a JSON string cannot hold as they are, or that begin a multi-byte sequence.
constexpr std::array<bool, 256> kSpecialInString = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
    return t;
}();

class TextWriter {
public:
    TextWriter() {
        indent_.assign(kLineEnd);
        indent_.append(256, ' ');
    }
    void reserve(size_t capacity) { out_.reserve(capacity); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member name of the layouts: plain ASCII that needs no escapes.
    void key(std::string_view name) {
        item();
        out_ += '"';
        out_.append(name);
        out_.append("\": ", 3);
        after_key_ = true;
    }
    void text_utf8(std::string_view s) {
        start_value();
        string(s);
    }
    void text(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        text_utf8(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    void id(const Id& id) {
        char hex[34];
        if (!id.hex_digits(hex + 1)) return text(id.text());
        start_value();
        hex[0] = hex[33] = '"';
        out_.append(hex, sizeof hex);
    }
    void number(qint64 n) {
        start_value();
        append_integer(n);
    }
    void boolean(bool b) {
        start_value();
        out_ += b ? "true" : "false";
    }
    void null() {
        start_value();
        out_ += "null";
    }
    void json(const Json& v) {
        switch (v.type()) {
            case Json::value_t::object:
                begin_object();
                for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
                    item();
                    string(k);
                    out_.append(": ", 2);
                    after_key_ = true;
                    json(e);
                }
                end_object();
                break;
            case Json::value_t::array:
                begin_array();
                for (const Json& e : v) json(e);
                end_array();
                break;
            case Json::value_t::string:
                text_utf8(v.get_ref<const std::string&>());
                break;
            case Json::value_t::boolean:
                boolean(v.get<bool>());
                break;
            case Json::value_t::number_integer:
                number(v.get<int64_t>());
                break;
            case Json::value_t::number_unsigned:
                start_value();
                append_integer(v.get<uint64_t>());
                break;
            case Json::value_t::number_float:
                start_value();
                append_double(v.get<double>());
                break;
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded:
                null();
                break;
        }
    }

    std::string_view result() const { return out_.view(); }

private:
    void start_value() {
        if (after_key_)
            after_key_ = false;
        else
            item();
    }
    // Opens the next member or element of the innermost container on a line of its own.
    void item() {
        if (depth_ == 0) return;
        if (has_items_) out_ += ',';
        has_items_ = true;
        new_line(depth_);
    }
    void new_line(size_t depth) {
        const size_t width = kLineEnd.size() + 2 * depth;
        if (width <= indent_.size())
            out_.append(indent_.data(), width);
        else
            out_.append(kLineEnd).append(2 * depth, ' ');
    }
    void open(char bracket) {
        start_value();
        out_ += bracket;
        outer_has_items_.push_back(has_items_);
        has_items_ = false;
        ++depth_;
    }
    void close(char bracket) {
        --depth_;
        if (has_items_) new_line(depth_);
        out_ += bracket;
        has_items_ = outer_has_items_.back();
        outer_has_items_.pop_back();
    }
    template <class T>
    void append_integer(T n) {
        char buf[24];
        out_.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
    }
    // The shortest digits that read back as the same value, laid out as Python's repr does:
    // plain decimal with at least one fraction digit for exponents -4 to 15, otherwise 1.5e+20.
    void append_double(double d) {
        if (!std::isfinite(d)) {
            out_ += "null";
            return;
        }
        char buf[40];
        const char* end =
            std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
        const std::string_view sci(buf, size_t(end - buf));  // [-]d[.ddd]e(+|-)xx
        const size_t e = sci.find('e');
        int exponent = 0;
        std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), end, exponent);
        if (exponent < -4 || exponent >= 16) {
            out_.append(sci);
            return;
        }
        std::string_view mantissa = sci.substr(0, e);
        if (mantissa[0] == '-') {
            out_ += '-';
            mantissa.remove_prefix(1);
        }
        std::string digits(mantissa.substr(0, 1));
        if (mantissa.size() > 2) digits.append(mantissa.substr(2));
        if (exponent < 0) {
            out_ += "0.";
            out_.append(size_t(-exponent - 1), '0');
            out_ += digits;
        } else {
            const size_t whole = size_t(exponent) + 1;
            if (digits.size() <= whole) {
                out_ += digits;
                out_.append(whole - digits.size(), '0');
                out_ += ".0";
            } else {
                out_.append(std::string_view(digits).substr(0, whole));
                out_ += '.';
                out_.append(std::string_view(digits).substr(whole));
            }
        }
    }
    // A JSON string; malformed UTF-8 (only code could have put it there) becomes U+FFFD, so that
    // the file always reads back.
    void string(std::string_view s) {
        out_ += '"';
        auto p = reinterpret_cast<const unsigned char*>(s.data());
        const auto end = p + s.size();
        while (p < end) {
            const auto run = p;
            while (p < end && !kSpecialInString[*p]) ++p;
            out_.append(reinterpret_cast<const char*>(run), size_t(p - run));
            if (p == end) break;
            const unsigned char c = *p;
            if (c >= 0x80) {
                if (const size_t n = utf8_sequence_length(p, end)) {
                    out_.append(reinterpret_cast<const char*>(p), n);
                    p += n;
                } else {
                    out_ += "\xEF\xBF\xBD";
                    ++p;
                }
                continue;
            }
            ++p;
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                default: {
                    static const char hex[] = "0123456789abcdef";
                    const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out_.append(escaped, sizeof escaped);
                }
            }
        }
        out_ += '"';
    }

    Buffer out_;
    std::string indent_;      // line end followed by spaces, sliced for each new line
    size_t depth_ = 0;        // open containers
    bool has_items_ = false;  // the innermost one has got a member or element
    std::vector<bool> outer_has_items_;
    bool after_key_ = false;
};

class JsonBuilder {
public:
    void begin_object() { open(Json::object()); }
    void end_object() { open_.pop_back(); }
    void begin_array() { open(Json::array()); }
    void end_array() { open_.pop_back(); }
    void key(std::string_view name) { key_ = name; }
    void text_utf8(std::string_view s) { put(Json(std::string(s))); }
    void text(const QString& s) { put(Json(s.toStdString())); }
    void id(const Id& id) { text(id.text()); }
    void number(qint64 n) { put(Json(n)); }
    void boolean(bool b) { put(Json(b)); }
    void null() { put(Json()); }
    void json(const Json& v) { put(v); }

    Json& result() { return root_; }

private:
    Json* put(Json v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *open_.back();
        if (top.is_object()) {
            auto& members = top.get_ref<Json::object_t&>();
            members.emplace_back(key_, std::move(v));
            return &members.back().second;
        }
        top.push_back(std::move(v));
        return &top.back();
    }
    void open(Json container) { open_.push_back(put(std::move(container))); }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
};

template <class W>
void optional_text(W& w, const std::optional<QString>& v) {
    if (v)
        w.text(*v);
    else
        w.null();
}

template <class W>
void emit_step(W& w, const Step& step) {
    w.begin_object();
    w.key("id");
    w.id(step.id);
    w.key("type");
    w.text_utf8(STEP_TYPE_TEXTS[size_t(step.type)]);
    w.key("delay_ms");
    w.number(step.delay_ms);
    w.key("enabled");
    w.boolean(step.enabled);
    w.key("comment");
    w.text(step.comment);
    w.key("params");
    if (step.params.is_object()) {
        w.json(step.params);
    } else {
        w.begin_object();
        w.end_object();
    }
    w.end_object();
}

template <class W>
void emit_macro(W& w, const Macro& macro) {
    w.begin_object();
    w.key("id");
    w.id(macro.id);
    w.key("name");
    w.text(macro.name);
    w.key("created_at");
    w.text(macro.created_at);
    w.key("updated_at");
    w.text(macro.updated_at);
    w.key("steps");
    w.begin_array();
    for (const Step& step : macro.steps) emit_step(w, step);
    w.end_array();
    w.end_object();
}

template <class W>
void emit_job(W& w, const ScheduleJob& job) {
    w.begin_object();
    w.key("id");
    w.id(job.id);
    w.key("name");
    w.text(job.name);
    w.key("enabled");
    w.boolean(job.enabled);
    w.key("kind");
    w.text_utf8(JOB_KIND_TEXTS[size_t(job.kind)]);
    w.key("run_at_iso");
    optional_text(w, job.run_at_iso);
    w.key("daily_time_hhmm");
    optional_text(w, job.daily_time_hhmm);
    w.key("interval_minutes");
    if (job.interval_minutes)
        w.number(*job.interval_minutes);
    else
        w.null();
    w.key("next_run_iso");
    optional_text(w, job.next_run_iso);
    w.key("macro_ids");
    w.begin_array();
    for (const Id& id : job.macro_ids) w.id(id);
    w.end_array();
    w.end_object();
}

// A state file holds a few hundred bytes per step; reserving once saves the copies of growing.
size_t estimated_size(size_t steps) {
    return 4096 + 320 * steps;
}

void write_state(TextWriter& w, const AppStorage& s, const QString& saved_at) {
    size_t steps = 0;
    for (const Macro& m : s.macros) steps += size_t(m.steps.size());
    w.reserve(estimated_size(steps));
    w.begin_object();
    w.key("settings");
    w.json(s.settings);
    w.key("macros");
    w.begin_array();
    for (const Macro& macro : s.macros) emit_macro(w, macro);
    w.end_array();
    w.key("jobs");
    w.begin_array();
    for (const ScheduleJob& job : s.jobs) emit_job(w, job);
    w.end_array();
    w.key("saved_at");
    w.text(saved_at);
    w.end_object();
}

QByteArray to_bytes(std::string_view s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A save's temporary file: the file's name, a dot and six letters (Qt's QSaveFile, which earlier
// versions used, named its temporary files the same way).
QString temporary_file_template(const QString& path) {
    return path + QStringLiteral(".XXXXXX");
}

bool is_temporary_file_of(const QString& name, const QString& file_name) {
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    return name.startsWith(file_name) && suffix.match(name.mid(file_name.size())).hasMatch();
}

std::filesystem::path native_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// A failure in words the user can act on; the system's own text where there are none.
QString failure_reason(const platform::FileError& e, const QFileDevice& file) {
    switch (e.fault) {
        case platform::FileFault::disk_full:
            return QStringLiteral("На диске не осталось свободного места.");
        case platform::FileFault::too_large:
            return QStringLiteral("Файл больше, чем разрешает система.");
        case platform::FileFault::denied:
            return QStringLiteral("Нет прав на запись в эту папку или в этот файл.");
        case platform::FileFault::read_only:
            return QStringLiteral("Диск доступен только для чтения.");
        case platform::FileFault::missing:
            return QStringLiteral("Папка не существует, или на её месте находится файл.");
        case platform::FileFault::other:
            break;
    }
    if (!e.system_text.empty()) return QString::fromStdString(e.system_text);
    return file.errorString();
}

// Writes through a temporary file beside `path` that is then renamed over it, so that a reader
// never meets a partial file, a link at `path` is replaced rather than followed, and nothing is
// created outside that folder. The temporary file is private to the user (0600) from the start.
bool write_file(const QString& path, const char* data, qint64 size, QString* error) {
    QTemporaryFile file(temporary_file_template(path));
    std::optional<platform::FileError> failure;
    const auto failed = [&] {
        failure = platform::last_file_error();
        return false;
    };
    bool ok = file.open() || failed();
    // A short write sets no error of its own: the next write reports what stopped it.
    for (qint64 done = 0; ok && done < size;) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0)
            ok = failed();
        else
            done += n;
    }
    ok = ok && (file.flush() || failed()) && (platform::sync_file(file.handle()) || failed());
    const QString temporary = file.fileName();
    file.close();
    ok = ok && (platform::replace_file(native_path(temporary), native_path(path)) || failed());
    if (ok) {
        file.setAutoRemove(false);
        return true;
    }
    if (error)
        *error = QStringLiteral("Не удалось сохранить файл «%1».\n\n%2")
                     .arg(QDir::toNativeSeparators(path), failure_reason(*failure, file));
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool json_flag(const Json& value) {
    return flag<JsonAccess>(&value);
}

std::optional<qint64> json_whole_number(const Json& value) {
    return whole_number<JsonAccess>(&value);
}

QString json_text(const Json& value) {
    return text<JsonAccess>(&value);
}

QByteArray write_json_text(const Json& document) {
    TextWriter w;
    w.json(document);
    return to_bytes(w.result());
}

std::optional<Json> read_json_text(const QByteArray& bytes, QString* error) {
    simdjson::dom::parser parser;
    const simdjson::padded_string text(bytes.constData(), size_t(bytes.size()));
    const auto root = parse_json(parser, text, error);
    if (!root) return std::nullopt;
    return to_json<DomAccess>(*root);
}

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    return write_file(path, bytes.constData(), bytes.size(), error);
}

QByteArray write_macro_text(const Macro& macro) {
    TextWriter w;
    w.reserve(estimated_size(size_t(macro.steps.size())));
    emit_macro(w, macro);
    return to_bytes(w.result());
}

std::optional<Macro> read_macro_text(const QByteArray& bytes, const QString& now, QString* error) {
    const std::optional<Json> doc = read_json_text(bytes, error);
    if (!doc) return std::nullopt;
    if (!doc->is_object()) {
        if (error) *error = QStringLiteral("в файле не объект JSON");
        return std::nullopt;
    }
    Macro macro;
    const auto name = doc->find("name");
    macro.name = name == doc->end() ? QString() : json_text(*name);
    if (macro.name.isEmpty()) macro.name = QStringLiteral("Импортированный сценарий");
    macro.created_at = macro.updated_at = now;
    const auto steps = doc->find("steps");
    if (steps != doc->end() && steps->is_array()) {
        macro.steps.reserve(qsizetype(steps->size()));
        for (const Json& entry : *steps) {
            if (!entry.is_object()) continue;
            Step step = read_step<JsonAccess>(&entry);
            step.id = Id::create();
            macro.steps.append(std::move(step));
        }
    }
    return macro;
}

AppStorage::AppStorage() : AppStorage(data_dir() + QStringLiteral("/state.json")) {}

AppStorage::AppStorage(const QString& file, Clock& clock)
    : path(file), settings(settings::defaults()), clock_(&clock) {}

void AppStorage::apply_example_state() {
    const QString now = now_iso(*clock_);
    auto step = [](StepType type, qint64 delay_ms, Json params) {
        Step s;
        s.type = type;
        s.delay_ms = delay_ms;
        s.params = std::move(params);
        return s;
    };
    const Json key = {{"key", "Key.enter"}};
    Macro example;
    example.name = QStringLiteral("Пример: клик + Enter");
    example.steps = {step(StepType::MOUSE_CLICK, 0,
                          {{"x", 200}, {"y", 200}, {"button", "left"}, {"double", false}}),
                     step(StepType::KEY_PRESS, 400, key), step(StepType::KEY_RELEASE, 10, key)};
    example.created_at = example.updated_at = now;
    macros = {std::move(example)};
    jobs.clear();
}

void AppStorage::load() {
    problem.clear();
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        problem = QStringLiteral(
                      "Папку данных «%1» нельзя использовать: %2 Изменения не будут сохранены.")
                      .arg(QDir::toNativeSeparators(folder.filePath()),
                           folder.exists() ? QStringLiteral("на её месте находится файл.")
                                           : QStringLiteral("её не удалось создать."));
    else
        remove_leftover_temporary_files();

    const QFileInfo file_info(path);
    if (!file_info.exists()) {
        apply_example_state();
        save();
        return;
    }
    const QString now = now_iso(*clock_);
    simdjson::dom::parser parser;
    std::optional<simdjson::dom::element> root;
    // Opening anything but a regular file could wait for ever (a FIFO waits for a writer).
    QFile file(path);
    if (file_info.isFile() && file.open(QIODevice::ReadOnly)) {
        simdjson::padded_string text(size_t(file.size()));
        if (file.read(text.data(), qint64(text.size())) == qint64(text.size()) && file.atEnd())
            root = parse_json(parser, text, nullptr);
    } else if (file_info.exists() && !file_info.isFile() && !file_info.isDir()) {
        problem =
            QStringLiteral(
                "Файл состояния «%1» — не обычный файл, и прочитать его нельзя. Программа начала с "
                "примера; при первом сохранении он будет переименован "
                "(«state.json.unreadable-…»).")
                .arg(QDir::toNativeSeparators(path));
    }
    if (!root || !root->is_object()) {
        settings = settings::defaults();
        apply_example_state();
        keep_unreadable_file_ = true;
        return;
    }
    read_state<DomAccess>(*this, *root, now);
    if (macros.isEmpty()) apply_example_state();
}

void AppStorage::remove_leftover_temporary_files() const {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList({target.fileName() + QStringLiteral(".*")},
                                                       QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.isSymLink() && entry.isFile() &&
            is_temporary_file_of(entry.fileName(), target.fileName()))
            QFile::remove(entry.filePath());
    }
}

bool AppStorage::save(QString* error) {
    TextWriter w;
    write_state(w, *this, now_iso(*clock_));
    const std::string_view text = w.result();
    if (keep_unreadable_file_ && QFileInfo(path).exists()) {
        // Kept under a name that says what it is and when it was set aside.
        const QString base = path + QStringLiteral(".unreadable-") +
                             clock_->now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = base;
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = base + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(path, aside)) {
            if (error)
                *error = QStringLiteral(
                             "Файл состояния «%1» не удалось прочитать, и его не удалось "
                             "сохранить под другим именем, поэтому он не перезаписан.")
                             .arg(QDir::toNativeSeparators(path));
            return false;
        }
#ifndef Q_OS_WIN
        if (QFileInfo(aside).isFile())
            QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
#endif
    }
    keep_unreadable_file_ = false;
    return write_file(path, text.data(), qint64(text.size()), error);
}

Macro* AppStorage::find_macro(const Id& macro_id) {
    for (Macro& m : macros)
        if (m.id == macro_id) return &m;
    return nullptr;
}

const Macro* AppStorage::find_macro(const Id& macro_id) const {
    return const_cast<AppStorage*>(this)->find_macro(macro_id);
}

Json AppStorage::macro_to_entry(const Macro& macro) {
    JsonBuilder b;
    emit_macro(b, macro);
    return std::move(b.result());
}

Json AppStorage::step_to_entry(const Step& step) {
    JsonBuilder b;
    emit_step(b, step);
    return std::move(b.result());
}

Json AppStorage::job_to_entry(const ScheduleJob& job) {
    JsonBuilder b;
    emit_job(b, job);
    return std::move(b.result());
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
