#include "state_file.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

#include "entries.h"
#include "entry_reader.h"

using namespace entry_reader;

namespace {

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

void apply_state(StoredState& state, StateFields&& f) {
    if (f.settings) merge_object<JsonAccess>(state.settings, &*f.settings);
    state.macros = std::move(f.macros);
    state.jobs = std::move(f.jobs);
}

template <class A>
void read_state(StoredState& state, typename A::Ref root, const QString& now) {
    StateFields fields;
    A::for_each_member(root, [&](std::string_view key, typename A::Ref v) {
        take_state_member<A>(fields, key, v, now);
    });
    apply_state(state, std::move(fields));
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

}  // namespace

bool read_state_file(QFile& file, const QString& now, StoredState& state, size_t piece) {
    {
        StateFields fields;
        if (StateFilePieces(file, piece).read(fields, now)) {
            apply_state(state, std::move(fields));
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
        read_state<DomAccess>(state, *root.dom, now);
    else
        read_state<JsonAccess>(state, &*root.kept, now);
    return true;
}

void write_state_file(TextWriter& w, const StoredState& state, const QString& saved_at) {
    size_t steps = 0;
    for (const Macro& m : state.macros) steps += size_t(m.steps.size());
    w.reserve(entries_text_size(steps));
    w.begin_object();
    w.key("settings");
    w.json(state.settings);
    write_list_member(w, "macros", state.macros, write_macro_entry);
    write_list_member(w, "jobs", state.jobs, write_job_entry);
    w.key("saved_at");
    w.text(saved_at);
    w.end_object();
}
